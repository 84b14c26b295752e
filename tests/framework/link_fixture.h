// The link to the communication server over a fake comm task, as the main
// task wires it: Comm00 with its link processor writing into a real
// LOGIC_Q, the peer entity table and the connection interface published.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/link/back_proc.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/detect_entity_list.h"
#include "framework/task/buffer.h"
#include "framework/task/queue.h"
#include "message/msg_frame.h"
#include "tests/common/bytes.h"
#include "tests/framework/fake_comm_task.h"
#include "tests/framework/link_env.h"
#include "tests/message/wire_bytes.h"

// A back task over a fake comm task, started up in the constructor.
struct cComm00 {
  explicit cComm00(cFakeCommTask* comm = new cFakeCommTask, const char* name = "Comm00")
      : fake(comm), factory(comm) {
    task = std::make_unique<cBackTask>(name, "SVR_BASIC");
  }
  cFakeCommTask* fake;
  cFakeCommTaskFactory factory;
  std::unique_ptr<cBackTask> task;
};

// One frame read back from LOGIC_Q: its envelope and the bytes behind it.
struct cReadFrame {
  MsgPackage envelope;
  Bytes bytes;
};

// Every frame the reader finds in its queue now.
inline std::vector<cReadFrame> ReadFrames(cQueueHandle& queue) {
  std::vector<cReadFrame> frames;
  cBuffer buffer(4096, 16);
  while (queue.Read(buffer) == 0) {
    FrameReader reader(buffer.GetData(), uint32_t(buffer.GetLength()));
    for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
      if (step == FrameReader::kFrame) {
        frames.push_back({});
        frames.back().envelope = &reader.package();
      } else if (step == FrameReader::kMessage) {
        const uint8_t* m = reader.messageBytes();
        frames.back().bytes.insert(frames.back().bytes.end(), m, m + reader.messageHead().len);
      } else if (step != FrameReader::kFrameEnd) {
        ADD_FAILURE() << "a frame that does not walk: " << step;
        break;
      }
    }
  }
  return frames;
}

class cLink {
 public:
  explicit cLink(int32_t tableCapacity = 64)
      : m_table(tableCapacity),
        m_queue(nullptr, "LOGIC_Q", cQueue::kAnyLength, 1 << 22, 1024),
        m_reader(&m_readerTask, &m_queue),
        m_inf(m_comm.task.get(), 1000) {
    g_pDetectEntityList.store(&m_table);
    g_pConnectInf.store(&m_inf);
    m_comm.fake->endless = true;
    m_proc = new cTransBackProc(m_comm.task.get(), nullptr, &m_queue);
    m_comm.task->SetBackProc(m_proc);
  }
  ~cLink() {
    g_pConnectInf.store(nullptr);
    g_pDetectEntityList.store(nullptr);
  }

  cFakeCommTask& Fake() { return *m_comm.fake; }
  cBackTask& Task() { return *m_comm.task; }
  cBackProc& Proc() { return *m_proc; }
  cDetectEntityList& Table() { return m_table; }
  cQueue& Queue() { return m_queue; }
  int32_t Status() { return m_proc->GetLinkStatus()->GetStatus(); }

  static MSG_PARA_STRUCT Desc(int32_t source, int32_t length = 0, int32_t kind = 0, uint8_t link = 0) {
    MSG_PARA_STRUCT desc = zeroDescriptor();
    desc.link = link;
    desc.source_entity = source;
    desc.dest_entity = kOwnEntity;
    desc.data_len = length;
    desc.kind = kind;
    return desc;
  }
  void Receive(int32_t source, const Bytes& bytes, uint8_t link = 0) {
    Fake().Raise(2, Desc(source, int32_t(bytes.size()), 0, link), bytes.data());
  }
  void LinkStatus(int32_t status, uint8_t link = 0) { Fake().Raise(1, Desc(0, 0, status, link)); }
  // Connected, the login sent at an idle pump and accepted.
  void LogIn() {
    LinkStatus(2);
    Task().PumpOnce();
    Receive(kCommSvr, {5, 0, 40, 0, 0});
  }

  // Every frame written into LOGIC_Q since the last call.
  std::vector<cReadFrame> Frames() { return ReadFrames(m_reader); }

 private:
  cDetectEntityList m_table;
  cTaskInfo m_readerTask{"BASIC_LOGIC", 0, 60};
  cQueue m_queue;
  cQueueHandle m_reader;
  cComm00 m_comm;
  cCommConnectInf m_inf;
  cBackProc* m_proc = nullptr;
};
