// A count or length that a message tests against its array: how far a
// store gets with it, and that a load of a count out of bounds is refused
// with code 1 however many bytes follow. Each test binary instantiates its
// own table of cases; in message_tests a file gives its table to the one
// CountBounds test (in count_bounds_test.cpp):
//
//   INSTANTIATE_TEST_SUITE_P(TrainControl, CountBounds, testing::Values(...), countCaseName);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "tests/message/wire_bytes.h"

struct CountCase {
  const char* name;
  BaseMsg* (*make)(int);  // the message with the count given, else as new
  int count;
  bool ok;
  uint32_t written;    // by the store, failed or not
  uint32_t reported;   // getBodyLength after a good store; 0: the bytes written
  size_t countAt;      // where the count travels in the body of a new message
  int countBytes;
};

template <class Msg, class Count, Count Msg::*member>
BaseMsg* withCount(int count) {
  auto* msg = new Msg;
  msg->*member = Count(count);
  return msg;
}

// The same for a count that the class may hold in a base class:
// countIn<MsgRouteUpdate, &RouteButtons::nButtonCount>.
template <class Msg, auto member>
BaseMsg* countIn(int count) {
  auto* msg = new Msg;
  msg->*member = std::remove_reference_t<decltype(msg->*member)>(count);
  return msg;
}

inline void expectCountBounds(const CountCase& c) {
  std::unique_ptr<BaseMsg> msg(c.make(c.count));
  BodyStore stored = storeBody(*msg);
  EXPECT_EQ(stored.status.isSucceeded(), c.ok);
  EXPECT_EQ(stored.written, c.written);
  if (c.ok) {
    EXPECT_EQ(msg->getBodyLength(), c.reported ? c.reported : c.written);
    std::unique_ptr<BaseMsg> back(c.make(0));
    EXPECT_TRUE(loadBody(*back, bodyOf(*msg)).isSucceeded());
    EXPECT_EQ(bodyOf(*back), bodyOf(*msg));
    return;
  }
  EXPECT_EQ(stored.status.code(), 1);

  std::unique_ptr<BaseMsg> fresh(c.make(0));
  Bytes body = bodyOf(*fresh);
  for (int i = 0; i < c.countBytes; ++i) body[c.countAt + i] = uint8_t(c.count >> (8 * i));
  body.resize(60000);  // bytes enough behind the count
  std::unique_ptr<BaseMsg> back(c.make(0));
  MsgResult status = loadBody(*back, body);
  EXPECT_TRUE(status.isFailed());
  EXPECT_EQ(status.code(), 1);
}

class CountBounds : public testing::TestWithParam<CountCase> {};

inline std::string countCaseName(const testing::TestParamInfo<CountCase>& info) { return info.param.name; }
