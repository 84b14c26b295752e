// Dispatch commands' small transaction messages, the broadcasts alone and
// as bare bodies inside a send, and the numbering and exchange messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/desk/msg_dcmd.h"
#include "tests/message/dcmd_fills.h"
#include "tests/message/wire_case.h"

namespace {

// ---------------------------------------------------------------- transactions

class DCmdTransactionWire : public testing::TestWithParam<WireCase> {};
// Each section of this file has its own fixture class, so its table runs against that section's
// messages and can be filtered by suite name.
TEST_P(DCmdTransactionWire, StoreAndLoad) { expectWireCase(GetParam()); }

// A template rather than a function on a base class, as it needs no more than members value1 to
// value3 of a message. The three values differ in every byte position that could be confused, so a
// swapped member or a wrong width changes the body.
template <class Msg>
void fillThree(Msg& m) {
  m.value1 = 0xF1;
  m.value2 = -2;
  m.value3 = 0x01020304;
}
// One byte and two 32-bit numbers, 9 bytes in all. The -2 of value2 travels as 0xFFFFFFFE.
const Bytes kThreeBytes = WireBytes{}.u8(0xF1).u32(0xFFFFFFFE).u32(0x01020304);

// A receipt with texts of `n3` characters for member 3 and the others
// empty.
Bytes recvWithText3(uint8_t n3) { return WireBytes{}.zeros(20).u8(n3).fill(n3, 'a').u8(0).u8(0).u8(0); }

// The expected bytes are bare bodies without a head, which is why title load and title close can
// share kThreeBytes. For text3 of a receipt the table holds both sides of the bound: nine
// characters go through, ten are refused with code 1 and leave the member empty.
INSTANTIATE_TEST_SUITE_P(
    Dcmd, DCmdTransactionWire,
    testing::Values(
        sent<MsgDCmdDelete>("Delete", fillThree<MsgDCmdDelete>, kThreeBytes),
        sent<MsgDCmdTitleLoad>("TitleLoad", fillThree<MsgDCmdTitleLoad>, kThreeBytes),
        sent<MsgDCmdTitleClose>("TitleCloseIsTheTitleLoadBody", fillThree<MsgDCmdTitleClose>, kThreeBytes),
        sent<MsgDCmdLoad>(
            "Load",
            [](MsgDCmdLoad& m) {
              m.value1 = 1;
              m.value2 = -1;
            },
            WireBytes{}.u32(1).u32(0xFFFFFFFF)),
        sent<MsgDCmdLoad2>(
            "Load2",
            [](MsgDCmdLoad2& m) {
              m.value1 = 1;
              m.value2 = -1;
            },
            WireBytes{}.u32(1).u32(0xFFFFFFFF)),
        sent<MsgDCmdRecv>(
            "RecvNumbersThenTexts",
            [](MsgDCmdRecv& m) {
              // Every number of a receipt travels before its first text, so values 5 to 8 come
              // ahead of text3 and text4. The numbers take 4 + 4 + 2 + 4 + 4 + 2 = 20 bytes, the
              // zeros(20) of recvWithText3.
              m.value1 = 1;
              m.value2 = 2;
              std::strcpy(m.text3, "nine char");
              std::strcpy(m.text4, "four");
              m.value5 = 5;
              m.value6 = 6;
              m.value7 = 7;
              // Does not fit the 16 bits it travels in: 70000 - 65536 = 4464 is what the loaded
              // message holds.
              m.value8 = 70000;
              // Writes no terminator. The NUL behind the 31 characters is the one a new message
              // already has there, and without it the store would fail.
              std::memset(m.text9, '9', 31);
              std::strcpy(m.text10, "fifteen charsXY");
            },
            WireBytes{}.u32(1).u32(2).u16(5).u32(6).u32(7).u16(4464).u8(9).bytes("nine char").u8(4).bytes("four")
                .u8(31).fill(31, '9').u8(15).bytes("fifteen charsXY"),
            [](const MsgDCmdRecv& m) {
              EXPECT_EQ(m.value8, 4464);
              EXPECT_STREQ(m.text10, "fifteen charsXY");
            }),
        arrives<MsgDCmdRecv>("RecvText3Of10", recvWithText3(10), MsgResult::failure(1),
                             [](const MsgDCmdRecv& m) { EXPECT_EQ(m.text3[0], 0); })),
    [](const auto& info) { return std::string(info.param.name); });

// The body is the same as that of a title load, so the id in the head is what tells a receiver
// which of the two arrived. The store therefore goes through the archive here, head included.
TEST(DCmdTitleClose, StoresUnderItsOwnId) {
  MsgDCmdTitleClose close;
  fillThree(close);
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << close).isSucceeded());
  // Compares up to the cursor, as the archive's buffer may be larger than what was stored.
  EXPECT_EQ(Bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition()), withHead(362, kThreeBytes));
}

// ---------------------------------------------------------------- broadcasts

// A broadcast's body with texts `t1` and `t2`, numbers from `k`.
Bytes broadcastBytes(const std::string& t1, const std::string& t2, int k) {
  // Must stay in step with fillBroadcast in dcmd_fills.h. Text lengths take 16 bits here, not the
  // single byte of a receipt. Without texts a broadcast is 4 + 30 = 34 bytes, so "one" and "two"
  // make 40.
  WireBytes w;
  w.u16(uint32_t(t1.size())).bytes(t1).u16(uint32_t(t2.size())).bytes(t2);
  w.u32(uint32_t(k)).u8(uint32_t(k + 1)).u8(uint32_t(k + 2)).u32(uint32_t(k + 3)).u32(uint32_t(k + 4));
  // Values 8 to 11. The fill sets value9 to 70000 and value10 to 40000, whose low 16 bits read
  // with sign are 4464 and 40000 - 65536 = -25536.
  w.u16(uint32_t(k + 5)).u16(4464).u16(uint32_t(-25536)).u16(0xFFFF).u32(uint32_t(k + 6)).u32(uint32_t(-k));
  return w;
}

// The members of a send behind its broadcasts, all texts empty but member
// 4's `text4` and member 30's `text30`: 65 bytes with both empty.
Bytes sendTail(const std::string& text4 = "", const std::string& text30 = "") {
  // Each number equals its member's number, so two members in the wrong order show up. The zeros
  // are the 16-bit lengths of empty texts: zeros(6) for members 5 to 7, zeros(8) for members 15 to
  // 18.
  WireBytes w;
  w.u16(uint32_t(text4.size())).bytes(text4).zeros(6).u32(8).u32(9).u16(0).u32(11).u32(12).u8(13).u32(14);
  w.zeros(8).u32(19).u8(20).u16(0).u16(22).u16(23).u16(24).u8(25).u32(26).u16(27).u16(28).u16(0);
  w.u16(uint32_t(text30.size())).bytes(text30);
  return w;
}

// A send of `count` broadcasts, then `tail`.
Bytes sendBytes(uint8_t count, const std::vector<Bytes>& broadcasts, const Bytes& tail) {
  // The count and value3 stand ahead of the broadcasts, and value3 is fixed at 3 here. A case that
  // expects these bytes has to set it in its message.
  Bytes out = WireBytes{}.u8(count).u8(3);
  for (const Bytes& b : broadcasts) out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}
// The bytes of what fillBroadcasts puts into a send, so the two must change together. Index 2
// gives "b2", an empty second text and numbers from 20, index 3 gives "b3" and "odd".
std::vector<Bytes> broadcastsOf(int n) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; ++i) out.push_back(broadcastBytes("b" + std::to_string(i), i % 2 ? "odd" : "", 10 * i));
  return out;
}

class DCmdBroadcastWire : public testing::TestWithParam<WireCase> {};
TEST_P(DCmdBroadcastWire, StoreAndLoad) { expectWireCase(GetParam()); }

// Bounds come in pairs: 16 broadcasts pass and 17 fail, 2047 characters in member 30 pass and 2048
// fail. The sent rows compare a filled message with its body, the arrives rows start from bytes,
// as a count of 17 could not be filled into the message.
INSTANTIATE_TEST_SUITE_P(
    Dcmd, DCmdBroadcastWire,
    testing::Values(
        sent<MsgDcmd_WirelessBroadcast>(
            "BroadcastAlone", [](MsgDcmd_WirelessBroadcast& m) { fillBroadcast(m, "one", "two", 5); },
            broadcastBytes("one", "two", 5),
            [](const MsgDcmd_WirelessBroadcast& m) {
              // The check sees the loaded copy, not the filled message, so it finds the narrowed
              // 4464 where 70000 was set.
              EXPECT_EQ(m.value9, 4464);
              EXPECT_EQ(m.value10, -25536);
              EXPECT_EQ(m.value11, -1);
              EXPECT_STREQ(m.text2, "two");
            }),
        sent<MsgDcmd_BroadCast_Send>("SendOfNoBroadcastGoesStraightToMember4",
                                     [](MsgDcmd_BroadCast_Send& m) {
                                       m.value3 = 3;
                                       std::strcpy(m.text4, "four");
                                       fillSendTail(m);
                                     },
                                     sendBytes(0, {}, sendTail("four"))),
        sent<MsgDcmd_BroadCast_Send>("SendBroadcastBodiesHaveNoHead",
                                     [](MsgDcmd_BroadCast_Send& m) { fillBroadcasts(m, 3); },
                                     sendBytes(3, broadcastsOf(3), sendTail()),
                                     [](const MsgDcmd_BroadCast_Send& m) {
                                       EXPECT_STREQ(m.broadcasts[2].text1, "b2");
                                       // Numbers of broadcast 2 start from 10 * 2 = 20, and
                                       // value13 is the negative of that.
                                       EXPECT_EQ(m.broadcasts[2].value13, -20);
                                       // Lies behind the broadcasts, so it comes out right just
                                       // when the three bodies were read at their exact lengths.
                                       EXPECT_EQ(m.value28, 28);
                                     }),
        sent<MsgDcmd_BroadCast_Send>("SendOf16Broadcasts", [](MsgDcmd_BroadCast_Send& m) { fillBroadcasts(m, 16); },
                                     sendBytes(16, broadcastsOf(16), sendTail()),
                                     [](const MsgDcmd_BroadCast_Send& m) {
                                       EXPECT_STREQ(m.broadcasts[15].text2, "odd");
                                     }),
        arrives<MsgDcmd_BroadCast_Send>("SendOf17Broadcasts", sendBytes(17, broadcastsOf(17), sendTail()),
                                        MsgResult::failure(1),
                                        [](const MsgDcmd_BroadCast_Send& m) {
                                          // Although value3 travels behind the count, it has been
                                          // read when the count of 17 is refused. The refusal
                                          // still comes before the first broadcast.
                                          EXPECT_EQ(m.value3, 3);
                                          EXPECT_EQ(m.broadcasts[0].text1[0], 0);
                                        }),
        arrives<MsgDcmd_BroadCast_Send>(
            "SendWithABroadcastText1Of128",
            sendBytes(2, {broadcastsOf(1)[0], withTextAt(broadcastBytes("", "", 1), 0, 2, 128)}, sendTail("four")),
            MsgResult::failure(1),
            [](const MsgDcmd_BroadCast_Send& m) {
              // A failing load is not undone: broadcast 0 stays as read, while the failure in
              // broadcast 1 keeps text4 and what follows from being read.
              EXPECT_STREQ(m.broadcasts[0].text1, "b0");
              EXPECT_EQ(m.text4[0], 0);
            }),
        sent<MsgDcmd_BroadCast_Send>(
            "SendMember30Of2047",
            [](MsgDcmd_BroadCast_Send& m) {
              m.value3 = 3;
              fillSendTail(m);
              std::memset(m.text30, 'z', 2047);
            },
            sendBytes(0, {}, sendTail("", std::string(2047, 'z')))),
        arrives<MsgDcmd_BroadCast_Send>("SendMember30Of2048", sendBytes(0, {}, sendTail("", std::string(2048, 'z'))),
                                        MsgResult::failure(1)),
        sent<MsgDcmd_BroadCast_Status>(
            "Status",
            [](MsgDcmd_BroadCast_Status& m) {
              // The empty second text still travels, as the 16-bit zero between text1 and value3.
              std::strcpy(m.text1, "1");
              std::strcpy(m.text4, "four");
              m.value3 = 3;
              m.value5 = 70000;
              m.value6 = 6;
              m.value7 = -7;
            },
            WireBytes{}.u16(1).bytes("1").u16(0).u32(3).u16(4).bytes("four").u16(4464).u16(6).u32(uint32_t(-7))),
        sent<MsgDcmd_BroadCast_Command>(
            "Command",
            [](MsgDcmd_BroadCast_Command& m) {
              std::memset(m.text1, 'c', 127);
              std::strcpy(m.text2, "two");
              m.value3 = 0xFFFF;
            },
            WireBytes{}.u16(127).fill(127, 'c').u16(3).bytes("two").u16(0xFFFF))),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- numbering and exchange

// Member 5 first, then members 1 to 4.
const Bytes kRequestBytes = WireBytes{}.u8(5).u32(1).u32(0xFFFFFFFE).u16(4464).u16(uint32_t(-25536));
// Takes the base class, so the same check serves the request, the current number and the second
// request, which all begin with these members. It looks at the two narrowed values and at value5,
// which travels first.
void requestArrived(const DCmdCurrentNoData& m) {
  EXPECT_EQ(m.value3, 4464);
  EXPECT_EQ(m.value4, -25536);
  EXPECT_EQ(m.value5, 5);
}

class DCmdNumberWire : public testing::TestWithParam<WireCase> {};
TEST_P(DCmdNumberWire, StoreAndLoad) { expectWireCase(GetParam()); }

// The texts here have a length of one byte. Fifteen characters is the longest that text6 of a
// current number takes in this table, and 16 are refused.
INSTANTIATE_TEST_SUITE_P(
    Dcmd, DCmdNumberWire,
    testing::Values(
        sent<MsgDCmdCurrentNoRequest>("CurrentNoRequestMember5First", fillRequest, kRequestBytes, requestArrived),
        sent<MsgDCmdCurrentNo>(
            "CurrentNoEmptyText",
            [](MsgDCmdCurrentNo& m) {
              fillRequest(m);
              m.value7 = 0x01020304;
            },
            concat({kRequestBytes, WireBytes{}.u8(0).u32(0x01020304)}),
            [](const MsgDCmdCurrentNo& m) { requestArrived(m); }),
        sent<MsgDCmdCurrentNo>(
            "CurrentNoText",
            [](MsgDCmdCurrentNo& m) {
              fillRequest(m);
              std::strcpy(m.text6, "fifteen charsXY");
            },
            concat({kRequestBytes, WireBytes{}.u8(15).bytes("fifteen charsXY").u32(0)})),
        arrives<MsgDCmdCurrentNo>("CurrentNoTextOf16",
                                  concat({kRequestBytes, WireBytes{}.u8(16).fill(16, 'n').u32(7)}),
                                  MsgResult::failure(1),
                                  [](const MsgDCmdCurrentNo& m) {
                                    // The request members stand ahead of the text and keep what
                                    // was read. The 7 behind the refused text never reaches
                                    // value7.
                                    requestArrived(m);
                                    EXPECT_EQ(m.value7, 0);
                                  }),
        sent<MsgDCmdCurrentNoRequest2>(
            "CurrentNoRequest2",
            [](MsgDCmdCurrentNoRequest2& m) {
              fillRequest(m);
              std::strcpy(m.text6, "six");
              std::strcpy(m.text7, "seven");
            },
            concat({kRequestBytes, WireBytes{}.u8(3).bytes("six").u8(5).bytes("seven")}),
            [](const MsgDCmdCurrentNoRequest2& m) {
              requestArrived(m);
              EXPECT_STREQ(m.text7, "seven");
            }),
        sent<MsgDCmdRefresh>(
            "RefreshMember4First",
            [](MsgDCmdRefresh& m) {
              // Travels in the order 1, 4, 2, 3, 5. Five different values make the early place of
              // value4 visible.
              m.value1 = 1;
              m.value2 = 2;
              m.value3 = 3;
              m.value4 = 4;
              m.value5 = 5;
            },
            WireBytes{}.u8(1).u32(4).u32(2).u32(3).u32(5)),
        sent<MsgDCmdRequest>("RequestEmptyIsOneByte", [](MsgDCmdRequest&) {}, WireBytes{}.u8(0)),
        arrives<MsgDCmdRequest>("RequestTextOf16", WireBytes{}.u8(16).fill(16, 'q'), MsgResult::failure(1)),
        sent<MsgDCmdAnswer>(
            "Answer",
            [](MsgDCmdAnswer& m) {
              std::strcpy(m.text, "yes");
              m.value2 = -2;
            },
            WireBytes{}.u8(3).bytes("yes").u16(0xFFFE))),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
