// Large transfers end to end: a console of 256 trains of 64 records (the
// most [SCHD_GROUP] holds by default, about 2.4 MB of train messages) loaded
// through the stand-in while the comm task's send queue cannot hold it, by
// several terminals at once and over a link that drops.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/tcp_comm_supply.h"
#include "tests/app/pontar_fixture.h"

namespace {

constexpr uint8_t kConid = 4;
constexpr int kTrains = 256;
constexpr int kRecordsPerTrain = 64;
constexpr int kLoadMs = 120000;  // a bound on a loaded machine, not a timing
// pontar waits at most 10 s for its next login before it gives the error end up.
constexpr int kErrorEndMs = 30000;

uint32_t EndCount(const MsgHugeDataCtrl& end) { return uint32_t(end.key) >> 16; }

class PontarLargeTransfer : public PontarProcess {
 protected:
  // The console, sends of 10240 bytes, and the send queue of pontar's comm
  // task: the default (the key left out) or that many kilobytes.
  void Prepare(int queueKb) {
    run->WriteConsole(kConid, kTrains, kRecordsPerTrain);
    run->AddTerminals(2005, 2009);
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
  // and an end that counts them (else pontar's log says why not).
  void ExpectWhole(const cLoadAnswer& answer) {
    ASSERT_TRUE(answer.trains.started);
    ASSERT_TRUE(answer.trains.ended);
    EXPECT_EQ(EndCount(answer.trains.end), uint32_t(kTrains)) << run->Log();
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
  std::vector<cTerminalClient*> loading;
  for (const auto& terminal : terminals) loading.push_back(terminal.get());
  std::vector<cLoadAnswer> answers;
  const std::vector<bool> loaded = LoadAtOnce(loading, cExampleRun::kPontarEntity, Request(), &answers, kLoadMs);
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
  }
}

// The archive stream reads the files every time, and streams them through
// the same send queue: whole, with the end counting every train.
TEST_F(PontarLargeTransfer, TheArchiveStreamOfTheLargestConsoleIsWholeThroughASmallQueue) {
  Prepare(64);
  Start();
  cTerminalClient terminal;
  Open(terminal);
  std::vector<cLoadAnswer::Transfer> streams;
  ASSERT_TRUE(terminal.Request(cExampleRun::kPontarEntity, *MakeArchiveRequest(kConid, 1, -1, -1), 1, &streams,
                               kLoadMs))
      << run->Log();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].end.getCount(), kTrains);
  std::vector<int32_t> expected;
  for (int32_t i = 1; i <= kTrains; ++i) expected.push_back(i);
  EXPECT_EQ(Indexes(streams[0]), expected);
}

// A relay of the test's own: each connection made to the port it listens
// on goes on to another port, both ways, one at a time, until the relay
// ends.
class cPortRelay {
 public:
  cPortRelay(int from, int to) : m_nTo(to) {
    if (m_transport.CreateSocket(&m_listener, COMM_IMPL::kStreamSocket) != 0) return;
    if (m_transport.Bind(m_listener, "127.0.0.1", from) != 0 || m_transport.Listen(m_listener) != 0) {
      m_transport.CloseSocket(m_listener);
      m_listener = COMM_IMPL::kInvalidSocket;
      return;
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~cPortRelay() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != COMM_IMPL::kInvalidSocket) m_transport.CloseSocket(m_listener);
  }
  bool Listening() const { return m_listener != COMM_IMPL::kInvalidSocket; }

 private:
  void Run() {
    while (!m_bStop) {
      COMM_IMPL::SocketHandle in = COMM_IMPL::kInvalidSocket, out = COMM_IMPL::kInvalidSocket;
      m_transport.Accept(m_listener, &in, nullptr, nullptr, 10);
      if (in == COMM_IMPL::kInvalidSocket) continue;
      if (m_transport.CreateSocket(&out, COMM_IMPL::kStreamSocket) == 0 &&
          m_transport.Connect(out, nullptr, "127.0.0.1", m_nTo, 2000) == 0)
        Pass(in, out);
      if (out != COMM_IMPL::kInvalidSocket) m_transport.CloseSocket(out);
      m_transport.CloseSocket(in);
    }
  }
  // Until either side closes, or the relay ends.
  void Pass(COMM_IMPL::SocketHandle a, COMM_IMPL::SocketHandle b) {
    std::vector<uint8_t> buffer(65536);
    while (!m_bStop) {
      bool moved = false;
      for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
        if (m_transport.SelectRead(from, 0) <= 0) continue;
        int n = m_transport.Recv(from, buffer.data(), int(buffer.size()));
        if (n <= 0 || m_transport.SendAll(to, buffer.data(), &n, 2000) != 0) return;
        moved = true;
      }
      if (!moved) m_transport.Sleep(1);
    }
  }

  COMM_IMPL::CTCPCommSupply m_transport;
  COMM_IMPL::SocketHandle m_listener = COMM_IMPL::kInvalidSocket;
  int m_nTo;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

// The stand-in goes away while the terminal has the start and 10 trains.
// On its next link the terminal must hear that the transfer failed: a
// start and the end with count 0xFFFF, no train.
//
// The next link is made certain to be there first: a second stand-in, with
// the terminal logged in to it, is up before the first goes away, and
// pontar reaches it only through a relay on the first one's port, which
// opens once the first has gone. With no break window pontar connects
// again at once after each break (its first try finds no listener).
//
// The break must find most of the transfer still in pontar: the stand-in
// reads pontar's link at 200 kB/s (12 s for the console) through socket
// buffers of 16 kB, so that neither it nor the kernel takes the transfer
// in while the terminal reads its first trains.
TEST_F(PontarLargeTransfer, ALinkThatDropsMidTransferEndsWith0xFFFFOnTheNextLink) {
  Prepare(64);
  std::string comm = run->Read("config/comm/commlc.cfg");
  AddKey(comm, "SEND_BUFSIZE = 16384\n");
  run->Write("config/comm/commlc.cfg", comm + "NETBR_TIME = 0\n");
  std::string server = run->Read("commsvr/commlc.cfg");
  AddKey(server, "RECV_BUFSIZE = 16384\n");
  run->Write("commsvr/commlc.cfg", server);
  StartControlled();
  {
    cTerminalClient warm;  // the files read once, so that the load below streams from memory
    Open(warm);
    cLoadAnswer answer;
    ASSERT_TRUE(warm.Load(cExampleRun::kPontarEntity, Request(), &answer, kLoadMs));
  }
  cExampleRun second(PONTAR_EXAMPLE_DIR, folder / "second");
  ASSERT_TRUE(second.Copied());
  ASSERT_TRUE(second.StartCommsvr(COMMSVR_BINARY));
  cTerminalClient next;
  std::string error;
  ASSERT_TRUE(next.Open(second.TerminalMain(), cExampleRun::kTerminalEntity, &error)) << error;

  cTerminalClient terminal;
  Open(terminal);
  ReadPontarAt(200000);
  const std::vector<uint8_t> request = EncodeLoadRequest(Request());
  ASSERT_TRUE(terminal.SendBytes(cExampleRun::kPontarEntity, request.data(), int32_t(request.size())));
  int trains = 0;
  cTerminalMessage message;
  while (trains < 10 && terminal.Next(&message, kLoadMs))
    if (message.id == MsgTrainData::kTypeId) ++trains;
  ASSERT_EQ(trains, 10);
  const int port = run->GetPort();
  run->StopCommsvr();
  terminal.Close();
  cPortRelay relay(port, second.GetPort());
  ASSERT_TRUE(relay.Listening());

  std::vector<uint32_t> keys;
  int trainsAfter = 0;
  const uint32_t start = uint32_t(kConid) << 8 | 1;
  const uint32_t failed = 0xFFFFu << 16 | start;
  while ((keys.empty() || keys.back() != failed) && next.Next(&message, kErrorEndMs)) {
    MsgHugeDataCtrl control;
    if (message.id == MsgTrainData::kTypeId) ++trainsAfter;
    if (message.id == MsgHugeDataCtrl::kTypeId && Decode(message, control)) keys.push_back(control.key);
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{start, failed})) << run->Log();
  EXPECT_EQ(trainsAfter, 0) << "trains of the broken transfer on the next link";
  EXPECT_NE(run->Log().find("failed on a broken link"), std::string::npos) << run->Log();
}

}  // namespace
