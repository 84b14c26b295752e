// Seeds of the fuzzers that read the comm library's wire: comm_fuzz and
// data_socket_fuzz (frames of packets), serial_frame_fuzz (serial frames),
// tessel_fuzz (text commands and queue records) and log_record_fuzz (log
// records and the packets that carry them).
//
// The packets are those the example's processes exchange: pontar (entity
// 1100) and the terminals (2001-2004) with the communication server
// (1000), over frame type 3 with its login; the data are real messages.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/comm_log.h"
#include "comm/login_handshake.h"
#include "comm/packet_framer.h"
#include "comm/serial_frame.h"
#include "comm/tessel_task_impl.h"
#include "comm/wire_codec.h"
#include "fuzz/seed_corpus/message_bytes.h"
#include "fuzz/seed_corpus/seed_folder.h"
#include "message/msg_collection.h"
#include "message/msg_login.h"
#include "message/msg_server_link.h"
#include "message/schedule/msg_train_edit.h"

using namespace COMM_IMPL;

namespace {

struct Packet {
  PACKET_HEAD_STRUCT head;
  std::vector<int32_t> entities;
  Bytes data;
};

// A data packet as a channel sends it: length, sum, the entity list flag.
Packet DataPacket(int32_t source, int32_t dest, uint32_t sendTime, uint16_t flags, const Bytes& data,
                  std::vector<int32_t> entities = {}) {
  Packet p;
  p.head.flags = flags;
  if (!entities.empty()) p.head.flags |= HEAD_FLAG_ENTITY_LIST;
  p.head.source_entity = source;
  p.head.dest_entity = dest;
  p.head.send_time = sendTime;
  p.head.send_time_ms = 250;
  p.head.msg_id = (sendTime % 1200) * 50 << 16 | uint32_t(data.size());
  p.head.sequence = kNoSequence;
  p.head.data_len = uint16_t(data.size());
  p.head.data_sum = ComputeDataSum(data.data(), int(data.size()));
  p.entities = std::move(entities);
  p.data = data;
  return p;
}

Packet RawPacket(const Bytes& data) {
  Packet p;
  p.head.flags = HEAD_FLAG_RAW;
  p.head.data_len = uint16_t(data.size());
  p.data = data;
  return p;
}

Packet KeepAlive() { return RawPacket(Bytes(kKeepAliveText, kKeepAliveText + kKeepAliveSize)); }

Packet LoginRequestPacket(int32_t entity, int32_t timeoutMs, uint32_t sendTime) {
  Packet p;
  uint8_t body[kLoginRequestSize];
  BuildLoginRequest(entity, entity, timeoutMs, &p.head, body);
  p.head.send_time = sendTime;
  p.data.assign(body, body + kLoginRequestSize);
  p.head.data_sum = ComputeDataSum(body, kLoginRequestSize);
  return p;
}

Packet LoginReplyPacket(int32_t dest, int32_t entity, uint32_t sendTime) {
  Packet p;
  uint8_t body[kLoginReplySize];
  BuildLoginReply(dest, entity, 1024, &p.head, body);
  p.head.send_time = sendTime;
  p.data.assign(body, body + kLoginReplySize);
  p.head.data_sum = ComputeDataSum(body, kLoginReplySize);
  return p;
}

Packet Ack(int32_t source, int32_t dest, uint32_t msgId, int32_t status, uint32_t sendTime) {
  uint8_t body[kAckSize];
  body[0] = CONTROL_ACK;
  WriteAckBody(msgId, status, body + 1);
  return DataPacket(source, dest, sendTime, HEAD_FLAG_CONTROL, Bytes(body, body + kAckSize));
}

// Its frames, back to back, the bodies scrambled with key.
Bytes Frames(const Packet& p, int32_t key) {
  CPacketFramer framer;
  framer.Start(p.head, p.entities.data(), int(p.entities.size()), p.data.data());
  Bytes wire;
  uint8_t frame[kMaxFrameSize];
  while (const int n = framer.NextFrame(frame, key)) wire.insert(wire.end(), frame, frame + n);
  return wire;
}

// Its frames as datagrams, each mark and each body a datagram led by its
// length byte, as data_socket_fuzz cuts its input. A frame body of more
// than 255 bytes ends the writer with a failure.
Bytes Datagrams(const Packet& p) {
  const Bytes wire = Frames(p, 0);
  Bytes out;
  for (size_t at = 0; at + kStreamMarkSize <= wire.size();) {
    const size_t body = size_t(wire[at + 2] | wire[at + 3] << 8);
    if (body > 255) {
      std::fprintf(stderr, "a datagram seed's frame body of %zu bytes: at most 255 fit its length byte\n", body);
      std::exit(1);
    }
    put8(out, kStreamMarkSize).insert(out.end(), wire.begin() + long(at), wire.begin() + long(at + kStreamMarkSize));
    put8(out, uint32_t(body)).insert(out.end(), wire.begin() + long(at + kStreamMarkSize),
                                     wire.begin() + long(at + kStreamMarkSize + body));
    at += kStreamMarkSize + body;
  }
  return out;
}

Bytes LoginMessage(int32_t entity) {
  MsgLogin login;
  login.entity_count = 1;
  login.entities[0] = entity;
  return Encode(login);
}

// A train edit of some size: the data of a packet of several fragments.
Bytes LongData(size_t size) {
  const Bytes train = FilledMessage(MsgTrainUpdate::kTypeId);
  Bytes data;
  while (data.size() < size) append(data, train);
  data.resize(size);
  return data;
}

// The send time of the packets and records: the clock of log_record_fuzz's
// server (the other fuzzers take any time but data_socket_fuzz, whose
// clock stands at 1700000000).
constexpr uint32_t kSendTime = 1714539845;

}  // namespace

// The first byte: odd, the bodies are scrambled with it (the key's low
// byte is all the scrambling uses); even, not at all.
void WriteCommSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "comm_fuzz");
  const uint8_t keyByte = 0x4D;  // odd: scrambled with 0x4D4D4D4D
  const int32_t key = int32_t(uint32_t(keyByte) * 0x01010101u);
  const uint32_t t = kSendTime;
  MsgLoginReply accepted;
  MsgPeerDetect detect;
  const std::vector<std::pair<std::string, Packet>> packets = {
      {"login-request", LoginRequestPacket(1100, 3000, t)},
      {"login-reply", LoginReplyPacket(1100, 1100, t)},
      {"msg-login", DataPacket(1100, 1000, t, 0, LoginMessage(1100))},
      {"msg-login-reply", DataPacket(1000, 1100, t, HEAD_FLAG_ACK_REQUIRED, Encode(accepted))},
      {"ack-required-no-duplicate",
       DataPacket(2001, 1100, t, HEAD_FLAG_ACK_REQUIRED | HEAD_FLAG_NO_DUPLICATE, FilledMessage(MsgTrainAdd::kTypeId))},
      {"no-delay-check", DataPacket(2002, 1100, t, HEAD_FLAG_NO_DELAY_CHECK, Encode(detect))},
      {"entity-list", DataPacket(1100, 1000, t, 0, FilledMessage(MsgTrainUpdate::kTypeId), {2001, 2002, 2003, 2004})},
      {"ack-delivered", Ack(1000, 1100, 0x12345678, ACK_DELIVERED, t)},
      {"ack-duplicate", Ack(1000, 1100, 0x12345678, ACK_DUPLICATE, t)},
      {"ack-delayed", Ack(1000, 1100, 0x12345678, ACK_DELAYED, t)},
      {"raw", RawPacket(Encode(detect))},
      {"raw-empty", RawPacket({})},
      {"keep-alive", KeepAlive()},
      {"three-fragments", DataPacket(1100, 2001, t, HEAD_FLAG_ACK_REQUIRED, LongData(2500))},
      {"raw-two-fragments", RawPacket(LongData(1500))},
  };
  for (const auto& [name, packet] : packets) {
    seeds.Add(name, Bytes{0} + Frames(packet, 0));
    seeds.Add(name + "-keyed", Bytes{keyByte} + Frames(packet, key));
  }
  // A stream as it comes: a keep-alive, a login, data, an acknowledgement.
  Bytes stream{0};
  for (const Packet& p : {KeepAlive(), LoginRequestPacket(1100, 3000, t), DataPacket(1100, 1000, t, 0, LoginMessage(1100)),
                          Ack(1000, 1100, 42, ACK_DELIVERED, t)})
    append(stream, Frames(p, 0));
  seeds.Add("stream", stream);
  // A packet whose data sum is wrong, followed by a good one: the reader
  // goes on behind it.
  Packet bad = DataPacket(2001, 1100, t, 0, Encode(detect));
  bad.head.data_sum ^= 0x5A5A;
  seeds.Add("bad-sum-then-good", Bytes{0} + Frames(bad, 0) + Frames(DataPacket(2001, 1100, t, 0, Encode(accepted)), 0));
}

// The first byte: bits 0-1 the channel (0 stream, 1 datagram server, 2
// datagram client, 3 stream server awaiting a login), 0x10 the key 1001,
// 0x20 frame type 103 (the duplicate filter), 0x40 a destination, 0x80 a
// server's frame type 103. The comm system is entity 1001 with 2002 in its
// list, its clock at 1700000000 and MAX_DELAY 10 s.
void WriteDataSocketSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "data_socket_fuzz");
  constexpr uint8_t kStream = 0, kDatagramServer = 1, kDatagramClient = 2, kStreamServer = 3;
  constexpr uint8_t kKeyed = 0x10, kNoDuplicate = 0x20, kDestination = 0x40, kServer103 = 0x80;
  const int32_t self = 1001, peer = 2002;
  const uint32_t now = 1700000000;
  MsgPeerDetect detect;
  MsgLoginReply accepted;
  const Bytes train = FilledMessage(MsgTrainAdd::kTypeId);

  const Packet data = DataPacket(peer, self, now, 0, Encode(accepted));
  const Packet wantsAck = DataPacket(peer, self, now, HEAD_FLAG_ACK_REQUIRED, train);
  const Packet once = DataPacket(peer, self, now, HEAD_FLAG_ACK_REQUIRED | HEAD_FLAG_NO_DUPLICATE, Encode(detect));
  const Packet late = DataPacket(peer, self, now - 60, HEAD_FLAG_ACK_REQUIRED, train);
  const Packet listed = DataPacket(peer, self, now, 0, train, {1001, 2002, 3003});
  const Packet otherEntity = DataPacket(peer, 4004, now, HEAD_FLAG_ACK_REQUIRED, Encode(detect));
  const Packet ack = Ack(peer, self, 0x00010002, ACK_DELIVERED, now);
  const Packet refused = Ack(peer, self, 0x00010002, ACK_DUPLICATE, now);
  const Packet longer = DataPacket(peer, self, now, HEAD_FLAG_ACK_REQUIRED, LongData(3000));

  const std::vector<std::pair<std::string, Packet>> stream = {
      {"data", data},         {"ack-required", wantsAck}, {"late", late},   {"entity-list", listed},
      {"other-entity", otherEntity}, {"ack", ack},       {"ack-refused", refused}, {"keep-alive", KeepAlive()},
      {"raw", RawPacket(train)}, {"three-fragments", longer}};
  for (const auto& [name, p] : stream) {
    seeds.Add("stream-" + name, Bytes{kStream} + Frames(p, 0));
    seeds.Add("stream-keyed-" + name, Bytes{uint8_t(kStream | kKeyed)} + Frames(p, self));
  }
  // The same packet twice: the second is a duplicate where frames of type
  // 103 filter them.
  seeds.Add("stream-duplicate", Bytes{uint8_t(kStream | kNoDuplicate)} + Frames(once, 0) + Frames(once, 0));
  seeds.Add("stream-idle-keep-alive", Bytes{uint8_t(kStream | kDestination)} + Frames(KeepAlive(), 0));

  // Datagrams of one frame each: a login to a datagram server, then data;
  // a client's answers.
  const Packet login = LoginRequestPacket(peer, 3000, now);
  const Bytes request = FilledMessage(MsgCollector::kTypeId);
  const Packet shortWantsAck = DataPacket(peer, self, now, HEAD_FLAG_ACK_REQUIRED, request);
  const Packet shortLate = DataPacket(peer, self, now - 60, HEAD_FLAG_ACK_REQUIRED, request);
  seeds.Add("datagram-server-login", Bytes{kDatagramServer} + Datagrams(login) + Datagrams(shortWantsAck));
  seeds.Add("datagram-server-data", Bytes{uint8_t(kDatagramServer | kDestination)} + Datagrams(data) + Datagrams(ack));
  seeds.Add("datagram-server-duplicate",
            Bytes{uint8_t(kDatagramServer | kNoDuplicate)} + Datagrams(login) + Datagrams(once) + Datagrams(once));
  seeds.Add("datagram-client-reply", Bytes{kDatagramClient} + Datagrams(LoginReplyPacket(self, self, now)) + Datagrams(data));
  seeds.Add("datagram-client-late", Bytes{uint8_t(kDatagramClient | kDestination)} + Datagrams(shortLate));
  // A datagram that holds the mark and the body together.
  Bytes whole = Frames(data, 0);
  seeds.Add("datagram-whole-frame", Bytes{kDatagramClient, uint8_t(whole.size())} + whole);

  // A stream server: the client's login, then its data scrambled with the
  // entity it named.
  seeds.Add("server-login", Bytes{kStreamServer} + Frames(login, 0));
  seeds.Add("server-login-then-data", Bytes{kStreamServer} + Frames(login, 0) + Frames(wantsAck, peer));
  seeds.Add("server-103-login-then-duplicate",
            Bytes{uint8_t(kStreamServer | kServer103)} + Frames(login, 0) + Frames(once, peer) + Frames(once, peer));
  seeds.Add("server-data-without-login", Bytes{kStreamServer} + Frames(data, 0));
  Packet stale = LoginRequestPacket(peer, 3000, now - 3600);
  seeds.Add("server-stale-login", Bytes{kStreamServer} + Frames(stale, 0));
}

// The first two bytes: the caller's buffer (first byte x 16 + the low 4
// bits of the second), bit 4 of the second a delimiter read already, bit 5
// every frame's CRC made right.
void WriteSerialFrameSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "serial_frame_fuzz");
  auto frame = [](const Bytes& data, uint8_t type) {
    Bytes out(data.size() + kSerialHeadSize + kSerialTailSize);
    BuildSerialFrame(data.data(), int(data.size()), type, out.data());
    return out;
  };
  const uint8_t room = 0xFF;  // 4080 bytes, cut to the most a frame holds
  MsgPeerDetect detect;
  const Bytes commFrame = Frames(DataPacket(1100, 1000, kSendTime, 0, LoginMessage(1100)), 0);
  const std::vector<std::pair<std::string, Bytes>> frames = {
      {"empty", frame({}, kSerialDataFrame)},
      {"one-byte", frame({0x7E}, kSerialDataFrame)},
      {"close-notice", frame({kSerialCloseNotice}, kSerialControlFrame)},
      {"comm-frame", frame(commFrame, kSerialDataFrame)},
      {"keep-alive", frame(Frames(KeepAlive(), 0), kSerialDataFrame)},
      {"99-bytes", frame(LongData(99), kSerialDataFrame)},
      {"100-bytes", frame(LongData(100), kSerialDataFrame)},
      {"1024-bytes", frame(LongData(1024), kSerialDataFrame)},
      {"largest", frame(LongData(kMaxSerialFrameData), kSerialDataFrame)},
  };
  // Large inputs slow every run of the fuzzer down: the long frames go in
  // once, the short ones also behind a delimiter read already (without
  // their first byte) and in a line of them.
  Bytes line{room, 0x0F};
  for (const auto& [name, bytes] : frames) {
    seeds.Add(name, Bytes{room, 0x0F} + bytes);
    if (bytes.size() > 256) continue;
    seeds.Add(name + "-started", Bytes{room, 0x1F} + Bytes(bytes.begin() + 1, bytes.end()));
    append(line, bytes);
  }
  seeds.Add("line", line);
  // A buffer too small for the frame: read whole and dropped, then the
  // next frame.
  seeds.Add("too-long-for-buffer", Bytes{4, 0x00} + frames[7].second + frames[2].second);
  // Noise and a broken CRC before a good frame, and the CRC put right by
  // the fuzzer.
  Bytes broken = frames[3].second;
  broken[broken.size() - 3] ^= 0xFF;
  seeds.Add("noise-bad-crc-good", Bytes{room, 0x0F, 0x00, 0x7E, 0x01, 0xFF} + broken + frames[4].second);
  seeds.Add("crc-fixed-by-fuzzer", Bytes{room, 0x2F} + broken);
}

// The first byte: even, the rest is a text command; odd, a receive-queue
// record (head, entity list, data).
void WriteTesselSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "tessel_fuzz");
  const std::pair<const char*, std::string> texts[] = {{"help", "HELP"},
                                                       {"status", "STATUS"},
                                                       {"status-short", "STAT"},
                                                       {"xml-query", "#XML_DATA# CMD_QUERYSTATUS=1"},
                                                       {"xml-other", "#XML_DATA#  #TYPE#=1 CMD_QUERYSTATUS=0"}};
  for (const auto& [name, text] : texts) seeds.Add(std::string("text-") + name, Bytes{0} + Bytes(text.begin(), text.end()));
  auto record = [](const Packet& p) {
    Bytes out(size_t(kRecordHeadSize) + 4 * p.entities.size());
    WriteQueueRecordHead(p.head, p.entities.data(), int(p.entities.size()), out.data());
    return Bytes{1} + out + p.data;
  };
  const uint32_t t = kSendTime;
  const Bytes train = FilledMessage(MsgTrainAdd::kTypeId);
  Packet delivered = Ack(1000, 1100, 77, ACK_DELIVERED, t);
  delivered.head.flags |= HEAD_FLAG_ACK_DELIVERED;
  Packet duplicate = Ack(1000, 1100, 77, ACK_DUPLICATE, t);
  duplicate.head.flags |= HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DUPLICATE;
  Packet delayed = Ack(1000, 1100, 77, ACK_DELAYED, t);
  delayed.head.flags |= HEAD_FLAG_REFUSED | HEAD_FLAG_NO_DELAY_CHECK;
  seeds.Add("record-arrived", record(DataPacket(2001, 1100, t, HEAD_FLAG_ACK_REQUIRED, train)));
  seeds.Add("record-entity-list", record(DataPacket(2001, 1100, t, 0, train, {3000, 3001, 3002})));
  seeds.Add("record-sequence", [&] {
    Packet p = DataPacket(3001, 1100, t, 0, LoginMessage(3001));
    p.head.sequence = 5;
    return record(p);
  }());
  seeds.Add("record-delivered", record(delivered));
  seeds.Add("record-duplicate", record(duplicate));
  seeds.Add("record-delayed", record(delayed));
  seeds.Add("record-empty-data", record(DataPacket(2001, 1100, t, 0, {})));
}

namespace {

Bytes LogRecord(uint8_t kind, uint8_t level, uint16_t id, int32_t sequence, const char* source, const char* text) {
  LOG_RECORD_STRUCT r;
  r.kind = kind;
  r.time = int32_t(kSendTime);
  r.level = level;
  r.id = id;
  r.sequence = sequence;
  std::strncpy(r.source_name, source, sizeof r.source_name);
  std::strncpy(r.text, text, sizeof r.text - 1);
  uint8_t out[kMaxEncodedLogRecord];
  const int n = EncodeLogRecord(r, out, sizeof out);
  return n > 0 ? Bytes(out, out + n) : Bytes{};
}

// The log server's input behind the record: sender, the packet head field
// by field as log_record_fuzz lays it out, the port and two spare bytes.
Bytes ToServer(uint8_t sender, int32_t source, const Bytes& record) {
  Bytes out{sender};
  put16(out, HEAD_FLAG_NO_DELAY_CHECK);
  put32(out, uint32_t(kLogServerEntity));
  put32(out, uint32_t(source));
  put32(out, kSendTime);
  put32(out, 0);
  put32(out, 0x0102);
  put16(out, uint32_t(record.size()));
  put16(out, ComputeDataSum(record.data(), int(record.size())));
  put8(out, kNoSequence);
  put16(out, 6100);
  put16(out, 0);
  return append(out, record);
}

}  // namespace

// The input is a log record, and from 32 bytes on also a packet to a log
// server: sender (0-1 on its TRANS list, 2-3 not), head fields, data.
void WriteLogRecordSeeds(const std::filesystem::path& root) {
  SeedFolder seeds(root, "log_record_fuzz");
  const std::vector<std::pair<std::string, Bytes>> records = {
      {"debug", LogRecord(kLogDebug, 1, 0, 3, "basic", "recv msg collector msgid 324 e0-e0 from e2001")},
      {"sys", LogRecord(kLogSys, 2, 0, 4, "commsvr", "link commlink connected")},
      {"train", LogRecord(kLogTrain, 3, 1077, 5, "basic", "train 77 G1077 added")},
      {"backup", LogRecord(kLogBackup, 1, 0, 6, "basic", "backup of schedule 3 written")},
      {"alarm", LogRecord(7, 5, 0, 7, "basic", "disk full")},
      {"sequence-99-empty-text", LogRecord(kLogSys, 2, 0, 99, "basic", "")},
      {"long-text", LogRecord(kLogDebug, 1, 0, 8, "basic0123", std::string(kMaxLogText, 'x').c_str())},
      {"trnon", LogRecord(kLogCommand, 0, 0, 0, "trans", "TRNON")},
      {"trnon-filter", LogRecord(kLogCommand, 0, 0, 0, "trans", "TRNON 127.0.0.1&10.1.1.2")},
      {"trnoff", LogRecord(kLogCommand, 0, 0, 0, "trans", "TRNOFF")},
  };
  // A peer's record without a sequence: bit 7 of the first byte clear, the
  // four sequence bytes left out.
  Bytes unnumbered = records[1].second;
  unnumbered[0] &= 0x7F;
  unnumbered.erase(unnumbered.begin() + 8, unnumbered.begin() + 12);
  seeds.Add("without-sequence", unnumbered);
  for (const auto& [name, record] : records) {
    seeds.Add(name, record);
    seeds.Add("server-" + name, ToServer(0, 1100, record));
  }
  seeds.Add("server-trnon-unlisted", ToServer(2, 1100, records[7].second));
  seeds.Add("server-record-from-unlisted", ToServer(3, 2001, records[1].second));
}
