/*
 * Checks the monitoring messages: the order and width of their fields, the lengths they report and
 * the bounds of their counts and texts. Requests and attribute replies start with the same 13
 * bytes, set by fillRequestHead and expected through requestHeadBytes, so these two must change
 * together. Further down, small builders produce bodies with counts at and past their limits,
 * which are decoded into messages made by id. Two of the classes report a length greater than the
 * bytes they store, so getBodyLength cannot be taken as the stored size in general.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "message/msg_monitor.h"
#include "tests/message/wire_bytes.h"

namespace {

template <class Msg>
void fillRequestHead(Msg& m) {
  // Every field gets a different value, so two fields swapped in the body show up in the
  // comparison.
  m.requestNo = 0x11;
  m.managerId = 0x22;
  m.agentId = 0x33;
  m.managerKind = 0x44;
}

// requestNo, managerId, agentId, managerKind as fillRequestHead sets them.
WireBytes requestHeadBytes() { return WireBytes{}.u32(0x11).u32(0x22).u32(0x33).u8(0x44); }

TEST(CmsMsgAttrRequest, EmptyTextsEndTheBodyInTwoZeroLengths) {
  CmsMsgAttrRequest req;
  fillRequestHead(req);
  req.attrType = 4;
  req.handle = 0x55;
  req.attrId = -1;
  req.replyPort = 0x1F90;
  req.extraInt = 7;
  req.extraByte = 9;
  EXPECT_EQ(bodyOf(req),
            requestHeadBytes().u8(4).u32(0x55).u16(0xFFFF).u16(0x1F90).u32(7).u8(9).u8(0).u8(0).v);
  EXPECT_EQ(req.getBodyLength(), 29u);
}

TEST(CmsMsgAttrRequest, StoringCutsTheTextsToTheirBuffers) {
  CmsMsgAttrRequest req;
  std::memset(req.attrName, 'n', sizeof req.attrName);  // 20 bytes, no NUL
  std::string client(200, 'c');
  std::memcpy(req.clientText, client.data(), sizeof req.clientText);
  // Measuring already counts the cut texts: 19 of the 20 name bytes and 127 of the client text.
  EXPECT_EQ(req.getBodyLength(), 29u + 19u + 127u);
  EXPECT_EQ(req.attrName[19], 'n');  // measuring writes nothing

  std::vector<uint8_t> body = bodyOf(req);
  ASSERT_EQ(body.size(), 29u + 19u + 127u);
  // 13 head bytes and 14 more of fixed fields put the name's length byte at 27; its 19 characters
  // end at 46, so the client text's length is at 47.
  EXPECT_EQ(body[27], 19);
  EXPECT_EQ(std::string(body.begin() + 28, body.begin() + 47), std::string(19, 'n'));
  EXPECT_EQ(body[47], 127);
  // Storing, unlike measuring, changes the message: it writes the terminator into the last byte of
  // the name.
  EXPECT_EQ(req.attrName[19], 0);

  CmsMsgAttrRequest back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_STREQ(back.attrName, std::string(19, 'n').c_str());
  EXPECT_STREQ(back.clientText, std::string(127, 'c').c_str());
}

TEST(CmsMsgSvrRegister, ElevenBytes) {
  CmsMsgSvrRegister reg;
  reg.managerId = 1;
  reg.agentId = 2;
  reg.managerKind = 3;
  reg.pushPort = 0x0405;
  EXPECT_EQ(bodyOf(reg), WireBytes{}.u32(1).u32(2).u8(3).u16(0x0405).v);
  EXPECT_EQ(reg.getBodyLength(), 11u);
}

TEST(CmsMsgSingleAttrReply, ValueBytesFollowTheirLength) {
  // Empty, short and the largest length a load accepts.
  for (int16_t length : {0, 5, 800}) {
    SCOPED_TRACE(length);
    CmsMsgSingleAttrReply reply;
    fillRequestHead(reply);
    reply.value = -2;
    reply.valueLength = length;
    std::memset(reply.valueBytes, 'v', size_t(length));
    std::vector<uint8_t> body = bodyOf(reply);
    EXPECT_EQ(body.size(), 34u + uint32_t(length));
    EXPECT_EQ(reply.getBodyLength(), 34u + uint32_t(length));
    CmsMsgSingleAttrReply back;
    ASSERT_TRUE(loadBody(back, body).isSucceeded());
    EXPECT_EQ(back.value, -2);
    EXPECT_EQ(back.valueLength, length);
    // The value is raw bytes with no promised terminator, so the string is built from the length.
    EXPECT_EQ(std::string(back.valueBytes, size_t(length)), std::string(size_t(length), 'v'));
  }
}

TEST(CmsMsgGroupAttrReply, CountTravelsBeforeFirstId) {
  CmsMsgGroupAttrReply reply;
  fillRequestHead(reply);
  reply.attrType = 2;
  reply.handle = 6;
  reply.count = 3;
  reply.firstId = 10;
  reply.values[0] = 1;
  reply.values[1] = 2;
  reply.values[2] = -1;
  reply.values[3] = 99;  // behind the count: not sent
  // 22 fixed bytes and three values of four; the -1 travels as FF FF FF FF.
  EXPECT_EQ(bodyOf(reply),
            requestHeadBytes().u8(2).u32(6).u16(3).u16(10).u32(1).u32(2).u32(0xFFFFFFFF).v);
  EXPECT_EQ(reply.getBodyLength(), 22u + 12u);
}

TEST(CmsMsgQueueAttrReply, EntriesTravelInFifteenBytesButCountSixteen) {
  CmsMsgQueueAttrReply reply;
  fillRequestHead(reply);
  reply.handle = 5;
  reply.count = 2;
  reply.entries[0] = {.extraInt = 0x100, .extraByte = 1, .attrId = 2, .value = 3, .total = 4};
  reply.entries[1] = {.extraInt = 0x200, .extraByte = 5, .attrId = -6, .value = 7, .total = 8};
  std::vector<uint8_t> body = bodyOf(reply);
  // An entry goes out as extraByte, extraInt, value, total, attrId, which is not the order of its
  // members. Renaming or sorting the struct must not touch this sequence.
  EXPECT_EQ(body, requestHeadBytes()
                      .u32(5).u32(0).u8(2)
                      .u8(1).u32(0x100).u32(3).u32(4).u16(2)
                      .u8(5).u32(0x200).u32(7).u32(8).u16(0xFFFA).v);
  EXPECT_EQ(body.size(), 52u);
  // The stored body is 22 + 2 * 15 = 52 bytes, but the reported length counts 16 for an entry and
  // gives 54; the object length adds the four head bytes.
  EXPECT_EQ(reply.getBodyLength(), 54u);
  EXPECT_EQ(reply.getObjectLength(), 58u);

  CmsMsgQueueAttrReply back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.entries[1].attrId, -6);
  EXPECT_EQ(back.entries[1].extraInt, 0x200);
}

TEST(CmsMsgCapaAttrReply, PairsInterleaveTheTwoArrays) {
  CmsMsgCapaAttrReply reply;
  fillRequestHead(reply);
  reply.handle = 1;
  reply.count = 2;
  reply.firstId = 4;
  reply.values[0] = 10;
  reply.totals[0] = 11;
  reply.values[1] = 20;
  reply.totals[1] = 21;
  EXPECT_EQ(bodyOf(reply), requestHeadBytes().u32(1).u16(2).u16(4).u32(10).u32(11).u32(20).u32(21).v);

  reply.count = 100;
  // 21 fixed bytes and 100 pairs of 4 + 4 bytes.
  EXPECT_EQ(bodyOf(reply).size(), 821u);
  EXPECT_EQ(reply.getBodyLength(), 821u);
}

TEST(CmsMsgAlarm, TextIsCutTo255) {
  CmsMsgAlarm alarm;
  alarm.agentId = 9;
  alarm.agentKind = 1;
  alarm.time = 0x5F000000;
  alarm.alarmCode1 = 2;
  alarm.alarmCode2 = 3;
  std::string text(300, 'a');
  // Copies only as much as the member holds, which leaves it without a NUL; the store then sends
  // 255 characters, the most its one-byte length can state.
  std::memcpy(alarm.alarmText, text.data(), sizeof alarm.alarmText);
  std::vector<uint8_t> body = bodyOf(alarm);
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 19),
            WireBytes{}.u32(9).u8(1).u32(0x5F000000).u8(2).u8(3).u8(0).u32(0).u16(0).u8(255).v);
  EXPECT_EQ(body.size(), 19u + 255u);
  EXPECT_EQ(alarm.getBodyLength(), 19u + 255u);
}

TEST(CmsMsgClientDevRegister, DevicesTravelKindFirstInFiveBytes) {
  CmsMsgClientDevRegister reg;
  reg.clientId = 1;
  reg.clientWord = 2;
  reg.count = 2;
  reg.devices[0] = {.devId = 0x0A0B0C0D, .devKind = 7};
  reg.devices[1] = {.devId = -1, .devKind = 8};
  EXPECT_EQ(bodyOf(reg), WireBytes{}.u32(1).u16(2).u8(2).u8(7).u32(0x0A0B0C0D).u8(8).u32(0xFFFFFFFF).v);
  // Reported with eight bytes a device, though each stores five: 23 against the 17 bytes compared
  // above.
  EXPECT_EQ(reg.getBodyLength(), 7u + 16u);
}

// Bodies with a count or length at and past its bound, decoded under their
// class's id.
struct BoundCase {
  const char* what;
  uint16_t id;
  std::vector<uint8_t> body;
  // Whether the load is expected to succeed; a refused body must also give code 1.
  bool decodes;
};

// Both texts really have as many bytes as their lengths state, so a refusal comes from the bound
// and not from a body that ends too early.
std::vector<uint8_t> attrRequest(uint8_t nameLen, uint8_t clientLen) {
  return requestHeadBytes().u8(1).u32(0).u16(0).u16(0).u32(0).u8(0)
      .u8(nameLen).fill(nameLen, 'x').u8(clientLen).fill(clientLen, 'y');
}
// The length and the number of bytes are separate, so that 0xFFFF, which is -1 as a signed 16-bit
// length, can be sent with no bytes behind it.
std::vector<uint8_t> singleReply(uint16_t len, size_t bytes) {
  return requestHeadBytes().u8(1).u32(0).u16(0).u32(0).u32(0).u32(0).u16(len).fill(bytes, 'v');
}
std::vector<uint8_t> groupReply(uint16_t count, size_t values) {
  return requestHeadBytes().u8(1).u32(0).u16(count).u16(0).zeros(4 * values);
}
std::vector<uint8_t> capaReply(uint16_t count, size_t pairs) {
  return requestHeadBytes().u32(0).u16(count).u16(0).zeros(8 * pairs);
}
// The fixed part is followed by 15 bytes an entry, the stored size and not the 16 that
// getBodyLength counts.
std::vector<uint8_t> queueReply(uint8_t count) { return requestHeadBytes().u32(0).u32(0).u8(count).zeros(15u * count); }
std::vector<uint8_t> devRegister(uint8_t count) { return WireBytes{}.u32(0).u16(0).u8(count).zeros(5u * count); }

TEST(CmsMonitoring, DecodeBounds) {
  const BoundCase cases[] = {
      {"name 19", 185, attrRequest(19, 0), true},
      {"name 20", 185, attrRequest(20, 0), false},
      {"client text 127", 185, attrRequest(0, 127), true},
      {"client text 128", 185, attrRequest(0, 128), false},
      {"value 800", 187, singleReply(800, 800), true},
      {"value 801", 187, singleReply(801, 801), false},
      {"value -1", 187, singleReply(0xFFFF, 0), false},
      {"group 200", 188, groupReply(200, 200), true},
      {"group 201", 188, groupReply(201, 201), false},
      {"group -1", 188, groupReply(0xFFFF, 0), false},
      {"capa 100", 192, capaReply(100, 100), true},
      {"capa 101", 192, capaReply(101, 101), false},
      {"capa -1", 192, capaReply(0xFFFF, 0), false},
      {"queue 60", 189, queueReply(60), true},
      {"queue 61", 189, queueReply(61), false},
      {"devices 200", 191, devRegister(200), true},
      {"devices 201", 191, devRegister(201), false},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The factory hands out a new object, which the unique_ptr frees at the end of each round.
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
    ASSERT_NE(msg, nullptr);
    MsgResult status = loadBody(*msg, c.body);
    EXPECT_EQ(status.isSucceeded(), c.decodes);
    if (!c.decodes) {
      EXPECT_EQ(status.code(), 1);
    }
  }
}

TEST(CmsMonitoring, CountsAboveTheRoomFailToStore) {
  CmsMsgGroupAttrReply group;
  group.count = 201;
  CmsMsgQueueAttrReply queue;
  queue.count = 61;
  CmsMsgSingleAttrReply single;
  single.valueLength = -1;
  // The list type is spelled out because the three addresses have different types and only share
  // BaseMsg.
  for (BaseMsg* msg : std::initializer_list<BaseMsg*>{&group, &queue, &single}) {
    // Starts as a success, so the check below passes only if bodyOf really reports the failure
    // here.
    MsgResult status = MsgResult::success();
    bodyOf(*msg, &status);
    EXPECT_TRUE(status.isFailed()) << msg->getTypeIDVirtual();
  }
}

}  // namespace
