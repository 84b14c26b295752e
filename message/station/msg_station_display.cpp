/*
 * Implements the display, train-number, station event and device messages. The fields() templates
 * name the members in wire order, and the field object passed in decides whether they are stored
 * or loaded. The train messages share helpers that carry a number as length and characters and set
 * its NUL in a separate, later step. The display package also manages a heap buffer, which a load
 * enlarges through setData().
 */
#include "message/station/msg_station_display.h"

#include <cstring>
#include <new>

IMPLEMENT_MSG_CLASS(MsgDSSDisplayPackage);
IMPLEMENT_MSG_CLASS(MsgDSSDisplay);
IMPLEMENT_MSG_CLASS(MsgTrainNoOper);
IMPLEMENT_MSG_CLASS(MsgTrainConfirm);
IMPLEMENT_MSG_CLASS(MsgSetTrainAttrib);
IMPLEMENT_MSG_CLASS(MsgSetTrainStop);
IMPLEMENT_MSG_CLASS(MsgStationDown);
IMPLEMENT_MSG_CLASS(MsgStationUp);
IMPLEMENT_MSG_CLASS(MsgDssInitComplete);
IMPLEMENT_MSG_CLASS(MsgDSSManualDeviceOper);

namespace {

constexpr uint32_t kMaxTrainNoLen = TrainNumberHead::kTrainNoSize - 1;

// A train number's byte length and characters; the caller ends the text.
template <class F>
F& trainNumber(F& f, uint8_t& len, char* buf) {
  return f.u8(len).block(buf, len, kMaxTrainNoLen);
}

// Loading, a NUL at the position of the length.
template <class F>
void endTextAt(F& f, uint8_t len, char* buf) {
  // A failed load can leave len above 9, so the NUL is written only when the length has passed its
  // test.
  if (f.loading() && !f.failed()) buf[len] = 0;
}

}  // namespace

template <class F>
void TrainNumberHead::trainNumberFields(F& f) {
  f.u16(nWord1).i16(nShort1);
  trainNumber(f, nTrainNoLen, szTrainNo);
}

template <class F>
void TrainNumberHead::endTrainNumber(F& f) { endTextAt(f, nTrainNoLen, szTrainNo); }

// ---------------------------------------------------------------- package

uint8_t* MsgDSSDisplayPackage::allocateData(size_t size) { return new (std::nothrow) uint8_t[size](); }

MsgResult MsgDSSDisplayPackage::setData(int32_t nLen, const void* pSrc) {
  if (nLen < 0) return MsgResult::failure(kCodeDone);
  if (nBufSize < nLen) {
    // The old block is freed before the new one is requested, so the two do not take memory
    // together; its bytes are not carried over.
    pData.reset();
    nBufSize = 0;
    pData.reset(allocateData(size_t(nLen)));
    if (pData == nullptr) {
      nDataLen = 0;  // no data is held without a buffer
      return MsgResult::failure(kCodeDone);
    }
    nBufSize = nLen;
  }
  if (pSrc != nullptr) {
    if (nLen > 0) std::memcpy(pData.get(), pSrc, size_t(nLen));
    nDataLen = nLen;
  }
  return MsgResult::success();
}

// The received length is taken only once the data is in.
template <class F> void MsgDSSDisplayPackage::fields(F& f) {
  if (f.loading()) {
    int32_t n = 0;
    f.u16(nStation).i32(n).check(n > 0 && uint32_t(n) <= f.left());
    if (f.failed()) return;
    // Called without a source, setData() only makes room. A buffer of 100 bytes is reused for n =
    // 60, and nDataLen waits until the bytes are in.
    if (n > nBufSize && setData(n).isFailed()) {
      f.fail(MsgResult::failure(kCodeDone));
      return;
    }
    f.raw(pData.get(), uint32_t(n));
    nDataLen = n;
    return;
  }
  f.check(pData != nullptr && nDataLen >= 1 && nDataLen <= nBufSize);
  f.u16(nStation).i32(nDataLen).raw(pData.get(), uint32_t(nDataLen));
}

// ---------------------------------------------------------------- the others

template <class F> void MsgDSSDisplay::fields(F& f) {
  // Encoding can test the length before writing it; a load has to read it first, hence the second
  // check.
  if (f.encoding()) f.check(nTextLen < kTextSize);
  f.u16(nStation).u8(nByte1).i16(nShort1).i32(nInt1).u16(nTextLen);
  f.check(nTextLen < kTextSize).chars(szText, nTextLen, kTextSize);
}

template <class F> void MsgTrainNoOper::fields(F& f) {
  trainNumberFields(f);
  trainNumber(f, nTrainNo2Len, szTrainNo2);
  f.i32(nInt1);
  // The NULs are set after the last read, so a load that fails at nInt1 leaves both texts as read.
  endTrainNumber(f);
  endTextAt(f, nTrainNo2Len, szTrainNo2);
}

template <class F> void MsgTrainConfirm::fields(F& f) {
  trainNumberFields(f);
  f.i32(nInt1);
  endTrainNumber(f);
}

template <class F> void MsgSetTrainAttrib::fields(F& f) {
  trainNumberFields(f);
  // Here the number is ended at once, so it is terminated even if a later field fails.
  endTrainNumber(f);
  f.i32(nInt1).i16(nShort2).i16(nShort3).i8(nTextLen);
  // The length is signed: the initial -1 fails the first test, while the cast alone would make it
  // 255.
  f.check(nTextLen >= 0 && uint32_t(nTextLen) < kTextSize).chars(szText, uint8_t(nTextLen), kTextSize);
}

template <class F> void MsgSetTrainStop::fields(F& f) {
  f.u16(nWord1).i16(nShort1).i32(nInt1).u8(nByte1);
  f.text16(szTrainNo, sizeof szTrainNo - 1, MsgFields::kTermOnStore);
}

template <class F> void MsgDSSManualDeviceOper::fields(F& f) {
  f.u16(nWord1).u8(nByte1).u8(nByte2).i16(nShort1).i32(nInt1).i16(nShort2);
  f.text(szDeviceName, sizeof szDeviceName, MsgFields::kTermOnLoad);
}
