/*
 * Checks the station display messages: the bytes they store, the longest texts they take, and the
 * state a failed call leaves behind. Most of them hold their texts in fixed members, with a length
 * that is tested on store and on load. The display package instead owns a buffer that setData or a
 * load fills, so its checks follow the buffer size and nDataLen through growth, refusal and failed
 * allocation. A failed store is seen through the status that bodyOf hands back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/station/msg_station_display.h"
#include "tests/message/wire_bytes.h"

namespace {

TEST(StationEvents, TheStationAlone) {
  MsgStationDown down;
  down.nStation = 7;
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_TRUE((ar << down).isSucceeded());
  // The length 6 counts the 4 head bytes and the 2 of the station. The id 5 follows it.
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            (std::vector<uint8_t>{0x06, 0x00, 0x05, 0x00, 0x07, 0x00}));
  MsgStationDown back;
  ASSERT_TRUE(loadBody(back, {7, 0}).isSucceeded());
  EXPECT_EQ(back.nStation, 7);

  MsgStationUp up;
  MsgDssInitComplete init;
  up.nStation = init.nStation = 0x0102;
  EXPECT_EQ(bodyOf(up), (std::vector<uint8_t>{2, 1}));
  EXPECT_EQ(bodyOf(init), (std::vector<uint8_t>{2, 1}));
}

TEST(MsgDSSDisplay, TextUpTo255) {
  MsgDSSDisplay display;
  display.nStation = 3;
  display.nTextLen = 255;
  std::memset(display.szText, 'd', 255);
  std::vector<uint8_t> body = bodyOf(display);
  ASSERT_EQ(body.size(), 11u + 255u);
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 11),
            WireBytes{}.u16(3).u8(0).u16(0xFFFF).u32(0).u16(255).v);
  MsgDSSDisplay back;
  // Without a zero in the member, the comparison below holds only if the load ends the text.
  std::memset(back.szText, 'x', sizeof back.szText);
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(std::string(back.szText), std::string(255, 'd'));

  // 256 fails before any field is written, and on load.
  display.nTextLen = 256;
  // 11 + 256 bytes would fit in here, so the failure comes from the length and not from lack of
  // space.
  uint8_t room[600];
  Archive ar(Archive::store, sizeof room, room);
  EXPECT_EQ(display.serialize(ar).code(), 1);
  EXPECT_EQ(ar.getPosition(), 0u);
  // The length word is at offset 9, and 0 then 1 reads as 256. The added character makes the body
  // long enough, so the length itself is what gets refused.
  body[9] = 0;
  body[10] = 1;
  body.push_back('d');
  EXPECT_EQ(loadBody(back, body).code(), 1);
}

TEST(MsgTrainNoOper, TwoTrainNumbers) {
  MsgTrainNoOper oper;
  oper.nTrainNoLen = 9;
  std::memcpy(oper.szTrainNo, "123456789", 9);
  oper.nInt1 = 5;
  std::vector<uint8_t> body = bodyOf(oper);
  EXPECT_EQ(body, WireBytes{}.u16(0).u16(0xFFFF).u8(9).bytes("123456789").u8(0).u32(5).v);

  MsgTrainNoOper back;
  std::strcpy(back.szTrainNo2, "old");
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.szTrainNo, "123456789");
  EXPECT_STREQ(back.szTrainNo2, "");  // a length of 0 arrives empty

  body[4] = 10;
  // The tenth character is really put in, so the body agrees with its length of 10 and fails just
  // because 9 is the most allowed.
  body.insert(body.begin() + 5, '0');
  EXPECT_EQ(loadBody(back, body).code(), 1);
}

TEST(MsgTrainConfirm, TrainNumberEndsAtItsLength) {
  MsgTrainConfirm confirm;
  // The old text is longer than the new one: without a NUL at the received length it would read
  // "G7ale".
  std::strcpy(confirm.szTrainNo, "stale");
  ASSERT_TRUE(loadBody(confirm, WireBytes{}.u16(1).u16(2).u8(2).bytes("G7").u32(3)).isSucceeded());
  EXPECT_STREQ(confirm.szTrainNo, "G7");
  EXPECT_EQ(confirm.nInt1, 3);
}

TEST(MsgSetTrainAttrib, TextLengthMustBeSet) {
  MsgSetTrainAttrib attrib;
  MsgResult status = MsgResult::success();
  // A fresh message cannot be stored: its lengths must be set first, and an empty text needs an
  // explicit 0.
  bodyOf(attrib, &status);
  EXPECT_EQ(status.code(), 1);

  attrib.nTrainNoLen = 4;
  std::memcpy(attrib.szTrainNo, "D301", 4);
  attrib.nTextLen = 0;
  EXPECT_EQ(bodyOf(attrib).size(), 14u + 4u);

  // 49 characters is the longest text taken. 50 is refused below, not cut.
  attrib.nTextLen = 49;
  std::memset(attrib.szText, 'm', 49);
  MsgSetTrainAttrib back;
  roundTrip(attrib, back);
  EXPECT_STREQ(back.szTrainNo, "D301");
  EXPECT_EQ(std::string(back.szText), std::string(49, 'm'));

  attrib.nTextLen = 50;
  bodyOf(attrib, &status);
  EXPECT_EQ(status.code(), 1);
}

TEST(MsgSetTrainStop, TrainNumberIsCutToNine) {
  MsgSetTrainStop stop;
  // The class takes its length from the text, so ten characters are cut to nine on store, while a
  // load refuses a length of ten.
  std::memcpy(stop.szTrainNo, "ABCDEFGHIJ", 10);
  std::vector<uint8_t> body = bodyOf(stop);
  EXPECT_EQ(body, WireBytes{}.u16(0).u16(0xFFFF).u32(0).u8(0).u16(9).bytes("ABCDEFGHI").v);

  MsgSetTrainStop back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.szTrainNo, "ABCDEFGHI");

  // 10 fails although its ten bytes are there, and 65535 must not slip through as a negative
  // number.
  for (uint16_t length : {10, 65535}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> bad = WireBytes{}.u16(0).u16(0).u32(0).u8(0).u16(length).fill(10, 'x');
    EXPECT_EQ(loadBody(back, bad).code(), 1);
  }
}

TEST(MsgDSSManualDeviceOper, DeviceNameArrivesWithNineteen) {
  MsgDSSManualDeviceOper oper;
  // The member is filled with no NUL. The store sends the 20 bytes as they are, and the load gives
  // up the last one to end the name.
  std::memset(oper.szDeviceName, 'n', 20);
  std::vector<uint8_t> body = bodyOf(oper);
  ASSERT_EQ(body.size(), 32u);
  EXPECT_EQ(body[31], 'n');
  MsgDSSManualDeviceOper back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(std::string(back.szDeviceName), std::string(19, 'n'));
}

TEST(MsgDSSDisplayPackage, StoresItsData) {
  MsgDSSDisplayPackage package;
  MsgResult status = MsgResult::success();
  bodyOf(package, &status);
  EXPECT_EQ(status.code(), 1);  // no data yet

  package.nStation = 9;
  ASSERT_TRUE(package.setData(3, "abc").isSucceeded());
  std::vector<uint8_t> body = bodyOf(package);
  EXPECT_EQ(body, WireBytes{}.u16(9).u32(3).bytes("abc").v);
  EXPECT_EQ(package.getBodyLength(), 9u);

  // Setting no bytes succeeds and keeps the buffer of 3, but the message can then no longer be
  // stored, as if it had no data.
  ASSERT_TRUE(package.setData(0, "").isSucceeded());
  bodyOf(package, &status);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(package.getBufSize(), 3);
}

TEST(MsgDSSDisplayPackage, LoadedLengthsAreTestedBeforeAllocating) {
  struct {
    const char* what;
    // The count the body announces, while bytes is how many really follow it. 0xFFFFFFFF is -1 as
    // a signed number, and 0x7FFFFFFF is the largest positive one.
    uint32_t count;
    size_t bytes;
  } const cases[] = {
      {"count 0", 0, 0},
      {"count -1", 0xFFFFFFFF, 10},
      {"count above the bytes left", 1000, 10},
      {"count 0x7FFFFFFF", 0x7FFFFFFF, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MsgDSSDisplayPackage package;
    MsgResult status = loadBody(package, WireBytes{}.u16(1).u32(c.count).zeros(c.bytes));
    EXPECT_EQ(status.code(), 1);
    // A size of 0 shows that the count was refused before a buffer was made for it.
    EXPECT_EQ(package.getBufSize(), 0);
    EXPECT_EQ(package.nDataLen, 0);
  }
}

TEST(MsgDSSDisplayPackage, BufferOnlyGrows) {
  MsgDSSDisplayPackage package;
  ASSERT_TRUE(loadBody(package, WireBytes{}.u16(1).u32(100).fill(100, 'a')).isSucceeded());
  ASSERT_TRUE(loadBody(package, WireBytes{}.u16(1).u32(50).fill(50, 'b')).isSucceeded());
  EXPECT_EQ(package.getBufSize(), 100);
  EXPECT_EQ(package.nDataLen, 50);
  EXPECT_EQ(package.getData()[49], 'b');
  // The second load overwrote 50 bytes and left the rest, so nDataLen, not the buffer size, says
  // how far the data is valid.
  EXPECT_EQ(package.getData()[50], 'a');
}

// Its allocations fail once it starves.
class StarvedPackage : public MsgDSSDisplayPackage {
 public:
  bool starving = false;

 protected:
  // Stands in for the package's own allocation and returns null on demand, so the failure paths
  // can be reached without using up memory.
  uint8_t* allocateData(size_t size) override {
    return starving ? nullptr : MsgDSSDisplayPackage::allocateData(size);
  }
};

TEST(MsgDSSDisplayPackage, FailedSetDataLeavesItConsistent) {
  StarvedPackage package;
  ASSERT_TRUE(package.setData(4, "abcd").isSucceeded());
  package.starving = true;
  // Ten bytes do not fit the buffer of 4, so a new one is needed. When that fails the old data is
  // gone too, and the size and nDataLen go to 0 with it.
  MsgResult status = package.setData(10, "0123456789");
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
  EXPECT_EQ(package.getData(), nullptr);
  EXPECT_EQ(package.getBufSize(), 0);
  EXPECT_EQ(package.nDataLen, 0);  // no data without a buffer
  bodyOf(package, &status);
  EXPECT_TRUE(status.isFailed());

  // A load that needs room fails the same way.
  EXPECT_EQ(loadBody(package, WireBytes{}.u16(1).u32(4).bytes("abcd")).code(), 1);
  EXPECT_EQ(package.nDataLen, 0);
}

TEST(MsgDSSDisplayPackage, NegativeSetDataChangesNothing) {
  MsgDSSDisplayPackage package;
  ASSERT_TRUE(package.setData(4, "wxyz").isSucceeded());
  // A negative length is refused before anything is touched, unlike a failed allocation, which
  // loses the data.
  EXPECT_EQ(package.setData(-5, "a").code(), 1);
  EXPECT_EQ(package.nDataLen, 4);
  EXPECT_EQ(package.getBufSize(), 4);
  // Without a source the call just makes room: the buffer grows to 8 and nDataLen stays 4.
  ASSERT_TRUE(package.setData(8).isSucceeded());  // room only
  EXPECT_EQ(package.nDataLen, 4);
  EXPECT_EQ(package.getBufSize(), 8);
}

}  // namespace
