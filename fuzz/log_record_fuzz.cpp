// Arbitrary bytes as a comm log record, and as a packet that reaches a log
// server with any head from any sender.
//
// The first byte picks the sender (on the server's TRANS list or not) and
// the next 31 the packet head, field by field, whatever their values; the
// rest is the data. A record that decodes must read no byte past what it
// was given, format into its file name and lines, and encode back to the
// same record; the log server must take any packet (a TRNON or TRNOFF
// among them) without reading past its data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/comm_log.h"
#include "comm/comm_system.h"
#include "comm/log_server.h"
#include "comm/wire_codec.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"

namespace {

using namespace COMM_IMPL;

// A transport whose datagrams go nowhere: forwarded records pile up in no
// buffer.
class SilentTransport : public CScriptedCommSupport {
 public:
  int SendTo(SocketHandle, const void*, int*, int, const char*, int) override { return 0; }
};

CLogServer& Server() {
  static CManualCommClock clock(1714539845);
  static SilentTransport transport;
  static CLogServer* server = [] {
    auto* system = new CCommSystem;
    system->SetSupply(&transport);
    if (system->Init(20) != 0) std::abort();
    auto* s = new CLogServer;
    s->SetCommSystem(system);
    s->SetTransClientHosts({"127.0.0.1", "10.1.1.1"});
    s->ResetTransClients();
    return s;
  }();
  return *server;
}

void CheckRecord(const uint8_t* data, int length) {
  const std::vector<uint8_t> exact(data, data + length);  // nothing to spare behind it
  LOG_RECORD_STRUCT record;
  const int read = DecodeLogRecord(exact.data(), length, &record);
  if (read < 0) return;
  if (read > length) std::abort();
  char text[512];
  MakeLogFileName("/nonexistent", record, text, sizeof text);
  FormatLogLine(record, text, sizeof text);
  FormatSyslogLine(record, text, sizeof text);
  uint8_t again[kMaxEncodedLogRecord];
  const int written = EncodeLogRecord(record, again, sizeof again);
  LOG_RECORD_STRUCT back;
  if (written < 0 || DecodeLogRecord(again, written, &back) != written) std::abort();
  if (back.kind != record.kind || back.time != record.time || back.level != record.level || back.id != record.id ||
      back.sequence != record.sequence || std::strcmp(back.text, record.text) != 0 ||
      std::strcmp(back.source_name, record.source_name) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  CheckRecord(data, int(size));
  if (size < 1 + 31) return 0;

  static const char* const senders[] = {"127.0.0.1", "10.1.1.1", "10.1.1.2", "10.9.9.9"};
  const char* sender = senders[data[0] % 4];
  const uint8_t* p = data + 1;
  PACKET_HEAD_STRUCT head;
  uint32_t word = 0;
  p += GetUInt16(p, &head.flags);
  p += GetUInt32(p, &word);
  head.dest_entity = int32_t(word);
  p += GetUInt32(p, &word);
  head.source_entity = int32_t(word);
  p += GetUInt32(p, &head.send_time);
  p += GetUInt32(p, &head.send_time_ms);
  p += GetUInt32(p, &head.msg_id);
  p += GetUInt16(p, &head.data_len);
  p += GetUInt16(p, &head.data_sum);
  p += GetUInt8(p, &head.sequence);
  const int port = p[0] | p[1] << 8;  // and two spare bytes
  const std::vector<uint8_t> rest(data + 32, data + size);
  Server().OnData(rest.data(), int(rest.size()), head, sender, port);
  return 0;
}
