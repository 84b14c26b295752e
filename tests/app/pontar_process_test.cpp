// The pontar process end to end: the real pontar and the stand-in
// communication server as child processes on a scratch copy of the
// example, with a free loopback port, and terminals of the client library
// talking to them. Every wait is bounded and waits on a condition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/text_source/text_source.h"
#include "framework/task/task.h"
#include "framework/task/version_output.h"
#include "message/msg_alarm.h"
#include "message/msg_collection.h"
#include "message/msg_terminal.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "tests/app/pontar_fixture.h"
#include "tests/common/child_process.h"
#include "tests/common/temp_folder.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

using testing::HasSubstr;

// The editor sends the edit, and the requester receives it as it was sent.
void ExpectPassedOn(cTerminalClient& editor, cTerminalClient& requester, BaseMsg& edit) {
  ASSERT_TRUE(editor.Send(kPontar, edit));
  ASSERT_TRUE(editor.Flush());
  cTerminalMessage m;
  ASSERT_TRUE(NextEdit(requester, &m));
  EXPECT_EQ(m.id, edit.getTypeIDVirtual());
  EXPECT_EQ(m.bytes, Encode(edit));
}

std::string Output(const std::vector<std::string>& argv, int* exitCode) {
  cChildProcess child(argv);
  const std::string err = child.ReadErr("\x01", 10000);  // until the stream ends
  const int status = child.Wait();
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return err;
}

// ---------------------------------------------------------------- the command line

TEST(PontarCommandLine, UsageAndVersion) {
  int code = 0;
  const std::string usage = Output({PONTAR_BINARY}, &code);
  EXPECT_EQ(code, 255);
  EXPECT_EQ(usage, "Usage: pontar config_file_name\nUsage: pontar -v\n");

  // The version block the framework prints, and nothing else.
  const std::string version = Output({PONTAR_BINARY, "-v"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(version, std::string("Version: ") + kProgramVersion + "\nReadMe: " + kChangeHistory +
                         "\nCollectVer: " + kCollectVersion + "\nMSG_DEF_VERSION: " + kMsgDefVersion + "\n");
}

// The help and the short version go to the standard output, and nothing
// else is written or started.
TEST(PontarCommandLine, HelpAndShortVersionOnTheStandardOutput) {
  const std::string usage =
      "Usage: pontar config_file_name\nUsage: pontar -v\nUsage: pontar --version\nUsage: pontar -h|--help\n";
  const struct {
    const char* argument;
    std::string out;
  } cases[] = {{"-h", usage}, {"--help", usage}, {"--version", std::string("pontar ") + kProgramVersion + "\n"}};
  for (const auto& c : cases) {
    cChildProcess child({PONTAR_BINARY, c.argument});
    const std::string out = child.ReadOut("\x01", 10000);  // until the stream ends
    const std::string err = child.ReadErr("\x01", 10000);
    EXPECT_EQ(child.WaitExit(10000), 0) << c.argument;
    EXPECT_EQ(out, c.out) << c.argument;
    EXPECT_EQ(err, "") << c.argument;
  }
}

TEST(PontarCommandLine, MissingConfigurationFails) {
  struct Case {
    std::vector<std::string> argv;
    std::string name;
  };
  const Case cases[] = {{{PONTAR_BINARY, "nope.cfg"}, "nope.cfg"}, {{PONTAR_BINARY, "../nope.cfg"}, "../nope.cfg"}};
  for (const Case& c : cases) {
    int code = 0;
    const std::string err = Output(c.argv, &code);
    EXPECT_EQ(code, 255) << c.name;
    EXPECT_THAT(err, HasSubstr("open file " + c.name + " fatal err No such file or directory")) << err;
    EXPECT_THAT(err, HasSubstr("init config err")) << err;
  }
}

// A call that names anything but one configuration file is refused in one
// line that names the argument, before a file is read or written: run in
// the example's config/, where ../log/ is the log folder every one of
// them would take.
TEST(PontarCommandLine, ACallOfAnythingButOneConfigurationFileIsRefused) {
  cTempFolder folder;
  cExampleRun run(PONTAR_EXAMPLE_DIR, folder / "example");
  ASSERT_TRUE(run.Copied());
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"pontar.cfg", "extra"}, "pontar: unexpected argument extra: pontar takes one configuration file\n"},
      {{"-v", "x"}, "pontar: unexpected argument x: pontar takes one configuration file\n"},
      {{"comm"}, "pontar: comm is a folder, not a configuration file\n"},
      {{"/dev/null"}, "pontar: /dev/null is not a plain file, as a configuration file is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EmptyLogFolder(run);
    std::string line = "cd '" + run.Path("config") + "' || exit 99; exec " PONTAR_BINARY;
    for (const std::string& arg : c.args) line += " '" + arg + "'";
    cChildProcess pontar({"/bin/sh", "-c", line});
    EXPECT_EQ(pontar.WaitExit(10000), 255);
    EXPECT_EQ(pontar.ReadErr("\x01", 1000), c.line);
    EXPECT_EQ(pontar.ReadOut("\x01", 1000), "");
    EXPECT_TRUE(std::filesystem::is_empty(run.Path("log")));
  }
}

// ---------------------------------------------------------------- a running process


TEST_F(PontarProcess, OwnEntityNotInTheEntityFile) {
  run->SetKey("EntityName", "nobody");
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  EXPECT_EQ(run->WaitPontar(), 255);
  EXPECT_THAT(run->Read("pontar.err"),
              HasSubstr("[BASIC]:cannot set entity as 0\n"
                        "[BASIC]:config BASE_INFO-EntityName: nobody is not an entity of "
                        "./../config/comm/entity.cfg\n"));
}

// A count that cannot size the group stops the start with its key named,
// before anything is made.
TEST_F(PontarProcess, ACountThatCannotSizeTheGroupStopsTheStart) {
  struct Case {
    const char* key;
    const char* value;
    const char* line;
  };
  const Case cases[] = {
      {"RecordCount", "0", "[BASIC]:config SCHD_GROUP-RecordCount: 0 is below 1\n"},
      {"WholeRecCount", "2000000000", "[BASIC]:config SCHD_GROUP-WholeRecCount: 2000000000 is above 1073741823\n"},
      {"ConsoleCount", "2*0", "[BASIC]:config SCHD_GROUP-ConsoleCount: 2*0 is below 1\n"},
  };
  const std::string config = run->Read("config/pontar.cfg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    run->Write("config/pontar.cfg", config);
    run->SetKey(c.key, c.value);
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    EXPECT_EQ(run->WaitPontar(), 255);
    const std::string err = run->Read("pontar.err");
    EXPECT_THAT(err, HasSubstr(std::string(c.line)));
    EXPECT_THAT(err, HasSubstr("[BASIC]:init config err"));
    EXPECT_THAT(err, testing::Not(HasSubstr("pontar start as")));
  }
}

// The peer table holds fewer entities than BASIC_SCHD enters into it: its
// start fails, and so does the process.
TEST_F(PontarProcess, AProcessorThatDoesNotStartFailsTheProcess) {
  run->SetKey("EntityCount", "1");
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  EXPECT_EQ(run->WaitPontar(), 255);
  EXPECT_THAT(run->Log(), HasSubstr("start err"));
}

// Its standard output, a file here, takes each line as it is written: the
// log's lines while it runs, and the signal's line after them.
TEST_F(PontarProcess, RunsUntilInterrupted) {
  Start();
  EXPECT_TRUE(run->WaitForLog("start success"));
  // Written before the Logger exists: to the error stream.
  EXPECT_THAT(run->Read("pontar.err"), HasSubstr("pontar start as e1100"));
  EXPECT_TRUE(HoldsWithin([&] { return run->Read("pontar.out").find("login success") != std::string::npos; }))
      << run->Read("pontar.out");
  EXPECT_EQ(run->InterruptPontar(), 0);
  std::string log = run->Log();
  EXPECT_THAT(log, HasSubstr("[BASIC]:stopping on SIGINT\n"));
  while (!log.empty() && log.back() == '\n') log.pop_back();
  EXPECT_THAT(log.substr(log.rfind('\n') + 1), HasSubstr("shutdown !!!"));
  const std::string out = run->Read("pontar.out");
  EXPECT_THAT(out, HasSubstr("recv signal to shutdown !!!"));
  EXPECT_LT(out.find("login success"), out.find("recv signal to shutdown !!!")) << out;
}

// The request of a console 3 basic train load, no window, as bytes: the
// terminal receives the start, one train per train of the files, equal to
// what the text source reads, and the end; memory then answers the same.
TEST_F(PontarProcess, AnswersALoadWithTheTrainsOfTheFiles) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  const std::vector<uint8_t> request = {0x17, 0x00, 0xAD, 0x00, 0x01, 0x03, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const int32_t before = int32_t(std::time(nullptr));
  cLoadAnswer files;
  ASSERT_TRUE(terminal.LoadWith(kPontar, request, true, false, &files));
  const int32_t after = int32_t(std::time(nullptr));
  EXPECT_EQ(files.trains.start.data_id, 429);
  EXPECT_EQ(files.trains.start.phase, 0);
  EXPECT_EQ(files.trains.start.key, 3 << 8 | 1);
  EXPECT_EQ(files.trains.end.phase, 1);
  EXPECT_EQ(uint32_t(files.trains.end.key), 48u << 16 | 3 << 8 | 1);

  // What the text source reads from the same files, as messages.
  cTaskInfo task{"TEST", 0, 60};
  ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(run->Path("config"));
  cBasicScheduleCache cache;
  std::vector<std::vector<uint8_t>> expected;
  cTrainTextDef train;
  while (cache.LoadNext(&task, 3, train, 0) == 0) {
    auto msg = std::make_unique<MsgTrainData>();
    train_def_to_msg(*msg, train);
    msg->stamp.conid = 3;
    msg->stamp.schd_type = 1;
    msg->stamp.index = train.GetTrainIndex();
    msg->stamp.stamp_entity = kPontar;
    Archive ar(Archive::store, 4096, 1024, 10);
    ASSERT_FALSE(msg->serializeWithHead(ar).isFailed());
    expected.emplace_back(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  }
  std::filesystem::current_path(previous);
  ASSERT_EQ(expected.size(), 48u);
  ASSERT_EQ(files.trains.items.size(), expected.size());
  // The stamp's time is the last but one field of the message: compare
  // everything else byte by byte.
  auto withoutTime = [](std::vector<uint8_t> bytes, int32_t* time) {
    const size_t at = bytes.size() - 8;
    std::memcpy(time, bytes.data() + at, 4);
    std::memset(bytes.data() + at, 0, 4);
    return bytes;
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    int32_t stampTime = 0, none = 0;
    EXPECT_EQ(withoutTime(files.trains.items[i].bytes, &stampTime), withoutTime(expected[i], &none)) << "train " << i;
    EXPECT_GE(stampTime, before - 1);
    EXPECT_LE(stampTime, after + 1);
  }

  // From memory now: the same trains in the same order, and with the block
  // bit a second transfer of blocks, none held.
  std::vector<uint8_t> both = request;
  both[8] = 0x18;  // data_style 0x1800
  cLoadAnswer memory;
  ASSERT_TRUE(terminal.LoadWith(kPontar, both, true, true, &memory));
  ASSERT_EQ(memory.trains.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    int32_t a = 0, b = 0;
    EXPECT_EQ(withoutTime(memory.trains.items[i].bytes, &a), withoutTime(files.trains.items[i].bytes, &b));
  }
  EXPECT_EQ(memory.blocks.start.data_id, 436);
  EXPECT_EQ(memory.blocks.end.getCount(), 0);
  EXPECT_TRUE(memory.blocks.items.empty());
}

// Which answers come from the files and which from memory: the files are
// changed before each request, and train 1's type tells which was read.
TEST_F(PontarProcess, LoadsFromFilesAndFromMemory) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  MarkFiles(11);
  EXPECT_EQ(FetchMark(terminal), 11);  // the first: files
  for (int i = 2; i <= 6; ++i) {
    MarkFiles(10 + i);
    EXPECT_EQ(FetchMark(terminal), 11) << "request " << i;  // ForceReadDBCount 5: memory
  }
  MarkFiles(20);
  EXPECT_EQ(FetchMark(terminal), 20);  // the seventh: files again
  MarkFiles(21);
  EXPECT_EQ(FetchMark(terminal), 20);  // memory

  // A control file asks for one reload and is taken by it.
  run->Write("log/update_basic.basic.03", "");
  MarkFiles(22);
  EXPECT_EQ(FetchMark(terminal), 22);
  EXPECT_FALSE(std::filesystem::exists(run->Path("log/update_basic.basic.03")));
  MarkFiles(23);
  EXPECT_EQ(FetchMark(terminal), 22);

  // The previous schedule: its first load reads the files; then its own
  // control file reloads it and leaves the basic one's alone.
  MarkFiles(30);
  EXPECT_EQ(FetchMark(terminal, 2), 30);
  run->Write("log/update_basic.basic.03", "");
  run->Write("log/update_basic.prev.03", "");
  MarkFiles(31);
  EXPECT_EQ(FetchMark(terminal, 2), 31);
  EXPECT_FALSE(std::filesystem::exists(run->Path("log/update_basic.prev.03")));
  EXPECT_TRUE(std::filesystem::exists(run->Path("log/update_basic.basic.03")));
}

// A schedule that an edit brought into memory before any load: BASIC_DB
// has read nothing yet, and the reloads are due all the same, by the
// control file on the first load and by ForceReadDBCount (2) after two
// answers from memory.
TEST_F(PontarProcess, AScheduleAnEditBroughtIntoMemoryIsReloadedWhenDue) {
  run->SetKey("ForceReadDBCount", "2");
  run->Write("log/update_basic.basic.03", "");
  Start();
  cTerminalClient terminal;
  Open(terminal);
  auto add = std::make_unique<MsgTrainAdd>();
  add->info.train_index = 1;
  std::snprintf(add->info.train_id, sizeof add->info.train_id, "E1");
  add->info.train_type = 77;
  add->info.rec_count = add->record_count = 1;
  ASSERT_TRUE(add->records.allocate(1));
  add->records[0].station = 301;
  SetStamp(add->stamp, 3, 1, 1, cExampleRun::kTerminalEntity, 1);
  // BASIC_SCHD takes the terminal's messages in order: the add comes first.
  ASSERT_TRUE(terminal.Send(kPontar, *add));
  MarkFiles(11);
  EXPECT_EQ(FetchMark(terminal), 11);  // not the edit's 77
  EXPECT_FALSE(std::filesystem::exists(run->Path("log/update_basic.basic.03")));
  MarkFiles(12);
  EXPECT_EQ(FetchMark(terminal), 11);
  EXPECT_EQ(FetchMark(terminal), 11);
  EXPECT_EQ(FetchMark(terminal), 12);
}

// The requester of a load read from the files is registered for its
// schedule: a train edit another terminal sends afterwards reaches it.
TEST_F(PontarProcess, TheRequesterOfAFilesLoadGetsLaterEdits) {
  constexpr int32_t kEditor = 2002;
  Start();
  cTerminalClient requester, editor;
  Open(requester);
  Open(editor, kEditor);
  MarkFiles(11);
  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer answer;
  ASSERT_TRUE(requester.Load(kPontar, request, &answer));
  ASSERT_EQ(MarkOf(answer.trains), 11);  // read from the files

  auto edit = TrainEdit<MsgTrainAdd>(answer.trains, 1, 500, 3, kEditor);
  ASSERT_TRUE(edit);
  ExpectPassedOn(editor, requester, *edit);
}

// A read from the files replaces what memory holds, edits and all: it
// says how many applied edits it drops. A refused edit is not one of them,
// and a read after no edit says nothing.
TEST_F(PontarProcess, AReadFromTheFilesSaysHowManyEditsItDrops) {
  constexpr int32_t kEditor = 2002;
  run->SetKey("ForceReadDBCount", "0");  // every load reads the files
  Start();
  cTerminalClient requester, editor;
  Open(requester);
  Open(editor, kEditor);
  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer answer;
  ASSERT_TRUE(requester.Load(kPontar, request, &answer));
  for (int32_t index : {500, 501}) {
    auto edit = TrainEdit<MsgTrainAdd>(answer.trains, 1, index, 3, kEditor);
    ASSERT_TRUE(edit);
    ExpectPassedOn(editor, requester, *edit);
  }
  auto refused = TrainEdit<MsgTrainDelete>(answer.trains, 1, 999, 3, kEditor);
  ASSERT_TRUE(editor.Send(kPontar, *refused));
  ASSERT_TRUE(editor.Flush());
  cTerminalMessage echo;
  ASSERT_TRUE(NextEdit(editor, &echo));
  ASSERT_EQ(echo.id, MsgSchdMsgEcho::kTypeId);
  EXPECT_THAT(run->Log(), testing::Not(HasSubstr("drops")));

  const std::string line = "[BASIC_DB]:the read of conid 3 schd_type 1 drops 2 train edits made since its last read";
  for (int load = 0; load < 2; ++load) {
    cLoadAnswer again;
    ASSERT_TRUE(requester.Load(kPontar, request, &again));
    EXPECT_EQ(again.trains.end.getCount(), 48);
  }
  // The log is written behind the answers: the last read's end line
  // comes after anything the reads said.
  const std::string read = "load basic train from db count 48 conid 3 schdtype 1";
  ASSERT_TRUE(HoldsWithin([&] { return CountOf(run->Log(), read) == 3; })) << run->Log();
  EXPECT_EQ(CountOf(run->Log(), line), 1u) << run->Log();
}

TEST_F(PontarProcess, EveryLoadReadsTheFilesWithForceReadDBCountZero) {
  run->SetKey("ForceReadDBCount", "0");
  Start();
  cTerminalClient terminal;
  Open(terminal);
  for (int mark = 40; mark < 43; ++mark) {
    MarkFiles(mark);
    EXPECT_EQ(FetchMark(terminal), mark);
  }
}

// A console without files: each request is answered with the error end,
// and a later request reads the files once they are there.
TEST_F(PontarProcess, AConsoleWithoutFilesGetsTheErrorEnd) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadRequest request;
  request.conid = 9;
  for (int i = 0; i < 2; ++i) {
    cLoadAnswer answer;
    ASSERT_TRUE(terminal.Load(kPontar, request, &answer)) << "request " << i;
    EXPECT_EQ(answer.trains.start.key, 9 << 8 | 1);
    EXPECT_EQ(answer.trains.end.getCount(), 0xFFFF);
    EXPECT_TRUE(answer.trains.items.empty());
  }
  std::filesystem::copy_file(run->Path("input/bsinfo03.txt"), run->Path("input/bsinfo09.txt"));
  std::filesystem::copy_file(run->Path("input/tntime03.txt"), run->Path("input/tntime09.txt"));
  cLoadAnswer answer;
  ASSERT_TRUE(terminal.Load(kPontar, request, &answer));
  EXPECT_EQ(answer.trains.end.getCount(), 48);
}

TEST_F(PontarProcess, TwoEntriesAndScheduleNames) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadRequest first;
  first.conid = 3;
  cLoadAnswer answer;
  ASSERT_TRUE(terminal.Load(kPontar, first, &answer));  // console 3 is held from now on

  // Two entries, consoles 3 and 4: memory answers both, in entry order.
  auto request = std::make_unique<MsgDataStyleReq2>();
  request->count = 2;
  request->id[0] = 3;
  request->id[1] = 4;
  request->data_style[0] = request->data_style[1] = DATA_STYLE_BASIC_TRAIN;
  request->begin_time = request->end_time = -1;
  ASSERT_TRUE(terminal.Send(kPontar, *request));
  std::vector<cLoadAnswer::Transfer> transfers;
  ASSERT_TRUE(terminal.ReadTransfers(2, &transfers));
  EXPECT_EQ(transfers[0].start.getConid(), 3);
  EXPECT_EQ(transfers[0].end.getCount(), 48);
  EXPECT_EQ(transfers[1].start.getConid(), 4);
  EXPECT_EQ(transfers[1].end.getCount(), 0);

  cLoadAnswer::Transfer names;
  ASSERT_TRUE(terminal.Names(kPontar, 3, &names));
  EXPECT_EQ(names.start.key, 3 << 8);
  EXPECT_EQ(names.end.getCount(), 0);
}

// A windowed request gets the same trains from the files and from memory.
TEST_F(PontarProcess, AWindowSelectsTheSameTrainsEitherWay) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadRequest request;
  request.conid = 3;
  request.begin = 8 * 3600;
  request.end = 9 * 3600;
  cLoadAnswer files, memory;
  ASSERT_TRUE(terminal.Load(kPontar, request, &files));
  ASSERT_TRUE(terminal.Load(kPontar, request, &memory));
  auto indexes = [](const cLoadAnswer& answer) {
    std::vector<int32_t> out;
    for (const cTerminalMessage& m : answer.trains.items) {
      auto train = std::make_unique<MsgTrainData>();
      Archive ar(Archive::load, uint32_t(m.bytes.size()), const_cast<uint8_t*>(m.bytes.data()));
      if (!train->serializeWithHead(ar).isFailed()) out.push_back(train->stamp.index);
    }
    return out;
  };
  EXPECT_FALSE(indexes(files).empty());
  EXPECT_LT(indexes(files).size(), 48u);
  EXPECT_EQ(indexes(files), indexes(memory));
}

// A terminal logged in as the train-graph server before pontar starts gets
// the collection requests of BASIC_SCHD in one send: the nine edit ids
// once per served type, the loads, the conversions and the schedule
// setting once, nothing from BASIC_SCHD_ARCHIVE.
TEST_F(PontarProcess, AsksTheTrainGraphServerForItsIds) {
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  cTerminalClient tg;
  Open(tg, cExampleRun::kTrainGraphEntity);
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(run->WaitLoggedIn());
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> requests;
  cTerminalMessage m;
  while (requests.size() < 24 && tg.Next(&m, 20000)) {
    if (m.id != MsgCollector::kTypeId) continue;
    MsgCollector request;
    Archive ar(Archive::load, uint32_t(m.bytes.size()), m.bytes.data());
    ASSERT_FALSE(request.serializeWithHead(ar).isFailed());
    requests.emplace_back(request.msg_id, std::vector<uint8_t>(request.key, request.key + 4));
  }
  ASSERT_EQ(requests.size(), 24u);
  const std::vector<uint8_t> all = {0, 0, 0, 0};
  EXPECT_EQ(requests[0], std::make_pair(uint16_t(173), all));
  EXPECT_EQ(requests[1], std::make_pair(uint16_t(179), all));
  EXPECT_EQ(requests[2], std::make_pair(uint16_t(439), all));
  EXPECT_EQ(requests[3], std::make_pair(uint16_t(431), std::vector<uint8_t>{0xE1, 0x01, 0xFF, 0x01}));
  EXPECT_EQ(requests[4], std::make_pair(uint16_t(431), std::vector<uint8_t>{0xE1, 0x01, 0xFF, 0x02}));
  EXPECT_EQ(requests[21], std::make_pair(uint16_t(438), all));
  EXPECT_EQ(requests[22], std::make_pair(uint16_t(442), all));
  EXPECT_EQ(requests[23], std::make_pair(uint16_t(184), all));
  EXPECT_FALSE(tg.Next(&m, 300) && m.id == MsgCollector::kTypeId);
}

// ---------------------------------------------------------------- sizes and start-up

// The example without its CollectMsgIdCount: the registry is sized for the
// eight consoles, so a terminal that loads both schedules of every console
// gets the edit of the last one registered.
TEST_F(PontarProcess, TheDefaultRegistryHoldsEveryConsole) {
  constexpr int32_t kEditor = 2002;
  std::string config = run->Read("config/pontar.cfg");
  const size_t at = config.find("CollectMsgIdCount");
  ASSERT_NE(at, std::string::npos);
  config.erase(at, config.find('\n', at) + 1 - at);
  run->Write("config/pontar.cfg", config);
  Start();
  cTerminalClient requester, editor;
  Open(requester);
  Open(editor, kEditor);
  cLoadAnswer console3;
  for (uint8_t conid = 1; conid <= 8; ++conid) {
    for (uint8_t schdType : {1, 2}) {
      cLoadRequest request;
      request.conid = conid;
      request.schdType = schdType;
      cLoadAnswer answer;
      ASSERT_TRUE(requester.Load(kPontar, request, &answer)) << int(conid) << " " << int(schdType);
      if (conid == 3 && schdType == 2) console3 = answer;
    }
  }
  auto edit = TrainEdit<MsgTrainAdd>(console3.trains, 1, 500, 8, kEditor, 1, 2);
  ASSERT_TRUE(edit);
  ExpectPassedOn(editor, requester, *edit);
  const std::string log = run->Log();
  EXPECT_THAT(log, testing::Not(HasSubstr("msgcollector occupy err")));
  EXPECT_THAT(log, testing::Not(HasSubstr("CollectMsgIdCount")));
}

// A registry set smaller than the consoles need is told at start.
TEST_F(PontarProcess, ASmallRegistryIsToldAtStart) {
  run->SetKey("CollectMsgIdCount", "64");
  Start();
  EXPECT_TRUE(run->WaitForLog(
      "[BASIC]:config BASE_INFO-CollectMsgIdCount: 64 is below 177, the registrations that ConsoleCount 8 needs"));
}

// A free UDP port of this machine, or 0.
int FreeUdpPort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// A terminal standing in as the alarm server, logged in before pontar
// starts, gets the connect alarm of both access objects once pontar has
// logged in; the watcher's status list names both their links.
TEST_F(PontarProcess, TheDatabaseLinksAreAlarmedAndWatched) {
  constexpr int32_t kAlarmServer = 1300;
  const int udpPort = FreeUdpPort();
  ASSERT_NE(udpPort, 0);
  run->SetKey("AlarmName", "svr_transfer");
  run->SetKey("MMProcUdpList", "mmproc.cfg");
  run->Write("config/mmproc.cfg", "[UDP_PORT]\n1100 = " + std::to_string(udpPort) + "\n[BASIC]\nTrainInfo = 2,1\n");
  ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
  cTerminalClient alarms;
  Open(alarms, kAlarmServer);
  ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(run->WaitLoggedIn());
  std::vector<std::string> texts;
  cTerminalMessage m;
  while (texts.size() < 2 && alarms.NextOf(MsgAlarm::kTypeId, &m, 20000)) {
    MsgAlarm alarm;
    Archive ar(Archive::load, uint32_t(m.bytes.size()), m.bytes.data());
    ASSERT_FALSE(alarm.serializeWithHead(ar).isFailed());
    EXPECT_EQ(alarm.code, 20003);
    texts.emplace_back(alarm.getText());
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"pontar BASIC_DB connect to database",
                                              "pontar BASIC_SCHD_ARCHIVE connect to database"}));
  const std::string status = run->Read("log/basic.ms.status");
  EXPECT_THAT(status, HasSubstr("\tBASIC_DB_DBLink\n"));
  EXPECT_THAT(status, HasSubstr("\tBASIC_SCHD_ARCHIVE_DBLink\n"));
  const std::string log = run->Log();
  EXPECT_THAT(log, testing::Not(HasSubstr("register db linkstatus err")));
  EXPECT_THAT(log, testing::Not(HasSubstr("send e1300")));
}

// ---------------------------------------------------------------- shutdown

// Terminals fetching in a loop while SIGINT arrives: a clean end. The
// traffic is answered from memory once the first loads have read the files:
// a read of the files under ThreadSanitizer on a loaded machine takes
// seconds, and one still running when the 5 s for the tasks to end are up
// ends the process without release, which is not what this looks at.
TEST(PontarConcurrency, ShutdownInTheMiddleOfTraffic) {
  cTempFolder folder;
  cExampleRun run(PONTAR_EXAMPLE_DIR, folder / "example");
  ASSERT_TRUE(run.Copied());
  run.SetKey("ForceReadDBCount", "1000000");
  ASSERT_TRUE(run.StartCommsvr(COMMSVR_BINARY));
  ASSERT_TRUE(run.StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(run.WaitLoggedIn());
  {
    // The one read of the files, before the traffic.
    cTerminalClient first;
    std::string error;
    ASSERT_TRUE(first.Open(run.TerminalMain(), 2004, &error)) << error;
    cLoadRequest request;
    request.conid = 3;
    cLoadAnswer answer;
    ASSERT_TRUE(first.Load(kPontar, request, &answer, 30000));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> terminals;
  for (int32_t entity : {2001, 2002, 2003}) {
    terminals.emplace_back([&, entity] {
      cTerminalClient terminal;
      std::string error;
      if (!terminal.Open(run.TerminalMain(), entity, &error)) return;
      cLoadRequest request;
      request.conid = 3;
      request.blocks = true;
      while (!stop) {
        cLoadAnswer answer;
        if (terminal.Load(kPontar, request, &answer, 2000)) ++answered;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answered < 6 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(answered.load(), 6);
  EXPECT_EQ(run.InterruptPontar(30000), 0);
  stop = true;
  for (std::thread& t : terminals) t.join();
  std::string log = run.Log();
  EXPECT_THAT(log, testing::Not(HasSubstr("not end at shutdown"))) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  while (!log.empty() && log.back() == '\n') log.pop_back();
  EXPECT_THAT(log.substr(log.rfind('\n') + 1), HasSubstr("shutdown !!!"));
  EXPECT_THAT(run.Read("pontar.err"), testing::Not(HasSubstr("Sanitizer")));
  run.StopCommsvr();
}

}  // namespace
