// RPC address lists over the RPC runtime's address calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qys/rpc_address.h"

namespace {

TEST(QysRpcAddressTest, AddressesNeedAKnownFamily) {
  JQRPCAddress pipe("ip.pipe:127.0.0.1[4097]", false);
  EXPECT_TRUE(pipe.valid());
  EXPECT_EQ(0u, pipe.port());  // no socket made, so no port asked for
  EXPECT_NE(0u, pipe.family());
  EXPECT_FALSE(JQRPCAddress("127.0.0.1[4097]", false).valid());
  EXPECT_FALSE(JQRPCAddress("nosuchfamily:127.0.0.1[1]", false).valid());
  EXPECT_FALSE(JQRPCAddress(nullptr, false).valid());
}

TEST(QysRpcAddressTest, ListsKeepOrderAndSkipBadEntries) {
  JQRPCAddressList* list = JQRPCAddressList::CreateSocketList();
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(4, list->AddSocket("127.0.0.1[1]", false));
  char text[] = "ip.pipe:127.0.0.1[4097];127.0.0.2[5];ip:127.0.0.1[1918];";
  EXPECT_EQ(4, list->AddUsingAddressList(text, false));
  EXPECT_EQ(1, list->AddUsingAddressList(nullptr, false));
  ASSERT_EQ(2u, list->count());
  char built[64];
  ASSERT_EQ(0, list->BuildAddressList(built, sizeof built));
  EXPECT_STREQ("ip.pipe:127.0.0.1[4097];ip:127.0.0.1[1918];", built);
  char small[30];
  ASSERT_EQ(0, list->BuildAddressList(small, sizeof small));
  EXPECT_STREQ("ip.pipe:127.0.0.1[4097];", small);  // only whole entries
  EXPECT_EQ(1, list->BuildAddressList(nullptr, 10));

  const JQRPCAddress* cursor = nullptr;
  const char* name = nullptr;
  const uint8_t* socket = nullptr;
  ASSERT_EQ(0, list->GetNextSocket(&cursor, &socket, nullptr, nullptr, &name));
  EXPECT_STREQ("ip.pipe:127.0.0.1[4097]", name);
  ASSERT_EQ(0, list->GetNextSocket(&cursor, nullptr, nullptr, nullptr, &name));
  EXPECT_EQ(18, list->GetNextSocket(&cursor, nullptr, nullptr, nullptr, &name));
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(0, list->RemoveSocket(socket));
  EXPECT_EQ(18, list->RemoveSocket(socket));
  EXPECT_EQ(1u, list->count());
  delete list;
}

TEST(QysRpcAddressTest, WellKnownAddressUsesFixedPorts) {
  char text[512];
  ASSERT_EQ(0, JQRPCAddressList::GetWellKnownExporterAddress(text, sizeof text));
  std::string s = text;
  for (size_t at = 0; at < s.size();) {
    size_t end = s.find(';', at);
    ASSERT_NE(std::string::npos, end);
    std::string entry = s.substr(at, end - at);
    EXPECT_TRUE(entry == "ip:quendal-warehouse-proxy[34543]" || entry == "ip.pipe:quendal-warehouse-proxy[4097]")
        << entry;
    at = end + 1;
  }
}

TEST(QysRpcAddressTest, MonitorCountsCalls) {
  JQRPCMonitor monitor;
  monitor.startRPCActivity();
  monitor.startRPCActivity();
  monitor.endRPCActivity();
  EXPECT_EQ(1, monitor.active());
}

}  // namespace
