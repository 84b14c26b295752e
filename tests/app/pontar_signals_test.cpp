// The shutdown signals reach pontar at any moment of its life: each one,
// sent at a point of the start or later, stops it as any stop does (exit
// code 0, the log archived as .end with "shutdown !!!" last, the signal
// named in it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "framework/os/os_layer.h"
#include "tests/app/pontar_fixture.h"

namespace {

using testing::HasSubstr;

// While it lives the test's thread starts its children with the signal
// blocked and ignored, as a shell hands a job it starts in the background
// SIGINT ignored: a signal sent at once waits for the child to take it.
class cSignalHeldForChildren {
 public:
  explicit cSignalHeldForChildren(int signal) : m_nSignal(signal) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &m_oldMask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, &m_oldAction);
  }
  ~cSignalHeldForChildren() {
    sigaction(m_nSignal, &m_oldAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
  }
  cSignalHeldForChildren(const cSignalHeldForChildren&) = delete;
  cSignalHeldForChildren& operator=(const cSignalHeldForChildren&) = delete;

 private:
  int m_nSignal;
  sigset_t m_oldMask;
  struct sigaction m_oldAction;
};

using PontarSignals = PontarProcess;

// Where in its life pontar is when the signal comes.
enum class When { kAtExec, kConfigurationRead, kLogOpen, kStarted, kLoggedIn };

TEST_F(PontarSignals, EveryShutdownSignalStopsItCleanlyAtAnyPointOfTheStart) {
  struct Case {
    const char* name;
    int signal;
    When when;
  };
  const Case cases[] = {
      {"SIGINT pending from its first instruction", SIGINT, When::kAtExec},
      {"SIGTERM pending from its first instruction", SIGTERM, When::kAtExec},
      {"SIGINT once the configuration is read", SIGINT, When::kConfigurationRead},
      {"SIGINT once the log is open", SIGINT, When::kLogOpen},
      {"SIGINT once it started", SIGINT, When::kStarted},
      {"SIGHUP once it started", SIGHUP, When::kStarted},
      {"SIGHUP once logged in", SIGHUP, When::kLoggedIn},
      {"SIGTERM once logged in", SIGTERM, When::kLoggedIn},
  };
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyLogFolder(*run);
    if (c.when == When::kAtExec) {
      cSignalHeldForChildren held(c.signal);
      ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
      kill(run->GetPontarPid(), c.signal);
    } else {
      ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
      switch (c.when) {
        case When::kConfigurationRead:
          ASSERT_TRUE(HoldsWithin([&] { return run->Read("pontar.err").find("pontar start as") != std::string::npos; }));
          break;
        case When::kLogOpen:
          ASSERT_TRUE(HoldsWithin([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
          break;
        case When::kStarted:
          ASSERT_TRUE(run->WaitForLog("start success"));
          break;
        default:
          ASSERT_TRUE(run->WaitLoggedIn());
          break;
      }
      kill(run->GetPontarPid(), c.signal);
    }
    const int code = run->WaitPontar(10000);
    if (run->PontarRunning()) {  // the signal was lost: the next case needs it gone
      kill(run->GetPontarPid(), SIGKILL);
      run->WaitPontar();
    }
    EXPECT_EQ(code, 0) << run->Read("pontar.err");
    EXPECT_FALSE(std::filesystem::exists(run->Path("log/basic.log")));
    EXPECT_EQ(CountLogFiles(*run, ".end"), 1);
    EXPECT_EQ(CountLogFiles(*run, ".kpt"), 0);
    std::string log = run->Log();
    while (!log.empty() && log.back() == '\n') log.pop_back();
    EXPECT_THAT(log.substr(log.rfind('\n') + 1), HasSubstr("shutdown !!!"));
    EXPECT_EQ(CountOf(log, "[BASIC]:stopping on " + OsSignalName(c.signal) + "\n"), 1u) << log;
    EXPECT_THAT(run->Read("pontar.out"), HasSubstr("recv signal to shutdown !!!"));
  }
}

}  // namespace
