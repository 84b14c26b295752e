// A list of monitoring hosts: up to 32 named hosts, each with up to four
// dotted addresses, a port and an entity id.
//
// The file form is section "HOSTS" of an INI file, one host a line:
//
//   [HOSTS]
//   mgr1 = 10.1.1.1, IP2=10.2.1.1, PT1=5001
//
// The key names the host (at most 31 characters). The value (at most 127
// characters) is cut into words at blanks and commas: a word that begins
// with a digit is an address, "IPn=" gives the address after it and
// "PTn=" the port; other words are ignored. Names and addresses compare
// without regard to case. Texts longer than their fields are cut.
#pragma once

#include <cstdint>

namespace COMM_IMPL {

struct CHostRecord {
  static constexpr int kNameSize = 32;
  static constexpr int kAddressSize = 32;
  static constexpr int kMaxAddresses = 4;

  char name[kNameSize] = {};
  int32_t entityId = 0;
  char addresses[kMaxAddresses][kAddressSize] = {};
  int8_t addressCount = 0;
  uint16_t port = 0;
  uint8_t lastAddress = 0;  // index of the address added last

  // Index of address among the record's addresses, or -1.
  int FindAddress(const char* address) const;
  // Appends address (cut to 31 characters): false when four are held or
  // the address is empty.
  bool AddAddress(const char* address);

  int32_t GetEntity() const { return entityId; }
  void SetEntity(int32_t entity) { entityId = entity; }
  uint16_t GetPort() const { return port; }
};

class CHostList {
 public:
  static constexpr int kMaxHosts = 32;

  // Empties the list and reads section "HOSTS" of the file at path: true
  // when the file and the section were found. Hosts beyond 32 are left out.
  bool ReadHosts(const char* path);
  void Clear() { m_count = 0; }

  // Appends a copy: false when 32 hosts are held.
  bool AddHost(const CHostRecord& record);
  // The record at index, or null outside 0 to count - 1.
  const CHostRecord* GetHost(int index) const;
  CHostRecord* GetHost(int index);
  int GetHostCount() const { return m_count; }

  // The first host of that name: its index or -1 / its record or null.
  int FindHostByName(const char* name) const;
  CHostRecord* GetHostByName(const char* name);
  int FindHostByEntity(int32_t entityId) const;
  // The first host with that port that holds the address; its index, and
  // the address's index through addressIndex when that is not null.
  int FindHostByAddress(const char* address, uint16_t port, int* addressIndex) const;
  CHostRecord* GetHostByAddress(const char* address, uint16_t port, int* addressIndex);
  // True when any host holds the address, whatever its port.
  bool HoldsAddress(const char* address) const;

  // A host of that name gets the address (a fifth is left out) and a port
  // other than 0: false when it already held the address with that port.
  // Without one a new host is appended (false when the list is full).
  bool AddHostAddress(const char* name, const char* address, uint16_t port);
  // The same for the host of that entity id, whose port becomes port.
  bool SetHostByEntity(int32_t entityId, const char* address, uint16_t port);

 private:
  CHostRecord m_hosts[kMaxHosts];
  int32_t m_count = 0;
};

// The address a word of a host line holds: the word itself when it begins
// with a digit, what follows "IPn=" (any case), else null.
const char* AddressOfHostWord(const char* word);

}  // namespace COMM_IMPL
