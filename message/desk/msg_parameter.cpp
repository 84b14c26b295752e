#include "message/desk/msg_parameter.h"

#include <cstdlib>

IMPLEMENT_MSG_CLASS(MsgParamentRequest);
IMPLEMENT_MSG_CLASS(MsgParamentReply);
IMPLEMENT_MSG_CLASS(MsgSetDDyName);
IMPLEMENT_MSG_CLASS(MsgGetDDyName);
IMPLEMENT_MSG_CLASS(MsgGiveDDyName);

namespace {

// A row on the wire: its value and its text's word length at the least.
constexpr uint64_t kLeastRowBytes = 6;

// A count of rows whose array can be had: not negative, its bytes within
// 32 bits.
bool CountCanBeHad(int32_t count) {
  return count >= 0 && uint64_t(count) * sizeof(MsgParamentReply::ParamentRow) <= 0xFFFFFFFFu;
}

}  // namespace

MsgParamentReply::~MsgParamentReply() { freeRows(); }

void MsgParamentReply::freeRows() {
  std::free(m_rows);
  m_rows = nullptr;
  m_heldRows = 0;
  rowCount = 0;
}

bool MsgParamentReply::allocRows(int32_t count) {
  freeRows();
  if (count == 0) return true;
  if (!CountCanBeHad(count)) return false;
  m_rows = static_cast<ParamentRow*>(std::calloc(size_t(count), sizeof(ParamentRow)));
  if (m_rows == nullptr) return false;
  m_heldRows = count;
  rowCount = count;
  return true;
}

// Loading, the count is read into a local; a count whose array cannot be
// had fails with code 1 before the bytes left are asked for it, and the
// array is taken only for a count that they can back. A message that holds
// rows keeps them and refuses the load.
template <class F> void MsgParamentReply::fields(F& f) {
  f.text16(text1, sizeof text1 - 1).i32(value2);
  if (f.loading()) {
    f.check(m_rows == nullptr);
    if (f.failed()) return;
    rowCount = 0;
    int32_t count = 0;
    f.i32(count);
    if (f.failed() || count == 0) return;
    f.check(CountCanBeHad(count)).need(uint64_t(count) * kLeastRowBytes);
    if (f.failed()) return;
    f.check(allocRows(count));
  } else {
    f.i32(rowCount);
  }
  f.rows(rowCount, uint32_t(m_heldRows), [&](uint32_t i) {
    ParamentRow& row = m_rows[i];
    f.i32(row.value).text16(row.text, kRowTextSize - 1);
  });
}
