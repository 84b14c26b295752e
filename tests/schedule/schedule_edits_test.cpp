// Train and block edits through the schedule group processor: a real group,
// a real item table that nothing drains, a real collection registry and a
// recording connection interface. A terminal is registered for console 3's
// basic schedule and another for console 4's; the edits come from a third
// entity that registered nothing, so what it receives is its echo alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/task/msg_task.h"
#include "message/schedule/msg_schedule_request.h"
#include "schedule/block_operator.h"
#include "schedule/db_item.h"
#include "schedule/schedule_convert.h"
#include "schedule/schedule_group.h"
#include "schedule/schedule_group_proc.h"
#include "schedule/train_operator.h"
#include "tests/common/failing_msg_allocation.h"
#include "tests/framework/captured_log.h"
#include "tests/message/wire_bytes.h"
#include "tests/schedule/recording_connect.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int32_t kOther = 2002;   // registered for (4, 1); kTerminal is for (3, 1)
constexpr int32_t kEditor = 2003;  // registered for nothing
// These limits are small so that a test can reach them with a few edits: a seventh record, a
// fourth engine, a fifth train or a fourth block is refused.
constexpr int32_t kRecordsPerTrain = 6;
constexpr int32_t kEnginesPerTrain = 3;
constexpr int32_t kTrainsPerSlot = 4;
constexpr int32_t kBlocksPerSlot = 3;
constexpr int32_t kDay = 86400;

// The console and schedule type in the stamp choose the slot an edit goes to, and the index names
// the train or block in it. A refused edit's echo returns the stamp, so its values are also what
// the echo tests compare.
void Stamp(MsgSchdStamp& stamp, int32_t index, uint8_t conid, uint8_t schdType) {
  stamp.schd_type = schdType;
  stamp.conid = conid;
  stamp.index = index;
  stamp.stamp_time = 1765000000;
  stamp.stamp_entity = kEditor;
}

// A train of `records` records an hour apart, numbered D<index>, with a
// comment and `engines` engines E0, E1, ...
template <class Message>
std::unique_ptr<Message> TrainEdit(int32_t index, int records, int engines = 1, uint8_t conid = 3,
                                   uint8_t schdType = 1) {
  // The numbers are derived so that log lines can be foretold: train 77 has gpc_index 577 and
  // depart id D77, and its record 2 is station 303, arriving at 1000 + 7200 = 8200. The record
  // count is not held to the limit here, so a test can ask for one too many.
  auto msg = std::make_unique<Message>();
  std::snprintf(msg->info.train_id, sizeof msg->info.train_id, "K%d", index);
  msg->info.rec_count = int16_t(records);
  msg->info.gpc_index = 500 + index;
  msg->info.setNote(("c" + std::to_string(index)).c_str());
  msg->record_count = int16_t(records);
  msg->records.allocate(records);
  for (int i = 0; i < records; ++i) {
    MsgTrainRecord& r = msg->records[size_t(i)];
    r.station = uint16_t(301 + i);
    r.arrive_time = 1000 + 3600 * i;
    r.depart_time = 1060 + 3600 * i;
    std::snprintf(r.depart_train_id, sizeof r.depart_train_id, "D%d", index);
  }
  msg->engine_count = int16_t(engines);
  // With no engines the array stays unallocated and the loop below does not run.
  if (engines > 0) msg->engines.allocate(engines);
  for (int i = 0; i < engines; ++i) std::snprintf(msg->engines[size_t(i)].id1, 10, "E%s", std::to_string(i).c_str());
  Stamp(msg->stamp, index, conid, schdType);
  return msg;
}

template <class Message>
std::unique_ptr<Message> BlockEdit(int32_t index, int32_t start, int32_t end, uint8_t conid = 3,
                                   uint8_t schdType = 1) {
  // Type 2 and the two elements 7 and 8 are counted on by the tests: the type appears in expected
  // log lines, and a change of the second element is what makes an element update.
  auto msg = std::make_unique<Message>();
  msg->start_time = start;
  msg->end_time = end;
  msg->type = 2;
  std::snprintf(msg->text1, sizeof msg->text1, "B%d", index);
  msg->element_count = 2;
  msg->elements[0] = 7;
  msg->elements[1] = 8;
  Stamp(msg->stamp, index, conid, schdType);
  return msg;
}

// What a test looks at in one queued database item. In these tests oper_type is 0 for an insert, 1
// for a delete and 2 for an update, with 3 for a block update that touches neither elements nor
// window; data_type is 11 for a whole train, 12 for its header, 13 for its engines and 0 for a
// block.
struct ItemSeen {
  int data_type;
  int oper_type;
  int32_t key;
  Bytes payload;  // behind the window
};

// The equality lets ElementsAre compare echoes, and the stream operator makes a failed comparison
// print the id and the result instead of raw bytes.
struct EchoSeen {
  int msg_id;
  int32_t result;
  bool operator==(const EchoSeen&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const EchoSeen& e) {
    return os << "(" << e.msg_id << ", " << e.result << ")";
  }
};

class Edits : public testing::Test {
 public:
  // The item table's payload length and entry count are parameters so that the derived fixtures
  // can make a table that refuses items. The table uses task, which is declared, and so
  // constructed, before it.
  explicit Edits(int32_t langLength = cDBItem::kDefaultLangLength, int32_t itemCount = 8)
      : items(&task, "BASICITEM", itemCount, langLength) {}

  // The global pointers are set before the processor is made and used. Types 1 and 2 are added and
  // 3 is left out on purpose: one test sends edits of type 3. The slot of (3, 1) must exist before
  // Trains() or Blocks() is called, since both dereference what the group returns. The sends are
  // cleared last, so a test starts without what the registrations sent.
  void SetUp() override {
    g_pConnectInf.store(&connect);
    g_pConfig.store(&config);
    proc = std::make_unique<cSchdGroupProc>(&task, nullptr, nullptr, &group, &items, kOwn);
    proc->AddSchdType(1, DATA_STYLE_BASIC_TRAIN, DATA_STYLE_BASIC_BLOCK);
    proc->AddSchdType(2, DATA_STYLE_PREV_TRAIN, DATA_STYLE_PREV_BLOCK);
    ASSERT_EQ(proc->GetCollector()->Start(), 0);
    Register(kTerminal, 3);
    Register(kOther, 4);
    group.PrepareSlot(3, 1);
    connect.sends.clear();
  }
  // The collector is stopped while its processor still exists, and the globals are cleared after
  // the processor is gone, since they point at members of this fixture that are destroyed next.
  void TearDown() override {
    proc->GetCollector()->Stop();
    proc.reset();
    g_pConnectInf.store(nullptr);
    g_pConfig.store(nullptr);
  }

  // Begin and end of -1 ask for no time window. A registration takes no slot in the group: with
  // console 4 registered, consoles 5 and 6 still find room beside console 3 among the three slots.
  void Register(int32_t entity, uint16_t conid) {
    MsgDataStyleReq2 request;
    request.count = 1;
    request.id[0] = conid;
    request.data_style[0] = DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK;
    request.begin_time = request.end_time = -1;
    proc->proc_msg(entity, request);
  }

  // The edit as the processor gets it from the editor.
  int16_t Send(BaseMsg& edit) {
    // The bytes are kept in sent because a passed-on edit is compared with them byte for byte. The
    // result tells whether the message was handled, not whether the edit was applied: a refused
    // edit that is echoed still gives 0, while one that does not decode gives -1.
    sent = encoded(edit);
    return proc->ProcessMsg(sent.data(), headOf(sent), kEditor);
  }

  // Straight into the store of (3, 1), as a load would put them.
  void Hold(const MsgStampedTrain& msg) {
    // The processor is bypassed, so nothing is queued, sent or echoed. The conversion does not set
    // the train's index, so it is taken from the stamp before the insert.
    cTrainTextDef train;
    ASSERT_EQ(train_def_from_msg(train, msg), 0);
    train.SetTrainIndex(msg.stamp.index);
    ASSERT_EQ(group.InsertTrain(3, train, 1), 0);
  }
  void HoldTrain(int32_t index, int records, int engines = 1) { Hold(*TrainEdit<MsgTrainAdd>(index, records, engines)); }
  // CalcWindow runs before the insert so that the stored block has a window for a later edit to be
  // compared with. Holding an index again puts the block back to these values, which the loop over
  // the block changes uses between its cases.
  void HoldBlock(int32_t index, int32_t start, int32_t end) {
    auto msg = BlockEdit<MsgSchdBlockAdd>(index, start, end);
    cBlockDef block;
    block_def_from_msg(block, *msg);
    block.SetBlockIndex(index);
    block.CalcWindow();
    ASSERT_EQ(group.InsertBlock(3, block, 1), 0);
  }

  cTrainInfo& Trains() { return *group.GetTrainInfo(3, 1); }
  cBlockInfo& Blocks() { return *group.GetBlockInfo(3, 1); }
  // Gives a copy, or null when the train is not held. The copy lives as long as the returned
  // pointer, so a text taken from a temporary Read(77) must be used within the same expression.
  std::unique_ptr<cTrainTextDef> Read(int32_t index) {
    auto train = std::make_unique<cTrainTextDef>();
    if (Trains().ReadTrain(index, *train) != 0) return nullptr;
    return train;
  }
  // The order is compared on its own as well, because a refused edit that took a train out and put
  // it back at another place would hold the same trains and still have changed the store.
  std::vector<int32_t> TrainOrder() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < Trains().GetCount(); ++i) out.push_back(Trains().GetTrainAt(i)->train_index);
    return out;
  }

  // Everything (3, 1) holds, train by train and block by block in store
  // order, and the pool slots in use.
  std::vector<Bytes> Snapshot() {
    // Two snapshots are equal when the content, the order and the pool usage are, which is how the
    // tests show that a refused edit left nothing behind. A record, text or comment slot that was
    // taken and not given back shows up in the last entry even if all trains look the same.
    std::vector<Bytes> out;
    cTrainTextDef train;
    for (int32_t i = 0; i < Trains().GetCount(); ++i) {
      Trains().ReadTrainAt(i, train);
      MsgTrainData msg;
      train_def_to_msg(msg, train);
      // The conversion leaves out the comment and the index, so both are added by hand; without
      // them a changed comment would go unnoticed.
      if (train.GetComment()) msg.info.setNote(train.GetComment());
      msg.stamp.index = train.train_index;
      out.push_back(encoded(msg));
    }
    cBlockDef block;
    for (int32_t i = 0; i < Blocks().GetCount(); ++i) {
      Blocks().ReadBlockAt(i, block);
      MsgSchdBlockData msg;
      block_def_to_msg(msg, block);
      Stamp(msg.stamp, block.block_index, 0, 0);
      // The block message has no field for the window, so its two ends travel in the stamp's time
      // and entity, which mean nothing else in a snapshot.
      msg.stamp.stamp_time = block.window_min;
      msg.stamp.stamp_entity = block.window_max;
      out.push_back(encoded(msg));
    }
    // The pool counts are narrowed to a byte each, so a difference of exactly 256 would not show.
    out.push_back({uint8_t(group.GetRecordUsed()), uint8_t(group.GetTextUsed()), uint8_t(group.GetCommentUsed())});
    return out;
  }

  // Collects the messages of the sends that name this entity, in order, from the last time
  // connect.sends was cleared. A test that sends several edits clears it in between, or the
  // earlier messages are counted again.
  std::vector<Bytes> ReceivedBy(int32_t entity) {
    std::vector<Bytes> out;
    for (const cRecordedSend& s : connect.sends)
      if (std::find(s.entities.begin(), s.entities.end(), entity) != s.entities.end())
        out.insert(out.end(), s.messages.begin(), s.messages.end());
    return out;
  }
  // The editor's echoes; each carries the stamp of the edit last sent.
  std::vector<EchoSeen> Echoes() {
    // What reaches the editor must be an echo: an edit passed back to it fails the type check
    // here. The stamp and reserved value of the last echo are kept for the test to look at, and
    // stay as they were if there was none.
    std::vector<EchoSeen> out;
    for (const Bytes& m : ReceivedBy(kEditor)) {
      MsgSchdMsgEcho echo;
      EXPECT_EQ(IdOfMessage(m), MsgSchdMsgEcho::kTypeId);
      EXPECT_TRUE(DecodeMessage(m, echo));
      out.push_back({echo.msg_id, echo.result});
      lastEcho = echo.stamp;
      lastEchoReserved = echo.reserved;
    }
    return out;
  }
  // Takes the oldest pending item, as the database agent would.
  std::optional<ItemSeen> TakeItem() {
    // Reporting status 0 finishes the item, so the next call gives the one behind it, or nothing.
    // An item left pending would matter to later edits, because an edit with the same key is
    // merged into the waiting entry. The payload starts after 8 bytes, which hold the window.
    cItemData item;
    if (items.GetOldestItem(&task, item) != 0) return std::nullopt;
    EXPECT_EQ(items.SetExecStatus(&task, item, 0), 0);
    return ItemSeen{item.data_type, item.oper_type, item.keys[0],
                    Bytes(item.GetData() + 8, item.GetData() + item.data_len)};
  }
  // Compares whole lines, with the task's name in front. It looks through all lines since the
  // fixture was made, so it proves neither the order of two lines nor which of several edits wrote
  // one.
  bool Logged(const std::string& text) {
    for (const std::string& line : log.Texts())
      if (line == "[BASIC_SCHD]:" + text) return true;
    return false;
  }

  cCapturedLog log;
  cMsgTask task{"BASIC_SCHD", nullptr, nullptr};
  cRecordingConnect connect{65536};
  cOwnEntityConfig config{kOwn, 256};
  // Three slots in all: SetUp takes one for console 3, and two more consoles fill the group, which
  // the test of consoles without a slot uses.
  cScheduleGroup group{
      &task, 3, 64, 16, 64, kTrainsPerSlot, kRecordsPerTrain, kEnginesPerTrain, 2048, 256, kBlocksPerSlot};
  // The first table of a process fixes the buffer of every item: one of
  // the default size comes before any smaller one.
  cTgDBItem sizing{&task, "SIZING", 1};
  // Must stay declared behind sizing, because members are constructed in the order of their
  // declaration and the first table decides the buffer size.
  cTgDBItem items;
  std::unique_ptr<cSchdGroupProc> proc;
  Bytes sent;
  MsgSchdStamp lastEcho;
  // Starts at -1 so that an expected 0 proves an echo was read.
  int32_t lastEchoReserved = -1;
};

// ---------------------------------------------------------------- trains

TEST_F(Edits, AnAddInsertsANewTrainOrReplacesAHeldOneAndIsPassedOnAsReceived) {
  // The store decides what an add is. The first finds no train 77 and is queued as an insert, the
  // second finds it and is queued as an update, yet the terminal gets both as the add messages
  // they arrived as. The sender gets nothing, since an applied edit has no echo.
  auto add = TrainEdit<MsgTrainAdd>(77, 3);
  EXPECT_EQ(Send(*add), 0);
  ASSERT_NE(Read(77), nullptr);
  EXPECT_EQ(Read(77)->record_count, 3);
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 11);
  EXPECT_EQ(item->oper_type, 0);
  EXPECT_EQ(item->key, 77);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
  EXPECT_THAT(ReceivedBy(kOther), IsEmpty());
  EXPECT_THAT(ReceivedBy(kEditor), IsEmpty());

  connect.sends.clear();
  auto again = TrainEdit<MsgTrainAdd>(77, 5);
  EXPECT_EQ(Send(*again), 0);
  EXPECT_TRUE(Logged("recv add train t77 D77 gpc_index 577 change to update from e2003"));
  EXPECT_EQ(Read(77)->record_count, 5);
  EXPECT_EQ(Trains().GetCount(), 1);
  item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->oper_type, 2);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
  EXPECT_THAT(ReceivedBy(kEditor), IsEmpty());
}

// Edits one after the other on one thread: each train is stored as its
// own edit says, with nothing of the one before (its texts, its comment,
// its records past the count).
TEST_F(Edits, EachEditStoresItsTrainAloneWhateverCameBefore) {
  // The first edit fills all that could linger: five records with texts such as t42 for record 4,
  // text 2, and a comment. The second has two records, no texts and an empty note, so whatever
  // else train 78 shows must come from the first.
  auto first = TrainEdit<MsgTrainAdd>(77, 5);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < MsgTrainRecord::kTexts; ++j) std::snprintf(first->records[size_t(i)].texts[j], 8, "t%d%d", i, j);
  auto second = TrainEdit<MsgTrainUpdate>(78, 2);
  second->info.setNote("");
  EXPECT_EQ(Send(*first), 0);
  EXPECT_EQ(Send(*second), 0);
  std::unique_ptr<cTrainTextDef> stored = Read(78);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->record_count, 2);
  EXPECT_EQ(stored->GetComment(), nullptr);
  // Runs to the maximum and not to the count of 2, since texts left in rows 2 to 4 would be hidden
  // behind the count.
  for (int i = 0; i < stored->GetMaxRecordCount(); ++i)
    for (int j = 0; j < MsgTrainRecord::kTexts; ++j) EXPECT_EQ(stored->GetRecordText(i, j), nullptr) << i << " " << j;
  ASSERT_NE(Read(77), nullptr);
  EXPECT_STREQ(Read(77)->GetRecordText(4, 2), "t42");
  // The same train as one stored without edits before it.
  const std::vector<Bytes> edited = Snapshot();
  // The same two trains are stored again without the processor. Equal snapshots then also mean
  // that the edits used no more pool slots than plain inserts do.
  Trains().Clear();
  Hold(*first);
  Hold(*second);
  EXPECT_EQ(Snapshot(), edited);
}

TEST_F(Edits, AnUpdateOfATrainNotHeldInsertsIt) {
  // The reverse of an add that becomes an update: the queued item says insert, while the terminal
  // still gets the update message itself.
  auto update = TrainEdit<MsgTrainUpdate>(78, 2);
  EXPECT_EQ(Send(*update), 0);
  EXPECT_TRUE(Logged("recv update train t78 D78 gpc_index 578 change to add from e2003"));
  EXPECT_NE(Read(78), nullptr);
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 11);
  EXPECT_EQ(item->oper_type, 0);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
}

TEST_F(Edits, ADeleteRemovesAHeldTrainAndEchoesOneNotHeld) {
  // Another train is held, so the delete searches a store that is not empty. Code 1002 in the echo
  // stands for a train that is not there, as opposed to 1 for other failures, and the result is
  // still 0.
  HoldTrain(77, 2);
  auto missing = TrainEdit<MsgTrainDelete>(79, 2);
  // A time unlike the one Stamp writes shows that the echo returns the edit's own stamp.
  missing->stamp.stamp_time = 4242;
  EXPECT_EQ(Send(*missing), 0);
  EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
  EXPECT_FALSE(TakeItem());
  EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{426, 1002}));
  EXPECT_EQ(lastEchoReserved, 0);
  EXPECT_EQ(lastEcho.conid, 3);
  EXPECT_EQ(lastEcho.schd_type, 1);
  EXPECT_EQ(lastEcho.index, 79);
  EXPECT_EQ(lastEcho.stamp_time, 4242);
  EXPECT_EQ(lastEcho.stamp_entity, kEditor);
  EXPECT_TRUE(Logged("delete train search t79 not exist from e2003"));

  connect.sends.clear();
  auto held = TrainEdit<MsgTrainDelete>(77, 2);
  EXPECT_EQ(Send(*held), 0);
  EXPECT_EQ(Read(77), nullptr);
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 11);
  EXPECT_EQ(item->oper_type, 1);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
  EXPECT_THAT(ReceivedBy(kEditor), IsEmpty());
}

TEST_F(Edits, TrainsThatCannotBeStoredAreEchoedWithCodeOne) {
  // Three of the four places are taken, so the refused adds below fail for their own reasons and
  // not for lack of room.
  for (int32_t i = 0; i < kTrainsPerSlot - 1; ++i) HoldTrain(11 + i, 1);
  // Each case spoils one thing in a good add of train 77. The expected lines follow from
  // TrainEdit: record 1 is station 302, and record 2 is station 303.
  struct Case {
    const char* name;
    std::function<void(MsgTrainAdd&)> spoil;
    std::string line;
  } cases[] = {
      {"arrive -2", [](MsgTrainAdd& m) { m.records[1].arrive_time = -2; }, "recv invalid arrive time -2 t77 at sta 302 1"},
      {"depart -5", [](MsgTrainAdd& m) { m.records[2].depart_time = -5; }, "recv invalid depart time -5 t77 at sta 303 2"},
      {"too many records", [](MsgTrainAdd&) {}, "recv invalid add train rec count 7 max 6 t77"},
      {"index 0", [](MsgTrainAdd& m) { m.stamp.index = 0; }, "insert train into mem t0 err for invalid rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect.sends.clear();
    // Taken anew for each case, right before the edit, so a difference points at that edit.
    const std::vector<Bytes> before = Snapshot();
    auto add =
        TrainEdit<MsgTrainAdd>(77, std::string(c.name) == "too many records" ? kRecordsPerTrain + 1 : 3);
    c.spoil(*add);
    EXPECT_EQ(Send(*add), 0);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(TakeItem());
    EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
    EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{425, 1}));
  }

  // Times of -1 (none) and 0 are times.
  connect.sends.clear();
  // -1 and 0 are the values just above the refused -2, so they mark where valid times begin. This
  // add also takes the fourth and last place, which the next step needs.
  auto edge = TrainEdit<MsgTrainAdd>(77, 2);
  edge->records[0].arrive_time = -1;
  edge->records[0].depart_time = 0;
  EXPECT_EQ(Send(*edge), 0);
  EXPECT_NE(Read(77), nullptr);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
  ASSERT_TRUE(TakeItem());

  // The store is full now.
  connect.sends.clear();
  const std::vector<Bytes> full = Snapshot();
  // Train 90 is new, so it needs a place of its own; an add of a held index would become an update
  // instead.
  auto more = TrainEdit<MsgTrainAdd>(90, 1);
  EXPECT_EQ(Send(*more), 0);
  EXPECT_TRUE(Logged("insert train into mem t90 err for train overflow"));
  EXPECT_EQ(Snapshot(), full);
  EXPECT_FALSE(TakeItem());
  EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
  ASSERT_EQ(Echoes().size(), 1u);
}

TEST_F(Edits, EnginesWithoutAnIdAreDroppedFromTheStoreAndTheItemButNotFromWhatIsPassedOn) {
  // The engine without an id is the middle one, so dropping it moves the last one up: E2 must
  // arrive at index 1 together with its second id.
  auto add = TrainEdit<MsgTrainAdd>(77, 2, 3);
  add->engines[1].id1[0] = 0;
  std::snprintf(add->engines[2].id2, 10, "second");
  EXPECT_EQ(Send(*add), 0);
  std::unique_ptr<cTrainTextDef> stored = Read(77);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->engine_count, 2);
  EXPECT_STREQ(stored->engines[0].id1, "E0");
  EXPECT_STREQ(stored->engines[1].id1, "E2");
  EXPECT_STREQ(stored->engines[1].id2, "second");

  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->oper_type, 0);
  // The item's payload is a complete message with its head, so it decodes as an add. It holds two
  // engines like the store, and the stamp and note of the edit, so the database gets the comment
  // although the conversion does not carry one.
  MsgTrainAdd payload;
  ASSERT_TRUE(DecodeMessage(item->payload, payload));
  EXPECT_EQ(payload.engine_count, 2);
  EXPECT_STREQ(payload.engines[1].id1, "E2");
  EXPECT_EQ(payload.stamp.index, 77);
  EXPECT_EQ(payload.stamp.stamp_time, add->stamp.stamp_time);
  EXPECT_EQ(payload.stamp.stamp_entity, kEditor);
  EXPECT_STREQ(payload.info.note.text(), "c77");

  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));  // three engines, as received
}

TEST_F(Edits, AHeaderUpdateReplacesTheHeaderOfAHeldTrain) {
  HoldTrain(77, 2);
  // This message is a header with a stamp and has no records of its own; its record count of 2
  // agrees with the train held.
  MsgTrainUpdateInfo info;
  std::snprintf(info.train_id, sizeof info.train_id, "NEW77");
  info.rec_count = 2;
  info.setNote("new comment");
  Stamp(info.stamp, 77, 3, 1);
  EXPECT_EQ(Send(info), 0);
  EXPECT_TRUE(Logged("recv update train info t77 conid 3 from e2003"));
  EXPECT_STREQ(Read(77)->info.train_id, "NEW77");
  EXPECT_STREQ(Read(77)->GetComment(), "new comment");
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 12);
  EXPECT_EQ(item->oper_type, 2);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));

  connect.sends.clear();
  // The same message for a train that is not held. A header alone is not enough to insert a train,
  // so this update is refused with 1002 where a whole-train update would become an add.
  info.stamp.index = 78;
  EXPECT_EQ(Send(info), 0);
  EXPECT_FALSE(TakeItem());
  EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
  EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{428, 1002}));
  EXPECT_TRUE(Logged("update info search t78 not exist from e2003"));
}

TEST_F(Edits, AnEngineUpdateTakesAsManyEnginesAsATrainHasRoomFor) {
  HoldTrain(77, 2);
  // One engine more than fits is prepared, so the same array serves the largest accepted update
  // and the first refused one. The held train has one engine, so the accepted update also makes
  // the list grow from 1 to 3.
  MsgTrainEngineInfo engines[kEnginesPerTrain + 1];
  for (int i = 0; i <= kEnginesPerTrain; ++i) std::snprintf(engines[i].id1, 10, "N%d", i);
  MsgTrainUpdateEngine update;
  Stamp(update.stamp, 77, 3, 1);
  update.setEngines(kEnginesPerTrain, engines);
  EXPECT_EQ(Send(update), 0);
  EXPECT_TRUE(Logged("recv update train engine t77 conid 3 from e2003"));
  ASSERT_EQ(Read(77)->engine_count, kEnginesPerTrain);
  EXPECT_STREQ(Read(77)->engines[kEnginesPerTrain - 1].id1, "N2");
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 13);
  EXPECT_EQ(item->oper_type, 2);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));

  connect.sends.clear();
  const std::vector<Bytes> before = Snapshot();
  // Four engines are refused as a whole and not cut to three: the snapshot shows the three from
  // before.
  update.setEngines(kEnginesPerTrain + 1, engines);
  EXPECT_EQ(Send(update), 0);
  EXPECT_TRUE(Logged("recv update engine t77 err engine_count 4 oveflow 3"));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(TakeItem());
  EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
  EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{430, 1}));

  connect.sends.clear();
  // The update still carries its four engines, yet the echo says 1002 and not 1: the train is
  // searched for before the engines are counted.
  update.stamp.index = 78;
  EXPECT_EQ(Send(update), 0);
  EXPECT_TRUE(Logged("update engine search t78 not exist from e2003"));
  EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{430, 1002}));
}

TEST_F(Edits, ARecordUpdateReplacesOnlyItsRecordsAndIsPassedOnAsTheWholeTrain) {
  HoldTrain(77, 5);
  // The update names position 2 of five, so its single record has to land in the middle while
  // records 0, 1, 3 and 4 keep their values. The stamp gets a time of its own so that it can be
  // recognised in the message built from the edit.
  MsgTrainUpdateRecord update;
  Stamp(update.stamp, 77, 3, 1);
  update.stamp.stamp_time = 777;
  update.record_count = 1;
  ASSERT_TRUE(update.allocateRecords(1));
  update.record_index[0] = 2;
  update.records[0].station = 399;
  update.records[0].arrive_time = 50000;
  update.records[0].depart_time = 50100;
  std::snprintf(update.records[0].depart_train_id, 10, "D77");
  const std::unique_ptr<cTrainTextDef> before = Read(77);
  EXPECT_EQ(Send(update), 0);

  const std::unique_ptr<cTrainTextDef> after = Read(77);
  ASSERT_EQ(after->record_count, 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TrainRecord& r = after->records[size_t(i)];
    EXPECT_EQ(r.station, i == 2 ? 399 : before->records[size_t(i)].station);
    EXPECT_EQ(r.arrive_time, i == 2 ? 50000 : before->records[size_t(i)].arrive_time);
  }
  EXPECT_STREQ(after->GetComment(), "c77");  // the header's note travels with the train
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 11);
  EXPECT_EQ(item->oper_type, 2);

  // What is passed on is a new message and not the received bytes, so it is decoded and looked
  // into instead of being compared with sent. It is an update of the whole train under the stamp
  // of the edit: record 2 is the new one, and record 1 is still station 302.
  const std::vector<Bytes> received = ReceivedBy(kTerminal);
  ASSERT_EQ(received.size(), 1u);
  MsgTrainUpdate whole;
  ASSERT_TRUE(DecodeMessage(received[0], whole));
  EXPECT_EQ(whole.record_count, 5);
  EXPECT_EQ(whole.records[2].station, 399);
  EXPECT_EQ(whole.records[1].station, 302);
  EXPECT_EQ(whole.stamp.stamp_time, 777);
  EXPECT_EQ(whole.stamp.index, 77);
  EXPECT_THAT(ReceivedBy(kEditor), IsEmpty());
}

TEST_F(Edits, ARecordUpdateOutsideTheTrainOrOfATrainNotHeldIsRefused) {
  HoldTrain(77, 5);
  const std::vector<Bytes> before = Snapshot();
  // Five records have the positions 0 to 4, so 5 and -1 are the nearest values outside. The case
  // of train 78 uses a valid position, so the search for the train is what refuses it.
  struct Case {
    int32_t index;
    int16_t position;
    EchoSeen echo;
    std::string line;
  } cases[] = {
      {77, 5, {431, 1}, "recv update record t77 err record_index 5 outside 5 records from e2003"},
      {77, -1, {431, 1}, "recv update record t77 err record_index -1 outside 5 records from e2003"},
      {78, 0, {431, 1002}, "update record search t78 not exist from e2003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    connect.sends.clear();
    MsgTrainUpdateRecord update;
    Stamp(update.stamp, c.index, 3, 1);
    update.record_count = 2;
    ASSERT_TRUE(update.allocateRecords(2));
    // If records were written as they are read, record 1 would already have changed when the
    // second position is refused. The equal snapshot shows that the update is applied whole or not
    // at all.
    update.record_index[0] = 1;  // a record that is there, before the one that is not
    update.record_index[1] = c.position;
    EXPECT_EQ(Send(update), 0);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(TakeItem());
    EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
    EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{c.echo.msg_id, c.echo.result}));
  }
}

TEST_F(Edits, EditsOfAnotherScheduleTypeChangeNothingAndTellNoOne) {
  // The number of log lines is taken first, because an edit of a type that was not added is
  // dropped without a line, which Logged could not show.
  const size_t lines = log.Texts().size();
  auto other = TrainEdit<MsgTrainAdd>(77, 2, 1, 3, 3);
  EXPECT_EQ(Send(*other), 0);
  auto otherBlock = BlockEdit<MsgSchdBlockAdd>(5, 1000, 2000, 3, 3);
  EXPECT_EQ(Send(*otherBlock), 0);
  EXPECT_EQ(log.Texts().size(), lines);
  EXPECT_TRUE(connect.sends.empty());
  EXPECT_FALSE(TakeItem());

  // A console with a slot that nobody registered for: applied, passed to no one.
  group.PrepareSlot(5, 1);
  // Console 5 has a slot but no registered terminal, so the train is stored and no send is made at
  // all, not even one without receivers.
  auto five = TrainEdit<MsgTrainAdd>(77, 2, 1, 5);
  EXPECT_EQ(Send(*five), 0);
  EXPECT_EQ(group.GetTrainInfo(5, 1)->GetCount(), 1);
  EXPECT_TRUE(connect.sends.empty());
}

// An edit whose console has no slot changes nothing and is echoed to its
// sender with the code of the same refusal on a held console: a train that
// is not there (1002), else a failure (1). Console 9 has no slot; console 7
// finds the group's three slots taken.
TEST_F(Edits, AnEditForAConsoleWithoutASlotIsEchoed) {
  // With console 3 from SetUp these take the last of the three slots. Edits that can insert ask
  // for a slot, so console 7 is refused for lack of room; deletes and partial updates just search,
  // so console 9 is refused as not found.
  group.PrepareSlot(5, 1);
  group.PrepareSlot(6, 1);
  auto records = []() -> std::unique_ptr<BaseMsg> {
    auto m = std::make_unique<MsgTrainUpdateRecord>();
    m->record_count = 1;
    m->allocateRecords(1);
    m->record_index[0] = 0;
    Stamp(m->stamp, 77, 9, 1);
    return m;
  };
  auto info = []() -> std::unique_ptr<BaseMsg> {
    auto m = std::make_unique<MsgTrainUpdateInfo>();
    Stamp(m->stamp, 77, 9, 1);
    return m;
  };
  auto engines = []() -> std::unique_ptr<BaseMsg> {
    auto m = std::make_unique<MsgTrainUpdateEngine>();
    Stamp(m->stamp, 77, 9, 1);
    return m;
  };
  // The edit is built by a function because the messages are of different classes and held through
  // their base. The id in the echo is that of the edit as sent, also for the updates that would
  // have become adds.
  struct Case {
    std::function<std::unique_ptr<BaseMsg>()> make;
    uint8_t conid;
    EchoSeen echo;
    std::string line;
  } cases[] = {
      {[]() -> std::unique_ptr<BaseMsg> { return TrainEdit<MsgTrainDelete>(77, 2, 1, 9); }, 9, {426, 1002},
       "delete train err search conid 9 schd_type 1 t77 from e2003"},
      {info, 9, {428, 1002}, "update info err search conid 9 schd_type 1 t77 from e2003"},
      {engines, 9, {430, 1002}, "update engine err search conid 9 schd_type 1 t77 from e2003"},
      {records, 9, {431, 1002}, "update record err search conid 9 schd_type 1 t77 from e2003"},
      {[]() -> std::unique_ptr<BaseMsg> { return BlockEdit<MsgSchdBlockUpdate>(77, 1000, 2000, 9); }, 9, {434, 1},
       "update block err search block conid 9 schd_type 1 t77 from e2003"},
      {[]() -> std::unique_ptr<BaseMsg> { return BlockEdit<MsgSchdBlockDelete>(77, 1000, 2000, 9); }, 9, {435, 1},
       "delete block err search block conid 9 schd_type 1 t77 from e2003"},
      {[]() -> std::unique_ptr<BaseMsg> { return TrainEdit<MsgTrainAdd>(77, 2, 1, 7); }, 7, {425, 1},
       "cannot contain more train conid 7 schd_type 1 from e2003"},
      {[]() -> std::unique_ptr<BaseMsg> { return TrainEdit<MsgTrainUpdate>(77, 2, 1, 7); }, 7, {427, 1},
       "cannot contain more train conid 7 schd_type 1 from e2003"},
      {[]() -> std::unique_ptr<BaseMsg> { return BlockEdit<MsgSchdBlockAdd>(77, 1000, 2000, 7); }, 7, {433, 1},
       "cannot contain more block conid 7 schd_type 1 from e2003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    connect.sends.clear();
    std::unique_ptr<BaseMsg> edit = c.make();
    EXPECT_EQ(Send(*edit), 0);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_THAT(Echoes(), ElementsAre(c.echo));
    EXPECT_EQ(lastEchoReserved, 0);
    EXPECT_EQ(lastEcho.conid, c.conid);
    EXPECT_EQ(lastEcho.schd_type, 1);
    EXPECT_EQ(lastEcho.index, 77);
    EXPECT_EQ(lastEcho.stamp_time, 1765000000);
    EXPECT_EQ(lastEcho.stamp_entity, kEditor);
    EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
    // A refusal must not leave an empty slot behind, or the console would count as held from then
    // on.
    EXPECT_EQ(group.FindSlot(c.conid, 1), nullptr);
    EXPECT_FALSE(TakeItem());
  }
}

TEST_F(Edits, AnEditThatDoesNotDecodeOrWhoseEchoCannotBeSentIsLogged) {
  auto add = TrainEdit<MsgTrainAdd>(77, 2);
  Bytes bytes = encoded(*add);
  // Three bytes are cut off the end, and the length in the first two bytes, low byte first, is set
  // to match. The head therefore agrees with the buffer, and it is the decoding of the body that
  // fails.
  bytes.resize(bytes.size() - 3);
  bytes[0] = uint8_t(bytes.size());
  bytes[1] = uint8_t(bytes.size() >> 8);
  EXPECT_EQ(proc->ProcessMsg(bytes.data(), headOf(bytes), kEditor), -1);
  EXPECT_TRUE(Logged("MsgTrainAdd serialize err msgid 425 msglen " + std::to_string(bytes.size()) + " from e2003"));
  EXPECT_EQ(Trains().GetCount(), 0);

  // From here the first send already fails, since one send made is more than 0. The echo is the
  // only thing a delete of an unheld train sends, so its failure becomes the result -1, and the
  // line names the edit and the code it would have carried.
  connect.failFrom = 0;
  auto missing = TrainEdit<MsgTrainDelete>(79, 2);
  EXPECT_EQ(proc->proc_msg(kEditor, *missing), -1);
  EXPECT_TRUE(Logged("send source e2003 train operator echo 426-1002 err"));
}

// An operator standing on its own takes the edits of its list, each decoded
// as its class, and passes any other id to the base.
TEST_F(Edits, AnOperatorTakesTheEditsOfItsListAsTheirClasses) {
  // The operators get the stores of (3, 1) directly, so no processor stands in front to pick a
  // slot or to filter the ids.
  cGroupTrainOperator trains(&task, group.GetTrainInfo(3, 1), &items, 3, proc->GetCollector());
  cGroupBlockOperator blocks(&task, group.GetBlockInfo(3, 1), &items, 3, proc->GetCollector());
  const struct {
    cMsgProcessor* op;
    uint16_t id;
    const char* line;
  } cases[] = {
      {&trains, 431, "MsgTrainUpdateRecord serialize err msgid 431 msglen 4 from e2003"},
      {&trains, 427, "MsgTrainUpdate serialize err msgid 427 msglen 4 from e2003"},
      {&trains, 425, "MsgTrainAdd serialize err msgid 425 msglen 4 from e2003"},
      {&trains, 426, "MsgTrainDelete serialize err msgid 426 msglen 4 from e2003"},
      {&trains, 428, "MsgTrainUpdateInfo serialize err msgid 428 msglen 4 from e2003"},
      {&trains, 430, "MsgTrainUpdateEngine serialize err msgid 430 msglen 4 from e2003"},
      {&blocks, 434, "MsgSchdBlockUpdate serialize err msgid 434 msglen 4 from e2003"},
      {&blocks, 433, "MsgSchdBlockAdd serialize err msgid 433 msglen 4 from e2003"},
      {&blocks, 435, "MsgSchdBlockDelete serialize err msgid 435 msglen 4 from e2003"},
      {&trains, 434, "recv unknown message 434 from e2003"},
      {&blocks, 425, "recv unknown message 425 from e2003"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A message of nothing but its head: length 4, then the id with its low byte first, so 431 is
    // 0xAF, 0x01. It cannot decode, and the failure line names the class that was tried, which
    // shows for each id the class it leads to. An id of the other operator gets the unknown
    // message line instead.
    const Bytes headOnly = {4, 0, uint8_t(c.id), uint8_t(c.id >> 8)};
    EXPECT_EQ(c.op->ProcessMsg(headOnly.data(), headOf(headOnly), kEditor), -1);
    EXPECT_TRUE(Logged(c.line));
  }
  // A complete edit, to show that the operator also applies what it decodes.
  const Bytes add = encoded(*TrainEdit<MsgTrainAdd>(77, 2));
  EXPECT_EQ(trains.ProcessMsg(add.data(), headOf(add), kEditor), 0);
  EXPECT_EQ(Trains().GetCount(), 1);
}

// A message that cannot be allocated refuses its one request with a line
// that names it: the edit changes nothing, an add of a held train (which
// becomes an update) is echoed as failed, and a load of a window sends no
// train. A load without a window encodes its trains straight from the
// store and needs no message of its own.
TEST_F(Edits, AMessageThatCannotBeAllocatedRefusesItsRequest) {
  HoldTrain(77, 3);
  const std::vector<Bytes> held = Snapshot();
  // With 0 allowed, the message that the bytes are decoded into cannot be made: there is no stamp
  // to echo, so the result is -1 and nobody is told. With 1 allowed the edit is decoded, and the
  // message of the other kind it turns into fails; then the sender gets code 1 and the result is
  // 0.
  struct Case {
    const char* line;
    int allowed;  // allocations before the failing one
    std::function<std::unique_ptr<BaseMsg>()> edit;
    int16_t result;
    std::vector<EchoSeen> echoes;
  };
  const Case cases[] = {
      {"create MsgTrainAdd err no memory", 0, [] { return TrainEdit<MsgTrainAdd>(78, 2); }, -1, {}},
      {"create MsgTrainUpdate err no memory", 1, [] { return TrainEdit<MsgTrainAdd>(77, 5); }, 0,
       {{MsgTrainAdd::kTypeId, 1}}},
      {"create MsgTrainAdd err no memory", 1, [] { return TrainEdit<MsgTrainUpdate>(79, 2); }, 0,
       {{MsgTrainUpdate::kTypeId, 1}}},
      {"create MsgTrainUpdate err no memory", 1,
       [] {
         auto update = std::make_unique<MsgTrainUpdateRecord>();
         update->record_count = 1;
         update->records.allocate(1);
         update->record_index.allocate(1);
         update->record_index[0] = 0;
         Stamp(update->stamp, 77, 3, 1);
         return update;
       },
       0, {{MsgTrainUpdateRecord::kTypeId, 1}}},
      {"create MsgSchdBlockDelete err no memory", 0, [] { return BlockEdit<MsgSchdBlockDelete>(5, 1000, 2000); }, -1,
       {}},
      {"create MsgSchdBlockAdd err no memory", 1, [] { return BlockEdit<MsgSchdBlockUpdate>(6, 1000, 2000); }, 0,
       {{MsgSchdBlockUpdate::kTypeId, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    connect.sends.clear();
    // The edit is built and encoded before allocations start to fail, so the allowed count is
    // spent by the processor alone.
    const Bytes bytes = encoded(*c.edit());
    int16_t result = 0;
    {
      // Lives in its own block, so allocation works again before the checks below, which make
      // messages of their own for the snapshot and the echoes.
      cFailingMsgAllocation failing(c.allowed);
      result = proc->ProcessMsg(bytes.data(), headOf(bytes), kEditor);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(Snapshot(), held);
    EXPECT_EQ(Echoes(), c.echoes);
    EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
    EXPECT_FALSE(TakeItem());
  }

  connect.sends.clear();
  MsgDataStyleReq2 load;
  load.count = 1;
  load.id[0] = 3;
  load.data_style[0] = DATA_STYLE_BASIC_TRAIN;
  // 0 to the largest 32-bit time takes in the held train, so it is the failed allocation and not
  // the window that keeps it from being sent.
  load.begin_time = 0;
  load.end_time = 0x7FFFFFFF;
  {
    cFailingMsgAllocation failing;
    proc->proc_msg(kTerminal, load);
  }
  EXPECT_TRUE(Logged("create MsgTrainData err no memory"));
  EXPECT_TRUE(connect.MessagesOf(MsgTrainData::kTypeId).empty());

  // The same failure is switched on again, but now without a window: the one held train is sent
  // all the same.
  load.begin_time = load.end_time = -1;
  {
    cFailingMsgAllocation failing;
    proc->proc_msg(kTerminal, load);
  }
  EXPECT_EQ(connect.MessagesOf(MsgTrainData::kTypeId).size(), 1u);
}

// ---------------------------------------------------------------- blocks

TEST_F(Edits, BlockAddsAndUpdatesQueueWhatChanged) {
  // A new block is queued as an insert. The cases after it change block 5 in one respect each and
  // look at which kind of update is queued.
  auto add = BlockEdit<MsgSchdBlockAdd>(5, 1000, 2000);
  EXPECT_EQ(Send(*add), 0);
  ASSERT_NE(Blocks().GetBlock(5), nullptr);
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data_type, 0);
  EXPECT_EQ(item->oper_type, 0);
  EXPECT_EQ(item->key, 5);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
  EXPECT_THAT(ReceivedBy(kOther), IsEmpty());

  // Which update is queued depends on what differs from the stored block and not on the message: a
  // text alone gives 3, also when it arrives as an add, while a moved window or another element
  // gives 2. The window case shifts the start by two days, from 1000 to -171800.
  struct Case {
    const char* name;
    bool asAdd;
    std::function<void(MsgStampedBlock&)> change;
    int oper;
  } cases[] = {
      {"text1 by an add", true, [](MsgStampedBlock& m) { std::snprintf(m.text1, sizeof m.text1, "other"); }, 3},
      {"the window", false, [](MsgStampedBlock& m) { m.start_time -= 2 * kDay; }, 2},
      {"an element", false, [](MsgStampedBlock& m) { m.elements[1] = 9; }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect.sends.clear();
    std::unique_ptr<MsgStampedBlock> edit;
    if (c.asAdd)
      edit = BlockEdit<MsgSchdBlockAdd>(5, 1000, 2000);
    else
      edit = BlockEdit<MsgSchdBlockUpdate>(5, 1000, 2000);
    c.change(*edit);
    EXPECT_EQ(Send(*edit), 0);
    // An add of a held block is logged as a change to an update; an update of one has no such line
    // to check.
    if (c.asAdd) {
      EXPECT_TRUE(Logged("recv add block b5 gpc_index 0 change to update from e2003"));
    }
    EXPECT_STREQ(Blocks().GetBlock(5)->text1, edit->text1);
    EXPECT_EQ(Blocks().GetBlock(5)->start_time, edit->start_time);
    item = TakeItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data_type, 0);
    EXPECT_EQ(item->oper_type, c.oper);
    EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
    EXPECT_THAT(ReceivedBy(kEditor), IsEmpty());
    // Back to the first block for the next case.
    HoldBlock(5, 1000, 2000);
  }

  connect.sends.clear();
  // Block 6 is not held, so the update is stored and queued as an insert, as with trains.
  auto update = BlockEdit<MsgSchdBlockUpdate>(6, 1000, 2000);
  EXPECT_EQ(Send(*update), 0);
  EXPECT_TRUE(Logged("recv update block b6 gpc_index 0 change to insert from e2003"));
  EXPECT_NE(Blocks().GetBlock(6), nullptr);
  item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->oper_type, 0);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
}

TEST(BlockChangeFlags, ElementsAndWindow) {
  // Tests the comparison on its own, with the windows written by hand instead of calculated, so
  // that a case can change one end without touching the times.
  cBlockDef stored;
  stored.element_count = 2;
  stored.elements[0] = 7;
  stored.elements[1] = 8;
  stored.elements[2] = 1;  // beyond the count: not compared
  stored.window_min = 2026010101;
  stored.window_max = 2026010102;
  struct Case {
    std::function<void(cBlockDef&)> change;
    int32_t flags;
  } cases[] = {
      {[](cBlockDef& b) { std::snprintf(b.text1, sizeof b.text1, "x"); }, 0},
      {[](cBlockDef& b) { b.elements[2] = 5; }, 0},
      {[](cBlockDef& b) { b.elements[1] = 9; }, kBlockElementsChanged},
      {[](cBlockDef& b) { b.element_count = 3; }, kBlockElementsChanged},
      {[](cBlockDef& b) { b.window_max = 2026010201; }, kBlockWindowChanged},
      {[](cBlockDef& b) { b.window_min = 0, b.elements[0] = 0; }, kBlockElementsChanged | kBlockWindowChanged},
  };
  for (const Case& c : cases) {
    cBlockDef next = stored;
    // If copying dropped the window, the cases without a window change would fail for a reason
    // that has nothing to do with them.
    EXPECT_EQ(next.window_min, stored.window_min);  // a copy keeps the window
    c.change(next);
    EXPECT_EQ(block_change_flags(stored, next), c.flags);
  }
}

TEST_F(Edits, BlockDeletesAndAFullBlockStore) {
  HoldBlock(5, 1000, 2000);
  // A block that is not held is echoed with 1, where a train that is not held gets 1002.
  auto missing = BlockEdit<MsgSchdBlockDelete>(7, 1000, 2000);
  EXPECT_EQ(Send(*missing), 0);
  EXPECT_FALSE(TakeItem());
  EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
  EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{435, 1}));
  EXPECT_EQ(lastEcho.index, 7);

  connect.sends.clear();
  auto held = BlockEdit<MsgSchdBlockDelete>(5, 1000, 2000);
  EXPECT_EQ(Send(*held), 0);
  EXPECT_EQ(Blocks().GetBlock(5), nullptr);
  std::optional<ItemSeen> item = TakeItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->oper_type, 1);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));

  // Block 5 has just been deleted, so these three fill the store to its limit, and the add of
  // block 9 needs a fourth place.
  for (int32_t i = 0; i < kBlocksPerSlot; ++i) HoldBlock(20 + i, 1000, 2000);
  connect.sends.clear();
  const std::vector<Bytes> before = Snapshot();
  auto add = BlockEdit<MsgSchdBlockAdd>(9, 1000, 2000);
  EXPECT_EQ(Send(*add), 0);
  EXPECT_TRUE(Logged("insert scheduleblock into mem block b9 starttime 1000 endtime 2000 type 2 flag 0 err from e2003"));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(TakeItem());
  EXPECT_THAT(ReceivedBy(kTerminal), IsEmpty());
  EXPECT_THAT(Echoes(), ElementsAre(EchoSeen{433, 1}));
}

// ---------------------------------------------------------------- edits whose item cannot be queued

struct EveryEdit {
  // One way an edit can end in the item table, with what its failure must show. The id is the one
  // in the echo, which for a record update is 427 and not its own 431: by then it has become an
  // update of the whole train, and it is that update which fails.
  const char* name;
  std::function<std::unique_ptr<BaseMsg>()> make;
  int msg_id;
  const char* label;      // of the database layer's line
  const char* operLine;   // the operator's own line
};

// The indexes fit the schedule that ExpectEveryEditRefusedWhole sets up: train 77 and block 5 are
// held, train 78 and block 8 are not. Adds and updates are listed for both, since each takes the
// insert or the update path depending on the store, and the two paths have to be undone
// differently.
std::vector<EveryEdit> EveryEditOf() {
  auto records = [] {
    auto m = std::make_unique<MsgTrainUpdateRecord>();
    Stamp(m->stamp, 77, 3, 1);
    m->record_count = 1;
    m->allocateRecords(1);
    // Position 2 exists because train 77 is held with five records; with fewer, the update would
    // be refused before it reached the item table.
    m->record_index[0] = 2;
    m->records[0].station = 399;
    return m;
  };
  auto info = [] {
    auto m = std::make_unique<MsgTrainUpdateInfo>();
    std::snprintf(m->train_id, sizeof m->train_id, "NEW");
    m->setNote("another comment");
    Stamp(m->stamp, 77, 3, 1);
    return m;
  };
  auto engines = [] {
    auto m = std::make_unique<MsgTrainUpdateEngine>();
    MsgTrainEngineInfo e[2];
    std::snprintf(e[0].id1, 10, "N0");
    std::snprintf(e[1].id1, 10, "N1");
    m->setEngines(2, e);
    Stamp(m->stamp, 77, 3, 1);
    return m;
  };
  return {
      {"add of a new train", [] { return TrainEdit<MsgTrainAdd>(78, 2); }, 425, "insert train",
       "insert train into db item t78 err"},
      {"add as a replacement", [] { return TrainEdit<MsgTrainAdd>(77, 3); }, 425, "update train",
       "db item update train t77 err"},
      {"update", [] { return TrainEdit<MsgTrainUpdate>(77, 4); }, 427, "update train", "db item update train t77 err"},
      {"update as an insert", [] { return TrainEdit<MsgTrainUpdate>(78, 4); }, 427, "insert train",
       "insert train into db item t78 err"},
      {"delete", [] { return TrainEdit<MsgTrainDelete>(77, 5); }, 426, "delete train",
       "db item deletet train t77 err"},
      {"header update", info, 428, "update traininfo", "db item update train info t77 err"},
      {"engine update", engines, 430, "update engineinfo", "db item update engine t77 err"},
      {"record update", records, 427, "update train", "db item update train t77 err"},
      {"block add", [] { return BlockEdit<MsgSchdBlockAdd>(8, 1000, 2000); }, 433, "insert",
       "insert scheduleblock into dbitem block b8 starttime 1000 endtime 2000 type 2 flag 0 err from e2003"},
      {"block add as a replacement", [] { return BlockEdit<MsgSchdBlockAdd>(5, 1000, 9000); }, 433, "update",
       "dbitem update schdblock block b5 starttime 1000 endtime 9000 type 2 flag 0 err from e2003"},
      {"block update", [] { return BlockEdit<MsgSchdBlockUpdate>(5, 1000, 9000); }, 434, "update",
       "dbitem update schdblock block b5 starttime 1000 endtime 9000 type 2 flag 0 err from e2003"},
      {"block update as an insert", [] { return BlockEdit<MsgSchdBlockUpdate>(8, 1000, 9000); }, 434, "insert",
       "insert scheduleblock into dbitem block b8 starttime 1000 endtime 9000 type 2 flag 0 err from e2003"},
      {"block delete", [] { return BlockEdit<MsgSchdBlockDelete>(5, 1000, 2000); }, 435, "delete",
       "dbitem deletet schdblock b5 err"},
  };
}

// A table whose items take 64 bytes of payload: no edit fits.
class TightItems : public Edits {
 protected:
  // 64 is the payload length the table is made with, which an edit must exceed to fail here. The
  // table itself stays empty, so it is the conversion into the item and not the lack of an entry
  // that refuses.
  TightItems() : Edits(64) {}
};

// A table of two entries, both taken by other trains.
class FullItems : public Edits {
 protected:
  FullItems() : Edits(cDBItem::kDefaultLangLength, 2) {}
  void SetUp() override {
    // The base comes first and prepares the processor. The two entries then go straight into the
    // table, so trains 901 and 902 are pending without being held in the store, and another key
    // finds no entry free.
    Edits::SetUp();
    auto other = TrainEdit<MsgTrainAdd>(901, 1);
    cTrainTextDef train;
    for (int32_t key : {901, 902}) ASSERT_EQ(items.AddInsertTrain(&task, key, *other, train), 0);
  }
};

// Every edit of both operators on a schedule that holds t11, t77 (five
// records), t12, b4 and b5 is refused whole: the store as it was, train by
// train in its order and block by block, nothing pending, nothing passed
// on, the echo with the edit's id and 1, and the database layer's line
// followed by the operator's.
void ExpectEveryEditRefusedWhole(Edits& t, const std::string& dbLineOf, const char* dbLineEnd) {
  // Train 77 is put between two others, so a refused delete or replacement that returned it to the
  // end would change the order. Its five records are what the record update needs.
  for (int32_t index : {11, 77, 12}) t.HoldTrain(index, index == 77 ? 5 : 1);
  for (int32_t index : {4, 5}) t.HoldBlock(index, 1000, 2000);
  for (const EveryEdit& e : EveryEditOf()) {
    SCOPED_TRACE(e.name);
    t.connect.sends.clear();
    const std::vector<Bytes> before = t.Snapshot();
    const std::vector<int32_t> order = t.TrainOrder();
    // 0 in the tight table and 2 in the full one; in both the refused edit must leave the number
    // as it is.
    const int32_t pending = t.items.GetCount();
    std::unique_ptr<BaseMsg> edit = e.make();
    EXPECT_EQ(t.Send(*edit), 0);
    EXPECT_EQ(t.Snapshot(), before);
    EXPECT_EQ(t.TrainOrder(), order);
    EXPECT_EQ(t.items.GetCount(), pending);
    EXPECT_THAT(t.ReceivedBy(kTerminal), IsEmpty());
    EXPECT_THAT(t.Echoes(), ElementsAre(EchoSeen{e.msg_id, 1}));

    const std::vector<std::string> lines = t.log.Texts();
    // Finds the last line with this beginning. The log grows over the cases and labels such as
    // update train repeat, so an earlier match could belong to another edit. The loop counts i
    // down before its use, so an empty log ends it at once and gives -1.
    auto last = [&](const std::string& prefix) {
      for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].rfind("[BASIC_SCHD]:" + prefix, 0) == 0) return int(i);
      return -1;
    };
    // The label goes between the two parts, as in "add insert train into db item err t". What
    // follows in the real line is a number, so just the beginning is compared.
    const std::string dbLine = dbLineOf + e.label + dbLineEnd;
    const int db = last(dbLine);
    EXPECT_GE(db, 0) << dbLine;
    // The operator's line must come directly after the database layer's. If both were absent this
    // would fail as well, because -1 is not 0.
    EXPECT_EQ(last(e.operLine), db + 1) << e.operLine;
  }
}

TEST_F(TightItems, AnEditTooLongForAnItemChangesNothing) {
  // The store is changed before or without a queued item just as in the full table, but here the
  // failure comes from the length: the line gives the maximum of 64 and then the length needed.
  ExpectEveryEditRefusedWhole(*this, "fatal err convert ", " into dblang max len 64 need ");
}

TEST_F(FullItems, AnEditWhoseItemFindsTheTableFullIsPutBack) {
  // Here the items would fit but find no free entry, so an edit already applied to the store has
  // to be taken back, with its place in the order.
  ExpectEveryEditRefusedWhole(*this, "add ", " into db item err t");
}

TEST_F(FullItems, AnEditWhoseKeyIsPendingIsMergedIntoItsEntry) {
  // Two more keys would not fit; the pending train's does.
  auto add = TrainEdit<MsgTrainAdd>(901, 2);
  // Train 901 is not in the store, so the add inserts it there. Its key is already waiting in the
  // table, so the item joins that entry and the count stays at 2, although a new key would have
  // been refused.
  EXPECT_EQ(Send(*add), 0);
  EXPECT_NE(Read(901), nullptr);
  EXPECT_EQ(items.GetCount(), 2);
  EXPECT_THAT(ReceivedBy(kTerminal), ElementsAre(sent));
  EXPECT_THAT(ReceivedBy(kEditor), IsEmpty());
}

}  // namespace
