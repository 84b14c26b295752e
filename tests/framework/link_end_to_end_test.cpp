// The link to the communication server over the real comm task, against the
// stand-in server (tools/commsvr) running as a child process on a free
// loopback port: Comm00 pumps on a thread of the test, its link processor
// writes into a real LOGIC_Q, and every send goes through the connection
// interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/collection/collect_proc.h"
#include "framework/collection/data_style_key.h"
#include "framework/collection/entity_group_list.h"
#include "framework/collection/tg_register.h"
#include "framework/link/back_proc.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/detect_entity_list.h"
#include "framework/link/ordered_sends.h"
#include "framework/os/os_layer.h"
#include "framework/task/buffer.h"
#include "framework/task/msg_task.h"
#include "framework/task/queue.h"
#include "message/msg_alarm.h"
#include "message/msg_frame.h"
#include "message/msg_login.h"
#include "message/station/msg_station_display.h"
#include "tests/comm/tessel_test_env.h"
#include "tests/common/child_process.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/config_files.h"
#include "tests/framework/eventually.h"
#include "tests/framework/link_fixture.h"

namespace {

using testing::HasSubstr;

constexpr int32_t kOwn = kOwnEntity;

// The stand-in server as a child process: on a free port, or on the port
// of an earlier run.
class cStandIn {
 public:
  cStandIn(const std::string& mainFile, int port, bool quiet) : m_child(Argv(mainFile, port, quiet)) {
    const std::string out = m_child.ReadOut("\n", 10000);
    int entity = 0;
    if (std::sscanf(out.c_str(), "commsvr listening on port %d as e%d", &m_port, &entity) != 2) m_port = 0;
  }
  ~cStandIn() { Stop(); }

  int Port() const { return m_port; }
  // The server's event lines so far, once one holds the text, to the end
  // of that line.
  std::string Events(const std::string& until) { return m_child.ReadErrLine(until, 10000); }
  void Stop() {
    if (m_child.Started() && m_child.Alive()) {
      kill(m_child.Pid(), SIGTERM);
      m_child.Wait();
    }
  }

 private:
  static std::vector<std::string> Argv(const std::string& mainFile, int port, bool quiet) {
    // The stand-in's entity file holds none of the test's processes.
    std::vector<std::string> argv = {COMMSVR_PATH, mainFile, "commsvr", "--port", std::to_string(port),
                                     "--any-entity"};
    if (quiet) argv.push_back("-q");
    return argv;
  }

  cChildProcess m_child;
  int m_port = 0;
};

// This process: its configuration beside the comm files of one client link
// to the stand-in, the peer table, LOGIC_Q with a reader, Comm00 over the
// library's comm task with its link processor, and the connection
// interface.
class cLinkedProcess {
 public:
  // The queue drops what its reader has not read once the writer needs the
  // slot, and a test's reader on a loaded machine can lag far behind the
  // pump: LOGIC_Q holds every frame of the longest test.
  static constexpr int16_t kLogicSlots = 24000;

  explicit cLinkedProcess(int port, const std::string& baseInfo = "")
      : m_table(64),
        m_queue(nullptr, "LOGIC_Q", cQueue::kAnyLength, 1 << 22, kLogicSlots),
        m_reader(&m_readerTask, &m_queue) {
    g_nShutdown.store(0);
    // After a break the link connects again at once (NETRC_TIME 0).
    COMM_IMPL::WriteProcessFiles(m_folder, "c", kOwn, port, COMM_IMPL::ClientSections(1, "NETRC_TIME = 0\n"));
    // The framework reads its entity names from the same entity file.
    m_folder.Write("c/entity.cfg",
                   "[GROUP]\n8 = EQUIP_TG\n[ENTITY]\n1000 = commsvr x 5 y 1 0\n1001 = basic x 6 y 3 0\n"
                   "1100 = tg_a x 8 y 1 0\n1200 = transfer x 5 y 1 0\n2001 = tg_b x 8 y 1 0\n");
    const std::string config = m_folder.Write(
        "c/a.cfg",
        "[BASE_INFO]\n" + baseInfo +
            "EntityName = basic\nCommSvrName = commsvr\nMsgSvcName = basic\nCommFile = commlc.cfg\n"
            "LogPath = ./\nCommLength = 4096\n");
    m_config = std::make_unique<cPublishedConfig>(config.c_str());
    g_pDetectEntityList.store(&m_table);
    m_comm = std::make_unique<cBackTask>("Comm00", "SVR_BASIC");
    m_comm->SetBackProc(new cTransBackProc(m_comm.get(), nullptr, &m_queue));
    m_inf = std::make_unique<cCommConnectInf>(m_comm.get(), 4096);
    g_pConnectInf.store(m_inf.get());
    g_pCommBackTask.store(m_comm.get());
  }
  ~cLinkedProcess() {
    Stop();
    g_pCommBackTask.store(nullptr);
    g_pConnectInf.store(nullptr);
    m_comm.reset();
    g_pDetectEntityList.store(nullptr);
    g_nShutdown.store(0);
  }

  bool Ready() const { return m_config->InitResult() == 0 && m_comm->IsCreated() == 0; }
  // Comm00's Init, MainProcess and Exit on a thread of the test.
  void Run() {
    m_thread = std::thread([this] {
      cTaskRunner runner(m_comm.get());
      runner.Run();
    });
  }
  void Stop() {
    if (!m_thread.joinable()) return;
    OsShutdown();
    m_thread.join();
  }
  bool LoggedIn() { return m_comm->GetBackProc()->IsLoggedIn() == 0; }
  int16_t SendTo(int32_t entity, BaseMsg& msg) { return cOrderedSends(*m_inf).SendMsgTo(m_comm.get(), entity, msg); }

  // The frames read from LOGIC_Q since the last call.
  std::vector<cReadFrame> Frames() { return ReadFrames(m_reader); }

  cCapturedLog& Log() { return m_log; }
  const cConfigData& ConfigData() { return m_config->Get().Data(); }
  cDetectEntityList& Table() { return m_table; }
  cBackTask& Comm() { return *m_comm; }
  const cTempFolder& Folder() const { return m_folder; }

 private:
  cCapturedLog m_log;
  cTempFolder m_folder;
  std::unique_ptr<cPublishedConfig> m_config;
  cDetectEntityList m_table;
  cTaskInfo m_readerTask{"BASIC_LOGIC", 0, 60};
  cQueue m_queue;
  cQueueHandle m_reader;
  std::unique_ptr<cBackTask> m_comm;
  std::unique_ptr<cCommConnectInf> m_inf;
  std::thread m_thread;
};

// The stand-in and the process linked to it.
struct cLinkedPair {
  explicit cLinkedPair(bool quiet = true, const std::string& baseInfo = "")
      : standInMain(COMM_IMPL::WriteStandInFiles(standInFolder)),
        standIn(std::make_unique<cStandIn>(standInMain, 0, quiet)),
        process(standIn->Port(), baseInfo) {}

  cTempFolder standInFolder;
  std::string standInMain;
  std::unique_ptr<cStandIn> standIn;
  cLinkedProcess process;
};

bool Has(cCapturedLog& log, const std::string& text) {
  for (const std::string& line : log.Texts())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

MsgAlarm Numbered(int32_t n) {
  MsgAlarm msg;
  msg.time = n;
  msg.setText("x");
  return msg;
}

TEST(LinkEndToEndConcurrency, LogsInAndAsksForItsPeers) {
  cLinkedPair pair(false, "CommRecord = ON\n");
  ASSERT_GT(pair.standIn->Port(), 0);
  ASSERT_TRUE(pair.process.Ready());
  pair.process.Table().Add(1100);
  pair.process.Table().Add(1200);
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
  const std::string events = pair.standIn->Events("status query");
  const size_t linkLogin = events.find("link login e1001 link 0");
  const size_t msgLogin = events.find("msglogin e1001 link 0");
  ASSERT_NE(linkLogin, std::string::npos) << events;
  ASSERT_NE(msgLogin, std::string::npos) << events;
  EXPECT_LT(linkLogin, msgLogin);
  EXPECT_THAT(events, HasSubstr("status query e1001 link 0 value 2"));
  EXPECT_TRUE(Has(pair.process.Log(), "send login msg 0"));
  EXPECT_TRUE(Has(pair.process.Log(), "login success"));
  pair.process.Stop();
  // The login went as these bytes.
  const std::string record = pair.process.Folder().Read("c/comm00_net.log");
  const std::string login("\x0E\x00\x27\x00\x00\x00\x01\x00\xE9\x03\x00\x00\x00\x00", 14);
  EXPECT_NE(record.find(login), std::string::npos);
}

TEST(LinkEndToEndConcurrency, MessagesToTheOwnEntityComeBack) {
  cLinkedPair pair;
  ASSERT_TRUE(pair.process.Ready());
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
  pair.process.Frames();
  MsgAlarm msg = Numbered(7);
  ASSERT_EQ(pair.process.SendTo(kOwn, msg), 0);
  std::vector<cReadFrame> frames;
  ASSERT_TRUE(Eventually([&] {
    for (auto& f : pair.process.Frames()) frames.push_back(f);
    return !frames.empty();
  }));
  EXPECT_EQ(frames[0].envelope.source_entity, kOwn);
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE(msg.serializeWithHead(ar).isSucceeded());
  EXPECT_EQ(frames[0].bytes, std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()));

  // A list of 130 that names this process first and last: two posts.
  std::vector<int32_t> entities(130);
  for (int i = 0; i < 130; ++i) entities[size_t(i)] = 3000 + i;
  entities.front() = entities.back() = kOwn;
  frames.clear();
  ASSERT_EQ(cOrderedSends(*g_pConnectInf.load()).SendMsg(&pair.process.Comm(), 130, entities.data(), msg), 0);
  ASSERT_TRUE(Eventually([&] {
    for (auto& f : pair.process.Frames()) frames.push_back(f);
    return frames.size() >= 2;
  }));
  EXPECT_EQ(frames.size(), 2u);
}

TEST(LinkEndToEnd, ManyMessagesArriveInOrder) {
  constexpr int32_t kCount = 20000;
  cLinkedPair pair;
  ASSERT_TRUE(pair.process.Ready());
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
  pair.process.Frames();
  // A refused send waits a little before it goes again: a sender that spins
  // starves the pump thread on a loaded machine.
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int32_t i = 0; i < kCount && !stop.load(); ++i) {
      MsgAlarm msg = Numbered(i);
      while (pair.process.SendTo(kOwn, msg) != 0 && !stop.load())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<int32_t> seen;
  bool inOrder = true;
  // Bounded by progress: the test gives up when nothing arrived for 30 s.
  auto lastArrival = std::chrono::steady_clock::now();
  while (seen.size() < size_t(kCount) &&
         std::chrono::steady_clock::now() - lastArrival < std::chrono::seconds(30)) {
    for (const auto& frame : pair.process.Frames()) {
      MsgAlarm msg;
      Archive ar(Archive::load, uint32_t(frame.bytes.size()), const_cast<uint8_t*>(frame.bytes.data()));
      if (msg.serializeWithHead(ar).isFailed()) continue;
      if (msg.time != int32_t(seen.size())) inOrder = false;
      seen.push_back(msg.time);
      lastArrival = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  sender.join();
  EXPECT_EQ(seen.size(), size_t(kCount)) << "logged in " << pair.process.LoggedIn();
  EXPECT_TRUE(inOrder);
}

TEST(LinkEndToEndConcurrency, AServerThatGoesAndComesBack) {
  cLinkedPair pair;
  ASSERT_TRUE(pair.process.Ready());
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
  pair.process.Frames();
  const int port = pair.standIn->Port();
  pair.standIn->Stop();
  MsgEntityConnStatus broken;
  broken.status = MsgEntityConnStatus::kClosed;
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE(broken.serializeWithHead(ar).isSucceeded());
  const std::vector<uint8_t> expected(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  bool told = false;
  ASSERT_TRUE(Eventually([&] {
    for (const auto& frame : pair.process.Frames()) told = told || frame.bytes == expected;
    return told;
  }));
  int32_t count = 0;
  pair.process.Comm().GetBackProc()->GetEventCounter(0)->GetCount(&count, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(pair.process.LoggedIn());

  pair.standIn = std::make_unique<cStandIn>(pair.standInMain, port, true);
  ASSERT_EQ(pair.standIn->Port(), port);
  EXPECT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
}

TEST(LinkEndToEndConcurrency, StopsWhileAnotherTaskSends) {
  cLinkedPair pair;
  ASSERT_TRUE(pair.process.Ready());
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
  std::atomic<bool> sending{true};
  std::atomic<int> sent{0};
  std::thread sender([&] {
    MsgAlarm msg = Numbered(1);
    while (sending.load()) {
      if (pair.process.SendTo(kOwn, msg) == 0) ++sent;
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(Eventually([&] { return sent.load() > 100; }));
  pair.process.Stop();  // the pump loop ends; the comm task stays
  sending = false;
  sender.join();
}

// A peer of this process: a comm task of its own entity logged in to the
// same stand-in, pumped on a thread of its own. It sends its MsgLogin as a
// server process does, and is started once the reply came.
class cPumpedPeer {
 public:
  cPumpedPeer(const cTempFolder& folder, int32_t entity, int port)
      : m_main(COMM_IMPL::WriteProcessFiles(folder, "peer" + std::to_string(entity), entity, port,
                                            COMM_IMPL::ClientSections(1))) {
    m_started = m_peer.Start(m_main) == 0;
    if (m_started)
      m_thread = std::thread([this] {
        while (m_pumping.load())
          if (m_peer.Task().Pump(0) != 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
      });
    m_started = m_started && LogIn(entity);
  }
  ~cPumpedPeer() {
    m_pumping = false;
    if (m_thread.joinable()) m_thread.join();
  }

  bool Started() const { return m_started; }
  bool Connected() { return m_peer.Task().GetLinkState(0) == 2; }
  int Send(int32_t entity, const std::vector<uint8_t>& bytes) {
    return m_peer.Task().PostData(0, entity, bytes.data(), int(bytes.size()));
  }
  // The data of every message from a process that arrived so far.
  std::vector<std::vector<uint8_t>> Arrived() {
    std::vector<std::vector<uint8_t>> arrived;
    for (const COMM_IMPL::RecordedEvent& e : m_peer.Events(COMM_IMPL::EVT_MSG_ARRIVED))
      if (e.desc.source_entity != COMM_IMPL::kServerEntity) arrived.push_back(e.data);
    return arrived;
  }

 private:
  bool LogIn(int32_t entity) {
    if (!Eventually([&] { return Connected(); })) return false;
    auto login = std::make_unique<MsgLogin>();
    login->entity_count = 1;
    login->entities[0] = entity;
    if (Send(COMM_IMPL::kServerEntity, encoded(*login)) != 1) return false;
    return Eventually([&] {
      for (const COMM_IMPL::RecordedEvent& e : m_peer.Events(COMM_IMPL::EVT_MSG_ARRIVED))
        if (e.desc.source_entity == COMM_IMPL::kServerEntity) return true;
      return false;
    });
  }

  std::string m_main;
  COMM_IMPL::TesselProcess m_peer;
  bool m_started = false;
  std::atomic<bool> m_pumping{true};
  std::thread m_thread;
};

// The status of one entity as the link processor passed it on.
bool IsStatus(const cReadFrame& frame, int32_t entity, int32_t status) {
  if (frame.bytes.size() < 4 ||
      BaseMsg::getMsgHead(frame.bytes.data(), frame.bytes.size()).id != MsgEntityConnStatus::kTypeId)
    return false;
  MsgEntityConnStatus msg;
  Archive ar(Archive::load, uint32_t(frame.bytes.size()), const_cast<uint8_t*>(frame.bytes.data()));
  return msg.serializeWithHead(ar).isSucceeded() && msg.entity == entity && msg.status == status;
}

// Hands a processor a message as its host task would.
int16_t Deliver(cMsgProcessor& proc, const Bytes& bytes, int32_t source) {
  return proc.ProcessMsg(bytes.data(), BaseMsg::getMsgHead(bytes.data(), bytes.size()), source);
}

// Feeds every frame from LOGIC_Q to the processor until one held a status
// of the entity.
bool FeedUntilStatus(cLinkedProcess& process, cMsgProcessor& proc, int32_t entity, int32_t status) {
  bool seen = false;
  return Eventually([&] {
    for (const cReadFrame& frame : process.Frames()) {
      Deliver(proc, frame.bytes, frame.envelope.source_entity);
      seen = seen || IsStatus(frame, entity, status);
    }
    return seen;
  });
}

// Peer 2001 comes and goes; while it is there it subscribes to the station
// displays of station 7 at this process, whose serving side (fed from
// LOGIC_Q as the host task would) echoes the request and forwards a
// display to it; its going takes the subscription away.
TEST(LinkEndToEndConcurrency, APeerSubscribesWhileItIsThere) {
  cLinkedPair pair(false);
  ASSERT_TRUE(pair.process.Ready());
  pair.process.Table().Add(COMM_IMPL::kEntityB);
  cMsgTask host("BASIC_SCHD", nullptr, nullptr);
  cCollectProc serving(&host, kOwn);
  ASSERT_EQ(serving.Start(), 0);
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));
  pair.standIn->Events("status query e1001");

  auto peer = std::make_unique<cPumpedPeer>(pair.standInFolder, COMM_IMPL::kEntityB, pair.standIn->Port());
  ASSERT_TRUE(peer->Started());
  ASSERT_TRUE(FeedUntilStatus(pair.process, serving, COMM_IMPL::kEntityB, 0));
  EXPECT_EQ(pair.process.Table().IsActive(COMM_IMPL::kEntityB), 0);
  ASSERT_TRUE(Eventually([&] { return peer->Connected(); }));

  MsgCollector request;
  request.msg_id = MsgDSSDisplay::kTypeId;
  make_station_key(request.key, MsgCollector::kKeySize, 7);
  const Bytes requestBytes = encoded(request);
  ASSERT_EQ(peer->Send(kOwn, requestBytes), 1);
  std::vector<cReadFrame> frames;
  ASSERT_TRUE(Eventually([&] {
    for (cReadFrame& frame : pair.process.Frames()) frames.push_back(frame);
    return !frames.empty();
  }));
  ASSERT_EQ(frames[0].bytes, requestBytes);
  EXPECT_EQ(frames[0].envelope.source_entity, COMM_IMPL::kEntityB);
  Deliver(serving, frames[0].bytes, frames[0].envelope.source_entity);
  ASSERT_EQ(serving.GetRegistry()->GetCount(), 1);

  MsgDSSDisplay display;
  display.nStation = 7;
  const Bytes displayBytes = encoded(display);
  Deliver(serving, displayBytes, kOwn);
  ASSERT_TRUE(Eventually([&] { return peer->Arrived().size() >= 2; }));
  const std::vector<Bytes> arrived = peer->Arrived();
  MsgCollectorEcho echo(request);
  EXPECT_EQ(arrived[0], encoded(echo));
  EXPECT_EQ(arrived[1], displayBytes);

  // The peer goes: the communication server says so, and the serving side
  // forgets its subscription.
  peer.reset();
  ASSERT_TRUE(FeedUntilStatus(pair.process, serving, COMM_IMPL::kEntityB, 1));
  EXPECT_EQ(pair.process.Table().IsActive(COMM_IMPL::kEntityB), -1);
  EXPECT_EQ(serving.GetRegistry()->GetCount(), 0);
  serving.Stop();
}

// The subscribing side wants the station displays.
class cDisplayRegister : public cTgRegister {
 public:
  cDisplayRegister(cMsgTask* owner, const cEntityGroupList* group) : cTgRegister(owner, group, nullptr) {
    cDisplayRegister::set_my_msg();
  }
  void set_my_msg() override {
    static const uint16_t kIds[] = {MsgDSSDisplay::kTypeId};
    append_my_msg(1, kIds);
  }
};

// Peer 2001 is a train-graph server of this process's group: once the
// communication server says it is up, the subscribing side asks it for
// the displays, and its echo ends the resending.
TEST(LinkEndToEndConcurrency, ThisProcessSubscribesAtAPeerThatComesUp) {
  cLinkedPair pair(true, "TransferName = transfer\n");
  ASSERT_TRUE(pair.process.Ready());
  cEntityGroupList group(pair.process.ConfigData(), "EQUIP_TG");
  cQueue input(nullptr, "DISPATCH_Q", cQueue::kAnyLength, 65536, 64);
  cMsgTask host("BASIC_SCHD", &input, nullptr);
  cDisplayRegister subscribing(&host, &group);
  host.SetProcessor(&subscribing);
  ASSERT_EQ(subscribing.Start(), 0);
  EXPECT_EQ(pair.process.Table().Contains(COMM_IMPL::kEntityB), 0);
  pair.process.Run();
  ASSERT_TRUE(Eventually([&] { return pair.process.LoggedIn(); }));

  cPumpedPeer peer(pair.standInFolder, COMM_IMPL::kEntityB, pair.standIn->Port());
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(FeedUntilStatus(pair.process, subscribing, COMM_IMPL::kEntityB, 0));
  ASSERT_TRUE(Eventually([&] { return !peer.Arrived().empty(); }));
  const Bytes arrived = peer.Arrived()[0];
  MsgCollector request;
  Archive ar(Archive::load, uint32_t(arrived.size()), const_cast<uint8_t*>(arrived.data()));
  ASSERT_TRUE(request.serializeWithHead(ar).isSucceeded());
  EXPECT_EQ(request.msg_id, MsgDSSDisplay::kTypeId);
  EXPECT_EQ(request.receiver, 0);
  EXPECT_EQ(subscribing.GetTimerInterval(), cTgRegister::kResendSeconds);

  MsgCollectorEcho echo(request);
  ASSERT_EQ(peer.Send(kOwn, encoded(echo)), 1);
  ASSERT_TRUE(Eventually([&] {
    for (const cReadFrame& frame : pair.process.Frames())
      Deliver(subscribing, frame.bytes, frame.envelope.source_entity);
    subscribing.OnTimer(0);
    return subscribing.GetTimerInterval() != cTgRegister::kResendSeconds;
  }));
}

}  // namespace
