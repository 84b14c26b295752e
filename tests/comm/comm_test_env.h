// What the tests of the comm system and its sockets share: a folder of
// configuration files of their own, a comm system started from a main
// file written there, packets framed as a peer would send them, and two
// data channels joined over loopback.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/tcp_comm_supply.h"
#include "comm/wire_codec.h"
#include "tests/common/bytes.h"
#include "tests/common/temp_folder.h"

namespace COMM_IMPL {

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The bytes of a text.
inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

using TempFolder = cTempFolder;

// [COMMCFG] with the three required files, CONN_CNT 4 (or connections)
// and HOTEL_SIZE 50, followed by extra lines.
std::string CommConfig(int32_t entity, const std::string& extra = "MAX_DELAY = 10000\n", int connections = 4);

// Files of a test folder: name, content.
using FileList = std::vector<std::pair<std::string, std::string>>;

// A comm system started over transport from a main file of its own, with
// the files given written beside it first (commsvc.cfg, commhost.cfg and
// entity.cfg are the ones CommConfig names), and serial attached as its
// serial transport when given.
struct CommSystemUnderTest {
  CommSystemUnderTest(ICommSupport& transport, int32_t entity, const std::string& extra = "MAX_DELAY = 10000\n",
                      const FileList& files = {}, int connections = 4, CSerialCommSupply* serial = nullptr);
  TempFolder folder;
  CCommSystem system;
  int startup = -1;  // what Startup returned
};

// The frames a peer sends for one packet: the head's data sum is made
// right, the body scrambled with key.
Bytes Frames(PACKET_HEAD_STRUCT head, const Bytes& data, int32_t key = 0, const int32_t* ids = nullptr,
             int idCount = 0);

// Splits bytes that hold frames back to back into the frames.
std::vector<Bytes> SplitFrames(const Bytes& wire);

// A fragment head read from a frame (mark included).
FRAGMENT_HEAD_STRUCT FragmentOf(const Bytes& frame, int32_t key = 0);

// Data bytes that tell one packet from another.
Bytes Pattern(int size, uint32_t seed);

// A TCP connection over loopback with a pooled data channel at each end,
// from two comm systems; both channels keyed and marked connected, and
// released with this object.
struct LoopbackChannels {
  // false when the connection could not be made.
  bool Connect(CTCPCommSupply& transport, CCommSystem& a, CCommSystem& b, int32_t key);
  ~LoopbackChannels();
  CDataSocket* a = nullptr;
  CDataSocket* b = nullptr;
};

// ReceivePacket, then RecvData into data (cut to the packet's length).
int ReceiveWhole(IDataInterface* channel, Bytes* data, PACKET_HEAD_STRUCT* head, int timeoutMs = 1000);

// The port the socket is bound to.
int LocalPort(SocketHandle handle);

// A loopback port of the type (kStreamSocket or kDatagramSocket) that was
// free a moment ago, for a service file written before its server opens.
int FreeLoopbackPort(CTCPCommSupply& transport, int type);

}  // namespace COMM_IMPL
