// Radio block centre messages: the texts cut on store and bounded on load,
// the fixed fields, and the status report's signed count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/station/msg_rbc.h"
#include "tests/message/count_bounds.h"
#include "tests/message/wire_case.h"

namespace {

// The train information's 72 bytes behind its text, with szChars1 "C1"
// and nWord11 7.
WireBytes& trainInfoTail(WireBytes& w) { return w.bytes("C1").zeros(8).zeros(26 + 16 + 2).u16(7).zeros(16); }

// length is what the body announces, bytes is what really follows. Seven bytes come first (number,
// word, length), then the text, so the place of the 72 fixed bytes shifts with it.
Bytes trainInfoWithText(uint8_t length, size_t bytes) {
  WireBytes w;
  w.u32(1).u16(2).u8(length).fill(bytes, 'i');
  return trainInfoTail(w);
}

// An alarm's 16 bytes of numbers, then its three texts.
WireBytes alarmBody(const std::string& t1, uint16_t len2, const std::string& t2, const std::string& t3) {
  // Only the second text has its length given apart from its characters; the others announce their
  // own size. Each length is a word, so after "abc" the second one lies at 16 + 2 + 3 = 21.
  return WireBytes{}.zeros(16).u16(uint32_t(t1.size())).bytes(t1).u16(len2).bytes(t2).u16(uint32_t(t3.size())).bytes(t3);
}

// The text length is a word at offset 26, which lets a case announce 256, one more than a byte can
// hold.
Bytes emergencyResult(uint16_t length, size_t bytes) {
  return WireBytes{}.u16(1).u32(2).bytes("E1").zeros(8).u32(3).u32(4).u8(5).u8(6).u16(length).fill(bytes, 'e');
}

class RbcWire : public testing::TestWithParam<WireCase> {};
TEST_P(RbcWire, StoreAndLoad) { expectWireCase(GetParam()); }

// The function at the end makes the case name part of the test name, so names must be unique in
// the suite and hold no spaces or signs.
INSTANTIATE_TEST_SUITE_P(
    Station, RbcWire,
    testing::Values(
        sent<MsgRBCTrainInfo>(
            "TrainInfoTextCutTo31",
            [](MsgRBCTrainInfo& m) {
              m.nInt1 = 1;
              m.nWord1 = 2;
              // Filled to its last byte, the buffer has no end zero. The store must still send 31
              // characters, the most that loads: 32 is refused below although all 32 are there.
              std::memset(m.szText, 'i', sizeof m.szText);
              std::strcpy(m.szChars1, "C1");
              m.nWord11 = 7;
            },
            trainInfoWithText(31, 31),
            [](const MsgRBCTrainInfo& m) {
              EXPECT_EQ(std::string(m.szText), std::string(31, 'i'));
              EXPECT_EQ(m.nWord11, 7);
            },
            [](const MsgRBCTrainInfo& m) { EXPECT_EQ(std::string(m.szText), std::string(31, 'i')); }),
        arrives<MsgRBCTrainInfo>("TrainInfoLength31Loads", trainInfoWithText(31, 31), MsgResult::success()),
        arrives<MsgRBCTrainInfo>("TrainInfoLength32Fails", trainInfoWithText(32, 32), MsgResult::failure(1)),
        arrives<MsgRBCTrainInfo>("TrainInfoFixedFieldsEndInTheirLastByte",
                                 WireBytes{}.zeros(7).fill(10, 'a').zeros(26).fill(16, 'b').zeros(4).fill(16, 'c'),
                                 MsgResult::success(),
                                 [](const MsgRBCTrainInfo& m) {
                                   // The seven zeros in front include a text length of 0, so the
                                   // fixed fields follow at once. Each arrives full and gives its
                                   // last character up to the end zero: 10 keep 9, 16 keep 15.
                                   EXPECT_EQ(std::string(m.szChars1), std::string(9, 'a'));
                                   EXPECT_EQ(std::string(m.szChars2), std::string(15, 'b'));
                                   EXPECT_EQ(std::string(m.szChars3), std::string(15, 'c'));
                                 }),
        sent<MsgRBCTrainOperation>(
            "TrainOperationFiveBytes",
            [](MsgRBCTrainOperation& m) {
              m.nInt1 = 1;
              m.nByte1 = 2;
            },
            WireBytes{}.u32(1).u8(2)),
        sent<MsgRBCAlarm>(
            "AlarmEmptySecondText",
            [](MsgRBCAlarm& m) {
              // szText2 stays empty and goes out as a bare length of 0, so the third length
              // follows it directly.
              std::strcpy(m.szText1, "one");
              std::strcpy(m.szText3, "three");
            },
            alarmBody("one", 0, "", "three"),
            [](const MsgRBCAlarm& m) {
              EXPECT_STREQ(m.szText1, "one");
              EXPECT_STREQ(m.szText2, "");
              EXPECT_STREQ(m.szText3, "three");
            }),
        arrives<MsgRBCAlarm>("AlarmSecondLength64Fails", alarmBody("abc", 64, std::string(64, 's'), ""),
                             MsgResult::failure(1), [](const MsgRBCAlarm& m) {
                               // Fields load in wire order, so "abc" is already in place when the
                               // second length is refused, and szText2 stays empty.
                               EXPECT_STREQ(m.szText1, "abc");
                               EXPECT_STREQ(m.szText2, "");
                             }),
        arrives<MsgRBCTxt>("TxtFixedText127",
                           WireBytes{}.u16(1).u32(2).bytes("X1").zeros(8).u32(3).fill(128, 't').u32(4).u32(5),
                           MsgResult::success(),
                           [](const MsgRBCTxt& m) {
                             // All 128 bytes are consumed though 127 are kept; otherwise the
                             // numbers behind would be read a byte off and nInt4 would not be 5.
                             EXPECT_EQ(std::string(m.szChars2), std::string(127, 't'));
                             EXPECT_EQ(m.nInt4, 5);
                           }),
        sent<MsgRBCEmergencySend>(
            "EmergencySend25Bytes",
            [](MsgRBCEmergencySend& m) {
              std::strcpy(m.szChars1, "E1");
              m.nByte1 = 9;
            },
            WireBytes{}.u16(0).u32(0).bytes("E1").zeros(16).u8(9)),
        sent<MsgRBCEmergencyResult>(
            "EmergencyResultText255",
            [](MsgRBCEmergencyResult& m) {
              m.nWord1 = 1;
              m.nInt1 = 2;
              std::strcpy(m.szChars1, "E1");
              m.nInt2 = 3;
              m.nInt3 = 4;
              m.nByte1 = 5;
              m.nByte2 = 6;
              std::memset(m.szText, 'e', 255);
            },
            emergencyResult(255, 255),
            [](const MsgRBCEmergencyResult& m) { EXPECT_EQ(std::string(m.szText), std::string(255, 'e')); }),
        arrives<MsgRBCEmergencyResult>("EmergencyResultLength256Fails", emergencyResult(256, 256),
                                       MsgResult::failure(1))),
    [](const auto& info) { return std::string(info.param.name); });

class RbcBounds : public testing::TestWithParam<CountCase> {};
TEST_P(RbcBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Report = MsgRBCStatusReport;

// A case gives the count, whether it is accepted, the bytes stored and, last, the count's offset
// and width. 64 records take 4 + 64 * 3 = 196 bytes. INT32_MIN stands beside -1 because it
// overflows when negated or multiplied by a record size.
INSTANTIATE_TEST_SUITE_P(
    Station, RbcBounds,
    testing::Values(
        CountCase{"StatusReport64", withCount<Report, int32_t, &Report::nRecordCount>, 64, true, 196, 0, 0, 4},
        // Above 64 nothing is stored; a negative count carries no record.
        CountCase{"StatusReport65", withCount<Report, int32_t, &Report::nRecordCount>, 65, false, 0, 0, 0, 4},
        CountCase{"StatusReportMinus1", withCount<Report, int32_t, &Report::nRecordCount>, -1, true, 4, 0, 0, 4},
        CountCase{"StatusReportMinIntCarriesNone", withCount<Report, int32_t, &Report::nRecordCount>, INT32_MIN, true,
                  4, 0, 0, 4}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(MsgRBCStatusReport, RecordsTravelAsWordAndByte) {
  MsgRBCStatusReport report;
  report.nRecordCount = 2;
  report.records[0] = {0x0102, 3};
  report.records[1] = {0x0405, 6};
  Bytes body = bodyOf(report);
  // Records are packed, with no gap behind the byte: 4 for the count and 3 for each record make
  // 10.
  EXPECT_EQ(body, WireBytes{}.u32(2).u16(0x0102).u8(3).u16(0x0405).u8(6).v);
  MsgRBCStatusReport back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  // The second record is checked because a wrong record size would shift it but leave the first
  // one right.
  EXPECT_EQ(back.records[1].nWord1, 0x0405);
  EXPECT_EQ(back.records[1].nByte1, 6);
}

}  // namespace
