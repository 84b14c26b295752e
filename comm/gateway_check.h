// The gateway check: a table of ping targets, pinged one per Check in
// turn, whose answers tell whether the network is reachable and which
// routes to keep.
//
// Every target keeps the history of its pings (shifted left at each ping,
// 1 in the lowest bit for an answer). A target with a route text adds its
// route after two answers in a row and deletes it after three failures;
// when every route target has failed its last three pings, all routes are
// added again and their histories set to 7. The metric of the target at
// position i of the table is i + 2. Route commands go through the command
// starter (command_starter.h) as route_command.h makes them; a command that
// cannot be made or started is passed over, the route flag changed all the
// same.
//
// The network state is 0 after an answer and becomes 4 (SOCKET_ERR_NO_CONN)
// once no target has answered for more than the network time-out; the time
// of the last answer starts at 0, so a failure before any answer gives 4.
#pragma once

#include <cstdint>

#include "comm/comm_support.h"

namespace COMM_IMPL {

constexpr int kPingAddressSize = 32;  // an address text of a target, terminator included

struct PING_TARGET_STRUCT {
  char address[kPingAddressSize] = {};
  char route[64] = {};  // "DEST MASK NETMASK GATEWAY", or empty: ping only
  int32_t timeout_ms = 0;
  uint32_t history = 0;
  uint8_t route_added = 0;
  int32_t net_id = 0;
  char local_address[kPingAddressSize] = {};  // to ping from; empty: the system's choice
  char remote_address[kPingAddressSize] = {};
};

// A network of the table that BuildNetworkTable makes from the targets.
struct NETWORK_ENTRY_STRUCT {
  char network[32] = {};
  int32_t id = 0;      // count + 10 when entered
  int32_t second = 0;  // count + 5000
};

class CGatewayCheck {
 public:
  static constexpr int kMaxTargets = 10;
  static constexpr int kMaxNetworks = 10;
  static constexpr int32_t kDefaultNetTimeout = 30;

  // Empties the table; the network state and the time of the last answer
  // stay.
  void ClearTargets();
  // false when the table is full.
  bool AddTarget(const PING_TARGET_STRUCT& target);
  // Each target gets the history, route flag and network id of a target of
  // before that pings the same remote address from the same local address
  // through the same gateway with the same route.
  void KeepStateOf(const PING_TARGET_STRUCT* before, int count);
  int GetTargetCount() const { return m_count; }
  const PING_TARGET_STRUCT* GetTarget(int index) const;

  void SetNetTimeout(int32_t seconds) { m_netTimeout = seconds; }
  int32_t GetNetTimeout() const { return m_netTimeout; }
  int GetNetState() const { return m_netState; }

  // Pings the next target (now in seconds) and, when switchRoutes, adds or
  // deletes routes: the network state. 0 with no targets.
  int Check(ICommSupport& transport, int32_t now, bool switchRoutes);

  // Enters the network of every target (its address masked to prefix
  // bits) and gives the target the network's id; only while the table is
  // empty, and nothing for a prefix outside 0 to 32.
  void BuildNetworkTable(int prefix);
  int GetNetworkCount() const { return m_networkCount; }
  const NETWORK_ENTRY_STRUCT* GetNetwork(int index) const;

 private:
  void SwitchRoutes();
  void AddNetwork(PING_TARGET_STRUCT& target, int prefix);

  PING_TARGET_STRUCT m_targets[kMaxTargets];
  int m_count = 0;
  int32_t m_lastAnswer = 0;
  int m_next = 0;
  int32_t m_netTimeout = kDefaultNetTimeout;
  int m_netState = 0;

  NETWORK_ENTRY_STRUCT m_networks[kMaxNetworks];
  int m_networkCount = 0;
};

}  // namespace COMM_IMPL
