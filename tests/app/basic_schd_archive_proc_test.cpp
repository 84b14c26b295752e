// BASIC_SCHD_ARCHIVE's streams: the archive requests answered from the
// example's files through the processor's own table object, with a
// recording connection interface.
#include "app/basic_schd_archive_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/app/app_fixture.h"
#include "tests/common/failing_msg_allocation.h"
#include "tests/message/wire_bytes.h"
#include "tools/dispatch_term/schedule_files.h"

namespace {

using testing::Contains;
using testing::ElementsAre;

// One entry of a request. The message keeps its entries as parallel arrays, and Req4 spreads each
// of these over the same position in the four of them.
struct Entry {
  uint16_t id;
  int32_t bits;
  uint8_t schdType;
  int32_t close;
};

// Builds a request with its entries in the given order, which is the order the processor works
// through. The two times apply to the request as a whole, not to an entry; -1 for both is what the
// requests here carry when they name no window.
std::unique_ptr<MsgDataStyleReq4> Req4(std::vector<Entry> entries, int32_t begin = -1, int32_t end = -1) {
  auto request = std::make_unique<MsgDataStyleReq4>();
  request->count = uint8_t(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    request->id[i] = entries[i].id;
    request->data_style[i] = entries[i].bits;
    request->schd_types[i] = entries[i].schdType;
    request->close[i] = entries[i].close;
  }
  request->begin_time = begin;
  request->end_time = end;
  return request;
}

// One stream as it was sent: its two controls and its trains.
struct Stream {
  MsgHugeDataCtrl start, end;
  std::vector<int32_t> indexes;
  std::vector<uint8_t> schdTypes;
};

class ArchiveProc : public testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test works on an example that
  // did not load.
  void SetUp() override { ASSERT_EQ(app.InitResult(), 0); }

  // The streams sent, in order; messages outside a stream fail the test.
  std::vector<Stream> Streams() {
    // Walks the recorded messages as a small state machine: a control of phase 0 opens a new
    // stream, a control of another phase closes the latest one, and a train is added to the stream
    // that is open. An end with no start before it adds no stream, so the callers' check of the
    // number of streams is what catches it.
    std::vector<Stream> streams;
    bool open = false;
    for (const auto& m : app.connect.Messages()) {
      if (IdOfMessage(m) == MsgHugeDataCtrl::kTypeId) {
        const MsgHugeDataCtrl control = ControlOf(m);
        if (control.phase == 0) {
          streams.emplace_back();
          streams.back().start = control;
        } else if (!streams.empty()) {
          streams.back().end = control;
        }
        open = control.phase == 0;
        continue;
      }
      EXPECT_TRUE(open && IdOfMessage(m) == MsgTrainData::kTypeId) << "a message outside a stream";
      auto train = std::make_unique<MsgTrainData>();
      EXPECT_TRUE(DecodeMessage(m, *train));
      streams.back().indexes.push_back(train->stamp.index);
      streams.back().schdTypes.push_back(train->stamp.schd_type);
      // The train names its console itself, and it must be the one in the key of the stream's
      // start control.
      EXPECT_EQ(train->stamp.conid, streams.back().start.getConid());
      EXPECT_EQ(train->stamp.stamp_entity, 1100);
      EXPECT_EQ(train->stamp.stamp_time, 1700000000);
    }
    return streams;
  }
  // The train indexes of console 3's files, in their order.
  static std::vector<int32_t> FileOrder() {
    std::vector<int32_t> order;
    for (int32_t i = 1; i <= 48; ++i) order.push_back(i);
    return order;
  }

  // The order of these members matters: the processor holds a pointer to the task, so it is
  // declared after it and destroyed before it, and the application's set-up outlives both.
  cAppFixture app;
  cMsgTask task{"BASIC_SCHD_ARCHIVE", nullptr, nullptr};
  cBasicSchdArchiveProc proc{&task};
};

TEST_F(ArchiveProc, StreamsOfTheFiles) {
  // More trains than a schedule holds (TrainCount 64).
  app.Run().Write("input/bsinfo05.txt", CountedInfoFile(65));
  // A control's key packs the count above bit 16, the console above bit 8 and the schedule type at
  // the bottom. For console 3, type 1 and 48 trains the start key is 769 and the end key 48 x
  // 65536 + 769 = 3146497. A count of 0xFFFF in the end key marks a stream that failed.
  struct Case {
    const char* name;
    std::unique_ptr<MsgDataStyleReq4> request;
    std::vector<uint32_t> keys;  // start and end key of each stream
    uint8_t schdType;            // of every train streamed
  };
  Case cases[] = {
      {"one entry", Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}), {3 << 8 | 1, 48u << 16 | 3 << 8 | 1}, 1},
      {"a closed entry first",
       Req4({{4, DATA_STYLE_ARCHIVE_TRAIN, 1, 1}, {3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}),
       {3 << 8 | 1, 48u << 16 | 3 << 8 | 1},
       1},
      {"the previous schedule", Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 2, 0}}), {3 << 8 | 2, 48u << 16 | 3 << 8 | 2},
       2},
      {"a window no train touches", Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}, 1, 2),
       {3 << 8 | 1, 48u << 16 | 3 << 8 | 1},
       1},
      {"no files", Req4({{9, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}), {9 << 8 | 1, 0xFFFFu << 16 | 9 << 8 | 1}, 1},
      {"too many trains", Req4({{5, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}), {5 << 8 | 1, 0xFFFFu << 16 | 5 << 8 | 1},
       1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.connect.sends.clear();
    // The result is 0 even for the console without files and the one with too many trains: the
    // requester learns of those failures from the end key, not from the return value.
    EXPECT_EQ(proc.proc_msg(kTerminal, *c.request), 0);
    const std::vector<Stream> streams = Streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].start.data_id, 429);
    EXPECT_EQ(streams[0].end.data_id, 429);
    EXPECT_EQ(streams[0].end.phase, 1);
    EXPECT_EQ(std::vector<uint32_t>({uint32_t(streams[0].start.key), uint32_t(streams[0].end.key)}), c.keys);
    const bool files = streams[0].start.getConid() == 3;
    // The window of 1 to 2 still yields all 48 trains, so an archive answer does not filter by the
    // request's times. The closed entry for console 4 gets no stream at all.
    EXPECT_EQ(streams[0].indexes, files ? FileOrder() : std::vector<int32_t>{});
    for (uint8_t type : streams[0].schdTypes) EXPECT_EQ(type, c.schdType);
    for (const cRecordedSend& s : app.connect.sends) EXPECT_THAT(s.entities, ElementsAre(kTerminal));
  }
  // This line comes from the window case, whose begin and end are printed as 1->2.
  EXPECT_THAT(app.log.Texts(),
              Contains("[BASIC_SCHD_ARCHIVE]:recv schedule load conid 3 type 131072 1->2 from e2001"));
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD_ARCHIVE]:Error get_train_count 65 above limit 64 file " +
                                        app.InputFile("bsinfo05.txt") + " con 5"));
}

TEST_F(ArchiveProc, EntriesThatAskForNoArchiveAndUndecodableRequests) {
  // The count is taken so that an entry of another data style can be shown to pass without a log
  // line, a message or an error.
  const size_t lines = app.log.Texts().size();
  EXPECT_EQ(proc.proc_msg(kTerminal, *Req4({{3, DATA_STYLE_BASIC_TRAIN, 1, 0}})), 0);
  EXPECT_TRUE(app.connect.sends.empty());
  EXPECT_EQ(app.log.Texts().size(), lines);

  std::vector<uint8_t> bytes = encoded(*Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}));
  bytes.resize(bytes.size() - 3);
  // The length inside the message is set to the cut size, to agree with the head passed along.
  // That leaves the missing last three bytes as the reason for the refusal.
  bytes[0] = uint8_t(bytes.size());
  const MsgHead head{uint16_t(bytes.size()), MsgDataStyleReq4::kTypeId};
  EXPECT_EQ(proc.ProcessMsg(bytes.data(), head, kTerminal), -1);
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD_ARCHIVE]:MsgDataStyleReq4 serialize err msgid 183 msglen " +
                                        std::to_string(bytes.size()) + " from e2001"));
  EXPECT_TRUE(app.connect.sends.empty());

  // The same request uncut goes through the same entry point and gives one stream, which shows
  // that the refusal above was due to the cut.
  const std::vector<uint8_t> whole = encoded(*Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}));
  EXPECT_EQ(proc.ProcessMsg(whole.data(), MsgHead{uint16_t(whole.size()), MsgDataStyleReq4::kTypeId}, kTerminal), 0);
  ASSERT_EQ(Streams().size(), 1u);
}

TEST_F(ArchiveProc, AFailedControlEndsTheRequest) {
  // Sending fails from the first message on. The failed attempt is still recorded, hence one send:
  // no end control follows it and the second entry, console 4, is never started.
  app.connect.failFrom = 0;
  const auto request = Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}, {4, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}});
  EXPECT_EQ(proc.proc_msg(kTerminal, *request), -1);
  EXPECT_EQ(app.connect.sends.size(), 1u);  // the first start only
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD_ARCHIVE]:send msg ctrl err to e2001"));
}

// A request or a train message that cannot be allocated: the request is
// dropped, or its stream ends as a failed one, with the line that names the
// message.
TEST_F(ArchiveProc, AMessageThatCannotBeAllocatedFailsTheRequest) {
  const std::vector<uint8_t> request = encoded(*Req4({{3, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}}));
  const MsgHead head{uint16_t(request.size()), MsgDataStyleReq4::kTypeId};
  {
    cFailingMsgAllocation failing;
    EXPECT_EQ(proc.ProcessMsg(request.data(), head, kTerminal), -1);
  }
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD_ARCHIVE]:create MsgDataStyleReq4 err no memory"));
  EXPECT_TRUE(app.connect.sends.empty());
  {
    // The argument lets one allocation succeed before the failures begin: the request is created
    // and the first train message is not. ProcessMsg then returns 0, because the stream was opened
    // and properly ended with the error count.
    cFailingMsgAllocation failing(1);
    EXPECT_EQ(proc.ProcessMsg(request.data(), head, kTerminal), 0);
  }
  EXPECT_THAT(app.log.Texts(), Contains("[BASIC_SCHD_ARCHIVE]:create MsgTrainData err no memory"));
  const std::vector<Stream> streams = Streams();
  // One stream for two requests: the first was dropped before it could send a start.
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].indexes.empty());
  EXPECT_EQ(uint32_t(streams[0].end.key), 0xFFFFu << 16 | 3 << 8 | 1);
}

// Console 8 of three trains, the middle one of 500 records: more than a
// message head can say.
TEST_F(ArchiveProc, ATrainTooLargeForAMessageIsLeftOut) {
  // The record limit has to rise above 500, or the middle train would be refused while the files
  // are read and never reach the sending step, where the 16-bit length of a message head is what
  // stops it.
  ScheduleLimits::Set(600, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  std::vector<std::string> info, times;
  for (int train = 1; train <= 3; ++train) {
    const int records = train == 2 ? 500 : 2;
    const std::string id = "X" + std::to_string(train);
    // The last station is given as a record index, so it is one less than the number of records:
    // 499 for the middle train and 1 for the other two.
    info.push_back(schedule_files::InfoLine{
        .train_index = train, .train_ids = {id}, .orig_train_ids = {id}, .end_sta = {records - 1}}
                       .Text());
    for (int r = 0; r < records; ++r)
      times.push_back(schedule_files::RecordLine{.train_index = train,
                                                 .train_id = id,
                                                 .index = r,
                                                 .station = 100 + r,
                                                 .arrive_time = 1000 + 60 * r,
                                                 .depart_time = 1000 + 60 * r,
                                                 .flag = 1}
                          .Text());
  }
  app.Run().Write("input/" + schedule_files::InfoName(8), schedule_files::InfoFile(info));
  app.Run().Write("input/" + schedule_files::ScheduleName(8), schedule_files::ScheduleFile(times));
  testing::internal::CaptureStdout();
  EXPECT_EQ(proc.proc_msg(kTerminal, *Req4({{8, DATA_STYLE_ARCHIVE_TRAIN, 1, 0}})), 0);
  testing::internal::GetCapturedStdout();
  // The limits are static and would stay at 600 for tests that run later in this process. Only an
  // EXPECT stands between the two calls; an ASSERT there could return early and skip this line.
  ScheduleLimits::Set(64, 1, ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen);
  const std::vector<Stream> streams = Streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_THAT(streams[0].indexes, ElementsAre(1, 3));
  // The end control counts the trains that were sent, 2, not the 3 in the files, and the stream
  // does not end as a failed one.
  EXPECT_EQ(streams[0].end.getCount(), 2);
  int lines = 0;
  // Adds 1 for each line that contains the text, so the check below wants the train that was left
  // out to be logged exactly once.
  for (const std::string& line : app.log.Texts()) lines += line.find("send train t2 len ") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

}  // namespace
