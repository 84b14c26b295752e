// Arbitrary datagrams into the UDP monitoring agent, over a scripted
// transport: nothing goes onto a network.
//
// The first byte sets the scene: bit 0 puts "#BIN_DATA#" before every
// datagram, bit 1 gives the agent a manager list. Then come chunks of a
// control byte, a 16-bit little-endian length and the datagram's bytes;
// each is dispatched, a late value notified, and two Polls follow. The
// control byte's bits 0-1 pick the sender out of four addresses; bits 2-3
// leave the bytes as they are (0), make the message head's length that of
// the bytes (1) or its type a registration as well (3), or read the bytes
// as the fields of an attribute request that is then encoded (2); bits 4-7
// move the clock on by that many times 16 s. The agent holds a filled
// table and a callback that answers, defers or refuses by id. Whatever
// comes, every datagram the agent sends must be at most 1024 bytes, carry
// the binary prefix and one whole reply or alarm, and go to a named
// address and a real port.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/ms_agent.h"
#include "message/msg_monitor.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"

namespace {

using namespace COMM_IMPL;

CManualCommClock& Clock() {
  static CManualCommClock* clock = new CManualCommClock;
  return *clock;
}

constexpr const char* kSenders[] = {"127.0.0.1", "10.0.0.2", "10.0.0.3", "192.168.100.200"};

// Answers by id: ids from 64 up always, so that group replies fill and
// are cut; below that some values, some "not now", some "no such
// attribute", and a few with a text length no reply can carry.
int Callback(MS_GEN_STATUS* status) {
  const int choice = status->id >= 64 ? 2 : (status->id & 0x7FFF) % 5;
  if (choice == 0) return -1;
  if (choice == 1) return 0;
  status->value = status->id;
  status->total = 100;
  status->valueLength = int16_t(choice == 4 ? 900 : choice);
  std::memset(status->valueBytes, 'c', sizeof status->valueBytes);
  return 1;
}

void Fill(CClientUDPHandler& agent) {
  agent.SetAttribute(kMsMasterState, 0, "\xD6\xF7\xB1\xB8\xBB\xFA", 0, "\xD6\xF7\xBB\xFA", 4, 0);
  agent.SetAttribute(kMsNamed, 0, "VERSION", -1, "1.2.5", 5, 1);
  agent.SetAttrTypeRange(kMsBits, 0, 300);
  agent.SetAttrTypeRange(kMsNamed, 0, 0);
  agent.SetAttrTypeRange(kMsQueue, 0, 140);
  agent.SetAttrTypeRange(kMsLinkState, 0, 200);
  for (uint16_t id = 0; id < 300; id += 7) agent.SetAttribute(kMsBits, id, nullptr, id % 2, nullptr, 0, id % 3 == 0);
  for (uint16_t id = 0; id < 8; ++id) agent.SetAttribute(kMsCapacity, id, nullptr, id, "cap", 3, id % 4 == 0);
  for (uint16_t id = 0; id < 8; ++id) agent.SetAttribute(kMsLinkState, id, nullptr, id % 2, nullptr, 0, 0);
  MS_GEN_STATUS queue(kMsQueue);
  for (int16_t id = 0; id < 6; ++id) {
    queue.id = id;
    queue.value = id;
    queue.total = 64;
    queue.SetExtraInt(id * 3);
    queue.SetExtraByte(uint8_t(id));
    agent.SetAttributeFromStatus(queue, 0);
  }
  const std::string full(800, 'f');
  agent.SetAttribute(kMsCapacity, 30, nullptr, 1, full.data(), 800, 1);
  agent.AddAlarm(7, 9, "disk full");
}

// An attribute request whose fields come from bytes (zeros where they run
// out), encoded with its head; the texts take what is left, cut.
size_t EncodeRequest(const uint8_t* bytes, size_t size, uint8_t* out, size_t room) {
  size_t at = 0;
  auto next = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v |= uint32_t(at < size ? bytes[at] : 0) << (8 * i);
    return v;
  };
  CmsMsgAttrRequest request;
  request.requestNo = int32_t(next(4));
  request.managerId = int32_t(next(1));
  request.managerKind = uint8_t(next(1));
  request.attrType = uint8_t(next(1) % 9);  // mostly the types there are
  request.handle = int32_t(next(2));
  request.attrId = int16_t(next(2));
  request.replyPort = uint16_t(next(2));
  request.extraInt = int32_t(next(1));
  request.extraByte = uint8_t(next(1));
  const size_t name = std::min<size_t>(at < size ? size - at : 0, sizeof request.attrName - 1);
  if (name > 0) std::memcpy(request.attrName, bytes + at, name);
  at += name;
  if (at < size) std::memcpy(request.clientText, bytes + at, std::min(size - at, sizeof request.clientText - 1));
  Archive ar(Archive::store, uint32_t(room), out);
  if (request.serializeWithHead(ar).isFailed()) std::abort();
  return ar.getPosition();
}

// One whole reply or alarm behind the binary prefix.
void Check(const CScriptedCommSupport::Datagram& d) {
  if (d.bytes.size() < 14 || d.bytes.size() > 1024 || std::memcmp(d.bytes.data(), "#BIN_DATA#", 10) != 0) std::abort();
  if (d.address.empty() || d.port <= 0 || d.port > 65535) std::abort();
  std::vector<uint8_t> payload(d.bytes.begin() + 10, d.bytes.end());
  Archive ar(Archive::load, uint32_t(payload.size()), payload.data());
  const uint16_t id = BaseMsg::getMsgHead(ar).id;
  if (id < CmsMsgSingleAttrReply::kTypeId || id > CmsMsgCapaAttrReply::kTypeId || id == CmsMsgClientDevRegister::kTypeId)
    std::abort();
  BaseMsg* message = nullptr;
  if ((ar >> message).isFailed() || message == nullptr || ar.getPosition() != payload.size()) std::abort();
  message->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CManualCommClock& clock = Clock();
  clock.Set(1700000000);
  CScriptedCommSupport script;
  auto agent = std::make_unique<CClientUDPHandler>(&script);
  agent->SetAttributeCallback(Callback);
  agent->Init(3005, 1, 4500);
  if (agent->Start() != 1) std::abort();
  const SocketHandle handle = script.LastSocket();
  const uint8_t scene = data[0];
  if (scene & 2) {
    CHostList list;
    list.AddHostAddress("mgr", "127.0.0.1", 0);
    list.AddHostAddress("mgr", "10.0.0.3", 5000);
    agent->SetManagerList(&list);
  }
  Fill(*agent);

  size_t at = 1;
  uint8_t datagram[1200];
  while (at + 3 <= size) {
    const uint8_t control = data[at];
    size_t length = size_t(data[at + 1] | data[at + 2] << 8) % 1100;
    at += 3;
    length = std::min(length, size - at);
    size_t n = 0;
    if (scene & 1) {
      std::memcpy(datagram, "#BIN_DATA#", 10);
      n = 10;
    }
    length = std::min(length, sizeof datagram - n);
    const int head = control >> 2 & 3;
    if (head == 2) {
      n += EncodeRequest(data + at, length, datagram + n, sizeof datagram - n);
    } else {
      std::memcpy(datagram + n, data + at, length);
      if (head != 0 && length >= 4) {
        datagram[n] = uint8_t(length);
        datagram[n + 1] = uint8_t(length >> 8);
      }
      if (head == 3 && length >= 4) {
        datagram[n + 2] = uint8_t(CmsMsgSvrRegister::kTypeId);
        datagram[n + 3] = 0;
      }
      n += length;
    }
    at += length;
    clock.Advance((control >> 4) * 16);
    agent->DispatchDatagram(datagram, int(n), kSenders[control & 3], 7000);
    // A late value for whatever waits under one of the types and ids.
    agent->NotifyValue(uint16_t(control % 8), control >> 3, nullptr, control, "late", 4);
    agent->Poll();
    agent->Poll();
  }
  for (const auto& d : script.socket(handle).datagrams) Check(d);
  return 0;
}
