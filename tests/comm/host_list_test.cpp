// The list of monitoring hosts: reading section "HOSTS" and the lookups.
#include <gtest/gtest.h>

#include <string>

#include "comm/host_list.h"
#include "tests/common/temp_folder.h"

namespace COMM_IMPL {
namespace {

TEST(CHostList, ReadsHostsWithTheirAddressesAndPort) {
  cTempFolder folder;
  // The addresses in [OTHER] and [NEXT] are there to show that reading starts at [HOSTS] and stops
  // at the next header. In the MGR3 line, addresses come with and without a key, split by blanks
  // or commas; the word "name" is passed over, and 70000 and "5x" are both refused as ports, so
  // the port stays 0.
  const std::string path = folder.Write("mm.cfg",
                                        "[OTHER]\n"
                                        "x = 9.9.9.9\n"
                                        "[HOSTS]\n"
                                        "mgr1 = 10.1.1.1, IP2=10.2.1.1, PT1=5001\n"
                                        "mgr2 = 10.1.1.2\n"
                                        "; a comment\n"
                                        "MGR3 = ip1=10.3.1.1 pt2=70000 PT3=5x name 10.3.1.2,10.3.1.3 10.3.1.4 10.3.1.5\n"
                                        "[NEXT]\n"
                                        "mgr4 = 10.4.1.1\n");
  CHostList list;
  ASSERT_TRUE(list.ReadHosts(path.c_str()));
  ASSERT_EQ(list.GetHostCount(), 3);
  const CHostRecord* first = list.GetHost(0);
  EXPECT_STREQ(first->name, "mgr1");
  ASSERT_EQ(first->addressCount, 2);
  EXPECT_STREQ(first->addresses[0], "10.1.1.1");
  EXPECT_STREQ(first->addresses[1], "10.2.1.1");
  EXPECT_EQ(first->GetPort(), 5001);
  EXPECT_EQ(list.GetHost(1)->addressCount, 1);
  EXPECT_EQ(list.GetHost(1)->GetPort(), 0);
  const CHostRecord* third = list.GetHostByName("mgr3");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->addressCount, 4);  // the fifth is left out
  EXPECT_STREQ(third->addresses[3], "10.3.1.4");
  EXPECT_EQ(third->GetPort(), 0);  // no port in range
  EXPECT_EQ(list.GetHost(3), nullptr);
  EXPECT_EQ(list.GetHost(-1), nullptr);

  int at = -1;
  EXPECT_EQ(list.FindHostByAddress("10.2.1.1", 5001, &at), 0);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(list.FindHostByAddress("10.2.1.1", 0, &at), -1);  // another port
  EXPECT_EQ(list.GetHostByAddress("10.1.1.2", 0, nullptr), list.GetHost(1));
  EXPECT_TRUE(list.HoldsAddress("10.3.1.3"));
  EXPECT_FALSE(list.HoldsAddress("10.3.1.5"));
  EXPECT_FALSE(list.HoldsAddress("9.9.9.9"));
}

TEST(CHostList, WithoutTheFileOrItsSectionNothingIsRead) {
  cTempFolder folder;
  CHostList list;
  // A host is added first, so that the count of 0 after the failed read shows that ReadHosts
  // empties the list even when it can't open the file.
  ASSERT_TRUE(list.AddHostAddress("old", "1.1.1.1", 0));
  EXPECT_FALSE(list.ReadHosts((folder / "missing.cfg").c_str()));
  EXPECT_EQ(list.GetHostCount(), 0);
  const std::string path = folder.Write("mm.cfg", "[UDP_PORT]\nbasic = 5000\n");
  EXPECT_FALSE(list.ReadHosts(path.c_str()));
  EXPECT_FALSE(list.ReadHosts(nullptr));
}

TEST(CHostList, HoldsThirtyTwoHosts) {
  cTempFolder folder;
  std::string text = "[HOSTS]\n";
  // This writes h0 to h32, one host more than fits. ReadHosts still succeeds and keeps the first
  // 32; the last one is dropped.
  for (int i = 0; i < 33; ++i) text += "h" + std::to_string(i) + " = 10.0.0." + std::to_string(i) + "\n";
  CHostList list;
  ASSERT_TRUE(list.ReadHosts(folder.Write("mm.cfg", text).c_str()));
  EXPECT_EQ(list.GetHostCount(), 32);
  EXPECT_EQ(list.FindHostByName("h32"), -1);
  EXPECT_FALSE(list.AddHost(CHostRecord{}));
  EXPECT_FALSE(list.AddHostAddress("h40", "10.0.0.40", 0));
}

TEST(CHostList, AddHostAddressAndSetHostByEntity) {
  CHostList list;
  EXPECT_TRUE(list.AddHostAddress("Mgr", "10.0.0.1", 5001));
  EXPECT_FALSE(list.AddHostAddress("mgr", "10.0.0.1", 5001));  // held already, same port
  EXPECT_TRUE(list.AddHostAddress("MGR", "10.0.0.2", 0));      // port 0 keeps the port
  // The pointer is kept across the next AddHostAddress, which changes this same record in place.
  CHostRecord* host = list.GetHostByName("mgr");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->addressCount, 2);
  EXPECT_EQ(host->lastAddress, 1);
  EXPECT_EQ(host->GetPort(), 5001);
  EXPECT_TRUE(list.AddHostAddress("mgr", "10.0.0.1", 5002));  // a new port, the address not twice
  EXPECT_EQ(host->addressCount, 2);
  EXPECT_EQ(host->GetPort(), 5002);
  EXPECT_EQ(list.GetHostCount(), 1);

  // An unknown entity gets a new record. A second call for 3005 adds its address to that record
  // and replaces port 6000 by 6001.
  EXPECT_TRUE(list.SetHostByEntity(3005, "10.0.1.1", 6000));
  ASSERT_EQ(list.GetHostCount(), 2);
  EXPECT_EQ(list.FindHostByEntity(3005), 1);
  EXPECT_EQ(list.GetHost(1)->GetEntity(), 3005);
  EXPECT_TRUE(list.SetHostByEntity(3005, "10.0.1.2", 6001));
  EXPECT_EQ(list.GetHostCount(), 2);
  EXPECT_EQ(list.GetHost(1)->FindAddress("10.0.1.2"), 1);
  EXPECT_EQ(list.GetHost(1)->GetPort(), 6001);
  EXPECT_EQ(list.FindHostByEntity(77), -1);
}

}  // namespace
}  // namespace COMM_IMPL
