// The comm system's factory: the socket objects of the link sections of
// the main file, and the datagram endpoints made without one.
//
// A link section's key is the link's name; the first section in the order
// below that holds the name decides what it is:
//   [SERVER]    "service access-file"                          stream server
//   [CLIENT]    "service host time-out [host time-out]"        stream client
//               (a second host without its time-out is left out, and
//               the comm log says so)
//   [UDPSERVER] as [SERVER]                                    datagram server
//   [UDPCLIENT] as [CLIENT]                                    datagram client
//   [SRLSERVER] as [SERVER], over the serial transport
//   [SRLCLIENT] as [CLIENT], over the serial transport
// A client's entries are its hosts' addresses network by network (only
// network net_id of [NET_DEF] "bind_mode net_id" when that is set), each
// with the service's port and the host's time-out in milliseconds.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "comm/client_socket.h"
#include "comm/comm_log.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/ini_file.h"
#include "comm/packet_socket.h"
#include "comm/serial_comm_supply.h"
#include "comm/server_socket.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

struct LinkKind {
  bool server;
  int mode;
  bool serial;
};
// The kinds of the link sections, in their order (kLinkSections).
constexpr LinkKind kLinkKinds[] = {
    {true, kModeStream, false},         {false, kModeStream, false},         {true, kModeDatagramServer, false},
    {false, kModeDatagramClient, false}, {true, kModeSerial, true},           {false, kModeSerial, true},
};
static_assert(std::size(kLinkKinds) == std::size(kLinkSections));

const LinkKind* KindOf(const std::string& section) {
  for (size_t i = 0; i < std::size(kLinkSections); ++i)
    if (section == kLinkSections[i]) return &kLinkKinds[i];
  return nullptr;
}

// A host's words give at most this many address words: the networks a
// client line can reach.
constexpr int kMaxHostNetworks = 16;

int16_t ToInt16(int value) { return int16_t(std::clamp(value, int(INT16_MIN), int(INT16_MAX))); }

// The hosts of a client line with their time-outs.
struct ClientHost {
  std::string name;
  int timeoutMs = 0;
};

// "service host time-out [host time-out]": false when the first host or
// its time-out is missing, its time-out is no number, or a host name is
// longer than 31 characters (cut short it could name another host). A
// second host without a time-out that reads as a number is left out, its
// name in *ignored.
bool ReadClientLine(const std::vector<std::string>& words, std::vector<ClientHost>* hosts, std::string* ignored) {
  if (words.size() < 3) return false;
  for (size_t at = 1; at < words.size() && at < 5; at += 2) {
    ClientHost host{words[at], 0};
    if (host.name.size() > size_t(CCommSystem::kMaxHostName)) return false;
    if (at + 1 >= words.size() || !ReadLeadingInt(words[at + 1].c_str(), &host.timeoutMs)) {
      if (at == 1) return false;
      *ignored = host.name;
      break;
    }
    hosts->push_back(host);
  }
  return true;
}

void AddEntry(CLIENT_CFG_STRUCT* block, const char* address, int port, int net, int timeoutMs) {
  CLIENT_ADDR_STRUCT& entry = block->addr[block->count++];
  CopyText(entry.address, sizeof entry.address, address);
  entry.port = uint16_t(port);
  entry.net_index = uint8_t(net);
  entry.timeout_ms = timeoutMs;
}

}  // namespace

bool FindLinkLine(CIniFile& mainFile, const char* link, std::string* section, std::string* value) {
  char text[kLineSize];
  for (const char* name : kLinkSections) {
    if (link == nullptr || mainFile.GetString(name, link, text, sizeof text) == nullptr) continue;
    *section = name;
    *value = text;
    return true;
  }
  return false;
}

int CCommSystem::CreateInterface(const char* link, ICommInterface** out) {
  m_lastCreateResult = SOCKET_ERR_CFG_FAIL;
  if (out != nullptr) *out = nullptr;
  CIniFile file;
  if (link == nullptr || out == nullptr || file.Open(m_mainFile) != 0) return SOCKET_ERR_CFG_FAIL;
  std::string section;
  std::string value;
  if (!FindLinkLine(file, link, &section, &value)) return SOCKET_ERR_CFG_FAIL;
  const LinkKind& kind = *KindOf(section);
  ICommSupport* transport = kind.serial ? static_cast<ICommSupport*>(m_serialSupply) : m_tcpSupply;
  // The serial kinds need a serial transport (SetSerialSupply).
  if (transport == nullptr) return SOCKET_ERR_CFG_FAIL;
  int16_t bindMode = kBindInTurn;
  int16_t netId = -1;
  char netDef[kLineSize];
  if (!kind.server && file.GetString("NET_DEF", link, netDef, sizeof netDef) != nullptr) {
    const std::vector<std::string> numbers = SplitWholeWords(netDef, ' ');
    int n = 0;
    if (numbers.size() > 0 && ReadLeadingInt(numbers[0].c_str(), &n)) bindMode = ToInt16(n);
    if (numbers.size() > 1 && ReadLeadingInt(numbers[1].c_str(), &n)) netId = ToInt16(n);
  }
  const int result = kind.server ? CreateServer(value.c_str(), kind.mode, transport, out)
                                 : CreateClient(link, value.c_str(), kind.mode, transport, bindMode, netId, out);
  if (result == SOCKET_SUCCESS) m_lastCreateResult = SOCKET_SUCCESS;
  return result;
}

int CCommSystem::CreateServer(const char* value, int mode, ICommSupport* transport, ICommInterface** out) {
  const std::vector<std::string> words = SplitWholeWords(value, ' ');
  SERVER_CFG_STRUCT config;
  if (words.size() < 2 || GetService(words[0].c_str(), &config.service) == 0) return SOCKET_ERR_CFG_FAIL;
  CopyText(config.access_file, sizeof config.access_file, words[1].c_str());
  auto* server = new (std::nothrow) CServerSocket(this, transport, mode);
  if (server == nullptr) return SOCKET_ERR_CFG_FAIL;
  if (mode == kModeSerial) server->SetSerialPort(config.service.port);
  server->SetService(config);
  *out = server;
  return SOCKET_SUCCESS;
}

int CCommSystem::CreateClient(const char* link, const char* value, int mode, ICommSupport* transport,
                              int16_t bindMode, int16_t netId, ICommInterface** out) {
  const std::vector<std::string> words = SplitWholeWords(value, ' ');
  std::vector<ClientHost> hosts;
  std::string ignored;
  SERVICE_CFG_STRUCT service;
  if (!ReadClientLine(words, &hosts, &ignored) || GetService(words[0].c_str(), &service) == 0)
    return SOCKET_ERR_CFG_FAIL;

  CLIENT_CFG_STRUCT block;
  block.max_frame_len = service.max_frame_len;
  block.frame_type = service.frame_type;
  block.bind_mode = bindMode;
  block.net_id = netId;
  for (const ClientHost& host : hosts) {
    if (mode == kModeSerial) {
      // A serial line has no address: one entry per host.
      AddEntry(&block, "", service.port, 0, host.timeoutMs);
      continue;
    }
    for (int n = 0; n < kMaxHostNetworks && block.count < kMaxClientAddresses; ++n) {
      if (netId >= 0 && netId != n) continue;
      char address[kNetAddressTextSize];
      if (GetHostAddress(host.name.c_str(), n, address, sizeof address) == 0) break;
      AddEntry(&block, address, service.port, n, host.timeoutMs);
      if (netId == n) break;
    }
  }
  if (block.count == 0) return SOCKET_ERR_CFG_FAIL;

  auto* client = new (std::nothrow) CClientSocket(this, transport, mode);
  if (client == nullptr) return SOCKET_ERR_CFG_FAIL;
  if (mode == kModeSerial) client->SetSerialPort(service.port);
  client->SetAddressBlock(block);
  *out = client;
  if (!ignored.empty()) Log(kLogSys, 1, 0, 0, "Link %s: host %s ignored, it has no time-out", link, ignored.c_str());
  return SOCKET_SUCCESS;
}

int CCommSystem::CreateServiceInterface(const char* service, IPacketDataInterface** out) {
  SERVICE_CFG_STRUCT entry;
  if (out != nullptr) *out = nullptr;
  if (GetService(service, &entry) == 0) return SOCKET_ERR_CFG_FAIL;
  return CreatePacketInterface(entry.port, out, 0);
}

int CCommSystem::CreatePacketInterface(int port, IPacketDataInterface** out, int noBind) {
  if (out == nullptr) return SOCKET_ERR_PARA;
  *out = nullptr;
  if (m_tcpSupply == nullptr) return SOCKET_ERR_PROG_FATAL;
  auto* endpoint = new (std::nothrow) CPacketSocket(this, m_tcpSupply);
  if (endpoint == nullptr) return SOCKET_ERR_PROG_FATAL;
  int result = endpoint->Open();
  if (result == SOCKET_SUCCESS && !noBind) result = endpoint->Bind(nullptr, port);
  if (result != SOCKET_SUCCESS) {
    endpoint->Release();
    return result;
  }
  *out = endpoint;
  return SOCKET_SUCCESS;
}

int CCommSystem::CreateDataInterface(int port, IDataInterface** out) {
  if (out == nullptr) return SOCKET_ERR_PARA;
  *out = nullptr;
  if (m_tcpSupply == nullptr) return SOCKET_ERR_PROG_FATAL;
  CDataSocket* channel = AllocDataSocket(kInvalidSocket, m_tcpSupply);
  if (channel == nullptr) return SOCKET_ERR_PROG_FATAL;
  channel->SetMode(kModeDatagramClient);
  int result = channel->Open();
  if (result == SOCKET_SUCCESS) result = channel->Bind(nullptr, port);
  if (result != SOCKET_SUCCESS) {
    ReleaseDataSocket(channel);
    return result;
  }
  *out = channel;
  return SOCKET_SUCCESS;
}

}  // namespace COMM_IMPL
