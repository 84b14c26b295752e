// Data-style keys: the short tagged byte strings that decide which
// subscriptions a message matches.
//
// A subscription names a message type id and a key; a message of that type
// is keyed from its own fields and goes to the subscriber only when the two
// keys match. A key lives in a zero-filled buffer (16 bytes everywhere in
// this system): its first byte is the kind, then the kind's values,
// little-endian:
//
//   0x00 all              nothing                                 1 byte
//   0xE0 station          station u16 (0 any)                     3 bytes
//   0xE1 schedule         1, conid, schd_type (conid 255 any);    4 bytes
//                         or only 0: every console and type       2 bytes
//   0xE2 typed value      type u8, value u16 (0 any)              4 bytes
//   0xE3 typed schedule   type u8, then as 0xE1                   5 or 3 bytes
//   0xE4 pair             first i32, second i32 (each 0 any)      9 bytes
//   0xE5 value            value i32 (0 any)                       5 bytes
//
// Schedule types, the type bytes and the kinds have no wildcard. The match
// is symmetric: a wildcard counts on either side.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

constexpr int kDataStyleKeySize = 16;

enum DataStyleKeyKind : uint8_t {
  DATA_KEY_ALL = 0x00,
  DATA_KEY_STATION = 0xE0,
  DATA_KEY_SCHEDULE = 0xE1,
  DATA_KEY_BYTE_SHORT = 0xE2,
  DATA_KEY_BYTE_SCHEDULE = 0xE3,
  DATA_KEY_PAIR = 0xE4,
  DATA_KEY_VALUE = 0xE5,
};

// The builders zero-fill the buffer to its size, write the key, cut to the
// size, and return the number of key bytes written.
int make_all_key(uint8_t* buf, int size);
int make_station_key(uint8_t* buf, int size, uint16_t station);
int make_schedule_key(uint8_t* buf, int size, uint8_t conid, uint8_t schd_type);
int make_byte_short_key(uint8_t* buf, int size, uint8_t type, uint16_t value);
int make_byte_schedule_key(uint8_t* buf, int size, uint8_t type, uint8_t conid, uint8_t schd_type);
int make_pair_key(uint8_t* buf, int size, int32_t first, int32_t second);
int make_value_key(uint8_t* buf, int size, int32_t value);

// Keys one message (head.len bytes at msg) by its type: its station, its
// schedule, its key fields, or for MsgAlarm the sender's entity; the all key
// for a type that is not keyed, which is not decoded. 0, or -1 when the
// message does not decode (the key then holds what was built before).
int16_t data_style_key_of_msg(uint8_t* buf, int size, const MsgHead& head, const uint8_t* msg,
                              int32_t sourceEntity);
// The key of a train or block edit at hand as an object: the schedule of
// its stamp, as data_style_key_of_msg reads it from the edit's bytes,
// without decoding them. false, and buf untouched, for any other message.
bool data_style_key_of_edit(uint8_t* buf, int size, const BaseMsg& msg);

// 0 when the registered key matches the message's key, else -1. The type id
// is not looked at; no byte at or beyond size is read (it counts as 0).
int16_t data_style_key_match(uint16_t msgId, const uint8_t* registered, const uint8_t* message, int size);
