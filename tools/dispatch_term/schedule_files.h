// A console's two schedule files, written from their values: for the
// example run, the tests, the benchmarks and the fuzzers, which make
// consoles of their own for pontar to read (app/text_source/text_source.h
// tells how it reads them).
//
//   bsinfo<NN>.txt  "[BASIC_INFO]", an InfoLine per train, "[BASIC_INFO_END]"
//   tntime<NN>.txt  "[BASIC_SCHEDULE]", a RecordLine per station record,
//                   "[BASIC_SCHEDULE_END]"
//
// A line is its items "KEY=value" in the order below, joined by ", ", with
// no line end; a file puts the end it is given behind its section line,
// each line and its end line. What else a file may hold (a '&' that
// continues a line, a comment, blanks around '=') a caller adds to the
// text of a line.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/text_source/text_source.h"

namespace schedule_files {

// A train of the info file: its train number segments (TRAIN_ID_COUNT of
// them, each with its first and last record), type and priority.
struct InfoLine {
  int32_t train_index = 0;
  int32_t id_count = 1;
  int32_t adjust_flag = 0;
  int32_t train_type = 1;
  int32_t run_type = 1;
  int32_t direction = 0;
  int32_t train_priority = 1;
  std::array<std::string, 4> train_ids = {};       // TRAIN_ID_1 to TRAIN_ID_4
  std::array<std::string, 4> orig_train_ids = {};  // ORIG_TRAIN_ID_1 to ORIG_TRAIN_ID_4
  std::array<int32_t, 4> begin_sta = {};           // BEGIN_STA_1 to BEGIN_STA_4
  std::array<int32_t, 4> end_sta = {};             // END_STA_1 to END_STA_4

  std::string Text() const;
};

// A station record of the schedule file; times in seconds of the day, -1
// for none.
struct RecordLine {
  int32_t train_index = 0;
  std::string train_id = {};
  int32_t index = 0;
  int32_t station = 0;
  int32_t entry = 1;
  int32_t exit = 2;
  int32_t side = 0;
  int32_t plan_side = 0;
  int32_t arrive_time = -1;
  int32_t depart_time = -1;
  int32_t min_stop_time = 0;
  int32_t flag = 0;
  int32_t stop_condition = 0;
  int32_t adjust_status = 0;
  std::optional<int32_t> late_reason = {};  // the last item, when there is one

  std::string Text() const;
};

inline constexpr const char* kInfoBegin = "[BASIC_INFO]";
inline constexpr const char* kInfoEnd = "[BASIC_INFO_END]";
inline constexpr const char* kScheduleBegin = "[BASIC_SCHEDULE]";
inline constexpr const char* kScheduleEnd = "[BASIC_SCHEDULE_END]";

// The files' names for a console.
std::string InfoName(int conid);
std::string ScheduleName(int conid);

// A whole file of the lines given.
std::string InfoFile(const std::vector<std::string>& lines, const char* end = "\n");
std::string ScheduleFile(const std::vector<std::string>& lines, const char* end = "\n");

// The line with blanks around the '=' of the key's item, which the reader
// drops.
std::string SpacedItem(std::string line, const std::string& key);

// ------------------------------------------------------------------ inline

namespace detail {

inline std::string Item(const std::string& key, const std::string& value) { return key + "=" + value; }
inline std::string Item(const std::string& key, int32_t value) { return Item(key, std::to_string(value)); }

// The items key1 to key4 of the four segments' values.
template <class T>
void AddSegmentItems(std::vector<std::string>& items, const std::string& key,
                     const std::array<T, 4>& values) {
  for (size_t i = 0; i < values.size(); ++i) items.push_back(Item(key + std::to_string(i + 1), values[i]));
}

inline std::string JoinedItems(const std::vector<std::string>& items) {
  std::string line;
  for (const std::string& item : items) line += (line.empty() ? "" : ", ") + item;
  return line;
}

inline std::string FileText(const char* begin, const std::vector<std::string>& lines, const char* endLine,
                            const char* end) {
  std::string text = std::string(begin) + end;
  for (const std::string& line : lines) text.append(line).append(end);
  return text.append(endLine).append(end);
}

inline std::string FileName(const char* pattern, int conid) {
  char name[32];
  std::snprintf(name, sizeof name, pattern, conid);
  return name;
}

}  // namespace detail

inline std::string InfoLine::Text() const {
  using detail::Item;
  std::vector<std::string> items = {Item("TRAIN_INDEX", train_index),
                                    Item("TRAIN_ID_COUNT", id_count),
                                    Item("ADJUST_FLAG", adjust_flag),
                                    Item("TRAIN_TYPE", train_type),
                                    Item("RUN_TYPE", run_type),
                                    Item("DIRECTION", direction),
                                    Item("TRAIN_PRIORITY", train_priority)};
  detail::AddSegmentItems(items, "TRAIN_ID_", train_ids);
  detail::AddSegmentItems(items, "ORIG_TRAIN_ID_", orig_train_ids);
  detail::AddSegmentItems(items, "BEGIN_STA_", begin_sta);
  detail::AddSegmentItems(items, "END_STA_", end_sta);
  return detail::JoinedItems(items);
}

inline std::string RecordLine::Text() const {
  using detail::Item;
  std::vector<std::string> items = {Item("TRAIN_INDEX", train_index),
                                    Item("TRAIN_ID", train_id),
                                    Item("INDEX", index),
                                    Item("STATION", station),
                                    Item("ENTRY", entry),
                                    Item("EXIT", exit),
                                    Item("SIDE", side),
                                    Item("PLAN_SIDE", plan_side),
                                    Item("ARRIVE_TIME", arrive_time),
                                    Item("DEPART_TIME", depart_time),
                                    Item("MIN_STOP_TIME", min_stop_time),
                                    Item("FLAG", flag),
                                    Item("STOP_CONDITION", stop_condition),
                                    Item("ADJUST_STATUS", adjust_status)};
  if (late_reason) items.push_back(Item("LATE_REASON", *late_reason));
  return detail::JoinedItems(items);
}

inline std::string InfoName(int conid) { return detail::FileName(cBasicScheduleCache::kInfoFile, conid); }
inline std::string ScheduleName(int conid) { return detail::FileName(cBasicScheduleCache::kScheduleFile, conid); }

inline std::string InfoFile(const std::vector<std::string>& lines, const char* end) {
  return detail::FileText(kInfoBegin, lines, kInfoEnd, end);
}
inline std::string ScheduleFile(const std::vector<std::string>& lines, const char* end) {
  return detail::FileText(kScheduleBegin, lines, kScheduleEnd, end);
}

inline std::string SpacedItem(std::string line, const std::string& key) {
  const std::string item = key + "=";
  size_t at = line.rfind(", " + item);
  at = at != std::string::npos ? at + 2 : line.compare(0, item.size(), item) == 0 ? 0 : std::string::npos;
  if (at != std::string::npos) line.replace(at + key.size(), 1, " = ");
  return line;
}

}  // namespace schedule_files
