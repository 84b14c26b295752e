// The comm system: [COMMCFG], the shared block, the pool and its slots,
// the delivery-status table, its lock.
#include "comm/comm_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_result.h"
#include "comm/data_socket.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"
#include "tests/common/holds_within.h"
#include "tests/common/thread_state.h"

namespace COMM_IMPL {
namespace {

// The three required file entries without CONN_CNT, so that each test appends its own count and
// keys. The closing newline matters: what is appended must start on a line of its own.
const std::string kFiles = "[COMMCFG]\nSERVICE = commsvc.cfg\nHOST = ../hosts/commhost.cfg\nENTITY = entity.cfg\n";

// Every case gets a fresh system, transport and folder, so no earlier start can influence it.
// CONN_CNT has no default when it comes from the file: leaving it out fails just as 0 or a
// negative count does. A path too long for its field is an error as well, since a shortened path
// would name another file.
TEST(CommSystemStartup, CommcfgCases) {
  const struct {
    const char* name;
    std::string file;
    int result;
  } cases[] = {
      {"complete", kFiles + "CONN_CNT = 4\n", SOCKET_SUCCESS},
      {"without CONN_CNT", kFiles + "MAX_DELAY = 5000\n", SOCKET_ERR_CFG_FAIL},
      {"CONN_CNT 0", kFiles + "CONN_CNT = 0\n", SOCKET_ERR_CFG_FAIL},
      {"CONN_CNT negative", kFiles + "CONN_CNT = -3\n", SOCKET_ERR_CFG_FAIL},
      {"without SERVICE", "[COMMCFG]\nHOST = h\nENTITY = e\nCONN_CNT = 4\n", SOCKET_ERR_CFG_FAIL},
      {"without HOST", "[COMMCFG]\nSERVICE = s\nENTITY = e\nCONN_CNT = 4\n", SOCKET_ERR_CFG_FAIL},
      {"without ENTITY", "[COMMCFG]\nSERVICE = s\nHOST = h\nCONN_CNT = 4\n", SOCKET_ERR_CFG_FAIL},
      {"a path that does not fit", kFiles + "SERIAL = " + std::string(140, 'x') + "\nCONN_CNT = 4\n",
       SOCKET_ERR_CFG_FAIL},
      // 72 x 99999999 slots or 36 x 99999999 hotel entries do not fit a
      // block at all: an error, never a block cut short.
      {"slots beyond any block", kFiles + "CONN_CNT = 99999999\n", SOCKET_ERR_CFG_FAIL},
      {"hotel beyond any block", kFiles + "CONN_CNT = 4\nHOTEL_SIZE = 99999999\n", SOCKET_ERR_CFG_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedCommSupport transport;
    TempFolder folder;
    CCommSystem system;
    system.SetSupply(&transport);
    EXPECT_EQ(system.Startup(folder.Write("comm/commlc.cfg", c.file).c_str(), 1), c.result);
    // A start that fails must not leave the system looking as if it ran.
    EXPECT_EQ(system.IsStarted(), c.result == SOCKET_SUCCESS);
  }
}

// Relative paths are joined to the folder of the main file as they stand, without resolving "..".
// Keys left out fall back to defaults: "serial.cfg" without a folder, 1000 hotel entries and a
// delay of 10000. The buffer sizes and the blocking mode are handed on to the transport, where the
// scripted one keeps them for the checks.
TEST(CommSystemStartup, ReadsTheKeysAndDefaults) {
  CScriptedCommSupport transport;
  TempFolder folder;
  CCommSystem system;
  system.SetSupply(&transport);
  const std::string main = folder.Write("comm/commlc.cfg", kFiles +
                                                               "ENTITY_ID = 1001\n"
                                                               "LOCAL_HOST_NAME = " + std::string(40, 'h') + "\n"
                                                               "CONN_CNT = 6\n"
                                                               "SEND_BUFSIZE = 8192\n"
                                                               "NOBLOCK_MODE = 0\n");
  ASSERT_EQ(system.Startup(main.c_str(), 1), SOCKET_SUCCESS);
  EXPECT_EQ(std::string(system.GetServiceFile()), folder.Path() + "/comm/commsvc.cfg");
  EXPECT_EQ(std::string(system.GetHostFile()), folder.Path() + "/comm/../hosts/commhost.cfg");
  EXPECT_STREQ(system.GetSerialFile(), "serial.cfg");
  EXPECT_EQ(system.GetLocalEntity(), 1001);
  // Unlike a path, a host name that is too long is cut: 40 characters come back as 31, and the
  // start still succeeds.
  EXPECT_EQ(std::string(system.GetLocalHostName()), std::string(31, 'h'));
  EXPECT_EQ(system.GetHotelSize(), 1000);
  int32_t maxDelay = 0;
  int used = -1, count = 0;
  EXPECT_TRUE(system.GetConnectionStats(&maxDelay, &used, &count));
  EXPECT_EQ(maxDelay, 10000);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(transport.sendBufferSize, 8192);
  EXPECT_EQ(transport.recvBufferSize, 0);
  EXPECT_EQ(transport.nonBlocking, 0);
}

TEST(CommSystemStartup, MissingMainFile) {
  CScriptedCommSupport transport;
  CCommSystem system;
  system.SetSupply(&transport);
  EXPECT_EQ(system.Startup("/nonexistent/commlc.cfg", 1), SOCKET_ERR_CFG_FAIL);
}

// A comm system that runs already keeps its block, slots and pool through
// a second Startup that fails before Init (the process-wide one sees a
// start for every back task a process makes).
TEST(CommSystemStartup, AFailedSecondStartLeavesARunningSystemAsItWas) {
  CScriptedCommSupport transport;
  TempFolder folder;
  CCommSystem system;
  system.SetSupply(&transport);
  ASSERT_EQ(system.Startup(folder.Write("comm/commlc.cfg", kFiles + "CONN_CNT = 4\n").c_str(), 1), SOCKET_SUCCESS);
  // Takes slot 0 and holds it through both failed starts, so a pool that was rebuilt would show in
  // the counts below.
  CDataSocket* held = system.AllocDataSocket(transport.AddSocket(), &transport);
  ASSERT_NE(held, nullptr);
  // Two ways to fail: a main file that does not exist, and one that is read but gives no usable
  // connection count.
  for (const std::string& main : {std::string("/nonexistent/commlc.cfg"),
                                  folder.Write("comm/bad.cfg", kFiles + "CONN_CNT = 0\n")}) {
    SCOPED_TRACE(main);
    EXPECT_EQ(system.Startup(main.c_str(), 1), SOCKET_ERR_CFG_FAIL);
    EXPECT_TRUE(system.IsStarted());
    int used = 0, count = 0;
    EXPECT_TRUE(system.GetConnectionStats(nullptr, &used, &count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(used, 1);
    EXPECT_EQ(system.GetDataSocketRefCount(held->GetPoolIndex()), 1);
  }
  // Slot 1 comes next because slot 0 is still taken; a pool begun anew would hand out 0 again.
  CDataSocket* next = system.AllocDataSocket(transport.AddSocket(), &transport);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetPoolIndex(), 1);
  system.CountPacketsSent();
  EXPECT_EQ(system.GetCounter(kPacketsSent), 1u);
}

TEST(CommSystemStartup, CleanupGivesTheBlockBackAndTheNextStartupBeginsAnew) {
  CScriptedCommSupport transport;
  TempFolder folder;
  CCommSystem system;
  system.SetSupply(&transport);
  // Allocated as uint32_t, so the 65536 bytes are aligned for 32-bit values: 16384 elements of 4
  // bytes.
  auto block = std::make_unique<uint32_t[]>(65536 / 4);
  ASSERT_EQ(system.SetBuffer(block.get(), 65536), SOCKET_SUCCESS);
  ASSERT_EQ(system.Startup(folder.Write("comm/commlc.cfg", kFiles + "CONN_CNT = 4\n").c_str(), 1), SOCKET_SUCCESS);
  // Taken and released at once, so the pool has been used but no slot is in use when Cleanup runs.
  system.ReleaseDataSocket(system.AllocDataSocket(transport.AddSocket(), &transport));
  system.Cleanup();
  EXPECT_FALSE(system.IsStarted());
  int count = -1;
  // A stopped system answers false and still writes the count, so the -1 set before becomes 0.
  EXPECT_FALSE(system.GetConnectionStats(nullptr, nullptr, &count));
  EXPECT_EQ(count, 0);
  block.reset();  // the owner's again: the comm system must not touch it
  // The second start has to find memory elsewhere, because Cleanup has let go of the given block.
  // The new count of 6 shows that nothing of the old pool of 4 is left.
  ASSERT_EQ(system.Startup(folder.Write("comm/other.cfg", kFiles + "CONN_CNT = 6\n").c_str(), 1), SOCKET_SUCCESS);
  EXPECT_EQ(system.GetConnectionCount(), 6);
  CDataSocket* socket = system.AllocDataSocket(transport.AddSocket(), &transport);
  ASSERT_NE(socket, nullptr);
  system.CountPacketsSent();
  EXPECT_EQ(system.GetCounter(kPacketsSent), 1u);
  // A block may be given again once it is cleaned up.
  system.ReleaseDataSocket(socket);
  system.Cleanup();
  std::vector<uint32_t> again(65536 / 4);
  EXPECT_EQ(system.SetBuffer(again.data(), 65536), SOCKET_SUCCESS);
}

// Init needs a transport first. A count of 0 means the default of 64 here, while the same 0 in the
// configuration file is an error. A second Init reports success but keeps the first size, so its
// result does not tell a caller that the requested count is in force.
TEST(CommSystemInit, CountsTransportAndBlocks) {
  CScriptedCommSupport transport;
  {
    CCommSystem system;
    EXPECT_EQ(system.Init(4), SOCKET_ERR_PROG_FATAL);  // no transport
    system.SetSupply(&transport);
    EXPECT_EQ(system.Init(0), SOCKET_SUCCESS);
    EXPECT_EQ(system.GetConnectionCount(), 64);
    EXPECT_EQ(system.Init(8), SOCKET_SUCCESS);  // started already: nothing changes
    EXPECT_EQ(system.GetConnectionCount(), 64);
  }
  {
    CCommSystem system;
    system.SetSupply(&transport);
    std::vector<uint32_t> block(65536 / 4);
    // For a block that is too small the result is the size needed, 65536, rather than an error
    // code.
    EXPECT_EQ(system.SetBuffer(block.data(), 65535), 65536);
    EXPECT_EQ(system.SetBuffer(block.data(), 65536), SOCKET_SUCCESS);
    // 64 slots and 1000 hotel entries need 44804 bytes: the block serves.
    EXPECT_EQ(system.Init(64), SOCKET_SUCCESS);
    EXPECT_EQ(system.GetCounter(kPacketsSent), 0u);
    // Once the system runs in a block, the block can no longer be exchanged; Cleanup has to come
    // first.
    EXPECT_EQ(system.SetBuffer(block.data(), 65536), SOCKET_ERR_INVALID_CALL);
  }
}

// With 72 bytes a slot and 36 a hotel entry, 64 slots take 4608 bytes and 2000 entries take 72000;
// with 4196 more for the rest that makes 80804, above the 65536 given. The start fails rather than
// quietly taking a larger block of its own, and the caller remains the owner of the one it gave.
TEST(CommSystemInit, AGivenBlockTooSmallStaysTheCallers) {
  CScriptedCommSupport transport;
  TempFolder folder;
  CCommSystem system;
  system.SetSupply(&transport);
  // 64 slots and 2000 hotel entries need 80804 bytes.
  std::vector<uint32_t> block(65536 / 4, 0xA5A5A5A5u);
  // The block passes here, since SetBuffer checks it before the configured counts are known; the
  // shortage shows at Startup. The pattern in it makes a write to its first word visible.
  ASSERT_EQ(system.SetBuffer(block.data(), 65536), SOCKET_SUCCESS);
  const std::string main = folder.Write("commlc.cfg", kFiles + "CONN_CNT = 64\nHOTEL_SIZE = 2000\n");
  EXPECT_EQ(system.Startup(main.c_str(), 1), SOCKET_ERR_CFG_FAIL);
  EXPECT_EQ(block.front(), 0xA5A5A5A5u);  // untouched, and not freed (the sanitizer would say)
  EXPECT_FALSE(system.IsStarted());
}

// The process-wide system comes with a transport already set, so no SetSupply is needed before its
// first start.
TEST(CommSystem, GetCommSystemIsOneObjectWithItsTransport) {
  ICommSystem* first = GetCommSystem(0);
  EXPECT_EQ(first, GetCommSystem(0));
  EXPECT_EQ(first, static_cast<ICommSystem*>(&GetCommSystemObject()));
  EXPECT_NE(GetCommSystemObject().GetSupply(), nullptr);
}

// Index 0 is the process-wide system; other indexes inside the table get a system made on first
// request, and indexes outside it give null. Eight threads ask for 1 and 2 at the same time and
// must all see the same two objects, so a race in the making would show as differing pointers.
TEST(CommSystemTableConcurrency, OneCommSystemPerIndexFromSeveralThreads) {
  EXPECT_EQ(GetCommSystemByIndex(0), GetCommSystem(0));
  EXPECT_EQ(GetCommSystemByIndex(kCommSystemTableSize), nullptr);
  EXPECT_EQ(GetCommSystemByIndex(-1), nullptr);

  constexpr int kThreads = 8;
  ICommSystem* seen[kThreads][2] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&seen, t] {
      // Each thread writes just its own row, so the array needs no lock; it is read after the
      // joins.
      for (int i = 0; i < 2; ++i) seen[t][i] = GetCommSystemByIndex(i + 1);
    });
  for (std::thread& thread : threads) thread.join();
  ICommSystem* one = seen[0][0];
  ICommSystem* two = seen[0][1];
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  for (const auto& pair : seen) {
    EXPECT_EQ(pair[0], one);
    EXPECT_EQ(pair[1], two);
  }
  // Each with a transport of its own.
  ICommSupport* supplyOne = static_cast<CCommSystem*>(one)->GetSupply();
  ASSERT_NE(supplyOne, nullptr);
  EXPECT_NE(supplyOne, static_cast<CCommSystem*>(two)->GetSupply());
  EXPECT_NE(supplyOne, GetCommSystemObject().GetSupply());
  EXPECT_EQ(GetCommSystemByIndex(1), one);

  // Emptied, the table makes new ones; the old ones are still the caller's.
  ClearCommSystemTable();
  // The old system is still alive at this point, so the new one cannot have been given its
  // address; deleting the old one earlier would make the comparison below unreliable.
  ICommSystem* again = GetCommSystemByIndex(1);
  EXPECT_NE(again, one);
  delete static_cast<CCommSystem*>(one);
  delete static_cast<CCommSystem*>(two);
  ASSERT_EQ(again->Init(2), SOCKET_SUCCESS);
  // Stopped and deleted: the leak checker would report what stays.
  ReleaseCommSystemTable();
}

// The pool under test has four slots, handed out in order from 0. The first part fills it and lets
// one connection supersede another; the second follows a slot through its uses until it is handed
// out again.
TEST(CommSystemPool, SlotsAndSuperseding) {
  CScriptedCommSupport transport;
  CommSystemUnderTest s(transport, 1001);
  ASSERT_EQ(s.startup, 0);
  CCommSystem& system = s.system;

  std::vector<CDataSocket*> sockets;
  for (int i = 0; i < 4; ++i) {
    const SocketHandle h = transport.AddSocket();
    sockets.push_back(system.AllocDataSocket(h, &transport));
    ASSERT_NE(sockets.back(), nullptr);
    EXPECT_EQ(sockets.back()->GetPoolIndex(), i);
    EXPECT_EQ(sockets.back()->GetHandle(), h);
  }
  // With all four slots taken the answer is null; no slot in use is given up for the newcomer.
  EXPECT_EQ(system.AllocDataSocket(transport.AddSocket(), &transport), nullptr);

  // Host name and number together make up the connection. The socket with hostA and 8 therefore
  // leaves the one with hostA and 7 alone, while a second hostA and 7 supersedes the older socket
  // in slot 0.
  const CONN_INFO_STRUCT hostA{"hostA", 7};
  const CONN_INFO_STRUCT hostAOther{"hostA", 8};
  EXPECT_EQ(system.SetConnectionInfo(sockets[0], hostA), 0);
  EXPECT_EQ(system.SetConnectionInfo(sockets[1], hostAOther), 0);
  EXPECT_FALSE(system.IsDataSocketSuperseded(0));
  EXPECT_EQ(system.SetConnectionInfo(sockets[2], hostA), 0);
  EXPECT_TRUE(system.IsDataSocketSuperseded(0));
  EXPECT_FALSE(system.IsDataSocketSuperseded(1));
  EXPECT_FALSE(system.IsDataSocketSuperseded(2));
  // The user of a superseded socket learns of it from its next wait, which returns this code even
  // with a timeout of 0.
  EXPECT_EQ(sockets[0]->WaitReadable(0), SOCKET_ERR_SHUTDOWN_BY_USER);
  // An index outside the pool counts as superseded, so whoever holds a bad index is told to stop
  // and not to carry on.
  EXPECT_TRUE(system.IsDataSocketSuperseded(4));
  EXPECT_TRUE(system.IsDataSocketSuperseded(-1));
  EXPECT_EQ(system.GetDataSocketRefCount(4), -1);

  // Uses: a second use keeps the slot until both are gone; the handle is
  // closed with the first release, descriptor 0 included.
  sockets[0]->AddRef();
  EXPECT_EQ(sockets[0]->GetRefCount(), 2);
  // Kept in a variable because the release below closes the socket, and the transport is asked
  // about this handle afterwards.
  const SocketHandle first = sockets[0]->GetHandle();
  ASSERT_EQ(first, 0);
  sockets[0]->Release();
  EXPECT_FALSE(transport.socket(first).open);
  // The handle is closed but one use is left, so the slot is not free yet; the second release
  // makes it available.
  EXPECT_EQ(system.AllocDataSocket(transport.AddSocket(), &transport), nullptr);
  sockets[0]->Release();
  CDataSocket* again = system.AllocDataSocket(transport.AddSocket(), &transport);
  ASSERT_EQ(again, sockets[0]);
  EXPECT_FALSE(system.IsDataSocketSuperseded(0));  // a slot handed out anew starts clean
  int used = 0;
  system.GetConnectionStats(nullptr, &used, nullptr);
  EXPECT_EQ(used, 4);
}

// A transport whose sleeps last until the test lets them go.
class CStoppedSleepSupport : public CScriptedCommSupport {
 public:
  // Returns once m_going is true. After Go has run, later sleeps return at once.
  void Sleep(int) override { m_going.wait(false); }
  // The flag is set before the wake-up; a sleeper woken without the change would go back to
  // waiting.
  void Go() {
    m_going.store(true);
    m_going.notify_all();
  }

 private:
  std::atomic<bool> m_going{false};
};

// Without lock callbacks a thread that finds the comm system's lock taken
// sleeps until the holder lets it go, and the release wakes it: the
// transport's sleep, stopped here, plays no part.
TEST(CommSystemLockConcurrency, ATakerThatFindsTheLockHeldGoesInWhenItIsLetGo) {
  CStoppedSleepSupport transport;
  CommSystemUnderTest s(transport, 1001);
  ASSERT_EQ(s.startup, 0);
  // Taken before the second thread starts, so that thread is sure to find the lock held.
  s.system.Lock();
  std::atomic<pid_t> taker{0};
  std::atomic<bool> inside{false};
  std::thread second([&] {
    // Published before the lock is tried, so the test can watch this very thread fall asleep.
    taker = gettid();
    s.system.Lock();
    inside = true;
    s.system.Unlock();
  });
  // Waits until the kernel shows the taker asleep. Without this the check that it is not inside
  // could pass merely because the thread had not got as far as the lock.
  ASSERT_TRUE(HoldsWithin([&] { return taker.load() != 0 && InFutexWait(taker.load()); }, 5000, 1));
  EXPECT_FALSE(inside.load());
  s.system.Unlock();
  // The transport's sleeps are still stopped here, so a taker that waited in one of them could not
  // get inside; the release itself must have woken it.
  EXPECT_TRUE(HoldsWithin([&] { return inside.load(); }, 5000, 1));
  // Lets go of any sleep that is still stopped, so that the join cannot hang on it.
  transport.Go();
  second.join();
  // Free again: a take goes in at once.
  s.system.Lock();
  s.system.Unlock();
}

// A host is found by its main address and by its IP2. Its gateway and the address of the separate
// "hostA#1" entry do not lead to a name. For an address that is not found the result is 0 and the
// address itself is written as the name, so the caller has something to show either way.
TEST(CommSystem, HostNameOfAnAddress) {
  CScriptedCommSupport transport;
  TempFolder folder;
  folder.Write("commhost.cfg",
               "[HOSTS]\n"
               "hostA = 10.1.1.5, IP2=10.2.1.5, GW1=10.1.1.254, MASK=24\n"
               "hostA#1 = 10.9.9.9\n"
               "hostB = 10.1.1.6\n");
  CCommSystem system;
  system.SetSupply(&transport);
  ASSERT_EQ(system.Startup(folder.Write("commlc.cfg", CommConfig(1)).c_str(), 1), 0);
  const struct {
    const char* address;
    int found;
    const char* name;
  } cases[] = {
      {"10.1.1.5", 1, "hostA"}, {"10.2.1.5", 1, "hostA"},   {"10.1.1.6", 1, "hostB"},
      {"10.9.9.9", 0, "10.9.9.9"}, {"10.1.1.254", 0, "10.1.1.254"}, {"127.0.0.1", 0, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    char name[kPeerNameSize];
    EXPECT_EQ(system.GetHostName(c.address, name, sizeof name), c.found) << c.address;
    EXPECT_STREQ(name, c.name);
  }
}

// The delivery table behind a comm system with tracking on, MAX_DELAY 10 s.
class Deliveries : public ::testing::Test {
 protected:
  // Tracking is switched on for the whole fixture; a test of the other state has to switch it off
  // itself.
  void SetUp() override {
    ASSERT_EQ(s.startup, 0);
    s.system.SetDeliveryTracking(true);
  }
  // The order of the members matters: they are built from top to bottom and destroyed in reverse,
  // so the manual clock and the transport exist before the system starts and outlive it.
  CManualCommClock clock{1700000000};
  CScriptedCommSupport transport;
  CommSystemUnderTest s{transport, 1001};
};

// Runs each status through a whole life of an entry: recorded, without an answer, acknowledged,
// read and free. A status the table does not know becomes a fatal error, so it cannot pass for a
// delivery.
TEST_F(Deliveries, AcknowledgementStatuses) {
  const struct {
    int32_t status;
    int result;
  } cases[] = {
      {ACK_DELIVERED, SOCKET_SUCCESS},  {ACK_DUPLICATE, SOCKET_ERR_DUPLICATE_MSG},
      {ACK_DELAYED, SOCKET_ERR_DELAYED_MSG}, {7, SOCKET_ERR_PROG_FATAL},
      {256, SOCKET_ERR_PROG_FATAL},  // not "delivered" for its low byte
      {-1, SOCKET_ERR_PROG_FATAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const int index = s.system.RecordDelivery(2002, 77, 0x1234);
    ASSERT_GE(index, 0);
    // A wait of 0 just looks. The entry stays, as the acknowledgement on the next line still finds
    // it.
    EXPECT_EQ(s.system.WaitDeliveryStatus(index, 0), SOCKET_ERR_NO_DATA);
    EXPECT_EQ(s.system.SetDeliveryResult(2002, 77, c.status), 1);
    EXPECT_EQ(s.system.WaitDeliveryStatus(index, 0), c.result);
    EXPECT_EQ(s.system.WaitDeliveryStatus(index, 0), SOCKET_ERR_INVALID_CALL);  // read, so free
  }
  // The result is the number of entries matched: nothing was recorded under id 78, so the
  // acknowledgement is dropped.
  EXPECT_EQ(s.system.SetDeliveryResult(2002, 78, 0), 0);
  // An index beyond the table is a parameter error, whereas a valid index whose entry is free gave
  // SOCKET_ERR_INVALID_CALL above.
  EXPECT_EQ(s.system.WaitDeliveryStatus(256, 0), SOCKET_ERR_PARA);
  EXPECT_EQ(s.system.GetDeliveryStatus(2002, 78, 0), SOCKET_ERR_PARA);
}

// With a MAX_DELAY of 10 seconds the entry is open at 9, timed out from 10, and free at 20. Asking
// by entity and id does not use up the timeout, so it can be read more than once.
TEST_F(Deliveries, ExpiredAfterMaxDelayFreeAfterTwice) {
  const int index = s.system.RecordDelivery(2002, 5, 0);
  clock.Advance(9);
  EXPECT_EQ(s.system.GetDeliveryStatus(2002, 5, 0), SOCKET_ERR_NO_DATA);
  clock.Advance(1);
  EXPECT_EQ(s.system.GetDeliveryStatus(2002, 5, 0), SOCKET_ERR_TIME_OUT);
  EXPECT_EQ(s.system.GetDeliveryStatus(2002, 5, 0), SOCKET_ERR_TIME_OUT);  // stays until free
  clock.Advance(10);
  // After 20 seconds both ways to the entry are closed, each with its own code: by index the entry
  // is free, by id it is not found.
  EXPECT_EQ(s.system.WaitDeliveryStatus(index, 0), SOCKET_ERR_INVALID_CALL);
  EXPECT_EQ(s.system.GetDeliveryStatus(2002, 5, 0), SOCKET_ERR_PARA);
}

// The third argument tells packets apart that share entity and id. The same value leads back to
// the existing entry; a different one means a new packet, whose status must start open even though
// a result for that id is already stored.
TEST_F(Deliveries, ANewPacketOfTheSameIdNeverGetsTheOldResult) {
  const int first = s.system.RecordDelivery(2002, 9, 0x1111);
  s.system.SetDeliveryResult(2002, 9, ACK_DELIVERED);
  // The same packet again (over the other link): its result stands.
  EXPECT_EQ(s.system.RecordDelivery(2002, 9, 0x1111), first);
  // Another packet under the same id waits for its own acknowledgement.
  const int second = s.system.RecordDelivery(2002, 9, 0x2222);
  EXPECT_EQ(s.system.WaitDeliveryStatus(second, 0), SOCKET_ERR_NO_DATA);
  // The acknowledgement names just entity and id, and it must reach the newer packet.
  s.system.SetDeliveryResult(2002, 9, ACK_DELAYED);
  EXPECT_EQ(s.system.WaitDeliveryStatus(second, 0), SOCKET_ERR_DELAYED_MSG);
}

// A packet sent twice can be acknowledged as delivered and then as a duplicate. The later answer
// must not turn a success into an error.
TEST_F(Deliveries, DeliveredStaysAgainstALaterDuplicateAck) {
  const int index = s.system.RecordDelivery(2002, 9, 0);
  s.system.SetDeliveryResult(2002, 9, ACK_DELIVERED);
  s.system.SetDeliveryResult(2002, 9, ACK_DUPLICATE);
  EXPECT_EQ(s.system.WaitDeliveryStatus(index, 0), SOCKET_SUCCESS);
}

// Fills the table with distinct ids, which take the indexes in order from 0, so the one entry
// freed later can be recognised by its index.
TEST_F(Deliveries, FullTableAndWaits) {
  for (int i = 0; i < kDeliveryTableSize; ++i) ASSERT_EQ(s.system.RecordDelivery(2002, 100 + i, 0), i);
  // A full table refuses the new packet with -1 and does not push out an entry that still waits
  // for its acknowledgement.
  EXPECT_EQ(s.system.RecordDelivery(2002, 99, 0), -1);
  // A wait that runs out frees the entry: the transport slept for it.
  EXPECT_EQ(s.system.WaitDeliveryStatus(3, 250), SOCKET_ERR_NO_DATA);
  // The sleeps add up to 300 for a wait of 250: the wait may run over its time but does not end
  // short of it.
  EXPECT_EQ(transport.sleptMs, 300);
  // Entry 3 is the one free place, so the packet refused before now gets it.
  EXPECT_EQ(s.system.RecordDelivery(2002, 99, 0), 3);
}

// With tracking off, recording still returns 0, so the result looks like a valid index although
// the status calls have nothing to report. They answer with a configuration error, which sets this
// state apart from an unknown packet.
TEST_F(Deliveries, TrackingOff) {
  s.system.SetDeliveryTracking(false);
  EXPECT_EQ(s.system.RecordDelivery(2002, 1, 0), 0);
  EXPECT_EQ(s.system.GetDeliveryStatus(2002, 1, 0), SOCKET_ERR_CFG_FAIL);
  EXPECT_EQ(s.system.WaitDeliveryStatus(0, 0), SOCKET_ERR_CFG_FAIL);
}

}  // namespace
}  // namespace COMM_IMPL
