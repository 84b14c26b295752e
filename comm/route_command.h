// The route commands of the gateway check.
//
// A target's route text names a route as "DEST MASK NETMASK GATEWAY" (the
// word MASK in any case, the three addresses dotted IPv4, NETMASK
// contiguous). It becomes the argument vector
//   ip route add DEST/PREFIX via GATEWAY metric N
//   ip route del DEST/PREFIX via GATEWAY
// with DEST masked by NETMASK and PREFIX the mask's length. A text of any
// other shape gives no command at all: a configured text can never add an
// option or a second command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace COMM_IMPL {

// The route text of a gateway's default route, "0.0.0.0 MASK 0.0.0.0 "
// followed by the gateway, into out (size bytes): 0, or -1 when it does not
// fit (out then empty).
int FormatDefaultRoute(const char* gateway, char* out, int size);

// True when text is exactly four decimal numbers of 0 to 255 joined by
// dots (no sign, no blank, at most three digits each); the address in host
// order through address when it is not null.
bool ParseDottedAddress(const char* text, uint32_t* address);

// The dotted text of an address in host order.
std::string FormatDottedAddress(uint32_t address);

// The prefix length of a contiguous mask (0 to 32), or -1.
int MaskPrefixLength(uint32_t mask);

// The command that adds (metric N) or deletes the route the text names;
// false, argv left empty, when the text is not such a route.
bool MakeRouteCommand(const char* routeText, bool add, int metric, std::vector<std::string>* argv);

}  // namespace COMM_IMPL
