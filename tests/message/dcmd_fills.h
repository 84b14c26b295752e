// The dispatch command messages as their tests fill them, shared by the
// tests of the records and whole commands (dcmd_test.cpp) and of the
// transactions, broadcasts and numbering (dcmd_exchange_test.cpp).
#pragma once

#include <cstring>
#include <string>

#include "message/desk/msg_dcmd.h"
#include "tests/message/wire_bytes.h"

// A broadcast with texts `t1` and `t2`, numbers from `k`.
inline void fillBroadcast(MsgDcmd_WirelessBroadcast& b, const char* t1, const char* t2, int k) {
  std::strcpy(b.text1, t1);
  std::strcpy(b.text2, t2);
  b.value3 = k;
  b.value4 = uint8_t(k + 1);
  b.value5 = uint8_t(k + 2);
  b.value6 = k + 3;
  b.value7 = k + 4;
  b.value8 = uint16_t(k + 5);
  b.value9 = 70000;
  b.value10 = 40000;
  b.value11 = -1;
  b.value12 = k + 6;
  b.value13 = -k;
}

// The members of a send behind its broadcasts.
inline void fillSendTail(MsgDcmd_BroadCast_Send& m) {
  m.value8 = 8;
  m.value9 = 9;
  m.value11 = 11;
  m.value12 = 12;
  m.value13 = 13;
  m.value14 = 14;
  m.value19 = 19;
  m.value20 = 20;
  m.value22 = 22;
  m.value23 = 23;
  m.value24 = 24;
  m.value25 = 25;
  m.value26 = 26;
  m.value27 = 27;
  m.value28 = 28;
}

// A send of `n` broadcasts and its other members.
inline void fillBroadcasts(MsgDcmd_BroadCast_Send& m, int n) {
  m.broadcastCount = uint8_t(n);
  m.value3 = 3;
  for (int i = 0; i < n; ++i) {
    std::string t1 = "b" + std::to_string(i);
    fillBroadcast(m.broadcasts[i], t1.c_str(), i % 2 ? "odd" : "", 10 * i);
  }
  fillSendTail(m);
}

// The members of a current-number request.
inline void fillRequest(DCmdCurrentNoData& m) {
  m.value1 = 1;
  m.value2 = -2;
  m.value3 = 70000;
  m.value4 = 40000;
  m.value5 = 5;
}
