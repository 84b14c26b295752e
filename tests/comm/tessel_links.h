// What the comm task's tests against the stand-in communication server
// share: the links' and the posting's fixtures over the stand-in and its
// processes' files, and the helpers that make a post and pump until one
// more packet arrives. Time is the manual clock's.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_result.h"
#include "comm/socket_errors.h"
#include "comm/tessel_task_impl.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/tessel_test_env.h"

namespace COMM_IMPL {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr int32_t kLinkStart = 1700000000;
constexpr int32_t kLoginSourceLink1 = 1 << 24 | kEntityA;  // 16778217

class TesselLinks : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.Start(WriteStandInFiles(folder).c_str(), "commsvr", &error)) << error;
    port = server.GetPort();
  }

  std::string Main(const std::string& name, int32_t entity, int links, const std::string& commtask = "") {
    return WriteProcessFiles(folder, name, entity, port, ClientSections(links, commtask));
  }
  // Starts the process and pumps until its links are connected.
  void Connect(TesselProcess& p, const std::string& main, int links) {
    ASSERT_EQ(p.Start(main), 0);
    ASSERT_TRUE(PumpUntil({&p}, [&] { return Connected(p, links); }));
  }
  static bool Connected(TesselProcess& p, int links) {
    return p.Task().GetLinkState(0) == 2 && (links < 2 || p.Task().GetLinkState(1) == 2);
  }
  int LinkLogins(int32_t entity, int link) {
    int n = 0;
    for (const StandInEvent& e : EventsOf(server, StandInEventKind::kLinkLogin)) n += e.entity == entity && e.link == link;
    return n;
  }
  std::vector<StandInEvent> RoutesTo(int32_t target) {
    std::vector<StandInEvent> out;
    for (const StandInEvent& e : server.Events())
      if ((e.kind == StandInEventKind::kRoute || e.kind == StandInEventKind::kRouteDrop) && e.target == target)
        out.push_back(e);
    return out;
  }
  std::string Trace() { return ReadFileText(folder / "trace.txt"); }

  CManualCommClock clock{kLinkStart};
  cTempFolder folder;
  CStandInServer server;
  int port = 0;
};

inline MSG_PARA_STRUCT Post(int link, int32_t dest, int32_t kind, int length) {
  MSG_PARA_STRUCT desc = zeroDescriptor();
  desc.link = uint8_t(link);
  desc.dest_entity = dest;
  desc.kind = kind;
  desc.data_len = length;
  return desc;
}

// ---- links -----------------------------------------------------------------


class TesselPosting : public TesselLinks {
 protected:
  void SetUp() override {
    TesselLinks::SetUp();
    Connect(a, Main("a", kEntityA, 2, "QUEUE_SIZE = 128\nCOMSVR_ID2 = 0\n"), 2);
    Connect(b, Main("b", kEntityB, 2), 2);
    a.Task().SetTraceFile((folder / "trace.txt").c_str());
  }
  // Pumps until the stand-in has routed count copies to target.
  std::vector<StandInEvent> Routed(int32_t target, size_t count) {
    EXPECT_TRUE(PumpUntil({&a, &b}, [&] { return RoutesTo(target).size() >= count; }));
    return RoutesTo(target);
  }

  TesselProcess a;
  TesselProcess b;
};

inline Bytes AckBody(uint32_t msgId, int32_t status) {
  Bytes body(kAckSize);
  body[0] = CONTROL_ACK;
  WriteAckBody(msgId, status, body.data() + 1);
  return body;
}

// Pumps link alone until one more packet of it was delivered.
inline bool PumpOnePacket(TesselProcess& p, int link) {
  auto arrived = [&] {
    int n = 0;
    for (const RecordedEvent& e : p.Events(EVT_MSG_ARRIVED)) n += e.desc.link == link;
    return n;
  };
  const int before = arrived();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (arrived() == before) {
    if (std::chrono::steady_clock::now() > until) return false;
    p.Task().Pump(link);
  }
  return true;
}

}  // namespace COMM_IMPL
