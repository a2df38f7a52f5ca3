// Socket creation from port pools, host names and address printing.

#include <gtest/gtest.h>

#include <string>

#include "socket_fixture.h"

using namespace qtrb_test;

namespace {

// A ring of endpoints as the transport configuration makes them.
struct Pool {
  QTR1_epn_t nodes[3];
  QTR1_epn_t* current;
  Pool(uint16_t a, uint16_t b, uint16_t c) {
    nodes[0] = {&nodes[1], a};
    nodes[1] = {&nodes[2], b};
    nodes[2] = {&nodes[0], c};
    current = &nodes[0];
  }
};

// Three free ports, found by binding and letting go.
void free_ports(uint16_t (&ports)[3]) {
  for (uint16_t& port : ports) {
    sockaddr_in address{};
    QTRB_asd_t* probe = bound_descriptor(QTRB_STREAM, &address);
    port = ntohs(address.sin_port);
    QTRB_SocketDestroy(probe);
  }
}

TEST(NewSocket, PoolTriesEachPortOnceAndRemembersWhereItStopped) {
  uint16_t ports[3];
  free_ports(ports);
  sockaddr_in address{};
  QTRB_asd_t* taken[2];
  for (int i = 0; i < 2; ++i) {
    address = loopback4(ports[i]);
    QTR1_ad_t ad{sizeof address, &address};
    ASSERT_EQ(0u, QTRB_NewSocket(&taken[i], &qtrb::anchor().ipv4, &ad, nullptr, QTRB_STREAM,
                                 QTRB_LISTENING));
  }

  Pool pool(ports[0], ports[1], ports[2]);
  address = loopback4();
  QTR1_ad_t ad{sizeof address, &address};
  QTRB_asd_t* bound = nullptr;
  ASSERT_EQ(0u, QTRB_NewSocket(&bound, &qtrb::anchor().ipv4, &ad, &pool.current, QTRB_STREAM,
                               QTRB_LISTENING));
  EXPECT_EQ(ports[2], ntohs(address.sin_port));
  EXPECT_EQ(&pool.nodes[0], pool.current) << "the ring stops after the node that bound";

  // All three taken: the pool is exhausted and the ring turned once.
  pool.current = &pool.nodes[1];
  QTRB_asd_t* none = reinterpret_cast<QTRB_asd_t*>(1);
  EXPECT_EQ(
      QTR1_STC_ENDPOINTPOOLEXHAUSTED,
      QTRB_NewSocket(&none, &qtrb::anchor().ipv4, &ad, &pool.current, QTRB_STREAM, QTRB_LISTENING));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(&pool.nodes[1], pool.current);
  for (QTRB_asd_t* asd : {taken[0], taken[1], bound}) QTRB_SocketDestroy(asd);
}

TEST(HostNames, NumericTextNeedsNoLookup) {
  QTRB_slot_t slots[4];
  struct Case {
    const char* name;
    uint16_t family;
    const char* printed;
  } cases[] = {
      {"*", AF_INET, "*"},
      {"10.1.2.3", AF_INET, "10.1.2.3"},
      {"*", AF_INET6, "::0"},
      {"fe80::1%4", AF_INET6, "FE80::1%4"},
      {"localhost", AF_INET, "127.0.0.1"},  // resolved; its duplicates fold into one slot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(1u, QTRB_HostByName(&qtrb::anchor().lock, c.name, 4, slots, c.family));
    char text[64];
    QTRB_AddrToString(slots[0], text, sizeof text);
    EXPECT_EQ(c.printed, std::string(text));
  }
  EXPECT_EQ(0u, QTRB_HostByName(&qtrb::anchor().lock, "10.1.2.3", 0, slots, AF_INET));
  EXPECT_EQ(0u, QTRB_HostByName(&qtrb::anchor().lock, "no-such-host.invalid", 4, slots, AF_INET));
}

TEST(HostNames, FromNameLimitsTheLength) {
  QTR1_avt_t vector{};
  vector.family_data = &qtrb::anchor().ipv4;
  sockaddr_in out{};
  QTR1_ad_t ad{sizeof out, &out};
  std::string name(255, 'a');
  EXPECT_EQ(QTR1_STC_NAMENOTFOUND, QTRB_FromName(&vector, name.c_str(), 255, &ad))
      << "looked up, not found";
  name.push_back('a');
  EXPECT_EQ(QTR1_STC_BUFTOOLARGE, QTRB_FromName(&vector, name.c_str(), 256, &ad));
  ASSERT_EQ(0u, QTRB_FromName(&vector, "127.0.0.1", 9, &ad));
  EXPECT_EQ(16u, ad.length);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), out.sin_addr.s_addr);
}

TEST(HostNames, ToNameCutsALongNameToTheBuffer) {
  sockaddr_in loopback = loopback4();
  QTR1_ad_t ad{sizeof loopback, &loopback};
  char full[256];
  uint32_t size = sizeof full;
  if (QTRB_ToName(&ad, full, &size) != 0) GTEST_FAIL() << "127.0.0.1 has no name on this host";
  EXPECT_EQ(std::strlen(full), size);
  ASSERT_GT(size, 3u);
  char cut[4];
  size = sizeof cut;
  ASSERT_EQ(0u, QTRB_ToName(&ad, cut, &size));
  EXPECT_EQ(std::string(full, 3), std::string(cut));
  EXPECT_EQ(3u, size) << "the size is the length of the text written";
}

TEST(AddressText, PortFollowsWhenItFits) {
  struct Case {
    sockaddr_in address;
    uint32_t size;
    const char* text;
  } cases[] = {
      {loopback4(1918), 64, "127.0.0.1:1918"},
      {loopback4(0), 64, "127.0.0.1"},
      {loopback4(1918), 15, "127.0.0.1"},  // no room for the port
      {loopback4(1918), 16, "127.0.0.1:1918"},
      {loopback4(1918), 9, ""},  // not even the address fits
  };
  cases[1].address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(1918);
  for (const Case& c : cases) {
    char text[64];
    QTRB_AddrToString(&c.address, text, c.size);
    EXPECT_EQ(c.text, std::string(text)) << c.size;
  }
  char text[64];
  QTRB_AddrToString(&any, text, sizeof text);
  EXPECT_EQ("*:1918", std::string(text));
}

}  // namespace
