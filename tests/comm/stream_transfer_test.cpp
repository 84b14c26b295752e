#include <gtest/gtest.h>

#include <vector>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "tests/comm/scripted_comm_support.h"

namespace COMM_IMPL {
namespace {

using Script = CScriptedCommSupport;
using Bytes = std::vector<uint8_t>;

TEST(StreamTransfer, RecvAll) {
  struct Case {
    const char* what;
    std::vector<Script::Step> reads;
    int result;
    int length;
  } cases[] = {
      {"in three pieces", {Script::Bytes(Bytes(30, 1)), Script::Bytes(Bytes(30, 2)), Script::Bytes(Bytes(40, 3))}, 0, 100},
      {"40, then nothing", {Script::Bytes(Bytes(40, 1)), Script::Wait()}, 0, 40},
      {"40, then the peer closes", {Script::Bytes(Bytes(40, 1)), Script::Close()}, SOCKET_ERR_PERFECT_CLOSED, 40},
      {"40, then a reset", {Script::Bytes(Bytes(40, 1)), Script::Fail(WSAECONNRESET)}, WSAECONNRESET, 40},
      {"more than asked", {Script::Bytes(Bytes(150, 1))}, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script transport;
    const SocketHandle h = transport.AddSocket();
    for (const auto& step : c.reads) transport.socket(h).reads.push_back(step);
    Bytes buffer(100);
    int length = 100;
    EXPECT_EQ(transport.RecvAll(h, buffer.data(), &length, 200), c.result);
    EXPECT_EQ(length, c.length);
  }
}

TEST(StreamTransfer, SendAll) {
  struct Case {
    const char* what;
    std::vector<Script::Step> writes;
    int result;
    int length;
  } cases[] = {
      {"all at once", {}, 0, 100},
      {"in pieces, one blocked write between", {Script::Writable(30), Script::Block(), Script::Writable(100)}, 0, 100},
      {"the first wait runs out", {Script::Wait()}, 0, 0},
      {"the wait runs out after progress", {Script::Writable(30), Script::Wait()}, 0, 30},
      {"the wait runs out after a blocked write", {Script::Writable(30), Script::Block(), Script::Wait()},
       SOCKET_ERR_LOWLEVEL_TIMEOUT, 30},
      {"the wait fails", {Script::Writable(30), Script::Fail(WSAENOTCONN)}, WSAENOTCONN, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script transport;
    const SocketHandle h = transport.AddSocket();
    for (const auto& step : c.writes) transport.socket(h).writes.push_back(step);
    const Bytes data(100, 7);
    int length = 100;
    EXPECT_EQ(transport.SendAll(h, data.data(), &length, 200), c.result);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(transport.socket(h).sent, Bytes(size_t(c.length), 7));
  }
}

}  // namespace
}  // namespace COMM_IMPL
