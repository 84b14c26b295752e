/*
 * Checks the short binary keys that decide whether a registration takes a message. Builders write
 * a kind byte and the fields of that kind; the keyers pick the builder's layout for a message,
 * from its encoded bytes or, for schedule edits, from the object; the matcher then compares a
 * registered key with a message's key, and wildcards may stand on either side. The keys pass
 * between these steps as fixed buffers padded with zeros, which is why the tests look at the
 * padding as closely as at the fields.
 */
#include "framework/collection/data_style_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "message/desk/msg_desk_collection.h"
#include "message/desk/msg_radio.h"
#include "message/desk/msg_route_status.h"
#include "message/desk/msg_subao.h"
#include "message/msg_alarm.h"
#include "message/msg_collection.h"
#include "message/msg_event.h"
#include "message/msg_login.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train_edit.h"
#include "message/schedule/schedule_msg_ids.h"
#include "message/station/msg_station_display.h"
#include "tests/message/wire_bytes.h"

namespace {

// The key in a 16-byte buffer, the zero padding cut off after `length`.
Bytes Key(const std::function<int(uint8_t*, int)>& build, int* length = nullptr) {
  uint8_t buf[kDataStyleKeySize];
  // The filler makes missing padding visible: a builder that wrote only its own bytes would leave
  // 0xAA behind them.
  std::memset(buf, 0xAA, sizeof buf);
  const int n = build(buf, kDataStyleKeySize);
  if (length) *length = n;
  for (int i = n; i < kDataStyleKeySize; ++i) EXPECT_EQ(buf[i], 0) << "padding at " << i;
  return Bytes(buf, buf + n);
}

TEST(DataStyleKey, Builders) {
  using namespace std::placeholders;
  // Numbers are stored low byte first, so 300, which is 0x012C, appears as 0x2C, 1. A schedule key
  // has a byte in front of console and type: 0 for every schedule, with nothing after it, or 1
  // followed by both. Console 255 with type 0 means every schedule, whereas 255 with type 2 still
  // keeps the type and leaves only the console open.
  const struct {
    const char* name;
    std::function<int(uint8_t*, int)> build;
    Bytes key;
  } cases[] = {
      {"all", [](uint8_t* b, int s) { return make_all_key(b, s); }, {0x00}},
      {"station 7", [](uint8_t* b, int s) { return make_station_key(b, s, 7); }, {0xE0, 7, 0}},
      {"every schedule", [](uint8_t* b, int s) { return make_schedule_key(b, s, 255, 0); }, {0xE1, 0}},
      {"schedule 3 1", [](uint8_t* b, int s) { return make_schedule_key(b, s, 3, 1); }, {0xE1, 1, 3, 1}},
      {"any console, type 2", [](uint8_t* b, int s) { return make_schedule_key(b, s, 255, 2); }, {0xE1, 1, 255, 2}},
      {"typed value", [](uint8_t* b, int s) { return make_byte_short_key(b, s, 2, 300); }, {0xE2, 2, 0x2C, 1}},
      {"typed schedule", [](uint8_t* b, int s) { return make_byte_schedule_key(b, s, 3, 5, 1); },
       {0xE3, 3, 1, 5, 1}},
      {"typed, every schedule", [](uint8_t* b, int s) { return make_byte_schedule_key(b, s, 3, 255, 0); },
       {0xE3, 3, 0}},
      {"pair", [](uint8_t* b, int s) { return make_pair_key(b, s, 0x01020304, -1); },
       {0xE4, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"value", [](uint8_t* b, int s) { return make_value_key(b, s, 40); }, {0xE5, 40, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int length = 0;
    EXPECT_EQ(Key(c.build, &length), c.key);
    // The returned length includes zeros that belong to a field: the key of value 40 has 5 bytes
    // although the last three are 0.
    EXPECT_EQ(length, int(c.key.size()));
  }

  uint8_t small[3] = {0xAA, 0xAA, 0xAA};
  // A buffer that is too small cuts the key instead of refusing it: of the station key only the
  // kind and the low byte 0x07 fit, and the byte behind the given size stays 0xAA. Without a
  // buffer or without room the length is 0.
  EXPECT_EQ(make_station_key(small, 2, 0x0807), 2);
  EXPECT_EQ(Bytes(small, small + 3), (Bytes{0xE0, 0x07, 0xAA}));
  EXPECT_EQ(make_all_key(nullptr, 16), 0);
  EXPECT_EQ(make_value_key(small, 0, 1), 0);
}

TEST(DataStyleKey, MatchWithWildcardsOnEitherSide) {
  auto station = [](uint16_t s) { return Key([s](uint8_t* b, int n) { return make_station_key(b, n, s); }); };
  auto schedule = [](uint8_t c, uint8_t t) {
    return Key([c, t](uint8_t* b, int n) { return make_schedule_key(b, n, c, t); });
  };
  auto typed = [](uint8_t type, uint16_t v) {
    return Key([type, v](uint8_t* b, int n) { return make_byte_short_key(b, n, type, v); });
  };
  auto typedSchedule = [](uint8_t type, uint8_t c, uint8_t t) {
    return Key([type, c, t](uint8_t* b, int n) { return make_byte_schedule_key(b, n, type, c, t); });
  };
  auto pair = [](int32_t a, int32_t v) { return Key([a, v](uint8_t* b, int n) { return make_pair_key(b, n, a, v); }); };
  auto value = [](int32_t v) { return Key([v](uint8_t* b, int n) { return make_value_key(b, n, v); }); };
  const Bytes all = {0};
  // An open field is 0 for stations, typed values, values and each half of a pair; for consoles it
  // is 255. The kind and the type byte of typed keys have no wildcard and have to be equal. A kind
  // the matcher does not know fails even against itself.
  const struct {
    const char* name;
    Bytes registered, message;
    int16_t result;
  } cases[] = {
      {"all", all, all, 0},
      {"kinds differ", all, station(7), -1},
      {"station any", station(0), station(7), 0},
      {"station any on the message's side", station(7), station(0), 0},
      {"stations differ", station(7), station(8), -1},
      {"any console, same type", schedule(255, 1), schedule(3, 1), 0},
      {"any console, other type", schedule(255, 1), schedule(3, 2), -1},
      {"other console", schedule(3, 1), schedule(4, 1), -1},
      {"every schedule", schedule(255, 0), schedule(4, 1), 0},
      {"every schedule on the message's side", schedule(3, 1), schedule(255, 0), 0},
      {"typed value any", typed(2, 0), typed(2, 300), 0},
      {"typed value, other type", typed(2, 300), typed(4, 300), -1},
      {"typed values differ", typed(2, 300), typed(2, 301), -1},
      {"typed schedule", typedSchedule(3, 255, 1), typedSchedule(3, 5, 1), 0},
      {"typed schedule, other type byte", typedSchedule(3, 5, 1), typedSchedule(4, 5, 1), -1},
      {"typed schedule, every schedule", typedSchedule(3, 255, 0), typedSchedule(3, 5, 1), 0},
      {"typed schedule, other schedule type", typedSchedule(3, 5, 1), typedSchedule(3, 5, 2), -1},
      {"pair, both any", pair(0, 0), pair(5, 6), 0},
      {"pair, second differs", pair(5, 6), pair(5, 7), -1},
      {"value from 40", value(40), value(40), 0},
      {"value any", value(0), value(40), 0},
      {"value from another", value(41), value(40), -1},
      {"unknown kind", {0x77}, {0x77}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Key() returned the bytes without their padding, so the zeroed arrays put it back before the
    // matcher gets the full size.
    uint8_t r[kDataStyleKeySize] = {}, m[kDataStyleKeySize] = {};
    std::memcpy(r, c.registered.data(), c.registered.size());
    std::memcpy(m, c.message.data(), c.message.size());
    EXPECT_EQ(data_style_key_match(0, r, m, kDataStyleKeySize), c.result);
  }
  // Bytes at or beyond the size are not read.
  const uint8_t a[3] = {0xE0, 7, 1}, b[3] = {0xE0, 7, 2};
  // The stations are 0x0107 and 0x0207 and differ in the third byte alone, so they match as long
  // as the size stops before it.
  EXPECT_EQ(data_style_key_match(0, a, b, 2), 0);
  EXPECT_EQ(data_style_key_match(0, a, b, 3), -1);
}

// The key of an encoded message and the keyer's result.
struct Keyed {
  Bytes key;
  int16_t result;
};

// source is the sender's entity; in the table below it matters for the alarm alone, which is keyed
// by who sent it.
Keyed KeyOf(const Bytes& bytes, int32_t source = 0) {
  uint8_t buf[kDataStyleKeySize];
  std::memset(buf, 0xAA, sizeof buf);
  const MsgHead head = BaseMsg::getMsgHead(bytes.data(), bytes.size());
  Keyed k;
  k.result = data_style_key_of_msg(buf, kDataStyleKeySize, head, bytes.data(), source);
  // Trailing zeros are cut whether they are padding or part of a field, so station 7 is 0xE0, 7
  // here but 0xE0, 7, 0 in the builders' test. At least one byte stays, since the key for
  // everything is a single 0. Leftover 0xAA filler is not cut and would fail the comparison.
  size_t n = kDataStyleKeySize;
  while (n > 1 && buf[n - 1] == 0) --n;
  k.key.assign(buf, buf + n);
  return k;
}

Bytes Encode(BaseMsg& msg) {
  Archive ar(Archive::store, 256, 32, 10);
  EXPECT_TRUE(msg.serializeWithHead(ar).isSucceeded());
  return Bytes(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
}

template <class Msg>
Bytes Stamped(uint8_t conid, uint8_t schdType) {
  auto msg = std::make_unique<Msg>();
  // The block messages go through this template too and are not derived from MsgTrain, so the
  // access to records must not be compiled for them.
  if constexpr (std::is_base_of_v<MsgTrain, Msg>) {
    // A train travels with one record at least.
    EXPECT_TRUE(msg->records.allocate(1));
    msg->record_count = 1;
  }
  msg->stamp.conid = conid;
  msg->stamp.schd_type = schdType;
  return Encode(*msg);
}

TEST(DataStyleKey, KeysOfMessages) {
  MsgDSSDisplay display;
  display.nStation = 7;
  MsgStationDown down;
  down.nStation = 8;
  MsgReportTime report;
  report.key_id = 9;
  MsgRouteStatusInform route;
  route.station = 10;
  MsgRadioTrainInfo radio;
  radio.station = 11;
  MsgSubaoFormat subao;
  subao.conid = 3;
  subao.schd_type = 1;
  MsgStringMessageWithKey scheduleText(MsgStringMessageWithKey::kScheduleKey);
  // The low byte is the console and the high byte the type, so 0x0105 ends up as console 5, type 1
  // in the key.
  scheduleText.key_value = 0x0105;
  MsgStringMessageWithKey typedText(2);
  // The key takes the low 16 bits only, 0x012C or 300; the 0x7777 above them has to disappear.
  typedText.key_value = 0x7777012C;
  MsgEventData event(2);
  event.keyId = 5;
  MsgAlarm alarm;
  MsgLogin login;

  // The block delete for 255 and 0 is the key for every schedule, whose second byte 0 is cut off
  // by KeyOf(). A message without a key of its own, such as the login, succeeds with the key for
  // everything.
  const struct {
    const char* name;
    Bytes msg;
    Bytes key;
  } cases[] = {
      {"display", Encode(display), {0xE0, 7}},
      {"station down", Encode(down), {0xE0, 8}},
      {"report time", Encode(report), {0xE0, 9}},
      {"route status", Encode(route), {0xE0, 10}},
      {"radio train", Encode(radio), {0xE0, 11}},
      {"quick report", Encode(subao), {0xE1, 1, 3, 1}},
      {"train add", Stamped<MsgTrainAdd>(3, 1), {0xE1, 1, 3, 1}},
      {"train update", Stamped<MsgTrainUpdate>(4, 2), {0xE1, 1, 4, 2}},
      {"train delete", Stamped<MsgTrainDelete>(5, 1), {0xE1, 1, 5, 1}},
      {"train update record", Stamped<MsgTrainUpdateRecord>(6, 2), {0xE1, 1, 6, 2}},
      {"train update info", Stamped<MsgTrainUpdateInfo>(7, 1), {0xE1, 1, 7, 1}},
      {"train update engine", Stamped<MsgTrainUpdateEngine>(8, 2), {0xE1, 1, 8, 2}},
      {"block update", Stamped<MsgSchdBlockUpdate>(9, 1), {0xE1, 1, 9, 1}},
      {"block add", Stamped<MsgSchdBlockAdd>(10, 2), {0xE1, 1, 10, 2}},
      {"block delete", Stamped<MsgSchdBlockDelete>(255, 0), {0xE1}},
      {"schedule text", Encode(scheduleText), {0xE3, 3, 1, 5, 1}},
      {"typed text", Encode(typedText), {0xE2, 2, 0x2C, 1}},
      {"event", Encode(event), {0xE4, 5, 0, 0, 0, 2}},
      {"alarm of its sender", Encode(alarm), {0xE5, 40}},
      {"not keyed", Encode(login), {0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Keyed k = KeyOf(c.msg, 40);
    EXPECT_EQ(k.result, 0);
    EXPECT_EQ(k.key, c.key);
  }

  // A message that does not decode: -1. One that is not keyed is not read.
  Bytes cut = Stamped<MsgTrainAdd>(3, 1);
  // The length in the first two bytes, low byte first, is lowered along with the buffer. Head and
  // buffer then agree, and it is the train's own content that comes up short.
  cut.resize(cut.size() - 4);
  cut[0] = uint8_t(cut.size());
  cut[1] = uint8_t(cut.size() >> 8);
  EXPECT_EQ(KeyOf(cut).result, -1);
  EXPECT_EQ(KeyOf({4, 0, 2, 0}).result, -1);  // a display without its station
  EXPECT_EQ(KeyOf({4, 0, 39, 0}).result, 0);

  // A registration for any console of type 1 takes the add of (3, 1) only.
  uint8_t registered[kDataStyleKeySize] = {};
  make_schedule_key(registered, kDataStyleKeySize, 255, 1);
  for (const auto& [schdType, match] : {std::pair{1, 0}, std::pair{2, -1}}) {
    const Bytes msg = Stamped<MsgTrainAdd>(3, uint8_t(schdType));
    uint8_t key[kDataStyleKeySize];
    // The whole buffer is written, padding included, so key needs no initial value.
    data_style_key_of_msg(key, kDataStyleKeySize, BaseMsg::getMsgHead(msg.data(), msg.size()), msg.data(), 0);
    EXPECT_EQ(data_style_key_match(MsgTrainAdd::kTypeId, registered, key, kDataStyleKeySize), match);
  }
}

// An edit at hand as its object is keyed as its bytes are, for every edit
// and schedule; another message, keyed by a schedule too, is left to its
// bytes.
TEST(DataStyleKey, AnEditsObjectKeysAsItsBytes) {
  // Walks the list of edit ids and has ForId() supply the message type for each, so an edit added
  // to the list is covered without a change here.
  for (int id : ScheduleMsgIdList::Edits::kIds) {
    ScheduleMsgIdList::Edits::ForId(uint16_t(id), [&]<class Edit>(std::type_identity<Edit>) {
      // The pairs are one given schedule, any console of type 2, every schedule, and zeros in both
      // fields.
      for (const auto& [conid, schdType] : {std::pair{3, 1}, std::pair{255, 2}, std::pair{255, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(testing::Message() << "edit " << id << " schedule " << conid << "/" << schdType);
        const Bytes bytes = Stamped<Edit>(uint8_t(conid), uint8_t(schdType));
        auto edit = std::make_unique<Edit>();
        Archive ar(Archive::load, uint32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        ASSERT_TRUE(edit->serializeWithHead(ar).isSucceeded());
        uint8_t key[kDataStyleKeySize];
        std::memset(key, 0xAA, sizeof key);
        ASSERT_TRUE(data_style_key_of_edit(key, kDataStyleKeySize, *edit));
        const Keyed fromBytes = KeyOf(bytes);
        ASSERT_EQ(fromBytes.result, 0);
        Bytes fromObject(key, key + kDataStyleKeySize);
        // KeyOf() has cut the trailing zeros, so the object's key is shortened to the same length
        // to be comparable; the check after it makes sure that what was cut off is zero
        // throughout.
        fromObject.resize(fromBytes.key.size());
        EXPECT_EQ(fromObject, fromBytes.key);
        EXPECT_TRUE(std::all_of(key + fromBytes.key.size(), key + kDataStyleKeySize, [](uint8_t b) { return b == 0; }));
      }
    });
  }
  MsgSubaoFormat subao;
  subao.conid = 3;
  subao.schd_type = 1;
  uint8_t key[kDataStyleKeySize];
  std::memset(key, 0xAA, sizeof key);
  // For a message that is no edit the result is false and the buffer is not touched, not even
  // padded, so the caller must not use the key and has to go through data_style_key_of_msg().
  EXPECT_FALSE(data_style_key_of_edit(key, kDataStyleKeySize, subao));
  EXPECT_TRUE(std::all_of(key, key + kDataStyleKeySize, [](uint8_t b) { return b == 0xAA; }));
}

}  // namespace
