// The comm system's view of the local host: its addresses, one per
// network, and the gateway check over its gateways and the [PING] targets.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/ini_file.h"
#include "comm/route_command.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

constexpr int kPingTimeoutMs = 1000;  // of a gateway target

// A [PING] entry "address time-out [ROUTE route text]": false when it is
// not one, or its address or route text does not fit its field.
bool ReadPingValue(const char* value, PING_TARGET_STRUCT* target) {
  const std::vector<std::string> words = SplitWholeWords(value, ' ');
  int timeout = 0;
  if (words.size() < 2 || words[0].size() >= size_t(kPingAddressSize) || !ReadLeadingInt(words[1].c_str(), &timeout))
    return false;
  // Everything after the first ROUTE, its leading blank kept.
  const char* route = std::strstr(value, "ROUTE");
  route = route != nullptr ? route + 5 : "";
  if (std::strlen(route) >= sizeof target->route) return false;  // cut, it would name another route
  *target = PING_TARGET_STRUCT{};
  CopyText(target->address, kPingAddressSize, words[0].c_str());
  CopyText(target->remote_address, kPingAddressSize, words[0].c_str());
  CopyText(target->route, sizeof target->route, route);
  target->timeout_ms = timeout;
  return true;
}

}  // namespace

void CCommSystem::SetLocalEntity(int32_t entity) {
  m_localEntity = entity;
  if (m_localHostName[0] != '\0') return;
  char host[kNameSize];
  if (GetEntityHost(entity, host) == 0) return;
  CopyText(m_localHostName, kNameSize, host);
  LoadLocalAddresses();
  AddGatewayTargets();
}

void CCommSystem::SetLocalHostName(const char* name) {
  CopyText(m_localHostName, kNameSize, name);
  if (!m_started) return;
  LoadLocalAddresses();
  // Made anew, as Init makes them: a second call lists no gateway twice.
  LoadPingTargets();
}

void CCommSystem::LoadLocalAddresses() {
  m_localNetCount = 0;
  if (m_localHostName[0] == '\0') return;
  for (int n = 0; n < kMaxLocalNets; ++n) {
    LOCAL_NET_STRUCT& entry = m_localNets[n];
    entry = LOCAL_NET_STRUCT{};
    if (GetHostAddress(m_localHostName, n, entry.address, sizeof entry.address) == 0) break;
    entry.net_index = uint8_t(n);
    m_localNetCount = n + 1;
  }
}

void CCommSystem::GetLocalNetAddress(int index, char* address) {
  if (address == nullptr || index < 0 || index >= m_localNetCount) return;
  CopyText(address, kNetAddressTextSize, m_localNets[index].address);
}

int CCommSystem::GetLocalNet(int index, LOCAL_NET_STRUCT* out) const {
  if (index < 0 || index >= m_localNetCount || out == nullptr) return 0;
  *out = m_localNets[index];
  return 1;
}

int CCommSystem::FindLocalNet(int netIndex, LOCAL_NET_STRUCT* out) const {
  for (int i = 0; i < m_localNetCount; ++i)
    if (m_localNets[i].net_index == netIndex) return GetLocalNet(i, out);
  return 0;
}

void CCommSystem::NextLocalNet(int* index) const {
  *index = *index < 0 || *index + 1 >= m_localNetCount ? 0 : *index + 1;
}

void CCommSystem::AddGatewayTargets() {
  if (m_localHostName[0] == '\0') return;
  const int networks = std::min(kMaxLocalNets, CGatewayCheck::kMaxTargets - m_gateway.GetTargetCount());
  for (int n = 0; n < networks; ++n) {
    PING_TARGET_STRUCT target;
    if (GetHostGateway(m_localHostName, n, target.address, target.remote_address) == 0) continue;
    if (FormatDefaultRoute(target.address, target.route, sizeof target.route) != 0) continue;
    target.timeout_ms = kPingTimeoutMs;
    if (n < m_localNetCount) CopyText(target.local_address, kPingAddressSize, m_localNets[n].address);
    m_gateway.AddTarget(target);
  }
}

void CCommSystem::LoadPingTargets() {
  const int before = m_gateway.GetTargetCount();
  PING_TARGET_STRUCT kept[CGatewayCheck::kMaxTargets];
  for (int i = 0; i < before; ++i) kept[i] = *m_gateway.GetTarget(i);

  m_gateway.ClearTargets();
  if (m_localHostName[0] != '\0') {
    // The gateways ping from the local addresses: those come first.
    LoadLocalAddresses();
    AddGatewayTargets();
  }
  CIniFile file;
  const bool open = file.Open(m_mainFile) == 0;
  const int timeout = open ? file.GetInt("PING", "NET_TIMEOUT") : -1;
  m_gateway.SetNetTimeout(timeout >= 0 ? timeout : CGatewayCheck::kDefaultNetTimeout);
  if (open && file.FindSection("PING")) {
    char key[CIniFile::kKeySize];
    char value[kLineSize];
    while (m_gateway.GetTargetCount() < CGatewayCheck::kMaxTargets && file.GetNextEntry(key, value, sizeof value)) {
      PING_TARGET_STRUCT target;
      if (strcasecmp(key, "NET_TIMEOUT") == 0 || !ReadPingValue(value, &target)) continue;
      m_gateway.AddTarget(target);
    }
  }
  m_gateway.KeepStateOf(kept, before);
}

int CCommSystem::CheckGateway() {
  if (m_tcpSupply == nullptr) return SOCKET_ERR_PROG_FATAL;
  return m_gateway.Check(*m_tcpSupply, GetTime(nullptr), m_checkGateway);
}

void CCommSystem::BuildNetworkTable() {
  if (m_localHostName[0] == '\0') return;
  m_gateway.BuildNetworkTable(GetHostMask(m_localHostName));
}

}  // namespace COMM_IMPL
