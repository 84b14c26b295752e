// The comm system's name files: services, hosts and entities.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_system.h"
#include "comm/host_words.h"
#include "comm/ini_file.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

constexpr int kDefaultMask = 27;

// Services known without a file entry; a readable entry of the same name in the file wins.
struct BuiltInService {
  const char* name;
  SERVICE_CFG_STRUCT entry;
};
constexpr BuiltInService kBuiltInServices[] = {
    {"syslog", {514, 1024, 0}},
    {"telnet", {23, 1024, 0}},
};

// "port longest-frame frame-type": three numbers of 16 bits.
bool ReadServiceValue(const char* value, SERVICE_CFG_STRUCT* out) {
  // Words after the third are ignored. *out is written only once all three numbers are in 0 to
  // 65535, so a refused value leaves it as it was and the casts lose nothing.
  const std::vector<std::string> words = SplitWholeWords(value, ' ');
  int numbers[3];
  if (words.size() < 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!ReadLeadingInt(words[size_t(i)].c_str(), &numbers[i]) || numbers[i] < 0 || numbers[i] > 0xFFFF) return false;
  *out = {uint16_t(numbers[0]), uint16_t(numbers[1]), uint16_t(numbers[2])};
  return true;
}

}  // namespace

// Answers 1 with an entry, 0 when there is none, and -1 when the file's entry cannot be read and
// no built-in service stands in. An unreadable "telnet" entry therefore still yields port 23.
// written gets the file's raw value even when that is refused, and is left alone when the file has
// no entry.
int ReadService(const char* serviceFile, const char* name, SERVICE_CFG_STRUCT* out, std::string* written) {
  if (name == nullptr || out == nullptr) return 0;
  char value[kLineSize];
  const bool inFile = GetIniString(serviceFile, "SERVICE", name, value, sizeof value) != nullptr;
  if (inFile) {
    if (written != nullptr) *written = value;
    if (ReadServiceValue(value, out)) return 1;
  }
  for (const BuiltInService& s : kBuiltInServices) {
    if (strcasecmp(s.name, name) != 0) continue;
    *out = s.entry;
    return 1;
  }
  return inFile ? -1 : 0;
}

int CCommSystem::GetService(const char* name, SERVICE_CFG_STRUCT* out) {
  // An unreadable entry (-1) counts as not found here.
  return ReadService(m_serviceFile, name, out) == 1 ? 1 : 0;
}

int CCommSystem::GetHostAddress(const char* host, int n, char* address, int size) {
  CIniFile file;
  HostWords words;
  if (file.Open(m_hostFile) != 0 || !ReadHostWords(file, host, &words)) return 0;
  const char* found = NthHostAddress(words, n);
  if (found == nullptr) return 0;
  CopyText(address, size, found);
  return 1;
}

// Walks the host file in order and takes the first host with an address equal to the given text,
// character by character. Without one, name gets the address itself and the answer is 0, so the
// caller has something to show either way.
int CCommSystem::GetHostName(const char* address, char* name, int size) {
  if (name == nullptr || size < 1) return 0;
  if (address == nullptr) address = "";
  CIniFile file;
  if (file.Open(m_hostFile) == 0 && file.FindSection("HOSTS")) {
    char host[CIniFile::kKeySize];
    char value[kLineSize];
    while (file.GetNextEntry(host, value, sizeof value)) {
      if (std::strchr(host, '#') != nullptr) continue;  // "name#1": gateways, not addresses
      HostWords words;
      SplitHostWords(value, &words);
      for (int n = 0; const char* hostAddress = NthHostAddress(words, n); ++n) {
        if (std::strcmp(hostAddress, address) != 0) continue;
        CopyText(name, size, host);
        return 1;
      }
    }
  }
  CopyText(name, size, address);
  return 0;
}

int CCommSystem::GetHostGateway(const char* host, int n, char* gateway, char* remote) {
  CIniFile file;
  HostWords words;
  if (file.Open(m_hostFile) != 0 || !ReadHostOrAliasWords(file, host, &words)) return 0;
  // n counts from 0, the tags from 1: n = 0 looks for GW1 and RM1.
  const std::string gwTag = "GW" + std::to_string(n + 1);
  const std::string rmTag = "RM" + std::to_string(n + 1);
  const char* gw = HostTaggedAddress(words, gwTag.c_str());
  if (gw == nullptr) return 0;
  const char* rm = HostTaggedAddress(words, rmTag.c_str());
  CopyText(gateway, kPingAddressSize, gw);
  // Without an RM word the gateway itself serves as the remote address.
  CopyText(remote, kPingAddressSize, rm != nullptr ? rm : gw);
  return 1;
}

// host must have room for kNameSize bytes; it stays untouched when the answer is 0.
int CCommSystem::GetEntityHost(int32_t entity, char* host) {
  char value[kLineSize];
  if (GetIniString(m_entityFile, "ENTITY", std::to_string(entity).c_str(), value, sizeof value) == nullptr) return 0;
  const std::vector<std::string> words = SplitWholeWords(value, -1);
  // A name cut short could be another host's.
  if (words.empty() || words[0].size() > size_t(kMaxHostName)) return 0;
  CopyText(host, kNameSize, words[0].c_str());
  return 1;
}

int CCommSystem::GetHostMask(const char* host) {
  CIniFile file;
  HostWords words;
  int mask = kDefaultMask;
  // A missing file, host or mask word ends in the default; mask is used only after HostMaskWord
  // has said yes.
  if (file.Open(m_hostFile) == 0 && ReadHostOrAliasWords(file, host, &words) && HostMaskWord(words, &mask)) return mask;
  return kDefaultMask;
}

}  // namespace COMM_IMPL
