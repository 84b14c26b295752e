/*
 * Carries texts either whole in one message or joined from fragments. setString and the loading
 * side of fields both take their room from allocText, which keeps short texts inside the message
 * and longer ones on the heap. For a fragmented text, the receiver calls startAssemble on fragment
 * 0 and hands the later ones to its appendFragment. There the message's own index doubles as the
 * number of the fragment expected next, so it moves only when a fragment is accepted.
 */
#include "message/desk/msg_text.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

IMPLEMENT_MSG_CLASS(MsgReportTimeTransfer);
IMPLEMENT_MSG_CLASS(MsgStringMessage);
IMPLEMENT_MSG_CLASS(MsgStringMessage2);

namespace {

// Copies a text shorter than `size` with its NUL; false, copying nothing,
// when it is not or is null.
bool copyBounded(char* target, const char* text, size_t size) {
  if (text == nullptr) return false;
  size_t n = strnlen(text, size);
  if (n >= size) return false;
  std::memcpy(target, text, n + 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- MsgStringMessage

MsgStringMessage::~MsgStringMessage() {
  if (onHeap()) std::free(m_text);
}

void MsgStringMessage::allocText(uint32_t length) {
  // A failed allocation leaves m_text null, which counts as on the heap; free accepts null, so the
  // next call needs no special case.
  if (onHeap()) std::free(m_text);
  m_textLength = 0;
  // The test is strict to leave room for the NUL: 4095 bytes fit into m_inline, 4096 go to the
  // heap.
  if (length < kInlineSize) {
    m_text = m_inline;
    return;
  }
  // length + 1 must be a length too.
  m_text = length == 0xFFFFFFFFu ? nullptr : static_cast<char*>(std::malloc(size_t(length) + 1));
}

void MsgStringMessage::emptyText() {
  allocText(0);
  m_inline[0] = 0;
}

bool MsgStringMessage::setString(const char* name, const char* text, uint32_t length) {
  size_t nameLength = 0;
  if (name != nullptr) {
    if (!copyBounded(m_name, name, kNameSize)) return false;
    nameLength = std::strlen(m_name);
  }
  if (text == nullptr) return true;
  if (length == kUpToNul) {
    size_t n = std::strlen(text);
    if (n >= kUpToNul) return false;
    length = uint32_t(n);
  }
  // Name and text with their counts must stay within what 32 bits count.
  if (uint64_t(nameLength) + length + 10 > (uint64_t(1) << 32)) return false;
  // This gives up the old text before the new one is copied, so text must not point into this
  // message's own text.
  allocText(length);
  if (m_text == nullptr) {
    emptyText();
    return false;
  }
  std::memcpy(m_text, text, length);
  m_text[length] = 0;
  m_textLength = length;
  return true;
}

// ---------------------------------------------------------------- MsgStringMessage2

MsgStringMessage2::~MsgStringMessage2() { releaseAssembled(); }

void MsgStringMessage2::releaseAssembled() {
  if (m_assembled != m_fragment) std::free(m_assembled);
  m_assembled = nullptr;
  m_assembledLength = 0;
}

bool MsgStringMessage2::setText(const char* name, const char* text) {
  if (!copyBounded(m_name, name, kNameSize)) return false;
  return copyBounded(m_fragment, text, kFragmentSize);
}

bool MsgStringMessage2::setGroup(const char* groupKey, uint32_t totalCount, uint32_t index,
                                 uint32_t totalLength) {
  if (!copyBounded(m_groupKey, groupKey, kGroupKeySize)) return false;
  m_totalCount = totalCount;
  m_index = index;
  m_totalLength = totalLength;
  return true;
}

bool MsgStringMessage2::isSameGroup(const MsgStringMessage2& other) const {
  return m_groupKey[0] != 0 && std::strncmp(m_groupKey, other.m_groupKey, kGroupKeySize) == 0;
}

int32_t MsgStringMessage2::startAssemble() { return startAssemble(int32_t(std::time(nullptr))); }

int32_t MsgStringMessage2::startAssemble(int32_t now) {
  if (m_groupKey[0] == 0) return kNoGroup;
  // A successful start moves the index on to 1, so a second call ends here and keeps what has been
  // joined.
  if (m_index != 0) return kNotFirst;
  releaseAssembled();
  const uint32_t first = uint32_t(strnlen(m_fragment, kFragmentSize));
  if (m_totalLength < kFragmentSize) {
    m_assembled = m_fragment;
  } else {
    // Fragments carry fewer than kFragmentSize bytes each: a total length
    // that the announced count cannot fill is refused rather than allocated.
    if (uint64_t(m_totalLength) > uint64_t(m_totalCount) * (kFragmentSize - 1) || m_totalLength == 0xFFFFFFFFu)
      return kNoRoom;
    // A total of 10000 bytes in 2 fragments is refused above, since 2 * 4095 is 8190; with 3
    // fragments the block is taken. It comes zeroed, so the joined text is terminated from the
    // start.
    m_assembled = static_cast<char*>(std::calloc(size_t(m_totalLength) + 1, 1));
    if (m_assembled == nullptr) return kNoRoom;
    std::memcpy(m_assembled, m_fragment, first);
  }
  m_assembledLength = first;
  m_assemblyLimit = m_totalLength;
  m_startTime = now;
  ++m_index;
  return m_index == m_totalCount ? kComplete : kMore;
}

int32_t MsgStringMessage2::appendFragment(const MsgStringMessage2& next) {
  if (m_assembled == nullptr) return kNotStarted;
  if (!isSameGroup(next)) return kOtherGroup;
  // With fragments 0 and 1 joined the index is 2: another 1 is kTaken and a 3 is kMissing. Neither
  // changes anything, so fragment 2 can still follow.
  if (next.m_index < m_index) return kTaken;
  if (next.m_index > m_index) return kMissing;
  const uint32_t n = uint32_t(strnlen(next.m_fragment, kFragmentSize));
  if (uint64_t(m_assembledLength) + n > m_assemblyLimit) return kTooLong;
  // The joined text may be this very fragment buffer.
  std::memmove(m_assembled + m_assembledLength, next.m_fragment, n);
  m_assembledLength += n;
  // This NUL has room: the limit is below kFragmentSize when joining in m_fragment, and the heap
  // block is one byte longer than the limit.
  m_assembled[m_assembledLength] = 0;
  ++m_index;
  return m_index == m_totalCount ? kComplete : kMore;
}

template <class F> void MsgStringMessage2::fields(F& f) {
  f.text32(m_groupKey, kGroupKeySize - 1);
  f.text32(m_name, kNameSize - 1);
  f.text32(m_fragment, kFragmentSize - 1);
  f.u32(m_index).u32(m_totalCount).u32(m_totalLength);
}
