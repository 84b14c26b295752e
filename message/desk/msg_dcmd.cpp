#include "message/desk/msg_dcmd.h"

#include <cstddef>

IMPLEMENT_MSG_CLASS(MsgDCmdTitle);
IMPLEMENT_MSG_CLASS(MsgDCmdSendList);
IMPLEMENT_MSG_CLASS(MsgDCmdContent);
IMPLEMENT_MSG_CLASS(MsgDCmdData);
IMPLEMENT_MSG_CLASS(MsgDCmdInsert);
IMPLEMENT_MSG_CLASS(MsgDCmdSend);
IMPLEMENT_MSG_CLASS(MsgDCmdDelete);
IMPLEMENT_MSG_CLASS(MsgDCmdTitleLoad);
IMPLEMENT_MSG_CLASS(MsgDCmdTitleClose);
IMPLEMENT_MSG_CLASS(MsgDCmdLoad);
IMPLEMENT_MSG_CLASS(MsgDCmdLoad2);
IMPLEMENT_MSG_CLASS(MsgDCmdRecv);
IMPLEMENT_MSG_CLASS(MsgDCmdStatus);
IMPLEMENT_MSG_CLASS(MsgDcmd_WirelessBroadcast);
IMPLEMENT_MSG_CLASS(MsgDcmd_BroadCast_Send);
IMPLEMENT_MSG_CLASS(MsgDcmd_BroadCast_Status);
IMPLEMENT_MSG_CLASS(MsgDcmd_BroadCast_Command);
IMPLEMENT_MSG_CLASS(MsgDCmdCurrentNoRequest);
IMPLEMENT_MSG_CLASS(MsgDCmdCurrentNo);
IMPLEMENT_MSG_CLASS(MsgDCmdCurrentNoRequest2);
IMPLEMENT_MSG_CLASS(MsgDCmdRefresh);
IMPLEMENT_MSG_CLASS(MsgDCmdRequest);
IMPLEMENT_MSG_CLASS(MsgDCmdAnswer);

namespace {

// A counted text of a char[N] member, at most N - 1 characters; a store of
// a text that fills the member fails.
template <class F, size_t N>
F& wordText(F& f, char (&buf)[N]) {
  return f.text16(buf, N - 1);
}
template <class F, size_t N>
F& byteText(F& f, char (&buf)[N]) {
  static_assert(N <= 256, "a byte count holds lengths up to 255");
  return f.text8(buf, N - 1);
}

// The raw block of a whole command or its status: a length of 0 to 512,
// compared unsigned, then that many bytes. The length is tested before it
// is written as well as after it is read, so a store never reads past the
// block.
template <class F>
F& commandBlock(F& f, int16_t& length, uint8_t (&block)[MsgDCmdData::kBlockSize]) {
  if (f.encoding()) f.check(uint16_t(length) <= MsgDCmdData::kBlockSize);
  f.i16(length);
  return f.block(block, uint16_t(length), MsgDCmdData::kBlockSize);
}

}  // namespace

// ---------------------------------------------------------------- the records

template <class F> void MsgDCmdTitle::fields(F& f) {
  f.i32(value1).i32(value2).i32(value3).i32(value4).u8(value5).u16(value6).i16(value7);
  wordText(f, text8);
  wordText(f, text9);
  wordText(f, text10);
  wordText(f, text11);
  wordText(f, text12);
  wordText(f, text13);
  f.i32(value14);
  wordText(f, text15);
  f.i32as16(value16).i32as16(value17).i32as16(value18);
}

template <class F> void MsgDCmdSendList::fields(F& f) {
  auto row = [&](Row& r) {
    f.i32(r.value1).u16(r.value2).i32as16(r.value3).i32(r.value4);
    wordText(f, r.text5);
    wordText(f, r.text6);
  };
  f.i32(value1).i32(value2).i32as16(value3);
  f.i16(list1Count).rows(list1Count, kListSize - 1, [&](uint32_t i) { row(list1[i]); });
  f.i16(list2Count).rows(list2Count, kListSize - 1, [&](uint32_t i) { row(list2[i]); });
  f.i32as16(value8).i16(value10);
  f.i16(list3Count).rows(list3Count, kList3Size - 1, [&](uint32_t i) {
    Row3& r = list3[i];
    f.i32(r.value1).i32as16(r.value2).i32(r.value3).u16(r.value7);
    wordText(f, r.text5);
    wordText(f, r.text6);
    wordText(f, r.text4);
  });
}

template <class F> void MsgDCmdContent::fields(F& f) {
  f.i32(value1).i32(value2).i16(value3);
  wordText(f, text);
}

// ---------------------------------------------------------------- whole commands

template <class F> void MsgDCmdData::fields(F& f) {
  f.nested(title).nested(sendList).nested(content);
  commandBlock(f, blockLength, block).i32(value6).i16(value7);
}

template <class F> void MsgDCmdRecv::fields(F& f) {
  f.i32(value1).i32(value2).u16(value5).i32(value6).i32(value7).i32as16(value8);
  byteText(f, text3);
  byteText(f, text4);
  byteText(f, text9);
  byteText(f, text10);
}

template <class F> void MsgDCmdStatus::fields(F& f) {
  f.nested(title).nested(sendList);
  commandBlock(f, blockLength, block);
}

// ---------------------------------------------------------------- broadcasts

template <class F> void MsgDcmd_WirelessBroadcast::fields(F& f) {
  wordText(f, text1);
  wordText(f, text2);
  f.i32(value3).u8(value4).u8(value5).i32(value6).i32(value7).u16(value8);
  f.i32as16(value9).i32as16(value10).i32as16(value11).i32(value12).i32(value13);
}

template <class F> void MsgDcmd_BroadCast_Send::fields(F& f) {
  f.u8(broadcastCount).u8(value3).rows(broadcastCount, kMaxBroadcasts, [&](uint32_t i) { f.body(broadcasts[i]); });
  wordText(f, text4);
  wordText(f, text5);
  wordText(f, text6);
  wordText(f, text7);
  f.i32(value8).i32(value9);
  wordText(f, text10);
  f.i32(value11).i32(value12).u8(value13).i32(value14);
  wordText(f, text15);
  wordText(f, text16);
  wordText(f, text17);
  wordText(f, text18);
  f.i32(value19).u8(value20);
  wordText(f, text21);
  f.i32as16(value22).i32as16(value23).i32as16(value24).u8(value25).i32(value26).i32as16(value27).u16(value28);
  wordText(f, text29);
  wordText(f, text30);
}

template <class F> void MsgDcmd_BroadCast_Status::fields(F& f) {
  wordText(f, text1);
  wordText(f, text2);
  f.i32(value3);
  wordText(f, text4);
  f.i32as16(value5).u16(value6).i32(value7);
}

template <class F> void MsgDcmd_BroadCast_Command::fields(F& f) {
  wordText(f, text1);
  wordText(f, text2);
  f.u16(value3);
}

// ---------------------------------------------------------------- numbering and exchange

template <class F> void MsgDCmdCurrentNo::fields(F& f) {
  MsgDCmdCurrentNoRequest::fields(f);
  byteText(f, text6);
  f.i32(value7);
}

template <class F> void MsgDCmdCurrentNoRequest2::fields(F& f) {
  requestFields(f);
  byteText(f, text6);
  byteText(f, text7);
}

template <class F> void MsgDCmdRequest::fields(F& f) { byteText(f, text); }

template <class F> void MsgDCmdAnswer::fields(F& f) {
  byteText(f, text);
  f.i16(value2);
}
