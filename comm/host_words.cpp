/*
 * Cuts a host's line of the host file into words and picks addresses, gateways and the mask out of
 * them. The addresses returned point into the HostWords passed in, so they last only until it is
 * filled again or goes away.
 */
#include "comm/host_words.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/host_list.h"

namespace COMM_IMPL {

void SplitHostWords(const char* value, HostWords* words) {
  words->count = SplitWords(value, words->word, HostWords::kMaxWords, -1);
}

bool ReadHostWords(CIniFile& file, const char* key, HostWords* words) {
  words->count = 0;
  char value[kLineSize];
  if (key == nullptr || file.GetString("HOSTS", key, value, sizeof value) == nullptr) return false;
  SplitHostWords(value, words);
  return true;
}

bool ReadHostOrAliasWords(CIniFile& file, const char* host, HostWords* words) {
  if (host == nullptr) return false;
  // The alias is tried only when the first read fails, which leaves count at 0.
  return ReadHostWords(file, host, words) || ReadHostWords(file, (std::string(host) + "#1").c_str(), words);
}

const char* NthHostAddress(const HostWords& words, int n) {
  for (int i = 0; i < words.count; ++i) {
    const char* address = AddressOfHostWord(words.word[i]);
    if (address != nullptr && n-- == 0) return address;
  }
  return nullptr;
}

const char* HostTaggedAddress(const HostWords& words, const char* tag) {
  for (int i = 0; i < words.count; ++i)
    if (strncasecmp(words.word[i], tag, 3) == 0 && std::strlen(words.word[i]) > 4) return words.word[i] + 4;
  return nullptr;
}

// MASK=24 gives 24, a bare MASK= gives 0 and MASK=5000 gives 1000, so true does not yet mean a
// usable prefix length.
bool HostMaskWord(const HostWords& words, int* mask) {
  for (int i = 0; i < words.count; ++i) {
    if (strncasecmp(words.word[i], "MASK", 4) != 0) continue;
    // As atoi reads it, without its overflow: a word holds 39 characters.
    const long value = std::strlen(words.word[i]) > 5 ? std::strtol(words.word[i] + 5, nullptr, 10) : 0;
    *mask = int(std::clamp(value, -1000L, 1000L));
    return true;
  }
  return false;
}

}  // namespace COMM_IMPL
