/*
 * Keeps a small table of serial ports and lets them pass for sockets. Startup reads the port file
 * into local entries and builds a port in a slot for each; the calls that move data then find
 * their slot by handle, check its state and leave the framing to the port. The state is the whole
 * connection: Connect and Accept set it, Send refuses without it, and Recv uses it to choose
 * between delivering data, reporting a close and answering with a close notice. The usual order is
 * Startup, CreateSocket, Connect or Accept, Send and Recv, then CloseSocket.
 */
#include "comm/serial_comm_supply.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/comm_poll.h"
#include "comm/comm_result.h"
#include "comm/ini_file.h"
#include "comm/text_copy.h"
#include "comm/txt_file.h"

namespace COMM_IMPL {
namespace {

constexpr char kPortSection[] = "PORT_CFG";
constexpr char kDeviceSection[] = "PORT_DEVICE";

struct PortEntry {
  uint16_t id = 0;
  int com = 0;
  int baudRate = 0;
  int parity = CSerialPort::kParityNone;
};

// A decimal number that is all of text, blanks around it allowed.
bool ReadNumber(const char* text, long* out) {
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  if (end == text) return false;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  return *end == '\0';
}

// "COM;baud;parity" (';' or ',' between): false with fewer than three
// fields, empty ones not counted, or a key that is no port id.
bool ReadPortEntry(const char* key, const char* value, PortEntry* out) {
  long id = 0;
  // 0xFFFF marks slot 0, so the accepted ids are 0 to 65534 and the cast to uint16_t below loses
  // nothing.
  if (!ReadNumber(key, &id) || id < 0 || id >= CSerialCommSupply::kReservedPortId) return false;
  // strtok_r writes terminators into the text it splits, so it works on a copy; fields points into
  // that copy and is valid only inside this call.
  char copy[kLineSize];
  CopyText(copy, sizeof copy, value);
  const char* fields[3] = {};
  int count = 0;
  char* rest = nullptr;
  for (char* field = strtok_r(copy, ";,", &rest); field != nullptr && count < 3;
       field = strtok_r(nullptr, ";,", &rest)) {
    while (std::isspace(static_cast<unsigned char>(*field))) ++field;
    // A field of blanks alone is not counted: "3; ;9600;E" still yields 3, 9600 and E.
    if (*field != '\0') fields[count++] = field;
  }
  if (count < 3) return false;
  out->id = uint16_t(id);
  out->com = std::atoi(fields[0]);
  out->baudRate = std::atoi(fields[1]);
  // Only the first letter counts, so "Even" and "e" mean the same.
  const char parity = fields[2][0];
  out->parity = parity == 'E' || parity == 'e'   ? CSerialPort::kParityEven
                : parity == 'O' || parity == 'o' ? CSerialPort::kParityOdd
                                                 : CSerialPort::kParityNone;
  return true;
}

}  // namespace

int CSerialCommSupply::Startup(int) { return Startup(kDefaultPortFile); }

int CSerialCommSupply::Startup(const char* portFile) {
  Cleanup();
  // Slot 0 is filled before the file is opened, so it is reserved even when Startup returns -1 or
  // -2. The other slots are then without ports and CreateSocket finds nothing.
  Slot& reserved = m_slots[0];
  reserved.port = std::make_unique<CSerialPort>();
  reserved.id = kReservedPortId;
  reserved.state = kSlotConnected;

  CIniFile file;
  if (portFile == nullptr || file.Open(portFile) != 0) return -1;
  if (!file.FindSection(kPortSection)) return -2;
  PortEntry entries[kPortSlots - 1];
  int count = 0;
  char key[CIniFile::kKeySize];
  char value[kLineSize];
  // The count is tested first, so no entry is read once seven are held. A refused entry does not
  // advance count, and the next one takes its place in the array.
  while (count < kPortSlots - 1 && file.GetNextEntry(key, value, sizeof value) != nullptr)
    if (ReadPortEntry(key, value, &entries[count])) ++count;

  // The devices are looked up once the entries are read: a lookup reads
  // the file from the top again.
  for (int i = 0; i < count; ++i) {
    auto port = std::make_unique<CSerialPort>();
    port->SetPort(entries[i].com);
    char comKey[16];
    std::snprintf(comKey, sizeof comKey, "%d", entries[i].com);
    char device[kLineSize];
    if (file.GetString(kDeviceSection, comKey, device, sizeof device) != nullptr) port->SetDevice(device);
    port->SetBaudRate(entries[i].baudRate);
    port->SetParity(entries[i].parity);
    // Entry 0 goes to slot 1, because slot 0 is taken.
    Slot& slot = m_slots[i + 1];
    slot.port = std::move(port);
    slot.id = entries[i].id;
    slot.state = kSlotFree;
  }
  return 0;
}

// Startup and the destructor call this too, so it has to work on slots that never held a port.
int CSerialCommSupply::Cleanup() {
  for (Slot& slot : m_slots) {
    slot.port.reset();  // closes it
    slot.id = 0;
    slot.state = kSlotFree;
  }
  return 0;
}

// The slot may have no port, which suits the plain getters; code that uses the port goes through
// FindWithPort. The cast lets const getters and state-changing calls share one lookup.
CSerialCommSupply::Slot* CSerialCommSupply::Find(SocketHandle handle) const {
  if (handle < 0 || handle >= kPortSlots) return nullptr;
  return const_cast<Slot*>(&m_slots[handle]);
}

// With fewer file entries than slots, the last slots have no port. They count as missing here, so
// callers may use slot->port without a check of their own.
CSerialCommSupply::Slot* CSerialCommSupply::FindWithPort(SocketHandle handle) const {
  Slot* slot = Find(handle);
  return slot != nullptr && slot->port != nullptr ? slot : nullptr;
}

CSerialPort* CSerialCommSupply::GetPort(SocketHandle handle) const {
  const Slot* slot = Find(handle);
  return slot != nullptr ? slot->port.get() : nullptr;
}

uint16_t CSerialCommSupply::GetPortId(SocketHandle handle) const {
  const Slot* slot = Find(handle);
  return slot != nullptr ? slot->id : kReservedPortId;
}

int CSerialCommSupply::GetSlotState(SocketHandle handle) const {
  const Slot* slot = Find(handle);
  return slot != nullptr ? int(slot->state.load()) : int(kSlotFree);
}

// REQUIRES: slot.port is not null. The slot's state is neither checked nor changed here.
int CSerialCommSupply::SendCloseNotice(Slot& slot) {
  const uint8_t notice = kSerialCloseNotice;
  return slot.port->SendFrame(&notice, 1, kSerialControlFrame);
}

int CSerialCommSupply::CreateSocket(SocketHandle* handle, int portId) {
  *handle = kInvalidSocket;
  // Held from the search to the change of state; otherwise two threads could see the same slot
  // free and both get its handle. Opening the port happens under it too, so a slow open holds up
  // other callers.
  std::lock_guard<std::mutex> lock(m_choose);
  for (int i = 1; i < kPortSlots; ++i) {
    Slot& slot = m_slots[i];
    // Several slots may carry the same port id; each call takes the next free one of them.
    if (slot.port == nullptr || int(slot.id) != portId || slot.state != kSlotFree) continue;
    // A slot used before still has its port open and skips Open. When Open fails the search ends
    // there, and the slot stays free for a later attempt.
    if (!slot.port->IsOpen() && slot.port->Open() != 0) return -1;
    slot.state = kSlotOpened;
    *handle = i;
    return 0;
  }
  return -1;
}

int CSerialCommSupply::CloseSocket(SocketHandle handle) {
  // Slot 0 is never handed out, so never given back either.
  Slot* slot = handle != 0 ? FindWithPort(handle) : nullptr;
  if (slot == nullptr || slot->state == kSlotFree) return 0;
  // The result is ignored: the slot is freed even if the notice could not be written. A slot that
  // is only opened sends none, as after the peer's own notice.
  if (slot->state == kSlotConnected) SendCloseNotice(*slot);
  slot->state = kSlotFree;
  return 0;
}

int CSerialCommSupply::RecvAll(SocketHandle handle, void* buffer, int* length, int timeoutMs) {
  // *length is the capacity on entry and the result on exit, so it is saved before being cleared.
  const int capacity = *length;
  *length = 0;
  Slot* slot = FindWithPort(handle);
  if (slot == nullptr) return -1;
  const int started = slot->port->WaitFrameStart(timeoutMs);
  if (started <= 0) return started;
  // Recv's kPeerClosed is negative as well and becomes a plain -1 here; a caller that must tell
  // the two apart has to call Recv itself.
  const int n = Recv(handle, buffer, capacity);
  if (n < 0) return -1;
  *length = n;
  return 0;
}

int CSerialCommSupply::SendAll(SocketHandle handle, const void* bytes, int* length, int) {
  if (Send(handle, bytes, *length) == *length) return 0;
  *length = 0;
  return -1;
}

int CSerialCommSupply::GetUnsentBytes(SocketHandle handle) {
  Slot* slot = FindWithPort(handle);
  return slot != nullptr ? slot->port->GetUnsentBytes() : 0;
}

int CSerialCommSupply::SendTo(SocketHandle, const void*, int* length, int, const char*, int) {
  *length = 0;
  return 0;
}

int CSerialCommSupply::RecvFrom(SocketHandle, void*, int* length, int, char*, int*) {
  *length = 0;
  return 0;
}

int CSerialCommSupply::SelectRead(SocketHandle handle, int timeoutMs) {
  Slot* slot = FindWithPort(handle);
  return slot != nullptr ? slot->port->WaitFrameStart(timeoutMs) : -1;
}

int CSerialCommSupply::Accept(SocketHandle handle, SocketHandle* newHandle, char* address, int* port,
                              int timeoutMs) {
  if (newHandle != nullptr) *newHandle = kInvalidSocket;
  Slot* slot = FindWithPort(handle);
  if (slot == nullptr || !slot->port->IsOpen()) return -1;
  // Set before the wait, since Recv answers data on an unconnected slot with a close notice. It
  // stays set when no frame comes: the result is 0 even then, and only *newHandle tells whether
  // the peer spoke.
  slot->state = kSlotConnected;
  slot->port->ClearFrameStart();
  const int started = slot->port->WaitFrameStart(timeoutMs != 0 ? timeoutMs : kDefaultAcceptWaitMs);
  CopyText(address, kAddressTextSize, "");
  if (port != nullptr) *port = slot->id;
  if (started == 1 && newHandle != nullptr) *newHandle = handle;
  return 0;
}

int CSerialCommSupply::Listen(SocketHandle handle) { return FindWithPort(handle) != nullptr ? 0 : -1; }

int CSerialCommSupply::Connect(SocketHandle handle, const char*, const char*, int, int) {
  Slot* slot = FindWithPort(handle);
  if (slot == nullptr) return SOCKET_ERR_PROG_FATAL;
  if (!slot->port->IsOpen()) return SOCKET_ERR_CFG_FAIL;
  // Only the local state changes; no frame is sent from here, so success does not mean that a peer
  // is there.
  slot->state = kSlotConnected;
  slot->port->ClearFrameStart();
  return 0;
}

int CSerialCommSupply::GetPeerName(SocketHandle handle, char*, char* address, int* port) {
  Slot* slot = FindWithPort(handle);
  if (slot == nullptr) return SOCKET_ERR_PROG_FATAL;
  CopyText(address, kAddressTextSize, "");
  if (port != nullptr) *port = slot->id;
  return 0;
}

int CSerialCommSupply::Recv(SocketHandle handle, void* buffer, int size) {
  Slot* slot = FindWithPort(handle);
  if (slot == nullptr || slot->state == kSlotFree) return -1;
  auto* data = static_cast<uint8_t*>(buffer);
  uint8_t type = 0;
  const int n = slot->port->ReceiveFrame(data, size, &type);
  // This must come before the type is looked at: without a good frame, type may still be 0, and
  // mere silence on an unconnected slot would be taken for data and answered with a close notice.
  if (slot->port->GetLastFrameLength() < 0) return 0;
  if (type == kSerialControlFrame) {
    if (n >= 1 && data[0] == kSerialCloseNotice && slot->state == kSlotConnected) {
      // Opened rather than free, because the caller still owns the handle and must close it.
      // CloseSocket then sends no notice back, and a repeated notice from the peer yields 0.
      slot->state = kSlotOpened;
      return kPeerClosed;
    }
    return 0;
  }
  // Control frames have returned above, so a notice is never answered with a notice and two ends
  // cannot keep replying to each other.
  if (slot->state != kSlotConnected) {
    SendCloseNotice(*slot);  // the peer talks to a connection that is gone
    return 0;
  }
  return n;
}

void CSerialCommSupply::Sleep(int ms) { SleepFor(ms); }

int CSerialCommSupply::Send(SocketHandle handle, const void* bytes, int length) {
  Slot* slot = FindWithPort(handle);
  // After the peer's close notice the slot is only opened, so sends fail until Connect or Accept
  // runs again.
  if (slot == nullptr || slot->state != kSlotConnected) return -1;
  return slot->port->SendFrame(static_cast<const uint8_t*>(bytes), length, kSerialDataFrame);
}

}  // namespace COMM_IMPL
