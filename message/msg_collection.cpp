#include "message/msg_collection.h"

#include <cstring>

IMPLEMENT_MSG_CLASS(MsgPackRequest);
IMPLEMENT_MSG_CLASS(MsgCollector);
IMPLEMENT_MSG_CLASS(MsgPackAnswer);
IMPLEMENT_MSG_CLASS(MsgCollectorEcho);
IMPLEMENT_MSG_CLASS(MsgTgRelayCtrl);
IMPLEMENT_MSG_CLASS(MsgBstRelaySet);

MsgCollectorEcho::MsgCollectorEcho(const MsgCollector& request) {
  source = request.source;
  receiver = request.receiver;
  msg_id = request.msg_id;
  std::memcpy(key, request.key, kKeySize);
}

// Storing refuses a bad count before anything is written; loading, once
// value_a and the count are read.
template <class F> void MsgPackRequest::fields(F& f) {
  if (f.encoding()) f.check(uint32_t(int32_t(count)) <= kMaxCount);
  f.i16(value_a).i16(count);
  f.columns(uint32_t(int32_t(count)), kMaxCount, firsts, seconds);
}

// Storing refuses a bad length before anything is written; loading, once
// the 32 fixed bytes are read.
template <class F> void MsgPackAnswer::fields(F& f) {
  if (f.encoding()) f.check(uint32_t(int32_t(len)) <= kMaxLength);
  f.i16(value_a).i32(value_b).i32(value_c).i32(value_d).i32(value_e).i32(value_f);
  f.i16(value_g).i16(value_h).i32(value_i).i16(len);
  if (f.loading()) f.check(uint32_t(int32_t(len)) <= kMaxLength);
  f.raw(payload, uint32_t(int32_t(len)));
}

MsgBstRelaySet::MsgBstRelaySet() {
  value_c = 0;
  value_d = 0;
  std::memset(items, 0, sizeof items);
}

template <class F> void MsgBstRelaySet::fields(F& f) {
  MsgTgRelayCtrl::fields(f);
  f.u8(value_h).i32(value_i).i32(value_j).i32(value_k).i32(value_l).i32(value_m);
  f.u16(value_n).u16(value_o).raw(raw_a, sizeof raw_a).raw(raw_b, sizeof raw_b);
}
