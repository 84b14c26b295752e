// Links from the main file: the service and host files, and the socket
// objects the comm system makes of each link section.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "comm/client_socket.h"
#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/data_socket.h"
#include "comm/serial_comm_supply.h"
#include "comm/server_socket.h"
#include "tests/comm/comm_test_env.h"
#include "tests/comm/manual_comm_clock.h"
#include "tests/comm/scripted_comm_support.h"

namespace COMM_IMPL {
namespace {

using testing::HasSubstr;

// 2024-05-01 13:04:05 in CST-8, the zone the test binaries run in.

const std::string kServices = "[SERVICE]\nsvc = 3000 1024 0\n";
// A host of 31 characters: a longer name cut short would find it.
const std::string kLongHost(31, 'h');
// hostA has an address on each of two networks and hostB has one, so the tests can tell from the
// entries which host and which network an address came from.
const std::string kLinkHosts = "[HOSTS]\nhostA = 10.1.1.5, IP2=10.2.1.5\nhostB = 10.1.1.6\n" + kLongHost + " = 10.7.7.7\n";

// The service file has to stay first in the list, because ServiceEntries erases the first element
// to run without it.
FileList LinkFiles(const std::string& services = kServices) {
  return {{"commsvc.cfg", services},
          {"commhost.cfg", kLinkHosts},
          {"acc.cfg", "[ENABLE]\nCOUNT = 2\n10.1.1.5 = on\n10.1.1.6 = on\n"}};
}

// What the factory made, released at the end.
struct Made {
  // A creation that fails leaves the pointer null, hence the check. The tests declare a Made after
  // the system, so the object is released while the system still exists.
  ~Made() {
    if (object != nullptr) object->Release();
  }
  ICommInterface* object = nullptr;
};

// A comm system whose main file holds the given link sections.
struct LinkSystem {
  // The sections follow the CHECK_GW line, which therefore stands ahead of the first section
  // header. The caller's text must begin with a header of its own.
  explicit LinkSystem(const std::string& sections, const FileList& files = LinkFiles())
      : s(transport, 1001, "CHECK_GW = 0\n" + sections, files) {}
  int Create(const char* link, Made* made) { return s.system.CreateInterface(link, &made->object); }
  // The object made of link, of the interface type and class expected.
  template <class T>
  T* CreateAs(const char* link, int type, Made* made) {
    // EXPECT rather than ASSERT, since a fatal gtest assertion needs a function returning void. A
    // failure therefore comes back as null, and callers must check the pointer before using it.
    EXPECT_EQ(Create(link, made), SOCKET_SUCCESS);
    if (made->object == nullptr) return nullptr;
    EXPECT_EQ(made->object->GetType(), type);
    // Gives null when the object is of another class than T. The pointer is borrowed: made keeps
    // the reference and releases it, so the caller must not.
    return dynamic_cast<T*>(made->object);
  }
  // Declared before the system, which is constructed with it, so it is built first and destroyed
  // last.
  CScriptedCommSupport transport;
  CommSystemUnderTest s;
};

// L appears in both sections, with the client one written first in the file. Getting a server back
// shows that the order of the sections in the text does not decide.
TEST(CommLinks, AServerLinkWithItsServiceAndAccessList) {
  // Listed as server and as client: the server section comes first.
  LinkSystem links("[CLIENT]\nL = svc hostA 3000\n[SERVER]\nL = svc acc.cfg\n");
  ASSERT_EQ(links.s.startup, 0);
  Made made;
  auto* server = links.CreateAs<CServerSocket>("L", kServerInterface, &made);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->GetMode(), kModeStream);
  EXPECT_EQ(server->GetAccessCount(), 2);
  EXPECT_TRUE(server->IsPeerAllowed("10.1.1.6"));
  EXPECT_FALSE(server->IsPeerAllowed("10.9.9.9"));
  // The scripted transport is asked about the socket by its handle, so the link is opened first.
  // The port 3000 comes from the service entry of svc, as the link line names none.
  ASSERT_EQ(server->Open(), 0);
  EXPECT_EQ(links.transport.socket(server->GetHandle()).boundPort, 3000);
}

TEST(CommLinks, AClientLinksAddressesNetworkByNetwork) {
  struct Entry {
    const char* address;
    int net;
  };
  const struct {
    const char* name;
    std::string sections;
    int mode;
    int netId;
    std::vector<Entry> entries;
  } cases[] = {
      {"two hosts", "[CLIENT]\nL = svc hostA 3000 hostB 3000\n", kModeStream, -1,
       {{"10.1.1.5", 0}, {"10.2.1.5", 1}, {"10.1.1.6", 0}}},
      {"network 1 only", "[CLIENT]\nL = svc hostA 3000 hostB 3000\n[NET_DEF]\nL = 0 1\n", kModeStream, 1,
       {{"10.2.1.5", 1}}},
      {"datagram", "[UDPCLIENT]\nL = svc hostA 3000\n", kModeDatagramClient, -1, {{"10.1.1.5", 0}, {"10.2.1.5", 1}}},
      // The second host goes without its time-out, the first stays.
      {"a second host without its time-out", "[CLIENT]\nL = svc hostA 3000 hostB\n", kModeStream, -1,
       {{"10.1.1.5", 0}, {"10.2.1.5", 1}}},
      {"a second host whose time-out is no number", "[CLIENT]\nL = svc hostA 3000 hostB soon\n", kModeStream, -1,
       {{"10.1.1.5", 0}, {"10.2.1.5", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkSystem links(c.sections);
    ASSERT_EQ(links.s.startup, 0);
    Made made;
    auto* client = links.CreateAs<CClientSocket>("L", kClientInterface, &made);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetMode(), c.mode);
    const CLIENT_CFG_STRUCT& block = client->GetAddressBlock();
    EXPECT_EQ(block.bind_mode, 0);
    EXPECT_EQ(block.net_id, c.netId);
    // The frame length and type are the second and third numbers of the service entry, 1024 and 0.
    EXPECT_EQ(block.max_frame_len, 1024);
    EXPECT_EQ(block.frame_type, 0);
    // Fatal on a mismatch, because the loop below indexes the block by the expected count.
    ASSERT_EQ(block.count, c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_STREQ(block.addr[i].address, c.entries[i].address);
      EXPECT_EQ(block.addr[i].net_index, c.entries[i].net);
      // The port and the time-out are both 3000 but have different sources: the port is from the
      // service entry, the time-out from the link line.
      EXPECT_EQ(block.addr[i].port, 3000);
      EXPECT_EQ(block.addr[i].timeout_ms, 3000);
    }
  }
}

TEST(CommLinks, WhatMakesNoInterface) {
  const struct {
    const char* name;
    std::string sections;
  } cases[] = {
      {"a host the host file lacks", "[CLIENT]\nL = svc hostZ 3000\n"},
      {"an unknown service", "[CLIENT]\nL = nosvc hostA 3000\n"},
      {"no time-out", "[CLIENT]\nL = svc hostA\n"},
      {"a time-out that is no number", "[CLIENT]\nL = svc hostA soon\n"},
      {"a host name above 31 characters", "[CLIENT]\nL = svc " + kLongHost + "h 3000\n"},
      {"a network the hosts lack", "[CLIENT]\nL = svc hostA 3000\n[NET_DEF]\nL = 0 5\n"},
      {"a server without its access file", "[SERVER]\nL = svc\n"},
      {"a server of an unknown service", "[SERVER]\nL = nosvc acc.cfg\n"},
      {"a link of no section", "[CLIENT]\nM = svc hostA 3000\n"},
      {"a serial client without a serial transport", "[SRLCLIENT]\nL = svc hostA 3000\n"},
      {"a serial server without a serial transport", "[SRLSERVER]\nL = svc acc.cfg\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkSystem links(c.sections);
    ASSERT_EQ(links.s.startup, 0);
    Made made;
    EXPECT_EQ(links.Create("L", &made), SOCKET_ERR_CFG_FAIL);
    EXPECT_EQ(made.object, nullptr);
  }

  // This link is valid, so the failure below comes from the removed file alone. It also shows that
  // the main file is read again for a creation after startup.
  LinkSystem links("[CLIENT]\nL = svc hostA 3000\n");
  ASSERT_EQ(std::remove(links.s.system.GetMainFile()), 0);
  Made made;
  EXPECT_EQ(links.Create("L", &made), SOCKET_ERR_CFG_FAIL);  // the main file does not open
  EXPECT_EQ(made.object, nullptr);
}

// The comm log says which host a link left out, also for the link of a log
// receiver, made while the log's own clients are being set up.
TEST(CommLinks, AHostLeftOutIsLogged) {
  // The fixed time gives the log file its name: the date part 240501 is read back below, next to
  // the entity 1001.
  CManualCommClock clock{kMay1};
  TempFolder root;
  root.AddFolder("sys");
  LinkSystem links("[CLIENT]\nL = svc hostA 3000 hostB\nM = svc hostA 3000 hostB 2000\n"
                   "[UDPCLIENT]\nR = svc hostB 3000 hostA\n"
                   "[LOGCFG]\nROOT_PATH = " + root.Path() + "\nLOCAL = 1\nLOG_CLIENT0 = R S rfc\n");
  ASSERT_EQ(links.s.startup, 0);
  // The receiver R loses hostA but keeps hostB, so its client is still made during startup. That
  // is why its message precedes the one of L.
  ASSERT_NE(links.s.system.GetLogClient(0).client, nullptr);
  Made l, m;
  ASSERT_EQ(links.Create("L", &l), SOCKET_SUCCESS);
  ASSERT_EQ(links.Create("M", &m), SOCKET_SUCCESS);
  const std::string file = root.Read("sys/sys.1001.240501.log");
  EXPECT_THAT(file, HasSubstr(",1001,<01>Link R: host hostA ignored, it has no time-out\n"));
  EXPECT_THAT(file, HasSubstr(",1001,<02>Link L: host hostB ignored, it has no time-out\n"));
  // M gives both hosts a time-out and adds no line, so the two messages are those of R and L.
  EXPECT_EQ(CountOf(file, "ignored"), 2u);
}

// The same kinds of link fail in WhatMakesNoInterface, where no serial transport has been set.
// Here hostZ, which the host file lacks, still gets its entry.
TEST(CommLinks, SerialLinksOverASerialTransport) {
  LinkSystem links("[SRLCLIENT]\nC = svc hostA 3000 hostZ 2000\n[SRLSERVER]\nS = svc acc.cfg\n");
  ASSERT_EQ(links.s.startup, 0);
  CSerialCommSupply serial;
  // Has to come before the links are created. The sockets then use this transport and not the
  // scripted one the system was built with.
  links.s.system.SetSerialSupply(&serial);
  Made client, server;
  auto* c = links.CreateAs<CClientSocket>("C", kClientInterface, &client);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetMode(), kModeSerial);
  EXPECT_EQ(c->GetTransport(), &serial);
  // A serial line has no addresses: one entry per host, named or not.
  ASSERT_EQ(c->GetAddressBlock().count, 2);
  EXPECT_STREQ(c->GetAddressBlock().addr[0].address, "");
  EXPECT_EQ(c->GetAddressBlock().addr[1].timeout_ms, 2000);
  auto* s = links.CreateAs<CServerSocket>("S", kServerInterface, &server);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetMode(), kModeSerial);
  EXPECT_EQ(s->GetTransport(), &serial);
}

// A listed entry wins over a built-in one: syslog is 600 when the file lists it and 514 otherwise.
// SVC finds svc, so case does not matter. An entry needs three numbers and a port of at most
// 65535, which 70000 exceeds.
TEST(CommLinks, ServiceEntries) {
  const struct {
    const char* name;
    std::string services;
    const char* service;
    int found;
    SERVICE_CFG_STRUCT entry;
  } cases[] = {
      {"listed syslog", "[SERVICE]\nsyslog = 600 512 3\n", "syslog", 1, {600, 512, 3}},
      {"built-in syslog", kServices, "syslog", 1, {514, 1024, 0}},
      {"built-in telnet", kServices, "telnet", 1, {23, 1024, 0}},
      {"listed", kServices, "SVC", 1, {3000, 1024, 0}},
      {"unknown", kServices, "nosvc", 0, {}},
      {"two numbers", "[SERVICE]\nbad = 1 2\n", "bad", 0, {}},
      {"a port above 16 bits", "[SERVICE]\nbig = 70000 1024 0\n", "big", 0, {}},
      {"no service file", "", "svc", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileList files = LinkFiles(c.services);
    if (c.services.empty()) files.erase(files.begin());
    LinkSystem links("", files);
    ASSERT_EQ(links.s.startup, 0);
    SERVICE_CFG_STRUCT entry;
    EXPECT_EQ(links.s.system.GetService(c.service, &entry), c.found);
    // The contents of the entry are compared for services that were found; the other rows end
    // here.
    if (c.found == 0) continue;
    EXPECT_EQ(entry.port, c.entry.port);
    EXPECT_EQ(entry.max_frame_len, c.entry.max_frame_len);
    EXPECT_EQ(entry.frame_type, c.entry.frame_type);
  }
}

// Runs over real sockets, so the port is looked up at run time and written into the service file
// before the system starts. The endpoint exists before the datagram is sent, so there is a socket
// to receive it.
TEST(CommLinks, AServiceEndpointThatALoopbackDatagramReaches) {
  CTCPCommSupply transport;
  const int port = FreeLoopbackPort(transport, kDatagramSocket);
  ASSERT_NE(port, 0);

  CommSystemUnderTest s(transport, 1001, "CHECK_GW = 0\n",
                        {{"commsvc.cfg", "[SERVICE]\necho = " + std::to_string(port) + " 1024 0\n"}});
  ASSERT_EQ(s.startup, 0);
  IPacketDataInterface* endpoint = nullptr;
  IPacketDataInterface* sender = nullptr;
  ASSERT_EQ(s.system.CreateServiceInterface("echo", &endpoint), SOCKET_SUCCESS);
  ASSERT_EQ(s.system.CreatePacketInterface(0, &sender, 0), SOCKET_SUCCESS);
  const Bytes data = Pattern(200, 7);
  EXPECT_EQ(sender->SendTo(data.data(), int(data.size()), "127.0.0.1", port), 0);
  Bytes got(1024);
  // Goes in as the size of the buffer and comes back as the length received, to which the buffer
  // is cut before the comparison.
  int length = int(got.size());
  char from[kAddressTextSize];
  int fromPort = 0;
  EXPECT_EQ(endpoint->RecvFrom(got.data(), &length, from, sizeof from, &fromPort, 1000), 0);
  got.resize(size_t(length));
  EXPECT_EQ(got, data);
  endpoint->Release();
  sender->Release();

  IPacketDataInterface* none = nullptr;
  EXPECT_EQ(s.system.CreateServiceInterface("nosvc", &none), SOCKET_ERR_CFG_FAIL);
  EXPECT_EQ(none, nullptr);
}

// Takes all four channels, sees a fifth refused, then releases one and gets a channel again, which
// shows that Release returns it to the pool.
TEST(CommLinks, PooledDatagramChannels) {
  CScriptedCommSupport transport;
  CommSystemUnderTest s(transport, 1001);  // 4 pooled channels
  ASSERT_EQ(s.startup, 0);
  std::vector<IDataInterface*> channels(4, nullptr);
  // By reference, so that each created channel is stored in the vector for the releases further
  // down.
  for (IDataInterface*& channel : channels) {
    ASSERT_EQ(s.system.CreateDataInterface(0, &channel), SOCKET_SUCCESS);
    EXPECT_EQ(channel->GetType(), kDataInterface);
    // The cast is unchecked and relies on the pool handing out CDataSocket objects.
    auto* socket = static_cast<CDataSocket*>(channel);
    EXPECT_EQ(socket->GetMode(), kModeDatagramClient);
    EXPECT_EQ(transport.socket(socket->GetHandle()).type, kDatagramSocket);
    EXPECT_EQ(transport.socket(socket->GetHandle()).boundPort, 0);
  }
  IDataInterface* fifth = nullptr;
  EXPECT_EQ(s.system.CreateDataInterface(0, &fifth), SOCKET_ERR_PROG_FATAL);
  EXPECT_EQ(fifth, nullptr);
  channels[2]->Release();
  EXPECT_EQ(s.system.CreateDataInterface(0, &channels[2]), SOCKET_SUCCESS);
  for (IDataInterface* channel : channels) channel->Release();

  CCommSystem bare;  // no transport
  IPacketDataInterface* endpoint = nullptr;
  EXPECT_EQ(bare.CreatePacketInterface(0, &endpoint, 0), SOCKET_ERR_PROG_FATAL);
  EXPECT_EQ(bare.CreateDataInterface(0, &fifth), SOCKET_ERR_PROG_FATAL);
}

}  // namespace
}  // namespace COMM_IMPL
