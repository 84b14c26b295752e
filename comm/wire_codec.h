// Every byte the library puts on a connection between two processes.
//
// All integers travel least significant byte first, whatever the host. A
// frame is a 4-byte stream mark ('*', '#', 16-bit body length N <= 1084),
// then N body bytes: a 10-byte fragment head and the bytes behind it (a
// sender puts at most 1024 there). The first fragment of a packet (kind 4)
// carries the 31-byte packet head, the optional entity list and the first
// data bytes; later fragments and every fragment of a raw packet (kind 3)
// carry data only. On a keyed stream channel the body (never the mark) is
// scrambled.
//
// Writers take REQUIRES: out has room for what they return. Readers take
// the bytes available and return -1 (or 0, as listed) rather than read
// past them.
#pragma once

#include <cstdint>

#include "message/msg_package.h"

namespace COMM_IMPL {

constexpr int kStreamMarkSize = 4;
constexpr int kFragmentHeadSize = 10;
constexpr int kPacketHeadSize = 31;
// A sender puts at most 1024 bytes behind a fragment head; a reader takes
// frame bodies of up to 1084 bytes (a frame of 1088), as every peer does.
constexpr int kMaxFragmentPayload = 1024;
constexpr int kMaxFrameBody = 1084;
constexpr int kMaxFrameSize = kStreamMarkSize + kMaxFrameBody;
// The further addressees of a packet: those of its descriptor.
constexpr int kMaxEntityList = MSG_PARA_STRUCT::kMaxEntities;
constexpr int kMaxPacketHeadBytes = kPacketHeadSize + 2 + 4 * kMaxEntityList;

constexpr uint8_t kStreamMarkByte0 = '*';
constexpr uint8_t kStreamMarkByte1 = '#';

enum FragmentKind : uint8_t {
  kFragmentData = 3,   // no packet head: a later fragment, or a raw packet
  kFragmentFirst = 4,  // the packet head follows
};
constexpr uint16_t kMoreFragments = 0xFFFE;

// Head flags.
enum : uint16_t {
  HEAD_FLAG_ACK_REQUIRED = 0x0001,  // the receiver answers with ACK_BODY
  HEAD_FLAG_RAW = 0x0002,           // no packet head travels
  HEAD_FLAG_ACK_DELIVERED = 0x0004, // receiver: an acknowledgement with status 0 came
  HEAD_FLAG_NO_DUPLICATE = 0x0008,  // the receiver drops what it has seen before
  HEAD_FLAG_NO_DELAY_CHECK = 0x0010,
  HEAD_FLAG_ENTITY_LIST = 0x0020,   // an entity list follows the head
  HEAD_FLAG_REFUSED = 0x0040,       // receiver: with 0x0008 duplicate, with 0x0010 late
  HEAD_FLAG_CONTROL = 0x0080,       // the data opens with a body type
};

// Body types of control packets: the first data byte.
enum ControlBodyType : uint8_t {
  CONTROL_LOGIN_REQUEST = 1,
  CONTROL_LOGIN_REPLY = 2,
  CONTROL_ACK = 3,
};
constexpr int kLoginRequestSize = 9;  // type byte included
constexpr int kLoginReplySize = 7;
constexpr int kAckSize = 9;

// Acknowledgement status.
enum AckStatus : int32_t { ACK_DELIVERED = 0, ACK_DUPLICATE = 1, ACK_DELAYED = 2 };

// Sequence values that carry no sequence number.
constexpr uint8_t kNoSequence = 127;
constexpr uint8_t kNoSequenceSecondStream = 255;

// The keep-alive: a raw packet of one fragment whose 11 data bytes are
// "connecting" and its terminating zero.
constexpr char kKeepAliveText[] = "connecting";
constexpr int kKeepAliveSize = 11;

// The packet head in memory. Its size, 32, is what one message hotel entry
// holds besides its time.
struct PACKET_HEAD_STRUCT {
  uint16_t flags = 0;
  int32_t dest_entity = 0;
  int32_t source_entity = 0;
  uint32_t send_time = 0;     // seconds since 1970
  uint32_t send_time_ms = 0;  // 0 to 999
  uint32_t msg_id = 0;
  uint16_t data_len = 0;      // data bytes behind the head; 0 for a raw packet
  uint16_t data_sum = 0;
  uint8_t sequence = 0;       // 0-126, 128-254; 127 and 255: none
};
static_assert(sizeof(PACKET_HEAD_STRUCT) == 32, "the hotel's entries are 36 bytes");

struct FRAGMENT_HEAD_STRUCT {
  uint8_t kind = 0;
  uint16_t more = 0;      // kMoreFragments while others follow, 0 on the last
  uint32_t offset = 0;    // of this fragment's data within the packet data
  uint16_t length = 0;    // bytes behind the fragment head in this frame
};

// A cleared head: every field 0.
inline PACKET_HEAD_STRUCT ClearedHead() { return PACKET_HEAD_STRUCT{}; }

// Primitives: write or read at out / in, return the bytes covered.
int PutUInt32(uint8_t* out, uint32_t value);
int PutUInt16(uint8_t* out, uint16_t value);
int PutUInt8(uint8_t* out, uint8_t value);
int GetUInt32(const uint8_t* in, uint32_t* value);
int GetUInt16(const uint8_t* in, uint16_t* value);
int GetUInt8(const uint8_t* in, uint8_t* value);

// 4: '*', '#', the length.
int WriteStreamMark(uint16_t bodyLength, uint8_t* out);
// 4 when read; 0 when the mark bytes are wrong; -1 with fewer than 4 bytes.
// The caller refuses a length above kMaxFrameBody.
int ReadStreamMark(const uint8_t* in, int available, uint16_t* bodyLength);

int WriteFragmentHead(const FRAGMENT_HEAD_STRUCT& head, uint8_t* out);
int ReadFragmentHead(const uint8_t* in, int available, FRAGMENT_HEAD_STRUCT* head);

// 31: the 30 bytes of the head (the 3 reserved bytes written 0), then their
// 8-bit sum. Reading refuses (-1) a short buffer or a wrong sum; reserved
// bytes count in the sum but are otherwise ignored.
int WritePacketHead(const PACKET_HEAD_STRUCT& head, uint8_t* out);
int ReadPacketHead(const uint8_t* in, int available, PACKET_HEAD_STRUCT* head);

// The entity list behind a head with HEAD_FLAG_ENTITY_LIST: a 16-bit count
// and count 32-bit ids. REQUIRES: count <= kMaxEntityList. Reading refuses
// (-1) a count above kMaxEntityList, whose ids would otherwise be read as
// packet data, and a list that runs past the bytes available.
int WriteEntityList(const int32_t* ids, int count, uint8_t* out);
int ReadEntityList(const uint8_t* in, int available, int32_t* ids, int* count);

// Head bytes on the wire: 31, plus 2 + 4 per id with an entity list; 0 raw.
int PacketHeadWireSize(const PACKET_HEAD_STRUCT& head, int entityCount);

// Control bodies, the type byte not included: the caller writes and reads it.
int WriteLoginRequestBody(int32_t localEntity, int32_t timeoutMs, uint8_t* out);  // 8
int ReadLoginRequestBody(const uint8_t* in, int available, int32_t* entity, int32_t* timeoutMs);
int WriteLoginReplyBody(int32_t entity, uint16_t value, uint8_t* out);  // 6
int ReadLoginReplyBody(const uint8_t* in, int available, int32_t* entity, uint16_t* value);
int WriteAckBody(uint32_t msgId, int32_t status, uint8_t* out);  // 8
int ReadAckBody(const uint8_t* in, int available, uint32_t* msgId, int32_t* status);

// The 16-bit wrapping sum of the bytes, each taken unsigned. Sums of the
// parts of a packet's data add up (wrapping) to the sum of the whole.
uint16_t ComputeDataSum(const uint8_t* bytes, int count);

// Copies count bytes from in to out and returns their data sum: one pass
// for a reader that gathers a packet's data. REQUIRES: the two do not
// overlap.
uint16_t CopyWithDataSum(uint8_t* out, const uint8_t* in, int count);

// XORs body byte i with the low 8 bits of (i + key); nothing for key 0. Its
// own inverse.
void ScrambleBody(uint8_t* body, int count, int32_t key);

// Copies count bytes from in to out as body bytes at, at + 1, ... are
// scrambled: byte i XORed with the low 8 bits of (at + i + key); a plain
// copy for key 0. One pass for a writer that copies data into a frame, or
// a reader that copies a frame out. out may be in; otherwise the two do
// not overlap.
void ScrambleCopy(uint8_t* out, const uint8_t* in, int count, int32_t key, int at);

// True for the keep-alive: a lone raw fragment (kind 3, offset 0, no more
// fragments) of exactly 11 bytes "connecting\0". A packet whose data merely
// begins with those bytes is data.
bool IsKeepAlive(const FRAGMENT_HEAD_STRUCT& fragment, const uint8_t* payload, int payloadLength);

}  // namespace COMM_IMPL
