// The comm task's life: start-up from [COMMTASK], the link state machine
// that Pump drives, reset and release, the figures and the trace.
#include "comm/tessel_task_impl.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>

#include "comm/client_socket.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/ini_file.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

// Each Pump call holds its link's gate, carries out a pending reset, takes one step of the
// connection state machine and then delivers one received record. Link 0's pump also serves the
// work both links share: the text service, the log queue and the entity check. Start must succeed
// before Pump does any work, and after ReleaseLinks the task cannot be started again. Wait and
// WakeLink meet through two atomic flags and a wake handle, so that work given from another thread
// ends an idle wait. The queues, the text service and the trace file are touched by several
// threads and have guards apart from the gates.
constexpr char kSection[] = "COMMTASK";

// The local clock time of seconds.
std::tm LocalTime(int32_t seconds) {
  const time_t t = seconds;
  // Zeroed, so a failed conversion prints as midnight. localtime_r fills this buffer and not the
  // library's shared one, which other threads may be using.
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

// Without a system here, Start takes the process-wide one. Memory that runs out gives null, not an
// exception.
ITesselTask* CreateTesselTaskObject() { return new (std::nothrow) CTesselTask(nullptr); }

ITesselTask* CreateTesselTaskObjectFor(ICommSystem* system) { return new (std::nothrow) CTesselTask(system); }

CTesselTask::CTesselTask(ICommSystem* system) : m_system(system) {}

// The wake handles go last, because ReleaseLinks still signals them. If the links were released
// earlier, that call returns at once and only the trace and the handles are left to close.
CTesselTask::~CTesselTask() {
  ReleaseLinks();
  SetTraceFile(nullptr);
  for (Link& l : m_links)
    if (m_waitTransport != nullptr && l.wake != kInvalidSocket) m_waitTransport->CloseWakeHandle(l.wake);
}

// ---- callbacks -------------------------------------------------------------

void CTesselTask::SetLockFunction(int link, TASK_LOCK_CALLBACK lock) {
  // A link other than -1, 0 and 1 changes no callback; the present ones are just applied again.
  if (link == -1 || link == 0) m_lock[0] = lock;
  if (link == -1 || link == 1) m_lock[1] = lock;
  ApplyQueueCallbacks();
}

void CTesselTask::SetUnlockFunction(int link, TASK_LOCK_CALLBACK unlock) {
  if (link == -1 || link == 0) m_unlock[0] = unlock;
  if (link == -1 || link == 1) m_unlock[1] = unlock;
  ApplyQueueCallbacks();
}

void CTesselTask::SetCallbackContext(uint32_t context) {
  m_context = context;
  ApplyQueueCallbacks();
}

// The log queue goes with link 0.
void CTesselTask::ApplyQueueCallbacks() {
  // Read once, so that all the queues get the same context even if another thread sets a new one
  // meanwhile.
  const uint32_t context = m_context;
  for (int i = 0; i < kLinkCount; ++i) {
    for (CRingQueue* q : {&m_links[i].recv, &m_links[i].send}) {
      q->SetLockFunction(m_lock[i]);
      q->SetUnlockFunction(m_unlock[i]);
      q->SetContext(context);
    }
  }
  m_log.SetLockFunction(m_lock[0]);
  m_log.SetUnlockFunction(m_unlock[0]);
  m_log.SetContext(context);
}

int CTesselTask::SetEventCallback(TASK_EVENT_CALLBACK callback) {
  m_eventCallback = callback;
  return 1;
}

int CTesselTask::SetTextCallback(TASK_TEXT_CALLBACK callback) {
  m_textCallback = callback;
  return 1;
}

void CTesselTask::Raise(int event, const MSG_PARA_STRUCT& desc, const void* data) {
  // The pointer is loaded once: the null test and the call then use the same value, even if
  // SetEventCallback replaces it in between.
  const TASK_EVENT_CALLBACK callback = m_eventCallback;
  if (callback != nullptr) callback(m_context, event, &desc, data);
}

void CTesselTask::RaiseLinkEvent(int event, int link, int32_t status) {
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(link);
  // The kind field carries what the event list calls the status.
  desc.kind = status;
  Raise(event, desc, nullptr);
}

int32_t CTesselTask::Now() { return m_system != nullptr ? m_system->GetTime(nullptr) : 0; }

// ---- start -----------------------------------------------------------------

int CTesselTask::Start(const char* path, const char* clientSocket, const char* serviceName) {
  if (m_system == nullptr) m_system = GetCommSystem(0);
  if (m_system == nullptr) return SOCKET_ERR_PROG_FATAL;
  // m_released is not cleared here, so a released task refuses every later Start.
  if (m_released) return SOCKET_ERR_INVALID_CALL;
  CIniFile file;
  if (path == nullptr || file.Open(path) != 0) return SOCKET_ERR_CFG_FAIL;

  // The sizes first: a configuration that cannot be met leaves nothing made.
  const int kilobytes = file.GetInt(kSection, "QUEUE_SIZE");
  // The limit keeps the product below within an int: 2097151 * 1024 is 2147482624, while one
  // kilobyte more would give 2147483648 and overflow.
  if (kilobytes > kMaxQueueKilobytes) return SOCKET_ERR_CFG_FAIL;
  // A missing key (-1) and 0 both give the default size.
  const int queueBytes = kilobytes > 0 ? kilobytes * 1024 : kDefaultQueueBytes;

  {
    std::lock_guard text(m_textGuard);
    if (m_text != nullptr) m_text->Release();
    m_text = nullptr;
  }
  // A second Start drops the links of the first. Holding each gate keeps that link's pump out
  // while its interfaces go.
  for (Link& l : m_links) {
    std::scoped_lock gate(l.gate);
    ReleaseInterfaces(l);
    l.state = kLinkStart;
    l.work.reset();
    l.workSize = 0;
    // 0 means no break yet, so the first break after a start reconnects without waiting.
    l.lastBreak = l.waitBegan = 0;
  }

  char value[kLineSize];
  for (int i = 0; i < kLinkCount; ++i) {
    char name[kLineSize] = {};
    if (clientSocket != nullptr)
      std::snprintf(name, sizeof name, "%s%s", clientSocket, i == 0 ? "" : "_2");
    else if (file.GetString(kSection, i == 0 ? "CLIENT_SOCKET" : "CLIENT_SOCKET2", value, sizeof value) != nullptr)
      CopyText(name, sizeof name, value);
    // A link without a name, or whose interface cannot be made, does not fail Start. Its client
    // stays null, Pump skips its connection step and HasLink answers false.
    if (name[0] == '\0') continue;
    ICommInterface* made = nullptr;
    if (m_system->CreateInterface(name, &made) != 0 || made == nullptr) continue;
    // Only a client link can be one: anything else goes back.
    if (made->GetType() != kClientInterface) {
      made->Release();
      continue;
    }
    m_links[i].client = static_cast<IClientInterface*>(made);
    // The link number goes into the top byte, so the two links log in with different sources:
    // entity 5 gives 0x00000005 on link 0 and 0x01000005 on link 1.
    m_links[i].client->SetLoginSource(int32_t(uint32_t(m_system->GetLocalEntity()) | uint32_t(i) << 24));
  }

  const char* service = serviceName;
  // service may now point into value, so the interface must be made before INT_NAME is read into
  // the same buffer below.
  if (service == nullptr && file.GetString(kSection, "MSG_SERVICE", value, sizeof value) != nullptr) service = value;
  if (service != nullptr) {
    IPacketDataInterface* text = nullptr;
    // The interface is made outside the guard, which covers only the change of the pointer. A
    // failure leaves m_text null and Start goes on.
    if (m_system->CreateServiceInterface(service, &text) == 0) {
      std::lock_guard guard(m_textGuard);
      m_text = text;
    }
  }

  // GetInt reads a missing key as -1.
  m_remoteLog = file.GetInt(kSection, "ENABLE_LOG") != 0;
  // Only an explicit 0 switches this off; a missing key leaves it on.
  m_snmp = file.GetInt(kSection, "ENABLE_SNMP") != 0;
  const int server0 = file.GetInt(kSection, "COMSVR_ID");
  const int server1 = file.GetInt(kSection, "COMSVR_ID2");
  m_links[0].serverEntity = server0 > 0 ? server0 : 0;
  m_links[1].serverEntity = server1 > 0 ? server1 : 0;
  const int breakWindow = file.GetInt(kSection, "NETBR_TIME");
  // Here 0 is a valid setting and switches the break window off; only a missing or negative value
  // takes the default.
  m_breakWindow = breakWindow >= 0 ? breakWindow : kDefaultBreakWindow;
  const int reconnectWait = file.GetInt(kSection, "NETRC_TIME");
  m_reconnectWait = reconnectWait >= 0 ? reconnectWait : kDefaultReconnectWait;
  if (file.GetString(kSection, "INT_NAME", value, sizeof value) != nullptr) CopyText(m_name, kNameSize, value);
  else CopyText(m_name, kNameSize, "COMM_TASK");
  file.Close();

  m_queueBytes = queueBytes;
  // After the first failure the && skips the remaining allocations.
  bool allocated = true;
  for (Link& l : m_links) {
    allocated = allocated && l.recv.Alloc(queueBytes) == 1;
    std::lock_guard send(l.sendGuard);
    allocated = allocated && l.send.Alloc(queueBytes) == 1;
  }
  {
    std::lock_guard log(m_logGuard);
    allocated = allocated && m_log.Alloc(queueBytes) == 1;
  }
  for (int i = 0; i < kLinkCount; ++i) allocated = allocated && PrepareDataBuffer(i, kWorkBufferSize) == 1;
  if (!allocated) return SOCKET_ERR_NO_MEM;
  // Once only: a second Start keeps the handles of the first.
  if (m_waitTransport == nullptr && (m_waitTransport = m_system->GetWaitTransport()) != nullptr)
    for (Link& l : m_links) m_waitTransport->CreateWakeHandle(&l.wake);
  ApplyQueueCallbacks();
  // Set last: until then Pump returns 0, so a pumping thread that is already running does not
  // touch queues that are not yet allocated.
  m_started = true;
  return SOCKET_SUCCESS;
}

int CTesselTask::PrepareDataBuffer(int link, int size) {
  if (!ValidLink(link)) return 0;
  Link& l = m_links[link];
  // The buffer only grows; one that is large enough stays, contents included.
  if (l.work != nullptr && l.workSize >= size) return 1;
  // The old buffer goes before the new one is allocated, so its contents are lost. workSize drops
  // to 0 with it, so that a failure below leaves the two in agreement.
  l.work.reset();
  l.workSize = 0;
  if (size < 1) return 0;
  l.work.reset(new (std::nothrow) uint8_t[size_t(size)]);
  if (l.work == nullptr) return 0;
  l.workSize = size;
  return 1;
}

// ---- the pump --------------------------------------------------------------

int CTesselTask::Pump(int link) {
  if (!ValidLink(link)) return PUMP_STATUS_FATALERROR;
  Link& l = m_links[link];
  std::lock_guard gate(l.gate);
  // Tested under the gate, which ReleaseLinks holds when it sets m_released: a step that gets past
  // this line cannot have its link released by another thread.
  if (m_released || !m_started) return 0;
  const int32_t now = Now();
  // Before the step, so that a reset link begins its new connection in this same call.
  CarryOutReset(link);
  int result = l.client != nullptr ? StepLink(link, now) : 0;
  const int delivered = DeliverStep(link);
  // What the step answered takes precedence; the delivery's result counts only when the step was
  // idle. A step of 0 and a delivery of 1 make 1, so the caller pumps again.
  if (result == 0) result = delivered;
  // The work shared by both links falls to link 0 alone. The entities are checked only when the
  // step, the delivery and the log all had nothing to do.
  if (link == 0 && result != PUMP_STATUS_FATALERROR) {
    ServeTextService();
    // The log step leaves the result as it is.
    if (result == 0 && LogStep() == 0) CheckEntities();
  }
  return result;
}

// Moves the link from start through connecting to connected, and after a failure through broken,
// perhaps waiting, back to start. Each call handles the present state only; 1 asks for another
// pump at once. The caller holds the gate and has checked that the client is not null.
int CTesselTask::StepLink(int link, int32_t now) {
  Link& l = m_links[link];
  switch (l.state) {
    case kLinkStart:
      // If the attempt cannot begin, the state stays and the next pump tries again.
      if (l.client->BeginConnect() == 0) l.state = kLinkConnecting;
      TraceMessage("Begin to connect ...\n");
      return 1;
    case kLinkConnecting: {
      IDataInterface* channel = nullptr;
      const int result = l.client->ContinueConnect(&channel);
      // The attempt is still under way: the state stays as it is.
      if (result == SOCKET_ERR_NO_DATA) return 0;
      // Success without a channel counts as a failure too.
      if (result != 0 || channel == nullptr) {
        l.state = kLinkBroken;
        TraceMessage("Fail to connect NRC=%d!\n", result);
        CLIENT_ADDR_STRUCT address;
        int failure = 0;
        // The gate the step holds is taken again.
        if (GetConnectAttempt(link, &address, &failure)) {
          MSG_PARA_STRUCT desc = zeroDescriptor();
          desc.link = uint8_t(link);
          desc.kind = failure != 0 ? failure : result;
          desc.data_len = int32_t(sizeof address);
          // address is a local, so the data pointer is good only during the callback.
          Raise(EVT_CONNECT_FAILED, desc, &address);
        }
        return 1;
      }
      // The link owns the channel from here on and must release it: after a break, on a reset or
      // with the interfaces.
      l.data = channel;
      {
        std::lock_guard send(l.sendGuard);
        l.connected = true;
      }
      l.state = kLinkConnected;
      m_system->SetSnmpStatus(m_name, 1, 0, 0);
      RaiseLinkEvent(EVT_CONNECT_STATUS, link, 2);
      TraceMessage("Connected!\n");
      return 1;
    }
    case kLinkConnected: {
      const int result = ExchangeStep(link, now);
      if (result == PUMP_STATUS_FATALERROR || result == PUMP_STATUS_NETERROR) {
        // Posters are shut out at once, but the channel itself is released by the next step, in
        // the broken state.
        Disconnect(l);
        l.state = kLinkBroken;
        m_system->SetSnmpStatus(m_name, 2, 0, 0);
        RaiseLinkEvent(EVT_CONNECT_STATUS, link, 0);
      }
      return result;
    }
    case kLinkBroken: {
      Disconnect(l);
      if (l.data != nullptr) l.data->Release();
      l.data = nullptr;
      // A second break within the window waits before connecting again.
      const bool again = l.lastBreak > 0 && m_breakWindow > 0 && now - l.lastBreak < m_breakWindow;
      // With a window of 5 and a wait of 10, breaks at 100 and 103 are 3 seconds apart, so the
      // link waits until 113. Breaks at 100 and 105 are not within the window and it connects
      // again at once. A failed connection attempt passes through here too and counts as a break.
      if (again) {
        l.state = kLinkWaiting;
        l.waitBegan = now;
      } else {
        l.state = kLinkStart;
      }
      // Set after the test above, which needs the time of the break before this one.
      l.lastBreak = now;
      std::lock_guard send(l.sendGuard);
      l.send.Reset();  // what was not sent is dropped
      return 0;
    }
    case kLinkWaiting:
      // A reconnect wait of 0 lets the link go on at the first pump.
      if (l.waitBegan > 0 && m_reconnectWait > 0 && now - l.waitBegan < m_reconnectWait) return 0;
      l.state = kLinkStart;
      l.waitBegan = 0;
      return 1;
    default:
      // An unknown state is led through the broken one, which releases the channel and starts
      // afresh.
      l.state = kLinkBroken;
      return 0;
  }
}

// ---- the idle wait ---------------------------------------------------------

void CTesselTask::WakeLink(int link) {
  Link& l = m_links[link];
  // The flag must be set before waiting is read, the mirror of the order in Wait. The other way
  // round, each side could miss the other and the pump would sleep out its time-out with work in
  // the queue.
  l.workGiven.store(true);
  if (l.waiting.load() && m_waitTransport != nullptr) m_waitTransport->SignalWakeHandle(l.wake);
}

void CTesselTask::SetWatchHandle(int handle) {
  // A Wait that has already loaded the old handle keeps it; the new one counts from the next Wait.
  m_watch.store(handle);
  // A send that waits for the link to take its bytes ends for it too: a
  // stalled link does not hold the shutdown up for its send time-out.
  if (m_system != nullptr)
    if (ICommSupport* transport = m_system->GetWaitTransport()) transport->SetStopHandle(handle);
}

int CTesselTask::Wait(int link, int timeoutMs) {
  if (!ValidLink(link)) return 0;
  Link& l = m_links[link];
  // Released, there is nothing left to wait for.
  if (m_released) return 1;
  ICommSupport* transport = m_waitTransport;
  // Without a transport nothing can end the wait early: the full time is slept and the answer is
  // 0.
  if (transport == nullptr) {
    if (m_system != nullptr) m_system->Sleep(timeoutMs);
    return 0;
  }
  l.waiting.store(true);
  bool ready = l.workGiven.exchange(false);
  SocketHandle handles[3];
  int count = 0;
  bool channelWatched = false;
  if (!ready) {
    // The gate is held only while the handles are gathered, so the release and the figures are not
    // blocked during the wait itself.
    std::lock_guard gate(l.gate);
    SocketHandle handle = kInvalidSocket;
    if (l.data != nullptr && l.data->GetWaitHandle(transport, &handle) == 1) ready = true;
    channelWatched = handle != kInvalidSocket;
    // The channel takes index 0 even when it has no valid handle, because readable[0] below is
    // read as the channel's. With the text service and the watched handle, three entries are the
    // most.
    handles[count++] = handle;
    if (link == 0) {
      std::lock_guard text(m_textGuard);
      if (m_text != nullptr && m_text->GetWaitHandle(transport, &handle) == 0) handles[count++] = handle;
    }
  }
  handles[count++] = m_watch.load();
  bool readable[3] = {};
  // When ready, no handle is examined and readable stays false, so the channel is told nothing
  // below.
  int result = ready ? 1 : transport->WaitReadAny(handles, count, l.wake, timeoutMs, readable);
  l.waiting.store(false);
  // The channel was looked at just now, quiet or with bytes: the pump need
  // not look again.
  if (channelWatched && (result == 0 || (result == 1 && readable[0]))) {
    std::lock_guard gate(l.gate);
    // The gate was free during the wait, so the channel may have been released since.
    if (l.data != nullptr) {
      if (result == 0) l.data->NoteQuiet();
      else l.data->NoteReadable();
    }
  }
  // What was given before this point is in the queues for the pump.
  l.workGiven.store(false);
  // A failed wait: a handle went meanwhile (the release, a reset). The
  // pump has a change to see.
  return result != 0 ? 1 : 0;
}

// ---- reset and release -----------------------------------------------------

void CTesselTask::Disconnect(Link& l) {
  // Taking the guard lets a poster that is just queuing finish first; later ones find the link not
  // connected. The channel stays.
  std::lock_guard send(l.sendGuard);
  l.connected = false;
}

// Called with the link's gate held. The pointers are cleared after the release, so a second call
// does nothing more.
void CTesselTask::ReleaseInterfaces(Link& l) {
  Disconnect(l);
  if (l.data != nullptr) l.data->Release();
  if (l.client != nullptr) l.client->Release();
  l.data = nullptr;
  l.client = nullptr;
}

void CTesselTask::ResetLinks() {
  // Both requests are set before either pump is woken, so that a woken pump finds its own.
  for (Link& l : m_links) l.resetAsked = true;
  for (int i = 0; i < kLinkCount; ++i) WakeLink(i);
}

void CTesselTask::CarryOutReset(int link) {
  Link& l = m_links[link];
  // The request is used up even without a channel, so one that comes while the link is still
  // connecting does not break the later connection.
  if (!l.resetAsked.exchange(false) || l.data == nullptr) return;
  Disconnect(l);
  l.data->Release();
  l.data = nullptr;
  // lastBreak is left alone and the send queue is not emptied, unlike after a real break.
  l.state = kLinkStart;  // at once: no break window
  RaiseLinkEvent(EVT_CONNECT_STATUS, link, 0);
}

int CTesselTask::ReleaseLinks() {
  // Both gates are taken together without risk of deadlock, whichever order other threads lock
  // them in.
  std::scoped_lock gates(m_links[0].gate, m_links[1].gate);
  if (m_released) return 1;
  // Before the queues are freed: it waits until the callers inside have left and turns later ones
  // away.
  m_callers.Close();
  for (Link& l : m_links) {
    ReleaseInterfaces(l);
    l.state = kLinkBroken;
    l.recv.Alloc(0);
    std::lock_guard send(l.sendGuard);
    l.send.Alloc(0);
  }
  {
    std::lock_guard text(m_textGuard);
    if (m_text != nullptr) m_text->Release();
    m_text = nullptr;
  }
  {
    std::lock_guard log(m_logGuard);
    m_log.Alloc(0);
  }
  if (m_system != nullptr) m_system->SetSnmpStatus(m_name, 1, 0, 0);
  // Set before the wake-up, so that a thread coming out of Wait finds the task released.
  m_released = true;
  for (int i = 0; i < kLinkCount; ++i) WakeLink(i);
  return 1;
}

// ---- figures ---------------------------------------------------------------

bool CTesselTask::GetConnectAttempt(int link, CLIENT_ADDR_STRUCT* address, int* failure) {
  if (!ValidLink(link)) return false;
  Link& l = m_links[link];
  std::lock_guard gate(l.gate);
  // A null client and one of another class both give null here and end in false.
  const auto* client = dynamic_cast<const CClientSocket*>(l.client);
  if (client == nullptr) return false;
  const CLIENT_CFG_STRUCT& block = client->GetAddressBlock();
  int index = -1;
  const int result = client->GetAddressFailure(&index);
  // Without a valid failed address, the one being tried now is reported. The next line checks that
  // index against the array before it is used.
  if (index < 0 || index >= block.count) index = client->GetAddressIndex();
  if (index < 0 || index >= kMaxClientAddresses) return false;
  if (address != nullptr) *address = block.addr[index];
  if (failure != nullptr) *failure = result;
  return true;
}

int CTesselTask::GetLinkState(int link) {
  if (!ValidLink(link)) return 0;
  // Read once, since the pump may change the state between the comparisons. Start, broken and
  // waiting all show as 0.
  const int state = m_links[link].state;
  return state == kLinkConnecting || state == kLinkConnected ? state : 0;
}

namespace {
int Usage(const CRingQueue& q, int* used, int* free) {
  if (used != nullptr) *used = q.UsedBytes();
  if (free != nullptr) *free = q.FreeBytes();
  return 1;
}
}  // namespace

int CTesselTask::GetRecvQueueUsage(int link, int* used, int* free) {
  return ValidLink(link) ? Usage(m_links[link].recv, used, free) : 0;
}

int CTesselTask::GetSendQueueUsage(int link, int* used, int* free) {
  return ValidLink(link) ? Usage(m_links[link].send, used, free) : 0;
}

int CTesselTask::GetUnsentBytes(int link) {
  if (!ValidLink(link)) return 0;
  Link& l = m_links[link];
  // Keeps the channel from being released during the call, at the price of waiting for a pump step
  // that is running.
  std::lock_guard gate(l.gate);
  return l.data != nullptr ? l.data->GetUnsentBytes() : 0;
}

int CTesselTask::GetLogQueueUsage(int* used, int* free) { return Usage(m_log, used, free); }

bool CTesselTask::HasLink(int link) {
  if (!ValidLink(link)) return false;
  std::lock_guard gate(m_links[link].gate);
  return m_links[link].client != nullptr;
}

int CTesselTask::GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                                   uint32_t* sent) {
  // Cleared first, so a bad link or one without a channel leaves zeros and not the caller's old
  // values.
  for (uint32_t* out : {delayed, duplicates, received, sent})
    if (out != nullptr) *out = 0;
  if (!ValidLink(link)) return 0;
  std::lock_guard gate(m_links[link].gate);
  IDataInterface* data = m_links[link].data;
  if (data == nullptr) return 0;
  data->GetStatistics(delayed, duplicates, received, sent);
  return 1;
}

// ---- trace -----------------------------------------------------------------

void CTesselTask::SetTraceFile(const char* path) {
  std::lock_guard guard(m_traceGuard);
  if (m_trace != nullptr) std::fclose(m_trace);
  m_trace = path != nullptr ? std::fopen(path, "w") : nullptr;
  // Lets the trace calls return without taking the guard while no file is open, also when the
  // opening failed.
  m_tracing = m_trace != nullptr;
}

void CTesselTask::TraceMessage(const char* format, ...) {
  if (!m_tracing.load()) return;
  std::lock_guard guard(m_traceGuard);
  // Tested again under the guard, because the file may have been closed since the flag was read.
  if (m_trace == nullptr) return;
  char text[kTraceTextSize];
  va_list args;
  va_start(args, format);
  // A longer text is cut to what the buffer holds, with its terminating zero.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::tm t = LocalTime(Now());
  // Hours and minutes are padded with blanks, seconds with a zero: five past nine and seven
  // seconds prints as " 9: 5:07".
  std::fprintf(m_trace, "%2d:%2d:%02d >>%s", t.tm_hour, t.tm_min, t.tm_sec, text);
  // Flushed after every line, so that the trace is not left in the process's buffer if it ends
  // abruptly.
  std::fflush(m_trace);
}

void CTesselTask::TraceData(const char* label, int32_t source, int32_t dest, const uint8_t* bytes, int count) {
  if (!m_tracing.load()) return;
  std::lock_guard guard(m_traceGuard);
  if (m_trace == nullptr) return;
  const std::tm t = LocalTime(Now());
  std::fprintf(m_trace, "%2d:%2d:%02d <%s> %d->%d  count=%d\n", t.tm_hour, t.tm_min, t.tm_sec, label, source, dest,
               count);
  // Null bytes leave only the head line and the end mark.
  for (int i = 0; bytes != nullptr && i < count; ++i) {
    std::fprintf(m_trace, "%02X ", bytes[i]);
    // 48 bytes to a line: 50 bytes make one full line and one of two.
    if ((i + 1) % 48 == 0) std::fputc('\n', m_trace);
  }
  std::fputs(" END\n", m_trace);
  std::fflush(m_trace);
}

}  // namespace COMM_IMPL
