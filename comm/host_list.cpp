/*
 * Keeps host records in a fixed array, fills it from an INI section and searches it from the first
 * record on. Reading cuts each value into words and sorts them into addresses and a port by how
 * they begin. The Find methods give an index or -1, and GetHost turns -1 into null, which is how
 * the lookups that return a record get theirs. Names need not be unique: AddHost appends a
 * duplicate, and searches stop at the first match.
 */
#include "comm/host_list.h"

#include <strings.h>

#include <cstring>

#include "comm/ini_file.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

constexpr int kValueSize = 128;  // a host line's value, terminator included

// The port of a "PTn=" word: decimal digits from the fifth character, 1 to
// 65535; 0 for anything else.
uint16_t PortOfWord(const char* word) {
  if (strncasecmp(word, "PT", 2) != 0 || std::strlen(word) <= 4) return 0;
  uint32_t port = 0;
  for (const char* p = word + 4; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    port = port * 10 + uint32_t(*p - '0');
    // Checked after each digit, so port is at most 65535 before the next one and 655359 after it,
    // far inside 32 bits.
    if (port > 65535) return 0;
  }
  return uint16_t(port);
}

}  // namespace

const char* AddressOfHostWord(const char* word) {
  if (word[0] >= '0' && word[0] <= '9') return word;
  if (strncasecmp(word, "IP", 2) == 0 && std::strlen(word) > 4) return word + 4;
  return nullptr;
}

int CHostRecord::FindAddress(const char* address) const {
  if (address == nullptr) return -1;
  for (int i = 0; i < addressCount && i < kMaxAddresses; ++i)
    if (strcasecmp(addresses[i], address) == 0) return i;
  return -1;
}

bool CHostRecord::AddAddress(const char* address) {
  if (address == nullptr || address[0] == '\0' || addressCount < 0 || addressCount >= kMaxAddresses)
    return false;
  CopyText(addresses[addressCount], kAddressSize, address);
  // The index is taken before the count grows: the first address sets lastAddress to 0 and
  // addressCount to 1.
  lastAddress = uint8_t(addressCount++);
  return true;
}

bool CHostList::ReadHosts(const char* path) {
  Clear();
  CIniFile file;
  if (path == nullptr || file.Open(path) != 0 || !file.FindSection("HOSTS")) return false;
  char name[CHostRecord::kNameSize];
  char value[kValueSize];
  while (file.GetNextEntry(name, value, sizeof value, sizeof name)) {
    CHostRecord host;
    CopyText(host.name, sizeof host.name, name);
    char word[kValueSize];
    for (const char* p = GetNextWord(value, word, kValueSize - 1, -1); p != nullptr;
         p = GetNextWord(p, word, kValueSize - 1, -1)) {
      if (const char* address = AddressOfHostWord(word)) host.AddAddress(address);
      else if (const uint16_t port = PortOfWord(word)) host.port = port;
    }
    AddHost(host);
  }
  return true;
}

bool CHostList::AddHost(const CHostRecord& record) {
  if (m_count >= kMaxHosts) return false;
  m_hosts[m_count++] = record;
  return true;
}

const CHostRecord* CHostList::GetHost(int index) const {
  return index >= 0 && index < m_count ? &m_hosts[index] : nullptr;
}

// The pointer leads into the list's own array: a change through it changes the list, and after
// Clear the next hosts added are written over the same records.
CHostRecord* CHostList::GetHost(int index) { return index >= 0 && index < m_count ? &m_hosts[index] : nullptr; }

int CHostList::FindHostByName(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < m_count; ++i)
    if (strcasecmp(m_hosts[i].name, name) == 0) return i;
  return -1;
}

CHostRecord* CHostList::GetHostByName(const char* name) { return GetHost(FindHostByName(name)); }

// Records made by ReadHosts have entity id 0 until it is set, so a search for 0 can find one of
// those.
int CHostList::FindHostByEntity(int32_t entityId) const {
  for (int i = 0; i < m_count; ++i)
    if (m_hosts[i].entityId == entityId) return i;
  return -1;
}

int CHostList::FindHostByAddress(const char* address, uint16_t port, int* addressIndex) const {
  for (int i = 0; i < m_count; ++i) {
    // Port and address must match in the same record; a host with only the right port does not end
    // the search.
    if (m_hosts[i].port != port) continue;
    const int at = m_hosts[i].FindAddress(address);
    if (at < 0) continue;
    if (addressIndex != nullptr) *addressIndex = at;
    return i;
  }
  return -1;
}

CHostRecord* CHostList::GetHostByAddress(const char* address, uint16_t port, int* addressIndex) {
  return GetHost(FindHostByAddress(address, port, addressIndex));
}

bool CHostList::HoldsAddress(const char* address) const {
  for (int i = 0; i < m_count; ++i)
    if (m_hosts[i].FindAddress(address) >= 0) return true;
  return false;
}

bool CHostList::AddHostAddress(const char* name, const char* address, uint16_t port) {
  if (CHostRecord* host = GetHostByName(name)) {
    const bool held = host->FindAddress(address) >= 0;
    if (held && host->port == port) return false;
    if (!held) host->AddAddress(address);
    // Port 0 keeps the port the host already has, whereas SetHostByEntity stores whatever it is
    // given.
    if (port != 0) host->port = port;
    return true;
  }
  CHostRecord host;
  CopyText(host.name, sizeof host.name, name);
  host.AddAddress(address);
  host.port = port;
  return AddHost(host);
}

bool CHostList::SetHostByEntity(int32_t entityId, const char* address, uint16_t port) {
  if (CHostRecord* host = GetHost(FindHostByEntity(entityId))) {
    if (host->FindAddress(address) < 0) host->AddAddress(address);
    host->port = port;
    return true;
  }
  CHostRecord host;
  host.entityId = entityId;
  host.AddAddress(address);
  host.port = port;
  return AddHost(host);
}

}  // namespace COMM_IMPL
