// Runtime configuration: the port map, the partition name, transport
// settings per protocol sequence, keywords, the interface tables and the
// console command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

TEST(RpcPortMap, Groups) {
  struct Case {
    const char* text;
    uint32_t port;
  } cases[] = {
      {"(2 1918 2000)", 2000},       {"(2 135 2000)", 2000},
      {"(2 1917 2000)", 1918},       {"(4 1918 2000)", 1918},
      {"(2 1918)", 1918},            {"2 (2 1918 2000)", 1918},
      {"(2 1918 2000)(2 2000 3000)", 3000},
      {"(2 1918 2000 1)", 1918},     {"((2 1918 2000)", 1918},
      {"(2 1918 2000) )(2 2000 5)", 2000},
      {"\t( 2\t1918  2001 ) x", 2001},
  };
  for (const Case& c : cases) {
    uint32_t port = 1918;
    qrp::ApplyPortMap(c.text, 2, &port);
    EXPECT_EQ(c.port, port) << c.text;
  }
}

TEST(RpcPartition, FirstTokenUpTo31Characters) {
  struct Case {
    const char* text;
    const char* partition;  // null: none
  } cases[] = {{"*", nullptr},     {"   ", nullptr},     {"", nullptr},
               {"east west", "east"}, {"  north", "north"}};
  for (const Case& c : cases) {
    char* p = qrp::ReadPartition(c.text);
    if (c.partition == nullptr) {
      EXPECT_EQ(nullptr, p) << c.text;
    } else {
      ASSERT_NE(nullptr, p) << c.text;
      EXPECT_STREQ(c.partition, p);
      free(p);
    }
  }
  std::string name31(31, 'p'), name32(32, 'p');
  char* p = qrp::ReadPartition(name31.c_str());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(name31, p);
  free(p);
  EXPECT_EQ(nullptr, qrp::ReadPartition(name32.c_str()));
}

// The datagram families wait a second at each step (QRP_DATAGRAM_*), the connection
// families their own longer times.
TEST(RpcTransportSettings, DefaultsByProtocolSequence) {
  struct Case {
    uint16_t code;
    uint32_t port, blast, contact, request, ping, frag, work;
  } cases[] = {{0x02, 1918, 9, 30, 1, 1, 1, 1},       {0x04, 1918, 9, 30, 1, 1, 1, 1},
               {0x0B, 135, 32, 180, 30, 30, 30, 60},  {0x22, 1918, 32, 180, 30, 30, 30, 60},
               {0x42, 3660, 32, 180, 30, 30, 30, 60}, {0x44, 3660, 32, 180, 30, 30, 30, 60},
               {0x12, 1918, 9, 30, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    qrp::TIB t{};
    qrp::ConfigureTIB(c.code, 77, &t);
    EXPECT_EQ(c.port, t.port) << c.code;
    EXPECT_EQ(c.blast, t.blast) << c.code;
    EXPECT_EQ(c.contact, t.contact) << c.code;
    EXPECT_EQ(c.request, t.request) << c.code;
    EXPECT_EQ(c.ping, t.ping) << c.code;
    EXPECT_EQ(c.frag, t.frag) << c.code;
    EXPECT_EQ(c.work, t.work) << c.code;
    EXPECT_EQ(1024u, t.mtu);
    EXPECT_EQ(900u, t.limit);
    EXPECT_EQ(77u, t.registry);
  }
}

TEST(RpcTransportSettings, KeywordRanges) {
  using Handler = QTR1_stc_t (*)(uint16_t, void*, const QTR1_keyvalue_t*, void*);
  struct Case {
    Handler handler;
    uint32_t qrp::TIB::*field;
    uint32_t low, high;
  } cases[] = {
      {qrp::KeywordMTU, &qrp::TIB::mtu, 1024, 4096},       {qrp::KeywordPING, &qrp::TIB::ping, 1, 15},
      {qrp::KeywordFRAG, &qrp::TIB::frag, 1, 15},          {qrp::KeywordWORK, &qrp::TIB::work, 0, 30},
      {qrp::KeywordBLAST, &qrp::TIB::blast, 1, 32},        {qrp::KeywordREPLY, &qrp::TIB::reply, 120, 3600},
      {qrp::KeywordLIMIT, &qrp::TIB::limit, 300, 14400},   {qrp::KeywordCONTACT, &qrp::TIB::contact, 5, 300},
      {qrp::KeywordREQUEST, &qrp::TIB::request, 1, 15},    {qrp::KeywordSHORT, &qrp::TIB::shortcontact, 1, 15},
  };
  for (const Case& c : cases) {
    qrp::TIB t{};
    t.*c.field = 12345;
    QTR1_keyvalue_t v{QTR1_VALUE_NUMBER, 0, 0, nullptr, 0};
    if (c.low > 0) {
      v.first = c.low - 1;
      EXPECT_EQ(QTR1_STC_SYNTAXERROR, c.handler(2, &t, &v, nullptr)) << c.low;
      EXPECT_EQ(12345u, t.*c.field);
    }
    v.first = c.high + 1;
    EXPECT_EQ(QTR1_STC_SYNTAXERROR, c.handler(2, &t, &v, nullptr)) << c.high;
    for (uint32_t ok : {c.low, c.high}) {
      v.first = ok;
      EXPECT_EQ(0u, c.handler(2, &t, &v, nullptr));
      EXPECT_EQ(ok, t.*c.field);
    }
    QTR1_keyvalue_t yes{QTR1_VALUE_YES, 0, 0, nullptr, 0};
    EXPECT_EQ(QTR1_STC_SYNTAXERROR, c.handler(2, &t, &yes, nullptr));
  }
  qrp::TIB t{};
  QTR1_keyvalue_t yes{QTR1_VALUE_YES, 0, 0, nullptr, 0}, no{QTR1_VALUE_NO, 0, 0, nullptr, 0},
      number{QTR1_VALUE_NUMBER, 1, 0, nullptr, 0};
  EXPECT_EQ(0u, qrp::KeywordRELIABLE(2, &t, &yes, nullptr));
  EXPECT_EQ(qrp::kTibReliable, t.flags);
  EXPECT_EQ(QTR1_STC_SYNTAXERROR, qrp::KeywordRELIABLE(2, &t, &number, nullptr));
  EXPECT_EQ(0u, qrp::KeywordRELIABLE(2, &t, &no, nullptr));
  EXPECT_EQ(0u, t.flags);
  number.first = 70000;
  EXPECT_EQ(0u, qrp::KeywordPORT(2, &t, &number, nullptr));
  EXPECT_EQ(70000u, t.port);
}

// Two ip interfaces, then one ip.pipe interface, with a tcp code in between.
QTR1_stc_t FakeQuery(uint16_t code, QTR1_queryprotseq_t* record) {
  record->address_length = 16;
  memset(record->address, code & 0xFF, 16);
  return code == 0x99 ? QTR1_STC_INVALIDFAMILY : QTR1_STC_OK;
}

TEST(RpcInterfaceTables, WeightsFollowTheTransportsOrder) {
  qrp::Defaults d{};
  const uint16_t codes[] = {0x02, 0x12, 0x02, 0x99, 0x22};
  qrp::BuildInterfaceTables(&d, 2, 3, codes, 5, FakeQuery);
  ASSERT_EQ(2u, d.protocol_count);
  ASSERT_EQ(3u, d.interface_count);
  EXPECT_EQ(2u, d.weight[0x02]);
  EXPECT_EQ(1u, d.weight[0x22]);
  EXPECT_EQ(0u, d.weight[0x12]);
  EXPECT_EQ(2u, d.protocols[0].interface_count);
  EXPECT_EQ(0x22u, d.protocols[1].protseq);
  EXPECT_EQ(1u, d.interfaces[0].primary);
  EXPECT_EQ(0u, d.interfaces[1].primary);
  EXPECT_EQ(1u, d.interfaces[2].primary);
  EXPECT_EQ(1u, d.protocol_index[0x22]);
  free(d.protocols);
}

TEST(RpcInterfaceTables, CountsOfTheTransportBoundTheTables) {
  qrp::Defaults d{};
  const uint16_t codes[] = {0x02, 0x02, 0x02, 0x22};
  qrp::BuildInterfaceTables(&d, 1, 2, codes, 4, FakeQuery);
  EXPECT_EQ(2u, d.interface_count);
  EXPECT_EQ(1u, d.protocol_count);
  free(d.protocols);
}

TEST(RpcConsole, QrpstatShowsTheDriver) {
  QRP0_Defaults();
  CRF1_Session* session = nullptr;
  ASSERT_EQ(0, CRF1_New(&session));
  EXPECT_EQ(0, CRF1_Execute(session, "qrpstat status"));
  char line[1024];
  ASSERT_EQ(0, CRF1_Fetch(session, line, sizeof line));
  EXPECT_NE(nullptr, strstr(line, "Driver: "));
  CRF1_Delete(session);
}

TEST(RpcSockets, FamiliesAndNames) {
  status__t st = 1;
  EXPECT_EQ(0xFF, socket__valid_family(2, &st));
  EXPECT_EQ(0, socket__valid_family(0x0B, &st));
  uint16_t families[4];
  uint32_t count = 4;
  socket__valid_families(&count, families, &st);
  EXPECT_EQ(0u, st);
  ASSERT_GE(count, 1u);
  uint8_t a[104], b[104];
  uint32_t la = sizeof a, lb = sizeof b;
  socket__from_name(2, "127.0.0.1", 9, 5000, a, &la, &st);
  ASSERT_EQ(0u, st);
  socket__from_name(2, "127.0.0.2", 9, 5000, b, &lb, &st);
  ASSERT_EQ(0u, st);
  EXPECT_EQ(0xFF, socket__equal(a, la, b, lb, 0x04, &st));
  EXPECT_EQ(0, socket__equal(a, la, b, lb, 0x06, &st));
  EXPECT_EQ(5000u, socket__inq_port(a, la, &st));
  socket__set_port(a, &la, 6000, &st);
  EXPECT_EQ(6000u, socket__inq_port(a, la, &st));
  socket__set_wk_port(a, &la, 4242, &st);
  EXPECT_EQ(1918u, socket__inq_port(a, la, &st));
  char text[256];
  uint32_t length = sizeof text, port = 0;
  socket__to_numeric_name(a, la, text, &length, &port, &st);
  EXPECT_EQ(0u, st);
  EXPECT_EQ(1918u, port);
  EXPECT_EQ(0u, std::string(text).rfind("ip:", 0)) << text;  // ip.udp normalised to ip
  EXPECT_EQ(1024u, socket__max_pkt_size());
  uint8_t mine[104];
  uint32_t mine_length = 10;
  socket__inq_my_netaddr(2, mine, &mine_length, &st);
  EXPECT_EQ(QRP1_STC_BUFF_TOO_SMALL, st);
  socket__inq_my_netaddr(0x0B, mine, &mine_length, &st);
  EXPECT_EQ(QRP1_STC_FAMILY_NOT_VALID, st);
}

TEST(RpcSockets, FamilyNameNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"ip.udp:#1.2.3.4", "ip:#1.2.3.4"}, {"ip.pipe:#1.2.3.4", "ip.pipe:#1.2.3.4"},
               {"ip:host", "ip:host"},             {"host:a.b", "host:a.b"}, {"", ""}};
  for (const Case& c : cases) {
    char text[64];
    strcpy(text, c.in);
    uint32_t length = static_cast<uint32_t>(strlen(text));
    QRPK_NormalizeFamilyName(text, &length);
    EXPECT_STREQ(c.out, text) << c.in;
    EXPECT_EQ(strlen(c.out), length);
  }
}

TEST(RpcStatusMapping, TransportStatuses) {
  RAS1_EPB block = RAS1_EPB_INIT("QRP");
  struct Case {
    QTR1_stc_t in;
    status__t out;
  } cases[] = {{0, 0},
               {QTR1_STC_ENDPOINTINUSE, QRP1_STC_CANT_BIND_SOCK},
               {QTR1_STC_NOMEMORY, QRP1_STC_CANT_MALLOC},
               {QTR1_STC_INVALIDLENGTH, QRP1_STC_BUFF_TOO_SMALL},
               {QTR1_STC_CONNECTIONFAILURE, 0},
               {QTR1_STC_INVALIDTRANSPORTCORRELATOR, QRP1_STC_DISCONNECTED},
               {QTR1_STC_PROTSEQFAMILYINVALID, QRP1_STC_FAMILY_NOT_VALID},
               {QTR1_STC_EPHEMERALENDPOINT, QRP1_STC_ADDRESSINACCESSIBLE},
               {QTR1_STC_SYNTAXERROR, QRP1_STC_QTR1APIFAILURE}};
  for (const Case& c : cases) EXPECT_EQ(c.out, QRP0_StatusQTR(&block, __LINE__, c.in)) << c.in;
}

}  // namespace
