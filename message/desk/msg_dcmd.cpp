/*
 * Gives the wire form of the dispatch command messages. Each fields template names its members in
 * wire order, and the same chain of calls stores or loads them depending on f, so an edit to a
 * chain changes both directions together. Whole commands and their status nest the title and send
 * list records and share commandBlock for the raw block. The header only declares these templates,
 * so code that instantiates them implicitly has to stand in this file.
 */
#include "message/desk/msg_dcmd.h"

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

// The raw block of a whole command or its status: a length of 0 to 512,
// compared unsigned, then that many bytes. The length is tested before it
// is written as well as after it is read, so a store never reads past the
// block.
template <class F>
F& commandBlock(F& f, int16_t& length, uint8_t (&block)[MsgDCmdData::kBlockSize]) {
  // A length of -1 compares as 65535 and fails, while 512 still passes.
  if (f.encoding()) f.check(uint16_t(length) <= MsgDCmdData::kBlockSize);
  f.i16(length);
  // The length went through f in a statement of its own, so on a load this conversion sees the
  // value that has just arrived.
  return f.block(block, uint16_t(length), MsgDCmdData::kBlockSize);
}

}  // namespace

// ---------------------------------------------------------------- the records

template <class F> void MsgDCmdTitle::fields(F& f) {
  f.i32(value1).i32(value2).i32(value3).i32(value4).u8(value5).u16(value6).i16(value7).memberText16(text8);
  f.memberText16(text9).memberText16(text10).memberText16(text11).memberText16(text12).memberText16(text13);
  f.i32(value14).memberText16(text15).i32as16(value16).i32as16(value17).i32as16(value18);
}

template <class F> void MsgDCmdSendList::fields(F& f) {
  auto row = [&](Row& r) {
    // A row with two empty texts takes 16 bytes: 4 + 2 + 2 + 4 for the numbers and 2 for each
    // text's length.
    f.i32(r.value1).u16(r.value2).i32as16(r.value3).i32(r.value4).memberText16(r.text5).memberText16(r.text6);
  };
  f.i32(value1).i32(value2).i32as16(value3);
  // The limit passed is 127 although the array has 128 rows, so a count of 128 fails.
  f.i16(list1Count).rows(list1Count, kListSize - 1, [&](uint32_t i) { row(list1[i]); });
  f.i16(list2Count).rows(list2Count, kListSize - 1, [&](uint32_t i) { row(list2[i]); });
  f.i32as16(value8).i16(value10);  // member 10 in front of the count of list 3
  f.i16(list3Count).rows(list3Count, kList3Size - 1, [&](uint32_t i) {
    Row3& r = list3[i];
    f.i32(r.value1).i32as16(r.value2).i32(r.value3).u16(r.value7);
    f.memberText16(r.text5).memberText16(r.text6).memberText16(r.text4);  // the longest text last
  });
}

template <class F> void MsgDCmdContent::fields(F& f) {
  f.i32(value1).i32(value2).i16(value3).memberText16(text);
}

// ---------------------------------------------------------------- whole commands

template <class F> void MsgDCmdData::fields(F& f) {
  f.nested(title).nested(sendList).nested(content);
  commandBlock(f, blockLength, block).i32(value6).i16(value7);
}

template <class F> void MsgDCmdRecv::fields(F& f) {
  // The six numbers fill the first 20 bytes of the body (4 + 4 + 2 + 4 + 4 + 2), ahead of the
  // first text's length.
  f.i32(value1).i32(value2).u16(value5).i32(value6).i32(value7).i32as16(value8).memberText8(text3);
  f.memberText8(text4).memberText8(text9).memberText8(text10);
}

template <class F> void MsgDCmdStatus::fields(F& f) {
  f.nested(title).nested(sendList);
  // commandBlock takes an array of exactly MsgDCmdData::kBlockSize bytes by reference, so this
  // class's own kBlockSize must stay equal to it or the call does not compile.
  commandBlock(f, blockLength, block);
}

// ---------------------------------------------------------------- broadcasts

template <class F> void MsgDcmd_WirelessBroadcast::fields(F& f) {
  f.memberText16(text1).memberText16(text2).i32(value3).u8(value4).u8(value5).i32(value6).i32(value7).u16(value8);
  f.i32as16(value9).i32as16(value10).i32as16(value11).i32(value12).i32(value13);
}

template <class F> void MsgDcmd_BroadCast_Send::fields(F& f) {
  // The count is declared behind the array but travels first, with value3 between it and the
  // bodies. The limit is the full array here, so 16 passes and 17 fails.
  f.u8(broadcastCount).u8(value3).rows(broadcastCount, kMaxBroadcasts, [&](uint32_t i) { f.body(broadcasts[i]); });
  f.memberText16(text4).memberText16(text5).memberText16(text6).memberText16(text7).i32(value8).i32(value9);
  f.memberText16(text10).i32(value11).i32(value12).u8(value13).i32(value14).memberText16(text15);
  f.memberText16(text16).memberText16(text17).memberText16(text18).i32(value19).u8(value20).memberText16(text21);
  f.i32as16(value22).i32as16(value23).i32as16(value24).u8(value25).i32(value26).i32as16(value27).u16(value28);
  f.memberText16(text29).memberText16(text30);
}

template <class F> void MsgDcmd_BroadCast_Status::fields(F& f) {
  f.memberText16(text1).memberText16(text2).i32(value3).memberText16(text4).i32as16(value5).u16(value6).i32(value7);
}

template <class F> void MsgDcmd_BroadCast_Command::fields(F& f) {
  f.memberText16(text1).memberText16(text2).u16(value3);
}

// ---------------------------------------------------------------- numbering and exchange

template <class F> void MsgDCmdCurrentNo::fields(F& f) {
  // The qualified call reaches the request's body; unqualified, the name would find this very
  // function and recurse.
  MsgDCmdCurrentNoRequest::fields(f);
  f.memberText8(text6).i32(value7);
}

template <class F> void MsgDCmdCurrentNoRequest2::fields(F& f) {
  // The same 13 bytes as in MsgDCmdCurrentNo come first (1 + 4 + 4 + 2 + 2), so a change to
  // requestFields moves the texts in both.
  requestFields(f);
  f.memberText8(text6).memberText8(text7);
}

template <class F> void MsgDCmdRequest::fields(F& f) { f.memberText8(text); }

template <class F> void MsgDCmdAnswer::fields(F& f) {
  f.memberText8(text).i16(value2);
}
