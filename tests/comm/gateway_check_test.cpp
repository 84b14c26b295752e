// The local host's addresses and gateways, the [PING] targets, route
// switching and the network table; the command starter that runs the
// route commands. Route commands only ever reach a recording starter.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "comm/command_starter.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/gateway_check.h"
#include "comm/route_command.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/recording_command_starter.h"
#include "tests/comm/scripted_comm_support.h"

namespace COMM_IMPL {
namespace {

using Strings = std::vector<std::string>;

// One host with two addresses but a gateway on the first only, so tests on it see two local
// addresses and a single ping target.
const std::string kHostA = "[HOSTS]\nhostA = 10.1.1.5, IP2=10.2.1.5, GW1=10.1.1.254, RM1=10.1.1.1, MASK=24\n";

constexpr int kAnswer = 0;
constexpr int kSilence = SOCKET_ERR_NO_DATA;

// A comm system on a scripted transport whose pings answer as a test says.
struct Pinged {
  // Startup runs while s is being constructed, so a test only has to look at s.startup before it
  // goes on. A test that passes its own files replaces the default host file altogether.
  Pinged(const std::string& extra, const FileList& files = {{"commhost.cfg", kHostA}})
      : s(transport, 1001, extra, files) {}
  // One CheckGateway per result; the last network state.
  int Ping(const std::vector<int>& results) {
    // Stays -1 when no results are given, since no check is then run.
    int state = -1;
    for (int result : results) {
      // Each result is queued just before the check that uses it up. A check pings one target and
      // then moves on to the next, so with two targets the results fall to T0, T1, T0, T1 and so
      // on.
      transport.pingResults.push_back(result);
      state = s.system.CheckGateway();
    }
    return state;
  }
  // The pointer is dereferenced unchecked, so i must be below Targets(); tests assert the count
  // before they call this.
  const PING_TARGET_STRUCT& Target(int i) const { return *s.system.GetGatewayCheck().GetTarget(i); }
  int Targets() const { return s.system.GetGatewayCheck().GetTargetCount(); }
  // Must stay declared before s, which is constructed with a reference to it: members are built in
  // declaration order and destroyed in reverse, so the transport outlives the system.
  CScriptedCommSupport transport;
  CommSystemUnderTest s;
};

TEST(LocalHost, AddressesGatewayAndMaskOfTheLocalHost) {
  Pinged p("LOCAL_HOST_NAME = hostA\nCHECK_GW = 0\n");
  ASSERT_EQ(p.s.startup, 0);
  EXPECT_EQ(p.s.system.GetLocalNetCount(), 2);
  char address[kNetAddressTextSize] = "";
  p.s.system.GetLocalNetAddress(1, address);
  EXPECT_STREQ(address, "10.2.1.5");
  p.s.system.GetLocalNetAddress(2, address);  // out of range: nothing
  EXPECT_STREQ(address, "10.2.1.5");
  // A null buffer has to be tolerated; the check here is simply that the call returns.
  p.s.system.GetLocalNetAddress(0, nullptr);

  ASSERT_EQ(p.Targets(), 1);
  // GW1 became the target's address, RM1 the address that is really pinged, and the host's own
  // first address the one the ping is sent from.
  const PING_TARGET_STRUCT& t = p.Target(0);
  EXPECT_STREQ(t.address, "10.1.1.254");
  EXPECT_STREQ(t.remote_address, "10.1.1.1");
  EXPECT_STREQ(t.local_address, "10.1.1.5");
  EXPECT_EQ(t.timeout_ms, 1000);
  // A gateway target gets the default route: network and mask are both zero, followed by the
  // gateway.
  EXPECT_STREQ(t.route, "0.0.0.0 MASK 0.0.0.0 10.1.1.254");
  EXPECT_EQ(p.s.system.GetHostMask("hostA"), 24);

  EXPECT_EQ(p.Ping({kAnswer}), 0);
  // The ping goes to RM1, beyond the gateway, and not to the gateway itself.
  EXPECT_EQ(p.transport.pinged, Strings{"10.1.1.1"});
  EXPECT_EQ(p.transport.pingedFrom, Strings{"10.1.1.5"});
  EXPECT_EQ(p.transport.pingTimeouts, std::vector<int>{1000});
}

TEST(LocalHost, HostAndEntityLookups) {
  Pinged p("CHECK_GW = 0\n", {{"commhost.cfg",
                               "[HOSTS]\n"
                               "hostA#1 = GW1=10.1.1.254, MASK=25\n"
                               "hostB = 10.1.1.6, GW2=10.2.1.254, RM2=10.2.1.1\n"
                               "hostC = 10.1.1.7, IP2=10.2.1.7\n"},
                              {"entity.cfg", "[ENTITY]\n1001 = hostA 3 x\n1002 = " + std::string(32, 'h') + "\n"}});
  ASSERT_EQ(p.s.startup, 0);
  CCommSystem& system = p.s.system;
  char address[kNetAddressTextSize];
  char gateway[kPingAddressSize], remote[kPingAddressSize];
  // "hostA#1" stands for hostA's gateways and mask, not for its addresses.
  EXPECT_EQ(system.GetHostAddress("hostA", 0, address, sizeof address), 0);
  ASSERT_EQ(system.GetHostGateway("hostA", 0, gateway, remote), 1);
  EXPECT_STREQ(gateway, "10.1.1.254");
  EXPECT_STREQ(remote, "10.1.1.254");  // no RM1: the gateway itself
  EXPECT_EQ(system.GetHostMask("hostA"), 25);
  // The index is the number in the key less one, and gaps are not closed up: hostB has only GW2,
  // so index 0 finds nothing and index 1 finds it.
  EXPECT_EQ(system.GetHostGateway("hostB", 0, gateway, remote), 0);
  ASSERT_EQ(system.GetHostGateway("hostB", 1, gateway, remote), 1);
  EXPECT_STREQ(remote, "10.2.1.1");
  // 27 is the prefix length used when a host has no MASK or is not in the file at all. The network
  // table test below relies on the same default.
  EXPECT_EQ(system.GetHostMask("hostB"), 27);  // no MASK word
  EXPECT_EQ(system.GetHostMask("hostZ"), 27);
  ASSERT_EQ(system.GetHostAddress("hostC", 1, address, sizeof address), 1);
  EXPECT_STREQ(address, "10.2.1.7");
  EXPECT_EQ(system.GetHostAddress("hostC", 2, address, sizeof address), 0);

  char host[CCommSystem::kNameSize];
  ASSERT_EQ(system.GetEntityHost(1001, host), 1);
  EXPECT_STREQ(host, "hostA");
  EXPECT_EQ(system.GetEntityHost(1002, host), 0);  // a name that cannot be kept whole
  EXPECT_EQ(system.GetEntityHost(1003, host), 0);
}

TEST(LocalHost, TheEntityFileNamesTheLocalHost) {
  // No LOCAL_HOST_NAME is configured, so after startup there are neither local addresses nor
  // gateway targets, although the host file describes hostA in full.
  Pinged p("CHECK_GW = 0\n", {{"commhost.cfg", kHostA}, {"entity.cfg", "[ENTITY]\n1001 = hostA 3\n"}});
  ASSERT_EQ(p.s.startup, 0);
  EXPECT_EQ(p.s.system.GetLocalNetCount(), 0);
  EXPECT_EQ(p.Targets(), 0);
  // Goes from the entity number to hostA through entity.cfg, and from there to the addresses and
  // gateway in commhost.cfg.
  p.s.system.SetLocalEntity(1001);
  EXPECT_STREQ(p.s.system.GetLocalHostName(), "hostA");
  EXPECT_EQ(p.s.system.GetLocalNetCount(), 2);
  ASSERT_EQ(p.Targets(), 1);
  EXPECT_STREQ(p.Target(0).local_address, "10.1.1.5");
  p.s.system.SetLocalEntity(1001);  // the name is known now: nothing is added
  EXPECT_EQ(p.Targets(), 1);
}

TEST(LocalHost, ANewHostNameMakesTheTargetsAnewAndKeepsTheirRoutes) {
  // Nothing hands this object to Pinged; having it alive is enough for the route commands to land
  // in its list. It is declared first so that it is in place before startup and until the system
  // is gone.
  CRecordingCommandStarter routes;
  Pinged p("CHECK_GW = 1\n[PING]\np1 = 10.3.3.3 500\n");
  ASSERT_EQ(p.s.startup, 0);
  EXPECT_EQ(p.Targets(), 1);
  p.s.system.SetLocalHostName("hostA");
  ASSERT_EQ(p.Targets(), 2);  // the gateway first, then [PING]
  EXPECT_STREQ(p.Target(0).address, "10.1.1.254");
  // Three answers over two targets: the gateway gets the first and third, p1 the second. Only the
  // gateway has a route text, so a single command is expected.
  p.Ping({kAnswer, kAnswer, kAnswer});
  EXPECT_EQ(routes.commands, Strings{"ip route add 0.0.0.0/0 via 10.1.1.254 metric 2"});

  p.s.system.SetLocalHostName("hostA");
  EXPECT_EQ(p.Targets(), 2);
  // The targets were rebuilt, yet route_added was carried over to the new gateway target. Were it
  // lost, the next answers would issue the same add command again.
  EXPECT_EQ(p.Target(0).route_added, 1);
  p.Ping({kAnswer, kAnswer, kAnswer});
  EXPECT_EQ(routes.commands.size(), 1u);  // the route stands: it is not added twice
}

TEST(PingSection, TargetsOfThePingSection) {
  const std::string longAddress(32, '1');
  // Only p1 and p2 are kept. p3's address is 32 characters long, p4 has no timeout, and p5's route
  // text is stretched by 40 spaces; such entries are dropped whole, not cut short. NET_TIMEOUT is
  // a setting of the section and makes no target.
  Pinged p("CHECK_GW = 0\n[PING]\n"
           "NET_TIMEOUT = 20\n"
           "p1 = 10.3.3.3 500 ROUTE 10.3.0.0 MASK 255.255.0.0 10.1.1.254\n"
           "p2 = 10.4.4.4 500\n"
           "p3 = " + longAddress + " 500\n"
           "p4 = 10.5.5.5\n"
           "p5 = 10.6.6.6 500 ROUTE 10.6.0.0 MASK 255.255.0.0 10.1.1.254" + std::string(40, ' ') + "x\n");
  ASSERT_EQ(p.s.startup, 0);
  EXPECT_EQ(p.s.system.GetGatewayCheck().GetNetTimeout(), 20);
  ASSERT_EQ(p.Targets(), 2);
  EXPECT_STREQ(p.Target(0).address, "10.3.3.3");
  EXPECT_STREQ(p.Target(0).remote_address, "10.3.3.3");
  EXPECT_STREQ(p.Target(0).local_address, "");
  EXPECT_EQ(p.Target(0).timeout_ms, 500);
  // The text after the word ROUTE is kept as written, leading space included; MakeRouteCommand
  // accepts that space.
  EXPECT_STREQ(p.Target(0).route, " 10.3.0.0 MASK 255.255.0.0 10.1.1.254");
  EXPECT_STREQ(p.Target(1).address, "10.4.4.4");
  EXPECT_STREQ(p.Target(1).route, "");

  std::string many = "CHECK_GW = 0\nLOCAL_HOST_NAME = hostA\n[PING]\n";
  // With the gateway there are 13 candidates, more than the table holds. The gateway takes index
  // 0, so p0 sits at index 1 and p8 at index 9; entries that no longer fit are left out.
  for (int i = 0; i < 12; ++i) many += "p" + std::to_string(i) + " = 10.9.9." + std::to_string(i) + " 500\n";
  Pinged full(many);
  ASSERT_EQ(full.s.startup, 0);
  ASSERT_EQ(full.Targets(), CGatewayCheck::kMaxTargets);
  EXPECT_STREQ(full.Target(0).address, "10.1.1.254");
  EXPECT_STREQ(full.Target(9).address, "10.9.9.8");
  // The value used when the section has no NET_TIMEOUT.
  EXPECT_EQ(full.s.system.GetGatewayCheck().GetNetTimeout(), 30);
}

// Two gateways of the local host, T0 and T1, pinged in turn.
const std::string kTwoGateways =
    "[HOSTS]\nhostA = 10.1.1.5, IP2=10.2.1.5, GW1=10.1.1.254, GW2=10.2.1.254\n";

TEST(RouteSwitching, RoutesFollowTheGatewaysThatAnswer) {
  CRecordingCommandStarter routes;
  Pinged p("LOCAL_HOST_NAME = hostA\nCHECK_GW = 1\n", {{"commhost.cfg", kTwoGateways}});
  ASSERT_EQ(p.s.startup, 0);
  ASSERT_EQ(p.Targets(), 2);

  // Two answers for each gateway. The metric is the target's index plus 2, so the first gateway
  // listed is preferred while both routes stand.
  p.Ping({kAnswer, kAnswer, kAnswer, kAnswer});
  EXPECT_EQ(routes.commands, (Strings{"ip route add 0.0.0.0/0 via 10.1.1.254 metric 2",
                                    "ip route add 0.0.0.0/0 via 10.2.1.254 metric 3"}));
  routes.commands.clear();

  // T1 answers throughout, so its route stays and takes over the traffic. The delete command
  // carries no metric.
  p.Ping({kSilence, kAnswer, kSilence, kAnswer, kSilence, kAnswer});  // T0 fails three times
  EXPECT_EQ(routes.commands, Strings{"ip route del 0.0.0.0/0 via 10.1.1.254"});
  routes.commands.clear();

  // T0's silences start nothing, as its route is already gone. T1's third silence, the sixth ping,
  // removes the last route; with no gateway left, both routes are then put back in target order
  // with their first metrics.
  p.Ping({kSilence, kSilence, kSilence, kSilence, kSilence, kSilence});  // and then T1
  EXPECT_EQ(routes.commands, (Strings{"ip route del 0.0.0.0/0 via 10.2.1.254",
                                    "ip route add 0.0.0.0/0 via 10.1.1.254 metric 2",
                                    "ip route add 0.0.0.0/0 via 10.2.1.254 metric 3"}));
  for (int i = 0; i < 2; ++i) {
    // 7 is binary 111, although the latest pings were all silent: the histories are set afresh
    // together with the routes.
    EXPECT_EQ(p.Target(i).history, 7u);
    EXPECT_EQ(p.Target(i).route_added, 1);
  }
}

TEST(RouteSwitching, NoRoutesWithoutCheckGw) {
  CRecordingCommandStarter routes;
  Pinged p("LOCAL_HOST_NAME = hostA\nCHECK_GW = 0\n", {{"commhost.cfg", kTwoGateways}});
  ASSERT_EQ(p.s.startup, 0);
  EXPECT_EQ(p.Ping({kSilence}), SOCKET_ERR_NO_CONN);
  EXPECT_EQ(p.Ping({kAnswer, kAnswer, kAnswer, kAnswer}), 0);
  // The turn carries over between calls. Five pings came before, so this run opens on T1, which
  // misses three in a row while T0 answers. Pings still decide the network state when CHECK_GW is
  // 0, but no route is touched.
  p.Ping({kSilence, kAnswer, kSilence, kAnswer, kSilence, kAnswer, kSilence, kSilence, kSilence, kSilence});
  EXPECT_TRUE(routes.commands.empty());
  EXPECT_EQ(p.Target(0).route_added, 0);
}

TEST(RouteSwitching, ARouteTextOfAnyOtherShapeStartsNothing) {
  // Only four words are accepted: a network, MASK, a mask without gaps and a gateway, the
  // addresses in plain dotted form. Each text below breaks that in some way.
  const char* texts[] = {
      "10.3.0.0 MASK 255.255.0.0 10.1.1.254 metric",      // a fifth word
      "10.3.0.0 MASK 255.255.0.0 10.1.1.254; reboot",     // a shell character and another command
      "10.3.0.0 MASK 255.255.0.0 10.1.1.254;reboot",
      "10.3.0.0 MASK 255.255.0.0 $(reboot)",
      "10.3.0.0 MASK 255.255.0.0 -10.1.1.254",            // an option
      "-n MASK 255.255.0.0 10.1.1.254",
      "hostB MASK 255.255.0.0 10.1.1.254",                // no address
      "10.3.0.0 NETMASK 255.255.0.0 10.1.1.254",
      "10.3.0.0 MASK 255.0.255.0 10.1.1.254",             // a mask with a gap
      "10.3.0.0 MASK 255.255.0.0 10.1.1.2540",
      "10.3.0.0 MASK 255.255.0.0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // Filled beforehand, so that the check below proves a refused text empties the vector and
    // leaves no stale words to be run.
    std::vector<std::string> argv{"left"};
    EXPECT_FALSE(MakeRouteCommand(text, true, 2, &argv));
    EXPECT_TRUE(argv.empty());

    CRecordingCommandStarter routes;
    Pinged p(std::string("CHECK_GW = 1\n[PING]\np1 = 10.3.3.3 500 ROUTE ") + text + "\n");
    ASSERT_EQ(p.s.startup, 0);
    ASSERT_EQ(p.Targets(), 1);
    p.Ping({kAnswer, kAnswer});
    EXPECT_EQ(p.Target(0).route_added, 1);  // as if the command had run
    // Three silences are what takes a route down, and this is the only target, so removing and
    // restoring are both put to the test here. Neither may start a command from such a text.
    p.Ping({kSilence, kSilence, kSilence});
    EXPECT_TRUE(routes.commands.empty());
  }

  std::vector<std::string> argv;
  ASSERT_TRUE(MakeRouteCommand(" 10.3.1.7 mask 255.255.0.0 10.1.1.254", false, 0, &argv));
  EXPECT_EQ(argv, (Strings{"ip", "route", "del", "10.3.0.0/16", "via", "10.1.1.254"}));
  ASSERT_TRUE(MakeRouteCommand("10.3.1.7 MASK 255.255.255.255 10.1.1.254", true, 5, &argv));
  EXPECT_EQ(argv, (Strings{"ip", "route", "add", "10.3.1.7/32", "via", "10.1.1.254", "metric", "5"}));
}

TEST(NetworkState, NoAnswerForLongerThanTheNetTimeout) {
  // Replaces real time for the system under test, so the timeout can be crossed without waiting.
  CManualCommClock clock(1700000000);
  Pinged p("CHECK_GW = 0\n[PING]\nNET_TIMEOUT = 20\np1 = 10.3.3.3 500\n");
  ASSERT_EQ(p.s.startup, 0);
  EXPECT_EQ(p.Ping({kSilence}), SOCKET_ERR_NO_CONN);  // no answer yet at all
  EXPECT_EQ(p.Ping({kAnswer}), 0);
  // Exactly 20 seconds after the last answer the network still counts as up; the limit must be
  // exceeded, which the one further second does.
  clock.Advance(20);
  EXPECT_EQ(p.Ping({kSilence}), 0);
  clock.Advance(1);
  EXPECT_EQ(p.Ping({kSilence}), SOCKET_ERR_NO_CONN);
  EXPECT_EQ(p.Ping({kAnswer}), 0);

  // Without targets there is nothing to judge by: the state is good and no ping is sent. A system
  // that was never started reports an error instead.
  Pinged none("CHECK_GW = 0\n");
  ASSERT_EQ(none.s.startup, 0);
  EXPECT_EQ(none.s.system.CheckGateway(), 0);
  EXPECT_TRUE(none.transport.pinged.empty());
  CCommSystem bare;
  EXPECT_EQ(bare.CheckGateway(), SOCKET_ERR_PROG_FATAL);
}

TEST(NetworkTable, NetworksOfTheTargets) {
  const std::string ping = "CHECK_GW = 0\nLOCAL_HOST_NAME = hostA\n[PING]\n"
                           "t1 = 10.1.17.200 500\nt2 = 10.1.17.201 500\nt3 = 10.1.18.5 500\nt4 = hostB 500\n";
  // hostA has no gateway, so t1 is target 0, and no MASK, so the prefix is 27. The last byte is
  // masked with 224: 200 and 201 both give 192 and share one network, while 5 gives 0.
  Pinged p(ping, {{"commhost.cfg", "[HOSTS]\nhostA = 10.1.17.1\n"}});
  ASSERT_EQ(p.s.startup, 0);
  p.s.system.BuildNetworkTable();
  const CGatewayCheck& g = p.s.system.GetGatewayCheck();
  ASSERT_EQ(g.GetNetworkCount(), 2);
  EXPECT_STREQ(g.GetNetwork(0)->network, "10.1.17.192");
  EXPECT_EQ(g.GetNetwork(0)->id, 10);
  EXPECT_EQ(g.GetNetwork(0)->second, 5000);
  EXPECT_STREQ(g.GetNetwork(1)->network, "10.1.18.0");
  EXPECT_EQ(g.GetNetwork(1)->id, 11);
  EXPECT_EQ(g.GetNetwork(1)->second, 5001);
  // Ids count up from 10 in order of first appearance, and targets in the same network share one.
  // t4 is a name, not a dotted address, so it belongs to no network and keeps 0.
  const int ids[] = {10, 10, 11, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Target(i).net_id, ids[i]) << i;
  p.s.system.BuildNetworkTable();  // made already
  EXPECT_EQ(g.GetNetworkCount(), 2);

  // A prefix above 32 is refused and no table is made, even though the targets are the same as
  // before.
  Pinged wide(ping, {{"commhost.cfg", "[HOSTS]\nhostA = 10.1.17.1, MASK=33\n"}});
  ASSERT_EQ(wide.s.startup, 0);
  wide.s.system.BuildNetworkTable();
  EXPECT_EQ(wide.s.system.GetGatewayCheck().GetNetworkCount(), 0);

  // Prefixes that end inside a byte are the telling rows: with 20 the third byte 17 is masked with
  // 240 and gives 16; with 12 the second byte 1 becomes 0. Prefix 0 is a valid row of its own, as
  // a 32-bit shift by 32 would be undefined. A null network means that no table is expected.
  const struct {
    int prefix;
    const char* network;
  } prefixes[] = {{32, "10.1.17.200"}, {24, "10.1.17.0"}, {20, "10.1.16.0"}, {16, "10.1.0.0"},
                  {12, "10.0.0.0"},    {8, "10.0.0.0"},   {1, "0.0.0.0"},    {0, "0.0.0.0"},
                  {-1, nullptr},       {33, nullptr}};
  for (const auto& c : prefixes) {
    SCOPED_TRACE(c.prefix);
    CGatewayCheck check;
    PING_TARGET_STRUCT target;
    std::strcpy(target.address, "10.1.17.200");
    check.AddTarget(target);
    check.BuildNetworkTable(c.prefix);
    ASSERT_EQ(check.GetNetworkCount(), c.network != nullptr ? 1 : 0);
    if (c.network != nullptr) {
      EXPECT_STREQ(check.GetNetwork(0)->network, c.network);
    }
  }
}

// 'Z' for a zombie, another state letter, or 0 when there is no process.
char ProcessState(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the command name, which stands in parentheses and may itself contain
  // spaces or a closing parenthesis; hence the search for the last one. A missing process gives an
  // empty text and so 0.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

bool WaitForState(int pid, char state) {
  // Gives up after 2000 tries 5 ms apart, about ten seconds, so a child that never reaches the
  // state fails the test and does not hang it.
  for (int i = 0; i < 2000; ++i) {
    if (ProcessState(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(CommandStarter, AChildThatIsNotWaitedForLeavesNoZombie) {
  CSpawnCommandStarter starter;
  ASSERT_EQ(starter.Start({"true"}), 0);
  ASSERT_EQ(starter.GetPending().size(), 1u);
  const int first = starter.GetPending()[0];
  // Without this wait the child might still be running at the next start, which could then not
  // reap it, and the checks below would depend on timing.
  ASSERT_TRUE(WaitForState(first, 'Z'));  // finished, and nobody has waited for it yet
  // The next start reaps it.
  ASSERT_EQ(starter.Start({"true"}), 0);
  EXPECT_EQ(ProcessState(first), 0);
  // The first child has left the list and only the new one is in it.
  ASSERT_EQ(starter.GetPending().size(), 1u);
  const int second = starter.GetPending()[0];
  ASSERT_TRUE(WaitForState(second, 'Z'));
  starter.ReapFinished();
  EXPECT_EQ(ProcessState(second), 0);
  EXPECT_TRUE(starter.GetPending().empty());

  // A program that cannot be found and an empty command both fail at once and leave nothing to be
  // reaped.
  EXPECT_EQ(starter.Start({"pontar-no-such-program"}), -1);
  EXPECT_EQ(starter.Start({}), -1);
  EXPECT_TRUE(starter.GetPending().empty());
}

TEST(CommandStarter, StopReapsTheStartersChildren) {
  // Declared before the system so that it is the starter in use when Stop runs; it only counts the
  // reap calls, and Stop must make exactly one.
  CRecordingCommandStarter starter;
  CScriptedCommSupport transport;
  CommSystemUnderTest s(transport, 1001);
  ASSERT_EQ(s.startup, 0);
  s.system.Stop();
  EXPECT_EQ(starter.reaps, 1);
}

}  // namespace
}  // namespace COMM_IMPL
