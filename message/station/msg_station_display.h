// DSS display data, train-number operations, the station events and the DSS
// side's manual device operation.
//
// Subscriptions select five of these classes by station: MsgDSSDisplay,
// MsgStationDown, MsgStationUp, MsgDssInitComplete and MsgDSSDisplayPackage
// carry nStation as the first word of their body.
//
// A text travels as its length and exactly that many bytes; the class keeps
// it NUL-terminated in its buffer. Lengths from the wire are tested before
// anything is read for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "message/basemsg.h"

// A block of raw display bytes on the heap.
class MsgDSSDisplayPackage : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDSSDisplayPackage, 507)
  MsgDSSDisplayPackage() = default;
  MsgDSSDisplayPackage(const MsgDSSDisplayPackage&) = delete;
  MsgDSSDisplayPackage& operator=(const MsgDSSDisplayPackage&) = delete;

  // Makes room for nLen bytes (the buffer only grows) and, given a source,
  // copies them in and sets nDataLen. A negative nLen fails and changes
  // nothing; a failed allocation fails and leaves no buffer and no data.
  MsgResult setData(int32_t nLen, const void* pSrc = nullptr);
  const uint8_t* getData() const { return pData.get(); }
  int32_t getBufSize() const { return nBufSize; }

  uint16_t nStation = 0;
  int32_t nDataLen = 0;  // at least 1 to be stored; never above the buffer's size

 protected:
  template <class F> void fields(F& f);
  // Null when the memory cannot be had.
  virtual uint8_t* allocateData(size_t size);

 private:
  std::unique_ptr<uint8_t[]> pData;
  int32_t nBufSize = 0;
};

class MsgDSSDisplay : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDSSDisplay, 2)
  static constexpr uint32_t kTextSize = 256;
  uint16_t nStation = 0;
  uint8_t nByte1 = 0;
  int16_t nShort1 = -1;
  int32_t nInt1 = 0;
  uint16_t nTextLen = 0;  // 0 to 255
  char szText[kTextSize] = {};

 protected:
  template <class F> void fields(F& f);
};

// The members that open the train-number messages. A train number travels
// as a byte length (0 to 9) and the characters; a load ends it at its
// length, so a length of 0 leaves an empty text.
struct TrainNumberHead {
  static constexpr uint32_t kTrainNoSize = 10;
  uint16_t nWord1 = 0;
  int16_t nShort1 = -1;
  uint8_t nTrainNoLen = 0;
  char szTrainNo[kTrainNoSize] = {};

 protected:
  template <class F>
  void trainNumberFields(F& f);
  template <class F>
  void endTrainNumber(F& f);
};

class MsgTrainNoOper : public BaseMsg, public TrainNumberHead {
  DECLARE_MSG_CLASS(MsgTrainNoOper, 3)
  uint8_t nTrainNo2Len = 0;
  char szTrainNo2[kTrainNoSize] = {};
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgTrainConfirm : public BaseMsg, public TrainNumberHead {
  DECLARE_MSG_CLASS(MsgTrainConfirm, 4)
  int32_t nInt1 = 0;

 protected:
  template <class F> void fields(F& f);
};

class MsgSetTrainAttrib : public BaseMsg, public TrainNumberHead {
  DECLARE_MSG_CLASS(MsgSetTrainAttrib, 14)
  static constexpr uint32_t kTextSize = 50;
  int32_t nInt1 = 0;
  int16_t nShort2 = -1;
  int16_t nShort3 = -1;
  // 0 to 49; the -1 it starts with must be set before the message is stored.
  int8_t nTextLen = -1;
  char szText[kTextSize] = {};

 protected:
  template <class F> void fields(F& f);
};

class MsgSetTrainStop : public BaseMsg {
  DECLARE_MSG_CLASS(MsgSetTrainStop, 330)
  uint16_t nWord1 = 0;
  int16_t nShort1 = -1;
  int32_t nInt1 = 0;
  uint8_t nByte1 = 0;
  // Storing cuts it to 9 characters; its length travels as a word.
  char szTrainNo[10] = {};

 protected:
  template <class F> void fields(F& f);
};

// The body of the station events: the station alone.
class StationEventMsg : public BaseMsg {
 public:
  uint16_t nStation = 0;

 protected:
  template <class F> void fields(F& f) { f.u16(nStation); }
};

class MsgStationDown : public StationEventMsg {
  DECLARE_MSG_CLASS(MsgStationDown, 5)
};

class MsgStationUp : public StationEventMsg {
  DECLARE_MSG_CLASS(MsgStationUp, 6)
};

class MsgDssInitComplete : public StationEventMsg {
  DECLARE_MSG_CLASS(MsgDssInitComplete, 84)
};

class MsgDSSManualDeviceOper : public BaseMsg {
  DECLARE_MSG_CLASS(MsgDSSManualDeviceOper, 326)
  uint16_t nWord1 = 0;
  uint8_t nByte1 = 0;
  uint8_t nByte2 = 0;
  int16_t nShort1 = 0;
  int32_t nInt1 = 0;
  int16_t nShort2 = 0;
  char szDeviceName[20] = {};  // all 20 bytes travel; at most 19 characters arrive

 protected:
  template <class F> void fields(F& f);
};
