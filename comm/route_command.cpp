/*
 * Turns a route text into arguments for the ip tool without copying any of its words into them.
 * MakeRouteCommand splits the text, parses the three addresses into numbers, derives the prefix
 * from the mask and prints fresh text from those numbers. FormatDefaultRoute works the other way
 * and builds a text of the shape MakeRouteCommand accepts. The functions share no state.
 */
#include "comm/route_command.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "comm/txt_file.h"

namespace COMM_IMPL {

std::string FormatDottedAddress(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

int FormatDefaultRoute(const char* gateway, char* out, int size) {
  if (out == nullptr || size < 1) return -1;
  const int n = std::snprintf(out, size_t(size), "0.0.0.0 MASK 0.0.0.0 %s", gateway != nullptr ? gateway : "");
  if (n < 0 || n >= size) {
    out[0] = '\0';
    return -1;
  }
  return 0;
}

bool ParseDottedAddress(const char* text, uint32_t* address) {
  if (text == nullptr) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    int digits = 0;
    uint32_t number = 0;
    // A fourth digit is taken only to be refused below; the bound keeps number at 9999 or less, so
    // it cannot overflow.
    while (*p >= '0' && *p <= '9' && digits < 4) {
      number = number * 10 + uint32_t(*p++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || number > 255) return false;
    value = value << 8 | number;
  }
  if (*p != '\0') return false;
  if (address != nullptr) *address = value;
  return true;
}

int MaskPrefixLength(uint32_t mask) {
  int length = 0;
  while (length < 32 && (mask & (0x80000000u >> length)) != 0) ++length;
  const uint32_t contiguous = length == 0 ? 0 : 0xFFFFFFFFu << (32 - length);
  return mask == contiguous ? length : -1;
}

bool MakeRouteCommand(const char* routeText, bool add, int metric, std::vector<std::string>* argv) {
  argv->clear();
  if (routeText == nullptr) return false;
  const std::vector<std::string> words = SplitWholeWords(routeText, ' ');
  uint32_t dest = 0, mask = 0, gateway = 0;
  if (words.size() != 4 || strcasecmp(words[1].c_str(), "MASK") != 0 ||
      !ParseDottedAddress(words[0].c_str(), &dest) || !ParseDottedAddress(words[2].c_str(), &mask) ||
      !ParseDottedAddress(words[3].c_str(), &gateway))
    return false;
  const int prefix = MaskPrefixLength(mask);
  if (prefix < 0) return false;
  *argv = {"ip", "route", add ? "add" : "del", FormatDottedAddress(dest & mask) + "/" + std::to_string(prefix), "via",
           FormatDottedAddress(gateway)};
  if (add) {
    argv->push_back("metric");
    argv->push_back(std::to_string(metric));
  }
  return true;
}

}  // namespace COMM_IMPL
