/*
 * Turns stream marks, fragment and packet heads, entity lists and control bodies into bytes and
 * back, and sums and scrambles packet data. The order of the Put and Get calls is the wire layout,
 * so a writer, its reader and the size constants have to change together. The primitives check no
 * bounds; each reader that takes an available count tests it before it uses them. The block loops
 * near the end give the same results as their byte loops, and no function keeps state between
 * calls.
 */
#include "comm/wire_codec.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "message/qorin_utility.h"

namespace COMM_IMPL {

// The message core's byte-cursor helpers write and read the same
// least-significant-first numbers; these keep the codec's count-returning
// form over them.
int PutUInt32(uint8_t* out, uint32_t value) {
  // The cursor is this function's own copy of out, so the caller's pointer stays put and has to be
  // advanced by the returned count. 0x01020304 goes out as 04 03 02 01.
  cursorPutNumber(&out, value, 4);
  return 4;
}

int PutUInt16(uint8_t* out, uint16_t value) {
  cursorPutNumber(&out, value, 2);
  return 2;
}

int PutUInt8(uint8_t* out, uint8_t value) {
  cursorPutNumber(&out, value, 1);
  return 1;
}

int GetUInt32(const uint8_t* in, uint32_t* value) {
  // The cast only fits the helper's cursor type; the bytes are read, not changed.
  auto* cursor = const_cast<uint8_t*>(in);
  *value = cursorGetNumber(&cursor, 4);
  return 4;
}

int GetUInt16(const uint8_t* in, uint16_t* value) {
  auto* cursor = const_cast<uint8_t*>(in);
  *value = uint16_t(cursorGetNumber(&cursor, 2));
  return 2;
}

int GetUInt8(const uint8_t* in, uint8_t* value) {
  auto* cursor = const_cast<uint8_t*>(in);
  *value = uint8_t(cursorGetNumber(&cursor, 1));
  return 1;
}

int WriteStreamMark(uint16_t bodyLength, uint8_t* out) {
  out[0] = kStreamMarkByte0;
  out[1] = kStreamMarkByte1;
  // A body of 1034 bytes, 0x040A, makes the mark '*', '#', 0A, 04.
  PutUInt16(out + 2, bodyLength);
  return kStreamMarkSize;
}

int ReadStreamMark(const uint8_t* in, int available, uint16_t* bodyLength) {
  // -1 can still become a mark once more bytes arrive, while 0 cannot. bodyLength is left
  // untouched in both cases.
  if (available < kStreamMarkSize) return -1;
  if (in[0] != kStreamMarkByte0 || in[1] != kStreamMarkByte1) return 0;
  GetUInt16(in + 2, bodyLength);
  return kStreamMarkSize;
}

// A last fragment of 10 bytes at offset 1024 (kind 3) is written as 03 00 00 00 00 04 00 00 0A 00.
int WriteFragmentHead(const FRAGMENT_HEAD_STRUCT& head, uint8_t* out) {
  uint8_t* p = out;
  p += PutUInt8(p, head.kind);
  p += PutUInt8(p, 0);
  p += PutUInt16(p, head.more);
  p += PutUInt32(p, head.offset);
  p += PutUInt16(p, head.length);
  return int(p - out);
}

int ReadFragmentHead(const uint8_t* in, int available, FRAGMENT_HEAD_STRUCT* head) {
  // This one test covers all ten bytes read below.
  if (available < kFragmentHeadSize) return -1;
  const uint8_t* p = in;
  p += GetUInt8(p, &head->kind);
  p += 1;  // reserved
  p += GetUInt16(p, &head->more);
  p += GetUInt32(p, &head->offset);
  p += GetUInt16(p, &head->length);
  return int(p - in);
}

namespace {

uint8_t ByteSum(const uint8_t* bytes, int count) {
  uint8_t sum = 0;
  // Wraps at 256: 200 and 100 add up to 44.
  for (int i = 0; i < count; ++i) sum = uint8_t(sum + bytes[i]);
  return sum;
}

}  // namespace

int WritePacketHead(const PACKET_HEAD_STRUCT& head, uint8_t* out) {
  uint8_t* p = out;
  p += PutUInt16(p, head.flags);
  p += PutUInt32(p, uint32_t(head.dest_entity));
  p += PutUInt32(p, uint32_t(head.source_entity));
  p += PutUInt32(p, head.send_time);
  p += PutUInt32(p, head.send_time_ms);
  p += PutUInt32(p, head.msg_id);
  p += PutUInt16(p, head.data_len);
  p += PutUInt16(p, head.data_sum);
  p += PutUInt8(p, head.sequence);
  // The reserved bytes are part of the sum, so they must be set before it is taken; otherwise it
  // would cover whatever out held.
  std::memset(p, 0, 3);
  p += 3;
  // Summed from the bytes already written, hence last: the fields take 27 bytes, the reserved ones
  // 3, and the sum is the 31st, not counted in itself.
  p += PutUInt8(p, ByteSum(out, kPacketHeadSize - 1));
  return int(p - out);
}

int ReadPacketHead(const uint8_t* in, int available, PACKET_HEAD_STRUCT* head) {
  if (available < kPacketHeadSize) return -1;
  // Checked before any field is stored, so a refused head leaves the caller's structure as it was.
  if (ByteSum(in, kPacketHeadSize - 1) != in[kPacketHeadSize - 1]) return -1;
  const uint8_t* p = in;
  uint32_t dest, source;
  p += GetUInt16(p, &head->flags);
  p += GetUInt32(p, &dest);
  p += GetUInt32(p, &source);
  p += GetUInt32(p, &head->send_time);
  p += GetUInt32(p, &head->send_time_ms);
  p += GetUInt32(p, &head->msg_id);
  p += GetUInt16(p, &head->data_len);
  p += GetUInt16(p, &head->data_sum);
  p += GetUInt8(p, &head->sequence);
  head->dest_entity = int32_t(dest);
  head->source_entity = int32_t(source);
  // The cursor stops at byte 27, before the reserved bytes and the sum, so the full size is
  // returned instead of the distance covered.
  return kPacketHeadSize;
}

int WriteEntityList(const int32_t* ids, int count, uint8_t* out) {
  uint8_t* p = out;
  p += PutUInt16(p, uint16_t(count));
  for (int i = 0; i < count; ++i) p += PutUInt32(p, uint32_t(ids[i]));
  return int(p - out);
}

int ReadEntityList(const uint8_t* in, int available, int32_t* ids, int* count) {
  if (available < 2) return -1;
  uint16_t n;
  const uint8_t* p = in;
  p += GetUInt16(p, &n);
  // ids needs room for kMaxEntityList entries, since n may reach that. Three ids need 14 bytes.
  // Nothing is stored in ids or count on refusal.
  if (n > kMaxEntityList || available < 2 + 4 * int(n)) return -1;
  for (int i = 0; i < n; ++i) {
    uint32_t id;
    p += GetUInt32(p, &id);
    ids[i] = int32_t(id);
  }
  *count = n;
  return int(p - in);
}

int PacketHeadWireSize(const PACKET_HEAD_STRUCT& head, int entityCount) {
  // The raw flag wins over the entity list flag. Without it, a head with three ids takes 31 + 2 +
  // 12 = 45 bytes.
  if (head.flags & HEAD_FLAG_RAW) return 0;
  return kPacketHeadSize + ((head.flags & HEAD_FLAG_ENTITY_LIST) ? 2 + 4 * entityCount : 0);
}

int WriteLoginRequestBody(int32_t localEntity, int32_t timeoutMs, uint8_t* out) {
  PutUInt32(out, uint32_t(localEntity));
  // Negative numbers travel as their two's complement bits: -1 becomes FF FF FF FF and is turned
  // back by the reader's cast to int32_t.
  PutUInt32(out + 4, uint32_t(timeoutMs));
  return 8;
}

int ReadLoginRequestBody(const uint8_t* in, int available, int32_t* entity, int32_t* timeoutMs) {
  // available counts from behind the type byte, so it is compared with 8, not with
  // kLoginRequestSize.
  if (available < 8) return -1;
  uint32_t a, b;
  GetUInt32(in, &a);
  GetUInt32(in + 4, &b);
  *entity = int32_t(a);
  *timeoutMs = int32_t(b);
  return 8;
}

int WriteLoginReplyBody(int32_t entity, uint16_t value, uint8_t* out) {
  PutUInt32(out, uint32_t(entity));
  PutUInt16(out + 4, value);
  return 6;
}

int ReadLoginReplyBody(const uint8_t* in, int available, int32_t* entity, uint16_t* value) {
  if (available < 6) return -1;
  uint32_t a;
  GetUInt32(in, &a);
  GetUInt16(in + 4, value);
  *entity = int32_t(a);
  return 6;
}

int WriteAckBody(uint32_t msgId, int32_t status, uint8_t* out) {
  PutUInt32(out, msgId);
  PutUInt32(out + 4, uint32_t(status));
  return 8;
}

int ReadAckBody(const uint8_t* in, int available, uint32_t* msgId, int32_t* status) {
  if (available < 8) return -1;
  // Read unsigned and then cast; the number is not compared with AckStatus, so the caller gets
  // whatever was sent.
  uint32_t s;
  GetUInt32(in, msgId);
  GetUInt32(in + 4, &s);
  *status = int32_t(s);
  return 8;
}

// The data sum and the scrambling run over whole packets: 16 bytes a step,
// with SSE2's sums of absolute differences against zero (eight bytes into
// one lane) for the sum and a 16-byte pattern vector, advanced by 16 each
// step, for the scrambling. The plain loops are the portable form and take
// the tails.
namespace {

constexpr int kStep = 16;

#if defined(__SSE2__)
// Adds the bytes of 16 into the two 64-bit lanes of sum.
inline __m128i AddBytes(__m128i sum, __m128i bytes) {
  // The differences against zero are the bytes themselves; a step adds at most 8 * 255 = 2040 to a
  // lane, so the 64-bit lanes cannot overflow for an int count.
  return _mm_add_epi64(sum, _mm_sad_epu8(bytes, _mm_setzero_si128()));
}

inline uint32_t LaneTotal(__m128i sum) {
  // The upper lane is moved down to be read. The low 32 bits of each lane are enough, because the
  // callers keep only 16 bits of the total.
  return uint32_t(_mm_cvtsi128_si32(sum)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum)));
}
#endif

#if defined(__GNUC__)
using Pattern = uint8_t __attribute__((vector_size(kStep)));
#endif

}  // namespace

uint16_t ComputeDataSum(const uint8_t* bytes, int count) {
  uint32_t sum = 0;
  int i = 0;
#if defined(__SSE2__)
  __m128i lanes = _mm_setzero_si128();
  // Loads need no alignment and stay within count: 40 bytes make two steps and leave 8 for the
  // loop below.
  for (; i + kStep <= count; i += kStep)
    lanes = AddBytes(lanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
  sum = LaneTotal(lanes);
#endif
  for (; i < count; ++i) sum += bytes[i];
  // Dropping the high bits equals wrapping at each addition: 300 bytes of 255 sum to 76500 and
  // return 10964.
  return uint16_t(sum);
}

uint16_t CopyWithDataSum(uint8_t* out, const uint8_t* in, int count) {
  uint32_t sum = 0;
  int i = 0;
#if defined(__SSE2__)
  __m128i lanes = _mm_setzero_si128();
  for (; i + kStep <= count; i += kStep) {
    // Loaded once and used for both the copy and the sum, so the sum describes exactly the bytes
    // stored.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    lanes = AddBytes(lanes, v);
  }
  sum = LaneTotal(lanes);
#endif
  for (; i < count; ++i) sum += (out[i] = in[i]);
  return uint16_t(sum);
}

void ScrambleCopy(uint8_t* out, const uint8_t* in, int count, int32_t key, int at) {
  // A negative count would turn into a huge size_t in the memcpy below.
  if (count <= 0) return;
  if (key == 0) {
    if (out != in) std::memcpy(out, in, size_t(count));
    return;
  }
  // Unsigned arithmetic lets the addition wrap without undefined behaviour, and only the low 8
  // bits matter: at 20 and key 250 give 14.
  const uint8_t first = uint8_t(uint32_t(at) + uint32_t(key));
  int i = 0;
#if defined(__GNUC__)
  if (count >= kStep) {
    Pattern pattern;
    for (int j = 0; j < kStep; ++j) pattern[j] = uint8_t(first + j);
    for (; i + kStep <= count; i += kStep) {
      Pattern v;
      // memcpy reads from any alignment, and all 16 bytes are in v before any is written, which is
      // what lets out be in.
      std::memcpy(&v, in + i, kStep);
      v ^= pattern;
      std::memcpy(out + i, &v, kStep);
      // Each byte wraps at 256, as first + i does: with first 250 the pattern runs 250 to 255, 0
      // to 9, and then 10 to 25.
      pattern += uint8_t(kStep);
    }
  }
#endif
  // i goes on from the block loop, so the tail continues the same pattern; without vector support
  // this loop does all the work.
  for (; i < count; ++i) out[i] = uint8_t(in[i] ^ uint8_t(first + uint32_t(i)));
}

// Position 0 means body must be the whole body from its first byte; a later piece needs
// ScrambleCopy with its own position.
void ScrambleBody(uint8_t* body, int count, int32_t key) { ScrambleCopy(body, body, count, key, 0); }

bool IsKeepAlive(const FRAGMENT_HEAD_STRUCT& fragment, const uint8_t* payload, int payloadLength) {
  // The length is compared before memcmp runs, so a shorter payload is not read past its end. The
  // 11 bytes include the text's terminator.
  return fragment.kind != kFragmentFirst && fragment.more == 0 && fragment.offset == 0 &&
         payloadLength == kKeepAliveSize &&
         std::memcmp(payload, kKeepAliveText, kKeepAliveSize) == 0;
}

}  // namespace COMM_IMPL
