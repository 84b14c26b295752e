// The terminal client against the stand-in communication server: its
// login, a load answered by a second client in pontar's place, a load that
// never ends, and the texts of its table.
#include "tests/message/wire_bytes.h"
#include "tools/dispatch_term/terminal_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "message/basemsg.h"
#include "message/msg_login.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tests/app/example_copy.h"
#include "tools/commsvr/stand_in_server.h"
#include "tools/dispatch_term/edit_commands.h"

namespace {

using COMM_IMPL::CStandInServer;
using COMM_IMPL::StandInEvent;
using COMM_IMPL::StandInEventKind;

class TerminalClient : public testing::Test {
 protected:
  void SetUp() override {
    COMM_IMPL::StandInOptions options;
    options.port = 0;
    server = std::make_unique<CStandInServer>(options);
    std::string error;
    ASSERT_TRUE(server->Start(example.StandInMain().c_str(), "commsvr", &error)) << error;
    example.SetPort(server->GetPort());
  }
  void Open(cTerminalClient& client, int32_t entity) {
    std::string error;
    ASSERT_TRUE(client.Open(example.TerminalMain(), entity, &error)) << error;
  }

  cExampleCopy example;
  std::unique_ptr<CStandInServer> server;
};

std::vector<uint8_t> Control(uint16_t dataId, bool end, uint32_t count) {
  MsgHugeDataCtrl control;
  if (end)
    control.setEnd(dataId, count, 3, 1);
  else
    control.setBegin(dataId, 3, 1);
  return encoded(control);
}

std::vector<uint8_t> Train(int32_t index) {
  auto train = std::make_unique<MsgTrainData>();
  train->record_count = 1;
  EXPECT_TRUE(train->records.allocate(1));
  train->stamp.index = index;
  train->stamp.conid = 3;
  train->stamp.schd_type = 1;
  return encoded(*train);
}

TEST_F(TerminalClient, LogsInAsItsEntity) {
  cTerminalClient client;
  Open(client, 2003);
  EXPECT_EQ(client.GetEntity(), 2003);
  EXPECT_EQ(client.GetServerEntity(), 1000);
  EXPECT_TRUE(server->WaitFor([](const StandInEvent& e) { return e.kind == StandInEventKind::kMsgLogin && e.entity == 2003; }));
  EXPECT_THAT(server->ConnectedEntities(), testing::Contains(2003));
}

// A second client answers in pontar's place, on a thread of its own: the
// trains' transfer in one packet, then a stray message and the blocks'
// transfer in another.
TEST_F(TerminalClient, LoadReadsTheTransfersItAskedFor) {
  cTerminalClient terminal, pontar;
  Open(pontar, cExampleCopy::kPontarEntity);
  Open(terminal, cExampleCopy::kTerminalEntity);
  cTerminalMessage request;
  std::thread answer([&] {
    if (!pontar.Next(&request, 5000)) return;
    std::vector<uint8_t> first = Control(429, false, 0);
    for (int32_t index : {7, 9}) {
      const std::vector<uint8_t> train = Train(index);
      first.insert(first.end(), train.begin(), train.end());
    }
    const std::vector<uint8_t> end = Control(429, true, 2);
    first.insert(first.end(), end.begin(), end.end());
    MsgLoginReply stray;
    std::vector<uint8_t> second = encoded(stray);
    for (bool last : {false, true}) {
      const std::vector<uint8_t> control = Control(436, last, 0);
      second.insert(second.end(), control.begin(), control.end());
    }
    pontar.SendBytes(request.source, first.data(), int32_t(first.size()));
    pontar.SendBytes(request.source, second.data(), int32_t(second.size()));
    cTerminalMessage none;
    pontar.Next(&none, 300);  // pumps the sends out
  });
  cLoadRequest load;
  load.conid = 3;
  load.blocks = true;
  cLoadAnswer got;
  const bool ended = terminal.Load(cExampleCopy::kPontarEntity, load, &got, 5000);
  answer.join();

  // The request of a basic train and block load of console 3, no window.
  EXPECT_EQ(request.source, cExampleCopy::kTerminalEntity);
  EXPECT_EQ(request.bytes, (std::vector<uint8_t>{0x17, 0x00, 0xAD, 0x00, 0x01, 0x03, 0x00, 0x00, 0x18, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF}));
  ASSERT_TRUE(ended);
  EXPECT_EQ(got.trains.start.key, 3 << 8 | 1);
  EXPECT_EQ(got.trains.end.getCount(), 2);
  ASSERT_EQ(got.trains.items.size(), 2u);
  for (const cTerminalMessage& m : got.trains.items) EXPECT_EQ(m.id, 429);
  EXPECT_TRUE(got.blocks.started && got.blocks.ended);
  EXPECT_TRUE(got.blocks.items.empty());
  ASSERT_EQ(got.others.size(), 1u);
  EXPECT_EQ(got.others[0].id, MsgLoginReply::getTypeID());
}

TEST_F(TerminalClient, LoadWithoutEndFailsWithinItsTime) {
  cTerminalClient terminal;
  Open(terminal, cExampleCopy::kTerminalEntity);
  cLoadAnswer got;
  cLoadRequest load;
  load.conid = 3;
  EXPECT_FALSE(terminal.Load(cExampleCopy::kPontarEntity, load, &got, 300));  // nobody answers
  EXPECT_FALSE(got.trains.started);
}

TEST(TerminalTexts, PrintableAndClock) {
  EXPECT_EQ(PrintableText("G1001"), "G1001");
  EXPECT_EQ(PrintableText("\xCE\xB4K1\t"), "\\xCE\\xB4K1\\x09");
  // A time of the day as it is; a day or more is a time since 1970, dated
  // as a log line is, in local time (here eight hours east).
  const char* zone = std::getenv("TZ");
  const std::string before = zone ? zone : "";
  setenv("TZ", "CST-8", 1);
  tzset();
  const struct {
    int32_t seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {18121, "05:02:01"},
      {86399, "23:59:59"},
      {86400, "70-01-02 08:00:00"},
      {90061, "70-01-02 09:01:01"},
      {1797413342, "26-12-16 17:29:02"},
      {-1, "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
  // An edit's stamp is a time since 1970, dated as the other times are.
  auto block = std::make_unique<MsgSchdBlockAdd>();
  block->stamp.conid = 3;
  block->stamp.schd_type = 1;
  block->stamp.index = 5;
  block->stamp.stamp_time = 1797413342;
  block->stamp.stamp_entity = 2001;
  block->type = 1;
  block->start_time = 36000;
  block->end_time = 39600;
  cTerminalMessage message;
  message.source = 1100;
  message.id = MsgSchdBlockAdd::getTypeID();
  message.bytes = encoded(*block);
  EXPECT_EQ(DescribeMessage(message), "MsgSchdBlockAdd from e1100 conid 3 schd_type 1 b5 stamp 26-12-16 17:29:02 e2001 "
                                      "type 1 10:00:00-11:00:00 elements 0");
  if (zone)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
