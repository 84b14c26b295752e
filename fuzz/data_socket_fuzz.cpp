// Arbitrary bytes into a data channel's receive path and a server's login,
// over a scripted transport.
//
// The first byte picks what reads them: a stream channel (keyed or not,
// with or without the duplicate filter), a datagram server or client
// channel (the rest cut into datagrams, each led by a length byte), or a
// stream server that expects a login. Whatever comes, the channel must
// answer with result codes, never read or write outside its buffers, and
// hand out no more data than the head it reports.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/comm_clock.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/server_socket.h"
#include "comm/txt_file.h"
#include "tests/comm/scripted_comm_support.h"

namespace {

using namespace COMM_IMPL;

class FixedClock : public ICommClock {
 public:
  int32_t GetTime(int32_t* ms) override {
    if (ms != nullptr) *ms = 0;
    return 1700000000;
  }
};

// One comm system for every input: entity 1001, 2002 in its entity list,
// MAX_DELAY 10 s, delivery tracking on.
CCommSystem& System() {
  static FixedClock clock;
  static CScriptedCommSupport idle;
  static CCommSystem* system = [] {
    SetCommClock(&clock);
    char folder[] = "/tmp/pontar-fuzz-XXXXXX";
    const std::string main = std::string(mkdtemp(folder)) + "/commlc.cfg";
    if (FILE* f = std::fopen(main.c_str(), "wb")) {
      std::fputs("[COMMCFG]\nSERVICE=s\nHOST=h\nENTITY=e\nENTITY_ID=1001\nCONN_CNT=4\nMAX_DELAY=10000\n", f);
      std::fclose(f);
    }
    auto* s = new CCommSystem;
    s->SetSupply(&idle);
    if (s->Startup(main.c_str(), 1) != 0) std::abort();
    std::remove(main.c_str());
    rmdir(folder);
    const int32_t other = 2002;
    s->SetEntityList(&other, 1);
    s->SetDeliveryTracking(true);
    return s;
  }();
  return *system;
}

void ReadAll(CDataSocket* channel) {
  static uint8_t buffer[0x10000];
  for (int i = 0; i < 64; ++i) {
    PACKET_HEAD_STRUCT head;
    int result = channel->ReceivePacket(&head, 0);
    if (result == SOCKET_ERR_NO_DATA && channel->WaitReadable(0) == SOCKET_ERR_NO_DATA) return;
    if (result != 0 && result != SOCKET_ERR_NO_DATA) return;
    if (result != 0) continue;
    // Exactly the data, half of it (refused, the rest of the packet
    // skipped) or all the room there is.
    const int capacity = head.data_len % 3 == 0 ? head.data_len : head.data_len % 3 == 1 ? head.data_len / 2
                                                                                        : int(sizeof buffer);
    result = channel->RecvData(buffer, capacity, &head);
    if (result == 0 && head.data_len > capacity) std::abort();
    if (result == SOCKET_ERR_FRAME_INVALID || result >= SOCKET_ERR_PERFECT_CLOSED) return;
    channel->GetDeliveryStatus();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  CCommSystem& system = System();
  CScriptedCommSupport transport;
  const uint8_t how = data[0];
  const std::vector<uint8_t> rest(data + 1, data + size);
  const int kind = how % 4;

  if (kind == 3) {
    const SocketHandle peer = transport.AddSocket();
    transport.socket(peer).reads.push_back(CScriptedCommSupport::Bytes(rest));
    CServerSocket server(&system, &transport, kModeStream);
    SERVER_CFG_STRUCT service;
    service.service = {0, 1024, uint16_t(how & 0x80 ? 103 : 3)};
    server.SetService(service);
    if (server.Open() != 0) std::abort();
    transport.pendingAccepts.push_back(peer);
    IDataInterface* channel = nullptr;
    if (server.Accept(&channel, nullptr, nullptr, nullptr) == 0) {
      ReadAll(static_cast<CDataSocket*>(channel));
      channel->Release();
    }
    return 0;
  }

  const int mode = kind == 0 ? kModeStream : kind == 1 ? kModeDatagramServer : kModeDatagramClient;
  const SocketHandle handle = transport.AddSocket(mode == kModeStream ? kStreamSocket : kDatagramSocket);
  if (mode == kModeStream) {
    transport.socket(handle).reads.push_back(CScriptedCommSupport::Bytes(rest));
  } else {
    for (size_t at = 0; at < rest.size();) {
      const size_t n = std::min<size_t>(rest[at], rest.size() - at - 1);
      transport.socket(handle).reads.push_back(
          CScriptedCommSupport::Bytes({rest.begin() + long(at + 1), rest.begin() + long(at + 1 + n)}, "127.0.0.9",
                                      4000 + int(n)));
      at += 1 + n;
    }
  }
  CDataSocket* channel = system.AllocDataSocket(handle, &transport);
  if (channel == nullptr) std::abort();
  channel->SetMode(mode);
  channel->SetKey(how & 0x10 ? 1001 : 0);
  channel->SetFrameType(how & 0x20 ? 103 : 3);
  if (how & 0x40) channel->AddAddress("127.0.0.5", 5000);
  channel->MarkConnected();
  ReadAll(channel);
  channel->Release();
  return 0;
}
