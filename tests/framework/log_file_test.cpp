/*
 * Runs a cLogFile against real files in a temporary folder, under a clock the tests move by hand,
 * and checks names, contents and error stream text. Lines go to basic.log, later renamed to name,
 * opening date, number and an extension: .kpt for a file found at the start, .org for a run's
 * first archive, .log for later ones, .end at shutdown. Rotation is considered after the second
 * line and then after each 502 more, so the tests count their lines. While the file cannot take
 * lines, they go to the error stream and the file is retried a second later.
 */
#include "framework/task/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/os/clock.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/clock_times.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class LogFile : public ::testing::Test {
 protected:
  LogFile() : m_clock(kFifth), m_installed(m_clock) {}

  // A file that cannot be opened reads as an empty string, because the stream iterator is then at
  // its end from the start.
  std::string Content(const std::string& name) const {
    std::ifstream in(m_folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
      names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, and ElementsAre compares position by position.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Each line takes 20 bytes in the file: 18 for date, time and spaces, one for the x and one for
  // the newline.
  void WriteLines(cLogFile& log, int n) {
    for (int i = 0; i < n; ++i) log.Write(int32_t(m_clock.NowSeconds()), "x");
  }

  // A log started in a folder that cannot take the file: a line, half a
  // second, a line, the folder restored, a line, half a second, a line.
  // What the error stream and the file got.
  void SpellWithoutTheFile(const std::string& folder, const std::function<void()>& restore, std::string* err,
                           std::string* file) {
    cLogFile log(folder.c_str(), "basic");
    // Captured before Start, so that the message about the failed open is caught as well.
    testing::internal::CaptureStderr();
    log.Start();
    log.Write(int32_t(m_clock.NowSeconds()), "a");
    m_clock.AdvanceMs(500);
    log.Write(int32_t(m_clock.NowSeconds()), "b");
    // The folder is usable from here, but only 500 ms have passed since the failed open, so c
    // still misses the file.
    restore();
    log.Write(int32_t(m_clock.NowSeconds()), "c");  // not tried again yet
    EXPECT_FALSE(log.IsOpen());
    m_clock.AdvanceMs(500);
    log.Write(int32_t(m_clock.NowSeconds()), "d");
    EXPECT_TRUE(log.IsOpen());
    *err = testing::internal::GetCapturedStderr();
    // The log still has the file open, so the text compared must have reached it without a close.
    std::ifstream in(folder + "/basic.log", std::ios::binary);
    *file = std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared before m_installed, which is built from it: members are destroyed in reverse order,
  // so the clock outlives its installation.
  cManualClock m_clock;
  cScopedClock m_installed;
  cTempFolder m_folder;
};

// The search resumes one character after each hit, so overlapping pieces count too: aa occurs
// twice in aaa.
size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST_F(LogFile, NamingSequenceOfOneDay) {
  m_folder.AddFile("basic.log", "left by the last run\n");
  m_folder.AddFile("basic.261205.03.log");
  m_folder.AddFile("basic.261204.07.end");  // another day
  cLogFile log(m_folder.Path().c_str(), "basic");
  log.Start();
  // The day's highest number in the folder is 03, so the leftover becomes 04; the 07 of another
  // day does not count.
  EXPECT_EQ(Content("basic.261205.04.kpt"), "left by the last run\n");
  // The run's first archive may share number 04 with the leftover, since the extension keeps the
  // names apart.
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.04.org");
  ASSERT_TRUE(log.IsOpen());

  log.SetRotationSize(40);
  log.Write(int32_t(kFifth), "first");
  EXPECT_EQ(Content("basic.log"), "26-12-05 10:00:00 first\n");
  log.Write(int32_t(kFifth), "second");  // the first check: above 40 bytes
  // The lines take 24 and 25 bytes, 49 together. The check follows the write, so the line that
  // crosses the limit stays in the old file.
  EXPECT_EQ(Content("basic.261205.04.org"), "26-12-05 10:00:00 first\n26-12-05 10:00:00 second\n");
  EXPECT_EQ(Content("basic.log"), "");
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.05.log");

  // Then a check after every 502 lines.
  WriteLines(log, 501);
  // 501 lines are 10020 bytes, far above 40, yet the file stays because no check is due.
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.05.log");
  WriteLines(log, 1);
  EXPECT_EQ(Content("basic.261205.05.log").size(), 502u * 20);
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.06.log");

  log.Write(int32_t(kFifth), "last");
  log.Shutdown();
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(Content("basic.261205.06.end"), "26-12-05 10:00:00 last\n");
  EXPECT_THAT(Names(), ElementsAre("basic.261204.07.end", "basic.261205.03.log", "basic.261205.04.kpt",
                                   "basic.261205.04.org", "basic.261205.05.log", "basic.261205.06.end"));
}

// The Logger's own first line can come before its Start: it starts the
// file, and belongs to this run, not to the leftover.
TEST_F(LogFile, ALineBeforeStartIsNotTakenForALeftover) {
  m_folder.AddFile("basic.log", "left by the last run\n");
  cLogFile log(m_folder.Path().c_str(), "basic");
  log.Write(int32_t(kFifth), "first");
  log.Start();
  log.Write(int32_t(kFifth), "second");
  // The first Write has moved the leftover away itself; had Start then taken basic.log for another
  // one, a second .kpt would be in the folder.
  EXPECT_EQ(Content("basic.261205.01.kpt"), "left by the last run\n");
  EXPECT_EQ(Content("basic.log"), "26-12-05 10:00:00 first\n26-12-05 10:00:00 second\n");
  EXPECT_THAT(Names(), ElementsAre("basic.261205.01.kpt", "basic.log"));
}

TEST_F(LogFile, ANewDayArchivesUnderTheOpeningDate) {
  m_clock.AdvanceSeconds(13 * 3600 + 59 * 60 + 50);  // 23:59:50
  cLogFile log(m_folder.Path().c_str(), "basic");
  log.Start();
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.01.org");
  WriteLines(log, 1);
  m_clock.AdvanceSeconds(20);  // 00:00:10 on the 6th
  // This second line brings the check that notices the new day. It is written first, so it ends
  // the old file, which keeps the date it was opened on.
  log.Write(int32_t(m_clock.NowSeconds()), "after midnight");
  EXPECT_EQ(Content("basic.261205.01.org"), "26-12-05 23:59:50 x\n26-12-06 00:00:10 after midnight\n");
  // Numbers start again at 01 with the new date.
  EXPECT_EQ(log.GetArchiveName(), "basic.261206.01.log");
  log.Shutdown();
  EXPECT_THAT(Names(), ElementsAre("basic.261205.01.org", "basic.261206.01.end"));
}

TEST_F(LogFile, NamesInUseAreNeverOverwritten) {
  cLogFile log(m_folder.Path().c_str(), "basic");
  log.Start();
  // Put there after Start has settled on this name, so the clash shows only at the rename.
  m_folder.AddFile("basic.261205.01.org", "precious");
  // With a limit of 0, any content is too much at the first check, which comes with the second
  // line.
  log.SetRotationSize(0);
  testing::internal::CaptureStderr();
  WriteLines(log, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string notice = "rename file basic.log to basic.261205.01.org err File exists";
  EXPECT_EQ(err, notice + "\n");
  EXPECT_EQ(Content("basic.261205.01.org"), "precious");
  EXPECT_EQ(Content("basic.261205.02.org"), "26-12-05 10:00:00 x\n26-12-05 10:00:00 x\n");
  EXPECT_EQ(Content("basic.log"), "26-12-05 10:00:00 " + notice + "\n");  // said in the new file too
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.03.log");

  m_folder.AddFile("basic.261205.03.end", "also precious");
  testing::internal::CaptureStderr();
  log.Shutdown();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Content("basic.261205.03.end"), "also precious");
  // The notice searched for is the one about 01.org, written into this file right after the
  // rotation.
  EXPECT_THAT(Content("basic.261205.04.end"), HasSubstr(notice));
}

TEST_F(LogFile, ArchiveNumbersPastNinetyNine) {
  m_folder.AddFile("basic.261205.99.log");
  m_folder.AddFile("basic.log", "old");
  cLogFile log(m_folder.Path().c_str(), "basic");
  log.Start();
  // Two digits are a minimum width, so 99 is followed by 100.
  EXPECT_EQ(Content("basic.261205.100.kpt"), "old");
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.100.org");
  log.SetRotationSize(0);
  WriteLines(log, 2);
  EXPECT_EQ(log.GetArchiveName(), "basic.261205.101.log");
  log.Shutdown();
  EXPECT_EQ(Content("basic.261205.101.end"), "");
}

TEST_F(LogFile, LinesWithoutAFileGoToTheErrorStream) {
  cLogFile log((m_folder / "missing").c_str(), "basic");
  testing::internal::CaptureStderr();
  log.Start();
  log.Write(int32_t(kFifth), "kept somewhere");
  WriteLines(log, 600);  // and no rotation is tried
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::StartsWith("open file " + (m_folder / "missing") +
                                       "/basic.log err No such file or directory\n"
                                       "10:00:00:kept somewhere\n"));
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogFile, LineForms) {
  cLogFile log(m_folder.Path().c_str(), "a_process_name_longer_than_seventeen");
  // The name is cut to its first 17 characters, and the file is named after the cut form.
  EXPECT_EQ(log.GetName(), "a_process_name_lo");
  log.Start();
  log.Write(0, "no time");
  log.Write(int32_t(kFifth), "");
  const std::string full(256, 'w');
  log.Write(int32_t(kFifth), full);
  EXPECT_EQ(Content("a_process_name_lo.log"),
            "XX/XX/XX XX:XX:XX no time\n26-12-05 10:00:00 \n26-12-05 10:00:00 " + full + "\n");
}

TEST_F(LogFile, TheFileComesBackWhenItsFolderDoes) {
  const std::string folder = m_folder / "log";
  std::string err, file;
  SpellWithoutTheFile(folder, [&] { m_folder.AddFolder("log"); }, &err, &file);
  EXPECT_EQ(Occurrences(err, "open file "), 1u);  // tried once a second, not once a line
  EXPECT_THAT(err, HasSubstr("10:00:00:a\n10:00:00:b\n10:00:00:c\n"));
  // The lines a, b and c are not copied into the file; it only tells their count, ahead of d.
  EXPECT_EQ(file, "26-12-05 10:00:01 3 lines went to the error stream only\n26-12-05 10:00:01 d\n");
}

TEST_F(LogFile, TheFileComesBackWhenItsFolderIsWritableAgain) {
  const std::string folder = m_folder / "log";
  m_folder.AddFolder("log");
  chmod(folder.c_str(), 0555);
  // Root, for one, may write whatever the mode bits say; the open would then succeed and the case
  // could not be set up.
  if (access(folder.c_str(), W_OK) == 0) {
    chmod(folder.c_str(), 0755);
    GTEST_SKIP() << "a read-only folder does not stop this user";
  }
  std::string err, file;
  SpellWithoutTheFile(folder, [&] { chmod(folder.c_str(), 0755); }, &err, &file);
  EXPECT_EQ(Occurrences(err, "open file "), 1u);
  EXPECT_EQ(file, "26-12-05 10:00:01 3 lines went to the error stream only\n26-12-05 10:00:01 d\n");
}

// A full disk, as a file size limit makes it: a line cut short and the
// lines after it are told to the error stream and counted, and the file
// says so once it takes lines again.
TEST_F(LogFile, LinesAFullDiskRefusesAreCountedAndReported) {
  struct Limit {
    Limit() {
      getrlimit(RLIMIT_FSIZE, &saved);
      // By default SIGXFSZ ends the process when a write goes past the limit; ignored, it leaves
      // the write to fail with an error.
      previous = signal(SIGXFSZ, SIG_IGN);
    }
    ~Limit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, previous);
    }
    void Set(rlim_t bytes) {
      rlimit small = saved;
      // Only the soft limit goes down: an unprivileged process may raise it again up to the hard
      // limit, but could not raise a lowered hard limit.
      small.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    void Lift() { setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
    void (*previous)(int) = nullptr;
  } limit;

  // Declared after limit, so it is destroyed while the signal is still ignored.
  cLogFile log(m_folder.Path().c_str(), "basic");
  log.Start();
  log.Write(int32_t(kFifth), "first");  // 24 bytes
  limit.Set(40);  // the captured error stream is a file too: room for its 31 bytes
  testing::internal::CaptureStderr();
  log.Write(int32_t(kFifth), "second");  // cut after 16 bytes
  log.Write(int32_t(kFifth), "third");
  limit.Lift();
  m_clock.AdvanceMs(1000);
  log.Write(int32_t(m_clock.NowSeconds()), "fourth");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("10:00:00:second\n"));
  EXPECT_THAT(err, HasSubstr("10:00:00:third\n"));
  // The file held 24 bytes, so 16 of the second line fit below 40. That piece has no newline of
  // its own; one is added before the report. The count is 2 because the cut line counts like the
  // refused one.
  EXPECT_EQ(Content("basic.log"),
            "26-12-05 10:00:00 first\n26-12-05 10:00:0\n"
            "26-12-05 10:00:01 2 lines went to the error stream only\n26-12-05 10:00:01 fourth\n");
}

}  // namespace
