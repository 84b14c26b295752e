/*
 * Implements the shunting messages and the heap text of MsgShuntLocoNoOper, which setText()
 * allocates, fields() fills on a load and the destructor frees.
 */
#include "message/station/msg_shunt.h"

#include <cstdlib>
#include <cstring>

IMPLEMENT_MSG_CLASS(MsgShuntStatusUpdate);
IMPLEMENT_MSG_CLASS(MsgShuntTimeReport);
IMPLEMENT_MSG_CLASS(MsgShuntRouteGroupRequest);
IMPLEMENT_MSG_CLASS(MsgShuntLocoNoOper);

MsgShuntLocoNoOper::~MsgShuntLocoNoOper() { std::free(strText); }

char* MsgShuntLocoNoOper::setText(const char* text, uint16_t length) {
  // The buffer needs length + 1 bytes: with 10 held, length 9 fits and length 10 allocates 11.
  if (length >= nBufSize) {
    std::free(strText);
    strText = nullptr;
    nBufSize = 0;
    if (length == 0xFFFF) return nullptr;
    strText = static_cast<char*>(std::calloc(size_t(length) + 1, 1));
    if (strText == nullptr) return nullptr;
    nBufSize = uint16_t(length + 1);
  }
  if (text != nullptr) {
    std::strncpy(strText, text, length);
    strText[length] = 0;
  } else {
    strText[0] = 0;
  }
  return strText;
}

// The short texts end at their lengths once nInt1 is in. Loading, the heap
// text's length is tested against the bytes left before room is made for
// it.
template <class F> void MsgShuntLocoNoOper::fields(F& f) {
  constexpr uint32_t kMaxTextLen = kTextSize - 1;
  f.u16(nWord1).u8(nByte1).i16(nShort1);
  f.u8(nTextLen1).block(szText1, nTextLen1, kMaxTextLen);
  f.u8(nTextLen2).block(szText2, nTextLen2, kMaxTextLen).i32(nInt1);
  // A failed load may have left a length above 9, which would put the NUL outside the ten bytes.
  if (f.loading() && !f.failed()) {
    szText1[nTextLen1] = 0;
    szText2[nTextLen2] = 0;
  }
  f.u8(nByte2).text(szChars1, sizeof szChars1);

  // The search stops at nBufSize, itself a uint16_t, so the cast loses nothing.
  uint16_t n = strText != nullptr ? uint16_t(strnlen(strText, nBufSize)) : 0;
  f.u16(n);
  if (f.loading()) {
    f.need(n);
    if (f.failed()) return;
    if (setText(nullptr, n) == nullptr) {
      f.fail(MsgResult::failedReason(kReasonNoRoom));
      return;
    }
  }
  f.raw(strText, n);
  if (f.loading() && !f.failed()) strText[n] = 0;
}
