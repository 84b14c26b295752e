// What the comm system hands a socket object when it makes one from a link
// of the main configuration file: the service (port, longest frame, frame
// type), a server's access file, and a client's addresses in the order they
// are tried.
//
// Frame type: its value modulo 100 equal to 3 asks for the login handshake
// on a stream; a value above 100 switches the duplicate filter on.
#pragma once

#include <cstdint>

namespace COMM_IMPL {

constexpr int kLoginFrameType = 3;        // frame type % 100
constexpr int kDuplicateFilterAbove = 100;

inline bool FrameTypeWantsLogin(int frameType) { return frameType % 100 == kLoginFrameType; }

struct SERVICE_CFG_STRUCT {
  uint16_t port = 0;
  uint16_t max_frame_len = 0;
  uint16_t frame_type = 0;
};

struct SERVER_CFG_STRUCT {
  SERVICE_CFG_STRUCT service;
  char access_file[64] = {};  // names the [ENABLE] list; relative to the main file
};

constexpr int kMaxClientAddresses = 8;

// One address of a client link. The first four fields are also an entry of
// the local network table (LOCAL_NET_STRUCT).
struct CLIENT_ADDR_STRUCT {
  char name[32] = {};
  char address[24] = {};
  uint16_t port = 0;
  uint8_t net_index = 0;
  int32_t timeout_ms = 0;  // bounds the connect (5x) and the login (3x)
};

struct LOCAL_NET_STRUCT {
  char name[32] = {};
  char address[24] = {};
  uint16_t port = 0;
  uint8_t net_index = 0;
};

// How a client link chooses its local address (bind_mode).
enum ClientBindMode : int16_t {
  kBindInTurn = 0,       // the local network entries one after another
  kBindSameNetwork = 1,  // the local entry on the address's network
};

struct CLIENT_CFG_STRUCT {
  CLIENT_ADDR_STRUCT addr[kMaxClientAddresses];
  uint16_t max_frame_len = 0;
  uint16_t frame_type = 0;
  uint16_t count = 0;
  int16_t bind_mode = kBindInTurn;  // any other value: no local address
  int16_t net_id = -1;
};

}  // namespace COMM_IMPL
