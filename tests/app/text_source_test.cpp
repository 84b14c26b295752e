#include "app/text_source/text_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/db_basic_schedule.h"
#include "bench/generated_console.h"
#include "framework/task/task.h"
#include "tests/app/app_fixture.h"
#include "tests/app/text_source_reference.h"
#include "tests/common/allocation_count.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/captured_log.h"
#include "tools/dispatch_term/schedule_files.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using text_source_reference::cSourceSequence;
using text_source_reference::DescribeLines;
using text_source_reference::ReadSequence;
using text_source_reference::cStoredSequence;
using text_source_reference::SourceReader;
using text_source_reference::StoreSequence;
using text_source_reference::StoreWay;

// How the product's source reads the files: in blocks of a size, a
// schedule file of a size or more in two halves at once, in the fast ways
// of paths (all of them, or the plain way of the walk for every line) and
// with its compares capped to bytes or not.
struct ReadWay {
  size_t blockSize;
  uint64_t splitSize;
  uint32_t paths = kAllPaths;
  TextSourceSimd simd = kWidestTextSourceSimd;
};
constexpr uint64_t kNeverSplit = UINT64_MAX;
constexpr uint32_t kPlainWay = 0;
constexpr TextSourceSimd kBytes = TextSourceSimd::kBytes;
// Whole files in blocks of 32 kB, which in a small file's read leaves no
// second half, and blocks of 5 bytes without and with a second half; with
// the compares a byte at a time, and the plain way.
constexpr std::initializer_list<ReadWay> kReadWays = {{kSourceBlockSize, kSourceSplitSize},
                                                      {5, kNeverSplit},
                                                      {5, 0},
                                                      {5, 0, kAllPaths, kBytes},
                                                      {kSourceBlockSize, kSourceSplitSize, kPlainWay}};

// The files of a console read through the product's source (in each way
// given) and through the reader as it was give the same results, trains,
// log lines and running counts.
void ExpectReadAsBefore(cTaskInfo* task, const std::string& folder, uint8_t conid, int32_t trainLimit,
                        std::initializer_list<ReadWay> ways = kReadWays) {
  const cSourceSequence before = ReadSequence(SourceReader::kReference, task, folder, conid, trainLimit);
  for (const ReadWay& way : ways) {
    SCOPED_TRACE("blocks of " + std::to_string(way.blockSize) + ", halves from " + std::to_string(way.splitSize) +
                 ", ways " + std::to_string(way.paths) + ", compares of " +
                 (way.simd == kBytes ? "bytes" : "vectors"));
    const cSourceSequence now = ReadSequence(SourceReader::kProduct, task, folder, conid, trainLimit, way.blockSize,
                                             way.splitSize, way.paths, way.simd);
    EXPECT_EQ(now.results, before.results);
    EXPECT_EQ(now.trains, before.trains);
    EXPECT_EQ(now.logs, before.logs);
    EXPECT_EQ(now.counts, before.counts);
  }
}

// ------------------------------------------------------------ get_line

// The logical lines of a text, read as a file, each as its result and text.
struct LineRead {
  int32_t rs;
  std::string text;
  bool operator==(const LineRead&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const LineRead& r) {
    return os << r.rs << " \"" << r.text << '"';
  }
};

std::vector<LineRead> ReadLines(const std::string& content, int32_t size = kSourceLineSize) {
  std::vector<LineRead> reads;
  std::string copy = content;
  FILE* file = fmemopen(copy.data(), copy.size(), "rb");
  if (copy.empty()) file = fopen("/dev/null", "rb");
  std::vector<char> buffer(size_t(size), '?');
  for (;;) {
    const int32_t rs = get_line(file, buffer.data(), size);
    reads.push_back({rs, rs >= 0 ? std::string(buffer.data()) : std::string()});
    if (rs <= 0) break;
  }
  fclose(file);
  return reads;
}

TEST(TextSourceLine, LogicalLines) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<LineRead> reads;  // up to the first result of 0 or below
  };
  const std::string longest(kMaxPhysicalLine, 'x');
  const Case cases[] = {
      {"blanks dropped around items and '='", "a = 1 , b=2\n", {{7, "a=1,b=2"}, {0, ""}}},
      {"a run of blanks inside a key", "TRAIN  ID = K1\n", {{11, "TRAIN ID=K1"}, {0, ""}}},
      {"tabs like blanks", "\tA\t=\t1\n", {{3, "A=1"}, {0, ""}}},
      {"'&' joins, a '#' line between is skipped", "a=1,& rest dropped\n# note\nb=2\n", {{7, "a=1,b=2"}, {0, ""}}},
      {"a closed comment", "STATION=12 /* c */,X=1\n", {{14, "STATION=12,X=1"}, {0, ""}}},
      {"a comment left open", "STATION=12 /* open\n", {{-8, ""}}},
      {"'=' before a key", "=1\n", {{-6, ""}}},
      {"a second '='", "a=1=2\n", {{-3, ""}}},
      {"lines without text are skipped", "\n   \n/* only */\na=1\n", {{3, "a=1"}, {0, ""}}},
      {"the last line without its end", "a=1", {{3, "a=1"}, {0, ""}}},
      {"an empty file", "", {{0, ""}}},
      {"CR LF ends and a CR at the end of the file", "a=1\r\n\r\nb=2\r", {{3, "a=1"}, {3, "b=2"}, {0, ""}}},
      {"a CR inside a line is text", "a=1\rb\n", {{5, "a=1\rb"}, {0, ""}}},
      {"GBK bytes pass", "ID=\xCE\xB4\xD6\xAA\n", {{7, "ID=\xCE\xB4\xD6\xAA"}, {0, ""}}},
      {"1023 characters and CR LF", longest + "\r\n", {{kMaxPhysicalLine, longest}, {0, ""}}},
      {"a '&' at the end of the file", "a=1,&", {{4, "a=1,"}, {0, ""}}},
      {"a NUL ends the text of its line", std::string("a=1\0zz\nb=2\n", 11), {{3, "a=1"}, {3, "b=2"}, {0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadLines(c.content), c.reads);
  }
}

TEST(TextSourceLine, Failures) {
  char buffer[kSourceLineSize];
  EXPECT_EQ(get_line(nullptr, buffer, sizeof buffer), LINE_NO_FILE);
  EXPECT_STREQ(buffer, "code err, please first open file");

  std::string tooLong = std::string(kMaxPhysicalLine + 1, 'y') + "\na=1\n";
  FILE* file = fmemopen(tooLong.data(), tooLong.size(), "rb");
  EXPECT_EQ(get_line(file, buffer, sizeof buffer), LINE_BAD_PHYSICAL);
  EXPECT_THAT(std::string(buffer), testing::StartsWith("line is too long max(1023) at yyyy"));
  EXPECT_EQ(std::string(buffer).size(), size_t(kSourceLineSize - 1));  // cut to the buffer
  EXPECT_EQ(get_line(file, buffer, sizeof buffer), 3);  // the whole long line is gone
  EXPECT_STREQ(buffer, "a=1");
  fclose(file);

  // A logical line joined past the buffer; a short buffer alike.
  EXPECT_EQ(ReadLines(std::string(600, 'k') + "&\n" + std::string(600, 'v') + "\n").front().rs,
            LINE_TOO_LONG_FOR_BUFFER);
  EXPECT_EQ(ReadLines("abcd\n", 4).front().rs, LINE_TOO_LONG_FOR_BUFFER);
  EXPECT_EQ(ReadLines("abc\n", 4).front(), (LineRead{3, "abc"}));
}

// ------------------------------------------------------------ get_parameter

TEST(TextSourceParameter, Keys) {
  struct Case {
    const char* line;
    const char* key;
    int16_t found;
    int32_t value;  // as an int; 99 is what the destination held
  };
  const Case cases[] = {
      {"TRAIN_INDEX=5", "INDEX", -1, 99},
      {"TRAIN_INDEX=5,INDEX=2", "INDEX", 0, 2},
      {"PLAN_SIDE=3", "SIDE", -1, 99},
      {"PLAN_SIDE=3,SIDE=4", "SIDE", 0, 4},
      {"AB=1", "A", -1, 99},
      {"A=1,B=", "B", 0, 99},  // found, nothing stored
      {"A=,B=2", "A", 0, 0},
      {"A=1,A=2", "A", 0, 1},
      {"A=12,x", "A", 0, 12},
      {"A=12;x", "A", 0, 12},
      {"A=12 x", "A", 0, 12},
      {"A=12\rx", "A", 0, 12},
      {"A=12\nx", "A", 0, 12},
      {"A=12\tx", "A", 0, 12},
      {"A=-7x", "A", 0, -7},
      {"A=+7", "A", 0, 7},
      {"A=x", "A", 0, 0},
      {"A=99999999999", "A", 0, 2147483647},
      {"A=-99999999999", "A", 0, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.key);
    int32_t value = 99;
    EXPECT_EQ(get_parameter(c.line, c.key, PARAM_INT, &value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

TEST(TextSourceParameter, ShortsAndTexts) {
  int16_t number = 0;
  EXPECT_EQ(get_parameter("A=70000", "A", PARAM_SHORT, &number), 0);
  EXPECT_EQ(number, 4464);
  EXPECT_EQ(get_parameter("A=-70000", "A", PARAM_SHORT, &number), 0);
  EXPECT_EQ(number, -4464);
  EXPECT_EQ(get_parameter("A=99999999999", "A", PARAM_SHORT, &number), 0);
  EXPECT_EQ(number, -1);  // 2147483647 cut to 16 bits

  struct Case {
    const char* line;
    const char* text;
  };
  const Case cases[] = {
      {"T=K1,X=1", "K1"},           {"T=K1;X", "K1"},     {"T=,X=1", ""},
      {"T=123456789", "123456789"}, {"T=1234567890", "held"},  // ten characters for a size of ten
      {"T=", "held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char text[kTrainIdSize] = "held";
    EXPECT_EQ(get_parameter(c.line, "T", PARAM_TEXT, text, sizeof text), 0);
    EXPECT_STREQ(text, c.text);
  }
}

// ------------------------------------------------------------ whole consoles

const std::string kInfoLine = schedule_files::InfoLine{
    .train_index = 101,
    .train_type = 3,
    .train_priority = 2,
    .train_ids = {"K1"},
    .end_sta = {1}}.Text();
const schedule_files::RecordLine kRecord0{.train_index = 101,
                                          .train_id = "K1",
                                          .station = 12,
                                          .side = 3,
                                          .plan_side = 3,
                                          .depart_time = 3600,
                                          .adjust_status = 48};
const std::string kRecordLine0 = schedule_files::SpacedItem(kRecord0.Text(), "ENTRY");
const std::string kRecordLine1 = schedule_files::RecordLine{.train_index = 101,
                                                            .train_id = "K1",
                                                            .index = 1,
                                                            .station = 13,
                                                            .side = 4,
                                                            .plan_side = 4,
                                                            .arrive_time = 4200,
                                                            .depart_time = 4260,
                                                            .min_stop_time = 60,
                                                            .late_reason = 7}
                                     .Text();

// The line with one key's value replaced (the key must be there).
std::string With(std::string line, const std::string& key, const std::string& value) {
  const std::string item = key + "=";
  size_t at = line.rfind(", " + item);
  at = at == std::string::npos ? 0 : at + 2;
  if (line.compare(at, item.size(), item) != 0) at = line.find(item);
  const size_t end = line.find(',', at);
  line.replace(at + item.size(), (end == std::string::npos ? line.size() : end) - at - item.size(), value);
  return line;
}
std::string Without(std::string line, const std::string& key) {
  const size_t at = line.find(", " + key + "=");
  const size_t end = line.find(',', at + 2);
  line.erase(at, end == std::string::npos ? std::string::npos : end - at);
  return line;
}
// The train's line for another train index, number and station.
std::string Record(int32_t train, const std::string& number, int32_t station, const std::string& base = kRecordLine1) {
  return With(With(With(base, "TRAIN_INDEX", std::to_string(train)), "TRAIN_ID", number), "STATION",
              std::to_string(station));
}
std::string Info(int32_t train, const std::string& number) {
  return With(With(With(kInfoLine, "TRAIN_INDEX", std::to_string(train)), "TRAIN_ID_1", number), "END_STA_1", "0");
}

using schedule_files::InfoFile;
using schedule_files::ScheduleFile;

// A train as the tests compare it: index, header number, records, and
// each record's arrival and departure number.
struct TrainSummary {
  int32_t index;
  std::string number;
  int32_t records;
  std::vector<std::string> arrivals;
  std::vector<std::string> departures;
  bool operator==(const TrainSummary&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const TrainSummary& t) {
    os << t.index << ' ' << t.number << ' ' << t.records << " [";
    for (size_t i = 0; i < t.arrivals.size(); ++i) os << t.arrivals[i] << '>' << t.departures[i] << ' ';
    return os << ']';
  }
};
TrainSummary Summarize(const cTrainTextDef& train) {
  TrainSummary s{train.train_index, train.info.train_id, train.record_count, {}, {}};
  for (int32_t i = 0; i < train.record_count; ++i) {
    s.arrivals.push_back(train.records[size_t(i)].arrive_train_id);
    s.departures.push_back(train.records[size_t(i)].depart_train_id);
  }
  return s;
}

const std::string kUnknown = kUnknownTrainId;

// A line as get_line gives it to the readers.
std::string Normal(const std::string& line) { return ReadLines(line + "\n").front().text; }
// A log line of the task BASIC_DB, cut as the log calls cut it.
std::string Logged(const std::string& text) { return ("[BASIC_DB]:" + text).substr(0, cTaskInfo::kMaxLogLine); }

struct TextSourceFixture : testing::Test {
  TextSourceFixture() {
    ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
    WriteConsole(3, {kInfoLine}, {kRecordLine0, kRecordLine1});
  }
  ~TextSourceFixture() override { ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen); }

  void WriteConsole(int conid, const std::vector<std::string>& info, const std::vector<std::string>& records) {
    WriteFiles(conid, InfoFile(info), ScheduleFile(records));
  }
  void WriteFiles(int conid, const std::string& info, const std::string& schedule) {
    folder.Write(schedule_files::InfoName(conid), info);
    folder.Write(schedule_files::ScheduleName(conid), schedule);
  }

  // One read sequence to its end: the trains handed out and the last
  // result.
  std::vector<std::unique_ptr<cTrainTextDef>> Load(uint8_t conid, int16_t* last = nullptr) {
    ExpectSameAsBefore(conid);
    std::vector<std::unique_ptr<cTrainTextDef>> trains;
    for (int guard = 0; guard < 1000; ++guard) {
      auto train = std::make_unique<cTrainTextDef>();
      db.SetConId(conid);
      const int16_t rs = db.DBLoadTrain(-1, -1, *train, 0);
      if (rs != 0) {
        if (last) *last = rs;
        break;
      }
      trains.push_back(std::move(train));
    }
    return trains;
  }
  std::vector<TrainSummary> Summaries(uint8_t conid, int16_t* last = nullptr) {
    std::vector<TrainSummary> all;
    for (const auto& train : Load(conid, last)) all.push_back(Summarize(*train));
    return all;
  }

  // Every console the tests write is also read through the reader as it
  // was, with the same limits, and inserted into a store straight from the
  // source, which must store what the inserts of its working copies store.
  void ExpectSameAsBefore(uint8_t conid) {
    ExpectReadAsBefore(&task, folder.Path() + "/", conid, db.GetTrainLimit());
    ExpectStoredAsCopies(conid, kStoreCapacity);
  }
  void ExpectStoredAsCopies(uint8_t conid, int32_t capacity) {
    const std::string path = folder.Path() + "/";
    const int32_t limit = db.GetTrainLimit();
    const cStoredSequence copies = StoreSequence(StoreWay::kCopies, &task, path, conid, limit, capacity);
    const cStoredSequence straight = StoreSequence(StoreWay::kStraight, &task, path, conid, limit, capacity);
    EXPECT_EQ(straight.steps, copies.steps);
    EXPECT_EQ(straight.trains, copies.trains);
    EXPECT_EQ(straight.recordsUsed, copies.recordsUsed);
  }
  static constexpr int32_t kStoreCapacity = 1024;

  cCapturedLog log;
  cTaskInfo task{"BASIC_DB", 0, 60};
  cTempFolder folder;
  cDBBasicSchedule db{&task, cDBTg::kNoConsole, (folder.Path() + "/").c_str()};
};

TEST_F(TextSourceFixture, TheFixtureConsole) {
  testing::internal::CaptureStdout();
  auto trains = Load(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 \r2 \r");
  ASSERT_EQ(trains.size(), 1u);
  const cTrainTextDef& t = *trains[0];
  EXPECT_EQ(t.train_index, 101);
  const TrainInfoRecord& h = t.info;
  EXPECT_STREQ(h.train_id, "K1");
  EXPECT_EQ(h.train_index, 101);
  EXPECT_EQ(h.rec_count, 2);
  EXPECT_EQ(h.train_type, 3);
  EXPECT_EQ(h.run_type, 1);
  EXPECT_EQ(h.train_priority, 2);
  EXPECT_EQ(h.adjust_flag, 0);
  for (int32_t v : {h.int3, h.int4, h.int5, h.int6, h.int7, h.int8, h.int9}) EXPECT_EQ(v, -1);
  EXPECT_EQ(h.byte1, 255);
  EXPECT_EQ(h.byte2, 255);
  for (int32_t v : {h.int1, h.gpc_index, h.int2, h.int10, h.int11, h.int12, h.int13, h.int14, h.int15}) EXPECT_EQ(v, 0);
  for (int32_t v : {h.word1, h.word2, uint16_t(h.byte3), uint16_t(h.byte4), uint16_t(h.byte5), uint16_t(h.byte6)})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(h.short1, 0);
  EXPECT_EQ(h.short2, 0);
  EXPECT_STREQ(h.text1, "");
  EXPECT_EQ(t.engine_count, 0);
  EXPECT_EQ(t.GetComment(), nullptr);

  ASSERT_EQ(t.record_count, 2);
  const TrainRecord& r0 = t.records[0];
  EXPECT_EQ(r0.station, 12);
  EXPECT_EQ(r0.entry, 1);
  EXPECT_EQ(r0.exit, 2);
  EXPECT_EQ(r0.side, 3);
  EXPECT_EQ(r0.side2, 3);
  EXPECT_EQ(r0.plan_side, 3);
  EXPECT_EQ(r0.plan_side2, 3);
  EXPECT_EQ(r0.arrive_time, -1);
  EXPECT_EQ(r0.arrive_time2, -1);
  EXPECT_EQ(r0.depart_time, 3600);
  EXPECT_EQ(r0.depart_time2, 3600);
  EXPECT_EQ(r0.adjust_status, 16);
  EXPECT_EQ(r0.late_reason, 0);
  EXPECT_EQ(r0.int1, -1);
  EXPECT_EQ(r0.stop_count, 0);
  for (int16_t handle : r0.text_handles) EXPECT_EQ(handle, -1);
  const TrainRecord& r1 = t.records[1];
  EXPECT_EQ(r1.station, 13);
  EXPECT_EQ(r1.min_stop_time, 60);
  EXPECT_EQ(r1.late_reason, 7);
  EXPECT_EQ(r1.adjust_status, 0);
  EXPECT_EQ(Summarize(t), (TrainSummary{101, "K1", 2, {"K1", "K1"}, {"K1", "K1"}}));
  // Nothing but the table object's own line: there is no watcher here.
  EXPECT_THAT(log.Texts(), ElementsAre("[BASIC_DB]:register db linkstatus err"));
}

// A store that cannot take a train refuses it, and every train after it,
// whether the trains come as working copies or straight from the source.
TEST_F(TextSourceFixture, AFullStoreRefusesTheSameTrainsEitherWay) {
  WriteConsole(3, {Info(101, "K1"), Info(102, "K2"), Info(103, "K3")},
               {Record(101, "K1", 12), Record(102, "K2", 12), Record(103, "K3", 12)});
  ExpectStoredAsCopies(3, 1);
  const cStoredSequence straight =
      StoreSequence(StoreWay::kStraight, &task, folder.Path() + "/", 3, db.GetTrainLimit(), 1);
  EXPECT_THAT(straight.steps, ElementsAre("0 t101", "-2 t102", "-2 t103", "1"));
  EXPECT_EQ(straight.trains.size(), 1u);
}

TEST_F(TextSourceFixture, CrLfLinesEmptyLinesAndJoinedLinesReadTheSame) {
  const std::vector<TrainSummary> expected = {{101, "K1", 2, {"K1", "K1"}, {"K1", "K1"}}};
  testing::internal::CaptureStdout();
  WriteFiles(3, "[BASIC_INFO]\r\n\r\n" + std::string(kInfoLine) + "\r\n[BASIC_INFO_END]\r\n",
             "[BASIC_SCHEDULE]\r\n" + std::string(kRecordLine0) + "\r\n\r\n" + kRecordLine1 +
                 "\r\n[BASIC_SCHEDULE_END]\r\n");
  EXPECT_EQ(Summaries(3), expected);

  std::string split = kRecordLine1;
  split.insert(split.find(',') + 1, "&\n# a note\n");
  WriteConsole(3, {kInfoLine}, {kRecordLine0, split});
  int16_t last = 0;
  auto trains = Load(3, &last);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(last, 1);
  ASSERT_EQ(trains.size(), 1u);
  EXPECT_EQ(trains[0]->records[1].late_reason, 7);
  EXPECT_EQ(trains[0]->records[1].station, 13);
}

TEST_F(TextSourceFixture, TrainNumberSegments) {
  struct Case {
    const char* what;
    std::vector<std::string> info;
    int records;
    TrainSummary train;
  };
  std::string five = With(With(With(With(kInfoLine, "TRAIN_ID_COUNT", "2"), "TRAIN_ID_2", "K2"), "END_STA_1", "2"),
                          "BEGIN_STA_2", "3");
  const Case cases[] = {
      {"TRAIN_ID_COUNT 0", {With(kInfoLine, "TRAIN_ID_COUNT", "0")}, 2,
       {101, kUnknown, 2, {kUnknown, kUnknown}, {kUnknown, kUnknown}}},
      {"TRAIN_ID_COUNT 5", {With(kInfoLine, "TRAIN_ID_COUNT", "5")}, 2,
       {101, kUnknown, 2, {kUnknown, kUnknown}, {kUnknown, kUnknown}}},
      {"one record", {kInfoLine}, 1, {101, "K1", 1, {"K1"}, {"K1"}}},
      {"two segments", {five}, 5, {101, "K1", 5, {"K1", "K1", "K1", "K1", "K2"}, {"K1", "K1", "K1", "K2", "K2"}}},
      {"a second segment that begins beyond the records",
       {With(With(With(kInfoLine, "TRAIN_ID_COUNT", "2"), "TRAIN_ID_2", "K2"), "BEGIN_STA_2", "9")}, 3,
       {101, "K1", 3, {"K1", "K1", "K1"}, {"K1", "K1", "K1"}}},
      {"a first segment that ends beyond the records", {With(kInfoLine, "END_STA_1", "7")}, 2,
       {101, "K1", 2, {"K1", "K1"}, {"K1", "K1"}}},
      {"a number too long for its field is empty, then filled like one",
       {With(With(With(kInfoLine, "TRAIN_ID_COUNT", "2"), "TRAIN_ID_1", "K123456789"), "TRAIN_ID_2", "K2")}, 3,
       {101, "K2", 3, {"K2", "K2", "K2"}, {"K2", "K2", "K2"}}},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> records;
    for (int i = 0; i < c.records; ++i) records.push_back(Record(101, "K1", 10 + i));
    WriteConsole(3, c.info, records);
    int16_t last = 0;
    EXPECT_THAT(Summaries(3, &last), ElementsAre(c.train));
    EXPECT_EQ(last, 1);
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(TextSourceFixture, LinesThatAreSkipped) {
  struct Case {
    const char* what;
    std::vector<std::string> info;
    std::vector<std::string> records;
    std::vector<TrainSummary> trains;
    std::string line;  // logged
  };
  const TrainSummary k1{101, "K1", 2, {"K1", "K1"}, {"K1", "K1"}};
  const TrainSummary k2{102, "K2", 1, {"K2"}, {"K2"}};
  const Case cases[] = {
      {"more trains in the schedule file than info lines",
       {kInfoLine},
       {kRecordLine0, Record(102, "K2", 20), kRecordLine1},
       {{101, "K1", 1, {"K1"}, {"K1"}}},
       "[BASIC_DB]:schedule train count is not same with info 1 while read train_index 102 K2"},
      {"an info line of train 0",
       {With(kInfoLine, "TRAIN_INDEX", "0"), kInfoLine},
       {kRecordLine0, kRecordLine1},
       {k1},
       "[BASIC_DB]:do not support train_index is 0 K1"},
      {"an info line whose train has no schedule line",
       {Info(555, "X9"), kInfoLine, Info(102, "K2")},
       {kRecordLine0, kRecordLine1, Record(102, "K2", 20)},
       {k1, k2},
       "[BASIC_DB]:cannot find train_index 555 in schedule file"},
      {"a schedule line of train 0",
       {kInfoLine},
       {Record(0, "Z0", 5), kRecordLine0, kRecordLine1},
       {k1},
       "[BASIC_DB]:do not support train_index is 0 Z0"},
      {"a schedule train without an info line",
       {kInfoLine, Info(102, "K2")},
       {Record(777, "Q7", 5), kRecordLine0, kRecordLine1},
       {k1},
       "[BASIC_DB]:cannot find train_index 777 in info file"},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConsole(3, c.info, c.records);
    int16_t last = 0;
    EXPECT_EQ(Summaries(3, &last), c.trains);
    EXPECT_EQ(last, 1);
    EXPECT_THAT(log.Texts(), Contains(c.line));
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(TextSourceFixture, RecordsBeyondTheLimit) {
  testing::internal::CaptureStdout();
  ScheduleLimits::Set(1, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  EXPECT_THAT(Summaries(3), ElementsAre(TrainSummary{101, "K1", 1, {"K1"}, {"K1"}}));
  EXPECT_THAT(log.Texts(), Contains("[BASIC_DB]:schedule train K1 record count is too big > 1"));

  // A record limit of 0 touches no record at all.
  ScheduleLimits::Set(0, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  int16_t last = 0;
  auto trains = Load(3, &last);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 \r");
  EXPECT_EQ(last, 1);
  ASSERT_EQ(trains.size(), 1u);
  EXPECT_EQ(trains[0]->train_index, 101);
  EXPECT_EQ(trains[0]->info.rec_count, 0);
  EXPECT_EQ(trains[0]->record_count, 0);
  const std::vector<std::string> lines = log.Texts();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[BASIC_DB]:schedule train K1 record count is too big > 0"), 2);
  // Each read tells once how many trains it cut: here one each time, of one
  // line and of two.
  const std::string file = folder / "tntime03.txt";
  for (int limit : {1, 0}) {
    const std::string told = Logged("schedule file " + file + " con 3: 1 trains cut to RecordCount " +
                                    std::to_string(limit) + " records");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1) << told;
  }
}

TEST_F(TextSourceFixture, FilesThatCannotBeRead) {
  struct Case {
    const char* what;
    std::string info;      // empty: no file
    std::string schedule;  // empty: no file
    std::string line;
  };
  const std::string info = InfoFile({kInfoLine});
  const std::string schedule = ScheduleFile({kRecordLine0, kRecordLine1});
  const std::string infoName = folder / "bsinfo03.txt";
  const std::string scheduleName = folder / "tntime03.txt";
  const std::string noSegmentKey = Without(kInfoLine, "END_STA_4");
  const std::string noAdjust = Without(kRecordLine1, "ADJUST_STATUS");
  const Case cases[] = {
      {"no info file", "", schedule, "Error open " + infoName},
      {"a first line that is not [BASIC_INFO]", "[OTHER]\n" + info, schedule, "Error [BASIC_INFO] not found"},
      {"an info file without text", "\n", schedule, "Error [BASIC_INFO] not found"},
      {"a first line that gives an error code", "=[BASIC_INFO]\n", schedule,
       "Error in getting a configuration line, error code -6  in " + infoName},
      {"no train line", InfoFile({}), schedule, "Error get_train_count 0 file " + infoName + " con 3"},
      {"no end line", "[BASIC_INFO]\n" + std::string(kInfoLine) + "\n", schedule,
       "Error get_train_count file " + infoName + " con 3"},
      {"an info line without TRAIN_INDEX", InfoFile({"TRAIN_ID_COUNT=1"}), schedule,
       "get parameter TRAIN_INDEX error in bs_info, line: 1"},
      {"an info line without a segment key", InfoFile({noSegmentKey}), schedule,
       "get parameter END_STA_4 error in bs_info, line: 1 " + Normal(noSegmentKey)},
      {"no schedule file", info, "", "Error open " + scheduleName},
      {"a first schedule line that is not [BASIC_SCHEDULE]", info, "[BASIC_INFO]\n",
       "Error [BASIC_SCHEDULE] not found"},
      {"a schedule line without ADJUST_STATUS", info, ScheduleFile({kRecordLine0, noAdjust}),
       "get error parameter in basic_schedule, line: " + Normal(noAdjust) + "!"},
      {"a schedule line that gives an error code", info, ScheduleFile({kRecordLine0, "A=1=2"}),
       "Error in getting a basic_schedule line, rs=-3"},
      {"a schedule file without its end line", info, "[BASIC_SCHEDULE]\n" + std::string(kRecordLine0) + "\n",
       "Error insert_basic_schedule_data file " + scheduleName + " con 3"},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(infoName);
    std::filesystem::remove(scheduleName);
    if (!c.info.empty()) folder.Write("bsinfo03.txt", c.info);
    if (!c.schedule.empty()) folder.Write("tntime03.txt", c.schedule);
    ExpectSameAsBefore(3);
    cTrainTextDef train;
    db.SetConId(3);
    EXPECT_EQ(db.DBLoadTrain(-1, -1, train, 0), -1);
    EXPECT_EQ(db.DBLoadTrain(-1, -1, train, 0), -1);  // again, never an empty schedule
    EXPECT_THAT(log.Texts(), Contains(Logged(c.line)));
  }
  testing::internal::GetCapturedStdout();
}

// An info file of a million short lines for a group whose schedules hold
// 256 trains: refused once it is counted, before anything is allocated for
// its trains (the count's ceiling would refuse an array of them). At the
// limit a console loads.
TEST_F(TextSourceFixture, MoreInfoLinesThanTheLimitAreRefusedUnallocated) {
  WriteFiles(3, CountedInfoFile(1000000), ScheduleFile({kRecordLine0, kRecordLine1}));
  db.SetTrainLimit(256);
  db.SetConId(3);
  cTrainTextDef train;
  for (int call = 0; call < 2; ++call) {
    cAllocationCount count(int64_t(64) << 20);
    EXPECT_EQ(db.DBLoadTrain(-1, -1, train, 0), -1);
    EXPECT_EQ(count.Refused(), 0);
    EXPECT_LT(count.Largest(), 64 * 1024);
    EXPECT_LT(count.Bytes(), 1 << 20);
  }
  EXPECT_THAT(log.Texts(), Contains(Logged("Error get_train_count 1000000 above limit 256 file " +
                                           (folder / "bsinfo03.txt") + " con 3")));

  testing::internal::CaptureStdout();
  WriteConsole(3, {kInfoLine, Info(102, "K2")}, {kRecordLine0, kRecordLine1, Record(102, "K2", 20)});
  db.SetTrainLimit(1);
  EXPECT_EQ(db.DBLoadTrain(-1, -1, train, 0), -1);
  EXPECT_THAT(log.Texts(), Contains(Logged("Error get_train_count 2 above limit 1 file " +
                                           (folder / "bsinfo03.txt") + " con 3")));
  db.SetTrainLimit(2);
  EXPECT_EQ(Summaries(3).size(), 2u);
  testing::internal::GetCapturedStdout();
}

// A console that loads takes what its trains hold: 256 trains of two
// records are far from 256 working copies of 64 records with their texts.
// The next load of the console reads into the room the first one left.
TEST_F(TextSourceFixture, ALoadTakesTheMemoryItsTrainsNeed) {
  constexpr int32_t kTrains = 256;
  std::vector<std::string> info, records;
  for (int32_t t = 1; t <= kTrains; ++t) {
    info.push_back(Info(1000 + t, "K" + std::to_string(t)));
    records.push_back(Record(1000 + t, "K", 1));
    records.push_back(Record(1000 + t, "K", 2));
  }
  WriteConsole(3, info, records);
  db.SetConId(3);
  cTrainTextDef train;
  int32_t trains = 0;
  testing::internal::CaptureStdout();
  int64_t first = 0;
  {
    cAllocationCount count(int64_t(64) << 20);
    while (db.DBLoadTrain(-1, -1, train, 0) == 0) ++trains;
    EXPECT_EQ(count.Refused(), 0);
    EXPECT_LT(count.Bytes(), kTrains * 4096);
    first = count.Bytes();
  }
  EXPECT_EQ(trains, kTrains);
  {
    cAllocationCount count;
    while (db.DBLoadTrain(-1, -1, train, 0) == 0) ++trains;
    EXPECT_LT(count.Bytes(), first / 10);
    // No memory per train or line: the trains, their records, the index of
    // the trains and the blocks the files are read in are the last read's.
    EXPECT_EQ(count.Requests(), 0);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(trains, 2 * kTrains);
}

// The running count goes into the stream's buffer and reaches its file in
// one write when the load ends, before its first train is handed out, or
// when the load fails.
TEST_F(TextSourceFixture, TheRunningCountIsWrittenOnceALoad) {
  std::vector<std::string> writes;
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* bytes, size_t size) -> ssize_t {
    static_cast<std::vector<std::string>*>(cookie)->emplace_back(bytes, size);
    return ssize_t(size);
  };
  FILE* stream = fopencookie(&writes, "w", io);
  ASSERT_NE(stream, nullptr);
  setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  cBasicScheduleCache cache((folder.Path() + "/").c_str());
  cache.SetCountStream(stream);
  WriteConsole(3, {kInfoLine, Info(102, "K2")}, {kRecordLine0, kRecordLine1, Record(102, "K2", 20)});
  cTrainTextDef train;
  EXPECT_EQ(cache.LoadNext(&task, 3, train, 0), 0);
  EXPECT_THAT(writes, ElementsAre("1 \r2 \r3 \r"));
  while (cache.LoadNext(&task, 3, train, 0) == 0) {
  }
  EXPECT_EQ(writes.size(), 1u);

  writes.clear();
  WriteFiles(3, InfoFile({kInfoLine}), "[BASIC_SCHEDULE]\n" + std::string(kRecordLine0) + "\n");
  EXPECT_EQ(cache.LoadNext(&task, 3, train, 0), -1);
  EXPECT_THAT(writes, ElementsAre("1 \r"));
  fclose(stream);
}

TEST_F(TextSourceFixture, EverySequenceReadsTheFilesAgain) {
  testing::internal::CaptureStdout();
  WriteConsole(1, {kInfoLine}, {kRecordLine0, kRecordLine1});
  WriteConsole(2, {Info(201, "T2")}, {Record(201, "T2", 40)});
  const std::vector<TrainSummary> one = {{101, "K1", 2, {"K1", "K1"}, {"K1", "K1"}}};
  const std::vector<TrainSummary> two = {{201, "T2", 1, {"T2"}, {"T2"}}};
  EXPECT_EQ(Summaries(1), one);
  EXPECT_EQ(Summaries(2), two);
  WriteConsole(1, {kInfoLine, Info(102, "K2")}, {kRecordLine0, kRecordLine1, Record(102, "K2", 20)});
  EXPECT_EQ(Summaries(1), (std::vector<TrainSummary>{one[0], {102, "K2", 1, {"K2"}, {"K2"}}}));

  // A closing call ends a sequence in its middle; the window is not looked
  // at.
  cTrainTextDef train;
  db.SetConId(1);
  EXPECT_EQ(db.DBLoadTrain(2026031101, 2026031101, train, 0), 0);
  EXPECT_EQ(db.DBLoadTrain(-1, -1, train, 1), 1);
  EXPECT_EQ(Summaries(1).size(), 2u);
  // Console 255 is read like any other.
  WriteConsole(255, {kInfoLine}, {kRecordLine0, kRecordLine1});
  EXPECT_EQ(Summaries(255), one);
  testing::internal::GetCapturedStdout();
}

// ------------------------------------------------------------ as before

// Physical lines at and around every bound, and logical lines of every
// rule.
std::vector<std::string> EveryShapeOfLine() {
  std::vector<std::string> contents = {
      "a = 1 , b=2\n",
      "  a  b  =  1 , c = 2 \n\tA\t=\t1\n",
      "a b c=1,a \t=1\n\t\t\n",
      " = 1\n",
      "a= =1\n",
      ",,,,\n=,\n",
      "a=1,& rest dropped\n# note\nb=2\n",
      "a=1,&\n&\n&\nb=2\n",
      "a&\n=1\n",
      "a=&\n=2\n",
      "#a=1\nb=2\n #a=1\n",
      "STATION=12 /* c */,X=1\n",
      "STATION=12 /* open\n",
      "a=/*x*/1,/*/,b=2\n",
      "/**/\na/**/b=1\n/*/ */c=3\n",
      "a=1,/* & */b=2&\nc=3\n",
      std::string("a=1 /* \0 */,b=2\n", 16),
      std::string("a=1\0zz\nb=2\n", 11),
      std::string("a=1\r\0b", 7),
      std::string("a=1\0\r", 5),
      std::string("\0\0", 2),
      std::string("/\0*x*/\n", 7),
      "\n   \n/* only */\na=1\n",
      "a=1\r\n\r\nb=2\r",
      "a=1\rb\n\r\r\n\r",
      "ID=\xCE\xB4\xD6\xAA,\xFF=\x80\n",
      "a=1,&",
      "a=1",
      "",
      "=1\n",
      "a=1=2\n",
      "X=1,TRAIN_INDEX=5,INDEX=3,TRAIN_INDEX=7,T=K1,A=-70000,TRAIN ID=9\n",
      "INDEX=3,TRAIN_INDEX=99999999999,A=12;x,T=1234567890\n",
      "A=+,T=,INDEX=-,TRAIN_INDEX=-99999999999,A=\n",
      "AB=1,A,A=2,TRAIN_INDEXX=1,xTRAIN_INDEX=2\n",
  };
  // The readers' lines as the files hold them, whole and with keys missing,
  // twice or out of their order; with comments and blanks in and behind
  // keys and values, and across the 64 bytes a load looks at.
  const std::string record = With(kRecordLine1, "STATION", "-12");
  const std::string info = With(With(kInfoLine, "TRAIN_ID_COUNT", "2"), "TRAIN_ID_2", "K2");
  std::string keyComment = record;
  keyComment.replace(keyComment.find("STATION="), 8, "STA/**/TION=");
  std::string spread = record;
  spread.replace(spread.find("ARRIVE_TIME="), 12, std::string(70, ' ') + "ARRIVE_TIME  =" + std::string(70, ' '));
  for (const std::string& line :
       {record, Without(record, "ADJUST_STATUS"), Without(record, "LATE_REASON"),
        "LATE_REASON=3, " + record + ", STATION=99", info, Without(info, "END_STA_4"),
        "END_STA_4=9, " + info.substr(info.find(", ") + 2) + ", TRAIN_INDEX=1", With(record, "TRAIN_ID", "K1/* c */"),
        With(record, "TRAIN_ID", "K1 /* c */"), With(record, "TRAIN_ID", "K/**/1"), With(record, "STATION", "1/**/2"),
        With(record, "STATION", "1 2"), With(record, "STATION", " 12 "), With(record, "TRAIN_ID", "\xCE\xB4;x"),
        With(info, "TRAIN_ID_1", "K1/* c */"), With(info, "ORIG_TRAIN_ID_2", "O2 /* c */"),
        With(info, "TRAIN_ID_2", "K/**/2"), With(info, "TRAIN_ID_1", "K 1"),
        keyComment, spread, record + " /* a comment that runs on past the next look of the line */",
        record + std::string(100, ' '), "/**/" + record, "  " + record + " ,"})
    contents.push_back(line + "\n");
  for (const char* line : {"[BASIC_SCHEDULE_END] x=1\n", "  [x]=1\n", "/**/[BASIC_INFO_END]\n", "A=1,B=2,A=3\n",
                           "A==1\n", ",,A=1,,=2\n", "AB CD,A=1\n", "TRAIN_INDEX /**/ = 5 /**/, T = K1 /* x */ \n"})
    contents.push_back(line);
  // Around the longest physical line and the buffer's size, with every end.
  for (size_t length = kMaxPhysicalLine - 2; length <= kMaxPhysicalLine + 4; ++length) {
    for (const char* end : {"\n", "\r\n", "", "\r", "\r\r\n"}) {
      contents.push_back(std::string(length, 'x') + end + "a=1\n");
      contents.push_back(std::string(length, 'x') + end);
      std::string withNul(length, 'y');
      withNul[5] = '\0';
      contents.push_back(withNul + end);
      contents.push_back("k=" + std::string(length - 2, 'v') + end + "a=1\n");
      contents.push_back(std::string(length / 2, 'a') + "=&\n" + std::string(length / 2, 'b') + end);
      contents.push_back(std::string(length, ' ') + end + "b=2");
      contents.push_back(std::string(length - 8, 'c') + "/* */" + end);
    }
  }
  // A line whose last value ends the line at the end of a look, after a
  // longer line whose characters fill the look behind it.
  for (size_t length : {size_t(64), size_t(128), size_t(896)})
    contents.push_back("a=" + std::string(length + 62, 'v') + "\nb=" + std::string(length - 2, 'w') + "\nc=1\n");
  contents.push_back(std::string(3000, 'z') + "\na=1\n");
  contents.push_back(std::string(3000, 'z'));
  contents.push_back(std::string(1000, ',') + "&\n" + std::string(30, 'q') + "\n");
  contents.push_back(std::string(600, 'k') + "&\n" + std::string(600, 'v') + "\n");
  return contents;
}

// Each read as a file through get_line into buffers of four sizes, each
// line's keys looked up as the readers and the tools look them up.
TEST(TextSourceSameAsBefore, LinesOfEveryShape) {
  const std::vector<std::string> contents = EveryShapeOfLine();
  for (size_t i = 0; i < contents.size(); ++i) {
    for (int32_t size : {kSourceLineSize, 64, 4, 1}) {
      SCOPED_TRACE("content " + std::to_string(i) + ", a buffer of " + std::to_string(size));
      EXPECT_EQ(DescribeLines(SourceReader::kProduct, contents[i], size),
                DescribeLines(SourceReader::kReference, contents[i], size));
    }
  }
}

// Each in the files of a load, after the first line of the file or in
// place of it, read in blocks that cut it anywhere.
TEST_F(TextSourceFixture, LinesOfEveryShapeLoadAsBefore) {
  const std::string info = InfoFile({kInfoLine});
  const std::string schedule = ScheduleFile({kRecordLine0, kRecordLine1});
  for (const std::string& content : EveryShapeOfLine()) {
    SCOPED_TRACE(testing::PrintToString(content.substr(0, 80)));
    WriteFiles(3, info, "[BASIC_SCHEDULE]\n" + std::string(kRecordLine0) + "\n" + content + "\n" + kRecordLine1 +
                            "\n[BASIC_SCHEDULE_END]\n");
    ExpectReadAsBefore(&task, folder.Path() + "/", 3, db.GetTrainLimit(),
                       {{kSourceBlockSize, kSourceSplitSize},
                        {3, kNeverSplit},
                        {3, kNeverSplit, kAllPaths, kBytes},
                        {kSourceBlockSize, kSourceSplitSize, kPlainWay}});
    WriteFiles(3, content + info, content + schedule);
    ExpectReadAsBefore(&task, folder.Path() + "/", 3, db.GetTrainLimit(),
                       {{kSourceBlockSize, kSourceSplitSize}, {kSourceBlockSize, kSourceSplitSize, kAllPaths, kBytes}});
    WriteFiles(3, "[BASIC_INFO]\n" + std::string(kInfoLine) + "\n" + content + "\n[BASIC_INFO_END]\n", schedule);
    ExpectReadAsBefore(&task, folder.Path() + "/", 3, db.GetTrainLimit(),
                       {{kSourceBlockSize, kSourceSplitSize}, {kSourceBlockSize, kSourceSplitSize, kAllPaths, kBytes}});
  }
}

// A schedule file read in two halves at once, with a line of each shape
// where its middle falls: the halves meet behind a later line that ends a
// logical line whatever stood before it, and what they give together is
// what the whole file gave, in blocks that cut the lines anywhere; with
// and without the end line.
TEST_F(TextSourceFixture, AScheduleFileReadInTwoHalvesLoadsAsBefore) {
  const std::string info = InfoFile({kInfoLine, Info(102, "K2")});
  std::string before, after;
  for (int i = 0; i < 6; ++i) {
    before += Record(101, "K1", 20 + i) + "\n";
    after += Record(102, "K2", 40 + i) + "\n";
  }
  const std::vector<std::string> joins = {"a=1,&\n# note\n&\n", "STATION=12 /* c */&\n#\n", "&\n&\n&\n"};
  std::vector<std::string> contents = EveryShapeOfLine();
  for (const std::string& join : joins) contents.push_back(join + after);
  for (const std::string& content : contents) {
    SCOPED_TRACE(testing::PrintToString(content.substr(0, 80)));
    for (const char* end : {"[BASIC_SCHEDULE_END]\n", ""}) {
      WriteFiles(3, info, "[BASIC_SCHEDULE]\n" + before + content + "\n" + after + end);
      ExpectReadAsBefore(&task, folder.Path() + "/", 3, db.GetTrainLimit(), {{7, 0}, {61, 0}, {7, 0, kAllPaths, kBytes}});
    }
  }
}

// Lines that each follow a line of their own keys, separators, blanks and
// comments with other values: longer, shorter, emptied, filled, of other
// characters, values that would open or close a comment or that hold a
// blank, across the 64 bytes a load looks at; and lines that differ from
// the line before in a key, a blank or a comment.
TEST_F(TextSourceFixture, LinesAfterALineOfTheirShapeLoadAsBefore) {
  const std::pair<const char*, const char*> kChanges[] = {
      {"STATION", "14"},
      {"STATION", "1234567"},
      {"STATION", "12345678"},
      {"STATION", "123456789"},
      {"STATION", "99999999999"},
      {"STATION", "-7"},
      {"STATION", "+7"},
      {"STATION", "0012"},
      {"STATION", "-"},
      {"STATION", "1;2"},
      {"STATION", "12x"},
      {"STATION", "*1"},
      {"STATION", "1*"},
      {"STATION", "*/1"},
      {"STATION", "1/2"},
      {"STATION", "1/*x*/"},
      {"STATION", "1 2"},
      {"STATION", ""},
      {"STATION", "15"},
      {"STATION", "/* c */16"},
      {"STATION", "/* c */*16"},
      {"STATION", "/* c */17"},
      {"STATION", "18"},
      {"TRAIN_ID", "K1234567890123456789012345678901234567890123456789012345678901234"},
      {"TRAIN_ID", "K2"},
      {"TRAIN_ID", "\xCE\xB4\xD6\xAA"},
      {"TRAIN_ID", "K\r1"},
      {"TRAIN_ID", ""},
      {"TRAIN_ID", "K3"},
      {"TRAIN_INDEX", "102"},
      {"TRAIN_INDEX", "102"},
      {"INDEX", "7"},
      {"ARRIVE_TIME", "86399"},
      {"ARRIVE_TIME", "x"},
      {"LATE_REASON", "9"},
      {"LATE_REASON", ""},
      {"ADJUST_STATUS", "1&"},
      {"ADJUST_STATUS", "2"},
      {"TRAIN_INDEX", "101"}};
  const std::string record = kRecordLine1;
  const std::string commented = With(With(record, "FLAG", "/* c */0"), "EXIT", "2 /* d */");
  std::vector<std::string> records;
  for (const std::string& base : {record, commented, With(record, "LATE_REASON", "")}) {
    records.push_back(base);
    for (const auto& [key, value] : kChanges) {
      records.push_back(With(records.back(), key, value));
    }
    std::string renamed = records.back();
    renamed.replace(renamed.find("STATION="), 8, "STATIOM=");
    std::string spaced = records.back();
    spaced.replace(spaced.find(", EXIT="), 7, ",  EXIT=");
    std::string recommented = records.back();
    if (const size_t comment = recommented.find("/* c */"); comment != std::string::npos)
      recommented.replace(comment, 7, "/* e */");
    for (const std::string& line :
         {renamed, records.back(), spaced, records.back(), recommented, records.back(), "# " + records.back(),
          records.back(), std::string(), records.back(), records.back() + " ", records.back(),
          records.back() + ",", records.back(), records.back() + " /* f */", records.back()})
      records.push_back(line);
  }
  std::vector<std::string> infos = {kInfoLine};
  for (const auto& [key, value] :
       std::initializer_list<std::pair<const char*, const char*>>{{"TRAIN_INDEX", "102"},
                                                                  {"TRAIN_ID_2", "K2"},
                                                                  {"TRAIN_ID_COUNT", "2"},
                                                                  {"TRAIN_ID_1", ""},
                                                                  {"TRAIN_ID_1", "K12345678901234567890"},
                                                                  {"END_STA_4", "3"},
                                                                  {"TRAIN_INDEX", "103"}}) {
    infos.push_back(With(infos.back(), key, value));
  }
  WriteConsole(3, infos, records);
  ExpectReadAsBefore(&task, folder.Path() + "/", 3, db.GetTrainLimit(),
                     {{kSourceBlockSize, kSourceSplitSize},
                      {3, kNeverSplit},
                      {61, kNeverSplit},
                      {3, 0},
                      {61, 0},
                      {3, 0, kAllPaths, kBytes},
                      {61, kNeverSplit, kAllPaths & ~kPathShapeKeys},
                      {61, kNeverSplit, kAllPaths & ~kPathShapes},
                      {61, kNeverSplit, kPlainWay, kBytes}});
}

// The example's console and a generated console of 256 trains of 64
// records, in blocks that cut their lines anywhere too.
TEST(TextSourceSameAsBefore, TheExampleAndAGeneratedConsole) {
  cCapturedLog log;
  cTaskInfo task{"BASIC_DB", 0, 60};
  ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  {
    SCOPED_TRACE("the example's console 3");
    ExpectReadAsBefore(&task, std::string(PONTAR_EXAMPLE_DIR) + "/input/", 3, cBasicScheduleCache::kNoTrainLimit,
                       {{kSourceBlockSize, kSourceSplitSize},
                        {1, kNeverSplit},
                        {61, kNeverSplit},
                        {kSourceBlockSize, 0},
                        {61, 0},
                        {61, 0, kAllPaths, kBytes},
                        {kSourceBlockSize, kSourceSplitSize, kPlainWay}});
  }
  cTempFolder folder;
  ASSERT_TRUE(WriteGeneratedConsole(folder.Path(), 7, 256, 64));
  {
    SCOPED_TRACE("a generated console");
    ExpectReadAsBefore(&task, folder.Path() + "/", 7, 256,
                       {{kSourceBlockSize, kSourceSplitSize},
                        {kSourceBlockSize, kNeverSplit},
                        {61, 0},
                        {kSourceBlockSize, kSourceSplitSize, kAllPaths, kBytes},
                        {kSourceBlockSize, kSourceSplitSize, kPlainWay}});
  }
  const cSourceSequence read = ReadSequence(SourceReader::kProduct, &task, folder.Path() + "/", 7, 256);
  EXPECT_EQ(read.trains.size(), 256u + 1);  // the sequence and the first train of the next
  EXPECT_THAT(read.logs, IsEmpty());
}

// Two table objects of two tasks read at the same time, each through its
// own cache.
using TextSourceConcurrency = TextSourceFixture;
TEST_F(TextSourceConcurrency, TwoCachesOnTwoThreads) {
  std::vector<std::string> info1, records1, info2, records2;
  for (int32_t t = 1; t <= 20; ++t) {
    info1.push_back(Info(100 + t, "A" + std::to_string(t)));
    info2.push_back(Info(200 + t, "B" + std::to_string(t)));
    for (int32_t r = 0; r < 5; ++r) {
      records1.push_back(Record(100 + t, "A", r));
      records2.push_back(Record(200 + t, "B", r));
    }
  }
  WriteConsole(1, info1, records1);
  WriteConsole(2, info2, records2);
  testing::internal::CaptureStdout();

  struct Reader {
    uint8_t conid;
    std::vector<int32_t> indexes;
    int16_t last = 0;
  };
  auto run = [&](uint8_t first, uint8_t second) {
    Reader a{first, {}}, b{second, {}};
    cTaskInfo archive{"BASIC_SCHD_ARCHIVE", 0, 60};
    cDBBasicSchedule own(&archive, cDBTg::kNoConsole, (folder.Path() + "/").c_str());
    auto read = [&](cDBBasicSchedule* table, Reader* r) {
      table->SetConId(r->conid);
      for (int round = 0; round < 3; ++round) {
        for (;;) {
          cTrainTextDef train;
          r->last = table->DBLoadTrain(-1, -1, train, 0);
          if (r->last != 0) break;
          if (train.record_count == 5) r->indexes.push_back(train.train_index);
        }
      }
    };
    std::thread ta(read, &db, &a);
    std::thread tb(read, &own, &b);
    ta.join();
    tb.join();
    for (const Reader* r : {&a, &b}) {
      std::vector<int32_t> expected;
      for (int round = 0; round < 3; ++round)
        for (int32_t t = 1; t <= 20; ++t) expected.push_back((r->conid == 1 ? 100 : 200) + t);
      EXPECT_EQ(r->indexes, expected);
      EXPECT_EQ(r->last, 1);
    }
  };
  run(1, 2);
  run(1, 1);
  testing::internal::GetCapturedStdout();
}

// A large schedule file read in two halves, the second on the reader's
// thread while the first is read, by one cache load after load (the
// reader's thread is kept between them).
TEST_F(TextSourceConcurrency, TheSecondHalfIsReadOnTheReadersThread) {
  ASSERT_TRUE(WriteGeneratedConsole(folder.Path(), 7, 64, 64));
  ExpectReadAsBefore(&task, folder.Path() + "/", 7, 64, {{kSourceBlockSize, 0}, {61, 0, kAllPaths, kBytes}});
}

}  // namespace
