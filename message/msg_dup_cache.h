// Caches of the last eight messages of one class, by which a receiver tells
// a message that it has just handled from a new one.
//
// RecentMsgCache holds the entries and chooses the one to replace; a cache
// of one class adds only how a message is copied into an entry and how two
// are compared:
//
//   class MsgRadioTrainInfoDupCache
//       : public RecentMsgCache<MsgRadioTrainInfoDupCache, MsgRadioTrainInfo> {
//    public:
//     static void copyMsg(MsgRadioTrainInfo& target, const MsgRadioTrainInfo& source);
//     static bool sameMsg(const MsgRadioTrainInfo& a, const MsgRadioTrainInfo& b);
//   };
//
// Fixed texts are copied and compared up to their size less one character:
// copyCacheText and sameCacheText. The caches of the desk's messages are in
// message/desk/msg_desk_dup_cache.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Cache, class Msg>
class RecentMsgCache {
 public:
  static constexpr int kEntries = 8;

  struct Entry {
    int32_t stamp = 0;
    Msg msg;
  };

  // Replaces the first entry with the smallest stamp (signed), so that
  // increasing stamps always replace the oldest entry.
  void add(const Msg& msg, int32_t stamp) {
    Entry* choice = &m_entries[0];
    for (Entry& entry : m_entries) {
      if (entry.stamp < choice->stamp) choice = &entry;
    }
    choice->stamp = stamp;
    Cache::copyMsg(choice->msg, msg);
  }

  // 0 when an entry holds a message equal to the given one, else -1. The
  // stamps play no part.
  int find(const Msg& msg) const {
    for (const Entry& entry : m_entries) {
      if (Cache::sameMsg(entry.msg, msg)) return 0;
    }
    return -1;
  }

  const Entry& entry(int i) const { return m_entries[i]; }

 private:
  Entry m_entries[kEntries];
};

// At most N - 1 characters of the source, then NUL padding; the last byte is
// always 0.
template <size_t N>
void copyCacheText(char (&target)[N], const char (&source)[N]) {
  const size_t n = strnlen(source, N - 1);
  std::memcpy(target, source, n);
  std::memset(target + n, 0, N - n);
}

template <size_t N>
bool sameCacheText(const char (&a)[N], const char (&b)[N]) {
  return std::strncmp(a, b, N - 1) == 0;
}
