// The schedule group processor's loads and registrations, with a recording
// connection interface and a real collection registry.
#include "schedule/schedule_group_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/collection/data_style_key.h"
#include "framework/os/clock.h"
#include "framework/task/msg_task.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "schedule/schedule_group.h"
#include "tests/framework/captured_log.h"
#include "tests/message/wire_bytes.h"
#include "tests/schedule/recording_connect.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;

// A request of one entry per console, all with the same bits.
std::unique_ptr<MsgDataStyleReq2> Request(std::vector<uint16_t> consoles, int32_t bits, int32_t close = 0) {
  auto request = std::make_unique<MsgDataStyleReq2>();
  request->count = uint8_t(consoles.size());
  for (size_t i = 0; i < consoles.size(); ++i) {
    request->id[i] = consoles[i];
    request->data_style[i] = bits;
    request->close[i] = close;
  }
  // Both times are -1 in these tests' loads; with them the fixture's trains, which start at 1000,
  // are all sent.
  request->begin_time = request->end_time = -1;
  return request;
}

// Builds a processor over a real group and registry and records what it sends. Tests enter through
// ProcessMsg with encoded bytes, where decoding matters, or through proc_msg with a message
// already decoded. Results are read back from three places: the recorded sends, the registry and
// the captured log. The processor gets raw pointers to the task and the group, so both have to
// outlive it.
class GroupProc : public testing::Test {
 protected:
  // The number of entries the collection registry can hold. The default leaves ample room, and
  // SmallRegistry passes 9 to reach the limit.
  explicit GroupProc(int32_t collectIds = 256) : config(kOwn, collectIds) {}
  void SetUp() override {
    // The connection and the configuration reach the processor through globals, so they are set
    // before it is built and its collector started.
    g_pConnectInf.store(&connect);
    g_pConfig.store(&config);
    proc = std::make_unique<cSchdGroupProc>(&task, nullptr, nullptr, &group, nullptr, kOwn);
    // Two schedule types are served, each with its own pair of request bits: 0x800 asks for the
    // trains of type 1, and 0x1800 for its trains and blocks.
    proc->AddSchdType(1, DATA_STYLE_BASIC_TRAIN, DATA_STYLE_BASIC_BLOCK);
    proc->AddSchdType(2, DATA_STYLE_PREV_TRAIN, DATA_STYLE_PREV_BLOCK);
    ASSERT_EQ(proc->GetCollector()->Start(), 0);
    group.PrepareSlot(3, 1);
    cTrainTextDef train;
    // Console 3 holds trains 11 and 12 and one block under type 1, hence the counts 2 and 1 that
    // the tests expect. The two trains take 4 of the pool's 64 records.
    for (int32_t index : {11, 12}) {
      schedule_test::makeTrain(train, index, 2);
      group.InsertTrain(3, train, 1);
    }
    cBlockDef block;
    schedule_test::makeBlock(block, 5, 1000, 2000);
    group.InsertBlock(3, block, 1);
  }
  // Takes things down in the reverse order of SetUp: the collector stops while its processor
  // exists, and the globals become null only once the processor is gone.
  void TearDown() override {
    proc->GetCollector()->Stop();
    proc.reset();
    g_pConnectInf.store(nullptr);
    g_pConfig.store(nullptr);
  }
  // The transfers sent, each as its data id, console and count.
  std::vector<std::vector<uint32_t>> Transfers() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& m : connect.MessagesOf(MsgHugeDataCtrl::kTypeId)) {
      const MsgHugeDataCtrl control = ControlOf(m);
      // A transfer has a control message at its start and one at its end. Phase 1 is the end,
      // which carries the final count or 0xFFFF for an error, so keeping that phase alone lists
      // each transfer once.
      if (control.phase == 1) out.push_back({control.data_id, control.getConid(), control.getCount()});
    }
    return out;
  }
  // The registrations of the terminal.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Registrations() {
    return schedule_test::registrationsOf(*proc->GetCollector()->GetRegistry(), kTerminal);
  }

  // Declared first so that it captures from before the other members are built and is destroyed
  // after them.
  cCapturedLog log;
  cMsgTask task{"BASIC_SCHD", nullptr, nullptr};
  cRecordingConnect connect;
  cOwnEntityConfig config;
  // Room for 4 schedules, with pools of 16 texts, 4 comments and 64 records shared by all of them,
  // and 8 trains and 8 blocks per schedule.
  cScheduleGroup group{&task, 4, 16, 4, 64, 8, schedule_test::kRecords, schedule_test::kEngines, 2048, 256, 8};
  std::unique_ptr<cSchdGroupProc> proc;
};

TEST_F(GroupProc, IdsTypesAndTimer) {
  uint16_t ids[32];
  const int32_t count = proc->GetMsgIdCount();
  ASSERT_EQ(proc->GetMsgIds(32, ids), 0);
  // The last nine ids are the ones a terminal is registered for when it loads trains and blocks,
  // in the same order as its registrations.
  EXPECT_THAT(std::vector<uint16_t>(ids, ids + count),
              ElementsAre(41, 502, 173, 179, 439, 431, 427, 425, 426, 428, 430, 434, 433, 435));
  // SetUp already added types 1 and 2, so these two fill the table of four. Type 6 is then refused
  // and stays unserved.
  EXPECT_EQ(proc->AddSchdType(4, 0x2000, 0x4000), 0);
  EXPECT_EQ(proc->AddSchdType(5, 0x20, 0x40), 0);
  EXPECT_EQ(proc->AddSchdType(6, 1, 2), -1);  // a fifth
  EXPECT_EQ(proc->CheckSchdType(5), 0);
  EXPECT_EQ(proc->CheckSchdType(6), -1);
  EXPECT_EQ(proc->GetTimerInterval(), 180);
}

TEST_F(GroupProc, CollectKeys) {
  // Walks the keys of one message id. GetCollectKey moves the cursor on and sets it to -1 after
  // the last key; a result of -1 means there is no key at all, and the cursor must end at -1 then
  // too.
  auto keys = [&](cSchdGroupProc& p, uint16_t id, int16_t* last) {
    std::vector<std::vector<uint8_t>> out;
    int32_t cursor = 0;
    do {
      MsgCollector request;
      *last = p.GetCollectKey(request, id, cursor);
      if (*last == -1) break;
      EXPECT_EQ(request.msg_id, id);
      out.emplace_back(request.key, request.key + 4);
    } while (cursor != -1);
    EXPECT_EQ(cursor, -1);
    return out;
  };
  int16_t last = 0;
  // One key per served schedule type, with the type in the fourth byte. The third byte is 0xFF
  // here, where a terminal's registration has its console number.
  EXPECT_THAT(keys(*proc, 425, &last), ElementsAre(ElementsAre(0xE1, 0x01, 0xFF, 0x01), ElementsAre(0xE1, 0x01, 0xFF, 0x02)));
  EXPECT_THAT(keys(*proc, 173, &last), ElementsAre(ElementsAre(0, 0, 0, 0)));
  // Without AddSchdType there is no type to build a key from, so the first call already returns
  // -1.
  cSchdGroupProc none(&task, nullptr, nullptr, &group, nullptr, kOwn);
  EXPECT_TRUE(keys(none, 425, &last).empty());
  EXPECT_EQ(last, -1);
}

TEST_F(GroupProc, TrainsAndBlocksOfTheConsoleAndItsRegistrations) {
  const std::vector<uint8_t> bytes = encoded(*Request({3}, 0x1800));
  EXPECT_EQ(proc->ProcessMsg(bytes.data(), headOf(bytes), kTerminal), 0);
  // Trains go out under data id 429 before blocks under 436, each as a transfer of its own with
  // its own count.
  EXPECT_THAT(Transfers(), ElementsAre(ElementsAre(429, 3, 2), ElementsAre(436, 3, 1)));
  for (const cRecordedSend& s : connect.sends) EXPECT_THAT(s.entities, ElementsAre(kTerminal));
  const std::vector<uint8_t> key = {0xE1, 0x01, 0x03, 0x01};
  EXPECT_THAT(Registrations(),
              ElementsAre(std::make_pair(uint16_t(431), key), std::make_pair(uint16_t(427), key),
                          std::make_pair(uint16_t(425), key), std::make_pair(uint16_t(426), key),
                          std::make_pair(uint16_t(428), key), std::make_pair(uint16_t(430), key),
                          std::make_pair(uint16_t(434), key), std::make_pair(uint16_t(433), key),
                          std::make_pair(uint16_t(435), key)));

  // A close entry sends nothing and takes the registrations back.
  connect.sends.clear();
  proc->proc_msg(kTerminal, *Request({3}, 0x1800, 1));
  EXPECT_TRUE(connect.sends.empty());
  EXPECT_TRUE(Registrations().empty());
}

TEST_F(GroupProc, AConsoleNotHeldGetsEmptyTransfers) {
  // A console without a schedule is no failure: the call returns 0 and each kind asked for ends
  // with count 0, so the terminal is not left waiting.
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request({5}, 0x1800)), 0);
  EXPECT_THAT(Transfers(), ElementsAre(ElementsAre(429, 5, 0), ElementsAre(436, 5, 0)));
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:cannot load conid 5 schd_type 1 to e2001 schedule train not exist"));
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:cannot load conid 5 schd_type 1 to e2001 schedule block not exist"));
}

TEST_F(GroupProc, TwoEntriesInEntryOrder) {
  proc->proc_msg(kTerminal, *Request({3, 4}, 0x800));
  EXPECT_THAT(Transfers(), ElementsAre(ElementsAre(429, 3, 2), ElementsAre(429, 4, 0)));
}

TEST_F(GroupProc, UndecodableAndUnhandledMessages) {
  std::vector<uint8_t> bytes = encoded(*Request({3}, 0x800));
  // Two bytes are cut off and the length in the head is lowered to match, so the message is
  // refused for its missing content and not for a wrong length.
  bytes.resize(bytes.size() - 2);
  bytes[0] = uint8_t(bytes.size());
  EXPECT_EQ(proc->ProcessMsg(bytes.data(), headOf(bytes), kTerminal), -1);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:MsgDataStyleReq2 serialize err msgid 173 msglen " +
                                    std::to_string(bytes.size()) + " from e2001"));
  EXPECT_TRUE(connect.sends.empty());

  // A plain load of 128 stations: one more than the message carries.
  MsgSchdLoad load;
  load.station_count = 127;
  std::vector<uint8_t> tooMany = encoded(load);
  // The count is patched in the encoded bytes, and the two bytes of one more station are added, so
  // the length agrees and only the count is out of range.
  tooMany[4 + 10] = 128;
  tooMany.insert(tooMany.end(), {0, 0});
  // 128 stations of two bytes fill 256 bytes, so the length needs its high byte as well, low byte
  // first.
  tooMany[0] = uint8_t(tooMany.size());
  tooMany[1] = uint8_t(tooMany.size() >> 8);
  EXPECT_EQ(proc->ProcessMsg(tooMany.data(), headOf(tooMany), kTerminal), -1);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:MsgSchdLoad serialize err msgid 439 msglen " +
                                    std::to_string(tooMany.size()) + " from e2001"));
  EXPECT_TRUE(connect.sends.empty());

  // This message is well formed, but its id 438 is not among the ids the processor lists.
  MsgConvertBasicSchd convert;
  const std::vector<uint8_t> other = encoded(convert);
  EXPECT_EQ(proc->ProcessMsg(other.data(), headOf(other), kTerminal), -1);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:recv unknown message 438 from e2001"));
}

// Station 0x0104 of console 3: its low byte would name console 4.
TEST_F(GroupProc, StationRecordsOfTheConsoleAndEditsOfThatConsole) {
  cTrainTextDef train;
  schedule_test::makeTrain(train, 15, 3);
  // The train's other stations are 100 and 102, and trains 11 and 12 stop at 100 and 101, so
  // record 1 of train 15 is the single match.
  train.records[1].station = 0x0104;
  group.InsertTrain(3, train, 1);
  auto request = std::make_unique<MsgDataStyleReq3>();
  request->count = 2;
  request->id[0] = 0x0104;
  request->conids[0] = 3;
  request->data_style[0] = DATA_STYLE_BASIC_TRAIN;
  // The second entry closes the same station for console 4. It must send nothing and leave console
  // 3's registrations in place.
  request->id[1] = 0x0104;
  request->conids[1] = 4;
  request->data_style[1] = DATA_STYLE_BASIC_TRAIN;
  request->close[1] = 1;
  request->begin_time = request->end_time = -1;
  const std::vector<uint8_t> bytes = encoded(*request);
  EXPECT_EQ(proc->ProcessMsg(bytes.data(), headOf(bytes), kTerminal), 0);

  EXPECT_THAT(Transfers(), ElementsAre(ElementsAre(441, 3, 1)));
  const auto data = connect.MessagesOf(MsgTrainRecordData::kTypeId);
  ASSERT_EQ(data.size(), 1u);
  auto records = std::make_unique<MsgTrainRecordData>();
  ASSERT_TRUE(DecodeMessage(data[0], *records));
  EXPECT_EQ(records->stamp.index, 15);
  ASSERT_EQ(records->record_count, 1);
  EXPECT_EQ(records->record_index[0], 1);
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:recv schedule3 load conid 3 staid 260 type 2048 -1->-1 from e2001"));

  const std::vector<uint8_t> key = {0xE1, 0x01, 0x03, 0x01};
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> expected;
  // Trains alone bring six registrations; 434, 433 and 435 are added only when blocks are asked
  // for.
  for (uint16_t id : {431, 427, 425, 426, 428, 430}) expected.emplace_back(id, key);
  EXPECT_EQ(Registrations(), expected);

  // A console nobody loaded: a start and an end.
  connect.sends.clear();
  request->conids[0] = 6;
  // Lowering the count to 1 drops the close entry left over from the first request.
  request->count = 1;
  EXPECT_EQ(proc->proc_msg(kTerminal, *request), 0);
  EXPECT_THAT(Transfers(), ElementsAre(ElementsAre(441, 6, 0)));
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:cannot load conid 6 schd_type 1 to e2001 schedule train not exist"));
}

// Memory answers only for a schedule it holds whole: console 4's previous
// schedule, whose replacement left a train out, gets the error end of a
// load and of a station load; its basic schedule, held whole, its trains.
TEST_F(GroupProc, AScheduleHeldInPartGetsTheErrorEnd) {
  cScheduleGroup loaded(nullptr, 1, 16, 4, 64, 8, schedule_test::kRecords, schedule_test::kEngines, 2048, 256, 8);
  cTrainTextDef train;
  for (int32_t index = 1; index <= 8; ++index) {
    schedule_test::makeTrain(train, index, schedule_test::kRecords);
    loaded.InsertTrain(4, train, 1);
  }
  // Console 3's 4 records, then 32 and 28 of 32 more, in a pool of 64.
  ASSERT_EQ(group.ReplaceTrains(&task, 4, 1, *loaded.GetTrainInfo(4, 1)), 0);
  // 36 records are taken, so the 28 left hold seven trains of 4 and the eighth is left out.
  ASSERT_EQ(group.ReplaceTrains(&task, 4, 2, *loaded.GetTrainInfo(4, 1)), -1);

  proc->proc_msg(kTerminal, *Request({4}, DATA_STYLE_BASIC_TRAIN));
  proc->proc_msg(kTerminal, *Request({4}, DATA_STYLE_PREV_TRAIN));
  auto station = std::make_unique<MsgDataStyleReq3>();
  station->count = 1;
  station->id[0] = 1;
  station->conids[0] = 4;
  station->data_style[0] = DATA_STYLE_PREV_TRAIN;
  station->begin_time = station->end_time = -1;
  proc->proc_msg(kTerminal, *station);
  // The whole schedule ends with its 8 trains. The partial one ends with 0xFFFF and not with 7, so
  // the terminal can't take it for complete.
  EXPECT_THAT(Transfers(), ElementsAre(ElementsAre(429, 4, 8), ElementsAre(429, 4, 0xFFFF), ElementsAre(441, 4, 0xFFFF)));
  EXPECT_TRUE(connect.MessagesOf(MsgTrainRecordData::kTypeId).empty());
  EXPECT_THAT(log.Texts(),
              Contains("[BASIC_SCHD]:cannot load conid 4 schd_type 2 to e2001 from mem, 1 trains of it not in mem"));
}

// The plain load asks for the trains and blocks of its schedule type, and
// its stations narrow nothing.
TEST_F(GroupProc, PlainLoadOfAScheduleType) {
  group.PrepareSlot(3, 2);
  cTrainTextDef train;
  schedule_test::makeTrain(train, 21, 2);
  group.InsertTrain(3, train, 2);
  struct Case {
    uint8_t schdType;
    std::vector<std::vector<uint32_t>> transfers;
    size_t registrations;
  };
  // Type 2 of console 3 has one train and no block, type 1 the fixture's two trains and one block.
  // A plain load asks for both kinds, hence nine registrations even where a transfer is empty.
  const Case cases[] = {
      {2, {{429, 3, 1}, {436, 3, 0}}, 9},
      {1, {{429, 3, 2}, {436, 3, 1}}, 9},
      {3, {}, 0},  // not served
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.schdType));
    connect.sends.clear();
    MsgSchdLoad load;
    load.conid = 3;
    load.schd_type = c.schdType;
    load.begin_time = load.end_time = -1;
    load.station_count = 1;
    // No train stops at station 999, so a load that filtered by station would send no trains.
    load.stations[0] = 999;
    const std::vector<uint8_t> bytes = encoded(load);
    EXPECT_EQ(proc->ProcessMsg(bytes.data(), headOf(bytes), kTerminal), 0);
    EXPECT_EQ(Transfers(), c.transfers);
    const auto registrations = Registrations();
    EXPECT_EQ(registrations.size(), c.registrations);
    for (const auto& r : registrations) EXPECT_EQ(r.second, (std::vector<uint8_t>{0xE1, 0x01, 0x03, c.schdType}));
    // The bits of both types are closed, whichever was loaded. Otherwise the second case would
    // find 18 registrations instead of 9.
    proc->proc_msg(kTerminal, *Request({3}, 0x1800 | 0x600, 1));  // take them back
  }
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:recv schedule conid 3 type 2 -1--1 sta_count 1 from e2001"));
}

// A registry of nine entries: the first request takes them all, the next
// is answered and its registration refused.
class SmallRegistry : public GroupProc {
 protected:
  // Nine is exactly what one console's trains and blocks need: six ids for trains and three for
  // blocks.
  SmallRegistry() : GroupProc(9) {}
};

TEST_F(SmallRegistry, ARefusedRegistrationIsReported) {
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request({3}, 0x1800)), 0);
  EXPECT_EQ(Registrations().size(), 9u);
  // Console 4 makes a different key, so none of the nine entries can be shared and the full
  // registry refuses it. The result is -1 although the transfer was sent.
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request({4}, 0x800)), -1);
  EXPECT_THAT(Transfers(), Contains(ElementsAre(429, 4, 0)));  // answered all the same
  EXPECT_THAT(log.Texts(), Contains("[BASIC_SCHD]:register err conid 4 schd_type 1"));
}

}  // namespace
