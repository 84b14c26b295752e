// What the comm system hands a socket object when it makes one from a link
// of the main configuration file: the service (port, longest frame, frame
// type), a server's access file, and a client's addresses in the order they
// are tried.
//
// Frame type: its value modulo 100 equal to 3 asks for the login handshake
// on a stream; a value above 100 switches the duplicate filter on.
#pragma once

#include <cstdint>
#include <string>

namespace COMM_IMPL {

constexpr int kLoginFrameType = 3;        // frame type % 100
constexpr int kDuplicateFilterAbove = 100;

inline bool FrameTypeWantsLogin(int frameType) { return frameType % 100 == kLoginFrameType; }

struct SERVICE_CFG_STRUCT {
  uint16_t port = 0;
  uint16_t max_frame_len = 0;
  uint16_t frame_type = 0;
};

// The service named in the service file's [SERVICE], "port longest-frame
// frame-type" (three numbers of 16 bits), or else one built in ("syslog"
// 514, "telnet" 23, both 1024 and frame type 0): 1 with it in out; 0 when
// neither holds the name; -1 when the file's line is not three such
// numbers. written, when given, gets the line's value as the file has it.
int ReadService(const char* serviceFile, const char* name, SERVICE_CFG_STRUCT* out, std::string* written = nullptr);

class CIniFile;
// The line of a link of the main file: the first link section that holds
// the name ([SERVER], [CLIENT], [UDPSERVER], [UDPCLIENT], [SRLSERVER],
// [SRLCLIENT], in this order), its section and its value. false when none
// does.
bool FindLinkLine(CIniFile& mainFile, const char* link, std::string* section, std::string* value);
// The link sections, in the order FindLinkLine looks in them.
inline constexpr const char* kLinkSections[] = {"SERVER", "CLIENT", "UDPSERVER", "UDPCLIENT", "SRLSERVER", "SRLCLIENT"};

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
