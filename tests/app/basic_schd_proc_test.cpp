// BASIC_SCHD's decision between memory and BASIC_DB, with a held store, a
// database processor that is or is not ready, and BS_QUEUE read back.
#include "app/basic_schd_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/basic_schd_db_agent.h"
#include "app/db_basic_schedule.h"
#include "framework/task/buffer.h"
#include "framework/task/lock.h"
#include "framework/task/queue.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/app/app_fixture.h"
#include "tests/framework/eventually.h"
#include "tests/message/wire_bytes.h"
#include "tests/schedule/schedule_fixture.h"

namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Pair;

class SchdProc : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app.InitResult(), 0);
    // Console 3's basic schedule is held.
    shared.PrepareSlot(3, 1);
    cTrainTextDef train;
    schedule_test::makeTrain(train, 11, 2);
    shared.InsertTrain(3, train, 1);
    proc = std::make_unique<cBasicSchdProc>(&task, &bsQueue, &shared, &items, &database);
    ASSERT_EQ(proc->GetCollector()->Start(), 0);
  }
  void TearDown() override { proc->GetCollector()->Stop(); }

  std::unique_ptr<MsgDataStyleReq2> Request(uint8_t conid, int32_t bits, uint8_t count = 1) {
    auto request = std::make_unique<MsgDataStyleReq2>();
    request->count = count;
    for (int i = 0; i < count; ++i) {
      request->id[i] = uint16_t(conid + i);
      request->data_style[i] = bits;
    }
    request->begin_time = request->end_time = -1;
    return request;
  }
  // The requests forwarded to BASIC_DB since the last call.
  int Forwarded() {
    int n = 0;
    cBuffer buffer(4096, 1024);
    while (reader.Read(buffer) == 0) ++n;
    return n;
  }
  bool ControlFile(const char* name) { return std::filesystem::exists(app.Run().Path(std::string("log/") + name)); }

  cAppFixture app;
  cMsgTask task{"BASIC_SCHD", nullptr, nullptr};
  cScheduleGroupLock shared{&task, 8, 2, 1, 1024, 16, 4, 1, 2048, 256, 8};
  cTgDBItem items{&task, "BASICITEM", 16, 65535};
  cQueue bsQueue{&task, "BS_QUEUE", -1, 65536, 64};
  cQueueHandle reader{&task, &bsQueue};
  cMsgTask dbTask{"BASIC_DB", nullptr, nullptr};
  cBasicSchdDBAgent database{&dbTask, 300, &items, &shared};  // not started: not ready
  std::unique_ptr<cBasicSchdProc> proc;
};

// A control file while BASIC_DB is not ready: memory answers and the file
// stays; once BASIC_DB is ready the next request reloads and takes it.
TEST_F(SchdProc, AControlFileWaitsForAReadyDatabase) {
  app.Run().Write("log/update_basic.basic.03", "");
  EXPECT_EQ(proc->WaitDBReady(), 0);
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), 0);
  EXPECT_EQ(Forwarded(), 0);
  EXPECT_EQ(app.connect.MessagesOf(MsgHugeDataCtrl::kTypeId).size(), 2u);  // from memory
  EXPECT_TRUE(ControlFile("update_basic.basic.03"));

  database.GetSchedule()->SetState(DB_STATE_READY);
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), 0);
  EXPECT_EQ(Forwarded(), 1);
  EXPECT_FALSE(ControlFile("update_basic.basic.03"));
  EXPECT_EQ(proc->GetReadCount(3, 1), 0);
}

// A schedule not held goes to BASIC_DB whatever the entry count; a held
// one with two entries is answered from memory and counted for entry 0.
TEST_F(SchdProc, EntriesAndHeldSchedules) {
  database.GetSchedule()->SetState(DB_STATE_READY);
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(5, DATA_STYLE_BASIC_TRAIN, 2)), 0);
  EXPECT_EQ(Forwarded(), 1);
  proc->MarkForceRead(3, 1);  // a single entry would reload now
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN, 2)), 0);
  EXPECT_EQ(Forwarded(), 0);
  EXPECT_EQ(proc->GetReadCount(3, 1), 6);  // ForceReadDBCount 5, plus one
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(3, DATA_STYLE_BASIC_TRAIN)), 0);
  EXPECT_EQ(Forwarded(), 1);
}

// Entry 0 decides: without any load bit the request is ignored, with
// close 1 it only takes the registrations back; a name request goes on.
TEST_F(SchdProc, EntryZeroDecides) {
  auto request = Request(3, 0, 2);
  request->data_style[1] = DATA_STYLE_BASIC_TRAIN;
  const size_t lines = app.log.Texts().size();
  EXPECT_EQ(proc->proc_msg(kTerminal, *request), 0);
  EXPECT_TRUE(app.connect.sends.empty());
  EXPECT_EQ(Forwarded(), 0);
  EXPECT_EQ(app.log.Texts().size(), lines);  // nothing logged

  auto close = Request(3, DATA_STYLE_BASIC_TRAIN);
  close->close[0] = 1;
  EXPECT_EQ(proc->proc_msg(kTerminal, *close), 0);
  EXPECT_TRUE(app.connect.sends.empty());
  EXPECT_EQ(Forwarded(), 0);

  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(3, DATA_STYLE_SCHEDULE_NAME)), 0);
  EXPECT_EQ(Forwarded(), 1);
}

// A schedule-name request goes on to BASIC_DB and registers the requester
// for the schedule settings of its console.
TEST_F(SchdProc, ANameRequestRegistersForTheSettingsOfItsConsole) {
  EXPECT_EQ(proc->proc_msg(kTerminal, *Request(3, DATA_STYLE_SCHEDULE_NAME)), 0);
  EXPECT_EQ(Forwarded(), 1);
  EXPECT_THAT(schedule_test::registrationsOf(*proc->GetCollector()->GetRegistry(), kTerminal),
              ElementsAre(Pair(MsgBasicScheduleSet::kTypeId, ElementsAre(0xE0, 3, 0, 0))));
}

TEST_F(SchdProc, AnUndecodableRequest) {
  auto request = Request(3, DATA_STYLE_BASIC_TRAIN);
  Archive ar(Archive::store, 256, 32, 10);
  ASSERT_FALSE(request->serializeWithHead(ar).isFailed());
  const uint8_t* bytes = ar.getBuffer();
  const MsgHead head{uint16_t(ar.getPosition() - 1), MsgDataStyleReq2::kTypeId};
  EXPECT_EQ(proc->ProcessMsg(bytes, head, kTerminal), -1);
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD]:MsgDataStyleReq2 serialize err msgid 173 msglen " +
                                        std::to_string(head.len) + " from e2001"));
}

// The conversions go on to BASIC_DB and mark what they change for the next
// single-entry load; the schedule setting only goes on.
TEST_F(SchdProc, ConversionsGoOnAndMarkTheirSchedules) {
  MsgConvertBasicSchd convert;
  convert.conid = 3;
  convert.flag = 5;  // judged by BASIC_DB: marked all the same
  EXPECT_EQ(proc->proc_msg(kTerminal, convert), 0);
  EXPECT_EQ(Forwarded(), 1);
  EXPECT_EQ(proc->GetReadCount(3, 1), app.Config().GetForceReadDBCount());
  MsgConvertBasicSchdNew next;
  next.conid = 4;
  next.to_schd_type = 3;
  EXPECT_EQ(proc->proc_msg(kTerminal, next), 0);
  EXPECT_EQ(Forwarded(), 1);
  EXPECT_EQ(proc->GetReadCount(4, 3), -1);  // none taken
  next.to_schd_type = 2;
  EXPECT_EQ(proc->proc_msg(kTerminal, next), 0);
  EXPECT_EQ(Forwarded(), 1);
  EXPECT_EQ(proc->GetReadCount(4, 2), app.Config().GetForceReadDBCount());
  MsgBasicScheduleSet set;
  EXPECT_EQ(proc->proc_msg(kTerminal, set), 0);
  EXPECT_EQ(Forwarded(), 1);
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD]:recv basic schedule convert msg conid 3 flag 5 from e2001"));
}

using SchdProcConcurrency = SchdProc;

// BASIC_DB holds the group lock shared while it answers: a load is served
// beside it, an edit waits for it (and keeps new readers out meanwhile).
TEST_F(SchdProcConcurrency, AnEditHoldsTheGroupLockAloneAndALoadSharesIt) {
  std::promise<void> letGo;
  std::atomic<bool> held{false};
  std::thread answer([&] {
    cShareLockCtrl hold(&dbTask, shared.GetLock(), 0);
    held.store(hold.IsLocked() != 0);
    letGo.get_future().wait();
  });
  ASSERT_TRUE(Eventually([&] { return held.load(); }));

  MsgSchdLoad load;
  load.conid = 3;
  load.schd_type = 1;
  load.begin_time = load.end_time = -1;
  const std::vector<uint8_t> loadBytes = encoded(load);
  EXPECT_EQ(proc->ProcessMsg(loadBytes.data(), headOf(loadBytes), kTerminal), 0);

  MsgTrainDelete edit;
  edit.stamp.conid = 3;
  edit.stamp.schd_type = 1;
  edit.stamp.index = 11;
  const std::vector<uint8_t> editBytes = encoded(edit);
  auto edited = std::async(std::launch::async,
                           [&] { return proc->ProcessMsg(editBytes.data(), headOf(editBytes), kTerminal); });
  EXPECT_TRUE(Eventually([&] {
    return std::async(std::launch::async, [&] { return cShareLockCtrl(nullptr, shared.GetLock(), 0).IsLocked(); })
               .get() == 0;
  }));
  letGo.set_value();
  answer.join();
  edited.get();
  EXPECT_THAT(app.log.Texts(), testing::Not(Contains(testing::HasSubstr("lock to process train err timeout"))));
}

}  // namespace
