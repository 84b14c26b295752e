// The comm log's records: their wire form, the files they are written to,
// their lines and syslog lines. The binary runs in CST-8.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/comm_log.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/message/wire_bytes.h"

namespace COMM_IMPL {
namespace {

// Builds a record with the fixed time kMay1, so that the expected file names and lines can stand
// as literals. Level, source_name and peer_address are left alone; a test that needs them sets
// them afterwards. The text goes in by strcpy, so it must fit r.text together with its zero.
LOG_RECORD_STRUCT Record(int kind, int32_t source, int sequence, const char* text, int id = 0) {
  LOG_RECORD_STRUCT r;
  r.kind = uint8_t(kind);
  r.source_entity = source;
  r.sequence = sequence;
  r.time = kMay1;
  r.id = uint16_t(id);
  std::strcpy(r.text, text);
  return r;
}

// The 28 bytes are 1 for the kind, 4 for the time, 1 for the level, 2 for the id, 4 for the
// sequence, 10 for the zero-padded name, then "hello" and its zero. The top bit of the kind says
// that a sequence follows, hence 0x81 for a kind of 1.
TEST(CommLogRecord, WireFormAndBack) {
  LOG_RECORD_STRUCT r = Record(kLogSys, 1001, 7, "hello", 4711);
  r.level = 3;
  std::strcpy(r.source_name, "task1");
  std::vector<uint8_t> out(28);
  ASSERT_EQ(EncodeLogRecord(r, out.data(), int(out.size())), 28);
  const Bytes expected =
      WireBytes{}.u8(0x81).u32(kMay1).u8(3).u16(4711).u32(7).bytes("task1").zeros(5).bytes("hello").u8(0);
  EXPECT_EQ(out, expected);
  // One byte too few and the whole record is refused; 28 was just enough above.
  EXPECT_EQ(EncodeLogRecord(r, out.data(), 27), -1);

  LOG_RECORD_STRUCT back;
  ASSERT_EQ(DecodeLogRecord(out.data(), 28, &back), 28);
  EXPECT_EQ(back.kind, r.kind);
  EXPECT_EQ(back.time, r.time);
  EXPECT_EQ(back.level, r.level);
  EXPECT_EQ(back.id, r.id);
  EXPECT_EQ(back.sequence, r.sequence);
  EXPECT_STREQ(back.source_name, "task1");
  EXPECT_STREQ(back.text, "hello");
  EXPECT_EQ(back.source_entity, 0);  // it travels in the packet head
  EXPECT_STREQ(back.peer_address, "");
}

// Head and padded name take 22 bytes, so "abc" and its zero end at 26. Without the top bit in the
// kind the four sequence bytes are absent: the text starts at offset 18, the record takes 20 bytes
// and the sequence reads as 0. A text that is too long is cut to 127 characters, yet the result
// counts all 223 bytes, so a caller that steps on by it still lands behind the record.
TEST(CommLogRecord, DecodingReadsNothingPastTheLength) {
  const Bytes head = WireBytes{}.u8(0x81).u32(kMay1).u8(1).u16(2).u32(3).bytes("name");
  const Bytes name = WireBytes{}.zeros(6);
  const struct {
    const char* what;
    Bytes bytes;
    int read;
    std::string text;
    int sequence;
  } cases[] = {
      {"a whole record", head + name + WireBytes{}.bytes("abc").u8(0).v, 26, "abc", 3},
      {"a text without its zero", head + name + WireBytes{}.bytes("abc").v, -1, "", 0},
      {"bytes after the record", head + name + WireBytes{}.bytes("ab").u8(0).bytes("zz").v, 25, "ab", 3},
      {"a head cut short", Bytes(head.begin(), head.begin() + 12), -1, "", 0},
      {"no sequence follows", WireBytes{}.u8(0x01).u32(kMay1).u8(1).u16(2).zeros(10).bytes("x").u8(0).v, 20, "x", 0},
      {"a text above 127 characters", head + name + WireBytes{}.fill(200, 'x').u8(0).v, 223, std::string(127, 'x'),
       3},
      {"nothing", Bytes{0x81}, -1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> exact(c.bytes);  // no byte to spare behind it
    LOG_RECORD_STRUCT r;
    EXPECT_EQ(DecodeLogRecord(exact.data(), int(exact.size()), &r), c.read);
    if (c.read < 0) continue;
    EXPECT_EQ(std::string(r.text), c.text);
    EXPECT_EQ(r.sequence, c.sequence);
  }
  // A name of ten characters keeps nine.
  const Bytes full = WireBytes{}.u8(0x81).u32(0).u8(0).u16(0).u32(0).bytes("0123456789").u8(0);
  LOG_RECORD_STRUCT r;
  ASSERT_EQ(DecodeLogRecord(full.data(), int(full.size()), &r), 23);
  EXPECT_STREQ(r.source_name, "012345678");
}

class CommLogFiles : public ::testing::Test {
 protected:
  // WriteLogLine does not make these folders itself, so they must exist before a line of their
  // kind is written.
  void SetUp() override {
    for (const char* kind : {"sys", "debug", "train", "backup"}) root.AddFolder(kind);
  }
  TempFolder root;
};

// A train file is named by the record's id, 4711, where the other kinds take the source entity.
// Debug and backup names end in an underscore and the peer address, which leaves a bare underscore
// when the address is empty. The sequence is padded to two digits, so 7 becomes <07>.
TEST_F(CommLogFiles, FilesAndLinesByKind) {
  LOG_RECORD_STRUCT backup = Record(kLogBackup, 1001, 12, "copy");
  std::strcpy(backup.peer_address, "10.1.1.1");
  LOG_RECORD_STRUCT named = Record(kLogTrain, 2002, 8, "train", 4711);
  std::strcpy(named.source_name, "BASIC");
  const struct {
    LOG_RECORD_STRUCT record;
    const char* file;
    const char* line;
  } cases[] = {
      {Record(kLogSys, 1001, 7, "link up"), "sys/sys.1001.240501.log", "24-05-01 13:04:05,,1001,<07>link up"},
      {named, "train/train.4711.240501.log", "24-05-01 13:04:05,BASIC,2002,<08>train"},
      {Record(kLogDebug, 1001, 99, "made here"), "debug/debug.1001.240501_.log",
       "24-05-01 13:04:05,,1001,<99>made here"},
      {backup, "backup/backup.1001.240501_10.1.1.1.log", "24-05-01 13:04:05,,1001,<12>copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    char name[256];
    ASSERT_EQ(MakeLogFileName(root.Path().c_str(), c.record, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), root / c.file);
    ASSERT_EQ(WriteLogLine(root.Path().c_str(), c.record), 0);
    ASSERT_EQ(WriteLogLine(root.Path().c_str(), c.record), 0);  // appended
    EXPECT_EQ(ReadFileText(root / c.file), std::string(c.line) + "\n" + c.line + "\n");
  }
  // The preset "x" shows that a failed call empties the buffer instead of leaving old content in
  // it.
  char small[16] = "x";
  EXPECT_EQ(MakeLogFileName(root.Path().c_str(), cases[0].record, small, sizeof small), -1);
  EXPECT_STREQ(small, "");
}

// The line of kind 7 goes to alarm.log in the working directory, although a root is passed.
TEST_F(CommLogFiles, AlarmsGoToTheCurrentFolder) {
  char here[PATH_MAX];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  TempFolder current;
  ASSERT_EQ(chdir(current.Path().c_str()), 0);
  // Result and text are collected first and checked after the way back, so the process has left
  // the temporary folder before it goes away.
  const int written = WriteLogLine(root.Path().c_str(), Record(7, 1001, 1, "alarm"));
  const std::string text = ReadFileText(current / "alarm.log");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(text, "24-05-01 13:04:05,,1001,<01>alarm\n");
}

TEST(CommLogFile, AMissingFolderLosesTheLine) {
  TempFolder root;
  EXPECT_EQ(WriteLogLine(root.Path().c_str(), Record(kLogSys, 1001, 7, "link up")), -1);
  EXPECT_TRUE(std::filesystem::is_empty(root.Path()));
}

// The number in front is the syslog priority: 8 for the user facility plus 5, 6 or 7 for the
// severity. Kind 7 has no word of its own here and goes out as debug. The hour is in twelve-hour
// form: kMay1, 13:04:05 in the log files, is 01:04:05 here.
TEST(CommLogLine, SyslogLines) {
  const struct {
    int kind;
    const char* line;
  } cases[] = {
      {kLogSys, "<13>2024-05-01 01:04:05[1001]sys: link up"},
      {kLogTrain, "<14>2024-05-01 01:04:05[1001]train: link up"},
      {kLogDebug, "<15>2024-05-01 01:04:05[1001]debug: link up"},
      {7, "<15>2024-05-01 01:04:05[1001]debug: link up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    char line[1024];
    const int n = FormatSyslogLine(Record(c.kind, 1001, 7, "link up"), line, sizeof line);
    // A negative result counts as length 0, so it shows as a mismatch and not as a huge size_t.
    EXPECT_EQ(std::string(line, size_t(std::max(n, 0))), c.line);
  }
  // The finished line has 41 characters and would fit into these 70 bytes; it is the fixed reserve
  // of 63 that refuses it.
  char line[7 + 63];  // the text's length plus 63
  EXPECT_EQ(FormatSyslogLine(Record(kLogSys, 1001, 7, "link up"), line, sizeof line), 0);
}

// A mask has one bit for each kind below 32, at the kind's own number: 6 is bits 1 and 2, so sys
// and train pass while debug, bit 0, and kind 7 do not. Unknown letters add no bit.
TEST(CommLogKinds, KindsWordsAndMasks) {
  EXPECT_EQ(LogKindsOfWord("TS"), 6u);
  EXPECT_EQ(LogKindsOfWord("d"), 1u);
  EXPECT_EQ(LogKindsOfWord("sA"), kLogAllKinds);
  EXPECT_EQ(LogKindsOfWord("xyz"), 0u);
  EXPECT_FALSE(LogKindPasses(6, kLogDebug));
  EXPECT_TRUE(LogKindPasses(6, kLogTrain));
  EXPECT_FALSE(LogKindPasses(6, 7));
  EXPECT_TRUE(LogKindPasses(0, 32));  // kinds from 32 always pass
  EXPECT_TRUE(LogKindPasses(0, kLogCommand));
}

}  // namespace
}  // namespace COMM_IMPL
