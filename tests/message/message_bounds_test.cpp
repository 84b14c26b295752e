// The counts and lengths of the schedule messages against their bounds.
#include <gtest/gtest.h>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train.h"
#include "message/schedule/msg_train_number.h"
#include "tests/message/count_bounds.h"

namespace {

// Each case gives a count, whether it is accepted and the body bytes expected, and ends with the
// offset and width of the count.
class ScheduleCountBounds : public testing::TestWithParam<CountCase> {};

TEST_P(ScheduleCountBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

using Block = MsgSchdBlock;
using Load = MsgSchdLoad;
using Check = MsgCheckDupilicateTrainID;
using Find = MsgFindUniqeTrainID;
using List = MsgGetTrainIDList;

// The block's fields are members of a base of its own.
BaseMsg* blockWithElements(int count) {
  // A pointer to an inherited member has the base's type, so the block gets a function of its own
  // in place of withCount. The message comes from new, and whoever receives the pointer owns it.
  auto* block = new Block;
  block->element_count = uint16_t(count);
  return block;
}

BaseMsg* blockWithText2(int length) {
  auto* block = new Block;
  // The cast to a signed 16-bit length keeps 256 as it is and lets -1 through as a negative
  // length, so both reach the message's own check.
  block->text2_len = int16_t(length);
  return block;
}

// An accepted count adds its entries to the fixed part: 14 + 127 * 2 = 268 for the stations, 23 +
// 24 * 2 = 71 for the duplicates. A refused one mostly stops right behind the count, as at 124 + 2
// = 126 for the stops. ListWords25 differs: its count ends at 13, yet 17 bytes are expected,
// because the text length behind it is written before the count is refused.
INSTANTIATE_TEST_SUITE_P(
    ScheduleMessages, ScheduleCountBounds,
    testing::Values(
        // Three stops travel although the record holds four.
        CountCase{"Stops3", withCount<MsgTrainRecord, int16_t, &MsgTrainRecord::stop_count>, 3, true, 132 + 3 * 18, 0, 124, 2},
        CountCase{"Stops4", withCount<MsgTrainRecord, int16_t, &MsgTrainRecord::stop_count>, 4, false, 126, 0, 124, 2},
        CountCase{"StopsMinus1", withCount<MsgTrainRecord, int16_t, &MsgTrainRecord::stop_count>, -1, false, 126, 0, 124, 2},
        // 63 elements travel although the block holds 64.
        CountCase{"Elements63", blockWithElements, 63, true, 59 + 126, 0, 41, 2},
        CountCase{"Elements64", blockWithElements, 64, false, 43, 0, 41, 2},
        CountCase{"Text2Of255", blockWithText2, 255, true, 59 + 255, 0, 43, 2},
        CountCase{"Text2Of256", blockWithText2, 256, false, 45, 0, 43, 2},
        CountCase{"Text2OfMinus1", blockWithText2, -1, false, 45, 0, 43, 2},
        // Tested without sign: a negative count is as refused as 128.
        CountCase{"Stations127", withCount<Load, int32_t, &Load::station_count>, 127, true, 268, 0, 10, 4},
        CountCase{"Stations128", withCount<Load, int32_t, &Load::station_count>, 128, false, 14, 0, 10, 4},
        CountCase{"StationsMinus1", withCount<Load, int32_t, &Load::station_count>, -1, false, 14, 0, 10, 4},
        // Tested with sign: a negative count carries no entries.
        CountCase{"Duplicate24", withCount<Check, int32_t, &Check::count>, 24, true, 71, 0, 19, 4},
        CountCase{"Duplicate25", withCount<Check, int32_t, &Check::count>, 25, false, 23, 0, 19, 4},
        CountCase{"DuplicateMinus1", withCount<Check, int32_t, &Check::count>, -1, true, 23, 0, 19, 4},
        CountCase{"Unique24", withCount<Find, int32_t, &Find::count>, 24, true, 77, 0, 25, 4},
        CountCase{"Unique25", withCount<Find, int32_t, &Find::count>, 25, false, 29, 0, 25, 4},
        CountCase{"UniqueMinus3", withCount<Find, int32_t, &Find::count>, -3, true, 29, 0, 25, 4},
        CountCase{"ListWords25", withCount<List, int32_t, &List::count>, 25, false, 17, 0, 9, 4},
        CountCase{"ListText2048", withCount<List, int32_t, &List::text_len>, 2048, true, 2065, 0, 13, 4},
        CountCase{"ListText2049", withCount<List, int32_t, &List::text_len>, 2049, false, 17, 0, 13, 4},
        CountCase{"ListTextMinus1", withCount<List, int32_t, &List::text_len>, -1, false, 17, 0, 13, 4}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

}  // namespace
