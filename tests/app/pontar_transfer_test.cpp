// Large transfers end to end: a console of 256 trains of 64 records (the
// most [SCHD_GROUP] holds by default, about 2.4 MB of train messages) loaded
// through the stand-in while the comm task's send queue cannot hold it, by
// several terminals at once and over a link that drops.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/pontar_fixture.h"

namespace {

constexpr uint8_t kConid = 4;
constexpr int kTrains = 256;
constexpr int kRecords = 64;
constexpr int kLoadMs = 120000;  // a bound on a loaded machine, not a timing

uint32_t CountOf(const MsgHugeDataCtrl& end) { return uint32_t(end.key) >> 16; }

// Waits (really) until the condition holds, for at most ms.
template <class Condition>
bool WaitUntil(Condition condition, int ms) {
  for (int waited = 0; waited < ms; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

size_t LoginsIn(const std::string& log) {
  size_t n = 0;
  for (size_t at = log.find("login success"); at != std::string::npos; at = log.find("login success", at + 1)) ++n;
  return n;
}

class PontarLargeTransfer : public PontarProcess {
 protected:
  // The console, sends of 10240 bytes, and the send queue of pontar's comm
  // task: the default (the key left out) or that many kilobytes.
  void Prepare(int queueKb) {
    run->WriteConsole(kConid, kTrains, kRecords);
    run->SetKey("CommLength", "10240");
    std::string comm = run->Read("config/comm/commlc.cfg");
    const size_t at = comm.find("QUEUE_SIZE = 1024\n");
    ASSERT_NE(at, std::string::npos);
    comm.replace(at, 18, queueKb > 0 ? "QUEUE_SIZE = " + std::to_string(queueKb) + "\n" : "");
    run->Write("config/comm/commlc.cfg", comm);
  }
  static cLoadRequest Request() {
    cLoadRequest request;
    request.conid = kConid;
    return request;
  }
  // A load of the console that ended whole: start, every train in order,
  // and an end that counts them.
  static void ExpectWhole(const cLoadAnswer& answer) {
    ASSERT_TRUE(answer.trains.started);
    ASSERT_TRUE(answer.trains.ended);
    EXPECT_EQ(CountOf(answer.trains.end), uint32_t(kTrains));
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= kTrains; ++i) expected.push_back(i);
    EXPECT_EQ(Indexes(answer.trains), expected);
  }
};

TEST_F(PontarLargeTransfer, FiveTerminalsLoadTheLargestConsoleAtOnceWithTheDefaultQueue) {
  Prepare(0);
  Start();
  // The first load reads the files; the five after it come from memory.
  {
    cTerminalClient first;
    Open(first, 2009);
    cLoadAnswer answer;
    ASSERT_TRUE(first.Load(cExampleRun::kPontarEntity, Request(), &answer, kLoadMs)) << run->Log();
    ExpectWhole(answer);
  }
  constexpr int kTerminals = 5;
  std::vector<std::unique_ptr<cTerminalClient>> terminals;
  for (int i = 0; i < kTerminals; ++i) {
    terminals.push_back(std::make_unique<cTerminalClient>());
    Open(*terminals.back(), 2001 + i);
  }
  std::vector<cLoadAnswer> answers(kTerminals);
  std::vector<int> loaded(kTerminals, 0);
  std::vector<std::thread> loads;
  for (int i = 0; i < kTerminals; ++i)
    loads.emplace_back([&, i] {
      loaded[size_t(i)] = terminals[size_t(i)]->Load(cExampleRun::kPontarEntity, Request(), &answers[size_t(i)], kLoadMs);
    });
  for (std::thread& load : loads) load.join();
  for (int i = 0; i < kTerminals; ++i) {
    SCOPED_TRACE("terminal " + std::to_string(i));
    EXPECT_TRUE(loaded[size_t(i)]) << answers[size_t(i)].trains.items.size() << " trains arrived";
    ExpectWhole(answers[size_t(i)]);
  }
  EXPECT_EQ(run->Log().find("send schdule train conid"), std::string::npos);
}

TEST_F(PontarLargeTransfer, ASendQueueAFractionOfTheTransferStillDeliversWhole) {
  Prepare(64);  // 64 kB for 2.4 MB
  Start();
  cTerminalClient terminal;
  Open(terminal);
  for (int load = 0; load < 2; ++load) {  // from the files, then from memory
    SCOPED_TRACE(load);
    cLoadAnswer answer;
    ASSERT_TRUE(terminal.Load(cExampleRun::kPontarEntity, Request(), &answer, kLoadMs)) << run->Log();
    ExpectWhole(answer);
    if (CountOf(answer.trains.end) != uint32_t(kTrains)) FAIL() << run->Log();
  }
}

// The stand-in goes away mid-transfer and comes back on the same port. What
// then reaches the terminal on its next link is nothing of the transfer, or
// a start and the end with count 0xFFFF: never trains or an end that counts
// what the terminal did not get.
TEST_F(PontarLargeTransfer, ALinkThatDropsMidTransferEndsWith0xFFFFOnTheNextLinkOrNothing) {
  Prepare(64);
  Start();
  {
    cTerminalClient warm;  // the files read once, so that the load below streams from memory
    Open(warm);
    cLoadAnswer answer;
    ASSERT_TRUE(warm.Load(cExampleRun::kPontarEntity, Request(), &answer, kLoadMs));
  }
  cTerminalClient terminal;
  Open(terminal);
  ASSERT_TRUE(terminal.SendBytes(cExampleRun::kPontarEntity, EncodeLoadRequest(Request()).data(),
                                 int32_t(EncodeLoadRequest(Request()).size())));
  // Mid-transfer: the start and some trains have arrived.
  int trains = 0;
  cTerminalMessage message;
  while (trains < 10 && terminal.Next(&message, kLoadMs))
    if (message.id == MsgTrainData::kTypeId) ++trains;
  ASSERT_EQ(trains, 10);
  const int port = run->GetPort();
  const size_t logins = LoginsIn(run->Log());
  run->StopCommsvr();
  terminal.Close();
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY, 10000, port));
  // pontar logs in again; the terminal comes back under the same entity.
  ASSERT_TRUE(WaitUntil([&] { return LoginsIn(run->Log()) > logins; }, 30000)) << run->Log();
  cTerminalClient next;
  Open(next);
  std::vector<cTerminalMessage> arrived;
  while (next.Next(&message, 3000)) arrived.push_back(message);
  std::vector<uint32_t> keys;
  for (const cTerminalMessage& m : arrived) {
    EXPECT_NE(m.id, MsgTrainData::kTypeId) << "a train of the broken transfer on the next link";
    MsgHugeDataCtrl control;
    if (m.id == MsgHugeDataCtrl::kTypeId && Decode(m, control)) keys.push_back(control.key);
  }
  const uint32_t start = uint32_t(kConid) << 8 | 1;
  if (!keys.empty()) {
    EXPECT_EQ(keys, (std::vector<uint32_t>{start, 0xFFFFu << 16 | start}));
  }
  EXPECT_NE(run->Log().find("failed on a broken link"), std::string::npos) << run->Log();
}

}  // namespace
