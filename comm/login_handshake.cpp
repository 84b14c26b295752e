/*
 * Builds and reads the two control packets of a login: the request a client opens with and the
 * reply that echoes its entity id. Each body starts with its type byte, and the codec's fields
 * follow from data + 1. Both readers go through ControlBodyType first, which keeps other packets
 * and empty bodies from being read as a login.
 */
#include "comm/login_handshake.h"

#include "comm/comm_result.h"

namespace COMM_IMPL {
namespace {

PACKET_HEAD_STRUCT ControlHead(int length) {
  PACKET_HEAD_STRUCT head = ClearedHead();
  head.flags = HEAD_FLAG_CONTROL;
  head.data_len = uint16_t(length);
  return head;
}

}  // namespace

int ControlBodyType(const PACKET_HEAD_STRUCT& head, const uint8_t* data) {
  if (!(head.flags & HEAD_FLAG_CONTROL) || head.data_len < 1 || data == nullptr) return -1;
  return data[0];
}

void BuildLoginRequest(int32_t source, int32_t entity, int32_t timeoutMs, PACKET_HEAD_STRUCT* head,
                       uint8_t* data) {
  *head = ControlHead(kLoginRequestSize);
  head->source_entity = source;
  data[0] = CONTROL_LOGIN_REQUEST;
  WriteLoginRequestBody(entity, timeoutMs, data + 1);
}

void BuildLoginReply(int32_t dest, int32_t entity, uint16_t value, PACKET_HEAD_STRUCT* head, uint8_t* data) {
  *head = ControlHead(kLoginReplySize);
  head->dest_entity = dest;
  data[0] = CONTROL_LOGIN_REPLY;
  WriteLoginReplyBody(entity, value, data + 1);
}

int CheckLoginRequest(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t now, int32_t maxDelaySeconds,
                      LoginRequest* request) {
  if (ControlBodyType(head, data) != CONTROL_LOGIN_REQUEST) return SOCKET_ERR_NO_DATA;
  if (head.data_len != kLoginRequestSize) return SOCKET_ERR_FRAME_INVALID;
  // Taken in 64 bits so that no send time can overflow it. The limit holds both ways: with 60, a
  // packet 61 s old or 61 s ahead is refused.
  const int64_t age = int64_t(now) - int64_t(head.send_time);
  if (maxDelaySeconds > 0 && (age > maxDelaySeconds || -age > maxDelaySeconds)) return SOCKET_ERR_NO_DATA;
  request->source = head.source_entity;
  ReadLoginRequestBody(data + 1, head.data_len - 1, &request->entity, &request->timeoutMs);
  return SOCKET_SUCCESS;
}

bool ReadLoginReply(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t* entity) {
  uint16_t value = 0;
  return ControlBodyType(head, data) == CONTROL_LOGIN_REPLY &&
         ReadLoginReplyBody(data + 1, head.data_len - 1, entity, &value) >= 0;
}

}  // namespace COMM_IMPL
