/*
 * Checks two caches of recently added messages. An add overwrites the entry with the smallest
 * stamp, and a find returns the index of an entry equal to the message, or -1. The tests add
 * messages, then read entries back or search for altered copies to learn which bytes count in a
 * comparison. Unused entries hold default messages, so a search for a default message succeeds on
 * a fresh cache.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "message/desk/msg_desk_dup_cache.h"

namespace {

// Sets three members away from their defaults, so the result can't be mistaken for the default
// message in an unused entry.
MsgRadioTrainInfo trainInfo(uint16_t station) {
  MsgRadioTrainInfo info;
  info.station = station;
  std::strcpy(info.text1, "K1234");
  info.value9 = -5;
  return info;
}

// Lists stamps in entry order, so one comparison shows which entry was replaced and that the
// others stayed.
std::vector<int32_t> stampsOf(const MsgRadioTrainInfoDupCache& cache) {
  std::vector<int32_t> stamps;
  for (int i = 0; i < MsgRadioTrainInfoDupCache::kEntries; ++i) stamps.push_back(cache.entry(i).stamp);
  return stamps;
}

TEST(RecentMsgCache, ReplacesTheFirstEntryWithTheSmallestStamp) {
  MsgRadioTrainInfoDupCache cache;
  // Stamps 1 to 8 fill entries 0 to 7 in turn; the ninth add then finds stamp 1 in entry 0 as the
  // smallest and takes its place.
  for (int32_t stamp = 1; stamp <= 9; ++stamp) cache.add(trainInfo(uint16_t(stamp)), stamp);
  EXPECT_EQ(stampsOf(cache), (std::vector<int32_t>{9, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(cache.entry(0).msg.station, 9);
  EXPECT_EQ(cache.entry(1).msg.station, 2);

  // Signed: a negative stamp is the oldest of all.
  cache.add(trainInfo(100), -1);
  // The -1 went into entry 1, over stamp 2. It is now the smallest, so 10 lands there too;
  // compared as unsigned, -1 would be the largest and 10 would replace stamp 3.
  cache.add(trainInfo(101), 10);
  EXPECT_EQ(stampsOf(cache), (std::vector<int32_t>{9, 10, 3, 4, 5, 6, 7, 8}));
}

TEST(RecentMsgCache, EqualStampsReplaceEntryZero) {
  MsgRadioTrainInfoDupCache cache;
  cache.add(trainInfo(1), 0);
  // Entry 0 now ties with the unused entries at stamp 0, and the first of equals is replaced.
  cache.add(trainInfo(2), 0);
  EXPECT_EQ(cache.entry(0).msg.station, 2);
  EXPECT_EQ(cache.entry(1).msg.station, 0);
}

TEST(MsgRadioTrainInfoDupCache, FindsEqualMessages) {
  MsgRadioTrainInfoDupCache cache;
  EXPECT_EQ(cache.find(MsgRadioTrainInfo{}), 0);  // entries start as default messages
  MsgRadioTrainInfo info = trainInfo(7);
  EXPECT_EQ(cache.find(info), -1);
  cache.add(info, 1);
  EXPECT_EQ(cache.find(info), 0);

  struct {
    const char* what;
    void (*change)(MsgRadioTrainInfo&);
    // Index that find must return: 0 if the changed byte doesn't count, -1 if it does.
    int found;
  } const cases[] = {
      {"ninth byte of a 10-byte text", [](MsgRadioTrainInfo& m) { m.text13[8] = 'Z'; }, -1},
      {"tenth byte of a 10-byte text", [](MsgRadioTrainInfo& m) { m.text13[9] = 'Y'; }, 0},
      {"station", [](MsgRadioTrainInfo& m) { m.station = 8; }, -1},
      {"value9", [](MsgRadioTrainInfo& m) { m.value9 = 5; }, -1},
      {"value11", [](MsgRadioTrainInfo& m) { m.value11 = 1; }, -1},
      {"last text", [](MsgRadioTrainInfo& m) { m.text14[20] = 'z'; }, -1},
      {"last byte of the last text", [](MsgRadioTrainInfo& m) { m.text14[21] = 'z'; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MsgRadioTrainInfoDupCache texts;
    MsgRadioTrainInfo base = trainInfo(7);
    std::memcpy(base.text13, "ABCDEFGHIX", 10);
    // Leaves bytes 20 and 21 zero. A 'z' at 20 makes the text 21 characters long, the most that
    // counts, while one at 21 lies behind that limit.
    std::memset(base.text14, 'w', 20);
    texts.add(base, 1);
    MsgRadioTrainInfo changed = base;
    c.change(changed);
    // Entry 1 onwards still hold default messages, which none of these is.
    EXPECT_EQ(texts.find(changed), c.found);
  }
}

TEST(MsgRadioTrainInfoDupCache, CopyCutsTextsToTheirSizeLessOne) {
  MsgRadioTrainInfo info;
  std::memcpy(info.text1, "0123456789", 10);  // no NUL
  std::memset(info.text14, 'w', sizeof info.text14);
  MsgRadioTrainInfoDupCache cache;
  cache.add(info, 1);
  EXPECT_STREQ(cache.entry(0).msg.text1, "012345678");
  EXPECT_EQ(std::strlen(cache.entry(0).msg.text14), 21u);
}

}  // namespace

namespace {

TEST(MsgSubaoFormatDupCache, AFreshCacheHoldsFreshReports) {
  MsgSubaoFormatDupCache cache;
  MsgSubaoFormat fresh;
  EXPECT_EQ(cache.find(fresh), 0);
  fresh.value_2 = 1;
  EXPECT_EQ(cache.find(fresh), -1);
}

TEST(MsgSubaoFormatDupCache, ComparesEveryMemberAndEveryListEntry) {
  MsgSubaoFormat report;
  report.kind = 4;
  report.value_4 = 44;
  report.conid = 3;
  report.schd_type = 1;
  std::strcpy(report.text_12, "a long text of the report");
  report.opt_words_b[7] = 12;
  report.list_counts = 0;  // entries count whatever the counts say
  report.list[7].value = 5;
  MsgSubaoFormatDupCache cache;
  cache.add(report, 1);
  EXPECT_EQ(cache.find(report), 0);

  MsgSubaoFormat other;
  MsgSubaoFormatDupCache::copyMsg(other, report);
  other.list[7].text[0] = 'x';
  EXPECT_EQ(cache.find(other), -1);
  // Starts again from the report, so that the next change is the only difference.
  MsgSubaoFormatDupCache::copyMsg(other, report);
  // The report never sets this member, so the miss also shows that its fresh value isn't 0.
  other.opt_long_c = 0;
  EXPECT_EQ(cache.find(other), -1);

  // Texts count up to their size less one: a tenth character is not kept.
  std::memcpy(report.text_7, "0123456789", 10);
  cache.add(report, 2);
  MsgSubaoFormatDupCache::copyMsg(other, report);
  EXPECT_EQ(other.text_7[9], 0);
  EXPECT_EQ(cache.find(other), 0);
}

}  // namespace
