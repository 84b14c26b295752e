// Dispatch commands: the title, send list and content bodies, their 16-bit
// members, counts and text bounds both ways; the nested records and the
// block of a whole command and its status; and one frame of commands,
// broadcasts and a current number decoded by id through the registry, with
// a refused command among them. The small transaction messages, the
// broadcasts and the numbering are in dcmd_exchange_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "message/desk/msg_dcmd.h"
#include "tests/message/dcmd_fills.h"
#include "tests/message/frame_walk.h"
#include "tests/message/wire_case.h"

namespace {

// ---------------------------------------------------------------- records

// A fresh title with member 8 of `n` characters: the seven numbers, the
// texts, member 14 and the three 16-bit members.
Bytes titleWithText8(uint16_t n, char c = 't') {
  // The zeros follow the title's layout: 4 * 4 + 1 + 2 + 2 = 21 bytes of numbers in front, then
  // five empty texts of two bytes behind member 8. With n = 0 the body is 45 bytes, the size of
  // kFreshTitle.
  return WireBytes{}.zeros(21).u16(n).fill(n, uint8_t(c)).zeros(10).u32(0).u16(0).zeros(6);
}

// Rows that tell their list and index apart.
void fillRow(MsgDCmdSendList::Row& r, int list, int i) {
  // Row 1 of list 1 gets 1001, 101 and -2, row 1 of list 2 gets 2001, 201 and -2. The third value
  // is never zero, so its sign extension from 16 bits is tested in each row.
  r.value1 = 1000 * list + i;
  r.value2 = uint16_t(100 * list + i);
  r.value3 = -(i + 1);
  r.value4 = 7;
  std::snprintf(r.text5, sizeof r.text5, "r%d", i);
  std::strcpy(r.text6, list == 1 ? "first" : "");
}
void rowBytes(WireBytes& w, int list, int i) {
  // Must match fillRow. The numbers take 12 bytes and each text has a 16-bit length in front, so a
  // row with empty texts is 16 bytes.
  std::string t5 = "r" + std::to_string(i);
  std::string t6 = list == 1 ? "first" : "";
  w.u32(uint32_t(1000 * list + i)).u16(uint32_t(100 * list + i)).u16(uint32_t(-(i + 1))).u32(7);
  w.u16(uint32_t(t5.size())).bytes(t5).u16(uint32_t(t6.size())).bytes(t6);
}
void fillRow3(MsgDCmdSendList::Row3& r, int i) {
  r.value1 = 3000 + i;
  r.value2 = 70000;
  r.value3 = -i;
  // This text has 31 characters, which with the NUL fill the 32 of its name. One character more is
  // refused, as the List3RowText4Of32 case shows.
  std::strcpy(r.text4, "the thirty-two character member");
  std::strcpy(r.text5, "five");
  std::strcpy(r.text6, "six");
  r.value7 = 0xABCD;
}
void row3Bytes(WireBytes& w, int i) {
  // Rows of list 3 travel out of member order: value7 comes right behind value3, and text4 comes
  // last, after text5 and text6.
  w.u32(uint32_t(3000 + i)).u16(4464).u32(uint32_t(-i)).u16(0xABCD);
  w.u16(4).bytes("five").u16(3).bytes("six").u16(31).bytes("the thirty-two character member");
}

// A send list with n1, n2 and n3 rows, and its body.
void fillSendList(MsgDCmdSendList& s, int n1, int n2, int n3) {
  // Sets counts and rows together, since a store writes as many rows as the count says. Callers
  // must keep the numbers within the arrays, as nothing is tested here.
  s.value1 = -1;
  s.value2 = 2;
  s.value3 = 3;
  s.list1Count = int16_t(n1);
  s.list2Count = int16_t(n2);
  s.list3Count = int16_t(n3);
  for (int i = 0; i < n1; ++i) fillRow(s.list1[i], 1, i);
  for (int i = 0; i < n2; ++i) fillRow(s.list2[i], 2, i);
  for (int i = 0; i < n3; ++i) fillRow3(s.list3[i], i);
  s.value8 = 0x5678;
  s.value10 = 0x1234;
}
Bytes sendListBytes(int n1, int n2, int n3) {
  WireBytes w;
  // The count of list 1 stands at offset 4 + 4 + 2 = 10. Other tests overwrite bytes 10 and 11 to
  // forge a count, so a change of the fields in front of it must be carried over to them.
  w.u32(0xFFFFFFFF).u32(2).u16(3).u16(uint32_t(n1));
  for (int i = 0; i < n1; ++i) rowBytes(w, 1, i);
  w.u16(uint32_t(n2));
  for (int i = 0; i < n2; ++i) rowBytes(w, 2, i);
  w.u16(0x5678).u16(0x1234).u16(uint32_t(n3));  // member 8, member 10, then the count of list 3
  for (int i = 0; i < n3; ++i) row3Bytes(w, i);
  return w;
}

class DCmdRecordWire : public testing::TestWithParam<WireCase> {};
TEST_P(DCmdRecordWire, StoreAndLoad) { expectWireCase(GetParam()); }

// The offset in List3RowText4Of32 is a sum over the layout: 20 bytes up to and including the count
// of list 3, 4 + 2 + 4 + 2 for the row's numbers, 6 for "five" and 5 for "six" with their lengths.
// That makes 43, where the length of text4 stands.
INSTANTIATE_TEST_SUITE_P(
    Dcmd, DCmdRecordWire,
    testing::Values(
        sent<MsgDCmdTitle>(
            "TitleText8Of15", [](MsgDCmdTitle& m) { std::memset(m.text8, 't', 15); }, titleWithText8(15),
            [](const MsgDCmdTitle& m) { EXPECT_EQ(std::string(m.text8), std::string(15, 't')); }),
        arrives<MsgDCmdTitle>("TitleText8Of16", titleWithText8(16), MsgResult::failure(1),
                              [](const MsgDCmdTitle& m) { EXPECT_EQ(m.text8[0], 0); }),
        sent<MsgDCmdTitle>(
            "TitleEveryField",
            [](MsgDCmdTitle& m) {
              // Members 11, 12, 16 and 17 stay unset and appear as 16-bit zeros in the expected
              // bytes. The others differ from each other, so an exchange of two fields is noticed.
              m.value1 = 1;
              m.value2 = 2;
              m.value3 = 3;
              m.value4 = 4;
              m.value5 = 5;
              m.value6 = 0xFFFE;
              m.value7 = -7;
              std::strcpy(m.text8, "8");
              // Longer than 255, so both bytes of the text's 16-bit length are in use.
              std::memset(m.text9, '9', 511);
              std::strcpy(m.text10, "ten");
              std::strcpy(m.text13, "thirteen");
              m.value14 = -14;
              std::strcpy(m.text15, "fifteen");
              m.value18 = 18;
            },
            WireBytes{}.u32(1).u32(2).u32(3).u32(4).u8(5).u16(0xFFFE).u16(0xFFF9).u16(1).bytes("8")
                .u16(511).fill(511, '9').u16(3).bytes("ten").u16(0).u16(0).u16(8).bytes("thirteen")
                .u32(uint32_t(-14)).u16(7).bytes("fifteen").u16(0).u16(0).u16(18),
            [](const MsgDCmdTitle& m) {
              EXPECT_EQ(std::string(m.text9), std::string(511, '9'));
              EXPECT_STREQ(m.text13, "thirteen");
              EXPECT_EQ(m.value14, -14);
            }),
        sent<MsgDCmdSendList>("SendListEmptyIs20Bytes", [](MsgDCmdSendList& m) { fillSendList(m, 0, 0, 0); },
                              sendListBytes(0, 0, 0),
                              [](const MsgDCmdSendList& m) {
                                // Members 8 and 10 are neighbours of equal width, so different
                                // values are what reveals an exchange of the two.
                                EXPECT_EQ(m.value10, 0x1234);
                                EXPECT_EQ(m.value8, 0x5678);
                              }),
        sent<MsgDCmdSendList>("SendListRowsInAllThreeLists", [](MsgDCmdSendList& m) { fillSendList(m, 2, 1, 2); },
                              sendListBytes(2, 1, 2),
                              [](const MsgDCmdSendList& m) {
                                EXPECT_STREQ(m.list1[1].text5, "r1");
                                EXPECT_EQ(m.list2[0].value3, -1);
                                // The fill sets 70000, which arrives as its low 16 bits, 70000 -
                                // 65536 = 4464.
                                EXPECT_EQ(m.list3[1].value2, 4464);
                                EXPECT_STREQ(m.list3[1].text4, "the thirty-two character member");
                                EXPECT_STREQ(m.list3[1].text6, "six");
                              }),
        arrives<MsgDCmdSendList>("SendListList1Of127", sendListBytes(127, 0, 0), MsgResult::success(),
                                 [](const MsgDCmdSendList& m) {
                                   EXPECT_EQ(m.list1Count, 127);
                                   // The last row, 1000 * 1 + 126. Together with value10, which
                                   // lies behind the rows, it shows that the cursor passed 127
                                   // rows of varying text length correctly.
                                   EXPECT_EQ(m.list1[126].value1, 1126);
                                   EXPECT_EQ(m.value10, 0x1234);
                                 }),
        arrives<MsgDCmdSendList>("SendListList3RowText4Of32",
                                 withTextAt(sendListBytes(0, 0, 1), 20 + 4 + 2 + 4 + 2 + 6 + 5, 2, 32, 'x'),
                                 MsgResult::failure(1),
                                 [](const MsgDCmdSendList& m) {
                                   EXPECT_STREQ(m.list3[0].text6, "six");  // read before the failing text
                                   EXPECT_EQ(m.list3[0].text4[0], 0);
                                 }),
        sent<MsgDCmdContent>(
            "ContentOf2047",
            [](MsgDCmdContent& m) {
              m.value1 = 1;
              m.value2 = -2;
              m.value3 = 3;
              std::memset(m.text, 'c', 2047);
            },
            WireBytes{}.u32(1).u32(0xFFFFFFFE).u16(3).u16(2047).fill(2047, 'c'),
            [](const MsgDCmdContent& m) { EXPECT_EQ(std::strlen(m.text), 2047u); }),
        arrives<MsgDCmdContent>("ContentOf2048", WireBytes{}.zeros(10).u16(2048).fill(2048, 'c'),
                                MsgResult::failure(1))),
    [](const auto& info) { return std::string(info.param.name); });

// Counts of list 1 as they arrive in front of a body of 127 rows: 127 loads
// them all, 128 and a negative count fail before any row of the list.
TEST(DCmdSendList, List1CountBound) {
  struct CountCase {
    uint16_t count;
    bool loads;
  };
  // The body holds 127 full rows for each count, so a refusal comes from the count itself and not
  // from a lack of bytes. 0xFFFF reads as -1 in the 16-bit signed count.
  for (const CountCase& c : {CountCase{127, true}, CountCase{128, false}, CountCase{0xFFFF, false}}) {
    SCOPED_TRACE(c.count);
    Bytes body = sendListBytes(127, 0, 0);
    // Low byte first: 128 becomes 80 00 at offsets 10 and 11.
    body[10] = uint8_t(c.count);
    body[11] = uint8_t(c.count >> 8);
    MsgDCmdSendList back;
    // A marker to tell an untouched row from a loaded one. Row 0 of list 1 arrives with 1000 * 1 +
    // 0 = 1000, while a refused count leaves the marker standing.
    back.list1[0].value1 = 0x5A5A;
    EXPECT_EQ(loadBody(back, body).word(), c.loads ? MsgResult::success().word() : MsgResult::failure(1).word());
    EXPECT_EQ(back.value2, 2);  // read before the count
    EXPECT_EQ(back.list1[0].value1, c.loads ? 1000 : 0x5A5A);
  }
}

// Every member that travels as 16 bits arrives sign-extended from its low
// 16 bits.
TEST(DCmdRecords, SixteenBitMembers) {
  struct Narrow {
    int32_t sent;
    int32_t arrives;
  };
  for (const Narrow& c : {Narrow{70000, 4464}, Narrow{40000, -25536}, Narrow{-1, -1}}) {
    SCOPED_TRACE(c.sent);
    // The bits on the wire. For 40000 they are 9C40, which is also what -25536 has in its low
    // half, so sent and arriving value share one expected body.
    const uint32_t w = uint16_t(c.arrives);
    MsgDCmdTitle title;
    title.value16 = title.value17 = title.value18 = c.sent;
    MsgDCmdTitle titleBack;
    roundTrip(title, titleBack);
    // A new title is 45 bytes and ends with these three members, so 39 zeros precede them.
    EXPECT_EQ(bodyOf(title), WireBytes{}.zeros(39).u16(w).u16(w).u16(w).v);
    EXPECT_EQ(titleBack.value16, c.arrives);
    EXPECT_EQ(titleBack.value18, c.arrives);

    MsgDCmdSendList list;
    list.value3 = list.value8 = c.sent;
    list.list1Count = list.list2Count = list.list3Count = 1;
    list.list1[0].value3 = list.list2[0].value3 = list.list3[0].value2 = c.sent;
    MsgDCmdSendList listBack;
    roundTrip(list, listBack);
    // An otherwise empty row of list 1 or 2: value1 and value2 in front, value3, then value4 and
    // two text lengths of two bytes.
    const Bytes row = WireBytes{}.zeros(6).u16(w).zeros(8);
    WireBytes expected;
    expected.zeros(8).u16(w).u16(1).bytes(std::string(row.begin(), row.end())).u16(1);
    // Behind the second row come value8, value10 and the count of list 3. In its row the narrowed
    // value2 follows value1, and zeros(12) covers value3, value7 and three empty texts, 4 + 2 + 6.
    expected.bytes(std::string(row.begin(), row.end())).u16(w).u16(0).u16(1).u32(0).u16(w).zeros(12);
    EXPECT_EQ(bodyOf(list), expected.v);
    for (int32_t v : {listBack.value3, listBack.value8, listBack.list1[0].value3, listBack.list2[0].value3,
                      listBack.list3[0].value2})
      EXPECT_EQ(v, c.arrives);
  }
}

// A text that fills its member without a NUL is not cut: the store fails.
TEST(DCmdRecords, TextFillingItsMemberFailsTheStore) {
  MsgDCmdTitle title;
  std::memset(title.text8, 't', sizeof title.text8);
  MsgDCmdSendList list;
  // Without a count of 1 the row would not be stored, and its unterminated text would go
  // unnoticed.
  list.list3Count = 1;
  std::memset(list.list3[0].text5, 'f', sizeof list.list3[0].text5);
  MsgDCmdContent content;
  std::memset(content.text, 'c', sizeof content.text);
  MsgDCmdRecv recv;
  std::memset(recv.text10, 'r', sizeof recv.text10);
  auto send = std::make_unique<MsgDcmd_BroadCast_Send>();
  // The bad text sits in the second of two broadcasts, so the failure must pass from a nested body
  // up through the send.
  send->broadcastCount = 2;
  std::memset(send->broadcasts[1].text1, 'b', sizeof send->broadcasts[1].text1);
  MsgDcmd_BroadCast_Status status;
  std::memset(status.text4, 's', sizeof status.text4);
  MsgDCmdCurrentNo number;
  std::memset(number.text6, 'n', sizeof number.text6);
  MsgDCmdRequest request;
  std::memset(request.text, 'q', sizeof request.text);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (BaseMsg* m : {static_cast<BaseMsg*>(&title), static_cast<BaseMsg*>(&list), static_cast<BaseMsg*>(&content),
                     static_cast<BaseMsg*>(&recv), static_cast<BaseMsg*>(send.get()),
                     static_cast<BaseMsg*>(&status), static_cast<BaseMsg*>(&number),
                     static_cast<BaseMsg*>(&request)}) {
    SCOPED_TRACE(m->getTypeIDVirtual());
    // Starts as success so that a result left unset would fail the comparison below. It hides the
    // status message of the same name, which the loop reaches through m.
    MsgResult status = MsgResult::success();
    EXPECT_TRUE(bodyOf(*m, &status).empty());
    EXPECT_EQ(status.word(), MsgResult::failure(1).word());
  }
}

// ---------------------------------------------------------------- whole commands

const Bytes kFreshTitle(45, 0);
const Bytes kFreshSendList(20, 0);
const Bytes kFreshContent(12, 0);

// The nested records of a command or status, fresh or with `title`.
Bytes dataRecords(const Bytes& title = kFreshTitle) {
  // Inside a command each record carries its own head with id 331, 332 or 333, unlike the
  // broadcasts of a send, which are bare bodies.
  return concat({withHead(331, title), withHead(332, kFreshSendList), withHead(333, kFreshContent)});
}
// A status has the title and the send list but no content record.
Bytes statusRecords(const Bytes& title = kFreshTitle) {
  return concat({withHead(331, title), withHead(332, kFreshSendList)});
}
Bytes blockOf(uint16_t length, uint8_t byte = 0xB1) { return WireBytes{}.u16(length).fill(length, byte); }

// The two classes that carry a block, with what follows it.
template <class Msg>
struct Blocked;
// What the typed tests need to know about a class: the records in front of the block, the bytes
// behind it, and whether those were read. A further class in BlockClasses needs its own
// specialization.
template <>
struct Blocked<MsgDCmdData> {
  static Bytes records(const Bytes& title = kFreshTitle) { return dataRecords(title); }
  static Bytes after(uint32_t v6 = 6, uint16_t v7 = 7) { return WireBytes{}.u32(v6).u16(v7); }
  static bool afterRead(const MsgDCmdData& m) { return m.value6 == 6 && m.value7 == 7; }
};
template <>
struct Blocked<MsgDCmdStatus> {
  static Bytes records(const Bytes& title = kFreshTitle) { return statusRecords(title); }
  // Takes the same arguments as the other specialization and ignores them, so one test body
  // compiles for both classes. A status ends with its block.
  static Bytes after(uint32_t = 6, uint16_t = 7) { return {}; }
  static bool afterRead(const MsgDCmdStatus&) { return true; }
};

template <class Msg>
class DCmdBlock : public testing::Test {};
using BlockClasses = testing::Types<MsgDCmdData, MsgDCmdStatus>;
TYPED_TEST_SUITE(DCmdBlock, BlockClasses);

// Block lengths as they arrive: 512 fills the block, 513 and a negative
// length fail, 0 reads no byte and leaves the block as it was.
TYPED_TEST(DCmdBlock, LoadedLength) {
  using B = Blocked<TypeParam>;
  struct LoadCase {
    uint16_t length;
    bool loads;
  };
  // 512 and 513 lie on either side of the bound. 0xFFFF arrives as -1.
  for (const LoadCase& c : {LoadCase{512, true}, LoadCase{513, false}, LoadCase{0xFFFF, false}, LoadCase{0, true}}) {
    SCOPED_TRACE(c.length);
    auto back = std::make_unique<TypeParam>();
    // Prefilled with a byte that differs from the 0xB1 of blockOf, so the checks below can tell a
    // block that was read from one left alone.
    std::memset(back->block, 0x33, sizeof back->block);
    Bytes body = concat({B::records(), blockOf(c.length == 0xFFFF ? 0 : c.length), B::after()});
    // The length stands right behind the records. For the negative case an empty block is built
    // first and its two length bytes are then overwritten, rather than building 65535 bytes of
    // block.
    if (c.length == 0xFFFF) body[B::records().size()] = body[B::records().size() + 1] = 0xFF;
    EXPECT_EQ(loadBody(*back, body).word(), c.loads ? MsgResult::success().word() : MsgResult::failure(1).word());
    // First and last byte together show that a length of 512 fills the whole block. For 0, 513 and
    // -1 the marker must remain.
    EXPECT_EQ(back->block[0], c.length == 512 ? 0xB1 : 0x33);
    EXPECT_EQ(back->block[511], c.length == 512 ? 0xB1 : 0x33);
    if (c.loads) {
      EXPECT_TRUE(B::afterRead(*back));
    }
  }
}

// A block length beyond the block fails the store before the length is
// written: the records stand, nothing of the block is read, and with the
// head the cursor goes back to where the message began.
TYPED_TEST(DCmdBlock, StoredLengthBeyondTheBlock) {
  using B = Blocked<TypeParam>;
  for (int16_t length : {int16_t(513), int16_t(600), int16_t(-1)}) {
    SCOPED_TRACE(length);
    auto msg = std::make_unique<TypeParam>();
    msg->blockLength = length;
    BodyStore bare = storeBody(*msg);
    EXPECT_EQ(bare.status.word(), MsgResult::failure(1).word());
    // The bare store has no head to go back to, so the records written before the failure still
    // count.
    EXPECT_EQ(bare.written, B::records().size());

    Archive ar(Archive::store, 256, 32, 10);
    EXPECT_EQ((ar << *msg).word(), MsgResult::failure(1).word());
    EXPECT_EQ(ar.getPosition(), 0u);
  }
  // The accepted neighbour of 513. Behind the block come zeros, hence after(0, 0), since a new
  // command has both values at zero.
  auto full = std::make_unique<TypeParam>();
  full->blockLength = 512;
  std::memset(full->block, 0xB1, sizeof full->block);
  EXPECT_EQ(bodyOf(*full), concat({B::records(), blockOf(512), B::after(0, 0)}));
}

// A nested record that fails its own bound fails the whole message with
// code 1: a store leaves the cursor at the message's head, a load reads
// nothing behind the record.
TYPED_TEST(DCmdBlock, NestedRecordFailure) {
  using B = Blocked<TypeParam>;
  // Three failures in different places: a text without a NUL in the first record, and in the
  // second a count above the bound and one below zero.
  auto titleFull = std::make_unique<TypeParam>();
  std::memset(titleFull->title.text8, 't', sizeof titleFull->title.text8);
  auto listOver = std::make_unique<TypeParam>();
  listOver->sendList.list1Count = 128;
  auto listNegative = std::make_unique<TypeParam>();
  listNegative->sendList.list3Count = -1;
  for (TypeParam* m : {titleFull.get(), listOver.get(), listNegative.get()}) {
    Archive ar(Archive::store, 256, 32, 10);
    // With the cursor at 1 before the store, ending at 1 proves a return to the message's own
    // start. At 0 it could not be told from a reset of the archive.
    ar.writeNumber(0xA5, 1);  // the message begins behind a byte
    EXPECT_EQ((ar << *m).word(), MsgResult::failure(1).word());
    EXPECT_EQ(ar.getPosition(), 1u);
  }

  struct Arrival {
    const char* name;
    Bytes body;
  };
  Bytes listOf128 = kFreshSendList;
  listOf128[10] = 128;
  // A valid block and tail, so that each arrival below can fail for its record alone.
  const Bytes afterRecords = concat({blockOf(4), B::after()});
  // The second arrival has a sound title body under head 332 where 331 is due, so the id of a
  // nested head is tested as well. The content record is added for the command alone, as a status
  // does not carry one.
  for (const Arrival& a :
       {Arrival{"TitleText8Of16", concat({B::records(titleWithText8(16)), afterRecords})},
        Arrival{"TitleUnderTheSendListsId",
                concat({withHead(332, kFreshTitle), withHead(332, kFreshSendList),
                        std::is_same_v<TypeParam, MsgDCmdData> ? withHead(333, kFreshContent) : Bytes{}, afterRecords})},
        Arrival{"SendListCountOf128",
                concat({withHead(331, kFreshTitle), withHead(332, listOf128),
                        std::is_same_v<TypeParam, MsgDCmdData> ? withHead(333, kFreshContent) : Bytes{}, afterRecords})}}) {
    SCOPED_TRACE(a.name);
    auto back = std::make_unique<TypeParam>();
    // Markers in the length and the block: if either changes, the load went on behind the failed
    // record.
    back->blockLength = 99;
    std::memset(back->block, 0x33, sizeof back->block);
    Bytes bytes = withHead(TypeParam::kTypeId, a.body);
    Archive in(Archive::load, uint32_t(bytes.size()), bytes.data());
    EXPECT_EQ((in >> *back).word(), MsgResult::failure(1).word());
    // A failed load through the head puts the cursor back to the start of the message, just as a
    // store does.
    EXPECT_EQ(in.getPosition(), 0u);
    EXPECT_EQ(back->blockLength, 99);
    EXPECT_EQ(back->block[0], 0x33);
  }
}

// The records of a new command or status are all zero.
TYPED_TEST(DCmdBlock, NewRecordsAreZero) {
  using B = Blocked<TypeParam>;
  std::unique_ptr<BaseMsg> fresh(BaseMsgFactory::createMsg(TypeParam::kTypeId));
  // Ends the test here on a null pointer, as the next line dereferences it.
  ASSERT_NE(fresh, nullptr);
  auto& m = static_cast<TypeParam&>(*fresh);
  EXPECT_EQ(bodyOf(m.title), kFreshTitle);
  EXPECT_EQ(bodyOf(m.sendList), kFreshSendList);
  // With counts of zero no row reaches the body, so bytes alone would not show a dirty row. These
  // two rows are looked at directly.
  EXPECT_EQ(m.sendList.list2[127].value4, 0);
  EXPECT_EQ(m.sendList.list3[31].text4[0], 0);
  EXPECT_EQ(m.blockLength, 0);
  EXPECT_EQ(bodyOf(m), concat({B::records(), blockOf(0), B::after(0, 0)}));
}

// A command, its insertion and its sending store one body; only the head's
// id tells them apart.
TEST(DCmdData, InsertAndSendStoreTheCommandsBody) {
  // Takes the command class, which the insertion and the sending derive from, so one filling
  // serves the three objects.
  auto fill = [](MsgDCmdData& m) {
    std::strcpy(m.title.text9, "title");
    fillSendList(m.sendList, 2, 1, 1);
    std::strcpy(m.content.text, "content");
    m.blockLength = 3;
    // The block starts with a zero byte, so it has to be copied by length. A string copy would
    // stop at once.
    std::memcpy(m.block, "\x00\x01\x02", 3);
    m.value6 = 6;
    m.value7 = 7;
  };
  auto data = std::make_unique<MsgDCmdData>();
  auto insert = std::make_unique<MsgDCmdInsert>();
  auto send = std::make_unique<MsgDCmdSend>();
  fill(*data);
  fill(*insert);
  fill(*send);
  const Bytes body = bodyOf(*data);
  EXPECT_EQ(body, concat({withHead(331, bodyOf(data->title)), withHead(332, sendListBytes(2, 1, 1)),
                          withHead(333, bodyOf(data->content)), WireBytes{}.u16(3).u8(0).u8(1).u8(2).u32(6).u16(7)}));
  for (MsgDCmdData* m : std::initializer_list<MsgDCmdData*>{insert.get(), send.get()}) {
    SCOPED_TRACE(m->getTypeIDVirtual());
    EXPECT_EQ(bodyOf(*m), body);
    EXPECT_EQ(m->getBodyLength(), body.size());
    // The bodies of an insertion and a sending are loaded into a plain command, which works
    // because a bare body carries no id of its class.
    auto back = std::make_unique<MsgDCmdData>();
    EXPECT_EQ(loadBody(*back, body).word(), MsgResult::success().word());
    EXPECT_EQ(bodyOf(*back), body);
  }
}

// ---------------------------------------------------------------- one frame

// A command with rows in all three lists, its status, a send of several
// broadcasts and a current number, in one frame behind an envelope.
struct DispatchCommands {
  // The struct owns the messages and all() hands out plain pointers to them, so it has to outlive
  // every use of those pointers.
  std::unique_ptr<MsgDCmdData> data = std::make_unique<MsgDCmdData>();
  std::unique_ptr<MsgDCmdStatus> status = std::make_unique<MsgDCmdStatus>();
  std::unique_ptr<MsgDcmd_BroadCast_Send> send = std::make_unique<MsgDcmd_BroadCast_Send>();
  MsgDCmdCurrentNo number;

  DispatchCommands() {
    std::strcpy(data->title.text9, "a command");
    data->title.value16 = -16;
    fillSendList(data->sendList, 3, 2, 2);
    std::strcpy(data->content.text, "the content");
    data->blockLength = 5;
    // Zero bytes inside the block, which would cut it short if it were treated as text.
    std::memcpy(data->block, "\x01\x00\x02\x00\x03", 5);
    data->value6 = 6;
    fillSendList(status->sendList, 1, 0, 1);
    // A full block, so the frame also carries a message at its length bound beside the five bytes
    // of the command.
    status->blockLength = 512;
    std::memset(status->block, 0xB1, sizeof status->block);
    fillBroadcasts(*send, 4);
    std::strcpy(send->text30, "thirty");
    fillRequest(number);
    std::strcpy(number.text6, "number");
    number.value7 = 77;
  }

  // The order here is the order in the frame, and kDispatchClasses must name the classes in the
  // same order.
  std::vector<BaseMsg*> all() { return {data.get(), status.get(), send.get(), &number}; }
};

const std::vector<std::string> kDispatchClasses = {"MsgDCmdData", "MsgDCmdStatus", "MsgDcmd_BroadCast_Send",
                                                   "MsgDCmdCurrentNo"};

TEST(DCmdFrame, EachDecodesByItsIdAndEncodesAlike) {
  DispatchCommands commands;
  std::vector<std::string> texts;
  // The callback looks at each decoded message, chooses by type id before it casts, and collects
  // texts that lie deep inside: a row of list 3, the content, and the last broadcast, whose index
  // 3 is odd and so gives "odd".
  expectFrameDecodes(frameOf(commands.all()), kDispatchClasses, kNoneRefused, [&](const BaseMsg& msg) {
    if (msg.getTypeIDVirtual() == MsgDCmdData::kTypeId) {
      const auto& data = static_cast<const MsgDCmdData&>(msg);
      texts.push_back(data.sendList.list3[1].text5);
      texts.push_back(data.content.text);
    }
    if (msg.getTypeIDVirtual() == MsgDcmd_BroadCast_Send::kTypeId)
      texts.push_back(static_cast<const MsgDcmd_BroadCast_Send&>(msg).broadcasts[3].text2);
  });
  // Comparing the whole list also proves the order of the messages and that each was visited once.
  EXPECT_EQ(texts, (std::vector<std::string>{"five", "the content", "odd"}));
}

// A command whose send list counts 128 rows in list 1, framed between the
// status and the send.
TEST(DCmdFrame, ACommandWithAListOf128IsRefusedAmongOthers) {
  DispatchCommands commands;
  Bytes listOf128 = kFreshSendList;
  listOf128[10] = 128;
  // Everything but the count of 128 is well formed, the empty block and the tail included, so the
  // refusal can be laid to the count.
  const Bytes bad = withHead(MsgDCmdData::kTypeId,
                             concat({withHead(331, kFreshTitle), withHead(332, listOf128), withHead(333, kFreshContent),
                                     blockOf(0), Blocked<MsgDCmdData>::after()}));
  // Index 2 puts the bad command behind the status and ahead of the send. The expected classes
  // stay the same four, so the messages after the refused one must still decode.
  expectFrameDecodes(frameWith(commands.all(), 2, bad), kDispatchClasses, 2);
}

}  // namespace
