// Text messages: a passed-on time report, a named text of any length, and
// the fragments of a long text with their reassembly.
//
// The texts of MsgStringMessage and MsgStringMessage2 travel dword-counted:
// a 32-bit length, then the bytes without a NUL; a load puts the NUL behind
// them in memory.
#pragma once

#include <cstdint>

#include "message/basemsg.h"
#include "message/msg_login.h"

class MsgReportTimeTransfer : public MsgReportTime {
  DECLARE_MSG_CLASS(MsgReportTimeTransfer, 498)
  MsgReportTimeTransfer() = default;
  // Every member of the report, and transfer_value 0.
  explicit MsgReportTimeTransfer(const MsgReportTime& report) {
    static_cast<ReportTimeData&>(*this) = report;
  }

  uint16_t transfer_value = 0;

 protected:
  template <class F> void fields(F& f) {
    MsgReportTime::fields(f);
    f.u16(transfer_value);
  }
};

// A name of at most 127 bytes and a text of any length, which may hold NUL
// bytes of its own. A text shorter than kInlineSize bytes lives in the
// message; a longer one in a heap block of its length + 1 that the message
// owns. Either way a NUL follows it.
class MsgStringMessage : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStringMessage, 499)
  static constexpr uint32_t kNameSize = 128;
  static constexpr uint32_t kInlineSize = 4096;
  // As the length of setString: the text's length up to its first NUL.
  static constexpr uint32_t kUpToNul = 0xFFFFFFFF;

  MsgStringMessage() = default;
  MsgStringMessage(const MsgStringMessage&) = delete;
  MsgStringMessage& operator=(const MsgStringMessage&) = delete;
  ~MsgStringMessage() override;

  // Frees a heap text, then points the text at room for `length` bytes and
  // a NUL: the inline buffer below kInlineSize, else a new heap block, or
  // null when no block can be had. The old text is gone: the text length
  // becomes 0, and the caller copies the new text and sets its length.
  void allocText(uint32_t length);
  // Sets the name (when not null) and the text (when not null) of `length`
  // bytes, or kUpToNul. False for a name of kNameSize bytes or more, with
  // nothing changed, and for a text that cannot be held, with the name set
  // and the message left with an empty text.
  bool setString(const char* name, const char* text, uint32_t length);

  const char* getText() const { return m_text; }
  uint32_t getTextLength() const { return m_textLength; }
  const char* getName() const { return m_name; }

 protected:
  // Loading, the text's room is prepared only for a length that the bytes
  // left can fill, so a length from the wire allocates nothing it cannot
  // back; a failed load leaves the text as it was, or empty when its room
  // could not be had.
  template <class F> void fields(F& f) {
    f.text32(m_name, kNameSize - 1);
    uint32_t length = m_textLength;
    f.u32(length);
    if (f.loading()) {
      f.need(length);
      if (f.failed()) return;
      allocText(length);
      if (m_text == nullptr) {
        emptyText();
        f.fail(MsgResult::failure(kCodeDone));
        return;
      }
      f.raw(m_text, length);
      m_text[length] = 0;
      m_textLength = length;
      return;
    }
    f.raw(m_text, length);
  }

 private:
  bool onHeap() const { return m_text != m_inline; }
  void emptyText();

  uint32_t m_textLength = 0;
  char* m_text = m_inline;  // never more than m_textLength + 1 bytes are used
  char m_name[kNameSize] = {};
  char m_inline[kInlineSize] = {};
};

// One fragment of a long text: the group key names the text, the index the
// fragment's place (0 first), and every fragment repeats the total count of
// fragments and the total length of the text.
//
// At the receiver the message of fragment 0 becomes the reassembly:
// startAssemble() turns it into the text joined so far, and each later
// fragment is handed to appendFragment() in index order. From then on the
// index names the next fragment expected. A text shorter than
// kFragmentSize bytes is joined in the fragment buffer of fragment 0 itself;
// a longer one in one heap block of its total length + 1, taken at the start.
class MsgStringMessage2 : public BaseMsg {
  DECLARE_MSG_CLASS(MsgStringMessage2, 497)
  static constexpr uint32_t kNameSize = 128;
  static constexpr uint32_t kFragmentSize = 4096;
  static constexpr uint32_t kGroupKeySize = 128;

  // Results of startAssemble and appendFragment.
  enum Assembly : int32_t {
    kComplete = 0,      // accepted; the index has reached the total count
    kMore = 1,          // accepted; more fragments are expected
    kNotFirst = 2,      // startAssemble on another fragment than 0
    kNoGroup = -1,      // startAssemble without a group key
    kTaken = -2,        // a fragment before the one expected
    kMissing = -3,      // a fragment behind the one expected
    kOtherGroup = -4,   // no group key here, or another one there
    kNotStarted = -5,   // appendFragment before a successful startAssemble
    kTooLong = -100,    // the fragment would take the text past the total length
    kNoRoom = -101,     // no block for the whole text
  };

  MsgStringMessage2() = default;
  MsgStringMessage2(const MsgStringMessage2&) = delete;
  MsgStringMessage2& operator=(const MsgStringMessage2&) = delete;
  ~MsgStringMessage2() override;

  // False for a name of kNameSize bytes or more (nothing changed), then for
  // a text of kFragmentSize bytes or more (the new name stays).
  bool setText(const char* name, const char* text);
  // False for a key of kGroupKeySize bytes or more, with nothing changed.
  bool setGroup(const char* groupKey, uint32_t totalCount, uint32_t index, uint32_t totalLength);
  // True when this group key is not empty and equals the other's.
  bool isSameGroup(const MsgStringMessage2& other) const;

  // Starts the reassembly on fragment 0, stamped with `now` (seconds since
  // 1970) or the current time. A total length of kFragmentSize or more that
  // the total count of fragments cannot carry gets no block: kNoRoom.
  int32_t startAssemble();
  int32_t startAssemble(int32_t now);
  int32_t appendFragment(const MsgStringMessage2& next);

  // The joined text, or this fragment while no reassembly began.
  const char* getAssembledText() const { return m_assembled ? m_assembled : m_fragment; }
  uint32_t getAssembledLength() const { return m_assembledLength; }
  const char* getName() const { return m_name; }
  const char* getGroupKey() const { return m_groupKey; }
  uint32_t getIndex() const { return m_index; }
  uint32_t getTotalCount() const { return m_totalCount; }
  uint32_t getTotalLength() const { return m_totalLength; }
  int32_t getStartTime() const { return m_startTime; }

 protected:
  template <class F> void fields(F& f);

 private:
  void releaseAssembled();

  char m_name[kNameSize] = {};
  char m_fragment[kFragmentSize] = {};
  char m_groupKey[kGroupKeySize] = {};
  uint32_t m_index = 0;
  uint32_t m_totalCount = 0;
  uint32_t m_totalLength = 0;
  // The reassembly; never travels.
  uint32_t m_assembledLength = 0;
  // The total length when the reassembly started: the joined text's room
  // holds it whatever later loads put into the total length.
  uint32_t m_assemblyLimit = 0;
  char* m_assembled = nullptr;  // null, m_fragment, or a heap block
  int32_t m_startTime = 0;
};
