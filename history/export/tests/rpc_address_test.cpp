// RPC address lists over the RPC runtime's address calls.
#include "qys/rpc_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A socket address as the runtime fills one: the family in the first 16 bits (this host's
// order), the port in network order, then the IPv4 address.
std::vector<uint8_t> Inet(uint16_t family, uint16_t port, const uint8_t (&ip)[4], size_t size) {
  std::vector<uint8_t> address(size, 0);
  std::memcpy(address.data(), &family, 2);
  address[2] = static_cast<uint8_t>(port >> 8);
  address[3] = static_cast<uint8_t>(port & 0xFF);
  std::memcpy(address.data() + 4, ip, 4);
  return address;
}

// The name is the runtime's numeric name of the address with the port in brackets.
TEST(QysRpcAddressTest, SocketAddressesGiveTheirNumericName) {
  struct Case {
    const char* what;
    std::vector<uint8_t> address;
    bool valid;
    const char* name;
    uint32_t port;
  } cases[] = {
      {"loopback", Inet(2, 1918, {127, 0, 0, 1}, 16), true, "ip:#127.0.0.1[1918]", 1918},
      {"port 0", Inet(2, 0, {10, 1, 2, 3}, 16), true, "ip:#10.1.2.3[0]", 0},
      {"unknown family", Inet(0x7777, 1918, {127, 0, 0, 1}, 16), false, "", 0},
      {"longer than an address can be", Inet(2, 1918, {127, 0, 0, 1}, 120), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JQRPCAddress address(c.address.data(), static_cast<uint32_t>(c.address.size()));
    EXPECT_EQ(c.valid, address.valid());
    EXPECT_EQ(std::min<size_t>(c.address.size(), 104), address.socketLength());
    EXPECT_EQ(0, std::memcmp(c.address.data(), address.socketAddress(), address.socketLength()));
    if (!c.valid) continue;
    EXPECT_EQ(2u, address.family());
    EXPECT_EQ(c.port, address.port());
    EXPECT_STREQ(c.name, address.name());
  }
  // Through a list, as the listener adds its endpoints.
  std::unique_ptr<JQRPCAddressList> list(JQRPCAddressList::CreateSocketList());
  std::vector<uint8_t> loopback = cases[0].address;
  EXPECT_EQ(0, list->AddSocket(loopback.data(), static_cast<uint32_t>(loopback.size())));
  EXPECT_EQ(4, list->AddSocket(cases[2].address.data(), 16));
  const JQRPCAddress* cursor = nullptr;
  const char* name = nullptr;
  uint32_t length = 0, family = 0;
  ASSERT_EQ(0, list->GetNextSocket(&cursor, nullptr, &length, &family, &name));
  EXPECT_STREQ("ip:#127.0.0.1[1918]", name);
  EXPECT_EQ(16u, length);
  EXPECT_EQ(2u, family);
  EXPECT_EQ(18, list->GetNextSocket(&cursor, nullptr, &length, &family, &name));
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
    EXPECT_TRUE(entry == "ip:quendal-warehouse-proxy[34543]" ||
                entry == "ip.pipe:quendal-warehouse-proxy[4097]")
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
