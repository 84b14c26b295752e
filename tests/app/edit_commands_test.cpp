// The dispatcher terminal's edits read from the text source's lines: the
// messages each edit command builds, the refusals of bad input with their
// line and reason, and the command lines.
#include "tests/message/wire_bytes.h"
#include "tools/dispatch_term/edit_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/text_source/text_source.h"
#include "framework/task/task.h"
#include "message/basemsg.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "tests/common/temp_folder.h"

namespace {

using testing::HasSubstr;

// The number segments here cover records 0 to 1 as K78 and records 1 to 2 as K77, so END_STA_2=2
// implies a train of 3 records. Header cases below count on that 3. The string has no line end, so
// a case can append ", REC_COUNT=3" or a newline.
const std::string kInfo77 =
    "TRAIN_INDEX=77, TRAIN_ID_COUNT=2, ADJUST_FLAG=0, TRAIN_TYPE=3, RUN_TYPE=1, DIRECTION=1, "
    "TRAIN_PRIORITY=4, "
    "TRAIN_ID_1=K78, TRAIN_ID_2=K77, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=K78, ORIG_TRAIN_ID_2=K77, "
    "ORIG_TRAIN_ID_3=, ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=1, BEGIN_STA_3=0, BEGIN_STA_4=0, "
    "END_STA_1=0, "
    "END_STA_2=2, END_STA_3=0, END_STA_4=0";

// A record line: the train's stop at a station.
std::string Stop(int index, int station, int arrive, int depart, int train = 77, const char* id = "K78") {
  std::ostringstream line;
  line << "TRAIN_INDEX=" << train << ", TRAIN_ID=" << id << ", INDEX=" << index << ", STATION=" << station
       << ", ENTRY=1, EXIT=2, SIDE=1, PLAN_SIDE=1, ARRIVE_TIME=" << arrive << ", DEPART_TIME=" << depart
       << ", MIN_STOP_TIME=60, FLAG=0, STOP_CONDITION=1, ADJUST_STATUS=0";
  // No newline is added, so a case can append further items to the line, join several stops, or
  // end the text with it.
  return line.str();
}

const std::string kTrain77 = "# train 77, two numbers\n" + kInfo77 + "\n" + Stop(0, 301, 18000, 18000) +
                             "\n" + Stop(1, 302, 18600, 18660) + "\n" + Stop(2, 303, 19200, 19200) +
                             "\n" + "TRAIN_INDEX=77, ENGINE_ID_1=HXD1D, ENGINE_ID_2=0101, ENGINE_INT1=7\n";

// The edit's message as it travels, read back as Message.
template <class Message>
std::unique_ptr<Message> Travelled(cEdit& edit) {
  auto out = std::make_unique<Message>();
  // The edit must hold a message, since it is dereferenced here. Checking the decoded copy instead
  // of the edit's own object means a field lost in encoding shows up as a wrong value.
  std::vector<uint8_t> bytes = encoded(*edit.message);
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  // EXPECT lets the function go on after a failed decode, because a fatal ASSERT is not possible
  // in a function that returns a value. The caller's own checks then run on whatever was decoded.
  EXPECT_FALSE(out->serializeWithHead(ar).isFailed());
  return out;
}

// For edits that must be accepted: a refusal is reported together with its reason. The text comes
// from memory, and "edit.txt" is just the name that refusals put before the line number.
cEdit Read(EditKind kind, const std::string& text, uint8_t conid = 3, uint8_t schdType = 1) {
  cEdit edit;
  std::string why;
  EXPECT_TRUE(ReadEdit(kind, text, "edit.txt", conid, schdType, &edit, &why)) << why;
  return edit;
}

// A train's lines from the example's files give the train the files give.
TEST(EditCommands, TheFilesLinesGiveTheTrainTheSourceReads) {
  std::string info, schedule;
  // Each pair ties a file to the string that collects its lines through a pointer, so the loop
  // fills info and schedule themselves. They stay apart to let the info line come before the
  // schedule lines in the edit.
  for (auto [file, lines] : {std::pair{"bsinfo03.txt", &info}, std::pair{"tntime03.txt", &schedule}}) {
    std::ifstream in(std::string(PONTAR_EXAMPLE_DIR) + "/input/" + file);
    // The comma in the prefix keeps trains 20 to 29 from matching train 2. A file that cannot be
    // opened adds no line here, and the failure then shows when Read refuses the incomplete text.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("TRAIN_INDEX=2,", 0) == 0) *lines += line + "\n";
  }
  cEdit edit = Read(EditKind::kAddTrain, info + schedule, 3, 1);

  ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  cTaskInfo task{"BASIC_DB", 0, 60};
  cBasicScheduleCache cache((std::string(PONTAR_EXAMPLE_DIR) + "/input/").c_str());
  auto train = std::make_unique<cTrainTextDef>();
  testing::internal::CaptureStdout();  // the reader counts its records there
  // The reader hands out one train per call, so the loop runs on until train 2 is held. The bound
  // of 100 calls ends it if the file has no such train, and the comparison below then fails.
  for (int guard = 0; guard < 100 && train->GetTrainIndex() != 2; ++guard)
    ASSERT_EQ(cache.LoadNext(&task, 3, *train, 0), 0);
  cache.LoadNext(&task, 3, *train, 1);
  testing::internal::GetCapturedStdout();
  auto expected = std::make_unique<MsgTrainAdd>();
  ASSERT_EQ(train_def_to_msg(*expected, *train), 0);
  // The files say nothing of the stamp, so it is filled by hand with the console and schedule type
  // given to Read and the train's index. The other stamp fields keep their initial values, and the
  // edit's must match those too.
  expected->stamp.conid = 3;
  expected->stamp.schd_type = 1;
  expected->stamp.index = 2;
  // Comparing the encoded bytes covers the whole message, including fields that no check here
  // names.
  EXPECT_EQ(encoded(*edit.message), encoded(*expected));
}

// Each case passes through the same checks of message id, passed-on id and stamp, and then its own
// check decodes the message as its concrete type and looks at the fields.
TEST(EditCommands, EachKindBuildsItsMessage) {
  struct Case {
    EditKind kind;
    std::string text;
    uint16_t id;
    // The id under which an applied edit goes out to terminals. It differs from id for station
    // record updates: 431 is sent, but the changed train comes back whole as 427, the id of a
    // train update.
    uint16_t passedId;
    int32_t index;
    // The lambdas return void, so an ASSERT inside one leaves that check alone and the loop goes
    // on with the next case.
    std::function<void(cEdit&)> check;
  };
  const Case cases[] = {
      {EditKind::kAddTrain, kTrain77, 425, 425, 77,
       [](cEdit& edit) {
         auto add = Travelled<MsgTrainAdd>(edit);
         EXPECT_STREQ(add->info.train_id, "K78");
         EXPECT_EQ(add->info.train_type, 3);
         EXPECT_EQ(add->info.train_priority, 4);
         // kInfo77 has no REC_COUNT, so this 3 is counted from the three schedule lines.
         EXPECT_EQ(add->info.rec_count, 3);
         // A wrong count must stop the check here, before records 1 and 2 are read.
         ASSERT_EQ(add->record_count, 3);
         EXPECT_EQ(add->records[1].station, 302);
         EXPECT_EQ(add->records[1].arrive_time, 18600);
         EXPECT_EQ(add->records[1].depart_time, 18660);
         // The numbers change at record 1, as the info line's segments say.
         EXPECT_STREQ(add->records[1].arrive_train_id, "K78");
         EXPECT_STREQ(add->records[1].depart_train_id, "K77");
         // The schedule line of record 2 says TRAIN_ID=K78. The expected K77 shows that in a whole
         // train the info line's segments decide the numbers.
         EXPECT_STREQ(add->records[2].arrive_train_id, "K77");
         ASSERT_EQ(add->engine_count, 1);
         EXPECT_STREQ(add->engines[0].id1, "HXD1D");
         EXPECT_STREQ(add->engines[0].id2, "0101");
         EXPECT_EQ(add->engines[0].int1, 7);
       }},
      {EditKind::kUpdateTrain, kTrain77, 427, 427, 77,
       [](cEdit& edit) { EXPECT_EQ(Travelled<MsgTrainUpdate>(edit)->record_count, 3); }},
      {EditKind::kDeleteTrain, kTrain77, 426, 426, 77,
       [](cEdit& edit) { EXPECT_EQ(Travelled<MsgTrainDelete>(edit)->record_count, 3); }},
      {EditKind::kUpdateHeader, kInfo77 + ", REC_COUNT=3\n", 428, 428, 77,
       [](cEdit& edit) {
         // A header edit has no schedule lines to count, so its text must state REC_COUNT itself.
         auto info = Travelled<MsgTrainUpdateInfo>(edit);
         EXPECT_STREQ(info->train_id, "K78");
         EXPECT_EQ(info->rec_count, 3);
         EXPECT_EQ(info->train_type, 3);
       }},
      {EditKind::kUpdateEngines,
       "TRAIN_INDEX=9, ENGINE_ID_1=DF4, ENGINE_SHORT2=-2\nTRAIN_INDEX=9, ENGINE_ID_1=SS3, ENGINE_ID_2=7\n",
       430, 430, 9,
       [](cEdit& edit) {
         auto engines = Travelled<MsgTrainUpdateEngine>(edit);
         // Two lines of the same train give two engines, in the order of the lines.
         ASSERT_EQ(engines->engine_count, 2);
         EXPECT_STREQ(engines->engines[0].id1, "DF4");
         EXPECT_EQ(engines->engines[0].short2, -2);
         EXPECT_STREQ(engines->engines[1].id2, "7");
       }},
      {EditKind::kUpdateRecords,
       Stop(4, 305, 20000, 20100, 9, "G9") + "\n" + Stop(1, 302, 19000, 19000, 9, "G9"), 431, 427, 9,
       [](cEdit& edit) {
         auto records = Travelled<MsgTrainUpdateRecord>(edit);
         ASSERT_EQ(records->record_count, 2);
         // The records keep the order of the lines and are not sorted by INDEX: 4 comes first,
         // then 1. The index array says which record of the train each one replaces.
         EXPECT_EQ(records->record_index[0], 4);
         EXPECT_EQ(records->record_index[1], 1);
         EXPECT_EQ(records->records[0].station, 305);
         EXPECT_EQ(records->records[0].depart_time, 20100);
         // Without an info line there are no segments, so both the arriving and the departing
         // number come from the line's own TRAIN_ID.
         EXPECT_STREQ(records->records[0].arrive_train_id, "G9");
         EXPECT_STREQ(records->records[1].depart_train_id, "G9");
       }},
      {EditKind::kAddBlock,
       "BLOCK_INDEX=5, TYPE=2, FLAG=1, START_TIME=36000, END_TIME=39600, ELEMENTS=304/305/65535, "
       "TEXT1=works, "
       "TEXT2=track2, NOTE=slow, GPC_INDEX=12\n",
       433, 433, 5,
       [](cEdit& edit) {
         auto block = Travelled<MsgSchdBlockAdd>(edit);
         EXPECT_EQ(block->type, 2);
         EXPECT_EQ(block->flag, 1);
         EXPECT_EQ(block->start_time, 36000);
         EXPECT_EQ(block->end_time, 39600);
         EXPECT_EQ(block->gpc_index, 12);
         ASSERT_EQ(block->element_count, 3);
         // 65535 is the largest id an element can hold, so this also covers the upper edge of the
         // range.
         EXPECT_EQ(block->elements[2], 65535);
         EXPECT_STREQ(block->text1, "works");
         // text2 is compared over its stated length, while text1 is read up to its terminator.
         EXPECT_EQ(std::string(block->text2, size_t(block->text2_len)), "track2");
         EXPECT_STREQ(block->note.text(), "slow");
       }},
      {EditKind::kUpdateBlock, "BLOCK_INDEX=6, TYPE=1, START_TIME=0, END_TIME=60", 434, 434, 6,
       [](cEdit& edit) { EXPECT_EQ(Travelled<MsgSchdBlockUpdate>(edit)->element_count, 0); }},
      {EditKind::kDeleteBlock, "BLOCK_INDEX=7, TYPE=1, START_TIME=0, END_TIME=60", 435, 435, 7,
       [](cEdit& edit) { EXPECT_EQ(Travelled<MsgSchdBlockDelete>(edit)->end_time, 60); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Console 4 and type 2 differ from Read's defaults of 3 and 1, so a stamp that ignored its
    // arguments would fail below.
    cEdit edit = Read(c.kind, c.text, 4, 2);
    // The message and the stamp are dereferenced next, so a missing one ends the test here instead
    // of crashing it.
    ASSERT_TRUE(edit.message);
    EXPECT_EQ(edit.message->getTypeIDVirtual(), c.id);
    EXPECT_EQ(edit.passedId, c.passedId);
    ASSERT_NE(edit.stamp, nullptr);
    EXPECT_EQ(edit.stamp->conid, 4);
    EXPECT_EQ(edit.stamp->schd_type, 2);
    EXPECT_EQ(edit.stamp->index, c.index);
    c.check(edit);
  }
}

// A refusal has to name the right place and also leave the edit without message and stamp, so that
// nothing half built can be sent.
TEST(EditCommands, BadInputIsRefusedWithItsLineAndReason) {
  struct Case {
    EditKind kind;
    std::string text;
    std::string why;
  };
  const std::string block = "BLOCK_INDEX=5, TYPE=1, START_TIME=0, END_TIME=60";
  // Faults of the text as a whole, such as no info line or no schedule lines, name the file alone.
  // The others add the line number, which counts comment lines and joined lines as they stand in
  // the text.
  const Case cases[] = {
      {EditKind::kAddTrain, "", "edit.txt: no line describes the edit"},
      {EditKind::kAddTrain, "# only a comment\n", "edit.txt: no line describes the edit"},
      {EditKind::kAddTrain, Stop(0, 301, 0, 0) + "\n", "edit.txt: no info line"},
      {EditKind::kAddTrain, kInfo77 + "\n", "edit.txt: no schedule lines"},
      {EditKind::kAddTrain, kInfo77 + "\n" + kInfo77 + "\n" + Stop(0, 301, 0, 0),
       "edit.txt line 2: more than 1 info line"},
      // A comment and a joined line before it: the line is named by the
      // physical line it ends on.
      {EditKind::kAddTrain, kInfo77 + "\n# note\nTRAIN_INDEX=77, STATION=301, &\n  ENTRY=1\n",
       "edit.txt line 4: no TRAIN_ID"},
      {EditKind::kAddTrain, kInfo77 + "\n" + Stop(0, 301, 0, 0, 78),
       "edit.txt line 2: TRAIN_INDEX 78, but the edit is of 77"},
      {EditKind::kAddTrain, kInfo77 + "\n" + block,
       "edit.txt line 2: this edit takes info, schedule and engine lines"},
      {EditKind::kAddTrain, "TRAIN_INDEX=77, TYPE=1\n",
       "edit.txt line 1: no info, schedule, engine or block line"},
      {EditKind::kAddTrain, "TRAIN_INDEX=77, STATION=1=2\n", "edit.txt line 1: a second '=' in one item"},
      {EditKind::kAddTrain, "TRAIN_INDEX=x7, STATION=3\n", "edit.txt line 1: TRAIN_INDEX is not a number"},
      {EditKind::kUpdateHeader, kInfo77, "edit.txt line 1: no REC_COUNT (the train's record count)"},
      {EditKind::kUpdateHeader, kInfo77 + ", REC_COUNT=40000",
       "edit.txt line 1: REC_COUNT is not a number from -32768 to 32767"},
      {EditKind::kUpdateEngines, "TRAIN_INDEX=9, ENGINE_ID_1=ABCDEFGHIJ\n",
       "edit.txt line 1: ENGINE_ID_1 is longer than 9 characters"},
      {EditKind::kUpdateEngines, "ENGINE_ID_1=DF4\n", "edit.txt line 1: no TRAIN_INDEX"},
      {EditKind::kUpdateRecords, kInfo77, "edit.txt line 1: this edit takes schedule lines"},
      {EditKind::kAddBlock, "BLOCK_INDEX=5, START_TIME=0, END_TIME=60", "edit.txt line 1: no TYPE"},
      {EditKind::kAddBlock, "BLOCK_INDEX=5, TYPE=256, START_TIME=0, END_TIME=60",
       "edit.txt line 1: TYPE is not a number from 0 to 255"},
      {EditKind::kAddBlock, block + ", ELEMENTS=304/x",
       "edit.txt line 1: ELEMENTS holds x, not an id from 0 to 65535"},
      {EditKind::kAddBlock, block + ", ELEMENTS=304//5", "edit.txt line 1: ELEMENTS holds an empty id"},
      {EditKind::kAddBlock, block + ", TEXT1=" + std::string(32, 't'),
       "edit.txt line 1: TEXT1 is longer than 31 characters"},
      {EditKind::kAddBlock, block + "\n" + block, "edit.txt line 2: more than 1 block line"},
      {EditKind::kDeleteBlock, kTrain77, "edit.txt line 2: this edit takes one block line"},
  };
  // Builds the ids 1 to 64 joined by slashes, one more than the 63 a block may have.
  std::string elements = "ELEMENTS=1";
  for (int i = 2; i <= 64; ++i) elements += "/" + std::to_string(i);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({EditKind::kAddBlock, block + ", " + elements, "edit.txt line 1: more than 63 ELEMENTS"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.text);
    // A fresh edit for each case, so the checks for an empty message and stamp cannot be met or
    // spoiled by an earlier case.
    cEdit edit;
    std::string why;
    EXPECT_FALSE(ReadEdit(c.kind, c.text, "edit.txt", 3, 1, &edit, &why));
    EXPECT_THAT(why, HasSubstr(c.why));
    EXPECT_FALSE(edit.message);
    EXPECT_EQ(edit.stamp, nullptr);
  }
}

// The line with the key's value replaced by value.
std::string Set(std::string line, const std::string& key, const std::string& value) {
  // The leading ", " makes the key match as a whole item: INDEX must not hit TRAIN_INDEX, nor
  // TRAIN_ID_2 hit ORIG_TRAIN_ID_2.
  size_t at = line.rfind(", " + key + "=");
  // The first item of a line, such as BLOCK_INDEX, has no ", " before it and is found by the
  // second search. Otherwise the 2 steps over the separator, so at is the key's first character
  // either way.
  at = at == std::string::npos ? line.find(key + "=") : at + 2;
  EXPECT_NE(at, std::string::npos) << key;
  const size_t from = at + key.size() + 1;
  // The value runs to the next comma, or to the line's end for the last item. An empty value
  // leaves "KEY=" in place, which is how the cases for empty fields are made.
  const size_t end = line.find(',', from);
  line.replace(from, (end == std::string::npos ? line.size() : end) - from, value);
  return line;
}

// A value the reader would cut, wrap or take the leading digits of is
// refused with its line, not sent as some other value.
TEST(EditCommands, ValuesTheirFieldsCannotHoldAreRefused) {
  struct Case {
    EditKind kind;
    std::string text;
    std::string why;
  };
  const std::string record = Stop(1, 302, 18600, 18660);
  const std::string train = kInfo77 + "\n" + record + "\n";
  const std::string block = "BLOCK_INDEX=5, TYPE=1, START_TIME=36000, END_TIME=39600";
  auto schedule = [&](const std::string& key, const std::string& value) {
    return kInfo77 + "\n" + Set(record, key, value) + "\n";
  };
  auto info = [&](const std::string& key, const std::string& value) {
    return Set(kInfo77, key, value) + "\n" + record + "\n";
  };
  // Some cases stop after this text and give no range. The check looks for a substring, so they
  // still match the full reason.
  const std::string numbers = " is not a number from ";
  const std::string times = ", not a time as HH:MM:SS or whole seconds";
  // Many values sit just outside a limit: 256 for a byte, 24:00:00 and 10:60:00 for the clock, 5
  // for a count of 1 to 4. 3000000000 is above the largest 32-bit signed number, 2147483647. The
  // lowest train index is 1, but the lowest block index is 0.
  const Case cases[] = {
      {EditKind::kAddTrain, schedule("STATION", "99999"), "line 2: STATION" + numbers + "0 to 65535"},
      {EditKind::kAddTrain, schedule("STATION", "-1"), "line 2: STATION" + numbers + "0 to 65535"},
      {EditKind::kAddTrain, schedule("STATION", ""), "line 2: STATION" + numbers + "0 to 65535"},
      {EditKind::kAddTrain, schedule("ENTRY", "256"), "line 2: ENTRY" + numbers + "0 to 255"},
      {EditKind::kAddTrain, schedule("PLAN_SIDE", "1x"), "line 2: PLAN_SIDE" + numbers + "0 to 255"},
      {EditKind::kAddTrain, schedule("MIN_STOP_TIME", "40000"),
       "line 2: MIN_STOP_TIME" + numbers + "-32768 to 32767"},
      {EditKind::kAddTrain, schedule("ARRIVE_TIME", "abc"), "line 2: ARRIVE_TIME is abc" + times},
      {EditKind::kAddTrain, schedule("DEPART_TIME", "5:01"), "line 2: DEPART_TIME is 5:01" + times},
      {EditKind::kAddTrain, schedule("DEPART_TIME", "05:01"), "line 2: DEPART_TIME is 05:01" + times},
      {EditKind::kAddTrain, schedule("DEPART_TIME", "24:00:00"), "line 2: DEPART_TIME is 24:00:00" + times},
      {EditKind::kAddTrain, schedule("DEPART_TIME", "10:60:00"), "line 2: DEPART_TIME is 10:60:00" + times},
      {EditKind::kAddTrain, schedule("DEPART_TIME", "3000000000"), "line 2: DEPART_TIME is 3000000000" + times},
      {EditKind::kAddTrain, schedule("TRAIN_ID", "G1234567890"), "line 2: TRAIN_ID is longer than 9 characters"},
      {EditKind::kAddTrain, kInfo77 + "\n" + record + ", LATE_REASON=x\n", "line 2: LATE_REASON" + numbers},
      {EditKind::kAddTrain, info("TRAIN_TYPE", "300"), "line 1: TRAIN_TYPE" + numbers + "0 to 255"},
      {EditKind::kAddTrain, info("TRAIN_ID_COUNT", "5"), "line 1: TRAIN_ID_COUNT" + numbers + "1 to 4"},
      {EditKind::kAddTrain, info("TRAIN_ID_2", "K1234567890"), "line 1: TRAIN_ID_2 is longer than 9 characters"},
      {EditKind::kAddTrain, info("END_STA_2", "x2"), "line 1: END_STA_2" + numbers + "-32768 to 32767"},
      {EditKind::kUpdateHeader, Set(kInfo77, "RUN_TYPE", "-1") + ", REC_COUNT=3",
       "line 1: RUN_TYPE" + numbers + "0 to 255"},
      {EditKind::kUpdateRecords, Set(record, "INDEX", "70000"), "line 1: INDEX" + numbers},
      {EditKind::kAddBlock, Set(block, "START_TIME", "10:00"), "line 1: START_TIME is 10:00" + times},
      {EditKind::kAddBlock, Set(block, "END_TIME", ""), "line 1: END_TIME is empty" + times},
      // A block that ends before it begins.
      {EditKind::kAddBlock, Set(Set(block, "START_TIME", "11:00:00"), "END_TIME", "10:00:00"),
       "line 1: END_TIME 10:00:00 is before START_TIME 11:00:00"},
      // Indexes below those the stores take.
      {EditKind::kUpdateEngines, "TRAIN_INDEX=-5, ENGINE_ID_1=DF4", "line 1: TRAIN_INDEX" + numbers + "1 to 2147483647"},
      {EditKind::kDeleteBlock, Set(block, "BLOCK_INDEX", "-1"), "line 1: BLOCK_INDEX" + numbers + "0 to 2147483647"},
      // A record count that is not the train's: the header's segments end
      // at its last record, and a whole train counts its schedule lines.
      {EditKind::kUpdateHeader, kInfo77 + ", REC_COUNT=40",
       "line 1: REC_COUNT 40, but the segments end at record 2 (END_STA_2): the train has 3 records"},
      {EditKind::kAddTrain, kInfo77 + ", REC_COUNT=5\n" + record + "\n",
       "line 1: REC_COUNT 5, but the edit has 1 schedule line"},
      // Keys no line of the form has: a typing error would pass unseen.
      {EditKind::kAddBlock, block + ", COLOR=red", "line 1: COLOR is no key of a block line"},
      {EditKind::kAddBlock, block + ", works", "line 1: works is no KEY=value item"},
      {EditKind::kAddTrain, kInfo77 + ", WEIGHT=5\n" + record + "\n", "line 1: WEIGHT is no key of an info line"},
      {EditKind::kAddTrain, kInfo77 + "\n" + record + ", SPEED=3\n", "line 2: SPEED is no key of a schedule line"},
      {EditKind::kUpdateEngines, "TRAIN_INDEX=9, ENGINE_ID_1=DF4, ENGINE_ID3=x",
       "line 1: ENGINE_ID3 is no key of an engine line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cEdit edit;
    std::string why;
    EXPECT_FALSE(ReadEdit(c.kind, c.text, "edit.txt", 3, 1, &edit, &why));
    EXPECT_THAT(why, HasSubstr("edit.txt " + c.why));
    EXPECT_FALSE(edit.message);
  }
  // The same lines within their fields are taken, with the counts that
  // are the train's.
  EXPECT_TRUE(Read(EditKind::kAddTrain, train).message);
  // An add's REC_COUNT is held against its schedule lines, here one, even though END_STA_2 is 2. A
  // header has no such lines and is held against its segments: last record 2, so 3 records.
  EXPECT_TRUE(Read(EditKind::kAddTrain, kInfo77 + ", REC_COUNT=1\n" + record + "\n").message);
  EXPECT_TRUE(Read(EditKind::kUpdateHeader, kInfo77 + ", REC_COUNT=3").message);
  // Start and end are both 36000 here: a block may end at the second it begins, and just an
  // earlier end is refused.
  EXPECT_TRUE(Read(EditKind::kAddBlock, Set(block, "END_TIME", "36000")).message);
}

// A time is whole seconds, as the files write it, or HH:MM:SS of the day.
TEST(EditCommands, TimesAsSecondsOrAsTheClockShowsThem) {
  const std::string record = Stop(1, 302, 0, 0, 9, "G9");
  cEdit edit = Read(EditKind::kUpdateRecords,
                    Set(Set(record, "ARRIVE_TIME", "05:09:00"), "DEPART_TIME", "23:59:59") + "\n" +
                        Set(Set(Stop(2, 303, 0, 0, 9, "G9"), "ARRIVE_TIME", "-1"), "DEPART_TIME", "00:00:00"));
  auto records = Travelled<MsgTrainUpdateRecord>(edit);
  ASSERT_EQ(records->record_count, 2);
  // 05:09:00 is 5 * 3600 + 9 * 60 = 18540.
  EXPECT_EQ(records->records[0].arrive_time, 18540);
  // The line has no key for this second time, so it takes the value of ARRIVE_TIME. The departure
  // does the same below.
  EXPECT_EQ(records->records[0].arrive_time2, 18540);
  // 23:59:59 is 86399, the latest time the clock form can give.
  EXPECT_EQ(records->records[0].depart_time, 86399);
  EXPECT_EQ(records->records[0].depart_time2, 86399);
  // A negative number is accepted in the seconds form, so a range check on times must let -1
  // through.
  EXPECT_EQ(records->records[1].arrive_time, -1);
  EXPECT_EQ(records->records[1].depart_time, 0);
  // The end is far above 86399: whole seconds are not limited to one day, unlike the clock form.
  // Both forms may be mixed in one line.
  cEdit block = Read(EditKind::kAddBlock, "BLOCK_INDEX=5, TYPE=1, START_TIME=10:00:00, END_TIME=1797413342");
  ASSERT_TRUE(block.message);
  EXPECT_EQ(Travelled<MsgSchdBlockAdd>(block)->start_time, 36000);
  EXPECT_EQ(Travelled<MsgSchdBlockAdd>(block)->end_time, 1797413342);
}

// The arguments are a console id, an optional schedule word, and then a file or, for a delete, an
// index. The command's name is not among them, since the kind stands for it.
TEST(EditCommands, CommandLines) {
  cTempFolder folder;
  folder.Write("b5.txt", "BLOCK_INDEX=5, TYPE=1, START_TIME=0, END_TIME=60\n");
  const std::string file = folder.Path() + "/b5.txt";
  struct Case {
    EditKind kind;
    std::vector<std::string> args;
    uint16_t id;  // 0: refused
    uint8_t schdType;
    int32_t index;
    std::string why;
  };
  // Without a schedule word the type is 1, the same as for "basic", and "prev" gives 2. The
  // argument 79 is an index for a delete but a file name for an add. Index 0 is accepted for a
  // block, while a train's index starts at 1.
  const Case cases[] = {
      {EditKind::kAddBlock, {"3", file}, 433, 1, 5, ""},
      {EditKind::kAddBlock, {"3", "prev", file}, 433, 2, 5, ""},
      {EditKind::kDeleteTrain, {"3", "79"}, 426, 1, 79, ""},
      {EditKind::kDeleteBlock, {"3", "basic", "8"}, 435, 1, 8, ""},
      {EditKind::kAddTrain, {"3", "79"}, 0, 0, 0, "cannot open 79"},
      {EditKind::kAddBlock, {"300", file}, 0, 0, 0, "a console id from 0 to 255"},
      {EditKind::kAddBlock, {"3"}, 0, 0, 0, "add-block needs FILE, the edit's file (- for the standard input)"},
      {EditKind::kAddBlock, {"3", "prev", file, "more"}, 0, 0, 0, "unexpected argument more"},
      {EditKind::kDeleteTrain, {"3", "-5"}, 0, 0, 0, "-5 is not a train index from 1 to 2147483647"},
      {EditKind::kDeleteBlock, {"3", "0"}, 435, 1, 0, ""},
      {EditKind::kUpdateTrain,
       {"3", file},
       0,
       0,
       0,
       file + " line 1: this edit takes info, schedule and engine lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    cEdit edit;
    std::string why;
    // ASSERT, because a wrong outcome would let the checks below use an edit that holds no
    // message.
    ASSERT_EQ(ParseEditCommand(c.kind, c.args, &edit, &why), c.id != 0);
    if (c.id == 0) {
      EXPECT_THAT(why, HasSubstr(c.why));
      continue;
    }
    EXPECT_EQ(edit.message->getTypeIDVirtual(), c.id);
    EXPECT_EQ(edit.stamp->schd_type, c.schdType);
    EXPECT_EQ(edit.stamp->index, c.index);
  }
  // A delete by its index alone still carries the one record a train has
  // at the least, so that it decodes.
  cEdit byIndex;
  std::string why;
  ASSERT_TRUE(ParseEditCommand(EditKind::kDeleteTrain, {"3", "79"}, &byIndex, &why));
  EXPECT_EQ(Travelled<MsgTrainDelete>(byIndex)->record_count, 1);

  cWatchRequest watch;
  // 255 is the highest console id accepted. All three arguments are given here, while the next
  // call leaves out the schedule word.
  EXPECT_TRUE(ParseWatchCommand({"255", "prev", "4"}, &watch, &why));
  EXPECT_EQ(watch.conid, 255);
  EXPECT_EQ(watch.schdType, 2);
  EXPECT_EQ(watch.count, 4);
  // "many" is no schedule word, so it is taken as the count and refused as one.
  EXPECT_FALSE(ParseWatchCommand({"3", "many"}, &watch, &why));
  EXPECT_EQ(why, "many is not a count of messages (0 for no limit)");
}

}  // namespace
