// The text source's reader as it stood before it read its files in blocks:
// fgets and a walk of each physical line, a look-up per key in an index of
// the line's items. The tests and the difference fuzzer read the same bytes
// through it and through the product's reader and demand the same results,
// errors and codes included. It is kept as it was: change it only to follow
// a change of what the files mean.
#include "tests/app/text_source_reference.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/task/task.h"

namespace text_source_reference {

// The trains of a console while its files are read, as the reader held
// them.
struct cBasicTrain {
  int32_t train_index = 0;
  TrainInfoRecord info;
  std::vector<TrainRecord> records;
  bool described = false;
  bool cut = false;
};

struct cBasicTrains {
  std::vector<cBasicTrain> trains;
  int32_t taken = 0;
  int32_t count = 0;
  int32_t recordLimit = 0;
  int32_t cutTrains = 0;
  std::unordered_map<int32_t, int32_t> entryOfTrain;

  void Create(int32_t entries, int32_t records);
  cBasicTrain& Take(int32_t trainIndex);
  void Clear();
  bool IsComplete(int32_t entry) const { return entry >= 0 && entry < taken && trains[size_t(entry)].described; }
};

class cRecordCountOutput {
 public:
  explicit cRecordCountOutput(FILE* stream = stdout) : m_pStream(stream) {}
  ~cRecordCountOutput() { Flush(); }
  cRecordCountOutput(const cRecordCountOutput&) = delete;
  cRecordCountOutput& operator=(const cRecordCountOutput&) = delete;

  void Put(int32_t records);
  void Flush();

 private:
  FILE* m_pStream;
};

class cBasicScheduleCache {
 public:
  static constexpr uint8_t kNoConsole = 255;
  static constexpr int32_t kNoTrainLimit = INT32_MAX;

  explicit cBasicScheduleCache(const char* folder) : m_folder(folder ? folder : "") {}

  void SetTrainLimit(int32_t trains) { m_nTrainLimit = trains; }
  void SetCountStream(FILE* stream) { m_pCountStream = stream; }
  int16_t LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag);
  std::string InfoFileName(uint8_t conid) const;
  std::string ScheduleFileName(uint8_t conid) const;

 private:
  void EndSequence();

  std::string m_folder;
  int32_t m_nTrainLimit = kNoTrainLimit;
  FILE* m_pCountStream = stdout;
  uint8_t m_nConsole = kNoConsole;
  bool m_bHeld = false;
  cBasicTrains m_trains;
  int32_t m_nCursor = 0;
};

cBasicTrain* find_basic_train(cBasicTrains& trains, int32_t trainIndex);
int16_t get_train_count(cTaskInfo* task, FILE* file, int32_t& count);
int16_t insert_basic_schedule_data(cTaskInfo* task, FILE* file, cBasicTrains& trains, cRecordCountOutput& output);
int16_t insert_bs_info_data(cTaskInfo* task, FILE* file, cBasicTrains& trains);
int32_t load_basic_schedule(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                            int32_t trainLimit, cBasicTrains& out, FILE* countStream);

namespace {

// ------------------------------------------------------------ physical lines

// Room for the longest accepted line, a CR before its line feed, and one
// character more to tell a line that is too long.
constexpr int32_t kPhysicalRoom = kMaxPhysicalLine + 2;

// One physical line without its end, read with fgets into line (of
// kPhysicalRoom + 2 bytes). A NUL ends the line's text. The length is above
// kMaxPhysicalLine for a line that is too long (its rest is read and
// dropped); -1 at the end of the file with nothing read.
int32_t ReadPhysicalLine(FILE* file, char* line) {
  constexpr int32_t size = kPhysicalRoom + 2;
  // Cleared first, so that the one line feed fgets may have stored is the
  // only one in the buffer, whatever NULs the line holds.
  std::memset(line, 0, size);
  if (!fgets(line, size, file)) return -1;
  int32_t n = 0;
  if (const char* end = static_cast<const char*>(std::memchr(line, '\n', size))) {
    n = int32_t(end - line);
  } else if (!feof(file)) {
    // No line end within the room: too long; the rest goes.
    int c = 0;
    while ((c = getc_unlocked(file)) != EOF && c != '\n') {
    }
    return kPhysicalRoom;
  } else {
    n = int32_t(std::strlen(line));
  }
  // A CR before the line feed, or at the end of the file, is part of the
  // line end, as in a text-mode read of a file written on Windows.
  if (n > 0 && line[n - 1] == '\r') --n;
  line[n] = '\0';
  return n;
}

// Writes a text into the caller's buffer, cut to its size.
void PutReason(char* buffer, int32_t size, const char* format, ...) PONTAR_PRINTF(3, 4);
void PutReason(char* buffer, int32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, size_t(size), format, args);
  va_end(args);
}

// ------------------------------------------------------------ logical lines

// Characters that get_line copies as they are: all but blank, tab, ',',
// '=', '&', '/' and NUL.
struct PlainTable {
  bool plain[256] = {};
  constexpr PlainTable() {
    for (int c = 0; c < 256; ++c) plain[c] = true;
    for (unsigned char c : {' ', '\t', ',', '=', '&', '/', '\0'}) plain[c] = false;
  }
};
constexpr PlainTable kPlain;
inline bool IsPlain(char c) { return kPlain.plain[static_cast<unsigned char>(c)]; }

// What get_line keeps of the item being walked.
struct ItemState {
  bool keyStarted = false;
  bool equalSeen = false;
  bool blankPending = false;
};

class cLineWalk {
 public:
  cLineWalk(char* buffer, int32_t size) : m_buffer(buffer), m_size(size) {}

  // Walks one physical line into the text: 0, or a get_line code.
  int32_t Walk(const char* line, int32_t length) {
    for (int32_t i = 0; i < length && line[i] != '\0'; ++i) {
      const char c = line[i];
      if (IsPlain(c)) {
        // A run of them at once; it does not fit when its last character
        // would find the text full.
        int32_t end = i + 1;
        while (end < length && IsPlain(line[end])) ++end;
        if (m_n + (end - i) > m_size - 1) return LINE_TOO_LONG_FOR_BUFFER;
        std::memcpy(m_buffer + m_n, line + i, size_t(end - i));
        m_n += end - i;
        if (!m_item.keyStarted) {
          m_item.keyStarted = true;
          m_item.blankPending = false;
        }
        i = end - 1;
        continue;
      }
      if (m_n >= m_size - 1) return LINE_TOO_LONG_FOR_BUFFER;
      if (c == ' ' || c == '\t') {
        if (!m_item.keyStarted || m_item.equalSeen) continue;
        m_buffer[m_n++] = ' ';
        m_item.keyStarted = false;
        m_item.blankPending = true;
      } else if (c == ',') {
        m_buffer[m_n++] = ',';
        m_item = ItemState();
      } else if (c == '=') {
        if (m_item.equalSeen) return LINE_SECOND_EQUAL;
        if (m_item.blankPending) {
          m_buffer[m_n - 1] = '=';
          m_item.blankPending = false;
        } else if (!m_item.keyStarted) {
          return LINE_EQUAL_WITHOUT_KEY;
        } else {
          m_buffer[m_n++] = '=';
        }
        m_item.keyStarted = true;
        m_item.equalSeen = true;
      } else if (c == '&') {
        m_buffer[m_n++] = '&';
        return 0;
      } else if (c == '/' && i + 1 < length && line[i + 1] == '*') {
        const char* close = FindCommentEnd(line + i + 2, length - i - 2);
        if (!close) return LINE_BAD_PHYSICAL;
        i = int32_t(close - line) + 1;  // on the '/' of "*/"
      } else {  // a '/' that opens no comment
        m_buffer[m_n++] = c;
        if (!m_item.keyStarted) {
          m_item.keyStarted = true;
          m_item.blankPending = false;
        }
      }
    }
    return 0;
  }

  // At the end of a physical line: true when it asked for the next one.
  bool TakeJoin() {
    if (m_n == 0 || m_buffer[m_n - 1] != '&') return false;
    --m_n;
    return true;
  }
  void FreshItem() { m_item = ItemState(); }
  int32_t Length() const { return m_n; }
  void Terminate() { m_buffer[m_n] = '\0'; }

 private:
  static const char* FindCommentEnd(const char* from, int32_t length) {
    for (int32_t i = 0; i + 1 < length; ++i)
      if (from[i] == '*' && from[i + 1] == '/') return from + i;
    return nullptr;
  }
  char* m_buffer;
  int32_t m_size;
  int32_t m_n = 0;
  ItemState m_item;
};

// ------------------------------------------------------------ values

bool EndsValue(char c) {
  return c == ',' || c == ';' || c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\0';
}

// The leading sign and digits as the C library reads them into a 32-bit
// long: anything else gives 0, and a value beyond the range gives its bound.
int32_t SaturatedDecimal(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t(INT32_MAX) + 1) break;
  }
  if (negative) value = -value;
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A logical line cut once into its items, for the lookups of its keys. An
// item's key runs from its start (the line's start or right after a ',')
// to its first '='; an item without '=' has no key.
class cLineItems {
 public:
  explicit cLineItems(const char* line) : m_line(line) {
    const char* item = line;
    while (item && m_count < kMaxItems) item = Index(item);
    m_rest = item;
  }

  // The value (right after the '=') of the first item with the key, or
  // null.
  const char* Find(const char* key) const {
    const size_t length = std::strlen(key);
    if (length == 0) return nullptr;
    for (int32_t i = 0; i < m_count; ++i) {
      const Item& item = m_items[i];
      const char* itemKey = m_line + item.offset;
      // Most keys of a line differ from the one asked in their length or
      // their first character.
      if (item.keyLength == length && itemKey[0] == key[0] && std::memcmp(itemKey, key, length) == 0)
        return itemKey + length + 1;
    }
    // Beyond the items indexed (a line longer than any get_line gives).
    for (const char* item = m_rest; item; item = NextItem(item))
      if (std::strncmp(item, key, length) == 0 && item[length] == '=') return item + length + 1;
    return nullptr;
  }

 private:
  // A line of the readers' buffer has at most this many items.
  static constexpr int32_t kMaxItems = kSourceLineSize;
  static constexpr uint32_t kNoKey = UINT32_MAX;
  struct Item {
    uint32_t offset;
    uint32_t keyLength;
  };

  static const char* NextItem(const char* item) {
    const char* comma = std::strchr(item, ',');
    return comma ? comma + 1 : nullptr;
  }
  // Notes the item and returns the next one, or null.
  const char* Index(const char* item) {
    const size_t span = std::strcspn(item, "=,");
    m_items[m_count++] = {uint32_t(item - m_line), item[span] == '=' ? uint32_t(span) : kNoKey};
    return NextItem(item + span);
  }

  const char* m_line;
  const char* m_rest = nullptr;
  int32_t m_count = 0;
  Item m_items[kMaxItems];
};

int16_t StoreValue(const char* value, ParamKind kind, void* destination, int32_t size) {
  // Nothing after the '=' at the end of the line stores nothing.
  if (*value == '\0') return 0;
  size_t length = 0;
  while (!EndsValue(value[length])) ++length;
  switch (kind) {
    case PARAM_SHORT:
      *static_cast<int16_t*>(destination) = int16_t(uint16_t(SaturatedDecimal(value)));
      break;
    case PARAM_INT:
      *static_cast<int32_t*>(destination) = SaturatedDecimal(value);
      break;
    case PARAM_TEXT:
      if (size <= 0 || length >= size_t(size)) break;
      std::memcpy(destination, value, length);
      static_cast<char*>(destination)[length] = '\0';
      break;
  }
  return 0;
}

// ------------------------------------------------------------ the readers

bool BeginsWith(const char* line, const char* head) { return std::strncmp(line, head, std::strlen(head)) == 0; }

// Copies a train number, at most 9 characters, into a field of at least
// kTrainIdSize bytes.
void SetTrainId(char* to, const char* from) {
  const size_t n = strnlen(from, kTrainIdSize - 1);
  std::memmove(to, from, n);
  to[n] = '\0';
}

// One key of a line as the readers list them: where its value goes in the
// values of the line.
template <typename Values>
struct LineKey {
  const char* name;
  ParamKind kind;
  int16_t Values::*shortValue = nullptr;
  int32_t Values::*intValue = nullptr;
  char (Values::*text)[kTrainIdSize] = nullptr;
};

// Reads the keys in their order; the name of the first missing one, or null.
template <typename Values, size_t N>
const char* ReadKeys(const cLineItems& items, const LineKey<Values> (&keys)[N], Values& values) {
  for (const LineKey<Values>& key : keys) {
    void* destination = key.shortValue ? static_cast<void*>(&(values.*key.shortValue))
                        : key.intValue ? static_cast<void*>(&(values.*key.intValue))
                                       : static_cast<void*>(values.*key.text);
    const char* value = items.Find(key.name);
    if (!value) return key.name;
    StoreValue(value, key.kind, destination, kTrainIdSize);
  }
  return nullptr;
}

// The values of one schedule line; every line starts from zeros and empty
// texts.
struct ScheduleLine {
  int32_t train_index = 0;
  char train_id[kTrainIdSize] = {};
  int16_t index = 0;
  int16_t station = 0;
  int16_t entry = 0;
  int16_t exit = 0;
  int16_t side = 0;
  int16_t plan_side = 0;
  int32_t arrive_time = 0;
  int32_t depart_time = 0;
  int16_t min_stop_time = 0;
  int16_t flag = 0;
  int16_t stop_condition = 0;
  int16_t adjust_status = 0;
  int32_t late_reason = 0;
};

using SL = ScheduleLine;
const LineKey<SL> kScheduleKeys[] = {
    {"TRAIN_INDEX", PARAM_INT, nullptr, &SL::train_index},
    {"TRAIN_ID", PARAM_TEXT, nullptr, nullptr, &SL::train_id},
    {"INDEX", PARAM_SHORT, &SL::index},
    {"STATION", PARAM_SHORT, &SL::station},
    {"ENTRY", PARAM_SHORT, &SL::entry},
    {"EXIT", PARAM_SHORT, &SL::exit},
    {"SIDE", PARAM_SHORT, &SL::side},
    {"PLAN_SIDE", PARAM_SHORT, &SL::plan_side},
    {"ARRIVE_TIME", PARAM_INT, nullptr, &SL::arrive_time},
    {"DEPART_TIME", PARAM_INT, nullptr, &SL::depart_time},
    {"MIN_STOP_TIME", PARAM_SHORT, &SL::min_stop_time},
    {"FLAG", PARAM_SHORT, &SL::flag},
    {"STOP_CONDITION", PARAM_SHORT, &SL::stop_condition},
    {"ADJUST_STATUS", PARAM_SHORT, &SL::adjust_status},
};

constexpr int kSegments = 4;

// The values of one info line.
struct InfoLine {
  int32_t train_index = 0;
  int16_t train_id_count = 0;
  int16_t adjust_flag = 0;
  int16_t train_type = 0;
  int16_t run_type = 0;
  int16_t direction = 0;
  int16_t train_priority = 0;
  char id1[kTrainIdSize] = {}, id2[kTrainIdSize] = {}, id3[kTrainIdSize] = {}, id4[kTrainIdSize] = {};
  char orig1[kTrainIdSize] = {}, orig2[kTrainIdSize] = {}, orig3[kTrainIdSize] = {}, orig4[kTrainIdSize] = {};
  int16_t begin1 = 0, begin2 = 0, begin3 = 0, begin4 = 0;
  int16_t end1 = 0, end2 = 0, end3 = 0, end4 = 0;
};

using IL = InfoLine;
const LineKey<IL> kInfoKeys[] = {
    {"TRAIN_INDEX", PARAM_INT, nullptr, &IL::train_index},
    {"TRAIN_ID_COUNT", PARAM_SHORT, &IL::train_id_count},
    {"ADJUST_FLAG", PARAM_SHORT, &IL::adjust_flag},
    {"TRAIN_TYPE", PARAM_SHORT, &IL::train_type},
    {"RUN_TYPE", PARAM_SHORT, &IL::run_type},
    {"DIRECTION", PARAM_SHORT, &IL::direction},
    {"TRAIN_PRIORITY", PARAM_SHORT, &IL::train_priority},
    {"TRAIN_ID_1", PARAM_TEXT, nullptr, nullptr, &IL::id1},
    {"TRAIN_ID_2", PARAM_TEXT, nullptr, nullptr, &IL::id2},
    {"TRAIN_ID_3", PARAM_TEXT, nullptr, nullptr, &IL::id3},
    {"TRAIN_ID_4", PARAM_TEXT, nullptr, nullptr, &IL::id4},
    {"ORIG_TRAIN_ID_1", PARAM_TEXT, nullptr, nullptr, &IL::orig1},
    {"ORIG_TRAIN_ID_2", PARAM_TEXT, nullptr, nullptr, &IL::orig2},
    {"ORIG_TRAIN_ID_3", PARAM_TEXT, nullptr, nullptr, &IL::orig3},
    {"ORIG_TRAIN_ID_4", PARAM_TEXT, nullptr, nullptr, &IL::orig4},
    {"BEGIN_STA_1", PARAM_SHORT, &IL::begin1},
    {"BEGIN_STA_2", PARAM_SHORT, &IL::begin2},
    {"BEGIN_STA_3", PARAM_SHORT, &IL::begin3},
    {"BEGIN_STA_4", PARAM_SHORT, &IL::begin4},
    {"END_STA_1", PARAM_SHORT, &IL::end1},
    {"END_STA_2", PARAM_SHORT, &IL::end2},
    {"END_STA_3", PARAM_SHORT, &IL::end3},
    {"END_STA_4", PARAM_SHORT, &IL::end4},
};

void FillRecord(TrainRecord& record, const ScheduleLine& line) {
  record.station = uint16_t(line.station);
  record.entry = uint8_t(line.entry);
  record.exit = uint8_t(line.exit);
  record.side = record.side2 = uint8_t(line.side);
  record.plan_side = record.plan_side2 = uint8_t(line.plan_side);
  record.arrive_time = record.arrive_time2 = line.arrive_time;
  record.depart_time = record.depart_time2 = line.depart_time;
  record.min_stop_time = line.min_stop_time;
  record.flag = line.flag;
  record.stop_condition = line.stop_condition;
  record.adjust_status = (line.adjust_status & 0x10) != 0 ? 0x10 : 0;
  record.late_reason = line.late_reason;
  record.int1 = -1;
  record.int2 = record.int3 = record.int4 = record.int5 = record.int6 = record.int7 = 0;
  record.short1 = 0;
  record.int8 = record.int9 = 0;
  record.stop_count = 0;
  record.short2 = record.short3 = record.short4 = 0;
  record.int10 = record.int11 = 0;
}

void FillHeader(TrainInfoRecord& info, const InfoLine& line, int16_t records) {
  info = TrainInfoRecord();
  info.train_index = line.train_index;
  info.train_type = uint8_t(line.train_type);
  info.run_type = uint8_t(line.run_type);
  info.train_priority = uint8_t(line.train_priority);
  info.adjust_flag = line.adjust_flag;
  info.rec_count = records;
  info.int3 = info.int4 = info.int5 = info.int6 = info.int7 = info.int8 = info.int9 = -1;
  info.byte1 = info.byte2 = 255;
  info.byte3 = info.byte4 = info.byte5 = info.byte6 = 0;
}

// The records' arrival and departure numbers from the info line's
// segments; records holds the train's R records.
void SetTrainNumbers(TrainRecord* records, int32_t count, const InfoLine& line) {
  const char* const ids[kSegments] = {line.id1, line.id2, line.id3, line.id4};
  const char* const origs[kSegments] = {line.orig1, line.orig2, line.orig3, line.orig4};
  int16_t begin[kSegments] = {line.begin1, line.begin2, line.begin3, line.begin4};
  int16_t end[kSegments] = {line.end1, line.end2, line.end3, line.end4};
  int n = line.train_id_count;
  if (n < 1 || n > kSegments) {
    n = 0;
  } else {
    begin[0] = 0;
    end[n - 1] = int16_t(count - 1);
    for (int i = 0; i < n; ++i) {
      if (begin[i] < 0 || begin[i] >= count) {
        // begin[0] is 0 and count is above 0 here, so i is at least 1.
        end[i - 1] = int16_t(count - 1);
        n = i;
        break;
      }
      if (end[i] < 0 || end[i] >= count) {
        end[i] = begin[i];
        n = i + 1;
        break;
      }
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    TrainRecord& r = records[k];
    r.arrive_train_id[0] = r.orig_arrive_train_id[0] = r.depart_train_id[0] = r.orig_depart_train_id[0] = '\0';
  }
  for (int i = 0; i < n; ++i) {
    if (i == 0) {
      SetTrainId(records[0].arrive_train_id, ids[0]);
      SetTrainId(records[0].orig_arrive_train_id, origs[0]);
      if (end[0] == 0) continue;
    }
    for (int32_t k = begin[i]; k <= end[i]; ++k) {
      SetTrainId(records[k].depart_train_id, ids[i]);
      SetTrainId(records[k].orig_depart_train_id, origs[i]);
      if (k + 1 >= count) break;
      SetTrainId(records[k + 1].arrive_train_id, ids[i]);
      SetTrainId(records[k + 1].orig_arrive_train_id, origs[i]);
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    TrainRecord& r = records[k];
    if (r.arrive_train_id[0] == '\0') {
      const TrainRecord& before = k > 0 ? records[k - 1] : count >= 2 ? records[1] : r;
      SetTrainId(r.arrive_train_id, before.depart_train_id);
    }
    if (r.depart_train_id[0] == '\0') SetTrainId(r.depart_train_id, r.arrive_train_id);
    if (r.arrive_train_id[0] == '\0') {
      SetTrainId(r.arrive_train_id, kUnknownTrainId);
      SetTrainId(r.depart_train_id, kUnknownTrainId);
    }
  }
}

// A schedule line's keys, LATE_REASON when the line has it: the first
// missing key, or null.
const char* ReadScheduleLine(const char* line, ScheduleLine& values) {
  const cLineItems items(line);
  if (const char* missing = ReadKeys(items, kScheduleKeys, values)) return missing;
  if (const char* lateReason = items.Find("LATE_REASON")) StoreValue(lateReason, PARAM_INT, &values.late_reason, 0);
  return nullptr;
}

// The header of a train of count records and, when records is given, the
// records' train numbers and the header's from the first record.
void FillTrain(TrainInfoRecord& info, const InfoLine& line, int16_t count, TrainRecord* records) {
  FillHeader(info, line, count);
  // Without records (a record limit of 0) there is no record to number.
  if (records != nullptr && count > 0) {
    SetTrainNumbers(records, count, line);
    SetTrainId(info.train_id, records[0].arrive_train_id);
  }
}

// Logs a failed get_line of a reader: its code and the buffer.
void LogLineError(cTaskInfo* task, const char* what, int32_t code, const char* line) {
  LogThrough(task, LOG_LEVEL_ERROR, "Error in getting a %s line, rs=%d", what, code);
  LogThrough(task, LOG_LEVEL_ERROR, "Line: %s", line);
}

// An open file, closed at the end of the scope.
struct cOpenFile {
  explicit cOpenFile(const char* name) : file(fopen(name, "rb")) {}
  ~cOpenFile() {
    if (file) fclose(file);
  }
  cOpenFile(const cOpenFile&) = delete;
  cOpenFile& operator=(const cOpenFile&) = delete;
  FILE* file;
};

// Opens a file and reads its first line, which must begin with head; the
// file, or null with the error logged.
std::unique_ptr<cOpenFile> OpenSection(cTaskInfo* task, const char* name, const char* head) {
  auto open = std::make_unique<cOpenFile>(name);
  if (!open->file) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error open %s", name);
    return nullptr;
  }
  char line[kSourceLineSize];
  const int32_t rs = text_source_reference::get_line(open->file, line, sizeof line);
  if (rs < 0) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error in getting a configuration line, error code %d %s in %s", rs, line,
               name);
    return nullptr;
  }
  if (rs == 0 || !BeginsWith(line, head)) {
    LogThrough(task, LOG_LEVEL_ERROR, "Error %s not found", head);
    return nullptr;
  }
  return open;
}

}  // namespace

// ---------------------------------------------------------------- get_line

int32_t get_line(FILE* file, char* buffer, int32_t size) {
  if (size <= 0) return LINE_TOO_LONG_FOR_BUFFER;
  if (!file) {
    PutReason(buffer, size, "code err, please first open file");
    return LINE_NO_FILE;
  }
  cLineWalk walk(buffer, size);
  char line[kPhysicalRoom + 2];
  int32_t rs = 0;
  flockfile(file);
  for (;;) {
    const int32_t length = ReadPhysicalLine(file, line);
    if (length < 0) {
      rs = walk.Length();
      break;
    }
    if (length > kMaxPhysicalLine) {
      PutReason(buffer, size, "line is too long max(%d) at %.*s", kMaxPhysicalLine, int(std::min(length, kPhysicalRoom)),
                line);
      funlockfile(file);
      return LINE_BAD_PHYSICAL;
    }
    if (length > 0 && line[0] == '#') continue;
    rs = walk.Walk(line, length);
    if (rs < 0) break;
    if (walk.TakeJoin()) continue;
    if (walk.Length() == 0) {
      walk.FreshItem();
      continue;
    }
    rs = walk.Length();
    break;
  }
  funlockfile(file);
  walk.Terminate();
  return rs;
}

// ---------------------------------------------------------------- get_parameter

int16_t get_parameter(const char* line, const char* key, ParamKind kind, void* destination, int32_t size) {
  if (!line || !key || !destination) return -1;
  const char* value = cLineItems(line).Find(key);
  if (!value) return -1;
  return StoreValue(value, kind, destination, size);
}

// ---------------------------------------------------------------- single lines

const char* read_schedule_line(const char* line, cScheduleLine& out) {
  ScheduleLine values;
  const char* missing = ReadScheduleLine(line, values);
  out.train_index = values.train_index;
  out.index = values.index;
  std::memcpy(out.train_id, values.train_id, sizeof out.train_id);
  FillRecord(out.record, values);
  return missing;
}

const char* read_info_line(const char* line, TrainInfoRecord& info, int16_t count, TrainRecord* records) {
  InfoLine values;
  const char* missing = ReadKeys(cLineItems(line), kInfoKeys, values);
  FillTrain(info, values, count, records);
  return missing;
}

// ---------------------------------------------------------------- the trains

void cBasicTrains::Create(int32_t entries, int32_t records) {
  Clear();
  count = entries;
  recordLimit = std::max(records, 0);
}

cBasicTrain& cBasicTrains::Take(int32_t trainIndex) {
  if (size_t(taken) == trains.size()) trains.emplace_back();
  cBasicTrain& train = trains[size_t(taken)];
  entryOfTrain.emplace(trainIndex, taken++);
  train.train_index = trainIndex;
  train.info = TrainInfoRecord();
  train.records.clear();
  train.described = false;
  train.cut = false;
  return train;
}

void cBasicTrains::Clear() {
  taken = 0;
  count = 0;
  recordLimit = 0;
  cutTrains = 0;
  entryOfTrain.clear();
}

cBasicTrain* find_basic_train(cBasicTrains& trains, int32_t trainIndex) {
  auto found = trains.entryOfTrain.find(trainIndex);
  return found == trains.entryOfTrain.end() ? nullptr : &trains.trains[size_t(found->second)];
}

void cRecordCountOutput::Put(int32_t records) {
  char text[16];
  char* end = std::to_chars(text, text + sizeof text - 2, records).ptr;
  *end++ = ' ';
  *end++ = '\r';
  fwrite(text, 1, size_t(end - text), m_pStream);
}

void cRecordCountOutput::Flush() { fflush(m_pStream); }

int16_t get_train_count(cTaskInfo* task, FILE* file, int32_t& count) {
  count = 0;
  char line[kSourceLineSize];
  // Both stop at the largest int in a file of more lines.
  for (int32_t number = 1;; number += number < INT32_MAX ? 1 : 0) {
    const int32_t rs = text_source_reference::get_line(file, line, sizeof line);
    if (rs < 0) {
      LogLineError(task, "bs_info", rs, line);
      return -1;
    }
    if (rs == 0) return -1;
    if (BeginsWith(line, "[BASIC_INFO_END]")) return 0;
    int32_t trainIndex = 0;
    if (text_source_reference::get_parameter(line, "TRAIN_INDEX", PARAM_INT, &trainIndex) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "get parameter %s error in bs_info, line: %d", "TRAIN_INDEX", number);
      return -1;
    }
    if (count < INT32_MAX) ++count;
  }
}

int16_t insert_basic_schedule_data(cTaskInfo* task, FILE* file, cBasicTrains& trains, cRecordCountOutput& output) {
  char line[kSourceLineSize];
  int32_t recordsRead = 0;
  for (;;) {
    const int32_t rs = text_source_reference::get_line(file, line, sizeof line);
    if (rs < 0) {
      LogLineError(task, "basic_schedule", rs, line);
      return -1;
    }
    if (rs == 0) return -1;
    if (BeginsWith(line, "[BASIC_SCHEDULE_END]")) return 0;

    ScheduleLine values;
    if (ReadScheduleLine(line, values) != nullptr) {
      LogThrough(task, LOG_LEVEL_ERROR, "get error parameter in basic_schedule, line: %s!", line);
      return -1;
    }
    if (values.train_index == 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "do not support train_index is 0 %s", values.train_id);
      continue;
    }
    cBasicTrain* train = find_basic_train(trains, values.train_index);
    if (!train) {
      if (trains.taken >= trains.count) {
        LogThrough(task, LOG_LEVEL_ERROR, "schedule train count is not same with info %d while read train_index %d %s",
                   trains.count, values.train_index, values.train_id);
        return 0;
      }
      train = &trains.Take(values.train_index);
    }
    if (int64_t(train->records.size()) >= trains.recordLimit) {
      LogThrough(task, LOG_LEVEL_ERROR, "schedule train %s record count is too big > %d", values.train_id,
                 trains.recordLimit);
      if (!train->cut) ++trains.cutTrains;
      train->cut = true;
      continue;
    }
    FillRecord(train->records.emplace_back(), values);
    output.Put(++recordsRead);
  }
}

int16_t insert_bs_info_data(cTaskInfo* task, FILE* file, cBasicTrains& trains) {
  char line[kSourceLineSize];
  for (int32_t number = 1;; ++number) {
    const int32_t rs = text_source_reference::get_line(file, line, sizeof line);
    if (rs < 0) {
      LogLineError(task, "bs_info", rs, line);
      return -1;
    }
    if (rs == 0) return -1;
    if (BeginsWith(line, "[BASIC_INFO_END]")) return 0;

    InfoLine values;
    if (const char* missing = ReadKeys(cLineItems(line), kInfoKeys, values)) {
      LogThrough(task, LOG_LEVEL_ERROR, "get parameter %s error in bs_info, line: %d %s", missing, number, line);
      return -1;
    }
    if (values.train_index == 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "do not support train_index is 0 %s", values.id1);
      continue;
    }
    cBasicTrain* train = find_basic_train(trains, values.train_index);
    if (!train) {
      LogThrough(task, LOG_LEVEL_ERROR, "cannot find train_index %d in schedule file", values.train_index);
      continue;
    }
    FillTrain(train->info, values, int16_t(train->records.size()), train->records.data());
    train->described = true;
  }
}

namespace {

// load_basic_schedule into trains, which it leaves as the failure left
// them.
int32_t ReadConsoleFiles(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                         int32_t trainLimit, cBasicTrains& trains, FILE* countStream) {
  int32_t count = 0;
  {
    auto info = OpenSection(task, infoFile, "[BASIC_INFO]");
    if (!info) return -1;
    if (get_train_count(task, info->file, count) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count file %s con %d", infoFile, conid);
      return -1;
    }
    if (count <= 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count %d file %s con %d", count, infoFile, conid);
      return -1;
    }
    if (count > trainLimit) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error get_train_count %d above limit %d file %s con %d", count, trainLimit,
                 infoFile, conid);
      return -1;
    }
  }
  trains.Create(count, ScheduleLimits::RecordsPerTrain());
  // Flushed on every way out of the load, and at once before a failure is
  // reported.
  cRecordCountOutput output(countStream);
  {
    auto schedule = OpenSection(task, scheduleFile, "[BASIC_SCHEDULE]");
    if (!schedule) return -1;
    // The trains take their memory as they are read; a load that cannot
    // have it fails as a whole.
    int16_t rs = -1;
    try {
      rs = insert_basic_schedule_data(task, schedule->file, trains, output);
    } catch (const std::bad_alloc&) {
      output.Flush();
      LogThrough(task, LOG_LEVEL_ERROR, "Error create %d trains file %s con %d", count, infoFile, conid);
      return -1;
    }
    if (rs != 0) {
      output.Flush();
      LogThrough(task, LOG_LEVEL_ERROR, "Error insert_basic_schedule_data file %s con %d", scheduleFile, conid);
      return -1;
    }
    if (trains.cutTrains > 0)
      LogThrough(task, LOG_LEVEL_ERROR, "schedule file %s con %d: %d trains cut to RecordCount %d records",
                 scheduleFile, conid, trains.cutTrains, trains.recordLimit);
  }
  {
    auto info = OpenSection(task, infoFile, "[BASIC_INFO]");
    if (!info) return -1;
    if (insert_bs_info_data(task, info->file, trains) != 0) {
      LogThrough(task, LOG_LEVEL_ERROR, "Error insert_bs_info_data file %s con %d", infoFile, conid);
      return -1;
    }
  }
  for (int32_t entry = 0; entry < trains.taken; ++entry)
    if (!trains.trains[size_t(entry)].described)
      LogThrough(task, LOG_LEVEL_ERROR, "cannot find train_index %d in info file", trains.trains[size_t(entry)].train_index);
  return count;
}

}  // namespace

int32_t load_basic_schedule(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                            int32_t trainLimit, cBasicTrains& out, FILE* countStream) {
  out.Clear();
  const int32_t count = ReadConsoleFiles(task, conid, infoFile, scheduleFile, trainLimit, out, countStream);
  if (count < 0) out.Clear();
  return count;
}

// ---------------------------------------------------------------- the cache

std::string cBasicScheduleCache::InfoFileName(uint8_t conid) const {
  char name[32];
  snprintf(name, sizeof name, "bsinfo%02d.txt", conid);
  return m_folder + name;
}

std::string cBasicScheduleCache::ScheduleFileName(uint8_t conid) const {
  char name[32];
  snprintf(name, sizeof name, "tntime%02d.txt", conid);
  return m_folder + name;
}

void cBasicScheduleCache::EndSequence() {
  m_trains.Clear();
  m_nConsole = kNoConsole;
  m_bHeld = false;
  m_nCursor = 0;
}

int16_t cBasicScheduleCache::LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag) {
  if (closeFlag != 0) {
    EndSequence();
    return 1;
  }
  if (!m_bHeld || m_nConsole != conid) {
    EndSequence();
    if (load_basic_schedule(task, conid, InfoFileName(conid).c_str(), ScheduleFileName(conid).c_str(), m_nTrainLimit,
                            m_trains, m_pCountStream) < 0)
      return -1;  // nothing kept: the next call reads the files again
    m_nConsole = conid;
    m_bHeld = true;
  }
  while (m_nCursor < m_trains.taken && !m_trains.IsComplete(m_nCursor)) ++m_nCursor;
  if (m_nCursor >= m_trains.taken) {
    EndSequence();
    return 1;
  }
  const cBasicTrain& train = m_trains.trains[size_t(m_nCursor++)];
  // As a stored train is assigned to a working copy: the key and header,
  // no engines, texts or comment; then the records the header counts.
  out.Init();
  out.train_index = train.train_index;
  out.info = train.info;
  const int32_t records =
      std::min({int32_t(train.records.size()), int32_t(train.info.rec_count), out.GetMaxRecordCount()});
  out.record_count = int16_t(std::max(records, 0));
  std::copy_n(train.records.begin(), out.record_count, out.records.begin());
  return 0;
}

// ---------------------------------------------------------------- the source

struct cReferenceSource::Impl {
  explicit Impl(const char* folder) : cache(folder) {}
  cBasicScheduleCache cache;
};

cReferenceSource::cReferenceSource(const char* folder) : m_pImpl(std::make_unique<Impl>(folder)) {}
cReferenceSource::~cReferenceSource() = default;
void cReferenceSource::SetTrainLimit(int32_t trains) { m_pImpl->cache.SetTrainLimit(trains); }
void cReferenceSource::SetCountStream(FILE* stream) { m_pImpl->cache.SetCountStream(stream); }
int16_t cReferenceSource::LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag) {
  return m_pImpl->cache.LoadNext(task, conid, out, closeFlag);
}

}  // namespace text_source_reference
