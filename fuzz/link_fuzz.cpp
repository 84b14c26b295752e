// Arbitrary bytes from the communication server's link: as received data
// into the link processor of a logged-in Comm00, and as a message into the
// serving side of collection.
//
// The first byte picks the way in and the sender (the communication server
// or a peer); the rest is the data. Whatever the link processor writes into
// LOGIC_Q must open with a whole envelope, and a frame of received data
// must carry the data exactly as they came.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "framework/collection/collect_proc.h"
#include "framework/link/back_proc.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/detect_entity_list.h"
#include "framework/task/buffer.h"
#include "framework/task/msg_task.h"
#include "framework/task/process_logger.h"
#include "framework/task/queue.h"
#include "message/msg_frame.h"
#include "message/msg_login.h"
#include "tests/framework/config_files.h"
#include "tests/framework/fake_comm_task.h"

namespace {

constexpr int32_t kCommSvr = 1000;
constexpr int32_t kPeer = 2001;

// Log lines are dropped: a fuzzer must not hold them all.
class cQuietLog : public cProcessLogger {
 public:
  int16_t PutLog(MsgAlarm&) override { return 0; }
};

// Sends are counted, not posted.
class cCountingConnectInf : public cConnectInf {
 public:
  cCountingConnectInf() : cConnectInf(4096) {}
  int16_t SendRaw(cTaskInfo*, int32_t, const int32_t*, int32_t, const void*, int32_t) override { return 0; }
};

struct cProcess {
  cProcess()
      : start(std::filesystem::current_path()),
        files("EntityName = basic\nCommSvrName = commsvr\nMsgSvcName = basic\nCollectCount = 4\n",
              "[ENTITY]\n1000 = commsvr x 5 y 1 0\n1001 = basic x 6 y 3 0\n2001 = peer x 5 y 1 0\n"),
        table(16),
        queue(nullptr, "LOGIC_Q", cQueue::kAnyLength, 1 << 20, 256),
        reader(nullptr, &queue),
        collectTask("BASIC_SCHD", nullptr, nullptr),
        collect(&collectTask, 1001) {
    g_pLogger.store(&log);
    files.Write("config/comm/commlc.cfg",
                "[COMMCFG]\nSERVICE = s.cfg\nHOST = h.cfg\nENTITY = entity.cfg\nCONN_CNT = 4\n");
    // Read from its full path, so that every path of the configuration is
    // one; the fuzzer's own folder comes back once the process is set up.
    const std::string configFile = files.Root() + "/cfg/a.cfg";
    config = std::make_unique<cPublishedConfig>(configFile.c_str());
    g_pDetectEntityList.store(&table);
    table.Add(kPeer);
    g_pConnectInf.store(&inf);
    fake = new cFakeCommTask;
    fake->endless = true;
    {
      cFakeCommTaskFactory factory(fake);
      comm = std::make_unique<cBackTask>("Comm00", "SVR_BASIC");
    }
    comm->SetBackProc(new cTransBackProc(comm.get(), nullptr, &queue));
    collect.Start();
    // Logged in: connected, the login sent, the reply of the server.
    MSG_PARA_STRUCT desc = zeroDescriptor();
    desc.kind = 2;
    fake->Raise(1, desc);
    comm->PumpOnce();
    const uint8_t reply[] = {5, 0, 40, 0, 0};
    Receive(kCommSvr, reply, sizeof reply);
    Drain();
    std::filesystem::current_path(start);
  }

  void Receive(int32_t source, const uint8_t* data, int32_t length) {
    MSG_PARA_STRUCT desc = zeroDescriptor();
    desc.source_entity = source;
    desc.dest_entity = 1001;
    desc.data_len = length;
    fake->Raise(2, desc, data);
  }

  // The payloads of every frame of received data written since the last
  // drain. Every frame must open with an envelope whose data length its
  // payload fills; the messages behind it are the message task's to check.
  std::vector<std::vector<uint8_t>> Drain() {
    std::vector<std::vector<uint8_t>> received;
    cBuffer buffer(4096, 16);
    while (reader.Read(buffer) == 0) {
      Archive ar(Archive::load, uint32_t(buffer.GetLength()), buffer.GetData());
      while (!ar.isEOF()) {
        MsgPackage envelope;
        if (envelope.serializeWithHead(ar).isFailed() || envelope.data_len < 0 ||
            envelope.data_len > ar.getSurplusCount())
          std::abort();
        const uint8_t* payload = ar.getCurPtr();
        if (envelope.comm_event == 2) received.emplace_back(payload, payload + envelope.data_len);
        ar.seek(Archive::current, envelope.data_len);
      }
    }
    return received;
  }

  cQuietLog log;
  std::filesystem::path start;
  cConfigFiles files;
  std::unique_ptr<cPublishedConfig> config;
  cDetectEntityList table;
  cQueue queue;
  cQueueHandle reader;
  cCountingConnectInf inf;
  cFakeCommTask* fake = nullptr;
  std::unique_ptr<cBackTask> comm;
  cMsgTask collectTask;
  cCollectProc collect;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static cProcess* process = new cProcess;
  if (size < 1 || size > 0xFFFF) return 0;
  const uint8_t way = bytes[0];
  const uint8_t* data = bytes + 1;
  const size_t length = size - 1;
  const int32_t source = way & 1 ? kCommSvr : kPeer;
  if ((way & 2) == 0) {
    process->Receive(source, data, int32_t(length));
    // Data pass whole or not at all.
    for (const std::vector<uint8_t>& passed : process->Drain())
      if (passed.size() != length || std::memcmp(passed.data(), data, length) != 0) std::abort();
    return 0;
  }
  if (length < 4) return 0;
  const MsgHead head = BaseMsg::getMsgHead(data, length);
  // The message task hands a processor only heads that fit their bytes.
  if (head.len < 4 || head.len > length) return 0;
  process->collect.ProcessMsg(data, head, source);
  return 0;
}
