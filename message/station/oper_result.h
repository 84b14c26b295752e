// The result of a manual, mode or route operation: a result byte and a
// result text.
#pragma once

#include <cstdint>
#include <string_view>

#include "message/msg_fields.h"

// The result byte: its flag in bit 7, its code in bits 0-6.
struct OperResultByte {
  uint8_t nResult = 0;

  // 1 when bit 7 is set, else 0.
  int getResultFlag() const { return nResult >> 7; }
  // Sets bit 7 for a flag other than 0, else clears it; the code stays.
  void setResultFlag(int flag) { nResult = uint8_t(flag ? nResult | 0x80 : nResult & 0x7F); }
  // Bits 0-6: 0 to 127.
  int getResultCode() const { return nResult & 0x7F; }
};

// A text of 0 to 200 bytes behind its byte length. A loaded text is ended
// with a NUL only when it is shorter than 200 bytes: a full one fills the
// buffer, so the text is its first nTextLen bytes and is never read as a C
// string.
struct OperResultText {
  static constexpr uint32_t kTextSize = 200;

  uint8_t nTextLen = 0;  // 0 to 200
  char szText[kTextSize] = {};

  std::string_view getText() const { return {szText, nTextLen < kTextSize ? nTextLen : kTextSize}; }

 protected:
  // A length above 200 fails with code 1; a loaded length of 0 leaves the
  // text as it was.
  template <class F>
  void resultTextFields(F& f) {
    f.u8(nTextLen).chars(szText, nTextLen, kTextSize);
  }
};
