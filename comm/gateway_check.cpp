/*
 * Pings a list of targets in turn, one per Check, and derives from the answers a network state
 * and, on request, route changes. Each target keeps its recent results as bits in history, newest
 * lowest, which SwitchRoutes reads to add or remove its route. KeepStateOf carries that state into
 * a rebuilt list, so it belongs after the AddTarget calls. A separate table gives targets of one
 * network a common id.
 */
#include "comm/gateway_check.h"

#include <cstring>
#include <string>
#include <vector>

#include "comm/command_starter.h"
#include "comm/comm_result.h"
#include "comm/route_command.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

void RunRouteCommand(const PING_TARGET_STRUCT& target, bool add, int metric) {
  std::vector<std::string> argv;
  if (MakeRouteCommand(target.route, add, metric, &argv)) GetCommandStarter().Start(argv);
}

bool SameTarget(const PING_TARGET_STRUCT& a, const PING_TARGET_STRUCT& b) {
  return std::strcmp(a.address, b.address) == 0 && std::strcmp(a.route, b.route) == 0 &&
         std::strcmp(a.local_address, b.local_address) == 0 && std::strcmp(a.remote_address, b.remote_address) == 0;
}

}  // namespace

void CGatewayCheck::ClearTargets() {
  m_count = 0;
  m_next = 0;
}

bool CGatewayCheck::AddTarget(const PING_TARGET_STRUCT& target) {
  if (m_count >= kMaxTargets) return false;
  m_targets[m_count++] = target;
  return true;
}

void CGatewayCheck::KeepStateOf(const PING_TARGET_STRUCT* before, int count) {
  for (int i = 0; i < m_count; ++i) {
    for (int j = 0; j < count; ++j) {
      if (!SameTarget(m_targets[i], before[j])) continue;
      m_targets[i].history = before[j].history;
      m_targets[i].route_added = before[j].route_added;
      m_targets[i].net_id = before[j].net_id;
      break;
    }
  }
}

const PING_TARGET_STRUCT* CGatewayCheck::GetTarget(int index) const {
  return index >= 0 && index < m_count ? &m_targets[index] : nullptr;
}

int CGatewayCheck::Check(ICommSupport& transport, int32_t now, bool switchRoutes) {
  if (m_count == 0) return m_netState = 0;
  if (m_next < 0 || m_next >= m_count) m_next = 0;
  PING_TARGET_STRUCT& target = m_targets[m_next];
  const bool answered = transport.Ping(target.remote_address, target.timeout_ms, target.local_address) == 0;
  target.history <<= 1;
  if (answered) {
    target.history |= 1;
    m_lastAnswer = now;
    m_netState = 0;
  } else if (m_netState == 0 && int64_t(now) - m_lastAnswer > m_netTimeout) {
    // Set once no target has answered for longer than m_netTimeout; it then holds until some ping
    // is answered or the list is empty.
    m_netState = SOCKET_ERR_NO_CONN;
  }
  m_next = (m_next + 1) % m_count;
  if (switchRoutes) SwitchRoutes();
  return m_netState;
}

void CGatewayCheck::SwitchRoutes() {
  bool anyAnswer = false;
  bool anyRoute = false;
  for (int i = 0; i < m_count; ++i) {
    PING_TARGET_STRUCT& t = m_targets[i];
    if (t.route[0] == '\0') continue;
    anyRoute = true;
    // Three misses in a row remove a route and two answers in a row bring it back, so one lost
    // ping changes nothing. From history 7, misses give 14, 28 and 56, whose low three bits are 6,
    // 4 and 0.
    if ((t.history & 7) == 0 && t.route_added) {
      t.route_added = 0;
      RunRouteCommand(t, false, 0);
    } else if ((t.history & 3) == 3 && !t.route_added) {
      t.route_added = 1;
      // Earlier targets get the lower metric: 2 for the first, 3 for the second.
      RunRouteCommand(t, true, i + 2);
    }
    anyAnswer = anyAnswer || (t.history & 7) != 0;
  }
  if (!anyRoute || anyAnswer) return;
  // Every route is down: try them all again.
  for (int i = 0; i < m_count; ++i) {
    PING_TARGET_STRUCT& t = m_targets[i];
    if (t.route[0] == '\0') continue;
    // Counts as three answers; with the old history the next pass could remove the route again at
    // once.
    t.history = 7;
    t.route_added = 1;
    RunRouteCommand(t, true, i + 2);
  }
}

void CGatewayCheck::BuildNetworkTable(int prefix) {
  // Once the table has entries, further calls change nothing.
  if (m_networkCount != 0 || prefix < 0 || prefix > 32) return;
  for (int i = 0; i < m_count; ++i) AddNetwork(m_targets[i], prefix);
}

void CGatewayCheck::AddNetwork(PING_TARGET_STRUCT& target, int prefix) {
  uint32_t address = 0;
  if (m_networkCount >= kMaxNetworks || !ParseDottedAddress(target.address, &address)) return;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for prefix 0. Prefix 24
  // gives 0xFFFFFF00.
  const uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
  const std::string network = FormatDottedAddress(address & mask);
  const char* text = network.c_str();
  for (int i = 0; i < m_networkCount; ++i) {
    if (std::strcmp(m_networks[i].network, text) == 0) {
      target.net_id = m_networks[i].id;
      return;
    }
  }
  NETWORK_ENTRY_STRUCT& entry = m_networks[m_networkCount];
  CopyText(entry.network, sizeof entry.network, text);
  entry.id = m_networkCount + 10;
  entry.second = m_networkCount + 5000;
  ++m_networkCount;
  target.net_id = entry.id;
}

const NETWORK_ENTRY_STRUCT* CGatewayCheck::GetNetwork(int index) const {
  return index >= 0 && index < m_networkCount ? &m_networks[index] : nullptr;
}

}  // namespace COMM_IMPL
