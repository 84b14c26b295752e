/*
 * Checks the wire form and the limits of three messages: an event with texts and a growing
 * attribute list, a request whose attribute values have a fixed width, and a registration of three
 * numbers. Expected bodies are put together by hand with WireBytes and compared with what bodyOf
 * stores. Other tests feed damaged or oversized bodies to loadBody and look at the status and at
 * what the message holds afterwards. Storing an event can also change it, since empty names are
 * filled in from its type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "message/msg_event.h"
#include "tests/message/wire_bytes.h"

namespace {

// "列车到达" in GBK
const std::string kArrival = "\xC1\xD0\xB3\xB5\xB5\xBD\xB4\xEF";

TEST(EventNames, GbkBytesByType) {
  struct {
    int32_t type;
    std::string name;
  } const cases[] = {
      {1, "\xB3\xCC\xD0\xF2\xCD\xCB\xB3\xF6"},  // 程序退出
      {9, kArrival},
      // 检测到进路排列,信号开放: the longest, 24 bytes with its ASCII comma
      {24, "\xBC\xEC\xB2\xE2\xB5\xBD\xBD\xF8\xC2\xB7\xC5\xC5\xC1\xD0,\xD0\xC5\xBA\xC5\xBF\xAA\xB7\xC5"},
      {39, "\xC1\xD0\xB3\xB5\xB5\xBD\xB4\xEF(\xD7\xD4\xB6\xAF\xB1\xA8\xB5\xE3)"},  // 列车到达(自动报点)
      {66, "\xC1\xF7\xB3\xCC\xB1\xE4\xBB\xAF"},  // 流程变化
      {0, ""},
      {67, ""},
      {-1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(eventTypeName(c.type), c.name);
  }
  size_t longest = 0;
  // Covers the types that the table above leaves out: 1 to 66 each need a name, and none may
  // exceed 24 bytes.
  for (int32_t type = 1; type <= 66; ++type) {
    ASSERT_GT(std::strlen(eventTypeName(type)), 0u) << type;
    longest = std::max(longest, std::strlen(eventTypeName(type)));
  }
  EXPECT_EQ(longest, 24u);
}

TEST(MsgEventData, EmptyNameAndDescriptionComeFromTheType) {
  // Only the type and three numbers are set, so both name texts in the body have to come from type
  // 9.
  MsgEventData event(9);
  event.keyId = 3;
  event.param1 = 4;
  event.param2 = 5;
  std::vector<uint8_t> body = bodyOf(event);
  EXPECT_EQ(body, WireBytes{}
                      .u32(3).u32(9).u32(4).u32(5).u32(1)
                      .u32(0)
                      .u32(8).bytes(kArrival)
                      .u32(8).bytes(kArrival)
                      .u32(0)
                      .u16(0).v);
  // Five 32-bit fields, four 32-bit text lengths and a 16-bit attribute count make 20 + 16 + 2 =
  // 38 bytes; the name of type 9 adds 8 bytes twice.
  EXPECT_EQ(body.size(), 38u + 16u);
  // Not the 54 bytes just stored: for this class the reported length can exceed the actual body.
  EXPECT_EQ(event.getBodyLength(), 346u);
  EXPECT_EQ(event.getEventName(), kArrival);
  // The description was empty before; the fill-in reaches the member itself, not just the bytes.
  EXPECT_EQ(event.description, kArrival);
}

TEST(MsgEventData, StoreNeedsATypeAndAName) {
  MsgEventData none;
  MsgEventData unknown(67);
  MsgEventData named(67);
  // Type 67 has no name in the table, so the event can be stored only because it brings its own.
  std::strcpy(named.eventName, "custom");
  MsgEventData overlong(1);
  // One more than the longest accepted free text, 40959 bytes.
  overlong.textLength = 40960;
  MsgEventData beyondBuffer(1);
  // The length claims five bytes that no buffer holds, so the store has to refuse before copying.
  beyondBuffer.textLength = 5;  // no text was ever set
  struct {
    const char* what;
    MsgEventData* event;
    bool stores;
  } const cases[] = {
      {"type 0", &none, false},           {"type 67", &unknown, false},
      {"type 67 named", &named, true},    {"text 40960", &overlong, false},
      {"length beyond the text", &beyondBuffer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MsgResult status = MsgResult::success();
    bodyOf(*c.event, &status);
    EXPECT_EQ(status.isSucceeded(), c.stores);
    if (!c.stores) {
      EXPECT_EQ(status.code(), 1);
    }
  }
}

TEST(MsgEventData, RoundTrip) {
  MsgEventData event(23);
  std::strcpy(event.sourceText, "desk 3");
  std::strcpy(event.description, "sent");
  ASSERT_TRUE(event.setText("free text"));
  setEventAttr3(event, -42);
  setEventAttr15(event, "T1234");
  MsgEventData back;
  // Gives the target an attribute beforehand, to show that a load replaces the list and doesn't
  // append to it.
  back.addAttr(99, "held before");  // replaced by the load
  roundTrip(event, back);
  EXPECT_EQ(back.eventType, 23);
  // Never set above, so this is the default, carried through the body.
  EXPECT_EQ(back.param3, 1);
  EXPECT_STREQ(back.sourceText, "desk 3");
  // The event was stored with an empty name, so the type's name is what arrives.
  EXPECT_STREQ(back.getEventName(), eventTypeName(23));
  EXPECT_STREQ(back.description, "sent");
  EXPECT_EQ(back.textLength, 9);
  EXPECT_STREQ(back.getText(), "free text");
  EXPECT_EQ(back.attrCount, 2);
  // A load makes room for exactly the attributes it reads, whereas adding them one by one starts
  // with room for 16.
  EXPECT_EQ(back.attrCapacity(), 2);
  EXPECT_EQ(getEventAttr3(back), -42);
  EXPECT_STREQ(getEventAttr15(back), "T1234");
  EXPECT_EQ(back.findAttr(99), nullptr);
}

// An event body with the given short-text, free-text and attribute parts.
struct EventBody {
  uint32_t sourceLen = 0;
  // Kept apart from textBytes, so that a body can claim more text than it holds; attrCount and
  // attrRows differ for the same reason.
  uint32_t textLen = 0;
  size_t textBytes = 0;
  uint16_t attrCount = 0;
  size_t attrRows = 0;
  uint32_t valueLen = 0;
  uint32_t eventType = 9;

  std::vector<uint8_t> bytes() const {
    WireBytes b;
    b.u32(1).u32(eventType).u32(0).u32(0).u32(1);
    b.u32(sourceLen).fill(sourceLen, 's');
    // Event name and description, both empty.
    b.u32(0).u32(0);
    b.u32(textLen).fill(textBytes, 't');
    b.u16(attrCount);
    for (size_t i = 0; i < attrRows; ++i) b.u32(uint32_t(i)).u32(valueLen).fill(valueLen, 'a');
    return b;
  }
};

TEST(MsgEventData, DecodeBounds) {
  struct {
    const char* what;
    EventBody body;
    bool decodes;
    // Tells how far a refused load got. A count of 129, or 100 with no bytes behind it, is turned
    // down before room is made; a value of 64 bytes fails later, with room for its one attribute
    // already there.
    int capacityAfter;  // room for attributes after the load
  } const cases[] = {
      {"source text 31", {.sourceLen = 31}, true, 0},
      {"source text 32", {.sourceLen = 32}, false, 0},
      {"free text 40959", {.textLen = 40959, .textBytes = 40959}, true, 0},
      {"free text 40960", {.textLen = 40960, .textBytes = 40960}, false, 0},
      {"free text FF FF FF FF", {.textLen = 0xFFFFFFFF}, false, 0},
      {"free text above the bytes left", {.textLen = 1000, .textBytes = 10}, false, 0},
      {"128 attributes", {.attrCount = 128, .attrRows = 128}, true, 128},
      {"129 attributes", {.attrCount = 129, .attrRows = 129}, false, 0},
      {"-1 attributes", {.attrCount = 0xFFFF}, false, 0},
      {"100 attributes, bytes for none", {.attrCount = 100}, false, 0},
      {"value 63", {.attrCount = 1, .attrRows = 1, .valueLen = 63}, true, 1},
      {"value 64", {.attrCount = 1, .attrRows = 1, .valueLen = 64}, false, 1},
      {"type 0", {.eventType = 0}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MsgEventData event;
    MsgResult status = loadBody(event, c.body.bytes());
    EXPECT_EQ(status.isSucceeded(), c.decodes);
    EXPECT_EQ(event.attrCapacity(), c.capacityAfter);
    if (c.decodes) {
      EXPECT_EQ(event.textLength, int32_t(c.body.textBytes));
      EXPECT_EQ(event.attrCount, c.body.attrCount);
    } else {
      // A refused length, such as 1000 with ten bytes behind it, must not stay in the member.
      EXPECT_EQ(event.textLength, 0);
    }
  }
}

TEST(MsgEventData, Attributes) {
  MsgEventData event;
  for (int i = 1; i <= 128; ++i) {
    // Returns the new number of attributes, or 0 once 128 are held. The same key is added each
    // time, and no entry is replaced.
    ASSERT_EQ(setEventAttr1(event, i * 10), i);
    if (i == 1) {
      EXPECT_EQ(event.attrCapacity(), 16);
    }
    if (i == 17) {
      EXPECT_EQ(event.attrCapacity(), 32);
    }
  }
  EXPECT_EQ(setEventAttr1(event, 5), 0);
  EXPECT_EQ(setEventAttr15(event, "x"), 0);
  EXPECT_EQ(event.attrCount, 128);
  // With 128 entries under one key, the getter returns the first, 1 * 10.
  EXPECT_EQ(getEventAttr1(event), 10);

  MsgEventData empty;
  // An absent number reads as 0, just like a stored 0; an absent text can be told apart by its
  // nullptr.
  EXPECT_EQ(getEventAttr5(empty), 0);
  EXPECT_EQ(getEventAttr15(empty), nullptr);

  std::string longValue(100, 'q');
  setEventAttr26(empty, longValue.c_str());
  // Values are cut to 63 characters.
  EXPECT_EQ(std::string(getEventAttr26(empty)), std::string(63, 'q'));
  setEventAttr22(empty, -7);
  EXPECT_EQ(getEventAttr22(empty), -7);
  // Numbers are held as decimal text, whichever setter wrote them.
  EXPECT_STREQ(empty.findAttr(22), "-7");

  EventAttr same{.key = 22, .value = "-7"};
  // Starts with the stored "-7", so a comparison of the stored length alone would wrongly match.
  EventAttr other{.key = 22, .value = "-70"};
  EXPECT_TRUE(empty.hasAttr(same));
  EXPECT_FALSE(empty.hasAttr(other));
}

TEST(MsgEventData, SetText) {
  MsgEventData event;
  EXPECT_EQ(event.getText(), nullptr);
  std::string longest(40959, 'x');
  EXPECT_TRUE(event.setText(longest.c_str()));
  EXPECT_EQ(event.textLength, 40959);
  std::string tooLong(40960, 'y');
  EXPECT_FALSE(event.setText(tooLong.c_str()));
  // A refused text sets the length to 0 but keeps the buffer, so getText alone doesn't tell
  // whether a text is current.
  EXPECT_EQ(event.textLength, 0);
  EXPECT_EQ(event.getText(), longest);  // the old text stays until replaced
  EXPECT_FALSE(event.setText(nullptr));
}

TEST(MsgEventReq, ValuesTravelAsAllTheirBytes) {
  MsgEventReq req;
  req.reqValue1 = 1;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(req.addIntAttr(i, 100 + i), i + 1);
  std::vector<uint8_t> body = bodyOf(req);
  // Five 32-bit fields and a count byte take 21 bytes; each attribute takes 4 for its key and 64
  // for its value, so 21 + 3 * 68 = 225.
  EXPECT_EQ(body.size(), 225u);
  EXPECT_EQ(req.getBodyLength(), 225u);
  WireBytes expected;
  expected.u32(1).u32(0).u32(0).u32(0).u32(1).u8(3);
  // Three characters and 61 zeros fill the 64 bytes of a value; no length is sent.
  for (int i = 0; i < 3; ++i) expected.u32(uint32_t(i)).bytes("10" + std::to_string(i)).zeros(61);
  EXPECT_EQ(body, expected.v);

  MsgEventReq back;
  ASSERT_TRUE(loadBody(back, body).isSucceeded());
  EXPECT_EQ(back.attrCount, 3);
  EXPECT_STREQ(back.attrs[2].value, "102");

  // Byte 20 is the count, right behind the five 32-bit fields. 129 is above the limit of 128.
  body[20] = 129;
  EXPECT_EQ(loadBody(back, body).code(), 1);
  body[20] = 128;  // bytes for 3 only
  EXPECT_TRUE(loadBody(back, body).isFailed());
  // Neither refused load has overwritten the count from the good one.
  EXPECT_EQ(back.attrCount, 3);
}

TEST(MsgEventReg, TwelveBytes) {
  MsgEventReg reg;
  reg.regValue1 = 1;
  reg.regValue2 = -2;
  reg.regValue3 = 3;
  // A negative value travels in two's complement, low byte first like the others: -2 becomes FE FF
  // FF FF.
  EXPECT_EQ(bodyOf(reg), WireBytes{}.u32(1).u32(0xFFFFFFFE).u32(3).v);
  EXPECT_EQ(reg.getBodyLength(), 12u);
}

}  // namespace
