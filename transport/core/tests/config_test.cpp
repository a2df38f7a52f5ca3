// The transport setting (QTR_TRANSPORT): transport order, keyword scopes,
// the built-in keywords, and the configuration and query calls. Each case
// runs in its own process, so each sets its own environment before the
// set-up is bound.
#include <cstdlib>
#include <string>
#include <vector>

#include "configuration.h"
#include "core_fixture.h"
#include "qtest/trace_capture.h"

namespace {

using namespace coretest;

// ip and ip6 with tcp, udp and pipe, registered in the socket layer's order.
void RegisterIpTransports() {
  ASSERT_EQ(memnet::RegisterFamily(2, "ip"), QTR1_STC_OK);
  ASSERT_EQ(memnet::RegisterFamily(4, "ip6"), QTR1_STC_OK);
  for (uint16_t family : {4, 2}) {
    ASSERT_EQ(memnet::RegisterTransport(family | 0x10, "tcp", "socket", memnet::Kind::kConnection),
              QTR1_STC_OK);
    ASSERT_EQ(memnet::RegisterTransport(family | 0x00, "udp", "socket", memnet::Kind::kDatagram),
              QTR1_STC_OK);
    ASSERT_EQ(memnet::RegisterTransport(family | 0x20, "pipe", "socket", memnet::Kind::kDatagram),
              QTR1_STC_OK);
  }
}

void UseSetting(const char* name, const char* value) {
  unsetenv("QTR_TRANSPORT");
  unsetenv("QRP_FAMILIES");
  if (value) setenv(name, value, 1);
}

std::vector<std::string> TransportOrder() {
  uint16_t codes[16];
  uint32_t count = 16;
  EXPECT_EQ(QTR1_EnumTransports(&count, codes), QTR1_STC_OK);
  std::vector<std::string> order;
  for (uint32_t i = 0; i < count; ++i) {
    char text[32];
    uint32_t size = sizeof text;
    QTR1_ProtseqToString(codes[i], text, &size);
    order.emplace_back(text, size);
  }
  return order;
}

bool Disabled(uint16_t protseq) {
  QTR1_queryprotseq_t query;
  return QTR1_QueryProtseq(protseq, &query, sizeof query) == QTR1_STC_TRANSPORTDISABLED;
}

struct OrderCase {
  const char* setting;
  std::vector<std::string> order;
};

class TrcoreSettingOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TrcoreSettingOrder, TransportsMoveForwardAsNamed) {
  UseSetting("QTR_TRANSPORT", GetParam().setting);
  RegisterIpTransports();
  EXPECT_EQ(TransportOrder(), GetParam().order) << GetParam().setting;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrcoreSettingOrder,
    ::testing::Values(
        OrderCase{"", {"ip.pipe", "ip.udp", "ip.tcp", "ip6.pipe", "ip6.udp", "ip6.tcp"}},
        OrderCase{"ip.tcp ip6.udp",
                  {"ip.tcp", "ip6.udp", "ip.pipe", "ip.udp", "ip6.pipe", "ip6.tcp"}},
        OrderCase{"+ipv6", {"ip6.pipe", "ip6.udp", "ip6.tcp", "ip.pipe", "ip.udp", "ip.tcp"}},
        OrderCase{"+ipv6 +ipv4 ip6.tcp",
                  {"ip6.pipe", "ip6.udp", "ip6.tcp", "ip.pipe", "ip.udp", "ip.tcp"}},
        OrderCase{"+ipv6 ip.tcp ip6.pipe",
                  {"ip6.pipe", "ip6.udp", "ip6.tcp", "ip.tcp", "ip.pipe", "ip.udp"}},
        OrderCase{"ip.udp ip.udp ip.tcp",
                  {"ip.udp", "ip.tcp", "ip.pipe", "ip6.pipe", "ip6.udp", "ip6.tcp"}},
        OrderCase{"+ipv4x nosuch.udp ip6.tcp",
                  {"ip6.tcp", "ip.pipe", "ip.udp", "ip.tcp", "ip6.pipe", "ip6.udp"}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(TrcoreSetting, FallbackSettingScopesKeywordsToTheTransportNamedBefore) {
  UseSetting("QRP_FAMILIES", "ip.pipe port:1918 use:y ip.udp use:n");
  RegisterIpTransports();
  EXPECT_EQ(TransportOrder(), (std::vector<std::string>{"ip.pipe", "ip.udp", "ip.tcp", "ip6.pipe",
                                                        "ip6.udp", "ip6.tcp"}));
  QTR1_keyvalue_t value{};
  ASSERT_EQ(QTR1_ConfigTransport(0x0022, "port", &value), QTR1_STC_OK);
  EXPECT_EQ(value.type, QTR1_VALUE_NUMBER);
  EXPECT_EQ(value.first, 1918u);
  EXPECT_EQ(std::string(value.text, value.text_length), "1918");
  EXPECT_EQ(QTR1_ConfigTransport(0x0012, "port", &value), QTR1_STC_KEYWORDNOTFOUND);
  EXPECT_TRUE(Disabled(0x0002));
  EXPECT_FALSE(Disabled(0x0022));
  EXPECT_FALSE(Disabled(0x0012));
}

TEST(TrcoreSetting, AGlobalUseNoDisablesEveryTransport) {
  UseSetting("QTR_TRANSPORT", "use:n");
  RegisterIpTransports();
  for (uint16_t code : {0x02, 0x12, 0x22, 0x04, 0x14, 0x24}) EXPECT_TRUE(Disabled(code)) << code;
}

QTR1_stc_t CountCalls(uint16_t, void*, const QTR1_keyvalue_t*, void* user) {
  ++*static_cast<int*>(user);
  return QTR1_STC_OK;
}

TEST(TrcoreSetting, KeywordsAfterAnUnknownTransportAreIgnored) {
  UseSetting("QTR_TRANSPORT", "nosuch.tcp use:n - port:7");
  qtest::TraceCapture trace(nullptr);
  ASSERT_EQ(RAS1_Configure("FLOW STATE"), 0);
  RegisterIpTransports();
  EXPECT_FALSE(Disabled(0x0012));
  EXPECT_TRUE(trace.Has("keyword 'use' instance: 'n' (prior error)"));
  int calls = 0;
  EXPECT_EQ(QTR1_ConfigKeyword(0, "use", CountCalls, 0, &calls), QTR1_STC_KEYWORDVALUEIGNORED);
  EXPECT_EQ(calls, 0);
  // After "-" the scope is global again and the error is forgotten.
  EXPECT_EQ(QTR1_ConfigKeyword(0, "port", CountCalls, 0, &calls), QTR1_STC_OK);
  EXPECT_EQ(calls, 6);
}

TEST(TrcoreSetting, SyntaxErrorsAreSkipped) {
  UseSetting("QTR_TRANSPORT", ":1 port: ip.udp port:5");
  RegisterIpTransports();
  int calls = 0;
  EXPECT_EQ(QTR1_ConfigKeyword(0, "port", CountCalls, 0, &calls), QTR1_STC_OK);
  EXPECT_EQ(calls, 1);  // only the valid instance, for ip.udp
}

struct PoolCase {
  const char* setting;
  std::vector<uint32_t> ring;  // first endpoints of the ring, in order
  uint32_t size;
};

class TrcorePool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(TrcorePool, RangesFillTheEndpointRing) {
  UseSetting("QTR_TRANSPORT", GetParam().setting);
  RegisterIpTransports();
  QTR1_queryprotseq_t query;
  QTR1_QueryProtseq(0x0002, &query, sizeof query);  // opens ip.udp
  qtr::TCB* tcb = nullptr;
  ASSERT_EQ(qtr::Resolve(0x0002, nullptr, &tcb, nullptr), QTR1_STC_OK);
  std::vector<uint32_t> ring;
  if (QTR1_epn_t* first = tcb->pool) {
    QTR1_epn_t* node = first;
    do {
      ring.push_back(node->endpoint);
      node = node->next;
    } while (node != first);
  }
  EXPECT_EQ(ring.size(), GetParam().size);
  ring.resize(std::min<size_t>(ring.size(), GetParam().ring.size()));
  EXPECT_EQ(ring, GetParam().ring);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrcorePool,
    ::testing::Values(PoolCase{"ip.udp pool:1918-2941", {1918, 1919, 1920}, 1024},
                      PoolCase{"ip.udp pool:1918-2942", {}, 0},
                      PoolCase{"ip.udp pool:2000-1000", {2000}, 1},
                      PoolCase{"ip.udp pool:7 pool:5 pool:7", {7, 5}, 2},
                      PoolCase{"ip.udp pool:x", {}, 0}),
                    [](const auto& info) { return std::to_string(info.index); });

TEST(TrcoreSetting, ServerBindsTakeEndpointsFromThePool) {
  UseSetting("QTR_TRANSPORT", "ip.udp pool:3000-3001");
  RegisterIpTransports();
  QTR1_server_t* server = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&server, 64, 0, 0, 0), QTR1_STC_OK);
  std::vector<uint32_t> endpoints;
  for (int i = 0; i < 3; ++i) {
    uint8_t address[32];
    uint32_t length = sizeof address;
    QTR1_stc_t status = QTR1_ServerBind(server, 0x0002, 0, nullptr, address, &length);
    if (status != QTR1_STC_OK) {
      EXPECT_EQ(status, QTR1_STC_ENDPOINTPOOLEXHAUSTED);
      break;
    }
    uint32_t endpoint = 0;
    QTR1_ExtractEndpoint(address, length, &endpoint);
    endpoints.push_back(endpoint);
  }
  EXPECT_EQ(endpoints, (std::vector<uint32_t>{3000, 3001}));
  QTR1_ServerDelete(server);
}

TEST(TrcoreSetting, InterfaceLimitCapsTheInterfacesOfATransport) {
  UseSetting("QTR_TRANSPORT", "ip.udp iflimit:1");
  memnet::SetInterfaceCount(3);
  RegisterIpTransports();
  QTR1_queryprotseq_t query;
  ASSERT_EQ(QTR1_QueryProtseq(0x0002, &query, sizeof query), QTR1_STC_OK);
  EXPECT_EQ(query.interfaces, 1u);
  ASSERT_EQ(QTR1_QueryProtseq(0x0012, &query, sizeof query), QTR1_STC_OK);
  EXPECT_EQ(query.interfaces, 3u);
}

struct UnsupportedCase {
  const char* setting;
  int calls;
};

class TrcoreUnsupported : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(TrcoreUnsupported, KeywordsMarkedUnsupportedNeedTheSwitch) {
  UseSetting("QTR_TRANSPORT", GetParam().setting);
  RegisterIpTransports();
  int calls = 0;
  EXPECT_EQ(QTR1_ConfigKeyword(0, "secret", CountCalls,
                               QTR1_KEYWORD_UNSUPPORTED | QTR1_KEYWORD_RAW, &calls),
            QTR1_STC_OK);
  EXPECT_EQ(calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrcoreUnsupported,
                         ::testing::Values(UnsupportedCase{"secret:1", 0},
                                           UnsupportedCase{"unsupportedkeywords:y secret:1", 1},
                                           UnsupportedCase{
                                               "unsupportedkeywords:y unsupportedkeywords:n "
                                               "secret:1",
                                               0}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(TrcoreSettingValues, ValuesAreClassifiedByTheirText) {
  struct Case {
    const char* text;
    uint32_t type, first, second;
  };
  const Case cases[] = {
      {"1918", QTR1_VALUE_NUMBER, 1918, 0}, {"1918-2941", QTR1_VALUE_RANGE, 1918, 2941},
      {"2000-1000", QTR1_VALUE_NUMBER, 2000, 1000}, {"y", QTR1_VALUE_YES, 0, 0},
      {"n", QTR1_VALUE_NO, 0, 0},           {"yes", QTR1_VALUE_TEXT, 0, 0},
      {"12a", QTR1_VALUE_TEXT, 0, 0},       {"1-2-3", QTR1_VALUE_TEXT, 0, 0},
      {"Y", QTR1_VALUE_TEXT, 0, 0},
  };
  for (const Case& c : cases) {
    QTR1_keyvalue_t value = qtr::ParseValue(c.text, static_cast<uint32_t>(strlen(c.text)));
    EXPECT_EQ(value.type, c.type) << c.text;
    if (c.type >= QTR1_VALUE_NUMBER) {
      EXPECT_EQ(value.first, c.first) << c.text;
      EXPECT_EQ(value.second, c.second) << c.text;
    }
  }
}

struct RawCase {
  const char* value;
  bool parenthesised;
};

class TrcoreNewRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(TrcoreNewRaw, NumericIpHostsAreWrittenInParenthesesWhenAsked) {
  UseSetting("QTR_TRANSPORT", nullptr);
  setenv("QTR_NEWRAWIP4", GetParam().value, 1);
  RegisterIpTransports();
  std::string record = Record(0x0012, 10, 80);
  record[2] = 2;
  char text[64];
  uint32_t length = sizeof text;
  uint32_t endpoint = 0;
  ASSERT_EQ(QTR1_AddressToString(Bytes(record), Length(record), text, &length, &endpoint),
            QTR1_STC_OK);
  EXPECT_EQ(std::string(text, length), GetParam().parenthesised ? "ip.tcp:(10)" : "ip.tcp:#10");
  EXPECT_EQ(endpoint, 80u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrcoreNewRaw,
                         ::testing::Values(RawCase{"y", true}, RawCase{"ye", true},
                                           RawCase{"yes", true}, RawCase{"yess", false},
                                           RawCase{"no", false}, RawCase{"", false}),
                         [](const auto& info) { return std::to_string(info.index); });

// Configuration contexts and queries.
class TrcoreConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    UseSetting("QTR_TRANSPORT", "ip.tcp port:80 - port:99");
    RegisterIpTransports();
  }
};

std::vector<std::pair<uint16_t, uint32_t>>* initialised = nullptr;
void RecordInit(uint16_t protseq, uint32_t type, void* block) {
  initialised->emplace_back(protseq, type);
  memset(block, 0x5A, 56);
}

TEST_F(TrcoreConfig, ContextsHoldOneBlockPerTransport) {
  std::vector<std::pair<uint16_t, uint32_t>> calls;
  initialised = &calls;
  uint32_t handle = 9;
  EXPECT_EQ(QTR1_ConfigNew(&handle, 0, nullptr), QTR1_STC_INVALIDLENGTH);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(QTR1_ConfigNew(&handle, 50, RecordInit), QTR1_STC_OK);
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(calls.size(), 6u);
  // In the order of the transport list, which the setting starts with ip.tcp.
  EXPECT_EQ(calls[0], std::make_pair(uint16_t{0x12}, 11u));
  EXPECT_EQ(calls[1], std::make_pair(uint16_t{0x22}, 0u));
  void* udp = nullptr;
  void* tcp = nullptr;
  ASSERT_EQ(QTR1_ConfigQuery(handle, 0x0002, &udp), QTR1_STC_OK);
  ASSERT_EQ(QTR1_ConfigQuery(handle, 0x0012, &tcp), QTR1_STC_OK);
  qtr::TCB *udp_tcb = nullptr, *tcp_tcb = nullptr;
  qtr::Resolve(0x02, nullptr, &udp_tcb, nullptr);
  qtr::Resolve(0x12, nullptr, &tcp_tcb, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(udp) - static_cast<uint8_t*>(tcp),
            (int(udp_tcb->sequence) - int(tcp_tcb->sequence)) * 56);
  EXPECT_EQ(QTR1_ConfigQuery(0, 0x0002, &udp), QTR1_STC_BADCONFIGHANDLE);
  EXPECT_EQ(QTR1_ConfigQuery(2, 0x0002, &udp), QTR1_STC_BADCONFIGHANDLE);
  for (int i = 2; i <= 16; ++i) ASSERT_EQ(QTR1_ConfigNew(&handle, 8, nullptr), QTR1_STC_OK);
  EXPECT_EQ(QTR1_ConfigNew(&handle, 8, nullptr), QTR1_STC_TOOMANY);
}

struct Delivery {
  uint16_t protseq;
  void* target;
  uint32_t value;
};
std::vector<Delivery>* deliveries = nullptr;
QTR1_stc_t RecordDelivery(uint16_t protseq, void* target, const QTR1_keyvalue_t* value, void*) {
  deliveries->push_back(Delivery{protseq, target, value->first});
  return QTR1_STC_OK;
}

TEST_F(TrcoreConfig, KeywordsReachTheBlocksOfTheirTransports) {
  uint32_t handle = 0;
  ASSERT_EQ(QTR1_ConfigNew(&handle, 8, nullptr), QTR1_STC_OK);
  std::vector<Delivery> calls;
  deliveries = &calls;
  ASSERT_EQ(QTR1_ConfigKeyword(handle, "port", RecordDelivery, 0, nullptr), QTR1_STC_OK);
  // The local value for ip.tcp first, then the global one for all six.
  ASSERT_EQ(calls.size(), 7u);
  void* tcp_block = nullptr;
  QTR1_ConfigQuery(handle, 0x0012, &tcp_block);
  EXPECT_EQ(calls[0].protseq, 0x12);
  EXPECT_EQ(calls[0].target, tcp_block);
  EXPECT_EQ(calls[0].value, 80u);
  EXPECT_EQ(calls[6].value, 99u);
  calls.clear();
  ASSERT_EQ(QTR1_ConfigKeyword(0, "port", RecordDelivery, 0, nullptr), QTR1_STC_OK);
  EXPECT_EQ(calls[0].target, nullptr);  // no context: no target
  calls.clear();
  EXPECT_EQ(QTR1_ConfigKeyword(0, "absent", RecordDelivery, 0, nullptr), QTR1_STC_OK);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(QTR1_ConfigKeyword(5, "port", RecordDelivery, 0, nullptr), QTR1_STC_BADCONFIGHANDLE);
  EXPECT_EQ(QTR1_ConfigKeyword(0, "", RecordDelivery, 0, nullptr),
            QTR1_STC_ARGUMENTINCONSISTENCY);
  QTR1_keyvalue_t value{};
  ASSERT_EQ(QTR1_ConfigTransport(0x0012, "port", &value), QTR1_STC_OK);
  EXPECT_EQ(value.first, 80u);
  ASSERT_EQ(QTR1_ConfigTransport(0x0002, "port", &value), QTR1_STC_OK);
  EXPECT_EQ(value.first, 99u);
}

TEST_F(TrcoreConfig, QueriesFillOnlyTheFieldsThatFit) {
  uint32_t words[67];
  memset(words, 0xFF, sizeof words);
  ASSERT_EQ(QTR1_QueryImplementation(8, words), QTR1_STC_OK);
  EXPECT_EQ(words[0], 268u);
  EXPECT_EQ(words[1], 4000u);
  EXPECT_EQ(words[2], 0xFFFFFFFFu);  // beyond the size: untouched
  QTR1_queryimpl_t implementation;
  ASSERT_EQ(QTR1_QueryImplementation(sizeof implementation, &implementation), QTR1_STC_OK);
  EXPECT_STREQ(implementation.features, "portrimsp1 2006/01/01 portrim gateway");
  EXPECT_EQ(QTR1_QueryImplementation(2, words), QTR1_STC_BUFTOOSMALL);

  QTR1_querynetwork_t network;
  ASSERT_EQ(QTR1_QueryNetwork(sizeof network, &network), QTR1_STC_OK);
  EXPECT_EQ(network.length, 24u);
  EXPECT_EQ(network.families, 2u);
  EXPECT_EQ(network.transports, 6u);
  EXPECT_EQ(network.interfaces, 12u);
  EXPECT_EQ(network.address_size, 16u);
  EXPECT_EQ(network.protocols, 6u);

  uint32_t query[69];
  memset(query, 0xFF, sizeof query);
  EXPECT_EQ(QTR1_QueryProtseq(0x0012, query, 0), QTR1_STC_OK);
  EXPECT_EQ(query[0], 0xFFFFFFFFu);
  ASSERT_EQ(QTR1_QueryProtseq(0x0012, query, 12), QTR1_STC_OK);
  EXPECT_EQ(query[0], 276u);
  EXPECT_EQ(query[1], 2u);
  EXPECT_EQ(query[2], 1u);
  EXPECT_EQ(query[3], 0xFFFFFFFFu);

  uint16_t codes[2];
  uint32_t count = 1;
  EXPECT_EQ(QTR1_EnumTransports(&count, codes), QTR1_STC_BUFTOOSMALL);
  EXPECT_EQ(count, 1u);
  count = 2;
  EXPECT_EQ(QTR1_EnumProtocols(&count, codes, 1), QTR1_STC_BUFTOOSMALL);
}

TEST_F(TrcoreConfig, QueryFamilyGivesTheFamilysOwnVector) {
  const QTR1_avt_t* vector = nullptr;
  void* context = reinterpret_cast<void*>(1);
  ASSERT_EQ(QTR1_QueryFamily(2, &vector, &context), QTR1_STC_OK);
  EXPECT_EQ(vector->min_common_length, 8u);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(QTR1_QueryFamily(3, &vector, &context), QTR1_STC_PROTSEQFAMILYINVALID);
}

}  // namespace
