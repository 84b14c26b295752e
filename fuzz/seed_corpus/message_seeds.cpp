// Seeds of the fuzzers that read messages: message_fuzz (messages and
// frames), link_fuzz (what the communication server's link delivers, and
// collection) and ms_agent_fuzz (the monitoring agent's datagrams).
#include <cstring>
#include <string>

#include "comm/ms_agent.h"
#include "framework/collection/data_style_key.h"
#include "fuzz/seed_corpus/message_bytes.h"
#include "fuzz/seed_corpus/seed_folder.h"
#include "message/msg_collection.h"
#include "message/msg_frame.h"
#include "message/msg_login.h"
#include "message/msg_monitor.h"
#include "message/msg_server_link.h"

using namespace COMM_IMPL;

namespace {

std::string Named(uint16_t id) { return std::to_string(id) + "-" + ClassName(id); }

}  // namespace

// Each class filled, alone; and frames of a dozen classes each, in id
// order, as a task's queue record holds them. One dozen in eight goes into
// a frame: a frame costs each run of the fuzzer all its messages, and more
// of them cost the 30 s more runs than the frame walk gains.
void WriteMessageSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "message_fuzz");
  const std::vector<uint16_t> ids = RegisteredIds();
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.source_entity = 2001;
  desc.dest_entity = 1100;
  desc.kind = 1;
  for (size_t first = 0; first < ids.size(); first += 12) {
    Bytes messages;
    for (size_t i = first; i < ids.size() && i < first + 12; ++i) {
      const Bytes message = FilledMessage(ids[i]);
      if (message.empty()) continue;
      seeds.Add(Named(ids[i]), message);
      append(messages, message);
    }
    if (first % (8 * 12) != 0) continue;
    const Bytes frame = Frame(desc, messages);
    if (!frame.empty()) seeds.Add("frame-" + std::to_string(ids[first]), frame);
  }
  // One record of two frames, the second a frame of one message.
  seeds.Add("frames-two",
            Frame(desc, FilledMessage(MsgEntityConnStatus::kTypeId)) + Frame(desc, FilledMessage(MsgLoginReply::kTypeId)));
}

// The way byte: bit 0 the communication server as sender (else a peer),
// bit 1 collection (else the link processor's received data).
void WriteLinkSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "link_fuzz");
  constexpr uint8_t kFromPeer = 0, kFromCommSvr = 1, kCollect = 2;
  auto add = [&](const std::string& name, uint8_t way, const Bytes& data) { seeds.Add(name, Bytes{way} + data); };

  for (uint8_t result : {MsgLoginReply::kAccepted, MsgLoginReply::kRelog, MsgLoginReply::kInvalid}) {
    MsgLoginReply reply;
    reply.result = result;
    add("login-reply-" + std::to_string(result), kFromCommSvr, Encode(reply));
  }
  for (int32_t status : {MsgEntityConnStatus::kConnected, MsgEntityConnStatus::kClosed, MsgEntityConnStatus::kLost}) {
    MsgEntityConnStatus conn;
    conn.entity = 2001;
    conn.status = status;
    const Bytes bytes = Encode(conn);
    add("entity-status-" + std::to_string(status), kFromCommSvr, bytes);
    add("entity-status-from-peer-" + std::to_string(status), kFromPeer, bytes);
    add("collect-entity-status-" + std::to_string(status), kCollect | kFromCommSvr, bytes);
    // Two messages in one delivery: the status does not travel alone.
    add("entity-status-and-more-" + std::to_string(status), kFromCommSvr, bytes + FilledMessage(MsgReportTime::kTypeId));
  }
  MsgPeerDetect detect;
  add("peer-detect", kFromCommSvr, Encode(detect));
  add("peer-detect-from-peer", kFromPeer, Encode(detect));

  // Every keyed class: a subscription to it under its own key, and the
  // message, which collection then forwards.
  MsgCollector all;
  all.source = 0;
  all.msg_id = MsgReportTime::kTypeId;
  add("collector-all-key", kCollect, Encode(all));
  MsgCollectorEcho echo(all);
  add("collector-echo", kCollect, Encode(echo));
  for (uint16_t id : RegisteredIds()) {
    const Bytes message = FilledMessage(id);
    if (message.size() < 4) continue;
    uint8_t key[kDataStyleKeySize];
    const MsgHead head{uint16_t(message.size()), id};
    if (data_style_key_of_msg(key, sizeof key, head, message.data(), 2001) != 0 || key[0] == DATA_KEY_ALL) continue;
    MsgCollector request;
    request.msg_id = id;
    std::memcpy(request.key, key, sizeof request.key);
    add("collector-" + Named(id), kCollect, Encode(request));
    add("forward-" + Named(id), kCollect, message);
    add("received-" + Named(id), kFromPeer, message);
  }
}

namespace {

constexpr int32_t kManager = 7;
constexpr uint16_t kReplyPort = 6001;

Bytes Datagram(BaseMsg& msg) { return Bytes{'#', 'B', 'I', 'N', '_', 'D', 'A', 'T', 'A', '#'} + Encode(msg); }

// A chunk of the fuzzer's input: control byte (bits 0-1 the sender, 4-7
// the clock's step in 16 s), the 16-bit length, the datagram.
Bytes Chunk(uint8_t control, const Bytes& datagram) {
  Bytes chunk{control};
  put16(chunk, uint32_t(datagram.size()));
  return append(chunk, datagram);
}

Bytes Registration(uint16_t pushPort) {
  CmsMsgSvrRegister registration;
  registration.managerId = kManager;
  registration.managerKind = 2;
  registration.pushPort = pushPort;
  return Datagram(registration);
}

Bytes Request(uint8_t type, int16_t id, const char* name = "") {
  CmsMsgAttrRequest request;
  request.requestNo = 1000 + type;
  request.managerId = kManager;
  request.managerKind = 2;
  request.attrType = type;
  request.handle = 3;
  request.attrId = id;
  request.replyPort = kReplyPort;
  std::strncpy(request.attrName, name, sizeof request.attrName - 1);
  std::strncpy(request.clientText, "manager console", sizeof request.clientText - 1);
  return Datagram(request);
}

}  // namespace

// The scene byte: bit 0 has the fuzzer put the prefix in front of every
// datagram (the seeds then leave it out), bit 1 gives the agent a manager
// list (127.0.0.1 and 10.0.0.3).
void WriteMsAgentSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "ms_agent_fuzz");
  const Bytes registration = Registration(6000);
  seeds.Add("register", Bytes{0} + Chunk(0, registration));
  seeds.Add("register-listed-manager", Bytes{2} + Chunk(2, registration));
  seeds.Add("register-unlisted-manager", Bytes{2} + Chunk(1, registration));

  const struct {
    uint8_t type;
    const char* name;
  } types[] = {{kMsMasterState, "master"}, {kMsBits, "bits"},   {kMsCapacity, "capacity"}, {kMsQueue, "queue"},
               {kMsClock, "clock"},        {kMsLinkState, "link"}, {kMsNamed, "named"}};
  for (const auto& t : types) {
    for (int16_t id : {int16_t(0), int16_t(7), int16_t(-1)}) {
      const Bytes request = Request(t.type, id, t.type == kMsNamed ? "VERSION" : "");
      const std::string name = std::string(t.name) + "-" + (id < 0 ? "all" : std::to_string(id));
      seeds.Add("request-" + name, Bytes{0} + Chunk(0, registration) + Chunk(0, request));
      // Asked again after a minute: deferred answers come due.
      if (id != 0) seeds.Add("request-later-" + name, Bytes{0} + Chunk(0, request) + Chunk(0x40, request));
    }
  }
  // A registration, then time going by: pushes and the alarm.
  seeds.Add("register-then-wait",
            Bytes{0} + Chunk(0, registration) + Chunk(0xF0, Request(kMsBits, -1)) + Chunk(0xF0, registration));
  // Without the prefix: the fuzzer puts it in front.
  const Bytes bare(registration.begin() + 10, registration.end());
  const Bytes bareRequest = Request(kMsCapacity, 30);
  seeds.Add("prefixed-by-fuzzer",
            Bytes{1} + Chunk(0, bare) + Chunk(0x10, Bytes(bareRequest.begin() + 10, bareRequest.end())));
  // The manager's other form, taken and not read; and a message of
  // another class.
  const std::string xml = "#XML_DATA# CMD_QUERYSTATUS=1";
  seeds.Add("xml-form", Bytes{0} + Chunk(0, Bytes(xml.begin(), xml.end())));
  CmsMsgAlarm alarm;
  seeds.Add("other-class", Bytes{0} + Chunk(0, Datagram(alarm)));
  // Bits 2-3 of the control byte set 2: the bytes are a request's fields,
  // which the fuzzer encodes.
  Bytes fields;
  put32(fields, 77);
  put8(fields, kManager);
  put8(fields, 2);
  put8(fields, kMsQueue);
  put16(fields, 3);
  put16(fields, 0xFFFF);
  put16(fields, kReplyPort);
  append(fields, std::string("\0\0QUEUE", 7));
  seeds.Add("request-by-fields", Bytes{1} + Chunk(0x08, fields));
}
