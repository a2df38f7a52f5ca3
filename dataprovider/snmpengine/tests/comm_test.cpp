// The communication layer: UDP handles on both address families, send and await.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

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

// What the layer prints while the debug mask is set, with the mask cleared afterwards.
std::string PrintedUnderMask(uint32_t mask, const std::function<void()>& action) {
  snmp_set_global_option(mask);
  testing::internal::CaptureStdout();
  action();
  std::string out = testing::internal::GetCapturedStdout();
  snmp_set_global_option(0);
  return out;
}

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

// Each bit of the debug mask turns on its own lines: the bound ports (2), the request,
// done and detail traces with the record addresses (4), the list lock (16).
TEST_F(SnmpComm, OutputLinesFollowTheirMaskBits) {
  enum Action { kCreate, kConnect, kAwaitNothing, kReceive };
  struct Case {
    const char* name;
    uint32_t mask;
    Action action;
    std::vector<std::string> shown;  // "{port}" stands for the handle's port, "{handle}" for the handle
    std::vector<std::string> hidden;
  } cases[] = {
      {"nothing at mask 0", 0, kCreate, {}, {"IP: Bound", "request for domain", "list lock"}},
      {"bound ports", 2, kCreate,
       {"IP: Bound fd ", " to address 0.0.0.0 port {port}\n", " to address :: port {port}\n"},
       {"request for domain", "list lock", "ip-source address"}},
      {"create traces", 4, kCreate,
       {"create_snmp_communication_handle() request for domain 2\n",
        "create_snmp_communication_handle() done with result 0\n",
        "setup_udp_port at line: ",
        "\tip-source address:\n\t\taddress: 0.0.0.0 \n\t\tport:    {port}\n",
        "\tip-destination address:\n\t\taddress: "},
       {"IP: Bound", "list lock"}},
      {"connect traces", 4, kConnect,
       {"connect_snmp_communication_handle() request for domain 2\n",
        "connect_snmp_communication_handle() done with result 0\n"},
       {"create_snmp_communication_handle()"}},
      {"await traces", 4, kAwaitNothing,
       {"await_snmp_communication_data(), handle {handle}, timeout=0, data_p=(nil)\n",
        "await_snmp_communication_data() done with result -9\n"},
       {"recvfrom got"}},
      {"receive traces", 4, kReceive,
       {"await_snmp_communication_data_ip(): recvfrom got 4 bytes\n",
        "await_snmp_communication_data() done with result 3\n"},
       {"list lock"}},
      {"lock traces", 16, kCreate,
       {": snmp_comm_list (", "list lock obtained\n", "list lock released\n"},
       {"request for domain", "IP: Bound"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t handle = kSnmpInvalidHandle;
    std::string out = PrintedUnderMask(c.mask, [&] {
      snmp_comm_addr r;
      init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &r);
      uint8_t* buffer = nullptr;
      uint32_t received = 0;
      switch (c.action) {
        case kCreate:
          EXPECT_EQ(create_snmp_communication_handle(&r, &handle), 0);
          break;
        case kConnect:
          EXPECT_EQ(connect_snmp_communication_handle(&r, &handle), 0);
          break;
        case kAwaitNothing:
          handle = Endpoint();
          EXPECT_EQ(await_snmp_communication_data(&handle, 0, &buffer, 0, &received), SNMP_COMM_TIMEOUT);
          break;
        case kReceive:
          handle = Endpoint();
          EXPECT_EQ(SendTo(handle, "127.0.0.1", Port(handle), "ping"), 0);
          EXPECT_EQ(await_snmp_communication_data(&handle, 2, &buffer, 0, &received), SNMP_COMM_RECEIVED);
          break;
      }
    });
    char handle_text[16];
    std::snprintf(handle_text, sizeof handle_text, "%8.8X", handle);
    for (const std::string& want : c.shown) {
      std::string text = Replaced(Replaced(want, "{port}", std::to_string(Port(handle))), "{handle}", handle_text);
      EXPECT_NE(out.find(text), std::string::npos) << "missing: " << text << "\nin:\n" << out;
    }
    for (const std::string& unwanted : c.hidden) EXPECT_EQ(out.find(unwanted), std::string::npos) << out;
    if (c.mask == 0) EXPECT_EQ(out, "");
    // Every trace line starts with the time of day, the thread and the module with its line.
    static const std::regex kTraceLine(R"(^\[[ 0-9]{2}:[ 0-9]{2}:[ 0-9]{2}\] \([0-9]+\): snmp_comm(_ip|_list)? \([0-9]+\) )");
    size_t begin = 0, lines = 0;
    while (begin < out.size()) {
      size_t end = out.find('\n', begin);
      std::string line = out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      begin = end == std::string::npos ? out.size() : end + 1;
      if (line.empty() || line[0] == '\t') continue;  // continuation of the record trace
      ++lines;
      EXPECT_TRUE(std::regex_search(line, kTraceLine)) << line;
    }
    if (c.mask != 0) EXPECT_GT(lines, 0u);
    close_snmp_communication_handle(handle);
  }
}

// The four further classes have lists, but every operation on a handle of theirs, like
// one of a class without a list, answers "Invalid Handle".
TEST_F(SnmpComm, FurtherClassesAnswerInvalidHandle) {
  const uint8_t x = 'x';
  snmp_comm_addr to;
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &to), 0);
  to.destination_host = "127.0.0.1";
  to.destination_port = 9;
  struct Case {
    uint32_t handle;
    bool has_list;
  } cases[] = {{0x20000001, true}, {0x30000001, true}, {0x40000001, true}, {0x50000001, true}, {0x07000001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    EXPECT_EQ(close_snmp_communication_handle(c.handle), SNMP_COMM_INVALID_HANDLE);
    EXPECT_EQ(send_snmp_communication_data(c.handle, &x, 1), SNMP_COMM_INVALID_HANDLE);
    EXPECT_EQ(send_snmp_communication_data_to(c.handle, &to, &x, 1), SNMP_COMM_INVALID_HANDLE);
    uint32_t handle = c.handle;
    uint8_t* buffer = nullptr;
    uint32_t received = 0;
    EXPECT_EQ(await_snmp_communication_data(&handle, 0, &buffer, 0, &received), SNMP_COMM_INVALID_HANDLE);
    int socket = 7;
    EXPECT_EQ(get_snmp_communication_descriptor(c.handle, &socket), SNMP_COMM_INVALID_HANDLE);
    EXPECT_EQ(socket, 0);
    std::string out = PrintedUnderMask(1, [&] {
      snmpCommDestId id;
      std::memset(id.octets, 0xAA, sizeof id.octets);
      get_snmp_communication_dest_id(c.handle, &id);
      EXPECT_EQ(id.octets[0], 0);
      snmp_comm_addr record;
      EXPECT_FALSE(snmp_comm_handle_record(c.handle, &record));
    });
    EXPECT_NE(out.find("get_snmp_communication_dest_id() error=-8 (Invalid Handle)\n"), std::string::npos) << out;
    // The element lookup searches the lists of the seven classes and reports any other.
    EXPECT_EQ(out.find("get_snmp_comm_addr_elem() error=-8 (Invalid Handle)\n") == std::string::npos, c.has_list)
        << out;
  }
  // A handle for an address pair goes into a list of one of the seven classes only.
  snmp_comm_addr source;
  ASSERT_EQ(init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &source), 0);
  source.source_port = htons(1162);
  source.source_address = snmp_string_to_address("127.0.0.1");
  to.destination_port = htons(162);
  to.destination_address = snmp_string_to_address("127.0.0.1");
  uint32_t handle = 0;
  EXPECT_EQ(create_handle_if_not_existing(0x20000000, &source, &to, nullptr, &handle), 0);
  EXPECT_EQ(create_handle_if_not_existing(0x20000000, &source, &to, nullptr, &handle), SNMP_COMM_HANDLE_EXISTS);
  EXPECT_EQ(create_handle_if_not_existing(0x07000000, &source, &to, nullptr, &handle), SNMP_COMM_UNDEFINED);
  EXPECT_EQ(handle, kSnmpInvalidHandle);
}

}  // namespace
