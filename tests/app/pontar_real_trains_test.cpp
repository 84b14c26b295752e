// pontar end to end with trains as long as real ones: a train of 30
// records makes a whole-train message of more than the 4 kB a task's read
// buffer starts with, one of 61 more than 8 kB. With such trains the sizes
// of [SCHD_GROUP] bound what memory holds: a schedule it cannot hold whole
// is read from its files, a train longer than RecordCount is cut, and a
// size that memory cannot give stops the start; each is told in the log.
// Every wait is bounded and waits on a condition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_terminal.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/app/pontar_fixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// How many times the log holds the text.
int CountInLog(const cExampleRun& run, const std::string& text) {
  const std::string log = run.Log();
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

cLoadRequest LoadOf(uint8_t conid, uint8_t schdType = 1) {
  cLoadRequest request;
  request.conid = conid;
  request.schdType = schdType;
  return request;
}

using PontarRealTrains = PontarProcess;

// A message for BASIC_SCHD longer than its read buffer right behind a
// request for BASIC_SCHD_ARCHIVE, and an archive request right behind such
// a message: each reader gets its message at once, not at the next one
// written for it. The terminal registered for console 5 by its load gets
// its own edit back; the archive stream ends.
TEST_F(PontarRealTrains, ALongEditAndAnArchiveRequestSentBackToBackAreBothServed) {
  constexpr uint8_t kConid = 5;
  struct Case {
    const char* what;
    bool archiveFirst;  // else the edit first
    bool add;           // an add of a copy of train 1, else its delete
  };
  const Case cases[] = {
      {"an add of 30 records behind an archive request", true, true},
      {"an archive request behind a delete of 30 records", false, false},
  };
  run->WriteConsole(kConid, {30, 61, 8});
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyLogFolder(*run);
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    ASSERT_TRUE(run->WaitLoggedIn()) << run->Read("pontar.err");
    cTerminalClient terminal;
    Open(terminal);
    cLoadAnswer load;
    ASSERT_TRUE(terminal.Load(kPontar, LoadOf(kConid), &load));
    ASSERT_EQ(load.trains.end.getCount(), 3);

    std::unique_ptr<BaseMsg> edit;
    if (c.add)
      edit = TrainEdit<MsgTrainAdd>(load.trains, 1, 500, kConid, cExampleRun::kTerminalEntity);
    else
      edit = TrainEdit<MsgTrainDelete>(load.trains, 1, 1, kConid, cExampleRun::kTerminalEntity);
    ASSERT_TRUE(edit);
    const std::vector<uint8_t> editBytes = Encode(*edit);
    ASSERT_GT(editBytes.size(), 4096u);  // longer than a task's first read buffer
    auto archive = MakeArchiveRequest(kConid, 1, -1, -1);
    ASSERT_TRUE(terminal.Send(kPontar, c.archiveFirst ? static_cast<BaseMsg&>(*archive) : *edit));
    ASSERT_TRUE(terminal.Send(kPontar, c.archiveFirst ? *edit : static_cast<BaseMsg&>(*archive)));

    bool editBack = false, archiveEnded = false;
    int archived = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    cTerminalMessage m;
    while (!(editBack && archiveEnded) && std::chrono::steady_clock::now() < deadline) {
      if (!terminal.Next(&m, 100)) continue;
      MsgHugeDataCtrl control;
      if (m.bytes == editBytes) editBack = true;
      if (m.id == MsgTrainData::kTypeId) ++archived;
      if (m.id == MsgHugeDataCtrl::kTypeId && Decode(m, control) && control.phase == MsgHugeDataCtrl::kEnd) {
        archiveEnded = true;
        EXPECT_EQ(control.getCount(), 3);
      }
    }
    EXPECT_TRUE(editBack) << "the edit was not passed on";
    EXPECT_TRUE(archiveEnded) << "the archive stream did not end";
    EXPECT_EQ(archived, 3);
    EXPECT_EQ(run->InterruptPontar(), 0);
  }
}

// Console 5's two schedules (183 records each) fit the shared group's 400
// records, and then of console 6 (30, 30 and 61 records) only its first
// train: the replacement says so once, and memory does not answer for
// console 6, whose loads read its files and get every train, as the first
// did. Console 5 is still answered from memory.
TEST_F(PontarRealTrains, AScheduleMemoryCannotHoldWholeIsReadFromItsFiles) {
  run->SetKey("WholeRecCount", "200");
  run->WriteConsole(5, {61, 61, 61});
  run->WriteConsole(6, {30, 30, 61});
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadAnswer answer;
  for (uint8_t schdType : {1, 2}) {
    ASSERT_TRUE(terminal.Load(kPontar, LoadOf(5, schdType), &answer));
    ASSERT_EQ(answer.trains.end.getCount(), 3);
  }
  const std::string told =
      "[BASIC_DB]:memory holds 1 of the 3 trains of conid 6 schd_type 1, 2 did not fit: it is not answered from "
      "memory until it holds them all\n";
  const std::string fromFiles = "[BASIC_DB]:recv schedule load conid 6 type 1 from e2001";
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_TRUE(terminal.Load(kPontar, LoadOf(6), &answer));
    EXPECT_EQ(answer.trains.end.getCount(), 3);
    EXPECT_EQ(Indexes(answer.trains), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(HoldsWithin([&] { return CountInLog(*run, told) == load; })) << run->Log();
    EXPECT_EQ(CountInLog(*run, fromFiles), load);
  }
  ASSERT_TRUE(terminal.Load(kPontar, LoadOf(5), &answer));
  EXPECT_EQ(answer.trains.end.getCount(), 3);
  EXPECT_TRUE(run->WaitForLog("[BASIC_SCHD]:recv schedule2 load conid 5 "));
  EXPECT_EQ(CountInLog(*run, "[BASIC_DB]:recv schedule load conid 5 type 1"), 1);
}

// A WholeRecCount whose shared group cannot hold every train that
// ConsoleCount, TrainCount and RecordCount allow is told at the start with
// the figures; one that can, is not.
TEST_F(PontarRealTrains, AWholeRecCountBelowWhatTheSchedulesMayHoldIsToldAtTheStart) {
  ASSERT_NO_FATAL_FAILURE(ExpectStartLines("WholeRecCount", "ConsoleCount", "WholeRecCount", {
      {"200", "8",
       "[BASIC]:config SCHD_GROUP-WholeRecCount: 200 holds 400 station records, not the 262144 of ConsoleCount 8 x "
       "2 schedules x TrainCount 256 trains x RecordCount 64: a schedule memory cannot hold whole is read from its "
       "files\n"},
      {"131072", "9",
       "[BASIC]:config SCHD_GROUP-WholeRecCount: 131072 holds 262144 station records, not the 294912 of "
       "ConsoleCount 9 x 2 schedules x TrainCount 256 trains x RecordCount 64: a schedule memory cannot hold whole "
       "is read from its files\n"},
      {"131072", "8", nullptr},
  }));
}

// A size that asks for more memory than there is stops the start (255)
// with a line that names the key whose value asks for the most of it.
TEST_F(PontarRealTrains, ASizeMemoryCannotGiveIsNamedAsItStopsTheStart) {
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"TrainCount", "2000000000"},
      {"WholeRecCount", "1000000000"},
  };
  const std::string config = run->Read("config/pontar.cfg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EmptyLogFolder(*run);
    run->Write("config/pontar.cfg", config);
    run->SetKey(c.key, c.value);
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    EXPECT_EQ(run->WaitPontar(), 255);
    const std::string err = run->Read("pontar.err");
    const std::string named = std::string("[BASIC]:config SCHD_GROUP-") + c.key + ": " + c.value + " asks for ";
    const size_t at = err.find(named);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_THAT(err.substr(at, err.find('\n', at) - at), HasSubstr(" bytes of the schedule group, which could not "
                                                                   "be built"));
    EXPECT_THAT(err, Not(HasSubstr("pontar start as")));
  }
}

// RecordCount 60 and trains of 61 records: each is served with its first
// 60, and each read of the files says once how many trains it cut.
TEST_F(PontarRealTrains, TrainsCutToRecordCountAreToldOncePerRead) {
  run->SetKey("RecordCount", "60");
  run->WriteConsole(5, {61, 30, 61, 61});
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadAnswer answer;
  ASSERT_TRUE(terminal.Load(kPontar, LoadOf(5), &answer));
  ASSERT_EQ(answer.trains.items.size(), 4u);
  std::vector<int> records;
  for (const cTerminalMessage& m : answer.trains.items) {
    auto train = std::make_unique<MsgTrainData>();
    ASSERT_TRUE(Decode(m, *train));
    records.push_back(train->record_count);
  }
  EXPECT_EQ(records, (std::vector<int>{60, 30, 60, 60}));
  const std::string file = std::filesystem::canonical(run->Path("input")).string() + "/tntime05.txt";
  const std::string told = "schedule file " + file + " con 5: 3 trains cut to RecordCount 60 records\n";
  std::vector<cLoadAnswer::Transfer> streams;
  ASSERT_TRUE(terminal.Request(kPontar, *MakeArchiveRequest(5, 1, -1, -1), 1, &streams));
  ASSERT_TRUE(run->WaitForLog("[BASIC_SCHD_ARCHIVE]:load train from db count 4 conid 5"));
  EXPECT_EQ(CountInLog(*run, "[BASIC_DB]:" + told), 1) << run->Log();
  EXPECT_EQ(CountInLog(*run, "[BASIC_SCHD_ARCHIVE]:" + told), 1) << run->Log();
}

}  // namespace
