// The login that opens a stream connection whose service asks for it
// (frame type % 100 == 3), and that a datagram server answers.
//
// The client sends a control packet of body type 1: its own entity id and
// the time-out of the address it connects to. The server answers with body
// type 2, echoing the entity id, and both sides then scramble frame bodies
// with that id. The login names an entity; it carries no credential. Peers
// are admitted by the server's access list of addresses alone.
#pragma once

#include <cstdint>

#include "comm/wire_codec.h"

namespace COMM_IMPL {

struct LoginRequest {
  int32_t source = 0;     // the head's source: the client link's login source
  int32_t entity = 0;     // the client's entity id
  int32_t timeoutMs = 0;  // the client's time-out for this address
};

// The body type of a control packet, or -1 for any other packet.
int ControlBodyType(const PACKET_HEAD_STRUCT& head, const uint8_t* data);

// The login request: its head and its kLoginRequestSize data bytes.
void BuildLoginRequest(int32_t source, int32_t entity, int32_t timeoutMs, PACKET_HEAD_STRUCT* head,
                       uint8_t* data);
// The login reply to the request of dest: its head and its kLoginReplySize
// data bytes.
void BuildLoginReply(int32_t dest, int32_t entity, uint16_t value, PACKET_HEAD_STRUCT* head, uint8_t* data);

// The whole of a received login request is judged before anything is done
// with it:
//   0 a login request, into *request;
//   SOCKET_ERR_NO_DATA not a login request, or one whose send time lies
//   more than maxDelaySeconds (when above 0) away from now;
//   SOCKET_ERR_FRAME_INVALID a body of another length.
int CheckLoginRequest(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t now, int32_t maxDelaySeconds,
                      LoginRequest* request);

// True for a login reply; *entity is the entity id it echoes.
bool ReadLoginReply(const PACKET_HEAD_STRUCT& head, const uint8_t* data, int32_t* entity);

}  // namespace COMM_IMPL
