// The generic wire forms of field lists that the message classes share.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "message/msg_fields.h"

namespace {

TEST(MsgFields, RowsRefuseACountAboveTheCapacityBeforeAnyRow) {
  for (MsgFields::Mode mode : {MsgFields::kMeasure, MsgFields::kStore, MsgFields::kLoad}) {
    uint8_t room[16] = {};
    Archive ar(mode == MsgFields::kLoad ? Archive::load : Archive::store, sizeof room, room);
    MsgFields f = mode == MsgFields::kMeasure ? MsgFields() : MsgFields(ar);
    int calls = 0;
    f.rows(3, 2, [&](uint32_t) { ++calls; });
    EXPECT_TRUE(f.failed()) << mode;
    EXPECT_EQ(f.result().code(), 1);
    EXPECT_EQ(calls, 0);
  }
}

TEST(MsgFields, RowsWalkColumnsRowByRow) {
  uint16_t words[3] = {1, 2, 3};
  int32_t longs[3] = {-1, 5, 7};
  Archive ar(Archive::store, 64, 32, 10);
  MsgFields f(ar);
  f.rows(2, 3, [&](uint32_t i) { f.u16(words[i]).i32(longs[i]); });
  ASSERT_FALSE(f.failed());
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 5, 0, 0, 0}));
}

TEST(MsgFields, CountedTextCutOnStore) {
  char text[4];
  std::memcpy(text, "abcd", 4);  // fills the buffer without a NUL

  MsgFields measure;
  measure.text8(text, 3, MsgFields::kTermOnStore);
  EXPECT_EQ(measure.measured(), 4u);
  EXPECT_EQ(text[3], 'd');  // measuring leaves the member alone

  Archive ar(Archive::store, 64, 32, 10);
  MsgFields store(ar);
  store.text8(text, 3, MsgFields::kTermOnStore);
  ASSERT_FALSE(store.failed());
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            (std::vector<uint8_t>{3, 'a', 'b', 'c'}));
  EXPECT_STREQ(text, "abc");

  // Without the cut the same text is too long to store.
  std::memcpy(text, "abcd", 4);
  Archive plain(Archive::store, 64, 32, 10);
  MsgFields refused(plain);
  refused.text8(text, 3);
  EXPECT_TRUE(refused.failed());
}

}  // namespace
