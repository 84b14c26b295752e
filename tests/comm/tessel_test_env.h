// What the comm task's tests share: the configuration files of client
// processes and of the stand-in communication server, one comm system and
// comm task per process, recorders behind the task's callbacks, and
// pumping until a condition holds.
//
// Every process has a folder of its own under the test's folder: its main
// file commlc.cfg ([COMMCFG], the link sections, [COMMTASK]) and the
// service, host and entity files it names. The stand-in listens on a free
// port; the clients' service file names that port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/comm_system.h"
#include "comm/tcp_comm_supply.h"
#include "comm/tessel_task_impl.h"
#include "tests/common/temp_folder.h"
#include "tools/commsvr/stand_in_server.h"

namespace COMM_IMPL {

constexpr int32_t kServerEntity = 1000;
constexpr int32_t kEntityA = 1001;
constexpr int32_t kEntityB = 2001;

// The files of one process in folder/name: [COMMCFG] for entity, then
// mainTail; the service file with "comm_tcp = <port> 1024 3" and
// serviceTail. The main file's path.
std::string WriteProcessFiles(const cTempFolder& folder, const std::string& name, int32_t entity, int port,
                              const std::string& mainTail, const std::string& serviceTail = "");

// The link and [COMMTASK] sections of a client: links 0, 1 or 2 named by
// CLIENT_SOCKET and CLIENT_SOCKET2; the extra [COMMTASK] lines, which win
// over the defaults behind them (COMSVR_ID 1000 on both links); QUEUE_SIZE
// 64 unless the extra lines name the key (a comment line does).
std::string ClientSections(int links, const std::string& commtask = "");

// The main file of the stand-in (entity 1000, [SERVER] commsvr, an access
// file admitting 127.0.0.1) with its port 0.
std::string WriteStandInFiles(const cTempFolder& folder);

// A port that was free for datagrams a moment ago.
int FreeDatagramPort();

struct RecordedEvent {
  int event = 0;
  MSG_PARA_STRUCT desc{};
  std::vector<uint8_t> data;
};

struct RecordedText {
  std::string address;
  int port = 0;
  std::string text;
};

// The loopback transport, with sends that can be made to fail: a send
// after FailSendsFrom(n) has let n more through fails. It counts the looks
// at a socket without a wait.
class FailableSupply : public CTCPCommSupply {
 public:
  int SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) override;
  int SelectReadNow(SocketHandle handle, bool* writable) override {
    ++m_looks;
    return CTCPCommSupply::SelectReadNow(handle, writable);
  }
  void FailSendsFrom(int passing) { m_passing = passing; }
  int Looks() const { return m_looks.load(); }

 private:
  std::atomic<int> m_passing{-1};
  std::atomic<int> m_looks{0};
};

// One process: a comm system of its own over its own transport, and a comm
// task over it whose callbacks record into this object. The task's link
// callbacks lock linkLocks[link].
class TesselProcess {
 public:
  TesselProcess();
  ~TesselProcess();
  TesselProcess(const TesselProcess&) = delete;
  TesselProcess& operator=(const TesselProcess&) = delete;

  // Startup of the comm system, then the task's Start: the task's result
  // (or -1 when the comm system did not start).
  int Start(const std::string& mainFile, const char* serviceName = nullptr);
  CTesselTask& Task() { return *m_task; }
  FailableSupply& Transport() { return m_transport; }
  CCommSystem& System() { return m_system; }

  std::vector<RecordedEvent> Events(int event);
  int Count(int event);
  // The events of a link's connection status, in order.
  std::vector<int32_t> LinkStatuses(int link);
  std::vector<RecordedText> Texts();
  void ClearEvents();

  std::mutex linkLocks[2];

 private:
  friend int RecordEvent(uint32_t, int, const MSG_PARA_STRUCT*, const void*);
  friend int RecordText(uint32_t, int, const char*, int, const char*);
  void Add(int event, const MSG_PARA_STRUCT* desc, const void* data);
  void AddText(const char* address, int port, const char* text);

  int m_slot = -1;
  FailableSupply m_transport;
  CCommSystem m_system;
  std::unique_ptr<CTesselTask> m_task;
  std::mutex m_guard;
  std::vector<RecordedEvent> m_events;
  std::vector<RecordedText> m_texts;
};

// Pumps both links of every process, round after round, until condition
// holds: true, or false once timeoutMs of real time have passed.
bool PumpUntil(std::initializer_list<TesselProcess*> processes, const std::function<bool()>& condition,
               int timeoutMs = 5000);
// Pumps rounds times (for what must not happen).
void PumpRounds(std::initializer_list<TesselProcess*> processes, int rounds);

// The stand-in's events of one kind.
std::vector<StandInEvent> EventsOf(CStandInServer& server, StandInEventKind kind);

// A datagram socket of the test on 127.0.0.1.
class DatagramPeer {
 public:
  DatagramPeer();
  ~DatagramPeer();
  int Port() const { return m_port; }
  bool Send(int port, const void* bytes, int length);
  bool Send(int port, const std::string& text) { return Send(port, text.c_str(), int(text.size()) + 1); }
  // One datagram within timeoutMs, or false.
  bool Receive(std::string* datagram, int timeoutMs = 2000);

 private:
  CTCPCommSupply m_transport;
  SocketHandle m_handle = kInvalidSocket;
  int m_port = 0;
};

}  // namespace COMM_IMPL
