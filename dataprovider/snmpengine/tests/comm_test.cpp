// The communication layer: UDP handles on both address families, send and await.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "gnxhost/snmp_comm.h"
#include "gnxhost/snmp_engine.h"

using namespace gnxhost;

namespace {

class SnmpComm : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(snmp_comm_init(SNMP_COMM_DOMAIN_UDP), 0); }
  void TearDown() override { snmp_comm_term(3); }

  static uint32_t Endpoint(const char* source_host = nullptr) {
    snmp_comm_addr r;
    EXPECT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &r), 0);
    if (source_host) r.source_host = source_host;
    uint32_t handle = kSnmpInvalidHandle;
    EXPECT_EQ(create_snmp_communication_handle(&r, &handle), 0);
    return handle;
  }
  static uint16_t Port(uint32_t handle) {
    snmp_comm_addr r;
    EXPECT_TRUE(snmp_comm_handle_record(handle, &r));
    return ntohs(r.source_port);
  }
  static int32_t SendTo(uint32_t from, const char* host, uint16_t port, const std::string& text) {
    snmp_comm_addr to;
    init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &to);
    to.destination_host = host;
    to.destination_port = port;
    return send_snmp_communication_data_to(from, &to, reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<uint32_t>(text.size()));
  }
};

TEST_F(SnmpComm, EphemeralDualStackEndpoint) {
  uint32_t h = Endpoint();
  EXPECT_EQ(h & kSnmpHandleClassMask, 0x03000000u);
  snmp_comm_addr r;
  ASSERT_TRUE(snmp_comm_handle_record(h, &r));
  EXPECT_NE(r.source_port, 0);
  EXPECT_GE(r.socket, 0);
  EXPECT_GE(r.socket6, 0);
  EXPECT_EQ(r.source_address.family, SNMP_FAMILY_IPV4);
  int v6only = 0;
  socklen_t length = sizeof v6only;
  getsockopt(r.socket6, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length);
  EXPECT_EQ(v6only, 1);
}

TEST_F(SnmpComm, NamedSourceHostIsTheOnlyBinding) {
  uint32_t h = Endpoint("127.0.0.1");
  snmp_comm_addr r;
  ASSERT_TRUE(snmp_comm_handle_record(h, &r));
  EXPECT_GE(r.socket, 0);
  EXPECT_EQ(r.socket6, -1);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(r.socket, reinterpret_cast<sockaddr*>(&bound), &length);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  // It cannot reach IPv6 peers.
  EXPECT_EQ(SendTo(h, "::1", 9, "x"), SNMP_COMM_IO_ERROR);
}

TEST_F(SnmpComm, ExchangeOverBothFamilies) {
  uint32_t a = Endpoint(), b = Endpoint();
  struct Case {
    const char* host;
    uint32_t family;
  } cases[] = {{"127.0.0.1", SNMP_FAMILY_IPV4}, {"::1", SNMP_FAMILY_IPV6}};
  for (const Case& c : cases) {
    ASSERT_EQ(SendTo(a, c.host, Port(b), "ping"), 0) << c.host;
    uint32_t which = 0;
    uint8_t* buffer = nullptr;
    uint32_t received = 0;
    ASSERT_EQ(await_snmp_communication_data(&which, 2, &buffer, 0, &received), SNMP_COMM_RECEIVED) << c.host;
    EXPECT_EQ(which, b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), received), "ping");
    snmp_comm_addr r;
    ASSERT_TRUE(snmp_comm_handle_record(b, &r));
    EXPECT_EQ(r.destination_address.family, c.family) << c.host;  // IPv4 peers stay IPv4
    EXPECT_EQ(ntohs(r.destination_port), Port(a));
    // The answer goes back to the sender.
    ASSERT_EQ(send_snmp_communication_data(b, reinterpret_cast<const uint8_t*>("pong"), 4), 0);
    uint8_t own[16];
    uint8_t* mine = own;
    uint32_t handle = a;
    ASSERT_EQ(await_snmp_communication_data(&handle, 2, &mine, sizeof own, &received), SNMP_COMM_RECEIVED);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(own), received), "pong");
  }
}

TEST_F(SnmpComm, AwaitTimeoutsAndEmptyDatagrams) {
  uint32_t a = Endpoint();
  uint32_t handle = a;
  uint8_t* buffer = nullptr;
  uint32_t received = 99;
  EXPECT_EQ(await_snmp_communication_data(&handle, 0, &buffer, 0, &received), SNMP_COMM_TIMEOUT);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(await_snmp_communication_data(&handle, -5, &buffer, 0, &received), SNMP_COMM_INVALID_TIMEOUT);
  ASSERT_EQ(SendTo(a, "127.0.0.1", Port(a), ""), 0);
  EXPECT_EQ(await_snmp_communication_data(&handle, 2, &buffer, 0, &received), SNMP_COMM_EOF);
  handle = 0x20000001;
  EXPECT_EQ(await_snmp_communication_data(&handle, 0, &buffer, 0, &received), SNMP_COMM_DOMAIN_UNKNOWN);
}

TEST_F(SnmpComm, HandlesAndRefusals) {
  uint32_t a = Endpoint();
  EXPECT_EQ(send_snmp_communication_data(a, reinterpret_cast<const uint8_t*>("x"), 1), SNMP_COMM_NO_DESTINATION);
  EXPECT_EQ(close_snmp_communication_handle(a), 0);
  EXPECT_EQ(send_snmp_communication_data(a, reinterpret_cast<const uint8_t*>("x"), 1), SNMP_COMM_INVALID_HANDLE);
  EXPECT_EQ(close_snmp_communication_handle(0x20000000), SNMP_COMM_INVALID_HANDLE);
  snmp_comm_addr tcp;
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_TCP, &tcp), 0);
  uint32_t handle;
  EXPECT_EQ(create_snmp_communication_handle(&tcp, &handle), SNMP_COMM_NO_PORT);
  snmp_comm_addr bad;
  EXPECT_EQ(init_snmp_comm_addr(4, &bad), SNMP_COMM_NOT_INITIALIZED);
  EXPECT_STREQ(snmp_comm_error_text(5), "Unknown Error");
  EXPECT_STREQ(snmp_comm_error_text(-99), "Unknown Error");
  EXPECT_STREQ(snmp_comm_error_text(-9), "Timeout occured");
  EXPECT_STREQ(snmp_comm_error_text(-210), "SHQ cnnot map file");
}

TEST_F(SnmpComm, ErrorLinesFollowTheDebugMask) {
  uint32_t a = Endpoint("127.0.0.1");
  testing::internal::CaptureStdout();
  EXPECT_EQ(SendTo(a, "::1", 9, "x"), SNMP_COMM_IO_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  snmp_set_global_option(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SendTo(a, "::1", 9, "x"), SNMP_COMM_IO_ERROR);
  std::string line = testing::internal::GetCapturedStdout();
  snmp_set_global_option(0);
  EXPECT_NE(line.find("] snmp_comm_ip ("), std::string::npos) << line;
  EXPECT_NE(line.find("): send_snmp_communication_data_to() error=-7 (I/O error detected)\n"), std::string::npos) << line;
}

TEST_F(SnmpComm, HandleForAnAddressPairIsMadeOnce) {
  snmp_comm_addr source, destination;
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &source), 0);
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &destination), 0);
  source.source_port = htons(1162);
  source.source_address = snmp_string_to_address("127.0.0.1");
  destination.destination_port = htons(162);
  destination.destination_address = snmp_string_to_address("10.0.0.5");
  uint32_t first = 0, second = 0;
  ASSERT_EQ(create_handle_if_not_existing(0x02000000, &source, &destination, std::malloc(8), &first), 0);
  EXPECT_EQ(first & kSnmpHandleClassMask, 0x02000000u);
  EXPECT_EQ(create_handle_if_not_existing(0x02000000, &source, &destination, nullptr, &second), SNMP_COMM_HANDLE_EXISTS);
  EXPECT_EQ(second, first);
  snmpCommDestId id;
  get_snmp_communication_dest_id(first, &id);
  uint16_t port;
  std::memcpy(&port, id.octets, 2);
  EXPECT_EQ(ntohs(port), 162);
  EXPECT_EQ(id.octets[4], SNMP_FAMILY_IPV4);
  EXPECT_EQ(id.octets[8], 10);
  EXPECT_EQ(id.octets[11], 5);
  EXPECT_EQ(close_snmp_communication_handle(first), 0);
  snmp_comm_addr bad = source;
  bad.domain = 4;
  EXPECT_EQ(create_handle_if_not_existing(0x02000000, &bad, &destination, nullptr, &second), SNMP_COMM_DOMAIN_NOT_SUPPORTED);
}

}  // namespace
