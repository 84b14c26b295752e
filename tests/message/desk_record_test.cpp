// Desk record messages: note pads and accident records with their raw
// texts, the user list with its entries, and the queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/desk/msg_desk_record.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// An accident record with empty texts whose text 7 arrives with `length`
// characters.
Bytes accidentWithText7(uint8_t length) {
  // The body keeps the order of the wire: two single bytes, four bytes, two bytes, the raw text's
  // length (0 here), then the counted text 7 and two closing bytes. The 9 at the end tells whether
  // a load got past text 7, since a refused text leaves value8 without it.
  return WireBytes{}.u8(1).u8(2).u32(3).u16(4).u16(0).u8(length).fill(length, 'n').u16(9);
}

// Adds no state of its own; each case of the table below brings its message type, bytes and checks
// in its WireCase.
class DeskRecordWire : public testing::TestWithParam<WireCase> {};
TEST_P(DeskRecordWire, StoreAndLoad) { expectWireCase(GetParam()); }

// A sent case fills a message, names the exact body it must store, and may check the message
// loaded from it. An arriving case starts from bytes, so it can carry lengths that a store would
// cut, and names the load's result. The last argument takes each test's name from its case.
INSTANTIATE_TEST_SUITE_P(
    Desk, DeskRecordWire,
    testing::Values(
        sent<MsgNotePadFormat>(
            "NotePadEmpty",
            [](MsgNotePadFormat& m) {
              // Four bytes on the wire: -1 goes out as 0xFFFFFFFF, while the two members after it
              // take one byte each.
              m.value1 = -1;
              m.value2 = 2;
              m.value3 = 3;
            },
            WireBytes{}.u32(0xFFFFFFFF).u8(2).u8(3).u16(0)),
        sent<MsgNotePadFormat>(
            "NotePadNulInsideItsLength",
            [](MsgNotePadFormat& m) {
              m.textLength = 5;
              // Copied by length, because a string copy would stop at the NUL after "ab". The
              // expected bytes are built with an explicit 5 for the same reason, so "cd" must
              // survive the trip.
              std::memcpy(m.text, "ab\0cd", 5);
            },
            WireBytes{}.zeros(6).u16(5).bytes(std::string("ab\0cd", 5)),
            [](const MsgNotePadFormat& m) { EXPECT_EQ(std::string(m.text, 6), std::string("ab\0cd\0", 6)); }),
        sent<MsgNotePadQuery>(
            "NotePadQuerySixBytes",
            [](MsgNotePadQuery& m) {
              // value2 stays unset, so its zero byte must still appear between the 7 and the 9; a
              // store that left it out would give five bytes.
              m.value1 = 7;
              m.value3 = 9;
            },
            WireBytes{}.u32(7).u8(0).u8(9)),
        sent<MsgAccidentOper>("AccidentOperFresh", [](MsgAccidentOper&) {}, WireBytes{}.zeros(13)),
        sent<MsgAccidentOper>(
            "AccidentOperTexts",
            [](MsgAccidentOper& m) {
              m.value1 = 1;
              m.value2 = 2;
              m.value3 = 3;
              m.value4 = -2;
              // This text travels with the length given here, whereas text7 has no length member:
              // the 4 in front of "note" is found from its terminator.
              m.textLength = 3;
              std::memcpy(m.text, "xyz", 3);
              std::strcpy(m.text7, "note");
              // Too large for its two bytes on purpose: 70000 is 0x11170, and the low 16 bits,
              // 0x1170, are the 4464 expected after loading.
              m.value8 = 70000;
            },
            WireBytes{}.u8(1).u8(2).u32(3).u16(0xFFFE).u16(3).bytes("xyz").u8(4).bytes("note").u16(4464),
            [](const MsgAccidentOper& m) {
              EXPECT_STREQ(m.text7, "note");
              EXPECT_EQ(m.value8, 4464);
            }),
        sent<MsgAccidentOper>(
            "AccidentText7FillingItsArrayIsCut", [](MsgAccidentOper& m) { std::memset(m.text7, 't', 40); },
            WireBytes{}.zeros(10).u8(39).fill(39, 't').u16(0), nullptr,
            [](const MsgAccidentOper& m) { EXPECT_EQ(m.text7[39], 0); }),
        arrives<MsgAccidentOper>("AccidentText7Of39", accidentWithText7(39), MsgResult::success(),
                                 [](const MsgAccidentOper& m) {
                                   // 39 characters are the longest that fit the 40 of the array,
                                   // leaving one for the terminator that this comparison relies
                                   // on.
                                   EXPECT_EQ(std::string(m.text7), std::string(39, 'n'));
                                   EXPECT_EQ(m.value8, 9);
                                 }),
        arrives<MsgAccidentOper>("AccidentText7Of40", accidentWithText7(40), MsgResult::failure(1),
                                 [](const MsgAccidentOper& m) {
                                   EXPECT_EQ(m.value3, 3);  // read before the text
                                   // The body does carry a 9 here, but the load stopped at text 7
                                   // and never reached it.
                                   EXPECT_EQ(m.value8, 0);
                                 }),
        sent<MsgAccidentQuery>(
            "AccidentQuerySixBytes",
            [](MsgAccidentQuery& m) {
              m.value2 = 1;
              m.value3 = 0x01020304;
            },
            WireBytes{}.u8(0).u8(1).u32(0x01020304)),
        sent<MsgUserManager>(
            "OneUserWithEmptyTexts",
            [](MsgUserManager& m) {
              m.userCount = 1;
              m.users[0].value = 5;
              m.users[0].listCount = 3;
              std::memcpy(m.users[0].list, "\x01\x02\x03", 3);
              // Stored as 0xFFFF in two bytes and read back as -1, so the load must extend the
              // sign into the wider member.
              m.value = -1;
            },
            WireBytes{}.u16(1).u8(0).u8(0).u8(0).u8(5).u8(3).u8(1).u8(2).u8(3).u16(0xFFFF),
            [](const MsgUserManager& m) { EXPECT_EQ(m.value, -1); }),
        sent<MsgUserManager>(
            "TwoUsersWithTexts",
            [](MsgUserManager& m) {
              // Each user is written as three counted texts, a value byte, a list count and the
              // list bytes, and the manager's own value follows once after the last user. Two
              // users show that the second starts right behind the first one's variable length.
              m.userCount = 2;
              std::strcpy(m.users[0].text1, "dispatcher");
              std::strcpy(m.users[0].text3, "x");
              // Fills the whole array and leaves no terminator, so the store has to bound its
              // search for the end.
              std::memset(m.users[1].text2, 'p', 20);  // cut to 19
              m.users[1].listCount = 1;
              m.users[1].list[0] = 0xAA;
            },
            WireBytes{}.u16(2).u8(10).bytes("dispatcher").u8(0).u8(1).bytes("x").u8(0).u8(0)
                .u8(0).u8(19).fill(19, 'p').u8(0).u8(0).u8(1).u8(0xAA).u16(0),
            [](const MsgUserManager& m) {
              EXPECT_STREQ(m.users[0].text1, "dispatcher");
              EXPECT_EQ(std::string(m.users[1].text2), std::string(19, 'p'));
            }),
        arrives<MsgUserManager>("UserTextOf20",
                                WireBytes{}.u16(1).u8(20).fill(20, 'u').u8(0).u8(0).u8(0).u8(0).u16(3),
                                MsgResult::failure(1)),
        sent<MsgUserManagerQuery>("UserManagerQueryIsItsHead", [](MsgUserManagerQuery&) {}, Bytes{})),
    [](const auto& info) { return std::string(info.param.name); });

// A user count of 1 whose user carries `listCount` list bytes.
BaseMsg* userWithList(int listCount) {
  auto* m = new MsgUserManager;
  m->userCount = 1;
  // The list bytes keep their initial values, since only the count matters here. 20 is the largest
  // count accepted and 21 the first refused.
  m->users[0].listCount = uint8_t(listCount);
  return m;
}

class DeskRecordBounds : public testing::TestWithParam<CountCase> {};
TEST_P(DeskRecordBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using NotePad = MsgNotePadFormat;
using Accident = MsgAccidentOper;
using Users = MsgUserManager;

// The numbers follow from the layouts. An accepted count gives the whole body: 8 + 4000 = 4008 for
// a note pad, 13 + 2400 = 2413 for an accident record, 2 + 30 * 5 + 2 = 154 for thirty empty
// users. A refused one ends just behind the count itself, so 6 + 2 = 8 for the note pad. The last
// two numbers are the count's offset and width; a user's list count sits at 2 + 3 + 1 = 6.
INSTANTIATE_TEST_SUITE_P(
    Desk, DeskRecordBounds,
    testing::Values(
        CountCase{"NotePad4000", withCount<NotePad, int16_t, &NotePad::textLength>, 4000, true, 4008, 0, 6, 2},
        CountCase{"NotePad4001", withCount<NotePad, int16_t, &NotePad::textLength>, 4001, false, 8, 0, 6, 2},
        CountCase{"NotePadMinus1", withCount<NotePad, int16_t, &NotePad::textLength>, -1, false, 8, 0, 6, 2},
        CountCase{"Accident2400", withCount<Accident, int16_t, &Accident::textLength>, 2400, true, 2413, 0, 8, 2},
        CountCase{"Accident2401", withCount<Accident, int16_t, &Accident::textLength>, 2401, false, 10, 0, 8, 2},
        CountCase{"AccidentMinus1", withCount<Accident, int16_t, &Accident::textLength>, -1, false, 10, 0, 8, 2},
        CountCase{"Users30", withCount<Users, int16_t, &Users::userCount>, 30, true, 154, 0, 0, 2},
        CountCase{"Users31", withCount<Users, int16_t, &Users::userCount>, 31, false, 2, 0, 0, 2},
        CountCase{"UsersMinus1", withCount<Users, int16_t, &Users::userCount>, -1, false, 2, 0, 0, 2},
        CountCase{"UserList20", userWithList, 20, true, 29, 0, 6, 1},
        CountCase{"UserList21", userWithList, 21, false, 7, 0, 6, 1}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// The length marks the text's end: a shorter text loaded over a longer one
// leaves the longer one's bytes behind it.
TEST(MsgNotePadFormat, ALoadedTextLeavesTheBytesBehindItsLength) {
  MsgNotePadFormat pad;
  // Every byte is made visible first, so that whatever the load writes beyond the five characters
  // would show.
  std::memset(pad.text, 'o', sizeof pad.text);
  ASSERT_TRUE(loadBody(pad, WireBytes{}.zeros(6).u16(5).bytes("fresh")).isSucceeded());
  EXPECT_EQ(pad.textLength, 5);
  // No terminator is put behind the text: text[5] is still 'o'. Code that reads the pad must
  // therefore go by textLength and not treat the text as a C string.
  EXPECT_EQ(std::string(pad.text, 8), "freshooo");
  EXPECT_EQ(pad.text[3999], 'o');
}

// The last member is taken only when everything in front of it loaded.
TEST(DeskRecordLoad, AFailedLoadLeavesTheLastMember) {
  MsgAccidentOper accident;
  // No load could produce this number from a two-byte field, so finding it again proves that the
  // member was not written at all.
  accident.value8 = 70000;
  EXPECT_EQ(loadBody(accident, accidentWithText7(40)).word(), MsgResult::failure(1).word());
  EXPECT_EQ(accident.value3, 3);
  EXPECT_EQ(accident.value8, 70000);

  MsgUserManager users;
  users.value = 70000;
  // One user with three empty texts, value 0 and a list of 21. All 21 bytes are present, so the
  // refusal comes from the limit of 20 and not from a body that ends early.
  Bytes body = WireBytes{}.u16(1).u8(0).u8(0).u8(0).u8(0).u8(21).fill(21, 1).u16(3);
  EXPECT_EQ(loadBody(users, body).word(), MsgResult::failure(1).word());
  EXPECT_EQ(users.users[0].listCount, 21);  // out of range, in its member
  EXPECT_EQ(users.value, 70000);
}

}  // namespace
