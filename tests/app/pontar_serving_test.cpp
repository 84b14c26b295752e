// pontar end to end beside the loads: the archive streams, the station
// records, the plain load message, the conversions and the schedule
// setting, with terminals of the client library and the requests it
// builds. Every wait is bounded and waits on a condition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message/msg_terminal.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/app/pontar_fixture.h"

namespace {

using testing::HasSubstr;

// Sends the request and decodes the next message of its id that comes
// back.
template <class Message>
bool EchoOf(cTerminalClient& terminal, Message& request, Message* echo) {
  cTerminalMessage reply;
  return terminal.Send(kPontar, request) && terminal.NextOf(Message::kTypeId, &reply) && Decode(reply, *echo);
}

// Train 1's type in an archive stream of console 3.
int ArchiveMark(cTerminalClient& terminal) {
  std::vector<cLoadAnswer::Transfer> streams;
  if (!terminal.Request(kPontar, *MakeArchiveRequest(3, 1, -1, -1), 1, &streams)) return -1;
  return MarkOf(streams[0]);
}

// The archive stream of a console is the files' trains, message for
// message those of the load that read the files; it reads the files every
// time, whatever memory holds.
TEST_F(PontarProcess, AnArchiveStreamIsTheFilesTrains) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer files;
  ASSERT_TRUE(terminal.Load(kPontar, request, &files));  // the first load reads the files
  std::vector<cLoadAnswer::Transfer> streams;
  ASSERT_TRUE(terminal.Request(kPontar, *MakeArchiveRequest(3, 1, -1, -1), 1, &streams));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].start.data_id, 429);
  EXPECT_EQ(streams[0].start.phase, 0);
  EXPECT_EQ(streams[0].start.key, 3 << 8 | 1);
  EXPECT_EQ(streams[0].end.phase, 1);
  EXPECT_EQ(uint32_t(streams[0].end.key), 48u << 16 | 3 << 8 | 1);
  ASSERT_EQ(streams[0].items.size(), files.trains.items.size());
  for (size_t i = 0; i < streams[0].items.size(); ++i)
    EXPECT_EQ(WithoutTime(streams[0].items[i].bytes), WithoutTime(files.trains.items[i].bytes)) << "train " << i;

  // Memory keeps what it read; the archive shows the files as they are.
  MarkFiles(77);
  EXPECT_EQ(ArchiveMark(terminal), 77);
  EXPECT_NE(FetchMark(terminal), 77);

  // The previous schedule's stream: the same trains, stamped with type 2.
  ASSERT_TRUE(terminal.Request(kPontar, *MakeArchiveRequest(3, 2, 1, 2), 1, &streams));
  EXPECT_EQ(streams[0].start.key, 3 << 8 | 2);
  EXPECT_EQ(streams[0].end.getCount(), 48);
}

// Entries that ask for no archive get nothing: the next stream that
// arrives is that of the request sent after them.
TEST_F(PontarProcess, ArchiveEntriesThatAskForNothing) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  auto request = MakeArchiveRequest(3, 1, -1, -1);
  request->count = 3;
  request->close[0] = 1;                               // closed
  request->id[1] = 4;
  request->data_style[1] = DATA_STYLE_BASIC_TRAIN;     // no archive bit
  request->id[2] = 9;                                  // no files
  request->data_style[2] = DATA_STYLE_ARCHIVE_TRAIN;
  request->schd_types[2] = 1;
  std::vector<cLoadAnswer::Transfer> streams;
  ASSERT_TRUE(terminal.Request(kPontar, *request, 1, &streams));
  EXPECT_EQ(streams[0].start.getConid(), 9);
  EXPECT_TRUE(streams[0].items.empty());
  EXPECT_EQ(streams[0].end.getCount(), 0xFFFF);
  EXPECT_THAT(run->Log(), testing::Not(HasSubstr("recv schedule load conid 4 type 2048 -1->-1")));

  // Undecodable: logged, nothing sent; the next request is answered.
  std::vector<uint8_t> bytes;
  {
    Archive ar(Archive::store, 256, 32, 10);
    ASSERT_FALSE(MakeArchiveRequest(3, 1, -1, -1)->serializeWithHead(ar).isFailed());
    bytes.assign(ar.getBuffer(), ar.getBuffer() + ar.getPosition() - 3);
    bytes[0] = uint8_t(bytes.size());
  }
  ASSERT_TRUE(terminal.SendBytes(kPontar, bytes.data(), int32_t(bytes.size())));
  ASSERT_TRUE(terminal.Request(kPontar, *MakeArchiveRequest(9, 1, -1, -1), 1, &streams));
  EXPECT_EQ(streams[0].start.getConid(), 9);
  EXPECT_TRUE(run->WaitForLog("MsgDataStyleReq4 serialize err msgid 183 msglen " + std::to_string(bytes.size()) +
                              " from e2001"));
}

// The records at station 304 of console 3's trains, from memory once the
// console is loaded; before, a start and an empty end.
TEST_F(PontarProcess, StationRecordsOfALoadedConsole) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  std::vector<cLoadAnswer::Transfer> answer;
  ASSERT_TRUE(terminal.Request(kPontar, *MakeStationRequest(3, 304, 1, -1, -1), 1, &answer));
  EXPECT_EQ(answer[0].start.data_id, 441);
  EXPECT_EQ(answer[0].end.getCount(), 0);
  EXPECT_TRUE(run->WaitForLog("cannot load conid 3 schd_type 1 to e2001 schedule train not exist"));

  cLoadRequest request;
  request.conid = 3;
  cLoadAnswer files;
  ASSERT_TRUE(terminal.Load(kPontar, request, &files));
  // Where each train passes 304, from the trains themselves.
  std::vector<std::pair<int32_t, int16_t>> expected;
  for (const cTerminalMessage& m : files.trains.items) {
    auto train = std::make_unique<MsgTrainData>();
    ASSERT_TRUE(Decode(m, *train));
    for (int16_t r = 0; r < train->record_count; ++r)
      if (train->records[size_t(r)].station == 304) expected.emplace_back(train->stamp.index, r);
  }
  ASSERT_FALSE(expected.empty());

  ASSERT_TRUE(terminal.Request(kPontar, *MakeStationRequest(3, 304, 1, -1, -1), 1, &answer));
  std::vector<std::pair<int32_t, int16_t>> got;
  for (const cTerminalMessage& m : answer[0].items) {
    auto data = std::make_unique<MsgTrainRecordData>();
    ASSERT_TRUE(Decode(m, *data));
    ASSERT_EQ(data->record_count, 1);
    EXPECT_EQ(data->records[0].station, 304);
    EXPECT_EQ(data->train_info.train_index, data->stamp.index);
    got.emplace_back(data->stamp.index, data->record_index[0]);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(answer[0].end.getCount(), expected.size());
}

// The plain load message asks for the trains and blocks of its type; a
// type not served gets nothing, and a station count of 128 does not
// decode.
TEST_F(PontarProcess, ThePlainLoadMessage) {
  Start();
  cTerminalClient terminal;
  Open(terminal);
  cLoadRequest request;
  request.conid = 3;
  request.schdType = 2;
  cLoadAnswer files;
  ASSERT_TRUE(terminal.Load(kPontar, request, &files));

  MsgSchdLoad load;
  load.conid = 3;
  load.schd_type = 2;
  load.begin_time = load.end_time = -1;
  load.station_count = 1;
  load.stations[0] = 999;  // narrows nothing
  std::vector<cLoadAnswer::Transfer> answer;
  ASSERT_TRUE(terminal.Request(kPontar, load, 2, &answer));
  EXPECT_EQ(answer[0].start.data_id, 429);
  EXPECT_EQ(answer[0].start.key, 3 << 8 | 2);
  EXPECT_EQ(answer[0].end.getCount(), 48);
  EXPECT_EQ(answer[1].start.data_id, 436);
  EXPECT_EQ(answer[1].end.getCount(), 0);

  load.schd_type = 3;
  ASSERT_TRUE(terminal.Send(kPontar, load));
  std::vector<uint8_t> tooMany;
  {
    load.schd_type = 1;
    load.station_count = 127;
    Archive ar(Archive::store, 512, 32, 10);
    ASSERT_FALSE(load.serializeWithHead(ar).isFailed());
    tooMany.assign(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
    tooMany[4 + 10] = 128;
    tooMany.insert(tooMany.end(), {0, 0});
    tooMany[0] = uint8_t(tooMany.size());
    tooMany[1] = uint8_t(tooMany.size() >> 8);
  }
  ASSERT_TRUE(terminal.SendBytes(kPontar, tooMany.data(), int32_t(tooMany.size())));
  cLoadAnswer::Transfer names;
  ASSERT_TRUE(terminal.Names(kPontar, 3, &names));  // nothing came before it
  EXPECT_TRUE(run->WaitForLog("MsgSchdLoad serialize err msgid 439 msglen " + std::to_string(tooMany.size()) +
                              " from e2001"));
  EXPECT_THAT(run->Log(), HasSubstr("recv schedule conid 3 type 3 -1--1 sta_count 1 from e2001"));
}

// Each echo goes to its requester; a conversion marks the schedule it
// changes, so that the next load of it reads the files. ForceReadDBCount
// is high: only the marks make loads read the files.
TEST_F(PontarProcess, ConversionsAndSettingsAreEchoed) {
  run->SetKey("ForceReadDBCount", "1000");
  Start();
  cTerminalClient terminal, other;
  Open(terminal);
  Open(other, 2002);
  MarkFiles(50);
  ASSERT_EQ(FetchMark(terminal), 50);     // (3, 1) read and held
  ASSERT_EQ(FetchMark(terminal, 2), 50);  // (3, 2) too

  struct Convert {
    int32_t flag;
    int32_t echoFlag;
  };
  const Convert converts[] = {{0, 2}, {1, 2}, {5, 3}};
  int mark = 51;
  for (const Convert& c : converts) {
    SCOPED_TRACE(c.flag);
    MsgConvertBasicSchd convert;
    convert.conid = 3;
    convert.flag = c.flag;
    MsgConvertBasicSchd echo;
    ASSERT_TRUE(EchoOf(terminal, convert, &echo));
    EXPECT_EQ(echo.reserved, 0);
    EXPECT_EQ(echo.conid, 3);
    EXPECT_EQ(echo.flag, c.echoFlag);
    MarkFiles(mark);
    EXPECT_EQ(FetchMark(terminal), mark);  // read from the files once
    MarkFiles(mark + 100);
    EXPECT_EQ(FetchMark(terminal), mark);  // then memory again
    ++mark;
  }
  EXPECT_TRUE(run->WaitForLog("recv invalid convert basic schedule flag 5 conid 3 from e2001"));

  // What memory holds of (3, 1) and (3, 2) now.
  int held[4] = {0, mark - 1, 50, 0};
  struct ConvertNew {
    int32_t flag;
    uint8_t to;
    int32_t echoFlag;
    bool marks;  // the next load of (3, to) reads the files
  };
  // BASIC_SCHD marks (3, 2) before BASIC_DB refuses the flag.
  const ConvertNew news[] = {{0, 2, 1, true}, {1, 2, 2, true}, {0, 3, 1, false}};
  for (const ConvertNew& c : news) {
    SCOPED_TRACE(int(c.to) * 10 + c.flag);
    MsgConvertBasicSchdNew convert;
    convert.conid = 3;
    convert.from_schd_type = 1;
    convert.to_schd_type = c.to;
    convert.flag = c.flag;
    MsgConvertBasicSchdNew echo;
    ASSERT_TRUE(EchoOf(terminal, convert, &echo));
    EXPECT_EQ(echo.conid, 3);
    EXPECT_EQ(echo.from_schd_type, 1);
    EXPECT_EQ(echo.to_schd_type, c.to);
    EXPECT_EQ(echo.flag, c.echoFlag);
    MarkFiles(mark);
    if (c.marks) held[c.to] = mark;
    EXPECT_EQ(FetchMark(terminal, 2), held[2]);
    EXPECT_EQ(FetchMark(terminal, 1), held[1]);
    ++mark;
  }
  EXPECT_TRUE(run->WaitForLog("recv invalid convert basic schedule flag 1 from_schd_type 1 to_schd_type 2 conid 3 "
                              "from e2001"));

  MsgBasicScheduleSet set;
  set.conid = 3;
  set.schd_type = 1;
  set.int1 = 7;
  set.int4 = -9;
  std::snprintf(set.name, sizeof set.name, "winter timetable");
  Archive sent(Archive::store, 512, 32, 10);
  ASSERT_FALSE(set.serializeWithHead(sent).isFailed());
  ASSERT_TRUE(terminal.Send(kPontar, set));
  cTerminalMessage reply;
  ASSERT_TRUE(terminal.NextOf(MsgBasicScheduleSet::kTypeId, &reply));
  EXPECT_EQ(reply.bytes, std::vector<uint8_t>(sent.getBuffer(), sent.getBuffer() + sent.getPosition()));

  // The other terminal had none of it: the first message it receives is
  // the start of its own request's answer.
  auto names = std::make_unique<MsgDataStyleReq2>();
  names->count = 1;
  names->id[0] = 3;
  names->data_style[0] = DATA_STYLE_SCHEDULE_NAME;
  names->begin_time = names->end_time = -1;
  ASSERT_TRUE(other.Send(kPontar, *names));
  cTerminalMessage first;
  ASSERT_TRUE(other.Next(&first, cTerminalClient::kDefaultTimeoutMs));
  MsgHugeDataCtrl start;
  ASSERT_TRUE(first.id == MsgHugeDataCtrl::kTypeId && Decode(first, start)) << first.id;
  EXPECT_EQ(start.data_id, MsgBasicScheduleSet::kTypeId);
}

// ---------------------------------------------------------------- interleaving

// Archive streams of console 3 and file loads of console 4 (24 of console
// 3's trains) at the same time: the two table objects read apart, and
// every stream holds its own console's trains and ends.
TEST(PontarConcurrency, ArchiveStreamsBesideFileLoads) {
  cTempFolder folder;
  cExampleRun run(PONTAR_EXAMPLE_DIR, folder / "example");
  ASSERT_TRUE(run.Copied());
  run.SetKey("ForceReadDBCount", "0");
  CopyConsole(run, 3, 4, 24);  // console 4: console 3's first 24 trains
  ASSERT_TRUE(run.StartCommsvr(COMMSVR_BINARY));
  ASSERT_TRUE(run.StartPontar(PONTAR_BINARY));
  ASSERT_TRUE(run.WaitLoggedIn());

  constexpr int kRounds = 4;
  std::vector<int32_t> three, four;
  for (int32_t i = 1; i <= 48; ++i) three.push_back(i);
  four.assign(three.begin(), three.begin() + 24);
  std::atomic<int> failures{0};
  std::vector<std::thread> terminals;
  for (int32_t entity : {2001, 2002, 2003, 2004}) {
    terminals.emplace_back([&, entity] {
      cTerminalClient terminal;
      std::string error;
      if (!terminal.Open(run.TerminalMain(), entity, &error)) {
        ++failures;
        return;
      }
      const bool archives = entity <= 2002;
      for (int round = 0; round < kRounds; ++round) {
        cLoadAnswer::Transfer trains;
        if (archives) {
          std::vector<cLoadAnswer::Transfer> streams;
          if (!terminal.Request(kPontar, *MakeArchiveRequest(3, 1, -1, -1), 1, &streams, 30000)) {
            ++failures;
            continue;
          }
          trains = streams[0];
        } else {
          cLoadRequest request;
          request.conid = 4;
          cLoadAnswer answer;
          if (!terminal.Load(kPontar, request, &answer, 30000)) {
            ++failures;
            continue;
          }
          trains = answer.trains;
        }
        if (Indexes(trains) != (archives ? three : four) || trains.end.getCount() != trains.items.size()) {
          ADD_FAILURE() << "e" << entity << " round " << round << ": " << trains.items.size() << " trains, end count "
                        << trains.end.getCount();
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : terminals) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(run.InterruptPontar(30000), 0);
  EXPECT_THAT(run.Read("pontar.err"), testing::Not(HasSubstr("Sanitizer")));
  run.StopCommsvr();
}

}  // namespace
