// The core together with the socket layer in the shared library QTR: the
// built-in families and the socket transports are there after the set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qtr/qtr.h"

namespace {

std::vector<std::string> Transports() {
  uint16_t codes[32];
  uint32_t count = 32;
  EXPECT_EQ(QTR1_EnumTransports(&count, codes), QTR1_STC_OK);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    char text[32];
    uint32_t size = sizeof text;
    if (QTR1_ProtseqToString(codes[i], text, &size) == QTR1_STC_OK) names.emplace_back(text, size);
  }
  return names;
}

TEST(TrcoreWithSockets, SocketTransportsRegisterInPreferenceOrder) {
  std::vector<std::string> names = Transports();
  // Newest registration first: the IPv4 family's udp and tcp before IPv6's.
  std::vector<std::string> socket_names;
  for (const std::string& name : names)
    if (name == "ip.udp" || name == "ip.tcp" || name == "ip6.udp" || name == "ip6.tcp")
      socket_names.push_back(name);
  EXPECT_EQ(socket_names, (std::vector<std::string>{"ip.udp", "ip.tcp", "ip6.udp", "ip6.tcp"}));
  struct Case {
    const char* text;
    uint16_t code;
  };
  for (Case c : {Case{"ip.tcp", 0x0012}, Case{"socket/ip.tcp", 0x0092}, Case{"ip", 0x0002},
                 Case{"ip6.udp", 0x0004}}) {
    uint16_t code = 0;
    EXPECT_EQ(QTR1_StringToProtseq(c.text, static_cast<uint32_t>(strlen(c.text)), &code),
              QTR1_STC_OK)
        << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST(TrcoreWithSockets, SecureProtocolsDoNotExistWithoutTheSslModule) {
  // No SSL module is loaded: ssl and spipe are neither named, described nor listed.
  struct Case {
    const char* text;
    uint16_t code;
  };
  for (Case c : {Case{"ip.ssl", 0x0032}, Case{"ip.spipe", 0x0042}, Case{"ip6.ssl", 0x0034},
                 Case{"ip6.spipe", 0x0044}}) {
    uint16_t code = 0;
    EXPECT_NE(QTR1_StringToProtseq(c.text, static_cast<uint32_t>(strlen(c.text)), &code), QTR1_STC_OK)
        << c.text;
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    EXPECT_EQ(QTR1_QueryProtseq(c.code, &record, sizeof record), QTR1_STC_PROTSEQPROTOCOLINVALID) << c.text;
    EXPECT_EQ(record.interfaces, 0u) << c.text;
    uint8_t address[64];
    uint32_t length = sizeof address;
    std::string text = std::string(c.text) + ":#127.0.0.1";
    EXPECT_NE(QTR1_StringToAddress(0, text.data(), static_cast<uint32_t>(text.size()), 443, address, &length),
              QTR1_STC_OK)
        << c.text;
  }
  uint16_t protocols[32];
  uint32_t count = 32;
  ASSERT_EQ(QTR1_EnumProtocols(&count, protocols, 1), QTR1_STC_OK);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t protocol = protocols[i] & QTR1_PROTSEQ_PROTOCOL_MASK;
    EXPECT_TRUE(protocol != 0x30 && protocol != 0x40) << std::hex << protocols[i];
  }
  EXPECT_GT(count, 0u);
}

TEST(TrcoreWithSockets, IpAddressesConvertThroughTheFamilyVectors) {
  uint8_t record[64];
  uint32_t length = sizeof record;
  const char text[] = "ip.udp:#10.0.0.1[1918]";
  ASSERT_EQ(QTR1_StringToAddress(0, text, sizeof text - 1, 0, record, &length), QTR1_STC_OK);
  EXPECT_EQ(length, 16u);
  uint16_t code;
  memcpy(&code, record, 2);
  EXPECT_EQ(code, 2);
  char back[64];
  uint32_t back_length = sizeof back;
  uint32_t endpoint = 0;
  ASSERT_EQ(QTR1_AddressToString(record, length, back, &back_length, &endpoint), QTR1_STC_OK);
  EXPECT_EQ(std::string(back, back_length), "ip.udp:#10.0.0.1");
  EXPECT_EQ(endpoint, 1918u);
  length = sizeof record;
  const char pipe_text[] = "ip.tcp:#10.0.0.1[1918]";
  ASSERT_EQ(QTR1_StringToAddress(0, pipe_text, sizeof pipe_text - 1, 0, record, &length),
            QTR1_STC_OK);
  EXPECT_EQ(length, 18u);
}

TEST(TrcoreWithSockets, DatagramsTravelOverLoopback) {
  QTR1_server_t* server = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&server, 1024, 0, 0, 0), QTR1_STC_OK);
  // Bound on the loopback interface that the interface list selects.
  uint16_t codes[128];
  uint32_t count = 128;
  ASSERT_EQ(QTR1_EnumInterfaces(&count, codes), QTR1_STC_OK);
  uint16_t loopback = 0;
  for (uint32_t i = 0; i < count && loopback == 0; ++i)
    if ((codes[i] & 0x7F) == 0x0002) loopback = codes[i];
  ASSERT_NE(loopback, 0);
  uint8_t bound[64];
  uint32_t bound_length = sizeof bound;
  ASSERT_EQ(QTR1_ServerBind(server, loopback, 0, nullptr, bound, &bound_length), QTR1_STC_OK);
  char bound_text[64];
  uint32_t bound_text_length = sizeof bound_text;
  ASSERT_EQ(QTR1_AddressToString(bound, bound_length, bound_text, &bound_text_length, nullptr),
            QTR1_STC_OK);
  EXPECT_EQ(std::string(bound_text, bound_text_length), "ip.udp:#127.0.0.1");
  uint32_t port = 0;
  ASSERT_EQ(QTR1_ExtractEndpoint(bound, bound_length, &port), QTR1_STC_OK);
  std::string target = "ip.udp:#127.0.0.1[" + std::to_string(port) + "]";
  uint8_t address[64];
  uint32_t length = sizeof address;
  ASSERT_EQ(QTR1_StringToAddress(0, target.data(), static_cast<uint32_t>(target.size()), 0,
                                 address, &length),
            QTR1_STC_OK);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, address, length, 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(client, "ping", 4), QTR1_STC_OK);
  std::string received;
  for (int pass = 0; pass < 10 && received.empty(); ++pass) {
    uint32_t count = 0;
    QTR1_event_t* events = nullptr;
    ASSERT_EQ(QTR1_ServerListen(server, 0, &count, &events, 5), QTR1_STC_OK);
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      received.assign(reinterpret_cast<char*>(buffer->data), buffer->length);
    }
  }
  EXPECT_EQ(received, "ping");
  QTR1_Drop(client);
  QTR1_ServerDelete(server);
}

}  // namespace
