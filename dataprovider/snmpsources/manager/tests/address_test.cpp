// The manager's address helpers: numeric text, resolution, masks, prefixes and mapping.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnxhost_manager/snmp_mgr_address.h"
#include "gnxhost_manager/snmp_mgr_log.h"

namespace gnxhost {
namespace {

// Checks the address helpers by calling them with fixed literals and comparing status, family,
// bytes and text. Bytes turns the front of a transport address into a vector, so that a mismatch
// prints as a list and the caller decides whether 4 or 16 bytes matter. The tests share no state
// and can run in any order. The expected codes follow a pattern: a null argument gives -69 and an
// unknown address family gives -73. The resolver test also depends on the host being able to
// resolve localhost.
std::vector<uint8_t> Bytes(const snmpTransportAddress& a, size_t n) {
  return {a.address, a.address + n};
}

TEST(SnmpManagerAddress, ConfigurationTextIsNumericOnly) {
  struct Case {
    const char* text;
    int32_t rc;
    uint32_t family;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"10.1.2.3", 0, SNMP_FAMILY_IPV4, {10, 1, 2, 3}},
      {"::1", 0, SNMP_FAMILY_IPV6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"localhost", -74, 0, {}},
      {"10.1.2", -74, 0, {}},
      {"1::2::3", -74, 0, {}},
  };
  for (const Case& c : cases) {
    // A fresh zeroed record for each case, so that a family left over from an earlier text cannot
    // pass for the result of this one.
    snmpTransportAddress address{};
    EXPECT_EQ(plfmSnmpStrToAddr(&address, c.text), c.rc) << c.text;
    EXPECT_EQ(address.family, c.family) << c.text;
    // Refused texts have no expected bytes; for them the status and a family of 0 are the whole
    // check.
    if (!c.bytes.empty()) {
      EXPECT_EQ(Bytes(address, c.bytes.size()), c.bytes) << c.text;
    }
  }
  snmpTransportAddress address{};
  EXPECT_EQ(plfmSnmpStrToAddr(nullptr, "1.2.3.4"), -69);
  EXPECT_EQ(plfmSnmpStrToAddr(&address, nullptr), -69);
}

TEST(SnmpManagerAddress, NamesResolveOutsideTheConfigurationReader) {
  const snmpTransportAddress resolved = snmp_make_address("localhost", 1);
  EXPECT_TRUE(resolved.family == SNMP_FAMILY_IPV4 || resolved.family == SNMP_FAMILY_IPV6);
  // With 0 as the second argument the name is not resolved and the family stays 0, while numeric
  // text such as ::1 is still accepted.
  EXPECT_EQ(snmp_make_address("localhost", 0).family, 0u);
  EXPECT_EQ(snmp_make_address("::1", 0).family, SNMP_FAMILY_IPV6);
  const snmpTransportAddress none = snmp_make_address(nullptr, 1);
  EXPECT_EQ(none.family, 0u);
  EXPECT_EQ(Bytes(none, 16), std::vector<uint8_t>(16, 0));

  uint8_t bytes[16];
  int family = -1;
  ASSERT_EQ(snmp_resolve_address("127.0.0.1", bytes, &family), 0);
  EXPECT_EQ(family, AF_INET);
  ASSERT_EQ(snmp_resolve_address("::1", bytes, &family), 0);
  EXPECT_EQ(family, AF_INET6);
  // The .invalid top-level domain is reserved and never resolves, so this failure does not depend
  // on the network's names.
  EXPECT_EQ(snmp_resolve_address("no-such-host.invalid", bytes, &family), -1);
  EXPECT_EQ(snmp_resolve_address(nullptr, bytes, &family), -69);
  EXPECT_STREQ(snmp_resolve_to_string("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(snmp_resolve_to_string("no-such-host.invalid"), nullptr);

  EXPECT_EQ(snmp_is_host_name("localhost"), 1);
  EXPECT_EQ(snmp_is_host_name("127.0.0.1"), 0);
  EXPECT_EQ(snmp_is_host_name("::1"), 0);
  // A name that does not resolve gives 0, just like numeric text.
  EXPECT_EQ(snmp_is_host_name("no-such-host.invalid"), 0);
  EXPECT_EQ(snmp_is_host_name(nullptr), -69);
}

TEST(SnmpManagerAddress, TextAndBytesRoundTrip) {
  // The texts are already in the shortest standard form, or the comparison would fail. The first
  // has two equally long runs of zero groups, and only the left one is written as a double colon.
  for (const char* text : {"2001:db8::1:0:0:1", "fe80::1", "::ffff:1.2.3.4"}) {
    uint8_t bytes[16];
    ASSERT_EQ(snmp_string_to_address_bytes(AF_INET6, text, bytes), 1) << text;
    char buffer[65];
    ASSERT_NE(snmp_address_bytes_to_string(AF_INET6, bytes, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, text);
  }
  uint8_t bytes[16];
  EXPECT_EQ(snmp_string_to_address_bytes(AF_INET, "::1", bytes), -1);
  EXPECT_EQ(snmp_string_to_address_bytes(AF_INET6, "1.2.3.4", bytes), -1);
  EXPECT_EQ(snmp_string_to_address_bytes(AF_UNIX, "1.2.3.4", bytes), -1);
  char buffer[65];
  EXPECT_EQ(snmp_address_bytes_to_string(AF_UNIX, bytes, buffer, sizeof buffer), nullptr);
  ASSERT_EQ(snmp_string_to_address_bytes(AF_INET6, "2001:db8::1", bytes), 1);
  // Four bytes cannot hold the eleven characters of 2001:db8::1 and their terminator, so the
  // conversion must give null.
  char small[4];
  EXPECT_EQ(snmp_address_bytes_to_string(AF_INET6, bytes, small, sizeof small), nullptr);

  EXPECT_EQ(snmp_is_numeric_address("1.2.3.4", AF_INET), 1);
  EXPECT_EQ(snmp_is_numeric_address("1.2.3.4", AF_INET6), 0);
  EXPECT_EQ(snmp_is_numeric_address("1.2.3.4", 5), -73);
  EXPECT_EQ(snmp_is_numeric_address(nullptr, AF_INET), -69);
}

TEST(SnmpManagerAddress, SocketAddressesGiveTextAndNetworkOrderPort) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(161);
  inet_pton(AF_INET, "192.0.2.7", &v4.sin_addr);
  char text[65];
  uint16_t port = 0;
  ASSERT_EQ(snmp_sockaddr_to_string(reinterpret_cast<sockaddr*>(&v4), text, &port), 0);
  EXPECT_STREQ(text, "192.0.2.7");
  // The port comes back as it stands in the socket address, in network order; comparing with a
  // plain 161 would fail on a little-endian host.
  EXPECT_EQ(port, htons(161));

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(1162);
  inet_pton(AF_INET6, "2001:db8::5", &v6.sin6_addr);
  ASSERT_EQ(snmp_sockaddr_to_string(reinterpret_cast<sockaddr*>(&v6), text, &port), 0);
  EXPECT_STREQ(text, "2001:db8::5");
  EXPECT_EQ(port, htons(1162));

  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_EQ(snmp_sockaddr_to_string(&other, text, &port), -73);
  EXPECT_EQ(snmp_sockaddr_to_string(nullptr, text, &port), -69);
}

TEST(SnmpManagerAddress, PrefixesAndMasks) {
  struct Case {
    int family;
    int32_t prefix;
    int32_t rc;
    std::vector<uint8_t> mask;
  };
  // A prefix of 20 is two full bytes and four bits, giving F0 in the third byte; 65 is eight full
  // bytes and one bit, giving 80 in the ninth. One past the family's width and -1 are both
  // refused.
  const std::vector<Case> cases = {
      {AF_INET, 20, 0, {0xFF, 0xFF, 0xF0, 0x00}},
      {AF_INET, 0, 0, {0, 0, 0, 0}},
      {AF_INET, 32, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {AF_INET, 33, -10, {}},
      {AF_INET, -1, -10, {}},
      {AF_INET6,
       65,
       0,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {AF_INET6, 128, 0, std::vector<uint8_t>(16, 0xFF)},
      {AF_INET6, 129, -10, {}},
      {5, 8, -73, {}},
  };
  for (const Case& c : cases) {
    uint8_t mask[16];
    // The fill pattern makes a byte that the helper leaves unwritten show up, most of all where
    // zero is expected.
    std::memset(mask, 0xAA, sizeof mask);
    ASSERT_EQ(snmp_prefix_to_mask(mask, c.family, c.prefix), c.rc) << c.prefix;
    if (c.rc != 0) continue;
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + c.mask.size()), c.mask) << c.prefix;
    EXPECT_EQ(snmp_mask_to_prefix(mask, c.family), c.prefix);
  }
  // Counting stops after the first byte that is not all ones.
  const uint8_t holed[4] = {0xFF, 0xC0, 0xFF, 0xFF};
  // FF adds 8 and C0 adds 2, which makes 10; the two full bytes behind them are not counted.
  EXPECT_EQ(snmp_mask_to_prefix(holed, AF_INET), 10);
  EXPECT_EQ(snmp_mask_to_prefix(holed, 5), -73);
  EXPECT_EQ(snmp_mask_to_prefix(nullptr, AF_INET), -69);
  EXPECT_EQ(snmp_prefix_to_mask(nullptr, AF_INET, 8), -69);

  const uint8_t a[4] = {10, 1, 2, 3};
  const uint8_t mask[4] = {0xFF, 0xFF, 0xF0, 0};
  uint8_t out[4];
  ASSERT_EQ(snmp_mask_bytes(out, a, mask, 4), 0);
  // In the third byte 2 and F0 share no bit, so it becomes 0, and the fourth is cleared by its
  // zero mask.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 1, 0, 0}));
  EXPECT_EQ(snmp_mask_bytes(out, a, mask, 0), -70);
  EXPECT_EQ(snmp_mask_bytes(out, nullptr, mask, 4), -69);
}

TEST(SnmpManagerAddress, MappedAddressesAndFamilies) {
  const uint8_t v4[4] = {1, 2, 3, 4};
  uint8_t mapped[16];
  ASSERT_EQ(snmp_map_ipv4_to_ipv6(mapped, v4), 0);
  char text[65];
  EXPECT_STREQ(snmp_address_bytes_to_string(AF_INET6, mapped, text, sizeof text), "::ffff:1.2.3.4");
  EXPECT_EQ(snmp_is_ipv4_mapped(mapped), 1);
  // The address ::1 also starts with ten zero bytes, but lacks the two FF bytes that mark a mapped
  // address.
  uint8_t loopback[16] = {};
  loopback[15] = 1;
  EXPECT_EQ(snmp_is_ipv4_mapped(loopback), 0);
  EXPECT_EQ(snmp_is_ipv4_mapped(nullptr), -69);

  snmpTransportAddress record{};
  for (uint32_t family : {0u, 1u, 2u, 5u}) {
    record.family = family;
    EXPECT_EQ(snmp_address_family_valid(&record), family == 1 || family == 2) << family;
  }
  EXPECT_EQ(snmp_address_family_valid(nullptr), -69);
  record.family = 5;
  EXPECT_STREQ(snmp_address_to_string(&record), "<invalid>");
  // Even a record compared with itself gives -73, so the family check comes before any finding of
  // equality.
  EXPECT_EQ(snmp_address_equal(&record, &record), -73);
}

}  // namespace
}  // namespace gnxhost
