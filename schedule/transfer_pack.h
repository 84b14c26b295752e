// The pack of one schedule transfer: messages appended back to back with
// their heads and sent in pieces of at most the connection interface's
// largest length, each piece a run of whole messages. Each message is
// encoded once, straight into the piece that travels (behind what it holds,
// or at its start when the piece went first); the piece's bytes go to the
// connection interface as they are.
//
// A pack lives on the stack of one transfer and sends through the
// process's connection interface to the entities it was made for, as its
// task sends (framework/link/held_sends.h): in order, without waiting on a link
// that cannot take the bytes at once, and without a wait at all while the
// task holds a cSendHold, as it does around the group lock.
//
// A transfer (a pack begun with Begin) is one transfer of the task's held
// sends: its pieces reach its receivers together, never mixed with another
// transfer to them, and it ends once. It fails only when the link breaks
// before all of it has left the send queue, the link refuses a piece (it
// is down), or a piece cannot be kept; then the end control whose count is
// 0xFFFF goes in place of its end, behind a start of its own where the
// receivers may have missed its start, once the link is logged in. Bytes
// that wait for a link that stays up are no failure, however long they
// wait.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class BaseMsg;
class cConnectInf;
class cHeldSends;
class cTaskInfo;
class MsgSchdStamp;

// One piece's bytes.
struct cTransferPiece {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

class cTransferPack {
 public:
  // Append's answer for a message that cannot travel (longer than a
  // message head can say, or not encodable): nothing was appended.
  static constexpr int16_t kCannotTravel = -2;

  cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities);
  // A begun transfer that was not finished takes no more pieces.
  ~cTransferPack();
  cTransferPack(const cTransferPack&) = delete;
  cTransferPack& operator=(const cTransferPack&) = delete;

  bool HasConnection() const { return m_pConnect != nullptr; }
  bool IsEmpty() const { return m_piece.size == 0; }

  // The start control and the opening lines of a transfer of that kind
  // ("train" or "block"): false, with nothing sent, without a connection
  // interface.
  bool Begin(const char* kind, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t begin, int32_t end,
             bool hasStore);
  // The message goes behind the pack, after the pack was sent when the
  // message would take it past the largest send: 0, -1 when the transfer
  // has failed, or kCannotTravel.
  int16_t Append(BaseMsg& msg);
  // The end control with the count behind the pack and the last send: 0,
  // or -1 when the transfer has failed (and ends with its error end).
  int16_t Finish(uint32_t count);
  // Sends what the pack holds: 0 or -1.
  int16_t Send();

 private:
  int16_t SendPiece();
  void Close();

  cTaskInfo* m_pTask;
  cConnectInf* m_pConnect;
  std::vector<int32_t> m_entities;
  cHeldSends* m_pHeld = nullptr;  // a begun transfer's
  uint64_t m_nTransfer = 0;
  uint16_t m_nDataId = 0;
  uint8_t m_nConid = 0;
  uint8_t m_nSchdType = 0;
  cTransferPiece m_piece;
  bool m_bFailed = false;
};

// The stamp of a transferred train or block: the slot's console and
// schedule type, its index, the current time and the process's own entity.
void StampTransferItem(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index);
