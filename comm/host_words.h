// The words of a host's line in [HOSTS] of the host file.
//
// A value holds words separated by commas or blanks, compared without
// regard to case:
//   an address word begins with a digit (a plain address) or with "IP"
//     (IP1=10.1.1.5: the address from the fifth character); the n-th
//     address word (from 0) is the host's address on network n;
//   "GWn=" names the gateway of network n - 1 and "RMn=" the remote
//     address to ping through it (n from 1; the first three characters
//     are compared, the address starts at the fifth);
//   "MASK=" gives the prefix length of the local networks (the number
//     from the sixth character).
// Gateways and the mask may stand under the key "<host>#1" when the host
// itself is not listed; addresses only ever under the host's own key.
#pragma once

#include "comm/ini_file.h"

namespace COMM_IMPL {

struct HostWords {
  static constexpr int kMaxWords = 16;
  char word[kMaxWords][40] = {};  // as SplitWords fills them
  int count = 0;
};

// The words of value.
void SplitHostWords(const char* value, HostWords* words);
// The [HOSTS] value of key in file, split: true when the file lists it.
bool ReadHostWords(CIniFile& file, const char* key, HostWords* words);
// The host's words, or those of "<host>#1" when the host is not listed.
bool ReadHostOrAliasWords(CIniFile& file, const char* host, HostWords* words);

// The n-th address of a host's words (AddressOfHostWord of host_list.h
// tells an address word), or null.
const char* NthHostAddress(const HostWords& words, int n);
// The text after the first word that begins with tag (its first three
// characters compared, no case): from the word's fifth character, or null.
const char* HostTaggedAddress(const HostWords& words, const char* tag);
// The MASK word's number through mask: false without a MASK word.
bool HostMaskWord(const HostWords& words, int* mask);

}  // namespace COMM_IMPL
