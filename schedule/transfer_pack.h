// The pack of one schedule transfer: messages appended back to back with
// their heads and sent in pieces of at most the connection interface's
// largest length, each piece a run of whole messages. Each message is
// encoded once, into a scratch archive: measured there, then copied
// behind the pack.
//
// A pack lives on the stack of one transfer and sends through the
// process's connection interface to the entities it was made for.
#pragma once

#include <cstdint>

#include "message/qorin_utility.h"

class BaseMsg;
class cConnectInf;
class cTaskInfo;
class MsgSchdStamp;

class cTransferPack {
 public:
  cTransferPack(cTaskInfo* task, int32_t entityCount, const int32_t* entities);

  bool HasConnection() const { return m_pConnect != nullptr; }
  bool IsEmpty() const { return m_pack.getPosition() == 0; }

  // The start control and the opening lines of a transfer of that kind
  // ("train" or "block"): false, with nothing sent, without a connection
  // interface.
  bool Begin(const char* kind, uint16_t dataId, uint8_t conid, uint8_t schdType, int32_t begin, int32_t end,
             bool hasStore);
  // The end control with the count behind the pack, and the last send.
  int16_t Finish(uint16_t dataId, uint32_t count, uint8_t conid, uint8_t schdType);
  // Encodes the message: its length with head, or -1 when it cannot travel.
  int32_t Encode(BaseMsg& msg);
  // The message encoded last goes behind the pack, after a flush when it
  // would take the pack past the largest send: the flush's result (0 none,
  // 1 flushed, -1 the flush failed).
  int16_t Append();
  // Encodes the message and appends it without a flush: 0, or -1 when it
  // cannot travel.
  int16_t AppendUnflushed(BaseMsg& msg);
  // Sends what the pack holds: 0 or -1.
  int16_t Send();

 private:
  cTaskInfo* m_pTask;
  int32_t m_nCount;
  const int32_t* m_pEntities;
  cConnectInf* m_pConnect;
  Archive m_pack{Archive::store, 4096, 1024, 10};
  Archive m_scratch{Archive::store, 4096, 1024, 10};
};

// The stamp of a transferred train or block: the slot's console and
// schedule type, its index, the current time and the process's own entity.
void StampTransferItem(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index);
