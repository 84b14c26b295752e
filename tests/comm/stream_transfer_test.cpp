/*
 * Runs tables of scripted socket steps through the receive and send transfers and checks the
 * result code together with the byte count. Each case runs twice on fresh scripts: once through
 * the transport's own RecvAll or SendAll, then through RecvAllOver or SendAllOver with a function
 * that tries the socket directly. Both runs must agree with the same table row.
 */
#include <gtest/gtest.h>

#include <vector>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "comm/stream_transfer.h"
#include "tests/comm/scripted_comm_support.h"
#include "tests/common/bytes.h"

namespace COMM_IMPL {
namespace {

// The tried reads and writes of the transfers, over the script: its reads
// never wait (a wait step stays for the next wait), and a blocked write
// step is a write that would block.
Script* g_script = nullptr;
// These take no script argument, so g_script must point at the running script before a transfer
// calls them.
int ScriptedRecv(SocketHandle handle, void* buffer, int size) { return g_script->Recv(handle, buffer, size); }
int ScriptedSend(SocketHandle handle, const void* bytes, int length) { return g_script->Send(handle, bytes, length); }

// A result of 0 doesn't mean the buffer is full: 40 bytes followed by silence gives 0 with length
// 40, so a caller has to compare lengths. A close or reset returns its own code but still reports
// the 40 bytes.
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

    // A read tried before the first wait gives the same results.
    Script tried;
    // Set again in each pass, because the script it points to is destroyed when the pass ends.
    g_script = &tried;
    const SocketHandle t = tried.AddSocket();
    for (const auto& step : c.reads) tried.socket(t).reads.push_back(step);
    // The first transfer overwrote length with its count, such as 40, so the request is restored.
    length = 100;
    EXPECT_EQ(RecvAllOver(tried, t, buffer.data(), &length, 200, ScriptedRecv), c.result);
    EXPECT_EQ(length, c.length);
  }
}

// With no steps scripted, all 100 bytes go out. A wait that runs out gives 0 with the partial
// count, unless a write has blocked since the last progress: 30 bytes, a block, then a wait that
// runs out gives the time-out error.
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
    // The count reported must match the bytes the socket really took.
    EXPECT_EQ(transport.socket(h).sent, Bytes(size_t(c.length), 7));

    // A write tried before the first wait that would block counts as none.
    Script tried;
    g_script = &tried;
    const SocketHandle t = tried.AddSocket();
    // Placed ahead of the case's own steps, so "the first wait runs out" becomes block, then wait,
    // and must still give 0 and not the time-out error.
    tried.socket(t).writes.push_back(Script::Block());
    for (const auto& step : c.writes) tried.socket(t).writes.push_back(step);
    length = 100;
    EXPECT_EQ(SendAllOver(tried, t, data.data(), &length, 200, ScriptedSend), c.result);
    EXPECT_EQ(length, c.length);
  }
}

}  // namespace
}  // namespace COMM_IMPL
