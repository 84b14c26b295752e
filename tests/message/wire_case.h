// Table rows for message tests: a message as its sender fills it and the
// body it must store, or a body as it arrives; then the status of loading
// that body into a new message of the class, and what the receiver holds.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>

#include "tests/message/wire_bytes.h"

struct WireCase {
  const char* name;
  uint16_t id;
  std::function<void(BaseMsg&)> fill;  // null: the body only arrives
  Bytes body;
  MsgResult loaded;
  std::function<void(const BaseMsg&)> received;  // the receiver; null: nothing more to see
  std::function<void(const BaseMsg&)> kept;      // the sender after its store
  friend void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }
};

template <class Msg>
std::function<void(const BaseMsg&)> seenAs(std::function<void(const Msg&)> see) {
  if (!see) return nullptr;
  return [see](const BaseMsg& m) { see(static_cast<const Msg&>(m)); };
}

// A message filled by `fill` stores `body`, which loads back.
template <class Msg>
WireCase sent(const char* name, std::function<void(Msg&)> fill, Bytes body,
              std::function<void(const Msg&)> received = nullptr, std::function<void(const Msg&)> kept = nullptr) {
  return {name,         Msg::kTypeId, [fill](BaseMsg& m) { fill(static_cast<Msg&>(m)); },
          std::move(body), MsgResult::success(), seenAs<Msg>(std::move(received)), seenAs<Msg>(std::move(kept))};
}

// `body` arrives and loads with `loaded`.
template <class Msg>
WireCase arrives(const char* name, Bytes body, MsgResult loaded,
                 std::function<void(const Msg&)> received = nullptr) {
  return {name, Msg::kTypeId, nullptr, std::move(body), loaded, seenAs<Msg>(std::move(received)), nullptr};
}

inline void expectWireCase(const WireCase& c) {
  if (c.fill) {
    std::unique_ptr<BaseMsg> msg(BaseMsgFactory::createMsg(c.id));
    ASSERT_NE(msg, nullptr);
    c.fill(*msg);
    EXPECT_EQ(bodyOf(*msg), c.body);
    EXPECT_EQ(msg->getBodyLength(), c.body.size());
    if (c.kept) c.kept(*msg);
  }
  std::unique_ptr<BaseMsg> back(BaseMsgFactory::createMsg(c.id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(loadBody(*back, c.body).word(), c.loaded.word());
  if (c.received) c.received(*back);
}
