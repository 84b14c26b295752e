// Train-control commands in both forms, the position and speed-restriction
// records, the speed-restriction messages, and a frame of them through the
// registry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_frame.h"
#include "message/station/msg_ip_channel.h"
#include "message/station/msg_tcc.h"
#include "tests/message/count_bounds.h"
#include "tests/message/tcc_records.h"
#include "tests/message/wire_bytes.h"

namespace {

// ---------------------------------------------------------------- records

TEST(TccPos, TenBytesThatChain) {
  Archive ar(Archive::store, 256, 32, 10);
  // The store function returns the archive, so the inner call writes first: the literal record at
  // 0 to 9, position(7) at 10 to 19, and the marker at 20. The marker shows that each record took
  // exactly ten bytes.
  storeTccPos(storeTccPos(ar, {1, 2, 3, -1}), position(7)).writeByte(0xEE);
  Bytes stored(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  WireBytes second;
  pos(second, position(7));
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 10), bytesOf({1, 0, 2, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(stored.begin() + 10, stored.begin() + 20), second.v);
  EXPECT_EQ(stored.size(), 21u);

  Archive in(Archive::load, uint32_t(stored.size()), stored.data());
  TCC_POS_STRUCT a{}, b{};
  uint8_t last = 0;
  // Loads chain in the same order; reading 0xEE at the end proves that neither record took a byte
  // too many or too few.
  loadTccPos(loadTccPos(in, a), b).readByte(last);
  EXPECT_EQ(a.value1, 1);
  EXPECT_EQ(a.value2, 2);
  EXPECT_EQ(a.value3, 3);
  EXPECT_EQ(a.value4, -1);
  EXPECT_EQ(b.value4, -7);
  EXPECT_EQ(last, 0xEE);
  EXPECT_TRUE(in.isValid());

  // Nine bytes are not a record: the archive goes invalid.
  Archive shortIn(Archive::load, 9, stored.data());
  // The last field, an int32, has only three of its four bytes here.
  loadTccPos(shortIn, a);
  EXPECT_FALSE(shortIn.isValid());
}

// A command whose fields differ from one another, so that two swapped fields change the bytes. Its
// text is 15 characters and a NUL, which lets it come back from a load unchanged; tests that need
// a text without a NUL overwrite it with kSixteen.
TSR_CMD_STRUCT tsrCommand() {
  TSR_CMD_STRUCT cmd = {};
  cmd.value1 = 0xA1;
  std::strcpy(cmd.text2, "ABCDEFGHIJKLMNO");  // what survives a load
  cmd.value3 = 0x0303;
  cmd.value4 = 0x0404;
  cmd.pos5 = position(5);
  cmd.pos6 = position(60);
  cmd.value7 = 7;
  cmd.value8 = -8;
  cmd.value9 = 9;
  cmd.value10 = 10;
  cmd.value11 = 0x1111;
  return cmd;
}

// Appends the expected bytes of a command. The text is the second member but travels last, behind
// 1 + 4 + 20 + 16 + 2 = 43 bytes of numbers, and takes its full 16 bytes without a length, for 59
// in all.
WireBytes& tsr(WireBytes& w, const TSR_CMD_STRUCT& cmd) {
  w.u8(cmd.value1).u16(cmd.value3).u16(cmd.value4);
  pos(w, cmd.pos5);
  pos(w, cmd.pos6);
  w.u32(uint32_t(cmd.value7)).u32(uint32_t(cmd.value8)).u32(uint32_t(cmd.value9)).u32(uint32_t(cmd.value10));
  return w.u16(cmd.value11).bytes(std::string(cmd.text2, 16));
}

WireBytes tsrBytes(const TSR_CMD_STRUCT& cmd) {
  WireBytes w;
  return tsr(w, cmd);
}

TEST(TsrCmd, FiftyNineBytesTheTextLastAndEndedOnLoad) {
  EXPECT_EQ(TSR_CMD_STRUCT::getLength(), 59u);
  TSR_CMD_STRUCT cmd = tsrCommand();
  std::memcpy(cmd.text2, kSixteen, 16);
  Archive ar(Archive::store, 256, 32, 10);
  // The marker behind the command is read back below, so the load must stop right after the text's
  // sixteenth byte.
  storeTsrCmd(ar, cmd).writeByte(0xEE);
  Bytes stored(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  Bytes expected = tsrBytes(cmd).u8(0xEE);
  EXPECT_EQ(stored, expected);

  Archive in(Archive::load, uint32_t(stored.size()), stored.data());
  TSR_CMD_STRUCT back = {};
  uint8_t last = 0;
  loadTsrCmd(in, back).readByte(last);
  EXPECT_EQ(last, 0xEE);
  // The sixteenth character, a P before the trip, comes back as a NUL, so the loaded text can be
  // used as a C string.
  EXPECT_EQ(std::string(back.text2, 16), std::string("ABCDEFGHIJKLMNO\0", 16));
  EXPECT_EQ(back.pos6.value4, -60);
  EXPECT_EQ(back.value11, 0x1111);

  // Cut inside the text: nothing of it is taken, and the archive goes invalid.
  Archive shortIn(Archive::load, 50, stored.data());
  // The text starts at 43, so a 50-byte archive holds the numbers and only seven of its
  // characters. The zeroed struct lets the check below tell an untouched text from a partly filled
  // one.
  TSR_CMD_STRUCT cut = {};
  loadTsrCmd(shortIn, cut);
  EXPECT_FALSE(shortIn.isValid());
  EXPECT_EQ(cut.text2[0], 0);
}

TEST(TsrCmd, TravelsInsideItsMessages) {
  MsgTSRCmdStatus status;
  status.cmd1 = tsrCommand();
  std::memcpy(status.cmd1.text2, kSixteen, 16);
  status.value2 = 2;
  status.value3 = 3;
  status.value4 = 4;
  Bytes body = bodyOf(status);
  ASSERT_EQ(body.size(), 62u);
  // The command's 59 bytes come first and the message's own three single-byte values follow, 62 in
  // all.
  EXPECT_EQ(body, tsrBytes(status.cmd1).u8(2).u8(3).u8(4).v);
  MsgTSRCmdStatus back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.cmd1.text2, "ABCDEFGHIJKLMNO");

  MsgTSRCmdAlarm alarm;
  alarm.cmd1 = tsrCommand();
  alarm.value5 = 0x0505;
  // The alarm has the status message's layout with one uint16 added at the end; the three zero
  // bytes are the values left unset here.
  EXPECT_EQ(bodyOf(alarm), tsrBytes(alarm.cmd1).u8(0).u8(0).u8(0).u16(0x0505).v);
}

// ---------------------------------------------------------------- MsgTccCommand

// Every member its own value, every list full.
MsgTccCommand fullCommand() {
  MsgTccCommand c;
  c.value1 = 1;
  std::memcpy(c.text2, kSixteen, 16);
  std::strcpy(c.text3, "t3");
  c.value4 = 4;
  c.value5 = 5;
  c.value6 = 6;
  c.value7 = 7;
  // The flags use 7, 0, 1 and -1 on purpose: a flag travels as one bit, so a nonzero value of
  // either sign has to load back as 1.
  c.flag8 = 7;
  c.value9 = 9;
  c.value10 = -10;
  c.flag11 = 0;
  c.flag12 = 1;
  c.value13 = 13;
  c.value14 = 14;
  c.value15 = 15;
  c.flag16 = -1;
  c.value17 = 17;
  c.value18 = 18;
  c.value19 = 19;
  c.count20 = 4;
  for (int i = 0; i < 4; ++i) c.values21[i] = 210 + i;
  c.rowCount22 = 8;
  for (int i = 0; i < 8; ++i) {
    c.column23[i] = uint16_t(0x2300 + i);
    c.column24[i] = uint16_t(0x2400 + i);
    c.column25[i] = uint16_t(0x2500 + i);
    c.column26[i] = 0x260000 + i;
    c.column27[i] = -i;
    c.column28[i] = 0x280000 + i;
    c.count29[i] = 4;
    for (int j = 0; j < 4; ++j) c.values30[i][j] = 3000 + 10 * i + j;
  }
  c.value31 = 31;
  c.value32 = -32;
  return c;
}

TEST(MsgTccCommand, FreshStoresEightyFiveZeroBytes) {
  MsgTccCommand c;
  // 72 bytes of fixed fields, the flag byte at 72, the value count at 73, the row count at 75, and
  // the last two int32 at 77. Tests below patch the body at these offsets, which hold while the
  // value list is empty.
  EXPECT_EQ(bodyOf(c), Bytes(85, 0));
}

TEST(MsgTccCommand, WireOrderWithEveryListFull) {
  MsgTccCommand c = fullCommand();
  WireBytes w;
  // Texts take their full 16 bytes, so "t3" needs 14 zeros after it. The flags are missing from
  // their places among the numbers because they are gathered in one byte further on.
  w.u16(1).bytes(kSixteen).bytes("t3").zeros(14).u16(4).u16(5).u16(6).u16(7);
  w.u32(9).u32(-10).u32(13).u32(14).u16(15).u32(17).u32(18).u32(19);
  // Flags 8, 11, 12 and 16 take bits 0 to 3 in that order; with flag 11 clear that is 1 + 4 + 8 =
  // 0x0D.
  w.u8(0x0D);  // flags 8, 12 and 16
  w.u16(4).u32(210).u32(211).u32(212).u32(213).u16(8);
  for (int i = 0; i < 8; ++i) {
    // The wire goes row by row although the message keeps a separate array for each column. A row
    // is 18 bytes of columns, a two-byte count, and that many int32.
    w.u16(0x2300 + i).u16(0x2400 + i).u16(0x2500 + i).u32(0x260000 + i).u32(-i).u32(0x280000 + i).u16(4);
    for (int j = 0; j < 4; ++j) w.u32(3000 + 10 * i + j);
  }
  w.u32(31).u32(-32);
  // 73 bytes up to the flags, 2 + 16 for the values, 2 for the row count, 8 rows of 36, and 8 at
  // the end make 389.
  ASSERT_EQ(w.v.size(), 389u);
  expectBothWays(c, w);

  MsgTccCommand back;
  ASSERT_TRUE(loadBody(back, w).isSucceeded());
  EXPECT_EQ(std::string(back.text2, 16), kSixteen);  // no NUL added
  EXPECT_EQ(back.flag8, 1);
  EXPECT_EQ(back.flag11, 0);
  EXPECT_EQ(back.flag12, 1);
  EXPECT_EQ(back.flag16, 1);
}

TEST(MsgTccCommand, FlagByteOfAllOnesSetsTheFourFlags) {
  Bytes body(85, 0);
  body[72] = 0xFF;
  MsgTccCommand c;
  ASSERT_TRUE(loadBody(c, body).isSucceeded());
  EXPECT_EQ(c.flag8, 1);
  EXPECT_EQ(c.flag11, 1);
  EXPECT_EQ(c.flag12, 1);
  EXPECT_EQ(c.flag16, 1);
  // The upper four bits of the received byte are dropped, so storing again gives 0x0F and not
  // 0xFF.
  EXPECT_EQ(bodyOf(c)[72], 0x0F);
}

TEST(MsgTccCommand, RowValuesBeyondTheRowsCountStayOut) {
  MsgTccCommand c;
  c.rowCount22 = 1;
  c.count29[0] = 2;
  c.values30[0][0] = 1;
  c.values30[0][1] = 2;
  c.values30[0][2] = 3;
  c.values30[0][3] = 4;
  Bytes body = bodyOf(c);
  // A row without values is 20 bytes, and its two counted values add 8; the 3 and 4 set above stay
  // behind.
  EXPECT_EQ(body.size(), 85u + 20 + 8);
  MsgTccCommand back;
  // Filled with 9 beforehand to show that a load writes only the counted values and leaves the
  // rest of the row's array as it was.
  for (int j = 0; j < 4; ++j) back.values30[0][j] = 9;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(std::vector<int32_t>(back.values30[0], back.values30[0] + 4), (std::vector<int32_t>{1, 2, 9, 9}));
}

TEST(MsgTccCommandAdd, TheCommandsBodyUnderItsOwnId) {
  MsgTccCommand command = fullCommand();
  MsgTccCommandAdd add;
  // Assigning through the base reference copies the command's members into the derived message,
  // which keeps its own type and so its own id.
  static_cast<MsgTccCommand&>(add) = command;
  EXPECT_EQ(bodyOf(add), bodyOf(command));
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << add).isSucceeded());
  EXPECT_EQ(BaseMsg::getMsgHead(ar.getBuffer(), 4).id, 308);

  // The body would fit either class, so the id in the head is the only thing that can make this
  // load fail.
  Bytes asCommand = withHead(307, bodyOf(command));
  Archive in(Archive::load, uint32_t(asCommand.size()), asCommand.data());
  MsgTccCommandAdd back;
  EXPECT_EQ((in >> back).word(), MsgResult::failedReason(kReasonWrongClass).word());
}

TEST(MsgTccCommandStatusChanged, FlagByteLast) {
  MsgTccCommandStatusChanged s;
  s.value1 = 1;
  std::memcpy(s.text2, kSixteen, 16);
  s.value3 = 3;
  s.value4 = 4;
  s.flag5 = 1;
  s.value6 = 6;
  s.flag7 = 0;
  s.value8 = 8;
  s.flag9 = 2;
  s.value10 = 10;
  // The flags leave their places among the numbers and close the body as bits 0, 1 and 2. Flags 5
  // and 9 are set, so the byte is 1 + 4 = 0x05.
  Bytes body = WireBytes{}.u16(1).bytes(kSixteen).u16(3).u16(4).u16(6).u32(8).u32(10).u8(0x05);
  ASSERT_EQ(body.size(), 33u);
  expectBothWays(s, body);
}

TEST(MsgTccCommandDel, DeclarationOrder) {
  MsgTccCommandDel d;
  d.value1 = 1;
  std::strcpy(d.text2, "cmd");
  d.value3 = 3;
  d.value4 = 4;
  // The text stands where it is declared, padded with 13 zeros to its full 16 bytes.
  expectBothWays(d, WireBytes{}.u16(1).bytes("cmd").zeros(13).u16(3).u16(4));
}

// ---------------------------------------------------------------- MsgTccCommand2

MsgTccCommand2 command2(int rows) {
  // Fills the first `rows` rows, which must not exceed the 128 that the message can carry. Rows
  // hold values derived from their index, so swapped rows or columns change the bytes; both value
  // lists are filled to their limit of 4.
  MsgTccCommand2 c;
  c.value1 = 1;
  std::memcpy(c.text2, kSixteen, 16);
  c.value3 = 3;
  c.value4 = -4;
  std::strcpy(c.text5, "five");
  std::memcpy(c.text6, kSixteen, 16);
  c.value7 = 7;
  c.value8 = 8;
  c.value9 = 9;
  c.value10 = 10;
  c.flag11 = 5;
  c.pos12 = position(12);
  c.pos13 = position(13);
  c.flag14 = 0;
  c.flag15 = 1;
  c.value16 = 16;
  c.value17 = 17;
  c.value18 = 18;
  c.flag19 = 0;
  c.value20 = 20;
  c.value21 = 21;
  c.value22 = 22;
  c.count23 = 4;
  for (int i = 0; i < 4; ++i) c.values24[i] = 240 + i;
  c.rowCount25 = uint16_t(rows);
  for (int i = 0; i < rows; ++i) {
    c.column26[i] = uint16_t(i);
    c.column27[i] = uint16_t(i + 1);
    c.column28[i] = uint16_t(i + 2);
    c.column29[i] = 29 * i;
    c.column30[i] = -30 * i;
    c.column31[i] = 31 * i;
    c.pos32[i][0] = position(100 + i);
    c.pos32[i][1] = position(200 + i);
    c.count33[i] = 4;
    for (int j = 0; j < 4; ++j) c.values34[i][j] = 1000 * i + j;
  }
  c.value35 = 35;
  c.value36 = -36;
  return c;
}

TEST(MsgTccCommand2, WireOrderWithPositionsInTheHeadAndEveryRow) {
  MsgTccCommand2 c = command2(2);
  WireBytes w;
  w.u16(1).bytes(kSixteen).u32(3).u32(-4).bytes("five").zeros(12).bytes(kSixteen);
  w.u16(7).u16(8).u16(9).u16(10);
  // Positions are written in place, ten bytes each, without a count or padding around them.
  pos(w, c.pos12);
  pos(w, c.pos13);
  w.u32(16).u32(17).u16(18).u32(20).u32(21).u32(22);
  // Flags 11, 14, 15 and 19 take bits 0 to 3; 11 and 15 are set, which gives 1 + 4.
  w.u8(0x05);  // flags 11 and 15
  w.u16(4).u32(240).u32(241).u32(242).u32(243).u16(2);
  for (int i = 0; i < 2; ++i) {
    w.u16(i).u16(i + 1).u16(i + 2).u32(29 * i).u32(-30 * i).u32(31 * i);
    pos(w, c.pos32[i][0]);
    pos(w, c.pos32[i][1]);
    w.u16(4);
    for (int j = 0; j < 4; ++j) w.u32(1000 * i + j);
  }
  w.u32(35).u32(-36);
  // 121 bytes are the fixed part, 16 the four values, and a row is 18 of columns, 20 of positions,
  // 2 of count and 16 of values.
  ASSERT_EQ(w.v.size(), 121u + 16 + 2 * 56);
  expectBothWays(c, w);

  MsgTccCommand2 back;
  ASSERT_TRUE(loadBody(back, w).isSucceeded());
  EXPECT_EQ(back.flag11, 1);
  EXPECT_EQ(std::string(back.text6, 16), kSixteen);
  EXPECT_EQ(back.pos32[1][1].value4, -201);
}

TEST(MsgTccCommand2, FullCommandAndFlagBits) {
  MsgTccCommand2 c = command2(128);
  Bytes body = bodyOf(c);
  // The largest command: 121 + 16 + 128 * 56 = 7305 bytes.
  EXPECT_EQ(body.size(), 7305u);
  EXPECT_EQ(c.getBodyLength(), 7305u);
  MsgTccCommand2 back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(bodyOf(back), body);

  // Bits above the fourth flag are not flags.
  Bytes fresh = bodyOf(*std::make_unique<MsgTccCommand2>());
  ASSERT_EQ(fresh.size(), 121u);
  // The flag byte follows 108 bytes of fixed fields. The flags are set to 3 before the load, so
  // they end as 0 only if the load clears them from bits 0 to 3.
  fresh[108] = 0xF0;
  back.flag11 = back.flag14 = back.flag15 = back.flag19 = 3;
  ASSERT_TRUE(loadBody(back, fresh).isSucceeded());
  EXPECT_EQ(back.flag11 | back.flag14 | back.flag15 | back.flag19, 0);
}

TEST(MsgTccCommandData2, ItsValueInSixteenBitsAfterTheCommand) {
  auto data = std::make_unique<MsgTccCommandData2>();
  data->value37 = 70000;
  Bytes body = bodyOf(*data);
  ASSERT_EQ(body.size(), 123u);
  // 70000 is 0x11170, and its low 16 bits are 0x1170, sent as 0x70, 0x11. The load gives back
  // 0x1170 = 4464, so a value outside the signed 16-bit range does not survive the trip.
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), bytesOf({0x70, 0x11}));
  auto back = std::make_unique<MsgTccCommandData2>();
  ASSERT_TRUE(loadBody(*back, body).isSucceeded());
  EXPECT_EQ(back->value37, 4464);
  data->value37 = -2;
  ASSERT_TRUE(loadBody(*back, bodyOf(*data)).isSucceeded());
  EXPECT_EQ(back->value37, -2);

  // The command's failure is its own, and leaves its value alone.
  body[111] = 129;  // the row count
  body.resize(8000);
  back->value37 = 70000;
  EXPECT_EQ(loadBody(*back, body).word(), MsgResult::failure(1).word());
  // The derived load stops when the command part fails, so it never gets as far as its own value.
  EXPECT_EQ(back->value37, 70000);
}

TEST(MsgTccCommand2, SecondFormShortMessages) {
  MsgTccCommandQuery2 query;
  query.value1 = 1;
  query.value2 = 2;
  std::memcpy(query.text3, kSixteen, 16);
  query.value4 = 4;
  query.value5 = 5;
  query.value6 = 0x12345;
  query.value7 = -7;
  // Values 6 and 7 shrink to 16 bits on the wire: 0x12345 is sent as 0x2345, and -7 as 0xFFF9.
  expectBothWays(query, WireBytes{}.u16(1).u16(2).bytes(kSixteen).u32(4).u32(5).u16(0x2345).u16(-7));

  MsgTccCommandSet set;
  set.value1 = 1;
  std::memcpy(set.text2, kSixteen, 16);
  set.value3 = 3;
  set.value4 = 4;
  set.value5 = 5;
  set.value6 = 6;
  set.value7 = 7;
  set.value8 = -8;
  // The text, declared second, travels last here, while in the query above and the echo below it
  // sits between the numbers.
  expectBothWays(set, WireBytes{}.u16(1).u16(3).u16(4).u16(5).u32(6).u32(7).u32(-8).bytes(kSixteen));

  MsgTccCommandOperEcho echo;
  echo.value1 = 1;
  std::strcpy(echo.text2, "echo");
  echo.value3 = 3;
  echo.value4 = 4;
  echo.value5 = 40000;
  echo.value6 = 6;
  Bytes body = WireBytes{}.u16(1).u16(3).bytes("echo").zeros(12).u16(4).u16(40000).u16(6);
  EXPECT_EQ(bodyOf(echo), body);
  MsgTccCommandOperEcho back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // 40000 fits the 16 wire bits but comes back with sign: 40000 - 65536 = -25536.
  EXPECT_EQ(back.value5, -25536);
}

// ---------------------------------------------------------------- speed restrictions

TEST(MsgTSRCmdSend, LengthLoweredToTheBlockOnStore) {
  auto send = std::make_unique<MsgTSRCmdSend>();
  // 64 and 16 bytes of text and a two-byte length; with length 0 the block adds nothing.
  EXPECT_EQ(bodyOf(*send), Bytes(82, 0));

  std::strcpy(send->text1, "sender");
  std::memcpy(send->text2, kSixteen, 16);
  // Since 7 is odd, the pattern runs through 256 different bytes before it repeats, so a block
  // copied from a shifted place would not match.
  for (size_t i = 0; i < sizeof send->data3; ++i) send->data3[i] = char(i * 7);
  send->length4 = 3000;
  // Measuring already counts the length as 2048, so it agrees with the store that follows, but
  // only the store writes the lowered length into the member.
  EXPECT_EQ(send->getBodyLength(), 82u + 2048);
  EXPECT_EQ(send->length4, 3000);  // measuring leaves it
  Bytes body = bodyOf(*send);
  EXPECT_EQ(send->length4, 2048);
  Bytes expected = WireBytes{}.bytes("sender").zeros(58).bytes(kSixteen).u16(2048).bytes(std::string(send->data3, 2048));
  EXPECT_EQ(body, expected);

  auto back = std::make_unique<MsgTSRCmdSend>();
  ASSERT_TRUE(loadBody(*back, body).isSucceeded());
  EXPECT_EQ(back->length4, 2048);
  EXPECT_EQ(std::string(back->data3, 2048), std::string(send->data3, 2048));

  // A received 2049 fails with the length read and the block unchanged.
  body[80] = 0x01;
  body[81] = 0x08;
  body.push_back(0);
  std::memset(back->data3, 'k', sizeof back->data3);
  EXPECT_EQ(loadBody(*back, body).code(), 1);
  EXPECT_EQ(back->length4, 2049);
  EXPECT_EQ(back->data3[0], 'k');
}

TEST(MsgTSRCmdSendResult, TextCutTo127OnStore) {
  MsgTSRCmdSendResult result;
  std::memcpy(result.text1, std::string(64, 'r').data(), 64);
  result.cmd2 = tsrCommand();
  result.value3 = 3;
  std::memset(result.text4, 'x', sizeof result.text4);
  // 64 bytes of text, 59 of the command, 1 for value 3, a length byte, and 127 characters, the
  // longest text that travels.
  EXPECT_EQ(result.getBodyLength(), 252u);
  Bytes body = bodyOf(result);
  WireBytes expected;
  tsr(expected.fill(64, 'r'), result.cmd2).u8(3).u8(127).fill(127, 'x');
  EXPECT_EQ(body, expected.v);
  // The store ends the text in the member as well, so strlen is valid only from here on; before,
  // the buffer held no NUL.
  EXPECT_EQ(std::strlen(result.text4), 127u);

  MsgTSRCmdSendResult back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(std::strlen(back.text4), 127u);
  // The length byte is at 64 + 59 + 1 = 124. The extra character supplies all 128 announced bytes,
  // one more than is allowed, and the refused text must leave the member untouched.
  body[124] = 128;
  body.push_back('x');
  std::strcpy(back.text4, "kept");
  EXPECT_EQ(loadBody(back, body).code(), 1);
  EXPECT_STREQ(back.text4, "kept");

  MsgTSRCmdOperResult oper;
  std::strcpy(oper.text5, "done");
  // The text travels as one length byte and its characters, without padding or a NUL.
  EXPECT_EQ(bodyOf(oper), tsrBytes(TSR_CMD_STRUCT{}).zeros(3).u8(4).bytes("done").v);
}

TEST(MsgTSRCmdDisplay, RowsAndAWordCountedText) {
  MsgTSRCmdDisplay display;
  display.cmd1 = tsrCommand();
  display.rowCount6 = 2;
  display.rows5[0] = {1, -2, 3};
  display.rows5[1] = {4, 5, -6};
  std::strcpy(display.text7, "slow");
  display.value8 = 8;
  // The row count and value 8 come before the rows, and the text has a two-byte length. Without
  // rows and text that is 59 + 3 + 4 + 1 + 2 = 69 bytes; each row adds three 16-bit values.
  expectBothWays(display, tsrBytes(display.cmd1).zeros(3).u32(2).u8(8).u16(1).u16(-2).u16(3).u16(4).u16(5).u16(-6)
                              .u16(4).bytes("slow"));

  // A text that fills the member travels 255 characters long; an empty one
  // as its length alone.
  std::memset(display.text7, 't', sizeof display.text7);
  Bytes body = bodyOf(display);
  EXPECT_EQ(body.size(), 69u + 12 + 255);
  EXPECT_EQ(std::strlen(display.text7), 255u);
  display.text7[0] = 0;
  body = bodyOf(display);
  ASSERT_EQ(body.size(), 69u + 12);
  EXPECT_EQ(Bytes(body.end() - 2, body.end()), bytesOf({0, 0}));

  // 256 is the first length refused, and its low byte alone would read as 0; 0xFFFF would be -1 if
  // taken with sign and could slip under a signed limit.
  for (uint32_t length : {256u, 0xFFFFu}) {
    SCOPED_TRACE(length);
    Bytes tooLong = body;
    tooLong[tooLong.size() - 2] = uint8_t(length);
    tooLong[tooLong.size() - 1] = uint8_t(length >> 8);
    // 300 spare bytes let a length of 256 be satisfied by the data, so that case depends on the
    // limit alone.
    tooLong.resize(tooLong.size() + 300, 'z');
    MsgTSRCmdDisplay back;
    std::strcpy(back.text7, "kept");
    EXPECT_EQ(loadBody(back, tooLong).code(), 1);
    EXPECT_STREQ(back.text7, "kept");
  }
}

TEST(MsgTSRCmdCount, FreshCountsAreZero) {
  MsgTSRCmdCount count;
  EXPECT_EQ(bodyOf(count), Bytes(10, 0));
}

// ---------------------------------------------------------------- count bounds

template <class Msg>
BaseMsg* tccRowValues(int count) {
  // One otherwise empty row holds the count under test, which puts it at 77 + 18 = 95. The message
  // comes from new, so the caller has to delete it.
  auto* msg = new Msg;
  msg->rowCount22 = 1;
  msg->count29[0] = uint16_t(count);
  return msg;
}

BaseMsg* tcc2RowValues(int count) {
  auto* msg = new MsgTccCommand2;
  // Two empty rows of 40 bytes go first, so the count of the third lies at 113 + 80 + 38 = 231.
  msg->rowCount25 = 3;
  msg->count33[2] = uint16_t(count);
  return msg;
}

using Tcc = MsgTccCommand;
using Tcc2 = MsgTccCommand2;
using TsrDisplay = MsgTSRCmdDisplay;
using TsrQuery = MsgTSRCmdQuery;
using Server = MsgTSRServerRequest;

// After the name, the builder, the count and whether it is accepted come the bytes written; the
// last two figures are the count's offset and width. A count written before its test is part of
// what a failed store leaves: Values5 stops at 73 + 2 = 75, while DisplayRows257 stops at 62, in
// front of its count. Accepted counts give the whole body, as in Rows8 with 85 + 8 * 20 = 245, or
// Query256 with 7 + 256 * 2 = 519. QueryMinus1 fails because -1 without sign is far above 256.
INSTANTIATE_TEST_SUITE_P(
    TrainControl, CountBounds,
    testing::Values(
        // Written, then tested.
        CountCase{"Values4", withCount<Tcc, uint16_t, &Tcc::count20>, 4, true, 101, 0, 73, 2},
        CountCase{"Values5", withCount<Tcc, uint16_t, &Tcc::count20>, 5, false, 75, 0, 73, 2},
        CountCase{"Rows8", withCount<Tcc, uint16_t, &Tcc::rowCount22>, 8, true, 245, 0, 75, 2},
        CountCase{"Rows9", withCount<Tcc, uint16_t, &Tcc::rowCount22>, 9, false, 77, 0, 75, 2},
        CountCase{"RowValues4", tccRowValues<Tcc>, 4, true, 121, 0, 95, 2},
        CountCase{"RowValues5", tccRowValues<Tcc>, 5, false, 97, 0, 95, 2},
        CountCase{"AddRowValues5", tccRowValues<MsgTccCommandAdd>, 5, false, 97, 0, 95, 2},
        CountCase{"Values2_5", withCount<Tcc2, uint16_t, &Tcc2::count23>, 5, false, 111, 0, 109, 2},
        CountCase{"Rows2_128", withCount<Tcc2, uint16_t, &Tcc2::rowCount25>, 128, true, 121 + 128 * 40, 0, 111, 2},
        CountCase{"Rows2_129", withCount<Tcc2, uint16_t, &Tcc2::rowCount25>, 129, false, 113, 0, 111, 2},
        // After two whole rows and the third's first nine fields.
        CountCase{"RowValues2_4", tcc2RowValues, 4, true, 257, 0, 231, 2},
        CountCase{"RowValues2_5", tcc2RowValues, 5, false, 233, 0, 231, 2},
        // Tested with sign before it is stored; 0 or less carries no rows.
        CountCase{"DisplayRows256", withCount<TsrDisplay, int32_t, &TsrDisplay::rowCount6>, 256, true, 69 + 1536, 0, 62, 4},
        CountCase{"DisplayRowsMinus5", withCount<TsrDisplay, int32_t, &TsrDisplay::rowCount6>, -5, true, 69, 0, 62, 4},
        CountCase{"DisplayRows257", withCount<TsrDisplay, int32_t, &TsrDisplay::rowCount6>, 257, false, 62, 0, 62, 4},
        // Written, then tested without sign.
        CountCase{"Query256", withCount<TsrQuery, int32_t, &TsrQuery::count3>, 256, true, 519, 0, 3, 4},
        CountCase{"Query257", withCount<TsrQuery, int32_t, &TsrQuery::count3>, 257, false, 7, 0, 3, 4},
        CountCase{"QueryMinus1", withCount<TsrQuery, int32_t, &TsrQuery::count3>, -1, false, 7, 0, 3, 4},
        // Tested before anything is written.
        CountCase{"Server32", withCount<Server, uint8_t, &Server::count2>, 32, true, 33, 0, 0, 1},
        CountCase{"Server33", withCount<Server, uint8_t, &Server::count2>, 33, false, 0, 0, 0, 1}),
    countCaseName);

TEST(MsgTSRCmdDisplay, ANegativeRowCountLoadsBack) {
  MsgTSRCmdDisplay display;
  display.rowCount6 = -5;
  MsgTSRCmdDisplay back;
  ASSERT_TRUE(loadBody(back, bodyOf(display)).isSucceeded());
  // The count keeps its value and is not turned into 0, although it brings no rows.
  EXPECT_EQ(back.rowCount6, -5);
}

// ---------------------------------------------------------------- through the registry

// The handler's message stores the bytes it was decoded from.
MsgResult storesItsBytes(MsgDispatchContext* ctx) {
  Bytes original(ctx->start, ctx->start + ctx->len);
  // 99 differs from the 1 that a refused count gives, so a mismatch of bytes cannot pass for the
  // failure expected from the bad command.
  return encoded(*ctx->msg) == original ? MsgResult::success() : MsgResult::failure(99);
}

TEST(TccFrame, EveryMessageDecodesByItsIdButTheBadCommand) {
  IPMsgRouteStatus route;
  route.count9 = 3;
  route.list8[2] = -2;
  std::strcpy(route.text3, "R1");
  auto command = std::make_unique<MsgTccCommand2>(command2(3));
  MsgStccCommandSendResult2 result;
  result.value24 = 24;
  result.setComment("comment", 7);
  auto report = std::make_unique<MsgStccReport2>();
  report->rowCount4 = 2;
  report->rows5[0].flags3[3].flag = 1;
  // The eighth of eight entries is the one set, so a store or load that stopped early would lose
  // it.
  report->rows5[1].entryCount4 = 8;
  report->rows5[1].entries5[7].value1 = 0x77;
  auto display = std::make_unique<MsgTSRCmdDisplay>();
  display->cmd1 = tsrCommand();
  display->rowCount6 = 5;
  std::strcpy(display->text7, "slow");

  // The array only borrows the messages; the locals above own them.
  BaseMsg* msgs[] = {&route, command.get(), &result, report.get(), display.get()};
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE(encodeFrame(ar, zeroDescriptor(), msgs, 5).isSucceeded());

  // The same messages behind a second envelope, a first-form command with
  // nine rows among them.
  Bytes inner(ar.getBuffer() + MsgPackage::kLength, ar.getBuffer() + ar.getPosition());
  // All nine rows are present, 20 zero bytes each, and the body has the right length for them; its
  // one defect is a count above the limit of 8.
  Bytes badBody(85 + 9 * 20, 0);
  badBody[75] = 9;
  Bytes bad = withHead(MsgTccCommand::kTypeId, badBody);
  // The cut falls after the first two messages, so the bad command gets good neighbours on both
  // sides and the test shows that reading goes on after it.
  const size_t split = route.getObjectLength() + command->getObjectLength();
  Bytes second(inner.begin(), inner.begin() + split);
  second.insert(second.end(), bad.begin(), bad.end());
  second.insert(second.end(), inner.begin() + split, inner.end());
  // The archive still holds the first frame, and this one is appended, so the reader below meets 5
  // + 6 messages.
  ASSERT_TRUE(encodeFrameBytes(ar, zeroDescriptor(), second.data(), uint32_t(second.size())).isSucceeded());

  MapWordToPtr handlers;
  setMsgHandler(handlers, 0, &storesItsBytes);
  std::vector<uint16_t> ids;
  std::vector<bool> decoded;
  FrameReader reader(ar.getBuffer(), ar.getPosition());
  for (auto step = reader.next(); step != FrameReader::kEnd; step = reader.next()) {
    // A step above kEnd ends the test here; the loop itself stops only at kEnd.
    ASSERT_LE(step, FrameReader::kEnd);
    if (step != FrameReader::kMessage) continue;
    const MsgHead head = reader.messageHead();
    SCOPED_TRACE(head.id);
    // The bytes include the head, from which the factory learns the class to create.
    Bytes bytes(reader.messageBytes(), reader.messageBytes() + head.len);
    ids.push_back(head.id);

    Archive in(Archive::load, uint32_t(bytes.size()), bytes.data());
    // The factory's result is null when the body is refused, and otherwise belongs to this
    // pointer.
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsgFromArchive(in));
    decoded.push_back(msg != nullptr);
    if (msg) {
      EXPECT_EQ(encoded(*msg), bytes);
    }

    // Each way of decoding gets an archive of its own, because reading moves the position.
    Archive onHeap(Archive::load, uint32_t(bytes.size()), bytes.data());
    Archive onStack(Archive::load, uint32_t(bytes.size()), bytes.data());
    const MsgResult expected = msg ? MsgResult::success() : MsgResult::failure(1);
    // Both dispatch calls must agree with the factory: success where it made a message, and
    // failure 1 for the command with nine rows.
    EXPECT_EQ(dispatchMsgByMap(onHeap, handlers, 0).word(), expected.word());
    EXPECT_EQ(dispatchMsgOnStack(onStack, handlers, 0).word(), expected.word());
  }
  // The second frame repeats the first with 307 after 355, and that eighth message is the only one
  // not decoded.
  EXPECT_EQ(ids, (std::vector<uint16_t>{201, 355, 356, 352, 476, 201, 355, 307, 356, 352, 476}));
  EXPECT_EQ(decoded, (std::vector<bool>{true, true, true, true, true, true, true, false, true, true, true}));
}

}  // namespace
