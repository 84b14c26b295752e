// Protobuf's encoding and decoding of the benchmark contents, built from
// the same message objects as pontar's rows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/message_bench.pb.h"
#include "bench/message_contents.h"
#include "message/desk/msg_subao.h"
#include "message/msg_alarm.h"
#include "message/msg_event.h"
#include "message/msg_login.h"

namespace {

using pontar_bench::Frame;

// Stops at the first zero byte, or at size when the text fills its array with no terminator. A
// buffer holding K1234 gives five characters, so the unused rest of a fixed array does not count
// against protobuf.
std::string text(const char* buf, size_t size) { return std::string(buf, strnlen(buf, size)); }

// Takes the size from the array's type, so it accepts real arrays only; a plain pointer needs the
// overload above with its size.
template <size_t N>
std::string text(const char (&buf)[N]) {
  return text(buf, N);
}

// Copies one quick report field by field. The optional bytes and words are arrays in the message
// but separate fields in the schema, hence the unrolled setters: a new element needs a new line
// here.
void addReport(Frame& frame, const MsgSubaoFormat& r) {
  pontar_bench::QuickReport& q = *frame.add_reports();
  q.set_kind(r.kind);
  q.set_value_2(r.value_2);
  q.set_value_3(r.value_3);
  q.set_value_4(r.value_4);
  q.set_value_5(r.value_5);
  q.set_value_6(r.value_6);
  q.set_text_7(text(r.text_7));
  q.set_text_8(text(r.text_8));
  q.set_value_9(r.value_9);
  q.set_conid(r.conid);
  q.set_schd_type(r.schd_type);
  q.set_text_12(text(r.text_12));
  q.set_text_13(text(r.text_13));
  q.set_text_14(text(r.text_14));
  q.set_list_counts(r.list_counts);
  // Only the entries in use are added, not the full array.
  for (int i = 0; i < r.listLength(); ++i) {
    pontar_bench::ListEntry& e = *q.add_list();
    e.set_value(r.list[i].value);
    e.set_text(text(r.list[i].text));
  }
  q.set_text_17(text(r.text_17));
  q.set_text_18(text(r.text_18));
  q.set_text_19(text(r.text_19));
  q.set_text_20(text(r.text_20));
  const uint8_t* b = r.opt_bytes;
  q.set_opt_byte_0(b[0]);
  q.set_opt_byte_1(b[1]);
  q.set_opt_byte_2(b[2]);
  q.set_opt_byte_3(b[3]);
  q.set_opt_byte_4(b[4]);
  q.set_opt_byte_5(b[5]);
  q.set_opt_byte_6(b[6]);
  const int16_t* a = r.opt_words_a;
  q.set_opt_word_a_0(a[0]);
  q.set_opt_word_a_1(a[1]);
  q.set_opt_word_a_2(a[2]);
  q.set_opt_word_a_3(a[3]);
  q.set_opt_word_a_4(a[4]);
  q.set_opt_word_a_5(a[5]);
  q.set_opt_word_a_6(a[6]);
  q.set_opt_word_a_7(a[7]);
  const int16_t* w = r.opt_words_b;
  q.set_opt_word_b_0(w[0]);
  q.set_opt_word_b_1(w[1]);
  q.set_opt_word_b_2(w[2]);
  q.set_opt_word_b_3(w[3]);
  q.set_opt_word_b_4(w[4]);
  q.set_opt_word_b_5(w[5]);
  q.set_opt_word_b_6(w[6]);
  q.set_opt_word_b_7(w[7]);
  q.set_opt_word_c_0(r.opt_words_c[0]);
  q.set_opt_word_c_1(r.opt_words_c[1]);
  q.set_opt_long_c(r.opt_long_c);
}

// Builds the protobuf counterpart of a frame. The type id of each message picks the class to cast
// to, so a case must name the class whose kTypeId it tests. A message with another id is left out
// without an error, so a new content kind needs its own case here to be compared fairly.
Frame protobufFrame(const FrameContent& c) {
  Frame frame;
  pontar_bench::Envelope& e = *frame.mutable_envelope();
  // These are the three descriptor fields that makeContent assigns itself.
  e.set_source_entity(c.desc.source_entity);
  e.set_dest_entity(c.desc.dest_entity);
  e.set_time(c.desc.time);
  for (BaseMsg* msg : c.msgs) {
    switch (msg->getTypeIDVirtual()) {
      case MsgAlarm::kTypeId: {
        const auto& a = *static_cast<const MsgAlarm*>(msg);
        pontar_bench::Alarm& p = *frame.add_alarms();
        p.set_kind(a.kind);
        p.set_level(a.level);
        p.set_code(a.code);
        p.set_time(a.time);
        p.set_text(std::string(a.getText()));
        break;
      }
      case MsgEventData::kTypeId: {
        const auto& ev = *static_cast<const MsgEventData*>(msg);
        pontar_bench::Event& p = *frame.add_events();
        p.set_key_id(ev.keyId);
        p.set_event_type(ev.eventType);
        p.set_param1(ev.param1);
        p.set_param2(ev.param2);
        p.set_param3(ev.param3);
        p.set_source_text(text(ev.sourceText));
        p.set_event_name(text(ev.eventName));
        p.set_description(text(ev.description));
        // The length comes from textLength and not from a search for a zero byte.
        p.set_text(std::string(ev.getText(), size_t(ev.textLength)));
        for (const EventAttr& attr : ev.heldAttrs()) {
          pontar_bench::EventAttr& pa = *p.add_attrs();
          pa.set_key(attr.key);
          pa.set_value(text(attr.value));
        }
        break;
      }
      case MsgLogin::kTypeId: {
        const auto& l = *static_cast<const MsgLogin*>(msg);
        // Login is a single submessage and not a repeated one: a second MsgLogin in a frame would
        // append its words and entities to the first. The contents hold one at most, and the same
        // goes for the status order below.
        pontar_bench::Login& p = *frame.mutable_login();
        for (int i = 0; i < l.word_count; ++i) p.add_words(l.words[i]);
        for (int i = 0; i < l.entity_count; ++i) p.add_entities(l.entities[i]);
        p.set_value_a(l.value_a);
        p.set_link_flag(l.link_flag);
        break;
      }
      case MsgEntityConnStatusOrder::kTypeId: {
        const auto& s = *static_cast<const MsgEntityConnStatusOrder*>(msg);
        pontar_bench::StatusOrder& p = *frame.mutable_status_order();
        for (int i = 0; i < s.count; ++i) {
          p.add_words(s.words[i]);
          p.add_entities(s.entities[i]);
        }
        p.set_value_a(s.value_a);
        break;
      }
      case MsgSubaoFormat::kTypeId: addReport(frame, *static_cast<const MsgSubaoFormat*>(msg)); break;
    }
  }
  return frame;
}

// The Frame is built before the loop, so only serialization is timed. The output string is new in
// each iteration, which keeps its allocation in the cost, just as BM_EncodeFrame makes a new
// archive each time.
void BM_ProtobufEncode(benchmark::State& state) {
  FrameContent c = makeContent(ContentKind(state.range(0)));
  const Frame frame = protobufFrame(c);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    frame.SerializeToString(&out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// One Frame is parsed into again and again. ParseFromString clears it first, but protobuf keeps
// memory of the cleared fields for reuse, so later iterations allocate less than the first.
// BM_DecodeFrame likewise decodes into the same target objects each time.
void BM_ProtobufDecode(benchmark::State& state) {
  FrameContent c = makeContent(ContentKind(state.range(0)));
  const std::string bytes = protobufFrame(c).SerializeAsString();
  Frame frame;
  for (auto _ : state) {
    if (!frame.ParseFromString(bytes)) state.SkipWithError("decode");
    benchmark::DoNotOptimize(&frame);
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

void contents(benchmark::internal::Benchmark* b) {
  for (int k = 0; k < kContentKinds; ++k) b->Arg(k);
}

BENCHMARK(BM_ProtobufEncode)->Apply(contents);
BENCHMARK(BM_ProtobufDecode)->Apply(contents);

}  // namespace
