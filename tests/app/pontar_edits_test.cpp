// pontar end to end with edits: terminals of the client library send train
// and block edits to a running pontar and watch what reaches whom. Console
// 4's files are console 3's first 24 trains; ForceReadDBCount is high, so
// that loads answer from memory and show the edits. Where a terminal must
// receive nothing, a later message that it does receive shows it: pontar
// sends to one terminal in order, so what it had sent before would have
// come first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "message/schedule/schedule_msg_ids.h"
#include "schedule/schedule_convert.h"
#include "tests/app/pontar_fixture.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int32_t kA = 2001, kB = 2002, kW = 2003, kS = 2004;

template <class Edit>
std::unique_ptr<Edit> BlockEdit(int32_t index, int32_t start, uint8_t conid, int32_t sender, int32_t time = 1) {
  auto edit = std::make_unique<Edit>();
  edit->start_time = start;
  edit->end_time = start + 1800;
  edit->type = 1;
  std::snprintf(edit->text1, sizeof edit->text1, "B%d-%d", index, time);
  edit->element_count = 2;
  edit->elements[0] = 301;
  edit->elements[1] = uint16_t(302 + time % 7);
  SetStamp(edit->stamp, conid, 1, index, sender, time);
  return edit;
}

cLoadRequest Both(uint8_t conid) {
  cLoadRequest request;
  request.conid = conid;
  request.blocks = true;
  return request;
}

std::vector<int32_t> BlockIndexes(const cLoadAnswer::Transfer& blocks) {
  std::vector<int32_t> out;
  for (const cTerminalMessage& m : blocks.items) {
    auto block = std::make_unique<MsgSchdBlockData>();
    if (Decode(m, *block)) out.push_back(block->stamp.index);
  }
  return out;
}

int EditsAmong(const std::vector<cTerminalMessage>& messages) {
  int edits = 0;
  for (const cTerminalMessage& m : messages) edits += IsEditOrEcho(m.id) ? 1 : 0;
  return edits;
}

class PontarEdits : public PontarProcess {
 protected:
  void SetUp() override {
    PontarProcess::SetUp();
    run->SetKey("ForceReadDBCount", "1000");
    CopyConsole(*run, 3, 4, 24);
  }

  // A registered for (3, 1) by its load of console 3, B for (4, 1), W for
  // every console by a load of console 255, which has no files: the error
  // end answers W, and W is registered all the same.
  void OpenTerminals() {
    Start();
    Open(a, kA);
    Open(b, kB);
    Open(w, kW);
    ASSERT_TRUE(a.Load(kPontar, Both(3), &loadA));
    ASSERT_EQ(loadA.trains.end.getCount(), 48);
    cLoadAnswer answer;
    ASSERT_TRUE(b.Load(kPontar, Both(4), &answer));
    ASSERT_EQ(answer.trains.end.getCount(), 24);
    ASSERT_TRUE(w.Load(kPontar, Both(255), &answer));
    ASSERT_EQ(answer.trains.end.getCount(), 0xFFFF);
    ASSERT_EQ(answer.blocks.end.getCount(), 0xFFFF);
  }

  // Each terminal's next edit or echo is these bytes.
  void ExpectNext(std::initializer_list<cTerminalClient*> terminals, const std::vector<uint8_t>& bytes) {
    for (cTerminalClient* terminal : terminals) {
      cTerminalMessage m;
      ASSERT_TRUE(NextEdit(*terminal, &m)) << "e" << terminal->GetEntity();
      EXPECT_EQ(m.bytes, bytes) << "e" << terminal->GetEntity() << " got " << m.id;
    }
  }

  // Sends the edit and waits for it to come back to the sender.
  void Apply(cTerminalClient& sender, BaseMsg& edit, std::initializer_list<cTerminalClient*> others = {}) {
    const std::vector<uint8_t> bytes = Encode(edit);
    ASSERT_TRUE(sender.Send(kPontar, edit));
    ExpectNext({&sender}, bytes);
    ExpectNext(others, bytes);
  }

  cTerminalClient a, b, w;
  cLoadAnswer loadA;
};

// Applied edits go to the terminals registered for their schedule, as
// they were sent; a refused one to its sender alone; the previous
// schedule's edits to none of those registered for the basic one.
TEST_F(PontarEdits, EditsReachTheTerminalsRegisteredForTheirSchedule) {
  OpenTerminals();
  auto train = TrainEdit<MsgTrainAdd>(loadA.trains, 1, 500, 3, kA);
  ASSERT_TRUE(train);
  Apply(a, *train, {&w});
  auto block = BlockEdit<MsgSchdBlockAdd>(5, 3600, 3, kA);
  Apply(a, *block, {&w});
  EXPECT_TRUE(run->WaitForLog("insert conid 3 t500 "));
  EXPECT_TRUE(run->WaitForLog("insert conid 3 block b5 into db"));

  // B had none of it, and its load of console 3 holds both.
  cLoadAnswer seen;
  ASSERT_TRUE(b.Load(kPontar, Both(3), &seen));
  EXPECT_EQ(EditsAmong(seen.others), 0);
  EXPECT_THAT(Indexes(seen.trains), testing::Contains(500));
  EXPECT_EQ(seen.trains.end.getCount(), 49);
  EXPECT_THAT(BlockIndexes(seen.blocks), ElementsAre(5));

  // The previous schedule: applied, and sent to nobody here. B is now
  // registered for (3, 1) too.
  auto previous = TrainEdit<MsgTrainAdd>(loadA.trains, 2, 501, 3, kA, 1, 2);
  ASSERT_TRUE(a.Send(kPontar, *previous));
  auto marker = TrainEdit<MsgTrainAdd>(loadA.trains, 3, 502, 3, kA);
  Apply(a, *marker, {&w, &b});
  EXPECT_TRUE(run->WaitForLog("insert conid 3 t501 "));

  // Station records of train 500: the whole train comes back, record 2
  // changed and the others as they were.
  auto records = std::make_unique<MsgTrainUpdateRecord>();
  SetStamp(records->stamp, 3, 1, 500, kA, 2);
  records->record_count = 1;
  ASSERT_TRUE(records->allocateRecords(1));
  records->records[0].copyFrom(train->records[2]);
  records->records[0].depart_time += 120;
  records->record_index[0] = 2;
  ASSERT_TRUE(a.Send(kPontar, *records));
  for (cTerminalClient* terminal : {&a, &w}) {
    cTerminalMessage m;
    ASSERT_TRUE(NextEdit(*terminal, &m));
    auto whole = std::make_unique<MsgTrainUpdate>();
    ASSERT_EQ(m.id, MsgTrainUpdate::kTypeId);
    ASSERT_TRUE(Decode(m, *whole));
    EXPECT_EQ(whole->stamp.index, 500);
    EXPECT_EQ(whole->stamp.stamp_time, 2);
    ASSERT_EQ(whole->record_count, train->record_count);
    for (int r = 0; r < whole->record_count; ++r)
      EXPECT_EQ(whole->records[size_t(r)].depart_time,
                train->records[size_t(r)].depart_time + (r == 2 ? 120 : 0)) << r;
  }
  cTerminalMessage ignored;
  ASSERT_TRUE(NextEdit(b, &ignored));

  // B deletes a train that (4, 1) does not hold: the echo to B alone,
  // with B's stamp.
  auto missing = TrainEdit<MsgTrainDelete>(loadA.trains, 1, 999, 4, kB, 77);
  ASSERT_TRUE(b.Send(kPontar, *missing));
  cTerminalMessage m;
  ASSERT_TRUE(NextEdit(b, &m));
  MsgSchdMsgEcho echo;
  ASSERT_EQ(m.id, MsgSchdMsgEcho::kTypeId);
  ASSERT_TRUE(Decode(m, echo));
  EXPECT_EQ(echo.reserved, 0);
  EXPECT_EQ(echo.msg_id, MsgTrainDelete::kTypeId);
  EXPECT_EQ(echo.result, 1002);
  EXPECT_EQ(echo.stamp.conid, 4);
  EXPECT_EQ(echo.stamp.schd_type, 1);
  EXPECT_EQ(echo.stamp.index, 999);
  EXPECT_EQ(echo.stamp.stamp_time, 77);
  EXPECT_EQ(echo.stamp.stamp_entity, kB);

  // Console 7 has no slot: a header update and a block delete for it are
  // echoed to B all the same, with the codes of a train or block not held.
  auto header = std::make_unique<MsgTrainUpdateInfo>();
  header->copyFrom(train->info);
  SetStamp(header->stamp, 7, 1, 500, kB, 78);
  auto blockDelete = BlockEdit<MsgSchdBlockDelete>(5, 3600, 7, kB, 79);
  const struct {
    BaseMsg* edit;
    uint16_t msgId;
    int32_t result;
    int32_t index;
    int32_t time;
  } noSlot[] = {{header.get(), MsgTrainUpdateInfo::kTypeId, 1002, 500, 78},
                {blockDelete.get(), MsgSchdBlockDelete::kTypeId, 1, 5, 79}};
  for (const auto& c : noSlot) {
    SCOPED_TRACE(c.msgId);
    ASSERT_TRUE(b.Send(kPontar, *c.edit));
    ASSERT_TRUE(NextEdit(b, &m));
    ASSERT_EQ(m.id, MsgSchdMsgEcho::kTypeId);
    ASSERT_TRUE(Decode(m, echo));
    EXPECT_EQ(echo.msg_id, c.msgId);
    EXPECT_EQ(echo.result, c.result);
    EXPECT_EQ(echo.stamp.conid, 7);
    EXPECT_EQ(echo.stamp.index, c.index);
    EXPECT_EQ(echo.stamp.stamp_time, c.time);
    EXPECT_EQ(echo.stamp.stamp_entity, kB);
  }
  marker = TrainEdit<MsgTrainAdd>(loadA.trains, 4, 503, 3, kA);
  {
    SCOPED_TRACE("after the refused edits");
    Apply(a, *marker, {&w, &b});
  }

  // A closes its registration: its later edits reach W, not A.
  auto close = std::make_unique<MsgDataStyleReq2>();
  close->count = 1;
  close->id[0] = 3;
  close->close[0] = 1;
  close->data_style[0] = DATA_STYLE_BASIC_TRAIN | DATA_STYLE_BASIC_BLOCK;
  close->begin_time = close->end_time = -1;
  ASSERT_TRUE(a.Send(kPontar, *close));
  auto late = TrainEdit<MsgTrainAdd>(loadA.trains, 5, 504, 3, kA);
  ASSERT_TRUE(a.Send(kPontar, *late));
  // A's posts leave as A's client pumps: within the load that follows.
  ASSERT_TRUE(a.Load(kPontar, Both(4), &seen));
  EXPECT_EQ(EditsAmong(seen.others), 0);
  ExpectNext({&w, &b}, Encode(*late));
}

// W's load of console 3 registers it for (3, 1) beside its registration
// for every console: an edit of console 3 reaches it once.
TEST_F(PontarEdits, ATerminalRegisteredTwiceForAnEditGetsItOnce) {
  OpenTerminals();
  cLoadAnswer again;
  ASSERT_TRUE(w.Load(kPontar, Both(3), &again));
  auto first = TrainEdit<MsgTrainAdd>(loadA.trains, 1, 500, 3, kA);
  auto second = TrainEdit<MsgTrainAdd>(loadA.trains, 2, 501, 3, kA);
  Apply(a, *first, {&w});
  // W's next edit is the second one, not the first again.
  Apply(a, *second, {&w});
}

// A reload from the files keeps the blocks that edits made, and answers
// with them; an archive stream shows the files whatever memory holds.
TEST_F(PontarEdits, AReloadAnswersTheBlocksOfEdits) {
  OpenTerminals();
  auto block = BlockEdit<MsgSchdBlockAdd>(5, 3600, 3, kA);
  Apply(a, *block, {&w});
  auto train = TrainEdit<MsgTrainAdd>(loadA.trains, 1, 500, 3, kA);
  Apply(a, *train, {&w});

  std::vector<cLoadAnswer::Transfer> streams;
  ASSERT_TRUE(a.Request(kPontar, *MakeArchiveRequest(3, 1, -1, -1), 1, &streams));
  EXPECT_EQ(Indexes(streams[0]), Indexes(loadA.trains));

  MarkFiles(60);
  const std::string control = run->Path("log/update_basic.basic.03");
  run->Write("log/update_basic.basic.03", "");
  cLoadAnswer reload;
  ASSERT_TRUE(a.Load(kPontar, Both(3), &reload));
  EXPECT_EQ(MarkOf(reload.trains), 60);  // read from the files
  EXPECT_EQ(Indexes(reload.trains), Indexes(loadA.trains));
  EXPECT_FALSE(std::filesystem::exists(control));
  ASSERT_EQ(reload.blocks.items.size(), 1u);
  MsgSchdBlockData data;
  ASSERT_TRUE(Decode(reload.blocks.items[0], data));
  EXPECT_EQ(data.stamp.index, 5);
  EXPECT_STREQ(data.text1, block->text1);
  EXPECT_EQ(data.start_time, block->start_time);

  MarkFiles(61);
  cLoadAnswer memory;
  ASSERT_TRUE(a.Load(kPontar, Both(3), &memory));
  EXPECT_EQ(MarkOf(memory.trains), 60);
  ASSERT_EQ(memory.blocks.items.size(), 1u);
  EXPECT_EQ(WithoutTime(memory.blocks.items[0].bytes), WithoutTime(reload.blocks.items[0].bytes));
}

// A station request registers its requester under its console, whatever
// the low byte of the station (here 4).
TEST_F(PontarEdits, AStationRequestIsRegisteredUnderItsConsole) {
  OpenTerminals();
  cTerminalClient s;
  Open(s, kS);
  std::vector<cLoadAnswer::Transfer> answer;
  ASSERT_TRUE(s.Request(kPontar, *MakeStationRequest(3, 0x0104, 1, -1, -1), 1, &answer));
  auto four = TrainEdit<MsgTrainAdd>(loadA.trains, 1, 600, 4, kB);
  Apply(b, *four, {&w});
  auto three = TrainEdit<MsgTrainAdd>(loadA.trains, 1, 601, 3, kA);
  Apply(a, *three, {&w, &s});
}

// An edit whose database item is longer than DBLangLength is refused
// whole: an echo to its sender, nothing to the others, memory unchanged.
TEST_F(PontarEdits, AnEditAboveDBLangLengthIsRefusedWhole) {
  run->SetKey("DBLangLength", "1024");
  OpenTerminals();
  auto big = TrainEdit<MsgTrainAdd>(loadA.trains, 1, 700, 3, kA, 5);
  ASSERT_TRUE(big);
  {
    // Twenty records: the train's, then copies of its last one.
    const int held = big->record_count;
    MsgArray<MsgTrainRecord> records;
    ASSERT_TRUE(records.allocate(20));
    for (int r = 0; r < 20; ++r) records[size_t(r)].copyFrom(big->records[size_t(r < held ? r : held - 1)]);
    big->records = std::move(records);
    big->record_count = big->info.rec_count = 20;
  }
  ASSERT_TRUE(a.Send(kPontar, *big));
  cTerminalMessage m;
  ASSERT_TRUE(NextEdit(a, &m));
  MsgSchdMsgEcho echo;
  ASSERT_TRUE(m.id == MsgSchdMsgEcho::kTypeId && Decode(m, echo)) << m.id;
  EXPECT_EQ(echo.msg_id, MsgTrainAdd::kTypeId);
  EXPECT_EQ(echo.result, 1);
  EXPECT_EQ(echo.stamp.index, 700);
  EXPECT_EQ(echo.stamp.stamp_time, 5);
  EXPECT_TRUE(run->WaitForLog("into dblang max len 1024 need "));

  // A block fits: W's next edit is that block.
  auto block = BlockEdit<MsgSchdBlockAdd>(9, 3600, 3, kA);
  Apply(a, *block, {&w});
  cLoadAnswer after;
  ASSERT_TRUE(a.Load(kPontar, Both(3), &after));
  ASSERT_EQ(after.trains.items.size(), loadA.trains.items.size());
  for (size_t i = 0; i < after.trains.items.size(); ++i)
    EXPECT_EQ(WithoutTime(after.trains.items[i].bytes), WithoutTime(loadA.trains.items[i].bytes)) << i;
}

// ---------------------------------------------------------------- consistency

// A terminal's view of one schedule: its trains and blocks by index, each
// as the message that carried it last.
class cScheduleView {
 public:
  // A load's transfers, then whatever came beside them.
  bool Take(const cLoadAnswer& load) {
    for (const cTerminalMessage& m : load.trains.items)
      if (!FoldWhole<MsgTrainData>(m, m_trains, nullptr)) return false;
    for (const cTerminalMessage& m : load.blocks.items)
      if (!FoldWhole<MsgSchdBlockData>(m, m_blocks, nullptr)) return false;
    for (const cTerminalMessage& m : load.others)
      if (IsEditOrEcho(m.id) && !Fold(m, nullptr)) return false;
    return true;
  }

  // Folds one edit or echo in as a terminal applies it; *stamp is its
  // stamp. False for a message that does not decode.
  bool Fold(const cTerminalMessage& m, MsgSchdStamp* stamp) {
    switch (m.id) {
      case MsgTrainAdd::kTypeId:
        return FoldWhole<MsgTrainAdd>(m, m_trains, stamp);
      case MsgTrainUpdate::kTypeId:
        return FoldWhole<MsgTrainUpdate>(m, m_trains, stamp);
      case MsgTrainDelete::kTypeId:
        return FoldDelete<MsgTrainDelete>(m, m_trains, stamp);
      case MsgTrainUpdateInfo::kTypeId: {
        auto edit = std::make_unique<MsgTrainUpdateInfo>();
        if (!Decode(m, *edit)) return false;
        if (auto held = m_trains.find(edit->stamp.index); held != m_trains.end()) held->second->info.copyFrom(*edit);
        return Took(edit->stamp, stamp);
      }
      case MsgTrainUpdateEngine::kTypeId: {
        auto edit = std::make_unique<MsgTrainUpdateEngine>();
        if (!Decode(m, *edit)) return false;
        if (auto held = m_trains.find(edit->stamp.index); held != m_trains.end()) {
          MsgTrain& train = *held->second;
          train.engine_count = edit->engine_count;
          train.engines.clear();
          if (edit->engine_count > 0 && !train.engines.allocate(edit->engine_count)) return false;
          for (int i = 0; i < edit->engine_count; ++i) train.engines[size_t(i)].copyFrom(edit->engines[size_t(i)]);
        }
        return Took(edit->stamp, stamp);
      }
      case MsgSchdBlockAdd::kTypeId:
        return FoldWhole<MsgSchdBlockAdd>(m, m_blocks, stamp);
      case MsgSchdBlockUpdate::kTypeId:
        return FoldWhole<MsgSchdBlockUpdate>(m, m_blocks, stamp);
      case MsgSchdBlockDelete::kTypeId:
        return FoldDelete<MsgSchdBlockDelete>(m, m_blocks, stamp);
      case MsgSchdMsgEcho::kTypeId: {
        MsgSchdMsgEcho echo;
        if (!Decode(m, echo)) return false;
        return Took(echo.stamp, stamp);
      }
      default:
        return false;
    }
  }

  const MsgTrainUpdate* Train(int32_t index) const {
    auto held = m_trains.find(index);
    return held == m_trains.end() ? nullptr : held->second.get();
  }

  // What differs from another view, train by train and block by block,
  // in the form a stored train or block takes (no comment, a block's
  // note as its text): empty when nothing does.
  std::string Differences(const cScheduleView& other) const {
    std::string out;
    Compare(Forms(m_trains), Forms(other.m_trains), "t", &out);
    Compare(Forms(m_blocks), Forms(other.m_blocks), "b", &out);
    return out;
  }

 private:
  static bool Took(const MsgSchdStamp& from, MsgSchdStamp* to) {
    if (to) to->copyFrom(from);
    return true;
  }
  // An add or update: the message becomes what is held.
  template <class Edit, class Held>
  static bool FoldWhole(const cTerminalMessage& m, std::map<int32_t, std::unique_ptr<Held>>& into,
                        MsgSchdStamp* stamp) {
    auto edit = std::make_unique<Edit>();
    if (!Decode(m, *edit)) return false;
    into[edit->stamp.index] = std::make_unique<Held>(*edit);
    return Took(edit->stamp, stamp);
  }
  template <class Edit, class Held>
  static bool FoldDelete(const cTerminalMessage& m, std::map<int32_t, std::unique_ptr<Held>>& from,
                         MsgSchdStamp* stamp) {
    auto edit = std::make_unique<Edit>();
    if (!Decode(m, *edit)) return false;
    from.erase(edit->stamp.index);
    return Took(edit->stamp, stamp);
  }

  static std::vector<uint8_t> Form(const MsgTrain& train) {
    auto def = std::make_unique<cTrainTextDef>();
    auto out = std::make_unique<MsgTrainData>();
    if (train_def_from_msg(*def, train) != 0 || train_def_to_msg(*out, *def) != 0) return {};
    return Encode(*out);
  }
  static std::vector<uint8_t> Form(const MsgSchdBlock& block) {
    cBlockDef def;
    auto out = std::make_unique<MsgSchdBlockData>();
    if (block_def_from_msg(def, block) != 0 || block_def_to_msg(*out, def) != 0) return {};
    return Encode(*out);
  }
  template <class Held>
  static std::map<int32_t, std::vector<uint8_t>> Forms(const std::map<int32_t, std::unique_ptr<Held>>& held) {
    std::map<int32_t, std::vector<uint8_t>> out;
    for (const auto& [index, msg] : held) out[index] = Form(*msg);
    return out;
  }
  static void Compare(const std::map<int32_t, std::vector<uint8_t>>& mine,
                      const std::map<int32_t, std::vector<uint8_t>>& theirs, const char* kind, std::string* out) {
    for (const auto& [index, form] : mine) {
      auto other = theirs.find(index);
      if (other == theirs.end())
        *out += std::string(" ") + kind + std::to_string(index) + " only here;";
      else if (other->second != form || form.empty())
        *out += std::string(" ") + kind + std::to_string(index) + " differs;";
    }
    for (const auto& [index, form] : theirs)
      if (mine.find(index) == mine.end()) *out += std::string(" ") + kind + std::to_string(index) + " missing;";
  }

  std::map<int32_t, std::unique_ptr<MsgTrainUpdate>> m_trains;
  std::map<int32_t, std::unique_ptr<MsgSchdBlockUpdate>> m_blocks;
};

// One terminal's stream of mixed edits of (3, 1), each stamped with the
// terminal and its number, built from the files' trains: a train index
// always takes the shape of one train of the files, so that a header or a
// record update fits whichever version of it is held.
class cEditStream {
 public:
  cEditStream(const cScheduleView& files, int32_t entity) : m_files(files), m_entity(entity), m_random(entity) {}

  // The trains edited: ten of the files and ten new ones.
  static int32_t TrainIndex(int pick) { return pick < 10 ? 1 + pick : 100 + pick - 10; }
  static int32_t ShapeOf(int32_t index) { return index < 100 ? index : 11 + index - 100; }

  std::unique_ptr<BaseMsg> Next(int32_t number) {
    const int32_t index = TrainIndex(int(m_random() % 20));
    const int32_t blockIndex = 1 + int32_t(m_random() % 10);
    const int kind = int(m_random() % 100);
    if (kind < 14) return WholeTrain<MsgTrainAdd>(index, number);
    if (kind < 28) return WholeTrain<MsgTrainUpdate>(index, number);
    if (kind < 36) return WholeTrain<MsgTrainDelete>(index, number);
    const MsgTrainUpdate& shape = *m_files.Train(ShapeOf(index));
    if (kind < 50) {
      auto edit = std::make_unique<MsgTrainUpdateInfo>();
      edit->copyFrom(shape.info);
      edit->train_index = index;
      edit->train_type = uint8_t(number % 200);
      edit->int3 = number;
      SetStamp(edit->stamp, 3, 1, index, m_entity, number);
      return edit;
    }
    if (kind < 60) {
      auto edit = std::make_unique<MsgTrainUpdateEngine>();
      MsgTrainEngineInfo engine;
      std::snprintf(engine.id1, sizeof engine.id1, "L%d-%d", m_entity % 100, number);
      engine.int1 = number;
      edit->setEngines(1, &engine);
      SetStamp(edit->stamp, 3, 1, index, m_entity, number);
      return edit;
    }
    if (kind < 74) {
      auto edit = std::make_unique<MsgTrainUpdateRecord>();
      const int at = number % shape.record_count;
      edit->record_count = 1;
      edit->allocateRecords(1);
      edit->records[0].copyFrom(shape.records[size_t(at)]);
      if (edit->records[0].depart_time >= 0) edit->records[0].depart_time += number;
      edit->record_index[0] = int16_t(at);
      SetStamp(edit->stamp, 3, 1, index, m_entity, number);
      return edit;
    }
    if (kind < 86) return BlockEdit<MsgSchdBlockAdd>(blockIndex, 600 * number, 3, m_entity, number);
    if (kind < 95) return BlockEdit<MsgSchdBlockUpdate>(blockIndex, 600 * number, 3, m_entity, number);
    return BlockEdit<MsgSchdBlockDelete>(blockIndex, 0, 3, m_entity, number);
  }

  // A train of the terminal's own that nobody else edits.
  std::unique_ptr<BaseMsg> Marker(int32_t number) const {
    auto edit = std::make_unique<MsgTrainAdd>(*m_files.Train(1));
    edit->info.train_index = 900 + m_entity % 100;
    SetStamp(edit->stamp, 3, 1, edit->info.train_index, m_entity, number);
    return edit;
  }

 private:
  template <class Edit>
  std::unique_ptr<BaseMsg> WholeTrain(int32_t index, int32_t number) const {
    auto edit = std::make_unique<Edit>(*m_files.Train(ShapeOf(index)));
    edit->info.train_index = index;
    edit->info.train_type = uint8_t(number % 200);
    std::snprintf(edit->info.train_id, sizeof edit->info.train_id, "E%d-%d", index, number);
    if (edit->records[0].arrive_time >= 0) edit->records[0].arrive_time += number % 60;
    SetStamp(edit->stamp, 3, 1, index, m_entity, number);
    return edit;
  }

  const cScheduleView& m_files;
  int32_t m_entity;
  std::mt19937 m_random;
};

// Several terminals load console 3 and then edit it at the same time,
// each waiting for the answer to its edit (the edit coming back, or its
// echo) before the next and folding in everything that arrives meanwhile.
// Each ends with a train of its own; once a terminal has seen every
// terminal's last train it has seen all the edits, and its view must be
// what a fresh load shows.
class PontarEditsConcurrency : public PontarProcess {};

TEST_F(PontarEditsConcurrency, EveryTerminalSeesWhatMemoryHolds) {
  run->SetKey("ForceReadDBCount", "1000000");
  Start();
  ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);

  constexpr int kTerminals = 4;
  constexpr int kEdits = 75;
  std::vector<std::unique_ptr<cTerminalClient>> terminals;
  for (int i = 0; i < kTerminals; ++i) {
    terminals.push_back(std::make_unique<cTerminalClient>());
    std::string error;
    ASSERT_TRUE(terminals.back()->Open(run->TerminalMain(), kA + i, &error)) << error;
  }
  std::vector<cScheduleView> views(kTerminals);
  cScheduleView files;
  {
    cLoadAnswer load;
    ASSERT_TRUE(terminals[0]->Load(kPontar, Both(3), &load));
    ASSERT_TRUE(files.Take(load));
  }
  for (int i = 0; i < kTerminals; ++i) {
    cLoadAnswer load;
    ASSERT_TRUE(terminals[size_t(i)]->Load(kPontar, Both(3), &load));
    ASSERT_TRUE(views[size_t(i)].Take(load));
  }

  std::atomic<int> applied{0}, refused{0}, failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kTerminals; ++i) {
    threads.emplace_back([&, i] {
      cTerminalClient& terminal = *terminals[size_t(i)];
      cScheduleView& view = views[size_t(i)];
      const int32_t entity = terminal.GetEntity();
      std::vector<bool> lastSeen(kTerminals, false);
      auto noteLast = [&](const cTerminalMessage& m, const MsgSchdStamp& stamp) {
        const int32_t sender = stamp.stamp_entity - kA;
        if (m.id == MsgTrainAdd::kTypeId && stamp.index >= 900 && sender >= 0 && sender < kTerminals)
          lastSeen[size_t(sender)] = true;
      };
      // Folds in what arrives until the answer to edit `number`: true
      // when it was applied.
      auto answer = [&](int32_t number, bool* wasApplied) {
        cTerminalMessage m;
        while (NextEdit(terminal, &m)) {
          MsgSchdStamp stamp;
          if (!view.Fold(m, &stamp)) break;
          noteLast(m, stamp);
          if (stamp.stamp_entity == entity && stamp.stamp_time == number) {
            *wasApplied = m.id != MsgSchdMsgEcho::kTypeId;
            return true;
          }
        }
        ADD_FAILURE() << "e" << entity << ": no answer to edit " << number;
        return false;
      };
      cEditStream stream(files, entity);
      int32_t number = 1;
      for (; number <= kEdits; ++number) {
        auto edit = stream.Next(number);
        bool wasApplied = false;
        if (!terminal.Send(kPontar, *edit) || !answer(number, &wasApplied)) {
          ++failures;
          return;
        }
        ++(wasApplied ? applied : refused);
      }
      // The last train, again until it is applied.
      for (bool wasApplied = false; !wasApplied; ++number) {
        if (number > kEdits + 20 || !terminal.Send(kPontar, *stream.Marker(number)) || !answer(number, &wasApplied)) {
          ++failures;
          return;
        }
      }
      cTerminalMessage m;
      for (int t = 0; t < kTerminals; ++t) {
        while (!lastSeen[size_t(t)]) {
          MsgSchdStamp stamp;
          if (!NextEdit(terminal, &m) || !view.Fold(m, &stamp)) {
            ADD_FAILURE() << "e" << entity << ": the last train of e" << kA + t << " did not come";
            ++failures;
            return;
          }
          noteLast(m, stamp);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(failures.load(), 0);
  // Both kinds of answer happened, and most edits were applied.
  EXPECT_GT(applied.load(), kTerminals * kEdits / 2);
  EXPECT_GT(refused.load(), 0);

  cScheduleView fresh;
  cLoadAnswer load;
  ASSERT_TRUE(terminals[0]->Load(kPontar, Both(3), &load));
  ASSERT_TRUE(fresh.Take(load));
  EXPECT_NE(fresh.Differences(files), "");
  for (int i = 0; i < kTerminals; ++i) EXPECT_EQ(views[size_t(i)].Differences(fresh), "") << "e" << kA + i;
  EXPECT_EQ(run->InterruptPontar(30000), 0);
  EXPECT_THAT(run->Read("pontar.err"), testing::Not(HasSubstr("Sanitizer")));
}

}  // namespace
