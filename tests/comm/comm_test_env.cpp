/*
 * Builds wire bytes, started systems and joined channels for the comm tests. Frames turns one
 * packet into the bytes a peer would send, SplitFrames cuts such bytes apart again, and FragmentOf
 * opens a single frame, so a test can damage traffic or inspect what a channel wrote. The command
 * starter guard is shared by the whole program. The port and connection helpers report failure as
 * 0 or false and leave the asserting to the test.
 */
#include "tests/comm/comm_test_env.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "comm/packet_framer.h"
#include "tests/comm/recording_command_starter.h"

namespace COMM_IMPL {

CRecordingCommandStarter& GuardCommandStarter() {
  static CRecordingCommandStarter guard;
  return guard;
}

// A starter that goes away hands over to the guard. The guard itself leaves null, since a pointer
// to it would outlive it.
CRecordingCommandStarter::~CRecordingCommandStarter() {
  SetCommandStarter(this == &GuardCommandStarter() ? nullptr : &GuardCommandStarter());
}

namespace {
// Installed before any test runs.
const bool g_guardInstalled = (GuardCommandStarter(), true);
}  // namespace

std::string CommConfig(int32_t entity, const std::string& extra, int connections) {
  return "[COMMCFG]\n"
         "SERVICE = commsvc.cfg\n"
         "HOST = commhost.cfg\n"
         "ENTITY = entity.cfg\n"
         "ENTITY_ID = " + std::to_string(entity) + "\n"
         "CONN_CNT = " + std::to_string(connections) + "\n"
         "HOTEL_SIZE = 50\n" + extra;
}

CommSystemUnderTest::CommSystemUnderTest(ICommSupport& transport, int32_t entity, const std::string& extra,
                                         const FileList& files, int connections, CSerialCommSupply* serial) {
  // The files and both transports have to be in place before Startup runs.
  for (const auto& [name, content] : files) folder.Write(name, content);
  system.SetSupply(&transport);
  system.SetSerialSupply(serial);
  startup = system.Startup(folder.Write("commlc.cfg", CommConfig(entity, extra, connections)).c_str(), 1);
}

Bytes Frames(PACKET_HEAD_STRUCT head, const Bytes& data, int32_t key, const int32_t* ids, int idCount) {
  head.data_len = uint16_t(data.size());
  head.data_sum = ComputeDataSum(data.data(), int(data.size()));
  if (idCount > 0) head.flags |= HEAD_FLAG_ENTITY_LIST;
  CPacketFramer framer;
  framer.Start(head, ids, idCount, data.data());
  Bytes wire;
  uint8_t frame[kMaxFrameSize];
  while (const int size = framer.NextFrame(frame, key)) wire.insert(wire.end(), frame, frame + size);
  return wire;
}

std::vector<Bytes> SplitFrames(const Bytes& wire) {
  std::vector<Bytes> frames;
  // The mark's bytes 2 and 3 hold the body length, low byte first, without the mark: 0x3D 0x04 is
  // 1085, so the next frame starts 1085 plus the mark size further on. A last frame cut short is
  // kept as far as it goes, while a tail shorter than a mark is dropped.
  for (size_t at = 0; at + kStreamMarkSize <= wire.size();) {
    const size_t size = kStreamMarkSize + (wire[at + 2] | wire[at + 3] << 8);
    frames.emplace_back(wire.begin() + long(at), wire.begin() + long(std::min(at + size, wire.size())));
    at += size;
  }
  return frames;
}

FRAGMENT_HEAD_STRUCT FragmentOf(const Bytes& frame, int32_t key) {
  Bytes body(frame.begin() + kStreamMarkSize, frame.end());
  // Scrambling again with the same key restores the body; this works on a copy, so the frame stays
  // as sent.
  ScrambleBody(body.data(), int(body.size()), key);
  FRAGMENT_HEAD_STRUCT fragment;
  ReadFragmentHead(body.data(), int(body.size()), &fragment);
  return fragment;
}

Bytes Pattern(int size, uint32_t seed) {
  Bytes data(static_cast<size_t>(size));
  // The added 1 keeps seed 0 from starting at zero. Seed 0 gives x = 1, then 1103527590, whose top
  // byte is 65. The top byte is taken because the low bits of such a generator repeat quickly.
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  return data;
}

int LocalPort(SocketHandle handle) {
  // Zeroed so that a failing getsockname yields port 0.
  sockaddr_in self{};
  socklen_t size = sizeof self;
  getsockname(handle, reinterpret_cast<sockaddr*>(&self), &size);
  return ntohs(self.sin_port);
}

int FreeLoopbackPort(CTCPCommSupply& transport, int type) {
  SocketHandle probe = kInvalidSocket;
  if (transport.CreateSocket(&probe, type) != 0) return 0;
  // Port 0 lets the system choose; the number must be read before the probe is closed.
  const int port = transport.Bind(probe, "127.0.0.1", 0) == 0 ? LocalPort(probe) : 0;
  transport.CloseSocket(probe);
  return port;
}

bool LoopbackChannels::Connect(CTCPCommSupply& transport, CCommSystem& systemA, CCommSystem& systemB,
                               int32_t key) {
  transport.SetOptions(0, 0, 1);
  SocketHandle listener = kInvalidSocket, client = kInvalidSocket, server = kInvalidSocket;
  // The chain stops at the first failure, and handles still invalid show what needs no closing.
  // One thread is enough, because the kernel completes the connection from the listen queue before
  // Accept is called.
  bool ok = transport.CreateSocket(&listener, kStreamSocket) == 0 && transport.Bind(listener, "127.0.0.1", 0) == 0 &&
            transport.Listen(listener) == 0 && transport.CreateSocket(&client, kStreamSocket) == 0 &&
            transport.Connect(client, nullptr, "127.0.0.1", LocalPort(listener), 1000) == 0;
  char address[kAddressTextSize];
  int port = 0;
  ok = ok && transport.Accept(listener, &server, address, &port, 1000) == 0 && server != kInvalidSocket;
  if (listener != kInvalidSocket) transport.CloseSocket(listener);
  if (!ok) {
    if (client != kInvalidSocket) transport.CloseSocket(client);
    if (server != kInvalidSocket) transport.CloseSocket(server);
    return false;
  }
  a = systemA.AllocDataSocket(client, &transport);
  b = systemB.AllocDataSocket(server, &transport);
  for (CDataSocket* channel : {a, b}) {
    channel->SetKey(key);
    channel->MarkConnected();
  }
  return true;
}

// Both are null after a failed Connect. The channels belong to the systems' pools, so this object
// must go before the systems do.
LoopbackChannels::~LoopbackChannels() {
  if (a != nullptr) a->Release();
  if (b != nullptr) b->Release();
}

}  // namespace COMM_IMPL

namespace COMM_IMPL {
int ReceiveWhole(IDataInterface* channel, Bytes* data, PACKET_HEAD_STRUCT* head, int timeoutMs) {
  int result = channel->ReceivePacket(head, timeoutMs);
  if (result != 0) return result;
  // 0xFFFF is the most a 16-bit data_len can state, so no packet outgrows the buffer.
  data->assign(0xFFFF, 0);
  result = channel->RecvData(data->data(), int(data->size()), head);
  data->resize(result == 0 ? head->data_len : 0);
  return result;
}

}  // namespace COMM_IMPL
