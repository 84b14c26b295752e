// Trains encoded straight from a store, beside the messages of their
// working copies.
#include "schedule/stored_train_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "schedule/schedule_convert.h"
#include "schedule/train_store.h"
#include "tests/message/schedule_messages.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;

std::vector<uint8_t> grownBytesOf(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  if ((ar << msg).isFailed()) return {};
  return std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
}

// A train whose every field is set, the fixed texts filled to their last
// byte without a NUL, the record texts long and short, one record for each
// stop count a message carries.
void fillEveryStoredField(cTrainTextDef& train, int32_t index) {
  makeTrain(train, index, kRecords);
  MsgTrainInfo info;
  fillInfo(info);
  train_info_from_msg(train.info, info);
  std::memset(train.info.train_id, 'K', sizeof train.info.train_id);
  std::memset(train.info.text3, '3', sizeof train.info.text3);
  train.info.rec_count = kRecords;
  for (int i = 0; i < kRecords; ++i) {
    MsgTrainRecord record;
    fillRecord(record, i + 1, i % 4);
    ASSERT_EQ(train_record_from_msg(train.records[size_t(i)], record), 0);
    std::memset(train.records[size_t(i)].depart_train_id, 'D', 10);
    train.SetRecordText(i, 0, record.texts[0]);
    train.SetRecordText(i, 1, std::string(size_t(250 + i * 10), char('a' + i)).c_str());
    train.SetRecordText(i, 2, i == 1 ? nullptr : "x");
  }
  train.engine_count = kEngines;
  for (int e = 0; e < kEngines; ++e) {
    EngineRecord& engine = train.engines[size_t(e)];
    std::memset(engine.id1, 'E', sizeof engine.id1);
    std::snprintf(engine.id2, sizeof engine.id2, "N%d", e);
    engine.int1 = -100 - e;
    engine.short1 = int16_t(-1);
    engine.short2 = int16_t(0x7FF0 + e);
  }
}

class StoredTrainData : public testing::Test {
 protected:
  void SetUp() override { setTestLimits(); }
  void TearDown() override { setTestLimits(); }

  // The train at position encoded straight from the store and as the
  // message of its working copy, with the same stamp, into a growable
  // archive, into a large fixed one and into one of exactly its length
  // behind three bytes; one byte less fails and leaves the archive as it
  // was. expectEncodes: whether the copy's message encodes.
  void expectTheCopysBytes(cTrainInfo& from, int32_t position, bool expectEncodes = true) {
    SCOPED_TRACE(position);
    cStoredTrainData stored;
    ASSERT_EQ(stored.ReadAt(from, position), 0);
    setStamp(stored.stamp, 1, 3, position + 1, 1700000000, -5);
    stored.stamp.reserved = 9;
    cTrainTextDef copy;
    ASSERT_EQ(from.ReadTrainAt(position, copy), 0);
    MsgTrainData viaCopy;
    train_def_to_msg(viaCopy, copy);
    viaCopy.stamp.copyFrom(stored.stamp);
    viaCopy.stamp.reserved = 9;
    const std::vector<uint8_t> expected = grownBytesOf(viaCopy);
    ASSERT_EQ(!expected.empty(), expectEncodes);
    EXPECT_EQ(grownBytesOf(stored), expected);
    if (!expectEncodes) return;
    EXPECT_EQ(stored.getObjectLength(), expected.size());

    std::vector<uint8_t> large(0x20000);
    Archive pack(Archive::store, uint32_t(large.size()), large.data());
    ASSERT_TRUE((pack << stored).isSucceeded());
    EXPECT_EQ(std::vector<uint8_t>(large.data(), large.data() + pack.getPosition()), expected);

    for (const size_t room : {expected.size(), expected.size() - 1}) {
      SCOPED_TRACE(room);
      std::vector<uint8_t> buffer(3 + room, 0xEE);
      Archive ar(Archive::store, uint32_t(buffer.size()), buffer.data());
      ar.writeBytes("pre", 3);
      const bool fits = room == expected.size();
      EXPECT_EQ((ar << stored).isSucceeded(), fits);
      EXPECT_TRUE(ar.isValid());
      EXPECT_EQ(ar.getPosition(), fits ? buffer.size() : 3u);
      EXPECT_EQ(ar.getCount(), fits ? buffer.size() : 3u);
      if (fits) {
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 3, buffer.end()), expected);
      }
    }
  }

  cTrainRecord records{24};
  cTrainText texts{72, 256};
  cTrainText comments{6, 2048};
  cTrainInfo store{&records, &texts, &comments, 6, kRecords, kEngines, 2048, 256};
  cTrainTextDef train;
};

TEST_F(StoredTrainData, IsTheMessageOfTheWorkingCopy) {
  makeTrain(train, 1, 1);
  ASSERT_EQ(store.InsertTrain(train, nullptr), 0);
  fillEveryStoredField(train, 2);
  ASSERT_EQ(store.InsertTrain(train, nullptr), 0);
  makeTrain(train, 3, 2);
  train.SetComment(nullptr);
  ASSERT_EQ(store.InsertTrain(train, nullptr), 0);
  for (int32_t position = 0; position < store.GetCount(); ++position) expectTheCopysBytes(store, position);

  // Texts cut to the text length in force.
  ScheduleLimits::Set(kRecords, kEngines, 2048, 8);
  expectTheCopysBytes(store, 1);
}

TEST_F(StoredTrainData, TakesWhatTheLimitsInForceHold) {
  cTrainRecord wideRecords{8};
  cTrainText wideTexts{8, 256};
  cTrainText wideComments{2, 2048};
  cTrainInfo wider{&wideRecords, &wideTexts, &wideComments, 1, kRecords + 2, kEngines + 1, 2048, 256};
  cTrainTextDef wide;
  makeTrain(wide, 3, kRecords + 2);
  wide.engine_count = kEngines + 1;
  ASSERT_EQ(wider.InsertTrain(wide, nullptr), 0);
  setTestLimits();
  expectTheCopysBytes(wider, 0);
  cStoredTrainData stored;
  ASSERT_EQ(stored.ReadAt(wider, 0), 0);
  MsgTrainData back;
  std::vector<uint8_t> bytes = grownBytesOf(stored);
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  ASSERT_TRUE(back.serializeWithHead(ar).isSucceeded());
  EXPECT_EQ(back.record_count, kRecords);
  EXPECT_EQ(back.engine_count, kEngines);
}

// Four stop entries are one more than a message carries: the copy's
// message does not encode, and neither does the stored train.
TEST_F(StoredTrainData, ARecordOfFourStopsDoesNotEncode) {
  makeTrain(train, 1, 2);
  train.records[1].stop_count = 4;
  ASSERT_EQ(store.InsertTrain(train, nullptr), 0);
  expectTheCopysBytes(store, 0, false);
}

TEST_F(StoredTrainData, APositionNotHeldLeavesNothingToEncode) {
  makeTrain(train, 1, 1);
  ASSERT_EQ(store.InsertTrain(train, nullptr), 0);
  cStoredTrainData stored;
  ASSERT_EQ(stored.ReadAt(store, 0), 0);
  char err[64] = "junk";
  EXPECT_EQ(stored.ReadAt(store, 1, sizeof err, err), -1);
  EXPECT_STREQ(err, "invalid handle 1");
  EXPECT_EQ(stored.GetTrain(), nullptr);
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_EQ((ar << stored).code(), 1);
  EXPECT_EQ(ar.getPosition(), 0u);

  // Nor does it load.
  ASSERT_EQ(stored.ReadAt(store, 0), 0);
  std::vector<uint8_t> bytes = grownBytesOf(stored);
  Archive in(Archive::load, uint32_t(bytes.size()), bytes.data());
  EXPECT_TRUE(stored.serializeWithHead(in).isFailed());
  EXPECT_EQ(in.getPosition(), 0u);
}

}  // namespace
