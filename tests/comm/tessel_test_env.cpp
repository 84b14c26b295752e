/*
 * Runs several client processes of the comm task inside one test program. Each TesselProcess
 * claims a slot in a global table and gives the slot number to its task as callback context; the
 * plain-function callbacks turn that number back into the object, to lock a link mutex or record
 * an event. A test writes the configuration files, starts the processes and pumps their tasks
 * until the records, guarded by one mutex per process, show what it waits for.
 */
#include "tests/comm/tessel_test_env.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace COMM_IMPL {
namespace {

constexpr int kSlots = 16;
std::atomic<TesselProcess*> g_processes[kSlots];

// A process that got no slot has the context uint32_t(-1), 4294967295, which fails the range test;
// like a freed slot it gives null, and the callbacks then do nothing.
TesselProcess* ProcessOf(uint32_t context) { return context < kSlots ? g_processes[context].load() : nullptr; }

int LockLink(uint32_t context, int link) {
  if (TesselProcess* p = ProcessOf(context)) p->linkLocks[link].lock();
  return 0;
}
int UnlockLink(uint32_t context, int link) {
  if (TesselProcess* p = ProcessOf(context)) p->linkLocks[link].unlock();
  return 0;
}
int LockLink0(uint32_t context) { return LockLink(context, 0); }
int UnlockLink0(uint32_t context) { return UnlockLink(context, 0); }
int LockLink1(uint32_t context) { return LockLink(context, 1); }
int UnlockLink1(uint32_t context) { return UnlockLink(context, 1); }

}  // namespace

// Stands outside the unnamed namespace because the header befriends it; a function of that name
// inside would be another one, without access to Add.
int RecordEvent(uint32_t context, int event, const MSG_PARA_STRUCT* desc, const void* data) {
  if (TesselProcess* p = ProcessOf(context)) p->Add(event, desc, data);
  return 0;
}

int RecordText(uint32_t context, int, const char* address, int port, const char* text) {
  if (TesselProcess* p = ProcessOf(context)) p->AddText(address, port, text);
  return 0;
}

// serviceTail continues the [SERVICE] section, while mainTail has to open a section itself or its
// lines would fall into [COMMCFG].
std::string WriteProcessFiles(const cTempFolder& folder, const std::string& name, int32_t entity, int port,
                              const std::string& mainTail, const std::string& serviceTail) {
  folder.Write(name + "/commsvc.cfg", "[SERVICE]\ncomm_tcp = " + std::to_string(port) + " 1024 3\n" + serviceTail);
  folder.Write(name + "/commhost.cfg", "[HOSTS]\nsvr = 127.0.0.1\nlo = 127.0.0.1\n");
  folder.Write(name + "/entity.cfg", "[ENTITY]\n" + std::to_string(entity) + " = lo\n");
  return folder.Write(name + "/commlc.cfg",
                      "[COMMCFG]\n"
                      "SERVICE = commsvc.cfg\n"
                      "HOST = commhost.cfg\n"
                      "ENTITY = entity.cfg\n"
                      "ENTITY_ID = " + std::to_string(entity) + "\n"
                      "LOCAL_HOST_NAME = lo\n"
                      "CONN_CNT = 16\n"
                      "MAX_DELAY = 10000\n"
                      "CHECK_GW = 0\n" + mainTail);
}

std::string ClientSections(int links, const std::string& commtask) {
  // commtask must be empty or end with a line break, or the next line added would run into its
  // last one.
  std::string text =
      "[CLIENT]\n"
      "commlink = comm_tcp svr 3000\n"
      "commlink_2 = comm_tcp svr 3000\n"
      "[COMMTASK]\n" + commtask;
  if (links >= 1) text += "CLIENT_SOCKET = commlink\n";
  if (links >= 2) text += "CLIENT_SOCKET2 = commlink_2\n";
  text += "COMSVR_ID = 1000\nCOMSVR_ID2 = 1000\n";
  if (commtask.find("QUEUE_SIZE") == std::string::npos) text += "QUEUE_SIZE = 64\n";
  return text;
}

std::string WriteStandInFiles(const cTempFolder& folder) {
  folder.Write("svr/access.cfg", "[ENABLE]\nCOUNT = 1\n127.0.0.1 = 1\n");
  return WriteProcessFiles(folder, "svr", kServerEntity, 0, "[SERVER]\ncommsvr = comm_tcp access.cfg\n");
}

int FreeDatagramPort() {
  CTCPCommSupply transport;
  SocketHandle handle = kInvalidSocket;
  if (transport.CreateSocket(&handle, kDatagramSocket) != 0) return 0;
  transport.Bind(handle, "127.0.0.1", 0);
  const int port = transport.GetLocalPort(handle);
  transport.CloseSocket(handle);
  return port;
}

// ---- the process -----------------------------------------------------------

int FailableSupply::SendAll(SocketHandle handle, const void* bytes, int* length, int timeoutMs) {
  // A negative m_passing means no limit. A failed exchange reloads passing, so two threads cannot
  // take the same count. passing keeps the value from before the decrement: after FailSendsFrom(1)
  // the next send reads 1, stores 0 and still goes out; the one after it reads 0 and fails.
  int passing = m_passing.load();
  while (passing > 0 && !m_passing.compare_exchange_weak(passing, passing - 1)) {
  }
  if (passing == 0) {
    *length = 0;
    return -1;
  }
  return CTCPCommSupply::SendAll(handle, bytes, length, timeoutMs);
}

TesselProcess::TesselProcess() {
  for (int i = 0; i < kSlots && m_slot < 0; ++i) {
    // A failed exchange overwrites none with the pointer it found, so each try needs a fresh null.
    // With all 16 slots taken, m_slot stays -1.
    TesselProcess* none = nullptr;
    if (g_processes[i].compare_exchange_strong(none, this)) m_slot = i;
  }
  m_system.SetSupply(&m_transport);
  m_task = std::make_unique<CTesselTask>(&m_system);
  m_task->SetCallbackContext(uint32_t(m_slot));
  m_task->SetLockFunction(0, LockLink0);
  m_task->SetUnlockFunction(0, UnlockLink0);
  m_task->SetLockFunction(1, LockLink1);
  m_task->SetUnlockFunction(1, UnlockLink1);
  m_task->SetEventCallback(RecordEvent);
  m_task->SetTextCallback(RecordText);
}

TesselProcess::~TesselProcess() {
  // The task goes first, while the slot still leads here, so callbacks during its teardown find
  // their locks and recorder. Left to member order, it would outlive m_events and m_guard, which
  // are declared after it.
  m_task.reset();
  if (m_slot >= 0) g_processes[m_slot] = nullptr;
}

int TesselProcess::Start(const std::string& mainFile, const char* serviceName) {
  if (m_system.Startup(mainFile.c_str(), 1) != 0) return -1;
  return m_task->Start(mainFile.c_str(), nullptr, serviceName);
}

void TesselProcess::Add(int event, const MSG_PARA_STRUCT* desc, const void* data) {
  RecordedEvent e;
  e.event = event;
  // desc must not be null. Descriptor and bytes are copied, so the record does not depend on the
  // caller's memory.
  e.desc = *desc;
  if (data != nullptr && desc->data_len > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    e.data.assign(bytes, bytes + desc->data_len);
  }
  std::lock_guard guard(m_guard);
  m_events.push_back(std::move(e));
}

void TesselProcess::AddText(const char* address, int port, const char* text) {
  std::lock_guard guard(m_guard);
  m_texts.push_back({address, port, text});
}

std::vector<RecordedEvent> TesselProcess::Events(int event) {
  std::lock_guard guard(m_guard);
  std::vector<RecordedEvent> out;
  for (const RecordedEvent& e : m_events)
    if (e.event == event) out.push_back(e);
  return out;
}

int TesselProcess::Count(int event) {
  std::lock_guard guard(m_guard);
  return int(std::count_if(m_events.begin(), m_events.end(), [&](const RecordedEvent& e) { return e.event == event; }));
}

std::vector<int32_t> TesselProcess::LinkStatuses(int link) {
  std::vector<int32_t> statuses;
  // Events takes m_guard itself; holding it here too would lock a non-recursive mutex twice.
  for (const RecordedEvent& e : Events(EVT_CONNECT_STATUS))
    if (e.desc.link == link) statuses.push_back(e.desc.kind);
  return statuses;
}

std::vector<RecordedText> TesselProcess::Texts() {
  std::lock_guard guard(m_guard);
  return m_texts;
}

void TesselProcess::ClearEvents() {
  std::lock_guard guard(m_guard);
  m_events.clear();
  m_texts.clear();
}

// ---- pumping ---------------------------------------------------------------

bool PumpUntil(std::initializer_list<TesselProcess*> processes, const std::function<bool()>& condition,
               int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Tested before the deadline, so a condition met by the last round still counts, even when
    // time has run out.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    bool busy = false;
    // Pump stands left of the ||, so both links are pumped even when busy is already true. Only a
    // round without a result of 1 sleeps.
    for (TesselProcess* p : processes)
      for (int link = 0; link < 2; ++link) busy = p->Task().Pump(link) == 1 || busy;
    if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void PumpRounds(std::initializer_list<TesselProcess*> processes, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    for (TesselProcess* p : processes)
      for (int link = 0; link < 2; ++link) p->Task().Pump(link);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::vector<StandInEvent> EventsOf(CStandInServer& server, StandInEventKind kind) {
  std::vector<StandInEvent> out;
  for (const StandInEvent& e : server.Events())
    if (e.kind == kind) out.push_back(e);
  return out;
}

// ---- a datagram peer -------------------------------------------------------

DatagramPeer::DatagramPeer() {
  if (m_transport.CreateSocket(&m_handle, kDatagramSocket) != 0) return;
  m_transport.Bind(m_handle, "127.0.0.1", 0);
  m_port = m_transport.GetLocalPort(m_handle);
}

DatagramPeer::~DatagramPeer() {
  if (m_handle != kInvalidSocket) m_transport.CloseSocket(m_handle);
}

bool DatagramPeer::Send(int port, const void* bytes, int length) {
  int n = length;
  return m_transport.SendTo(m_handle, bytes, &n, 1000, "127.0.0.1", port) == 0 && n == length;
}

bool DatagramPeer::Receive(std::string* datagram, int timeoutMs) {
  char buffer[4096];
  int length = sizeof buffer;
  char address[kAddressTextSize];
  int port = 0;
  if (m_transport.RecvFrom(m_handle, buffer, &length, timeoutMs, address, &port) != 0 || length <= 0) return false;
  // Zero bytes are kept: the text "ab" sent through the string form of Send arrives as 3 bytes. An
  // empty datagram counts as none.
  datagram->assign(buffer, size_t(length));
  return true;
}

}  // namespace COMM_IMPL
