/*
 * Runs cCollectProc against a fake comm task and checks what it registers, what it logs and what
 * it posts. Each test builds its own cServing, fills the registry through request messages,
 * AddCollector or the Register calls, then delivers messages and compares posts, registry entries
 * or log lines. Posts and log lines pile up during a test, so ClearPosts and NewLines are also
 * called just to mark where the next step begins. In the expected texts e2001 is kPeer and e1001
 * is this process.
 */
#include "framework/collection/collect_proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/collection/data_style_key.h"
#include "framework/task/msg_task.h"
#include "message/msg_login.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "message/station/msg_station_display.h"
#include "tests/framework/link_fixture.h"
#include "tests/message/wire_bytes.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The serving side started on its task, over the link of a fake comm task.
struct cServing {
  explicit cServing(const std::string& baseInfo = "")
      : env(baseInfo), task("BASIC_SCHD", nullptr, nullptr), proc(&task, kOwnEntity) {
    // The result is kept for the test to assert, because gtest's fatal assertions cannot be used
    // in a constructor.
    started = proc.Start();
  }

  // Encodes first and then takes the byte overload, so a message object goes through the same head
  // parsing as raw bytes, which a test may cut short.
  int16_t Deliver(BaseMsg& msg, int32_t source) { return Deliver(encoded(msg), source); }
  int16_t Deliver(const Bytes& bytes, int32_t source) {
    return proc.ProcessMsg(bytes.data(), BaseMsg::getMsgHead(bytes.data(), bytes.size()), source);
  }
  void Status(int32_t entity, int32_t status, int32_t source = kCommSvr) {
    MsgEntityConnStatus msg;
    msg.entity = entity;
    msg.status = status;
    Deliver(msg, source);
  }
  // (id, key) of every entry, in order, with its receivers.
  struct Entry {
    uint16_t id;
    Bytes key;
    std::vector<int32_t> receivers;
    // Compares id, key and receivers, the receivers in order, so the expected lists must name them
    // in the order of registration.
    bool operator==(const Entry&) const = default;
    // gtest finds this by argument-dependent lookup and uses it when a comparison fails.
    friend void PrintTo(const Entry& e, std::ostream* os) {
      *os << e.id << " key";
      // Without the cast a uint8_t would be streamed as a character.
      for (uint8_t b : e.key) *os << ' ' << int(b);
      *os << " receivers";
      for (int32_t r : e.receivers) *os << ' ' << r;
    }
  };
  // The caller picks how many leading key bytes to compare: 3 cover a station key (0xE0, low byte,
  // high byte), while schedule keys need 4 or 5. Bytes past keyLength go unchecked.
  std::vector<Entry> Entries(size_t keyLength) {
    std::vector<Entry> entries;
    const cCollectRegistry& registry = *proc.GetRegistry();
    for (int32_t i = 0; i < registry.GetCount(); ++i) {
      const cCollectRegistry::EntryView e = registry.GetEntry(i);
      // The view holds pointers, so key and receivers are copied here and a result stays valid
      // when the registry changes later.
      entries.push_back({e.msgId, Bytes(e.key, e.key + keyLength),
                         std::vector<int32_t>(e.receivers, e.receivers + e.receiverCount)});
    }
    return entries;
  }
  // The receivers of each post, the destination first.
  std::vector<std::vector<int32_t>> Receivers() {
    std::vector<std::vector<int32_t>> all;
    for (const cFakeCommTask::Post& post : link.Fake().Posts()) {
      std::vector<int32_t> r = {post.desc.dest_entity};
      // The destination is not part of entity_list, so a post with a list of 127 reaches 128
      // receivers.
      r.insert(r.end(), post.desc.entity_list, post.desc.entity_list + post.desc.entity_count);
      all.push_back(r);
    }
    return all;
  }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. proc takes the address of task, so task must come before it.
  cLinkEnv env;
  cLink link;
  cMsgTask task;
  cCollectProc proc;
  int16_t started;
};

// A request for the messages of one station (0: every station).
MsgCollector Request(uint16_t msgId, int32_t receiver = 0, uint16_t station = 0) {
  MsgCollector request;
  request.msg_id = msgId;
  request.receiver = receiver;
  // Station 7 gives the key bytes E0 07 00, low byte first; the tests' expected keys rely on this
  // layout.
  make_station_key(request.key, MsgCollector::kKeySize, station);
  return request;
}

Bytes Display(uint16_t station) {
  MsgDSSDisplay msg;
  msg.nStation = station;
  return encoded(msg);
}

TEST(CollectProc, RequestsAreRegisteredAndEchoed) {
  cServing s;
  ASSERT_EQ(s.started, 0);
  s.env.NewLines();
  // Receiver 0 and the process's own entity are both accepted as naming this process.
  for (int32_t receiver : {0, kOwnEntity}) {
    MsgCollector request = Request(2, receiver, 7);
    EXPECT_EQ(s.Deliver(request, kPeer), 0);
  }
  // The log shows the 16 key bytes as four words: E0 07 00 00 read with the low byte first is
  // 0x7e0, and the rest are 0.
  EXPECT_THAT(s.env.NewLines(), ElementsAre("recv msg collector msgid 2 e0-e0 0x7e0-0-0-0 from e2001",
                                            "recv msg collector msgid 2 e0-e1001 0x7e0-0-0-0 from e2001"));
  const std::vector<cFakeCommTask::Post> posts = s.link.Fake().Posts();
  ASSERT_EQ(posts.size(), 2u);
  // The second echo repeats the second request: receiver 1001, message id 2, then the 16 key
  // bytes, of which 14 are zero.
  const Bytes body = WireBytes{}.u32(0).u32(kOwnEntity).u16(2).u8(0xE0).u8(7).zeros(14);
  EXPECT_EQ(posts[1].desc.dest_entity, kPeer);
  EXPECT_EQ(posts[1].bytes, withHead(502, body));
  // Both name this process as collector: one entry, one receiver.
  EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 1);

  // The same request twice: one receiver, two echoes.
  MsgCollector again = Request(2, 0, 7);
  s.Deliver(again, kPeer);
  EXPECT_EQ(s.link.Fake().Posts().size(), 3u);
  EXPECT_EQ(s.Entries(3)[0].receivers, std::vector<int32_t>{kPeer});

  s.env.NewLines();
  // Entity 1005 is not this process, so the request is refused with log lines and must leave the
  // posts at 3.
  MsgCollector foreign = Request(2, 1005, 7);
  s.Deliver(foreign, kPeer);
  EXPECT_THAT(s.env.NewLines(), ElementsAre("recv msg collector msgid 2 e0-e1005 0x7e0-0-0-0 from e2001",
                                            "register msgcollector invalid recver e1005 from e2001",
                                            "register msg collect err id 2 from e2001"));
  EXPECT_EQ(s.link.Fake().Posts().size(), 3u);  // no echo

  // Only a head: length 8 and id 0x0144, which is 324. With no body to read, the request fails
  // with -1.
  const Bytes cut = {8, 0, 0x44, 1, 0, 0, 0, 0};
  EXPECT_EQ(s.Deliver(cut, kPeer), -1);
  // An echo that arrives here is accepted without a log line; the check below finds only the line
  // of the cut request.
  MsgCollectorEcho echo;
  EXPECT_EQ(s.Deliver(echo, kPeer), 0);
  EXPECT_THAT(s.env.NewLines(), ElementsAre("MsgCollector serialize err msgid 324 msglen 8 from e2001"));
}

TEST(CollectProc, AMatchingMessageGoesInBatchesOf128) {
  // The limit holds for one entry, not for the registry as a whole: 300 receivers fill the entry
  // of station 7, and other entries still take theirs.
  cServing s("CollectCount = 300\n");
  for (int32_t i = 0; i < 300; ++i)
    ASSERT_EQ(s.proc.AddCollector(&s.task, i == 0 ? 255 : 0, 3000 + i, Request(2, 0, 7)), 0);
  // These two differ from the delivered message in station or in id, so neither may turn up among
  // the receivers.
  s.proc.AddCollector(&s.task, 0, 5000, Request(2, 0, 8));
  s.proc.AddCollector(&s.task, 0, 5001, Request(5, 0, 7));
  const Bytes display = Display(7);
  EXPECT_EQ(s.Deliver(display, kPeer), 0);
  const std::vector<std::vector<int32_t>> receivers = s.Receivers();
  ASSERT_EQ(receivers.size(), 3u);
  EXPECT_EQ(receivers[0].size(), 128u);
  EXPECT_EQ(receivers[1].size(), 128u);
  // 300 receivers split into 128 + 128 + 44, so the last one is index 43 of the third post: 3000 +
  // 256 + 43 = 3299.
  EXPECT_EQ(receivers[2].size(), 44u);
  EXPECT_EQ(receivers[0][0], 3000);
  EXPECT_EQ(receivers[2][43], 3299);
  for (const cFakeCommTask::Post& post : s.link.Fake().Posts()) {
    EXPECT_EQ(post.bytes, display);  // as received
    EXPECT_EQ(post.desc.source_entity, kPeer);  // the first receiver's flag is 255
  }

  // With a first flag of 0 the copies go as this process's.
  s.link.Fake().ClearPosts();
  s.proc.AddCollector(&s.task, 0, 6000, Request(2, 0, 9));
  s.Deliver(Display(9), kPeer);
  ASSERT_EQ(s.Receivers(), (std::vector<std::vector<int32_t>>{{6000}}));
  EXPECT_EQ(s.link.Fake().Posts()[0].desc.source_entity, 0);

  // A refused batch skips the rest of its entry only.
  s.link.Fake().ClearPosts();
  // Station 0 makes a second entry that matches the same display, so there is something left to
  // send after the first entry fails.
  s.proc.AddCollector(&s.task, 0, 6001, Request(2));  // every station
  s.link.Fake().postScript = {1, 0, 0, 0};  // the second refused with room each time it is tried
  s.env.NewLines();
  s.Deliver(display, kPeer);
  // The first batch of 128 got through, the second was refused and the third was not sent; the
  // post to 6001 comes from the other entry.
  EXPECT_EQ(s.Receivers().size(), 2u);
  EXPECT_EQ(s.Receivers()[1], std::vector<int32_t>{6001});
  const std::string length = std::to_string(display.size());
  // The two counts differ in kind: 127 is the refused batch's list without its destination, 300 is
  // the whole entry.
  EXPECT_THAT(s.env.NewLines(), ElementsAre("send entity_list count 127 len " + length + " err",
                                            "send entitylist count 300 msglen " + length + " id 2 from e2001 err"));
}

// A terminal registered for console 3 by its load and for every console
// (255) matches two entries of an edit of console 3: it gets one copy.
TEST(CollectProc, AReceiverOfSeveralMatchingEntriesGetsOneCopy) {
  cServing s;
  MsgDataStyleReq2 request;
  request.count = 1;
  request.data_style[0] = 0x800;
  for (const auto& [requester, console] : {std::pair{kPeer, 3}, std::pair{2002, 3}, std::pair{kPeer, 255}}) {
    // The low byte of id is the console. The result is one entry set for console 3 with both
    // receivers and one for console 255 with kPeer alone.
    request.id[0] = uint16_t(console);
    ASSERT_EQ(s.proc.RegisterDataStyle(requester, request), 0);
  }
  MsgTrainUpdateInfo edit;
  edit.stamp.conid = 3;
  // Schedule type 1 is the one that 0x800 registers; with another type the edit would match
  // neither entry.
  edit.stamp.schd_type = 1;
  edit.stamp.index = 5;
  const Bytes bytes = encoded(edit);
  EXPECT_EQ(s.Deliver(bytes, kPeer), 0);
  // A single post also shows that the entry for console 255, whose only receiver was already
  // served, sends nothing.
  EXPECT_EQ(s.Receivers(), (std::vector<std::vector<int32_t>>{{kPeer, 2002}}));
  for (const cFakeCommTask::Post& post : s.link.Fake().Posts()) EXPECT_EQ(post.bytes, bytes);
}

TEST(CollectProc, ClosedAndLostRequestersLoseTheirSubscriptions) {
  cServing s;
  s.proc.AddCollector(&s.task, 0, kPeer, Request(2, 0, 7));
  s.proc.AddCollector(&s.task, 0, 2002, Request(2, 0, 7));
  s.proc.AddCollector(&s.task, 0, kPeer, Request(5, 0, 7));
  s.env.NewLines();

  // None of these three may remove anything: status 0 is a connection, entity 0 is no requester,
  // and 2005 is not entitled to report a loss.
  s.Status(kPeer, 0);  // connected
  s.Status(0, 1);      // the link itself
  s.Status(kPeer, 1, 2005);  // not from the communication server
  EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 2);
  EXPECT_THAT(s.env.NewLines(), IsEmpty());

  s.Status(kPeer, 1);
  EXPECT_THAT(s.env.NewLines(), ElementsAre("close collect of e2001 for recv connect status close from e1000",
                                            "clear msgcollector count 2 for e2001"));
  // The entry of id 5 had kPeer as its only receiver and is gone with it, while the entry of id 2
  // stays for 2002.
  EXPECT_EQ(s.Entries(3), (std::vector<cServing::Entry>{{2, {0xE0, 7, 0}, {2002}}}));
  s.Status(2002, 2, kOwnEntity);  // lost messages, told by the process itself
  EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 0);
}

TEST(CollectProc, DataStyleFamilies) {
  // The ids stand in the order in which they are registered, since the entries are compared in
  // order. Changing that order in the registry fails this test.
  const std::vector<uint16_t> train = {431, 427, 425, 426, 428, 430};
  const std::vector<uint16_t> block = {434, 433, 435};
  const std::vector<uint16_t> station = {2, 5, 6, 84, 507};
  // The third byte is the console and the fourth the schedule type.
  auto schedule = [](uint8_t type) { return Bytes{0xE1, 1, 3, type, 0}; };
  const struct {
    int32_t mask;
    std::vector<uint16_t> ids;
    Bytes key;  // five bytes
  } cases[] = {
      {0x1, station, {0xE0, 3, 2, 0, 0}},      {0x4, {45}, {0xE0, 3, 2, 0, 0}},
      {0x20, train, schedule(5)},              {0x40, block, schedule(5)},
      {0x2000, train, schedule(4)},            {0x4000, block, schedule(4)},
      {0x800, train, schedule(1)},             {0x1000, block, schedule(1)},
      {0x200, train, schedule(2)},             {0x400, block, schedule(2)},
      {0x100000, train, schedule(5)},          {0x200000, block, schedule(5)},
      {0x40000, {184}, {0xE0, 3, 0, 0, 0}},    {0x8000, {506}, {0xE2, 2, 3, 2, 0}},
      {0x10000, {506}, {0xE3, 3, 1, 3, 5}},    {0x80000, {506}, {0xE2, 4, 3, 2, 0}},
      {0x20000, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask);
    // A fresh registry for each mask, so its entries start at index 0 and nothing is left from the
    // case before.
    cServing s;
    MsgDataStyleReq2 request;
    request.count = 1;
    // One value serves both readings: station keys take both bytes (3, 2), schedule keys only the
    // low byte (3).
    request.id[0] = 0x0203;  // station 515, console 3
    request.data_style[0] = c.mask;
    // A mask that registers nothing, such as 0x20000, still returns 0.
    EXPECT_EQ(s.proc.RegisterDataStyle(kPeer, request), 0);
    std::vector<cServing::Entry> expected;
    for (uint16_t id : c.ids) expected.push_back({id, c.key, {kPeer}});
    EXPECT_EQ(s.Entries(5), expected);
    // The copies of report times and schedule names carry their sender.
    if (!c.ids.empty()) {
      EXPECT_EQ(s.proc.GetRegistry()->GetEntry(0).flags[0], c.mask == 0x4 || c.mask == 0x40000 ? 255 : 0);
    }
    // The same request with close set must take back exactly what it registered, leaving the
    // registry empty.
    request.close[0] = 1;
    EXPECT_EQ(s.proc.RegisterDataStyle(kPeer, request), 0);
    EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 0);
  }

  cServing s;
  MsgDataStyleReq2 request;
  request.count = 2;
  request.id[0] = 3;
  request.data_style[0] = 0x800 | 0x20;
  request.id[1] = 7;
  request.data_style[1] = 0x1;
  EXPECT_EQ(s.proc.RegisterDataStyle(kPeer, request), 0);
  // Entries 0 to 5 are the trains of 0x20, 6 to 11 those of 0x800, and 12 to 16 the station
  // messages of station 7.
  EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 6 + 6 + 5);
  // The bits in the registry's order: 0x20 before 0x800.
  EXPECT_EQ(s.Entries(4)[0], (cServing::Entry{431, {0xE1, 1, 3, 5}, {kPeer}}));
  EXPECT_EQ(s.Entries(4)[6], (cServing::Entry{431, {0xE1, 1, 3, 1}, {kPeer}}));
  EXPECT_EQ(s.Entries(4)[16], (cServing::Entry{507, {0xE0, 7, 0, 0}, {kPeer}}));
  // An empty list registers for station 0, that is every station, and adds five entries behind the
  // first 17.
  EXPECT_EQ(s.proc.RegisterStationList(2002, 0, nullptr, 0), 0);
  EXPECT_EQ(s.Entries(3).back(), (cServing::Entry{507, {0xE0, 0, 0}, {2002}}));
  const uint16_t stations[] = {7, 8};
  // Station 7 already has its entries, so 2002 joins them as second receiver instead of creating
  // new ones.
  EXPECT_EQ(s.proc.RegisterStationList(2002, 2, stations, 0), 0);
  EXPECT_EQ(s.Entries(3)[16].receivers, (std::vector<int32_t>{kPeer, 2002}));
  // A last argument of 1 withdraws the listed stations for 2002 and leaves kPeer's registration in
  // place.
  EXPECT_EQ(s.proc.RegisterStationList(2002, 2, stations, 1), 0);
  EXPECT_EQ(s.Entries(3)[16].receivers, (std::vector<int32_t>{kPeer}));
}

// A station-filtered request names the station in id and its console in
// conids: the schedule families go under the console, the station ones
// under the station.
TEST(CollectProc, AStationRequestRegistersEditsUnderItsConsole) {
  cServing s;
  auto request = std::make_unique<MsgDataStyleReq3>();
  request->count = 1;
  request->id[0] = 0x0104;  // station 260, whose low byte is console 4
  // Differs from the low byte of id on purpose: a console wrongly taken from id would show as 4 in
  // the schedule keys.
  request->conids[0] = 3;
  request->data_style[0] = 0x800 | 0x400 | 0x1;
  EXPECT_EQ(s.proc.RegisterDataStyle(kPeer, *request), 0);
  const auto entries = s.Entries(4);
  // Five station entries for 0x1, six train entries for 0x800, three block entries for 0x400. The
  // order is the registry's, not that of the bit values, as 0x800 comes before 0x400.
  ASSERT_EQ(entries.size(), 5u + 6 + 3);
  EXPECT_EQ(entries[4], (cServing::Entry{507, {0xE0, 0x04, 0x01, 0}, {kPeer}}));
  for (size_t i = 5; i < 11; ++i) EXPECT_EQ(entries[i].key, (std::vector<uint8_t>{0xE1, 1, 3, 1})) << i;
  for (size_t i = 11; i < 14; ++i) EXPECT_EQ(entries[i].key, (std::vector<uint8_t>{0xE1, 1, 3, 2})) << i;

  request->close[0] = 1;
  EXPECT_EQ(s.proc.RegisterDataStyle(kPeer, *request), 0);
  EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 0);
}

TEST(CollectProc, AFullRegistryIsReported) {
  MsgDataStyleReq2 request;
  request.count = 1;
  request.id[0] = 3;
  request.data_style[0] = 0x800;
  {
    cServing s("CollectMsgIdCount = 2\n");
    s.env.NewLines();
    // 431 and 427 take the two places. The other four ids are still tried and logged one by one,
    // and the two entries made stay although the call returns -1.
    EXPECT_EQ(s.proc.RegisterDataStyle(kPeer, request), -1);
    EXPECT_EQ(s.proc.GetRegistry()->GetCount(), 2);
    EXPECT_THAT(s.env.NewLines(), ElementsAre("msgcollector occupy err msgid 425 and e2001",
                                              "msgcollector occupy err msgid 426 and e2001",
                                              "msgcollector occupy err msgid 428 and e2001",
                                              "msgcollector occupy err msgid 430 and e2001"));
  }
  // Without room for a receiver no entry is made.
  cServing none("CollectCount = 0\n");
  EXPECT_EQ(none.proc.RegisterDataStyle(kPeer, request), -1);
  EXPECT_EQ(none.proc.GetRegistry()->GetCount(), 0);
  MsgCollector one = Request(2, 0, 7);
  // A request message that cannot be registered still counts as processed and returns 0; the
  // requester can tell only by the missing echo.
  EXPECT_EQ(none.Deliver(one, kPeer), 0);
  EXPECT_EQ(none.proc.GetRegistry()->GetCount(), 0);
  EXPECT_TRUE(none.link.Fake().Posts().empty());
}

// The process's own message, at hand as its object too: an edit goes to
// the receivers of its schedule as its bytes would, and any other message
// is keyed from its bytes.
TEST(CollectProc, AnOwnMessageGoesWhereItsBytesWould) {
  cServing s;
  EXPECT_EQ(s.proc.RegisterTrainMsgs(kPeer, 3, 1, false), 0);
  s.proc.AddCollector(&s.task, 0, 5000, Request(2, 0, 7));
  // Hands over the object together with its own encoding, so both describe the same message.
  auto own = [&](BaseMsg& msg) {
    const Bytes bytes = encoded(msg);
    return s.proc.ProcessOwnMsg(msg, bytes.data(), BaseMsg::getMsgHead(bytes.data(), bytes.size()), kOwnEntity);
  };
  // Console 3 is registered and console 4 is not, so the second round must post nothing.
  for (const auto& [conid, receivers] :
       {std::pair{3, std::vector<std::vector<int32_t>>{{kPeer}}}, std::pair{4, std::vector<std::vector<int32_t>>{}}}) {
    SCOPED_TRACE(conid);
    s.link.Fake().ClearPosts();
    auto update = std::make_unique<MsgTrainUpdate>();
    ASSERT_TRUE(update->records.allocate(1));
    update->record_count = 1;
    update->stamp.conid = uint8_t(conid);
    update->stamp.schd_type = 1;
    EXPECT_EQ(own(*update), 0);
    EXPECT_EQ(s.Receivers(), receivers);
    if (!receivers.empty()) {
      EXPECT_EQ(s.link.Fake().Posts()[0].bytes, encoded(*update));
    }
  }
  s.link.Fake().ClearPosts();
  MsgDSSDisplay display;
  display.nStation = 7;
  // The display reaches 5000 through the station in its bytes, and kPeer, registered only for
  // train messages, gets no copy.
  EXPECT_EQ(own(display), 0);
  EXPECT_EQ(s.Receivers(), (std::vector<std::vector<int32_t>>{{5000}}));
}

TEST(CollectProc, AMessageThatCannotBeKeyedIsLogged) {
  cServing s;
  // Station 0 matches every display, so the failure below comes from the message and not from a
  // missing receiver.
  s.proc.AddCollector(&s.task, 0, kPeer, Request(2));
  Bytes cut = Display(7);
  cut.resize(6);
  // Keeps the length in the head equal to the shortened size. Six bytes still hold length and id
  // but no station.
  cut[0] = 6;
  s.env.NewLines();
  EXPECT_EQ(s.proc.GetRegistry()->Forward(&s.task, kPeer, BaseMsg::getMsgHead(cut.data(), cut.size()), cut.data()),
            -1);
  // Forward reports the failure with -1, but ProcessMsg returns 0 for the same bytes.
  EXPECT_EQ(s.Deliver(cut, kPeer), 0);
  const std::vector<std::string> lines = s.env.NewLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "collect msgid 2 len 6 from e2001 err");
  EXPECT_EQ(lines[1], "begin to print data len 6");
  EXPECT_TRUE(s.link.Fake().Posts().empty());

  // A converter that fails ends the forward.
  struct cRefuse : cCollectConverter {
    bool Convert(const MsgHead&, const uint8_t*, std::vector<uint8_t>&) override { return false; }
  } refuse;
  s.proc.GetRegistry()->SetConverter(&refuse);
  // A complete message this time, so that a key can be made and the converter is what stops it.
  const Bytes display = Display(7);
  EXPECT_EQ(s.Deliver(display, kPeer), 0);
  EXPECT_EQ(s.env.NewLines()[0], "collect convert msglen " + std::to_string(display.size()) + " id 2 from e2001 err");
  EXPECT_TRUE(s.link.Fake().Posts().empty());
}

}  // namespace
