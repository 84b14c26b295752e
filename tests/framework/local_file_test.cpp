/*
 * Exercises cLocalFile on real files in a temporary folder, with the process clock replaced by a
 * manual one so that dates in archive names and the age of archives are fixed. A file is named and
 * opened by SetName, filled by writes, and moved to its archive name by Close or by a write that
 * finds the day or size limit passed. The fixture holds the clock, the captured log, the owning
 * task and the folder; the tests compare return codes, file contents and log lines, often the last
 * line, so the order of calls matters.
 */
#include "framework/task/local_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/os/clock.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/clock_times.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

constexpr int64_t kDay = 86400;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Sets a file's modification time to a time of the process clock.
void SetModified(const std::string& path, int64_t seconds) {
  // The first entry is the access time, the second the modification time. A failed ASSERT here
  // leaves this helper but not the test that called it.
  const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class LocalFile : public ::testing::Test {
 protected:
  LocalFile() : m_clock(kFifth), m_installed(m_clock) {}

  // The trailing slash is needed because folder and file name are joined as they stand.
  std::string Folder() const { return m_folder.Path() + "/"; }
  std::vector<std::string> Texts() { return m_log.Texts(); }

  // Declared before m_installed, which refers to it: members are built in this order and destroyed
  // in reverse.
  cManualClock m_clock;
  cScopedClock m_installed;
  cCapturedLog m_log;
  // The task name shows up as the "[FILES]:" prefix of log lines and in the default file name.
  cTaskInfo m_owner{"FILES", 0, 60};
  cTempFolder m_folder;
};

TEST_F(LocalFile, ArchiveNames) {
  struct Case {
    int16_t dayFlag;
    int32_t sizeLimit;
    std::vector<std::string> names;
  };
  // The day flag adds the day (".05" at kFifth) and a size limit adds a sequence number that moves
  // on with each call. A limit of -1 leaves the number out, so repeated calls give the same name.
  const Case cases[] = {
      {1, 1000, {"x.txt.05.00", "x.txt.05.01"}},
      {0, 1000, {"x.txt.00", "x.txt.01"}},
      {1, -1, {"x.txt.05", "x.txt.05"}},
      {0, -1, {"x.txt", "x.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0]);
    cLocalFile file(&m_owner, "../log/", c.dayFlag, c.sizeLimit);
    EXPECT_EQ(file.GetFullName(), "../log/donotknowFILES");
    file.SetName("a", "x.txt", 0);  // "../log/" is not there: the open fails
    for (const std::string& name : c.names) EXPECT_EQ(file.GetArchiveName(), "../log/" + name);
  }
  // A new day starts the sequence again.
  cLocalFile file(&m_owner, "../log/", 1, 1000);
  file.UpdateDay();
  // Uses up sequence 00, so the 00 expected below shows a restart.
  file.GetArchiveName();
  EXPECT_EQ(file.IsSameDay(), 1);
  m_clock.AdvanceSeconds(kDay);
  EXPECT_EQ(file.IsSameDay(), 0);
  // The clock is already a day further, yet the name carries the stored day 05, the day the
  // contents belong to.
  EXPECT_EQ(file.GetArchiveName(), "../log/donotknowFILES.05.00");
}

TEST_F(LocalFile, CloseRenamesToTheArchive) {
  cLocalFile file(&m_owner, Folder().c_str(), 1, 1000);
  ASSERT_EQ(file.SetName("w", "x.txt", 1), 0);
  ASSERT_EQ(file.Write(3, "abc"), 0);
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(file.GetSize(), 3);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(file.IsOpen(), -1);
  EXPECT_FALSE(Exists(Folder() + "x.txt"));
  EXPECT_EQ(ReadFileText(Folder() + "x.txt.05.00"), "abc");
  EXPECT_THAT(Texts(), Contains("[FILES]:Open file " + Folder() + "x.txt success"));
  EXPECT_THAT(Texts(), Contains("[FILES]:rename file " + Folder() + "x.txt to " + Folder() + "x.txt.05.00"));
  // With the file already closed, a second Close has nothing to do and reports -1.
  EXPECT_EQ(file.Close(), -1);

  // Without suffixes the name stays and nothing is renamed.
  cLocalFile plain(&m_owner, Folder().c_str(), 0, -1);
  ASSERT_EQ(plain.SetName("a", "plain.txt", 1), 0);
  ASSERT_EQ(plain.Write(2, "ok"), 0);
  ASSERT_EQ(plain.Close(), 0);
  EXPECT_EQ(ReadFileText(Folder() + "plain.txt"), "ok");
  EXPECT_THAT(Texts(), Not(Contains(HasSubstr("rename file " + Folder() + "plain.txt"))));
}

TEST_F(LocalFile, ArchivesLessThanEightDaysOldAreKept) {
  m_folder.AddFile("x.txt.05.00", "recent");
  m_folder.AddFile("x.txt.05.01", "old");
  // One hour and nine days lie on either side of the eight-day limit: Close passes over 00 and
  // takes 01.
  SetModified(Folder() + "x.txt.05.00", kFifth - 3600);
  SetModified(Folder() + "x.txt.05.01", kFifth - 9 * kDay);
  cLocalFile file(&m_owner, Folder().c_str(), 1, 1000);
  ASSERT_EQ(file.SetName("w", "x.txt", 1), 0);
  ASSERT_EQ(file.Write(3, "new"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFileText(Folder() + "x.txt.05.00"), "recent");
  EXPECT_EQ(ReadFileText(Folder() + "x.txt.05.01"), "new");  // an old archive may be replaced

  // Five recent names: the fifth is not replaced either.
  for (const char* name : {"y.txt.05.00", "y.txt.05.01", "y.txt.05.02", "y.txt.05.03", "y.txt.05.04"}) {
    m_folder.AddFile(name, name);
    SetModified(Folder() + name, kFifth);
  }
  cLocalFile full(&m_owner, Folder().c_str(), 1, 1000);
  ASSERT_EQ(full.SetName("w", "y.txt", 1), 0);
  ASSERT_EQ(full.Write(4, "data"), 0);
  // Names 00 to 04 are all recent, so Close gives up after the fifth and reports failure. The data
  // is not lost: it stays under the working name.
  EXPECT_EQ(full.Close(), -1);
  EXPECT_EQ(ReadFileText(Folder() + "y.txt.05.04"), "y.txt.05.04");
  EXPECT_EQ(ReadFileText(Folder() + "y.txt"), "data");
  EXPECT_EQ(Texts().back(), "[FILES]:rename file " + Folder() + "y.txt.05.04 errno=17 File exists");
}

TEST_F(LocalFile, WritesSwitchOnANewDayOrPastTheLimit) {
  struct Case {
    const char* name;
    int16_t dayFlag;
    int32_t sizeLimit;
    bool nextDay;
    const char* archive;
  };
  // The first case leaves the clock a day ahead; the second has no day flag, so its archive name
  // does not depend on that.
  const Case cases[] = {
      {"d.txt", 1, -1, true, "d.txt.05"},
      {"s.txt", 0, 50, false, "s.txt.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cLocalFile file(&m_owner, Folder().c_str(), c.dayFlag, c.sizeLimit);
    ASSERT_EQ(file.SetName("a", c.name, 1), 0);
    // Day and size are looked at once every 101 writes.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(file.Write(10, "123456789\n"), 0);
    // 1000 bytes are far past the limit of 50, but the check has not come round yet.
    EXPECT_FALSE(Exists(Folder() + c.archive));
    if (c.nextDay) m_clock.AdvanceSeconds(kDay);
    ASSERT_EQ(file.Write(10, "123456789\n"), 0);
    // The 101st write still goes to the old file before the switch: 101 * 10 = 1010 bytes. The new
    // file starts empty and open.
    EXPECT_EQ(ReadFileText(Folder() + c.archive).size(), 1010u);
    EXPECT_EQ(file.IsOpen(), 0);
    EXPECT_EQ(file.GetSize(), 0);
  }
}

TEST_F(LocalFile, FormatsAndReads) {
  cLocalFile out(&m_owner, Folder().c_str(), 0, -1);
  ASSERT_EQ(out.SetName("w", "dump.txt", 1), 0);
  const uint8_t bytes[] = {0x01, 0xAB, 0xFF};
  ASSERT_EQ(out.HexDump(3, bytes), 0);
  ASSERT_EQ(out.Printf("\n%d-%s\nlast", 7, "x"), 0);
  // The file is read through other handles while this one is still open, so buffered bytes must
  // reach it first.
  ASSERT_EQ(out.Flush(), 0);
  EXPECT_EQ(ReadFileText(Folder() + "dump.txt"), "01AB FF\n7-x\nlast");

  cLocalFile in(&m_owner, Folder().c_str(), 0, -1);
  ASSERT_EQ(in.SetName("r", "dump.txt", 1), 0);
  // Zero-filled, so the four bytes from Read end in a terminator for the string comparison.
  char buffer[16] = {};
  ASSERT_EQ(in.Read(4, buffer), 0);
  EXPECT_STREQ(buffer, "01AB");
  // Goes on where Read stopped, and keeps the newline.
  ASSERT_EQ(in.Gets(sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, " FF\n");
  ASSERT_EQ(in.Gets(sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, "7-x\n");
  // A short read is an error, but it still consumes the four bytes of "last"; the next calls
  // therefore find the end and return 1.
  EXPECT_EQ(in.Read(10, buffer), -1);  // four bytes are left
  EXPECT_THAT(Texts().back(), HasSubstr("[FILES]:fread err count=4 len=10"));
  EXPECT_EQ(in.Read(1, buffer), 1);  // at the end: nothing read
  EXPECT_EQ(in.Gets(sizeof buffer, buffer), 1);
}

TEST_F(LocalFile, BadCallsAndReopening) {
  cLocalFile file(&m_owner, (Folder() + "later/").c_str(), 0, -1);
  EXPECT_EQ(file.SetName("a", "x.txt", 1), -1);
  EXPECT_EQ(Texts().back(),
            "[FILES]:Open file " + Folder() + "later/x.txt errno=2 No such file or directory");
  char buffer[4];
  // Kept in a variable because the log line prints the low 32 bits of this very address as a
  // signed number.
  const char* data = "x";
  EXPECT_EQ(file.Write(0, data), -1);
  EXPECT_EQ(Texts().back(),
            "[FILES]:write file err invalid para len 0 data_ptr=" + std::to_string(int32_t(uintptr_t(data))));
  EXPECT_EQ(file.Write(3, nullptr), -1);
  EXPECT_EQ(Texts().back(), "[FILES]:write file err invalid para len 3 data_ptr=0");
  EXPECT_EQ(file.Read(4, buffer), -1);
  EXPECT_EQ(Texts().back(), "[FILES]:read file err invalid filehandle");
  EXPECT_EQ(file.Flush(), -1);
  EXPECT_EQ(file.GetSize(), -1);

  // A closed file is opened again only by the write after 21 that found it
  // closed.
  EXPECT_EQ(file.Write(1, "a"), -1);
  m_folder.AddFolder("later");
  for (int i = 2; i <= 21; ++i) ASSERT_EQ(file.Write(1, "a"), -1) << i;
  EXPECT_EQ(Texts().back(), "[FILES]:write file err invalid filehandle");
  ASSERT_EQ(file.Write(1, "b"), 0);
  EXPECT_EQ(ReadFileText(Folder() + "later/x.txt"), "b");

  // The written count is compared in full: a write of 40000 bytes succeeds.
  const std::string big(40000, 'z');
  EXPECT_EQ(file.Write(int32_t(big.size()), big.data()), 0);
  EXPECT_EQ(file.GetSize(), 40001);
}

TEST_F(LocalFile, Delete) {
  cLocalFile file(&m_owner, Folder().c_str(), 0, -1);
  ASSERT_EQ(file.SetName("a", "x.txt", 1), 0);
  m_folder.AddFile("other.txt", "o");
  EXPECT_EQ(file.Delete("other.txt"), 0);
  EXPECT_EQ(Texts().back(), "[FILES]:delete file " + Folder() + "other.txt success");
  EXPECT_EQ(file.IsOpen(), 0);
  EXPECT_EQ(file.Delete("x.txt"), 0);  // the current file is released first
  EXPECT_EQ(file.IsOpen(), -1);
  EXPECT_FALSE(Exists(Folder() + "x.txt"));
  EXPECT_EQ(file.Delete("x.txt"), -1);
  // The delete message has a colon after the error number, where the open message has a space.
  EXPECT_EQ(Texts().back(), "[FILES]:delete file " + Folder() + "x.txt errno=2:No such file or directory");
}

}  // namespace
