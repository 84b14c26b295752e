/*
 * Pins down the rules of the train and block definitions that other code builds on: what counts as
 * equal, what a reset or a copy leaves alone, how texts are cut, and how time spans, windows and
 * record selections are worked out. Most tests build a train or block with the fixture helpers,
 * change one thing and look at the result. The size limits are shared by the process and have to
 * be set before a definition is built, so the fixture does it ahead of each test and the window
 * test does it itself. Trains from makeTrain run by the hour: a record arrives 3600 seconds after
 * the one before and departs 60 seconds after arriving.
 */
#include <gtest/gtest.h>

#include <string>

#include "schedule/block_def.h"
#include "schedule/train_def.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using namespace schedule_test;

class Definitions : public ::testing::Test {
 protected:
  void SetUp() override { setTestLimits(); }
};

// Two records are equal if what they mean is equal. With stop_count 2 only stops 0 and 1 matter,
// so a leftover in stops[2] is ignored, while a change in stops[1] is seen. Text handles only say
// where a text is kept and do not count.
TEST_F(Definitions, RecordEqualityIgnoresHandlesUnusedStopsAndLongNumbers) {
  TrainRecord a, b;
  a.stop_count = b.stop_count = 2;
  a.stops[2].int1 = 5;  // behind stop_count
  b.text_handles[0] = 7;
  std::strcpy(a.arrive_train_id, "123456789");
  std::strcpy(b.arrive_train_id, "123456789");
  EXPECT_TRUE(train_record_equal(a, b));
  b.stops[1].int2 = 1;
  EXPECT_FALSE(train_record_equal(a, b));

  TrainInfoRecord x, y;
  x.train_index = 5;
  x.Clear();
  EXPECT_EQ(x.byte3, 255);
  EXPECT_EQ(x.gpc_index, 0);
  EXPECT_EQ(x.train_index, 5);  // Clear leaves it
  y.train_index = 5;
  // A cleared header equals a newly built one once the index agrees, so Clear and the constructor
  // must go on setting the same values.
  EXPECT_TRUE(train_info_equal(x, y));
}

// Each change to the second of two equal records, and whether they stay
// equal: a field that differs makes them differ, a text only within the
// characters it is compared over (a train number 9, a header text 31,
// train_id all 24).
TEST_F(Definitions, EqualityComparesEveryFieldAndTextsOverTheirLength) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each gets all three
    // records and changes one of them.
    void (*change)(TrainRecord&, TrainInfoRecord&, EngineRecord&);
    bool equal;
  };
  const Case cases[] = {
      {"station", [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.station = 7; }, false},
      {"adjust_status", [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.adjust_status = 7; }, false},
      {"fixed_stop", [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.fixed_stop.int2 = 7; }, false},
      {"stop_count", [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.stop_count = 1; }, false},
      {"flag, behind the stops", [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.flag = 7; }, false},
      {"a number's 9th character",
       [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.orig_depart_train_id[8] = 'y'; }, false},
      {"a number's 10th byte",
       [](TrainRecord& r, TrainInfoRecord&, EngineRecord&) { r.orig_depart_train_id[9] = 'y'; }, true},
      {"gpc_index", [](TrainRecord&, TrainInfoRecord& h, EngineRecord&) { h.gpc_index = 7; }, false},
      {"int15", [](TrainRecord&, TrainInfoRecord& h, EngineRecord&) { h.int15 = 7; }, false},
      {"train_id's 24th byte", [](TrainRecord&, TrainInfoRecord& h, EngineRecord&) { h.train_id[23] = 'y'; }, false},
      {"text3's 31st character", [](TrainRecord&, TrainInfoRecord& h, EngineRecord&) { h.text3[30] = 'y'; }, false},
      {"text3's 32nd byte", [](TrainRecord&, TrainInfoRecord& h, EngineRecord&) { h.text3[31] = 'y'; }, true},
      {"an engine's short2", [](TrainRecord&, TrainInfoRecord&, EngineRecord& e) { e.short2 = 7; }, false},
      {"an engine id's 10th byte", [](TrainRecord&, TrainInfoRecord&, EngineRecord& e) { e.id2[9] = 'y'; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Texts filled to their last byte, without a terminator.
    TrainRecord ra, rb;
    TrainInfoRecord ha, hb;
    EngineRecord ea, eb;
    // Filling the fields matters for the cases that change a late character. In an empty text a
    // comparison that stops at the first zero byte would not get as far as the change, and the
    // case would prove nothing.
    for (TrainRecord* r : {&ra, &rb}) std::memset(r->orig_depart_train_id, 'x', sizeof r->orig_depart_train_id);
    for (TrainInfoRecord* h : {&ha, &hb}) {
      std::memset(h->train_id, 'x', sizeof h->train_id);
      std::memset(h->text3, 'x', sizeof h->text3);
    }
    for (EngineRecord* e : {&ea, &eb}) std::memset(e->id2, 'x', sizeof e->id2);
    c.change(rb, hb, eb);
    // Only one of the three pairs was changed, so the other two stay equal and the combined result
    // speaks for the changed one.
    EXPECT_EQ(train_record_equal(ra, rb) && train_info_equal(ha, hb) && engine_record_equal(ea, eb), c.equal);
  }
}

// Init is a partial reset: numbers become empty, stop_count 0 and handles -1, but station and
// times survive. Code that reuses a record has to overwrite those itself.
TEST_F(Definitions, InitResetsOnlyNumbersStopsAndHandles) {
  TrainRecord r;
  r.station = 9;
  r.arrive_time = 77;
  r.stop_count = 3;
  r.text_handles[1] = 4;
  std::strcpy(r.depart_train_id, "X1");
  r.Init();
  EXPECT_EQ(r.station, 9);
  EXPECT_EQ(r.arrive_time, 77);
  EXPECT_EQ(r.stop_count, 0);
  EXPECT_EQ(r.text_handles[1], -1);
  EXPECT_STREQ(r.depart_train_id, "");
}

TEST_F(Definitions, TextSettersCutAndRefuse) {
  cTrainTextDef train;
  std::string long_text(3000, 'c');
  EXPECT_EQ(train.SetComment(long_text.c_str()), 0);
  // 3000 characters are cut to 2047, which leaves one byte of the 2048 for the terminator. Cutting
  // is no error, the call still returns 0.
  EXPECT_EQ(std::strlen(train.GetComment()), 2047u);
  // A length of 0 is valid and removes the comment, so the getter then returns a null pointer and
  // not an empty string. A negative length is refused.
  EXPECT_EQ(train.SetComment(0, "x"), 0);
  EXPECT_EQ(train.GetComment(), nullptr);
  EXPECT_EQ(train.SetComment(-1, "x"), -1);

  EXPECT_EQ(train.SetRecordText(1, 2, 300, std::string(300, 't').c_str()), 0);
  EXPECT_EQ(std::strlen(train.GetRecordText(1, 2)), 255u);
  // Text kinds run from 0 to 2 and records from 0 to kRecords - 1; the first value past either end
  // is refused.
  EXPECT_EQ(train.SetRecordText(1, 3, 1, "x"), -1);
  EXPECT_EQ(train.SetRecordText(kRecords, 0, 1, "x"), -1);
  EXPECT_EQ(train.SetRecordText(-1, 0, 1, "x"), -1);
  EXPECT_EQ(train.SetRecordText(0, 0, -1, "x"), -1);
  EXPECT_EQ(train.GetRecordText(kRecords, 0), nullptr);
  // Texts of different records and kinds do not overlap.
  train.SetRecordText(0, 1, "zero-one");
  train.SetRecordText(1, 0, "one-zero");
  EXPECT_STREQ(train.GetRecordText(0, 1), "zero-one");
  EXPECT_STREQ(train.GetRecordText(1, 0), "one-zero");
}

TEST_F(Definitions, TrainSpan) {
  cTrainTextDef train;
  makeTrain(train, 1, 3, 1000);
  EXPECT_EQ(train.GetMinTime(), 1000);
  // The last of three records arrives at 1000 + 2 * 3600 = 8200 and departs 60 seconds later, at
  // 8260.
  EXPECT_EQ(train.GetMaxTime(), 1000 + 7200 + 60);
  // A missing time is stored as -1 and is not skipped, so a single one pulls the minimum of the
  // whole train down to -1.
  train.records[0].depart_time = -1;  // no time is below -1
  EXPECT_EQ(train.GetMinTime(), -1);

  cTrainTextDef empty;
  EXPECT_EQ(empty.GetMinTime(), -1);
  EXPECT_EQ(empty.GetMaxTime(), -1);

  train.info.rec_count = 3;
  train.record_count = 5;
  // The header's count of 3 is what comes back, although record_count says 5.
  EXPECT_EQ(train.GetRecordCount(), 3);
}

// The span of a block (min, max), the window asked about (begin, end), and the answer: 0 if they
// overlap, -1 if not.
struct WindowCase {
  int32_t min, max, begin, end;
  int16_t expected;
};

class SpanInWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SpanInWindow, BoundsAreInclusive) {
  const WindowCase& c = GetParam();
  cBlockDef block;
  block.start_time = c.min;
  block.end_time = c.max;
  EXPECT_EQ(block.IsInWindow(c.begin, c.end), c.expected);
}

// Spans that only touch the window count as inside: 200 to 300 meets its end and 10 to 100 its
// beginning. One second further, at 201, the span is outside.
INSTANTIATE_TEST_SUITE_P(Cases, SpanInWindow,
                         ::testing::Values(WindowCase{50, 250, 100, 200, 0},  // covers the window
                                           WindowCase{50, 90, 100, 200, -1},
                                           WindowCase{150, 300, 100, 200, 0},
                                           WindowCase{200, 300, 100, 200, 0},
                                           WindowCase{201, 300, 100, 200, -1},
                                           WindowCase{10, 100, 100, 200, 0}));

TEST_F(Definitions, BlockSpanTakesMissingTimesAsZero) {
  cBlockDef block;
  // The missing start is taken as 0, which is below the end of 500 and so becomes the minimum.
  block.start_time = -1;
  block.end_time = 500;
  EXPECT_EQ(block.GetMinTime(), 0);
  EXPECT_EQ(block.GetMaxTime(), 500);
  // Only the time itself is taken as 0, not its partner: a missing end
  // still lowers the minimum.
  block.start_time = 900;
  block.end_time = -1;
  // The start of 900 is compared with the end as stored, -1, and the smaller wins. For the maximum
  // the end is the time itself, so it is taken as 0 and 900 remains.
  EXPECT_EQ(block.GetMinTime(), -1);
  EXPECT_EQ(block.GetMaxTime(), 900);
}

TEST_F(Definitions, StationWindowLooksAtTheFirstVisitOnly) {
  cTrainTextDef train;
  makeTrain(train, 1, 4, 1000);
  train.records[3].station = 100;  // a second visit, later
  uint16_t stations[] = {100};
  EXPECT_EQ(train.CheckStationWindow(1, stations, 1000, 1100), 0);
  // This window lies around the second visit at 11800. It is still refused, because the search for
  // station 100 stops at record 0, which was there from 1000 to 1060.
  EXPECT_EQ(train.CheckStationWindow(1, stations, 1000 + 3 * 3600, 1000 + 3 * 3600 + 100), -1);
  uint16_t nowhere[] = {999};
  EXPECT_EQ(train.CheckStationWindow(1, nowhere, 0, 100000), -1);
}

TEST_F(Definitions, SelectRecords) {
  cTrainTextDef train;
  makeTrain(train, 1, 4, 1000);
  TrainRecord out[4];
  int16_t positions[4];

  // The count works both ways: it goes in as the room in the output arrays and comes back as the
  // number of records found. It must be set again before each call, or the previous result becomes
  // the new room.
  int32_t count = 2;  // room for two
  train.SelectRecords(count, out, positions, 0, -1, 0, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(positions[1], 1);

  uint16_t stations[] = {101, 103};
  count = 4;
  // The lower bound 4660 is exactly when record 1 departs, and the bound is inclusive, so records
  // 1 and 3 are both taken. One second later only record 3 is left. An end of -1 means no upper
  // bound.
  train.SelectRecords(count, out, positions, 1000 + 3600 + 60, -1, 2, stations);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(positions[0], 1);
  EXPECT_EQ(positions[1], 3);
  EXPECT_EQ(out[1].station, 103);

  count = 4;
  train.SelectRecords(count, out, positions, 1000 + 3600 + 61, -1, 2, stations);
  EXPECT_EQ(count, 1);

  count = 4;
  train.SelectRecords(count, out, positions, -1, -1, 2, stations);
  EXPECT_EQ(count, 2);

  count = 4;
  // The window from 8200 to 8210 holds the arrival of record 2. Record 1 has departed at 4660 and
  // record 3 arrives only at 11800. With no stations given, all of them qualify.
  train.SelectRecords(count, out, positions, 1000 + 7200, 1000 + 7200 + 10, 0, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(positions[0], 2);
}

TEST_F(Definitions, CopyAndEquality) {
  cTrainTextDef a, b;
  makeTrain(a, 3, 2);
  makeTrain(b, 3, 2);
  EXPECT_TRUE(a.IsEqual(b));
  b.SetRecordText(1, 0, "other");
  EXPECT_FALSE(a.IsEqual(b));

  cTrainDef stored;
  stored.window_min = 42;
  stored.CopyFrom(a);
  // CopyFrom leaves the window of the target alone, so whoever stores a copy has to set or
  // calculate it separately.
  EXPECT_EQ(stored.window_min, 42);
  EXPECT_EQ(stored.train_index, 3);
  EXPECT_EQ(stored.record_count, 2);
  EXPECT_EQ(stored.CheckTrainIndex(), 0);

  cBlockDef x, y;
  makeBlock(x, 7, 1, 2);
  makeBlock(y, 7, 1, 2);
  x.element_count = 1;
  y.element_count = 1;
  // Only the first element_count elements are compared, so this leftover at index 5 makes no
  // difference.
  x.elements[5] = 9;  // behind element_count
  EXPECT_TRUE(x.IsEqual(y));
  y.spare = 3;
  cBlockDef z;
  z.CopyFrom(y);
  // The spare value is neither copied nor compared: the copy keeps its own -1 and still equals the
  // block it came from.
  EXPECT_EQ(z.spare, -1);
  EXPECT_TRUE(z.IsEqual(y));
}

}  // namespace

namespace {

// The window is the pair of shift ids of the span's ends (TZ=CST-8).
TEST(DefinitionWindow, ShiftIdsOfTheSpan) {
  schedule_test::setTestLimits();
  cBlockDef block;
  block.start_time = 1704074400;  // 2024-01-01 10:00, the day shift
  block.end_time = 1704114000;    // 21:00, the night shift that ends on the 2nd
  block.CalcWindow();
  // A shift id is the date followed by a two-digit shift number. 10:00 on the 1st falls into shift
  // 02 of that day, while 21:00 already belongs to shift 01 of the 2nd, the day on which that
  // night shift ends.
  EXPECT_EQ(block.window_min, 2024010102);
  EXPECT_EQ(block.window_max, 2024010201);

  cTrainTextDef train;
  schedule_test::makeTrain(train, 1, 2, 1704074400);
  train.CalcWindow();
  // Two records from 10:00 reach only to 11:01, so both ends lie in the same day shift and the ids
  // are equal.
  EXPECT_EQ(train.window_min, 2024010102);
  EXPECT_EQ(train.window_max, 2024010102);
}

}  // namespace
