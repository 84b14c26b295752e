// Parameters and DDy names: a parameter request, its reply with a list of
// rows held on the heap, and the setting, asking for and giving of a DDy
// name.
//
// Texts travel as a byte or word length and their bytes without a NUL, and
// a load puts the NUL behind them. A store sends a text up to its NUL and
// refuses one that fills its array without a NUL; a load refuses a length
// that would leave no room for the NUL. Members whose meaning the system
// does not use carry their position as their name.
#pragma once

#include <cstdint>

#include "message/basemsg.h"

class MsgParamentRequest : public BaseMsg {
  DECLARE_MSG_CLASS(MsgParamentRequest, 174)
  char text1[20] = {};
  int32_t value2 = 0;

 protected:
  template <class F> void fields(F& f) { f.text8(text1, sizeof text1 - 1).i32(value2); }
};

// A text, a value and a list of rows in one heap array that the message
// owns. rowCount is the number of rows that travel: it may be lowered, but
// a store refuses a count above the rows held. A load fills only a message
// that holds no rows; before the array is taken, the count it reads must
// be one whose array can be had (else code 1, as allocRows would refuse
// it), then be backed by the bytes left (a row takes at least 6; else code
// 2). The message copies only through its encoded form (clone()).
class MsgParamentReply : public BaseMsg {
  DECLARE_MSG_CLASS(MsgParamentReply, 175)
  static constexpr uint32_t kRowTextSize = 2048;

  struct ParamentRow {
    int32_t value;
    char text[kRowTextSize];
  };

  MsgParamentReply() = default;
  MsgParamentReply(const MsgParamentReply&) = delete;
  MsgParamentReply& operator=(const MsgParamentReply&) = delete;
  ~MsgParamentReply() override;

  // Frees the rows held, then takes an array of `count` zeroed rows and
  // sets the row count to it. False for a negative count, for one whose
  // array would not fit in 32 bits of bytes and when the heap gives none:
  // the message then holds no rows and its count is 0. A count of 0 leaves
  // it without rows and is true.
  bool allocRows(int32_t count);
  ParamentRow* getRows() { return m_rows; }
  const ParamentRow* getRows() const { return m_rows; }
  int32_t getHeldRows() const { return m_heldRows; }

  char text1[20] = {};
  int32_t value2 = 0;
  int32_t rowCount = 0;  // at most the rows held

 protected:
  template <class F> void fields(F& f);

 private:
  void freeRows();

  ParamentRow* m_rows = nullptr;
  int32_t m_heldRows = 0;
};

// The two members that open the DDy name messages.
struct DDyNameKey {
  uint8_t value1 = 0;
  int32_t value2 = 0;

 protected:
  template <class F> void keyFields(F& f) { f.u8(value1).i32(value2); }
};

class MsgSetDDyName : public BaseMsg, public DDyNameKey {
  DECLARE_MSG_CLASS(MsgSetDDyName, 176)
  char ddyName[20] = {};  // travels first

 protected:
  template <class F> void fields(F& f) {
    f.text8(ddyName, sizeof ddyName - 1);
    keyFields(f);
  }
};

class MsgGetDDyName : public BaseMsg, public DDyNameKey {
  DECLARE_MSG_CLASS(MsgGetDDyName, 177)

 protected:
  template <class F> void fields(F& f) { keyFields(f); }
};

class MsgGiveDDyName : public BaseMsg, public DDyNameKey {
  DECLARE_MSG_CLASS(MsgGiveDDyName, 178)
  char text3[20] = {};  // the texts travel first
  char text4[20] = {};

 protected:
  template <class F> void fields(F& f) {
    f.text8(text3, sizeof text3 - 1).text8(text4, sizeof text4 - 1);
    keyFields(f);
  }
};
