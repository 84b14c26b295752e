/*
 * Builds and reads back the list of direct outputs; the complement kept beside each code exposes
 * an entry that was damaged or not written.
 */
#include "message/desk/msg_direct_output.h"

IMPLEMENT_MSG_CLASS(MsgGpcMessage);
IMPLEMENT_MSG_CLASS(MsgDirectOutput);

MsgDirectOutput::MsgDirectOutput() {
  for (int32_t i = 0; i < kMaxOutputs; ++i) codes[i] = complements[i] = kUnwritten;
}

bool MsgDirectOutput::addOutput(uint16_t code, uint16_t flag) {
  if (count < 0 || count >= kMaxOutputs) return false;
  int32_t slot = code;
  if (flag != 0) slot |= 0x8000;
  codes[count] = slot;
  // Code 5 with a flag gives slot 0x8005 and complement 0xFFFF7FFA.
  complements[count] = ~slot;
  ++count;
  return true;
}

int32_t MsgDirectOutput::checkOutputs() const {
  const int32_t held = heldCount();
  for (int32_t i = 0; i < held; ++i) {
    // One bad pair voids the whole list here, while getOutput still returns the valid entries.
    if (!isValid(i)) return 0;
  }
  return held;
}

bool MsgDirectOutput::getOutput(int32_t index, uint16_t& code, uint16_t& flag) const {
  if (index < 0 || index >= heldCount() || !isValid(index)) return false;
  code = uint16_t(codes[index] & 0x7FFF);
  flag = uint16_t((codes[index] >> 15) & 1);
  return true;
}
