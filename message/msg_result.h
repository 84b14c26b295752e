// The status word of encoding and decoding.
//
// Bit 31 says failed, bits 16-30 carry a reason, bits 0-15 a code; only the
// failed bit is ever tested, reason and code say why. A success built with
// value 0 carries 1 instead: the plain success is (succeeded, code 1).
#pragma once

#include <cstdint>

enum MsgCode : uint16_t {
  kCodeDone = 1,       // success; failed: no room, a class's own check, any other cause
  kCodeOutOfBytes = 2, // failed: decoding ran out of bytes
};

enum MsgReason : uint16_t {
  kReasonLengthMismatch = 3,  // the body used other than the head's length
  kReasonShortHead = 4,       // a head's length is below 4
  kReasonReservedId = 5,      // a head's type id is 0 or 1
  kReasonWrongClass = 6,      // the head names another class
  kReasonNoHandler = 7,       // no handler for the id and no catch-all
  kReasonNoDispatcher = 8,    // neither handler nor handler map
  kReasonNoRoom = 9,          // no room for variable-length data while decoding
  kReasonCannotSkip = 10,     // an unregistered message is longer than what is left
  kReasonSkipMismatch = 11,   // success: a handler consumed other than the head's length
  kReasonEnd = 12,            // success: nothing more to dispatch
};

class MsgResult {
 public:
  constexpr MsgResult(bool failed, uint16_t value, bool isReason)
      : m_word((failed ? 0x80000000u : 0u) |
               (isReason ? (uint32_t(value ? value : (failed ? 0 : 1)) & 0x7FFFu) << 16
                         : uint32_t(value ? value : (failed ? 0 : 1)))) {}

  static constexpr MsgResult success() { return MsgResult(false, kCodeDone, false); }
  static constexpr MsgResult failure(uint16_t code = kCodeDone) { return MsgResult(true, code, false); }
  static constexpr MsgResult failedReason(uint16_t reason) { return MsgResult(true, reason, true); }
  static constexpr MsgResult succeededReason(uint16_t reason) { return MsgResult(false, reason, true); }

  constexpr bool isFailed() const { return (m_word & 0x80000000u) != 0; }
  constexpr bool isSucceeded() const { return !isFailed(); }
  constexpr explicit operator bool() const { return isSucceeded(); }
  constexpr uint16_t reason() const { return uint16_t((m_word >> 16) & 0x7FFFu); }
  constexpr uint16_t code() const { return uint16_t(m_word & 0xFFFFu); }
  constexpr uint32_t word() const { return m_word; }
  constexpr bool operator==(const MsgResult&) const = default;

 private:
  uint32_t m_word;
};
