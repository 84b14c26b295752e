/*
 * Builds the short byte keys by which subscriptions and messages are brought together, and decides
 * whether two of them match. The make functions write the key a subscriber registers, while
 * data_style_key_of_msg and data_style_key_of_edit derive the key of a message from its bytes or
 * its object. Both sides go through KeyBytes, which fixes the layout that KeyReader later reads by
 * offset in data_style_key_match. A change to the layout of one kind therefore has to be made in
 * its builder and in its match case together.
 */
#include "framework/collection/data_style_key.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "message/desk/msg_desk_collection.h"
#include "message/desk/msg_radio.h"
#include "message/desk/msg_route_status.h"
#include "message/desk/msg_subao.h"
#include "message/msg_alarm.h"
#include "message/msg_collection.h"
#include "message/msg_event.h"
#include "message/msg_login.h"
#include "message/schedule/schedule_msg_ids.h"
#include "message/station/msg_station_display.h"

namespace {

// The longest key, 0xE4 with its two values.
constexpr int kLongestKey = 9;

// A key being built: the kind, then its values little-endian.
struct KeyBytes {
  // The append methods do not check for room, so a chain must stay within kLongestKey. The pair
  // key fills it exactly: 1 + 4 + 4.
  uint8_t bytes[kLongestKey] = {};
  int length = 0;

  KeyBytes& u8(uint32_t v) {
    bytes[length++] = uint8_t(v);
    return *this;
  }
  // u8 keeps only the low eight bits, so 0x1234 becomes 34 12.
  KeyBytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  // The value is made unsigned before it is split, so negative ones keep their bit pattern: -2
  // becomes FE FF FF FF.
  KeyBytes& i32(int32_t v) { return u16(uint32_t(v)).u16(uint32_t(v) >> 16); }
  // The schedule part of 0xE1 and 0xE3: marker 1 and the pair, or only
  // marker 0 for every console and type.
  KeyBytes& schedule(uint8_t conid, uint8_t schd_type) {
    // Console 3 with type 5 gives 1 3 5, and console 255 with type 5 gives 1 255 5. Only 255
    // together with type 0 shrinks to the single 0.
    if (conid == 255 && schd_type == 0) return u8(0);
    return u8(1).u8(conid).u8(schd_type);
  }

  // The rest of the buffer is cleared because the registry compares whole keys byte by byte, and
  // leftovers would make equal keys differ. A buffer that is too small gets a cut key, and the
  // result is the number of key bytes written.
  int CopyTo(uint8_t* buf, int size) const {
    if (buf == nullptr || size <= 0) return 0;
    std::memset(buf, 0, size_t(size));
    const int n = std::min(length, size);
    std::memcpy(buf, bytes, size_t(n));
    return n;
  }
};

// The bytes of a key as far as the size lets them be read; 0 beyond.
class KeyReader {
 public:
  // A null key gets size 0, so every read from it gives 0.
  KeyReader(const uint8_t* key, int size) : m_key(key), m_size(key ? size : 0) {}
  uint32_t u8(int at) const { return at < m_size ? m_key[at] : 0; }
  uint32_t u16(int at) const { return u8(at) | u8(at + 1) << 8; }
  int32_t i32(int at) const { return int32_t(u16(at) | u16(at + 2) << 16); }

 private:
  const uint8_t* m_key;
  int m_size;
};

// The wide parameters take unsigned 16-bit and signed 32-bit values alike without changing them.
// Zero is a wildcard on either side, so a message of station 0 also reaches subscribers of station
// 12.
bool EqualOrAny(int64_t a, int64_t b) { return a == b || a == 0 || b == 0; }

// The schedule part that starts at `at` in both keys.
bool ScheduleMatches(const KeyReader& r, const KeyReader& m, int at) {
  // A marker of 0 on either side covers every schedule, and the bytes after it carry no values.
  if (r.u8(at) == 0 || m.u8(at) == 0) return true;
  const uint32_t rc = r.u8(at + 1), mc = m.u8(at + 1);
  const bool consoles = rc == mc || rc == 255 || mc == 255;
  // Only the console has a wildcard here; the types must be equal. A registered 1 255 5 matches a
  // message with 1 3 5 but not one with 1 3 4.
  return consoles && r.u8(at + 2) == m.u8(at + 2);
}

// Decodes the message at msg (its head's length) into `m`: 0 or -1.
int16_t Decode(BaseMsg& m, const MsgHead& head, const uint8_t* msg) {
  // The archive takes a pointer to non-const bytes, hence the cast; it is opened for loading.
  Archive ar(Archive::load, head.len, const_cast<uint8_t*>(msg));
  return m.serializeWithHead(ar).isFailed() ? -1 : 0;
}

// The station key of a message of class Msg from its station member.
template <class Msg, class Holder>
int16_t StationKeyOf(KeyBytes& key, const MsgHead& head, const uint8_t* msg, uint16_t Holder::*station) {
  Msg m;
  const int16_t rs = Decode(m, head, msg);
  // The key is written even after a failed decode, from whatever the message object then holds, so
  // callers must look at the result before using it.
  key.u8(DATA_KEY_STATION).u16(m.*station);
  return rs;
}

// The schedule key of an edit: its stamp's schedule.
template <class Edit>
void KeyOfEdit(KeyBytes& key, const Edit& edit) {
  // Shared by the ways from bytes and from the object, so that an edit gets the same key on both.
  key.u8(DATA_KEY_SCHEDULE).schedule(edit.stamp.conid, edit.stamp.schd_type);
}

// The schedule key of an edit from its bytes.
template <class Msg>
int16_t ScheduleKeyOfStamp(KeyBytes& key, const MsgHead& head, const uint8_t* msg) {
  Msg m;
  const int16_t rs = Decode(m, head, msg);
  KeyOfEdit(key, m);
  return rs;
}

}  // namespace

int make_all_key(uint8_t* buf, int size) { return KeyBytes{}.u8(DATA_KEY_ALL).CopyTo(buf, size); }

// Station 258 gives the kind followed by 2 and 1, and a result of 3 when the buffer has room.
int make_station_key(uint8_t* buf, int size, uint16_t station) {
  return KeyBytes{}.u8(DATA_KEY_STATION).u16(station).CopyTo(buf, size);
}

int make_schedule_key(uint8_t* buf, int size, uint8_t conid, uint8_t schd_type) {
  return KeyBytes{}.u8(DATA_KEY_SCHEDULE).schedule(conid, schd_type).CopyTo(buf, size);
}

int make_byte_short_key(uint8_t* buf, int size, uint8_t type, uint16_t value) {
  return KeyBytes{}.u8(DATA_KEY_BYTE_SHORT).u8(type).u16(value).CopyTo(buf, size);
}

int make_byte_schedule_key(uint8_t* buf, int size, uint8_t type, uint8_t conid, uint8_t schd_type) {
  return KeyBytes{}.u8(DATA_KEY_BYTE_SCHEDULE).u8(type).schedule(conid, schd_type).CopyTo(buf, size);
}

int make_pair_key(uint8_t* buf, int size, int32_t first, int32_t second) {
  return KeyBytes{}.u8(DATA_KEY_PAIR).i32(first).i32(second).CopyTo(buf, size);
}

int make_value_key(uint8_t* buf, int size, int32_t value) {
  return KeyBytes{}.u8(DATA_KEY_VALUE).i32(value).CopyTo(buf, size);
}

// Each case must choose the kind and values under which subscribers register that id, or nothing
// will match. The result is -1 when the message does not decode.
int16_t data_style_key_of_msg(uint8_t* buf, int size, const MsgHead& head, const uint8_t* msg,
                              int32_t sourceEntity) {
  KeyBytes key;
  int16_t rs = 0;
  switch (head.id) {
    case MsgDSSDisplay::kTypeId:
      rs = StationKeyOf<MsgDSSDisplay>(key, head, msg, &MsgDSSDisplay::nStation);
      break;
    case MsgStationDown::kTypeId:
      rs = StationKeyOf<MsgStationDown>(key, head, msg, &MsgStationDown::nStation);
      break;
    case MsgStationUp::kTypeId:
      rs = StationKeyOf<MsgStationUp>(key, head, msg, &MsgStationUp::nStation);
      break;
    case MsgDssInitComplete::kTypeId:
      rs = StationKeyOf<MsgDssInitComplete>(key, head, msg, &MsgDssInitComplete::nStation);
      break;
    case MsgDSSDisplayPackage::kTypeId:
      rs = StationKeyOf<MsgDSSDisplayPackage>(key, head, msg, &MsgDSSDisplayPackage::nStation);
      break;
    case MsgReportTime::kTypeId:
      rs = StationKeyOf<MsgReportTime>(key, head, msg, &MsgReportTime::key_id);
      break;
    case MsgRouteStatusInform::kTypeId:
      rs = StationKeyOf<MsgRouteStatusInform>(key, head, msg, &MsgRouteStatusInform::station);
      break;
    case MsgRadioTrainInfo::kTypeId:
      rs = StationKeyOf<MsgRadioTrainInfo>(key, head, msg, &MsgRadioTrainInfo::station);
      break;
    case MsgSubaoFormat::kTypeId: {
      MsgSubaoFormat m;
      rs = Decode(m, head, msg);
      key.u8(DATA_KEY_SCHEDULE).schedule(m.conid, m.schd_type);
      break;
    }
    case MsgStringMessageWithKey::kTypeId: {
      MsgStringMessageWithKey m;
      rs = Decode(m, head, msg);
      // For a schedule key the low byte is the console and the next one the type: 0x0503 is
      // console 3, type 5. The other kinds keep the low 16 bits, so higher bits are lost.
      const uint32_t value = uint32_t(m.key_value);
      if (m.key_kind == MsgStringMessageWithKey::kScheduleKey)
        key.u8(DATA_KEY_BYTE_SCHEDULE).u8(uint8_t(m.key_kind)).schedule(uint8_t(value), uint8_t(value >> 8));
      else
        key.u8(DATA_KEY_BYTE_SHORT).u8(uint8_t(m.key_kind)).u16(value);
      break;
    }
    case MsgEventData::kTypeId: {
      MsgEventData m;
      rs = Decode(m, head, msg);
      key.u8(DATA_KEY_PAIR).i32(m.keyId).i32(m.eventType);
      break;
    }
    case MsgAlarm::kTypeId: {
      MsgAlarm m;
      rs = Decode(m, head, msg);
      // An alarm is keyed by its sender, not by its contents; decoding it only shows whether it is
      // well formed.
      key.u8(DATA_KEY_VALUE).i32(sourceEntity);
      break;
    }
    // An id that is not an edit gets a key of the kind alone. Its bytes are not decoded, so rs
    // stays 0.
    default:
      // The train and block edits by their stamp's schedule.
      if (!ScheduleMsgIdList::Edits::ForId(head.id, [&]<class Edit>(std::type_identity<Edit>) {
            rs = ScheduleKeyOfStamp<Edit>(key, head, msg);
          }))
        key.u8(DATA_KEY_ALL);
      break;
  }
  key.CopyTo(buf, size);
  return rs;
}

// The type id selects the class and the cast confirms it. If either fails the result is false and
// the buffer is left as it was, so the caller has to key the message from its bytes.
bool data_style_key_of_edit(uint8_t* buf, int size, const BaseMsg& msg) {
  KeyBytes key;
  bool keyed = false;
  ScheduleMsgIdList::Edits::ForId(msg.getTypeIDVirtual(), [&]<class Edit>(std::type_identity<Edit>) {
    if (const auto* edit = dynamic_cast<const Edit*>(&msg)) {
      KeyOfEdit(key, *edit);
      keyed = true;
    }
  });
  if (keyed) key.CopyTo(buf, size);
  return keyed;
}

int16_t data_style_key_match(uint16_t, const uint8_t* registered, const uint8_t* message, int size) {
  const KeyReader r(registered, size), m(message, size);
  // Kinds never match across each other, so a registered key of the kind for all finds only
  // messages keyed that way, not every message.
  if (r.u8(0) != m.u8(0)) return -1;
  bool match = false;
  switch (r.u8(0)) {
    case DATA_KEY_ALL:
      match = true;
      break;
    case DATA_KEY_STATION:
      match = EqualOrAny(r.u16(1), m.u16(1));
      break;
    case DATA_KEY_SCHEDULE:
      match = ScheduleMatches(r, m, 1);
      break;
    case DATA_KEY_BYTE_SHORT:
      // The type byte has no wildcard; only the value after it does.
      match = r.u8(1) == m.u8(1) && EqualOrAny(r.u16(2), m.u16(2));
      break;
    case DATA_KEY_BYTE_SCHEDULE:
      // The type byte shifts the schedule part to offset 2; in a plain schedule key it starts at
      // 1.
      match = r.u8(1) == m.u8(1) && ScheduleMatches(r, m, 2);
      break;
    case DATA_KEY_PAIR:
      // The two values stand at offsets 1 and 5 and are tested separately, so a registered 7, 0
      // matches a message with 7, 3.
      match = EqualOrAny(r.i32(1), m.i32(1)) && EqualOrAny(r.i32(5), m.i32(5));
      break;
    case DATA_KEY_VALUE:
      match = EqualOrAny(r.i32(1), m.i32(1));
      break;
    // A kind not listed above matches nothing, even when the two keys are equal.
    default:
      break;
  }
  return match ? 0 : -1;
}
