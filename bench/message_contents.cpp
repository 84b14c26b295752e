/*
 * Builds the sample messages that the benchmark rows encode, decode and copy, with fixed values so
 * that the content does not depend on the clock or on chance. makeContent fills in the envelope
 * and hands the FrameContent to one builder per kind, and each builder gets its messages from add,
 * which pairs every one with an object for decoding to fill. encoded then runs the real codec over
 * the result, and label reports its size.
 */
#include "bench/message_contents.h"

#include <cstdio>
#include <cstring>

#include "message/desk/msg_subao.h"
#include "message/msg_alarm.h"
#include "message/msg_event.h"
#include "message/msg_login.h"

namespace {

// Both objects belong to owned; msgs and targets only point at them. The two lists grow together,
// so targets[i] has the class of msgs[i], which a decoder that walks the frame in order relies on.
// The returned reference outlives later calls, because growing the vectors moves pointers and not
// the messages.
template <class Msg>
Msg& add(FrameContent& c) {
  auto* msg = new Msg;
  c.owned.emplace_back(msg);
  c.msgs.push_back(msg);
  auto* target = new Msg;
  c.owned.emplace_back(target);
  c.targets.push_back(target);
  return *msg;
}

void alarms(FrameContent& c) {
  for (int i = 0; i < 32; ++i) {
    MsgAlarm& alarm = add<MsgAlarm>(c);
    alarm.level = 1;
    alarm.time = 1700000000 + i;
    alarm.setText("[BASIC_SCHD]:load conid 5 schd_type 1 trains 256 from e1001.");
  }
}

void events(FrameContent& c) {
  for (int i = 0; i < 8; ++i) {
    MsgEventData& event = add<MsgEventData>(c);
    event.eventType = 9 + i;
    event.keyId = 40000 + i;
    event.param1 = 1700000000 + i;
    event.param2 = i;
    std::snprintf(event.sourceText, sizeof event.sourceText, "pontar e1001");
    // Has to come before the memcpy, which copies the whole eventName array; description must be
    // at least that large.
    event.fillEventName();
    std::memcpy(event.description, event.eventName, sizeof event.eventName);
    event.setText("conid 5 schd_type 1 train K1234 station 312 record 17 arrival 08:15:00 departure 08:17:30 ok");
    for (int a = 0; a < 8; ++a) {
      char value[32];
      std::snprintf(value, sizeof value, "value %d of attr %d", 1000 + i, a);
      event.addAttr(a + 1, value);
    }
  }
}

void login(FrameContent& c) {
  MsgLogin& msg = add<MsgLogin>(c);
  msg.word_count = MsgLogin::kMaxWords;
  for (int i = 0; i < MsgLogin::kMaxWords; ++i) msg.words[i] = uint16_t(100 + i);
  msg.entity_count = MsgLogin::kMaxEntities;
  for (int i = 0; i < MsgLogin::kMaxEntities; ++i) msg.entities[i] = 1000 + i;
  msg.link_flag = MsgLogin::kFirstLink;
}

void statusOrder(FrameContent& c) {
  MsgEntityConnStatusOrder& msg = add<MsgEntityConnStatusOrder>(c);
  msg.count = MsgEntityConnStatusOrder::kMaxEntities;
  for (int i = 0; i < msg.count; ++i) {
    msg.words[i] = int16_t(i);
    msg.entities[i] = 1000 + i;
  }
}

// Texts differ slightly from report to report, K1234 to K1249 for instance. Every list entry is
// filled here, while the protobuf side copies only the first listLength() of them.
void quickReports(FrameContent& c) {
  for (int i = 0; i < 16; ++i) {
    MsgSubaoFormat& r = add<MsgSubaoFormat>(c);
    r.kind = MsgSubaoFormat::kKindWithExtras;
    r.value_2 = 1700000000 + i;
    r.value_3 = 312;
    r.value_4 = 17;
    r.value_5 = 1;
    r.value_6 = 2;
    std::snprintf(r.text_7, sizeof r.text_7, "K%d", 1234 + i);
    std::snprintf(r.text_8, sizeof r.text_8, "T%d", 56 + i);
    r.value_9 = 4;
    r.conid = 5;
    r.schd_type = 1;
    std::snprintf(r.text_12, sizeof r.text_12, "north yard to central, track 4, via loop 2 (main)");
    std::snprintf(r.text_13, sizeof r.text_13, "engine DF4-%d", 100 + i);
    std::snprintf(r.text_14, sizeof r.text_14, "crew shift B");
    r.list_counts = 0x44;
    for (int e = 0; e < SubaoFormatData::kListSize; ++e) {
      r.list[e].value = int8_t(e);
      std::snprintf(r.list[e].text, sizeof r.list[e].text, "C%d", 60 + e);
    }
    std::snprintf(r.text_17, sizeof r.text_17, "load 3200 t 52 cars");
    std::snprintf(r.text_18, sizeof r.text_18, "length 52");
    std::snprintf(r.text_19, sizeof r.text_19, "ok 3");
    std::snprintf(r.text_20, sizeof r.text_20, "none.");
    for (int k = 0; k < 7; ++k) r.opt_bytes[k] = uint8_t(k);
    for (int k = 0; k < 8; ++k) r.opt_words_a[k] = int16_t(10 * k);
    for (int k = 0; k < 8; ++k) r.opt_words_b[k] = int16_t(20 * k);
    r.opt_words_c[0] = 7;
    r.opt_words_c[1] = 8;
    r.opt_long_c = 123456;
  }
}

}  // namespace

// An empty vector means that encoding failed. The bytes are copied out because the archive ends
// with the call.
std::vector<uint8_t> FrameContent::encoded() const {
  Archive ar(Archive::store, 256, 32, 10);
  if (encodeFrame(ar, desc, msgs.data(), int(msgs.size())).isFailed()) return {};
  return {ar.getBuffer(), ar.getBuffer() + ar.getPosition()};
}

// Encodes the whole frame just to measure it, so call it outside a timed loop.
std::string FrameContent::label() const { return std::string(name) + ", " + std::to_string(encoded().size()) + " B"; }

// The kind indexes kNames, so the names must stay in enum order, and kContentKinds is a count and
// not a valid argument. Returning the content by value leaves msgs and targets valid, since the
// messages stay where they are on the heap.
FrameContent makeContent(ContentKind kind) {
  static const char* const kNames[] = {"alarms", "events", "login", "status order", "quick reports"};
  FrameContent c;
  c.name = kNames[kind];
  c.desc = zeroDescriptor();
  c.desc.source_entity = 1001;
  c.desc.dest_entity = 2002;
  c.desc.time = 1700000000;
  switch (kind) {
    case kAlarms: alarms(c); break;
    case kEvents: events(c); break;
    case kLogin: login(c); break;
    case kStatusOrder: statusOrder(c); break;
    case kQuickReports: quickReports(c); break;
    case kContentKinds: break;
  }
  return c;
}
