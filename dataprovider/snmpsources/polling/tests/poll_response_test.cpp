// Answers of the polling source into rows: the walk decisions, instance suffixes, table
// index decoding and the value conversions, through the response handler the manager's
// queue calls.
#include <gtest/gtest.h>

#include "gnxhost/snmp_mgr_init.h"
#include "gnxhost/snmp_mgr_queue.h"
#include "poll_fixture.h"

namespace gnxhost {
namespace {

using test::Binding;
using test::Response;

constexpr const char* kIfIndex = "1.3.6.1.2.1.2.2.1.1";
constexpr const char* kIfDescr = "1.3.6.1.2.1.2.2.1.2";

// A group set up against loopback (no request is sent: the handler is driven directly).
std::unique_ptr<SNMPQueryClass> Prepared(
    const std::vector<test::Attribute>& attributes,
    const std::vector<std::pair<int32_t, int32_t>>& indexes = {}) {
  test::SetProperty("SNMP_HOST", "127.0.0.1");
  auto group = test::Group(attributes, indexes);
  EXPECT_EQ(group->completeInit(), 0);
  return group;
}

snmpVarBinds* Requested(const std::vector<std::string>& oids) {
  snmpVarBinds* list = nullptr;
  snmpCreateVarBinds(&list, 1, oids[0].c_str(), nullptr);
  for (size_t i = 1; i < oids.size(); ++i) snmpAddVarBind(list, oids[i].c_str(), nullptr);
  return list;
}

class SnmpPollResponse : public ::testing::Test {
 protected:
  void TearDown() override { snmpStopReceiver(); }
};

TEST_F(SnmpPollResponse, WalkDecisions) {
  auto oid = [](const char* text) { return snmp_create_oid_container(text); };
  snmpContainer* base = oid(kIfIndex);
  snmpContainer* requested = oid("1.3.6.1.2.1.2.2.1.1.2");
  struct Case {
    const char* received;
    snmpContainer* value;
    int32_t status;
    int32_t decision;
  };
  const Case cases[] = {
      {"1.3.6.1.2.1.2.2.1.1.3", test::Integer(3), 0, 0},
      {"1.3.6.1.2.1.2.2.1.2.1", test::Integer(3), 0, -2},  // beyond the column
      {"1.3.6.1.2.1.2.2.1.1.3", test::EndOfMibView(), 0, -2},
      {"1.3.6.1.2.1.2.2.1.1.3", test::Integer(3), 2, -2},  // noSuchName
      {"1.3.6.1.2.1.2.2.1.1.3", test::Integer(3), 5, -1},  // genErr
      {"1.3.6.1.2.1.2.2.1.1.2", test::Integer(2), 0, -2},  // did not advance
      {"1.3.6.1.2.1.2.2.1.1.1", test::Integer(1), 0, -2},  // went back
  };
  for (const Case& c : cases) {
    snmpContainer* received = oid(c.received);
    EXPECT_EQ(match_oid_prefix(base, requested, received, c.value, c.status), c.decision)
        << c.received;
    snmp_free_container(received);
    snmp_free_container(c.value);
  }
  EXPECT_EQ(match_oid_prefix(nullptr, requested, base, nullptr, 0), -2);
  snmpContainer* row = oid("1.3.6.1.2.1.2.2.1.2.7");
  snmpContainer* column = oid(kIfDescr);
  EXPECT_EQ(getInstanceString(column, row).value_or("none"), ".7");
  EXPECT_FALSE(getInstanceString(column, column));
  EXPECT_FALSE(getInstanceString(base, row));
  for (snmpContainer* c : {base, requested, row, column}) snmp_free_container(c);
}

TEST_F(SnmpPollResponse, IndexesDecodeFromTheSuffix) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> declarations;  // type, configured length
    const char* suffix;
    std::vector<std::string> values;  // decoded: integer as its number, strings as text
  };
  const Case cases[] = {
      {"variable then integer",
       {{SNMP_INDEX_VARIABLE_STRING, 0}, {SNMP_INDEX_INTEGER, 0}},
       ".3.97.98.99.7",
       {"abc", "7"}},
      {"two variable strings",
       {{SNMP_INDEX_VARIABLE_STRING, 0}, {SNMP_INDEX_VARIABLE_STRING, 0}},
       ".1.120.121.122",
       {"x", "yz"}},
      {"fixed of 6 on 4", {{SNMP_INDEX_FIXED_STRING, 6}}, ".65.66.67.68", {"ABCD"}},
      {"integer and address",
       {{SNMP_INDEX_INTEGER, 0}, {SNMP_INDEX_IP_ADDRESS, 0}},
       ".2.10.0.0.1",
       {"2", "10.0.0.1"}},
      {"address with 300", {{SNMP_INDEX_IP_ADDRESS, 0}}, ".10.300.0.1", {"(none)"}},
      {"integer missing", {{SNMP_INDEX_INTEGER, 0}}, "", {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = test::Group({{"descr", STRING_DATA, kIfDescr, 0}}, c.declarations);
    const std::string oid = std::string(kIfDescr) + c.suffix;
    snmpVarBind binding{0, snmp_create_oid_container(oid.c_str()), nullptr};
    snmpContainer* base = snmp_create_oid_container(kIfDescr);
    resolveIndexes(group.get(), base, &binding);
    for (size_t i = 0; i < c.values.size(); ++i) {
      SnmpIndex* index = group->getIndex(static_cast<int32_t>(i));
      ASSERT_NE(index, nullptr);
      const std::string got = index->getType() == SNMP_INDEX_INTEGER
                                  ? std::to_string(index->getIntVal())
                                  : (index->getStringVal() ? index->getStringVal() : "(none)");
      EXPECT_EQ(got, c.values[i]) << i;
    }
    group->freeIndexes();
    snmp_free_container(binding.oid);
    snmp_free_container(base);
  }
}

TEST_F(SnmpPollResponse, ARowFromEachAnswerWithItsValuesConverted) {
  auto group = Prepared({{"ifIndex", NUMERIC_DATA, kIfIndex, 0},
                         {"descr", STRING_DATA, kIfDescr, 0},
                         {"octets", NUMERIC_64BIT_DATA, "1.3.6.1.2.1.31.1.1.1.6", 0},
                         {"octetsText", STRING_DATA, "1.3.6.1.2.1.31.1.1.1.10", 0},
                         {"speed", STRING_DATA, "1.3.6.1.2.1.2.2.1.5", 0},
                         {"address", STRING_DATA, "1.3.6.1.2.1.4.20.1.1", 0},
                         {"uptime", STRING_DATA, "1.3.6.1.2.1.1.3", 0},
                         {"signed", STRING_DATA, "1.3.6.1.2.1.2.2.1.8", 0},
                         {"row", STRING_DATA, nullptr, 0}},
                        {{SNMP_INDEX_INTEGER, 0}});
  snmpVarBinds* requested = Requested(
      {kIfIndex, kIfDescr, "1.3.6.1.2.1.31.1.1.1.6", "1.3.6.1.2.1.31.1.1.1.10",
       "1.3.6.1.2.1.2.2.1.5", "1.3.6.1.2.1.4.20.1.1", "1.3.6.1.2.1.1.3", "1.3.6.1.2.1.2.2.1.8"});
  snmpDecodedPdu answer =
      Response(0, 0,
               {{"1.3.6.1.2.1.2.2.1.1.3", test::Integer(3)},
                {"1.3.6.1.2.1.2.2.1.2.3", test::Octets(SNMP_TYPE_OCTET_STRING, "eth0")},
                {"1.3.6.1.2.1.31.1.1.1.6.3", test::Counter64(1, 5)},
                {"1.3.6.1.2.1.31.1.1.1.10.3", test::Counter64(1, 5)},
                {"1.3.6.1.2.1.2.2.1.5.3", test::Unsigned(SNMP_TYPE_GAUGE32, 4294967295u)},
                {"1.3.6.1.2.1.4.20.1.1.3",
                 test::Octets(SNMP_TYPE_IPADDRESS, std::string("\x0a\x00\x00\x01", 4))},
                {"1.3.6.1.2.1.1.3.3", test::Unsigned(SNMP_TYPE_TIMETICKS, 100)},
                {"1.3.6.1.2.1.2.2.1.8.3", test::Integer(-5)}});
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(handle_snmp_response_async(0, requested, answer, group.get()), 0);
  EXPECT_EQ(group->instanceSuffix().value_or(""), ".3");
  const auto rows = test::Rows(*group);
  ASSERT_EQ(rows.size(), 1u);
  const std::vector<std::string> expected = {"ifIndex=3",
                                             "descr=eth0",
                                             "octets=4294967301",
                                             "octetsText=4294967301",
                                             "speed=4294967295",
                                             "address=10.0.0.1",
                                             "uptime=" + std::string(snmp_timeticks_to_string(100)),
                                             "signed=-5",
                                             "row=3"};
  EXPECT_EQ(rows[0], expected);
  snmpFreeDecodedPDU(answer);
  snmpFreeVarBinds(requested);
}

TEST_F(SnmpPollResponse, EndsTimeoutsAndOtherRequests) {
  auto group = Prepared({{"ifIndex", NUMERIC_DATA, kIfIndex, 0}});
  snmpVarBinds* requested = Requested({"1.3.6.1.2.1.2.2.1.1.9"});
  struct Case {
    const char* name;
    uint32_t id;
    int32_t status;
    const char* received;
    int32_t result;
    int32_t lastErrorStatus;
  };
  const Case cases[] = {
      {"beyond the table", 0, 0, "1.3.6.1.2.1.2.2.1.2.1", 200, 0},
      {"noSuchName", 0, 2, "1.3.6.1.2.1.2.2.1.1.10", 200, 2},
      {"genErr", 0, 5, "1.3.6.1.2.1.2.2.1.1.10", 200, 5},
      {"tooBig", 0, 1, "1.3.6.1.2.1.2.2.1.1.10", 200, 1},
      {"not advancing", 0, 0, "1.3.6.1.2.1.2.2.1.1.9", 200, 0},
      {"another request", 77, 0, "1.3.6.1.2.1.2.2.1.1.10", 201, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    group->setLastErrorStatus(0);
    snmpDecodedPdu answer = Response(c.id, c.status, {{c.received, test::Integer(1)}});
    EXPECT_EQ(handle_snmp_response_async(c.id, requested, answer, group.get()), c.result);
    EXPECT_EQ(group->lastResponseResult(), c.result);
    EXPECT_EQ(group->lastErrorStatus(), c.lastErrorStatus);
    EXPECT_TRUE(test::Rows(*group).empty());
    snmpFreeDecodedPDU(answer);
  }
  EXPECT_EQ(handle_snmp_response_async(0, requested, nullptr, group.get()), -18);
  snmpDecodedPdu answer = Response(0, 0, {{"1.3.6.1.2.1.2.2.1.1.10", test::Integer(1)}});
  EXPECT_EQ(handle_snmp_response_async(0, requested, answer, nullptr), -1);
  EXPECT_EQ(handle_snmp_response_async(0, nullptr, answer, group.get()), -1);
  snmpFreeDecodedPDU(answer);
  snmpFreeVarBinds(requested);
}

}  // namespace
}  // namespace gnxhost
