// The comm library's one wait: signals that cut a poll short leave the rest
// of its time to wait, so no wait ends short of its time.
#include "comm/comm_poll.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

std::atomic<int> g_pollCuts{0};

void CountPollCut(int) { g_pollCuts.fetch_add(1); }

// SIGUSR2 to one thread, caught without SA_RESTART, for the life of a scope.
class cPollCutter {
 public:
  cPollCutter() {
    struct sigaction action {};
    action.sa_handler = CountPollCut;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, &m_previous);
  }
  ~cPollCutter() { sigaction(SIGUSR2, &m_previous, nullptr); }

 private:
  struct sigaction m_previous {};
};

TEST(CommPollConcurrency, SignalsThatCutAPollShortLeaveTheRestOfItsTimeToWait) {
  constexpr int kWaitMs = 60;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  struct Case {
    const char* name;
    std::function<int()> wait;  // the poll's answer
  };
  const Case cases[] = {
      {"a sleep",
       [] {
         COMM_IMPL::SleepFor(kWaitMs);
         return 0;
       }},
      {"a poll of a pipe nobody writes",
       [&] {
         pollfd entry{pipeEnds[0], POLLIN, 0};
         return COMM_IMPL::PollFor(&entry, 1, kWaitMs);
       }},
  };
  cPollCutter cutter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pollCuts.store(0);
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    int answer = -2;
    std::chrono::steady_clock::duration took{};
    std::thread poller([&] {
      const auto start = std::chrono::steady_clock::now();
      waiting.store(true);
      answer = c.wait();
      took = std::chrono::steady_clock::now() - start;
      done.store(true);
    });
    while (!waiting.load()) std::this_thread::yield();
    do {
      pthread_kill(poller.native_handle(), SIGUSR2);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (!done.load());
    poller.join();
    EXPECT_GT(g_pollCuts.load(), 0);
    EXPECT_EQ(answer, 0);  // the time ran out: no failure for the signals
    EXPECT_GE(took, std::chrono::milliseconds(kWaitMs));
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

}  // namespace
