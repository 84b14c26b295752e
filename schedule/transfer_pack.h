// The pack of one schedule transfer: messages appended back to back with
// their heads and sent in pieces of at most the connection interface's
// largest length, each piece a run of whole messages. Each message is
// encoded once, straight into the piece that travels (behind what it holds,
// or at its start when the piece went first); the piece's bytes go to the
// connection interface as they are.
//
// A pack lives on the stack of one transfer and sends through the
// process's connection interface to the entities it was made for.
//
// A transfer (a pack begun with Begin) fails only when the link goes down
// or a send's wait for room passes its bound, and then ends with the end
// control whose count is 0xFFFF, so that the receivers know. A break of the
// link drops what still waits in the send queue, so a transfer during which
// the link broke has failed too, and so has one whose bytes had not all
// left the queue when it broke: a transfer waits, at its end, until its
// bytes have left. The error end goes out once the link is logged in again
// (a wait of at most kLinkWaitMs); when the link broke, it goes as a start
// and an end, the answer the receivers know from a load that could not be
// read, since they may have missed the first start.
//
// While a cHeldTransfers lives on the thread, the packs of that thread do
// not wait: a piece the send queue has no room for is kept, with every
// piece after it (of that transfer and the ones after it), and so are the
// waits at the ends and the error ends; the cHeldTransfers sends and waits
// for them when it ends. A task that holds the group lock while it reads
// and encodes a transfer declares one before it takes the lock, so that
// the lock is released first and no wait for room happens under it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class BaseMsg;
class cConnectInf;
class cTaskInfo;
class MsgSchdStamp;
struct cHeldTransfer;

// One piece's bytes.
struct cTransferPiece {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  uint32_t capacity = 0;
};

class cTransferPack {
 public:
  // The longest wait for the link to be logged in again before an error
  // end: the framework's lock bound.
  static constexpr int32_t kLinkWaitMs = 10000;
  static constexpr int32_t kStepMs = 1;
  // Append's answer for a message that cannot travel (longer than a
  // message head can say, or not encodable): nothing was appended.
  static constexpr int16_t kCannotTravel = -2;

  cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities);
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
  // message would take it past the largest send: 0, -1 when that send
  // failed (a transfer has then been ended with its error end), or
  // kCannotTravel.
  int16_t Append(BaseMsg& msg);
  // The end control with the count behind the pack, the last send and the
  // wait until the transfer has left the queue: 0, or -1 when it failed
  // (and was ended with its error end).
  int16_t Finish(uint32_t count);
  // Sends what the pack holds: 0 or -1.
  int16_t Send();

 private:
  // Sends the piece, or keeps it when the thread holds its transfers: 0 or
  // -1 (failed).
  int16_t SendPiece();
  // The transfer failed: its error end now, or when held, later.
  void Fail();
  bool Held() const { return m_pHeld != nullptr; }
  // Moves the transfer into the thread's held transfers: from then on its
  // pieces are kept there.
  void Hold();

  cTaskInfo* m_pTask;
  cConnectInf* m_pConnect;
  std::unique_ptr<cHeldTransfer> m_pOwn;  // the transfer until it is held
  cHeldTransfer* m_pHeld = nullptr;
  cTransferPiece m_piece;
  bool m_bFailed = false;
};

// The transfers a task keeps while it holds the group lock (see the file
// comment). The first one on a thread is the one that sends; one made
// inside it adds to it.
class cHeldTransfers {
 public:
  cHeldTransfers();
  // Sends every piece kept, waits for the transfers' ends and sends the
  // error ends of those that failed, in the order of the transfers.
  ~cHeldTransfers();
  cHeldTransfers(const cHeldTransfers&) = delete;
  cHeldTransfers& operator=(const cHeldTransfers&) = delete;

  // The cHeldTransfers of this thread, or null.
  static cHeldTransfers* OfThread();
  void Add(std::unique_ptr<cHeldTransfer> transfer);
  // Whether a piece or an error end is kept.
  bool KeepsAny() const;

 private:
  bool m_bOuter;
  std::vector<std::unique_ptr<cHeldTransfer>> m_transfers;
};

// The stamp of a transferred train or block: the slot's console and
// schedule type, its index, the current time and the process's own entity.
void StampTransferItem(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index);
