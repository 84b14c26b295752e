// Schedule messages with every field set to a distinct value, and their
// expected bytes built field by field in wire order.
#pragma once

#include <cstring>
#include <string>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train.h"
#include "tests/message/wire_bytes.h"

namespace schedule_test {

// A nested message: its head, then its body.
inline WireBytes& nested(WireBytes& w, uint16_t id, const Bytes& body) {
  // The length includes the head itself, two bytes of length and two of type id: a stop of 14
  // bytes is announced as 18.
  w.u16(uint32_t(body.size() + 4)).u16(id);
  w.v.insert(w.v.end(), body.begin(), body.end());
  return w;
}

// Texts travel as a length and the bare characters, without a NUL: "K1234" becomes 5 and five
// characters. text8 and text16 differ in the width of that length, and a field must use the one
// its message uses.
inline WireBytes& text8(WireBytes& w, const std::string& s) { return w.u8(uint32_t(s.size())).bytes(s); }
inline WireBytes& text16(WireBytes& w, const std::string& s) { return w.u16(uint32_t(s.size())).bytes(s); }

// The leading zero stands for the reserved number, which setStop() leaves alone. With it a stop
// has 4 + 2 + 4 + 4 = 14 bytes.
inline Bytes stopBytes(int16_t short1, int32_t int1, int32_t int2) {
  return WireBytes{}.u32(0).u16(uint16_t(short1)).u32(uint32_t(int1)).u32(uint32_t(int2));
}

inline void setStop(MsgTrainAbsStop& stop, int16_t short1, int32_t int1, int32_t int2) {
  stop.short1 = short1;
  stop.int1 = int1;
  stop.int2 = int2;
}

// Every field of a record distinct, offset by `k`, with `stops` stop entries.
inline void fillRecord(MsgTrainRecord& r, int k, int stops) {
  std::strcpy(r.arrive_train_id, ("A" + std::to_string(k)).c_str());
  std::strcpy(r.orig_arrive_train_id, ("OA" + std::to_string(k)).c_str());
  std::strcpy(r.depart_train_id, ("D" + std::to_string(k)).c_str());
  std::strcpy(r.orig_depart_train_id, ("OD" + std::to_string(k)).c_str());
  r.station = uint16_t(0x1000 + k);
  // These six bytes run from 1 + k to 6 + k in wire order, which recordBytes() writes as a loop. k
  // has to stay below 250 for them to remain distinct from a wrapped value.
  r.entry = uint8_t(1 + k);
  r.exit = uint8_t(2 + k);
  r.side = uint8_t(3 + k);
  r.plan_side = uint8_t(4 + k);
  r.side2 = uint8_t(5 + k);
  r.plan_side2 = uint8_t(6 + k);
  r.min_stop_time = int16_t(-7 - k);
  // The order of the pointers is the wire order. The value depends on the position, so with k = 3
  // arrive_time is 100003 and adjust_status 1400003; moving an entry here without the message's
  // table would break the comparison.
  int32_t* ints[] = {&r.arrive_time, &r.depart_time, &r.arrive_time2, &r.depart_time2, &r.int1,
                     &r.int2,        &r.late_reason, &r.int3,         &r.int4,         &r.int5,
                     &r.int6,        &r.int7,        &r.stop_condition, &r.adjust_status};
  for (int i = 0; i < 14; ++i) *ints[i] = 100000 * (i + 1) + k;
  r.short1 = int16_t(-201 - k);
  r.int8 = -208 - k;
  r.int9 = 209 + k;
  r.short2 = int16_t(302 + k);
  r.short3 = int16_t(-303 - k);
  r.short4 = int16_t(304 + k);
  r.int10 = 410 + k;
  r.int11 = -411 - k;
  r.flag = 0x4000 + k;
  setStop(r.fixed_stop, int16_t(50 + k), 51 + k, -52 - k);
  // The caller must keep stops within the room of r.stops, as nothing here checks it.
  r.stop_count = int16_t(stops);
  for (int i = 0; i < stops; ++i) setStop(r.stops[i], int16_t(60 + i), 61 + i + k, -62 - i);
  std::strcpy(r.texts[0], ("first text " + std::to_string(k)).c_str());
  // An odd k leaves the middle text empty, so a length of zero between two filled texts is covered
  // as well.
  std::strcpy(r.texts[1], k % 2 ? "" : "second");
  std::strcpy(r.texts[2], "third");
}

// The body of a record filled by fillRecord, in the wire order of its table.
inline Bytes recordBytes(int k, int stops) {
  // Written out separately from fillRecord(), not derived from a message, so that a fault in the
  // store cannot hide in the expectation. A value changed there must be changed here. With k = 3
  // and one stop the body has 177 bytes.
  WireBytes w;
  w.u32(0);
  text16(w, "A" + std::to_string(k));
  text16(w, "OA" + std::to_string(k));
  text16(w, "D" + std::to_string(k));
  text16(w, "OD" + std::to_string(k));
  w.u16(0x1000 + k);
  for (int i = 1; i <= 6; ++i) w.u8(i + k);
  w.u16(uint16_t(-7 - k));
  for (int i = 0; i < 14; ++i) w.u32(100000 * (i + 1) + k);
  w.u16(uint16_t(-201 - k)).u32(uint32_t(-208 - k)).u32(209 + k);
  w.u16(302 + k).u16(uint16_t(-303 - k)).u16(304 + k);
  w.u32(410 + k).u32(uint32_t(-411 - k)).u32(0x4000 + k);
  // The fixed stop comes before the count and is not included in it; it is there even when the
  // record has no further stops.
  nested(w, 422, stopBytes(int16_t(50 + k), 51 + k, -52 - k));
  w.u16(stops);
  for (int i = 0; i < stops; ++i) nested(w, 422, stopBytes(int16_t(60 + i), 61 + i + k, -62 - i));
  text16(w, "first text " + std::to_string(k));
  text16(w, k % 2 ? "" : "second");
  text16(w, "third");
  return w;
}

// A record with nothing set: empty texts, no stops.
inline Bytes emptyRecordBytes() {
  WireBytes w;
  // The first 8 zeros are the lengths of four empty texts. The sum then follows the table:
  // station, six bytes, min_stop_time, fourteen ints of 56 bytes, short1, two ints, three shorts,
  // three ints.
  w.u32(0).zeros(8).zeros(2 + 6 + 2 + 56 + 2 + 8 + 6 + 12);
  // Even an unset fixed stop keeps its head, so the empty record is not all zeros.
  nested(w, 422, stopBytes(0, 0, 0));
  // No stops, then three empty texts of two length bytes.
  return w.u16(0).zeros(6);
}

// Sets the header except for its note; a caller that wants one adds it and appends the matching
// bytes to infoBytesBeforeNote().
inline void fillInfo(MsgTrainInfo& m) {
  std::strcpy(m.train_id, "K1234");
  m.int1 = -1;
  m.gpc_index = 2;
  m.train_index = 3;
  m.int2 = 4;
  std::strcpy(m.text1, "t1");
  m.int3 = 5;
  m.rec_count = 6;
  m.train_type = 7;
  m.run_type = 8;
  // Six neighbours on the wire, given 9 to 14 in this order.
  int32_t* ints[] = {&m.int4, &m.int5, &m.int6, &m.int7, &m.int8, &m.int9};
  for (int i = 0; i < 6; ++i) *ints[i] = 9 + i;
  m.word1 = 0xF015;
  m.word2 = 16;
  std::strcpy(m.text2, "text two");
  std::strcpy(m.text3, "3");
  m.byte1 = 17;
  m.byte2 = 18;
  m.train_priority = 19;
  m.int10 = 20;
  m.int11 = 21;
  m.int12 = -22;
  m.byte3 = 23;
  m.byte4 = 24;
  m.byte5 = 25;
  // Above 0x7F, like word1 above 0x7FFF, to show that unsigned fields are not mistaken for signed
  // ones.
  m.byte6 = 0xFA;
  m.int13 = 27;
  m.int14 = 28;
  m.short1 = -29;
  m.short2 = 30;
  m.adjust_flag = 31;
  m.int15 = 0x7FFFFF32;
}

// The body of a header filled by fillInfo, without its note.
inline WireBytes infoBytesBeforeNote() {
  // Stays a WireBytes so that the caller can append the note, at least its length of 0 in two
  // bytes. Up to there the header has 115 bytes, and a test counts back by that size to find the
  // start.
  WireBytes w;
  w.u32(0);
  text8(w, "K1234");
  w.u32(uint32_t(-1)).u32(2).u32(3).u32(4);
  text8(w, "t1");
  w.u32(5).u16(6).u8(7).u8(8);
  for (int i = 0; i < 6; ++i) w.u32(9 + i);
  w.u16(0xF015).u16(16);
  text8(w, "text two");
  text8(w, "3");
  w.u8(17).u8(18).u8(19).u32(20).u32(21).u32(uint32_t(-22));
  w.u8(23).u8(24).u8(25).u8(0xFA).u32(27).u32(28).u16(uint16_t(-29)).u16(30).u32(31).u32(0x7FFFFF32);
  return w;
}

// A header with nothing set and no note.
inline Bytes emptyInfoBytes() {
  // The single zero bytes are the lengths of the four texts, the last two zeros the length of the
  // missing note: 101 bytes in total.
  return WireBytes{}.u32(0).u8(0).zeros(16).u8(0).zeros(8).zeros(24).zeros(4).u8(0).u8(0).zeros(3).zeros(12)
      .zeros(4).zeros(8).zeros(4).zeros(8).u16(0);
}

inline void fillBlock(MsgSchdBlock& b, int elements) {
  b.gpc_index = 1;
  b.int1 = -2;
  b.int2 = 3;
  std::strcpy(b.text1, "block one");
  b.int3 = 4;
  b.short1 = -5;
  b.start_time = 1700000006;
  b.end_time = 1700000007;
  b.type = 8;
  b.flag = 9;
  b.short2 = 0xFF0A;
  b.word1 = 11;
  b.short3 = 12;
  b.short4 = 13;
  b.element_count = uint16_t(elements);
  // Values from 0x100 up differ in their low and high byte, so a wrong byte order is noticed. The
  // caller keeps elements within the room of b.elements.
  for (int i = 0; i < elements; ++i) b.elements[i] = uint16_t(0x100 + i);
  // text2 has an explicit length and gets no NUL from the copy, unlike text1.
  b.text2_len = 5;
  std::memcpy(b.text2, "two!!", 5);
  b.short5 = 15;
  b.short6 = 16;
  b.short7 = 0x8017;
  b.short8 = 18;
  b.int4 = -19;
}

// The body of a block filled by fillBlock, without its note.
inline WireBytes blockBytesBeforeNote(int elements) {
  // 71 bytes plus two for an element. The element count and the length of text2 are both 16 bits
  // wide, while text1 has a length of one byte.
  WireBytes w;
  w.u32(0).u32(1).u32(uint32_t(-2)).u32(3);
  text8(w, "block one");
  w.u32(4).u16(uint16_t(-5)).u32(1700000006).u32(1700000007).u8(8).u8(9).u16(0xFF0A).u16(11).u16(12).u16(13);
  w.u16(elements);
  for (int i = 0; i < elements; ++i) w.u16(0x100 + i);
  w.u16(5).bytes("two!!").u16(15).u16(16).u16(0x8017).u16(18).u32(uint32_t(-19));
  return w;
}

// 18 bytes with a reserved number of 0, whatever the stamp was constructed with. As a nested
// message it is announced with 22.
inline Bytes stampBytes(uint8_t schdType, uint8_t conid, int32_t index, int32_t time, int32_t entity) {
  return WireBytes{}.u32(0).u8(schdType).u8(conid).u32(uint32_t(index)).u32(uint32_t(time)).u32(uint32_t(entity));
}

inline void setStamp(MsgSchdStamp& s, uint8_t schdType, uint8_t conid, int32_t index, int32_t time,
                     int32_t entity) {
  s.schd_type = schdType;
  s.conid = conid;
  s.index = index;
  s.stamp_time = time;
  s.stamp_entity = entity;
}

}  // namespace schedule_test
