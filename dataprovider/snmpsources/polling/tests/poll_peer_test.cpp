// The polling source against net-snmp's snmpd and the scripted agent double: table walks
// (INTEGER and IP_ADDRESS indexes) and a scalar group give the rows snmpwalk gives in the
// same run; the error codes of silent agents, refused users and error statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_manager/snmp_mgr_queue.h"
#include "manager_client.h"
#include "poll_fixture.h"
#include "snmpd_peer.h"
#include "snmpsim_peer.h"

namespace gnxhost {
namespace {

// snmpwalk -On -Oq of a column: suffix after the column -> value (quotes and dots cut).
std::map<std::string, std::string> Walk(const test::Snmpd& snmpd, const std::string& column) {
  // HOME is the daemon's own directory, so the snmp settings of the user running the test do not
  // change the output.
  qtest::ChildProcess run({test::Program("snmpwalk"), "-On", "-Oq", "-v2c", "-c", "public",
                           "127.0.0.1:" + std::to_string(snmpd.port()), column},
                          {"MIBS=", "HOME=" + snmpd.directory()});
  std::map<std::string, std::string> values;
  for (std::string line = run.ReadLine(10); !line.empty(); line = run.ReadLine(10)) {
    const size_t blank = line.find(' ');
    std::string oid = line.substr(1, blank - 1), value = line.substr(blank + 1);
    if (oid.rfind(column, 0) != 0) continue;
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[oid.substr(column.size() + 1)] = value;
  }
  return values;
}

// Each test starts its agent, calls UseAgent, builds a group and runs internalCollectData on it.
// The group's rows and error code can be read as soon as that call returns, and snmpwalk gives the
// values to compare with.
class SnmpPollPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::Program("snmpd").empty()) << "snmpd is not installed (Debian package snmpd)";
    ASSERT_FALSE(test::Program("snmpwalk").empty()) << "snmpwalk is missing (Debian package snmp)";
  }
  // The receiver reads its settings when it starts, so it is stopped after each test; otherwise
  // the next test would go on with the timeout of this one.
  void TearDown() override { snmpStopReceiver(); }
  // Call this before the first cycle and before setting anything that should differ from it, as it
  // overwrites the version each time.
  void UseAgent(uint16_t port, const char* version = "snmpV2") {
    test::SetProperty("SNMP_HOST", "127.0.0.1");
    test::SetProperty("SNMP_PORT", std::to_string(port).c_str());
    test::SetProperty("SNMP_VERSION", version);
  }
};

TEST_F(SnmpPollPeer, IfTableWalkEqualsSnmpwalk) {
  test::Snmpd snmpd;
  ASSERT_TRUE(snmpd.Up());
  UseAgent(snmpd.port());
  // The last attribute has no OID. Its value comes from the index at position 0, so it must equal
  // the suffix that snmpwalk shows for the row.
  auto group = test::Group({{"ifIndex", NUMERIC_DATA, "1.3.6.1.2.1.2.2.1.1", 0},
                            {"ifDescr", STRING_DATA, "1.3.6.1.2.1.2.2.1.2", 0},
                            {"ifMtu", NUMERIC_DATA, "1.3.6.1.2.1.2.2.1.4", 0},
                            {"row", STRING_DATA, nullptr, 0}},
                           {{SNMP_INDEX_INTEGER, 0}});
  group->internalCollectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), OBJECT_ACTIVE);
  const auto indexes = Walk(snmpd, "1.3.6.1.2.1.2.2.1.1");
  const auto descriptions = Walk(snmpd, "1.3.6.1.2.1.2.2.1.2");
  const auto mtus = Walk(snmpd, "1.3.6.1.2.1.2.2.1.4");
  ASSERT_FALSE(indexes.empty());
  std::vector<std::vector<std::string>> expected;
  // The suffix is what ties the columns of a row together; at() throws, and so fails the test,
  // when a column lacks a row that ifIndex has.
  for (const auto& [suffix, index] : indexes) {
    expected.push_back({"ifIndex=" + index, "ifDescr=" + descriptions.at(suffix),
                        "ifMtu=" + mtus.at(suffix), "row=" + suffix});
  }
  auto rows = test::Rows(*group);
  // The walk returns rows in numeric index order, while the map holds its suffixes as text, with
  // "10" before "2". Sorting both sides removes that difference.
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
}

TEST_F(SnmpPollPeer, IpAddressIndexesEqualSnmpwalk) {
  test::Snmpd snmpd;
  ASSERT_TRUE(snmpd.Up());
  UseAgent(snmpd.port());
  // An IP_ADDRESS index takes four parts of the OID, so the key attribute has to give back the
  // whole suffix, for example 127.0.0.1.
  auto group = test::Group({{"address", STRING_DATA, "1.3.6.1.2.1.4.20.1.1", 0},
                            {"ifIndex", NUMERIC_DATA, "1.3.6.1.2.1.4.20.1.2", 0},
                            {"key", STRING_DATA, nullptr, 0}},
                           {{SNMP_INDEX_IP_ADDRESS, 0}});
  group->internalCollectData(nullptr);
  const auto addresses = Walk(snmpd, "1.3.6.1.2.1.4.20.1.1");
  const auto interfaces = Walk(snmpd, "1.3.6.1.2.1.4.20.1.2");
  // The loopback address is expected on any machine, which guards against comparing two empty
  // tables.
  ASSERT_NE(addresses.count("127.0.0.1"), 0u);
  std::vector<std::vector<std::string>> expected;
  for (const auto& [suffix, address] : addresses) {
    expected.push_back({"address=" + address, "ifIndex=" + interfaces.at(suffix), "key=" + suffix});
  }
  auto rows = test::Rows(*group);
  // Only the rows need sorting: the address in this column equals its suffix, so the map has
  // already put the expected rows in text order.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, expected);

  // ipNetToMediaTable: an INTEGER and an IP_ADDRESS index (the table may be empty here).
  auto media = test::Group({{"type", NUMERIC_DATA, "1.3.6.1.2.1.4.22.1.4", 0},
                            {"ifIndex", STRING_DATA, nullptr, 0},
                            {"address", STRING_DATA, nullptr, 1}},
                           {{SNMP_INDEX_INTEGER, 0}, {SNMP_INDEX_IP_ADDRESS, 0}});
  media->internalCollectData(nullptr);
  const auto types = Walk(snmpd, "1.3.6.1.2.1.4.22.1.4");
  std::vector<std::vector<std::string>> mediaExpected;
  for (const auto& [suffix, type] : types) {
    // The first part is the INTEGER index and the other four are the address: "2.192.168.0.1"
    // splits into ifIndex 2 and address 192.168.0.1.
    const size_t dot = suffix.find('.');
    mediaExpected.push_back(
        {"type=" + type, "ifIndex=" + suffix.substr(0, dot), "address=" + suffix.substr(dot + 1)});
  }
  auto mediaRows = test::Rows(*media);
  // These rows begin with the type, which does not follow the suffix order of the map, so both
  // sides are sorted here.
  std::sort(mediaRows.begin(), mediaRows.end());
  std::sort(mediaExpected.begin(), mediaExpected.end());
  EXPECT_EQ(mediaRows, mediaExpected);
}

TEST_F(SnmpPollPeer, ScalarGroupReadsOneRowWithOneRequest) {
  test::Snmpd snmpd;
  ASSERT_TRUE(snmpd.Up());
  UseAgent(snmpd.port(), "snmpV3");
  // The user settings come on top of the snmpV3 version chosen by UseAgent. With authPriv both
  // passwords are needed, one for authentication and one for encryption.
  test::SetProperty("SNMP_USER_NAME", "shauser");
  test::SetProperty("SNMP_SECURITY_LEVEL", "authPriv");
  test::SetProperty("SNMP_AUTH_PROTOCOL", "SHA");
  test::SetProperty("SNMP_AUTH_PASSWORD", "shapassword");
  test::SetProperty("SNMP_PRIV_PASSWORD", "shaprivpass");
  // The OIDs name the objects without the instance ".0", and the group is built with table false
  // and no indexes.
  auto group = test::Group({{"sysUpTime", NUMERIC_DATA, "1.3.6.1.2.1.1.3", 0},
                            {"sysName", STRING_DATA, "1.3.6.1.2.1.1.5", 0}},
                           {}, false);
  // The second cycle shows that the rows of a cycle replace those of the one before: if they were
  // added to them, the size would be 2.
  for (int cycle = 0; cycle < 2; ++cycle) {
    group->internalCollectData(nullptr);
    EXPECT_EQ(group->getPerfErrorCode(), OBJECT_ACTIVE);
    const auto rows = test::Rows(*group);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][1], "sysName=quendaltest");
    // The uptime moves on between requests and cannot be compared with a fixed value, so it is
    // only checked not to be zero.
    EXPECT_NE(rows[0][0], "sysUpTime=0");
  }
}

TEST_F(SnmpPollPeer, SnmpsimTablesWithStringIndexesAndWideValues) {
  ASSERT_EQ(access("/usr/bin/snmpsimd", X_OK), 0)
      << "snmpsimd is not installed (Debian package snmpsim)";
  // Suffixes under a start with the column. In "2.3.97.98.99.7" that is column 2, then the
  // string's length 3, its characters "abc" and the integer 7. Under b the string has a fixed
  // length and no length part: "2.65.66.67.68" is column 2 with the key "ABCD".
  const std::string a = "1.3.6.1.4.1.99999.1.1.", b = "1.3.6.1.4.1.99999.2.1.";
  test::Snmpsim sim({{a + "2.3.97.98.99.7", 70, "4294967301"},
                     {a + "2.2.120.121.12", 70, "5"},
                     {a + "3.3.97.98.99.7", 66, "4294967295"},
                     {a + "3.2.120.121.12", 66, "1"},
                     {a + "4.3.97.98.99.7", 64, "10.1.2.3"},
                     {a + "4.2.120.121.12", 64, "192.168.0.1"},
                     {a + "5.3.97.98.99.7", 4, "first row"},
                     {a + "5.2.120.121.12", 4, "second"},
                     {b + "2.65.66.67.68", 2, "-3"},
                     {b + "2.119.120.121.122", 2, "4"}});
  ASSERT_TRUE(sim.Up("1.3.6.1.4.1.99999.1.1.5.3.97.98.99.7")) << "snmpsim did not answer";
  UseAgent(sim.port());
  // Column 2 is asked for twice, as a 64-bit number and as text, and both must keep 4294967301,
  // which is 2^32 + 5 and does not fit 32 bits. The c_str() pointers belong to temporaries that
  // live until the end of this statement, which covers Group's use of them.
  auto strings = test::Group({{"octets", NUMERIC_64BIT_DATA, (a + "2").c_str(), 0},
                              {"octetsText", STRING_DATA, (a + "2").c_str(), 0},
                              {"gauge", STRING_DATA, (a + "3").c_str(), 0},
                              {"address", STRING_DATA, (a + "4").c_str(), 0},
                              {"label", STRING_DATA, (a + "5").c_str(), 0},
                              {"name", STRING_DATA, nullptr, 0},
                              {"number", NUMERIC_DATA, nullptr, 1}},
                             {{SNMP_INDEX_VARIABLE_STRING, 0}, {SNMP_INDEX_INTEGER, 0}});
  strings->internalCollectData(nullptr);
  EXPECT_EQ(strings->getPerfErrorCode(), OBJECT_ACTIVE);
  // The row "xy" comes first although "abc" is earlier in the alphabet: the length is the first
  // part of the index, and 2 sorts before 3. The rows are compared unsorted, so the order of the
  // walk is checked too.
  const std::vector<std::vector<std::string>> expected = {
      {"octets=5", "octetsText=5", "gauge=1", "address=192.168.0.1", "label=second", "name=xy",
       "number=12"},
      {"octets=4294967301", "octetsText=4294967301", "gauge=4294967295", "address=10.1.2.3",
       "label=first row", "name=abc", "number=7"}};
  EXPECT_EQ(test::Rows(*strings), expected);

  // A FIXED_STRING index carries no length in the OID, so the 4 given here is what tells how many
  // parts belong to the key.
  auto fixed =
      test::Group({{"value", NUMERIC_DATA, (b + "2").c_str(), 0}, {"key", STRING_DATA, nullptr, 0}},
                  {{SNMP_INDEX_FIXED_STRING, 4}});
  fixed->internalCollectData(nullptr);
  EXPECT_EQ(test::Rows(*fixed), (std::vector<std::vector<std::string>>{{"value=-3", "key=ABCD"},
                                                                       {"value=4", "key=wxyz"}}));
}

// One agent, its settings and the error code that a single cycle against it must leave. The
// options matter only when the agent is the double.
struct StatusCase {
  const char* name;
  const char* agent;                 // "snmpd", "double" or "closed"
  std::vector<std::string> options;  // of the double
  std::vector<std::pair<const char*, const char*>> settings;
  const char* column;
  int32_t errorCode;
};

// googletest finds this overload by its name and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

// SetUp and TearDown are inherited, so snmpd has to be installed even for the cases that use the
// double or the silent port.
class SnmpPollStatus : public SnmpPollPeer, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SnmpPollStatus, ErrorCodeOfTheCycle) {
  const StatusCase& c = GetParam();
  setenv("GNX_SNMP_RESPONSE_TIMEOUT", "1", 1);  // read when the receiver starts
  // Declared outside the branches so that the agent chosen below lives until the cycle is over.
  std::unique_ptr<test::Snmpd> snmpd;
  std::unique_ptr<test::AgentDouble> agent;
  // Held by a socket that never answers: a port merely left unbound may be taken by
  // another test's agent meanwhile.
  qtest::SilentUdpPort silent;
  uint16_t port = 0;
  if (std::string(c.agent) == "snmpd") {
    snmpd = std::make_unique<test::Snmpd>();
    ASSERT_TRUE(snmpd->Up());
    port = snmpd->port();
  } else if (std::string(c.agent) == "double") {
    agent = std::make_unique<test::AgentDouble>(c.options);
    ASSERT_NE(agent->port(), 0) << "the agent double did not start (python3-pysnmp4)";
    port = agent->port();
  } else {
    // The socket is bound but never replies, so the cycle has to end by the response timeout,
    // which was set to one second above.
    port = silent.port();
    ASSERT_NE(port, 0);
  }
  UseAgent(port);
  // Comes after UseAgent on purpose: the V3 cases carry their own SNMP_VERSION, which would
  // otherwise be overwritten with snmpV2.
  for (const auto& [name, value] : c.settings) test::SetProperty(name, value);
  auto group = test::Group({{"column", STRING_DATA, c.column, 0}});
  group->internalCollectData(nullptr);
  EXPECT_EQ(group->getPerfErrorCode(), c.errorCode);
  // A failed cycle shows in the error code alone; the object status stays active in the failing
  // cases too.
  EXPECT_EQ(group->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
}

const std::vector<std::pair<const char*, const char*>> kV3 = {{"SNMP_VERSION", "snmpV3"},
                                                              {"SNMP_SECURITY_LEVEL", "authNoPriv"},
                                                              {"SNMP_AUTH_PROTOCOL", "MD5"}};

// Works on a copy, so the shared kV3 list stays as it is. The pairs hold bare pointers, so pass
// literals or other texts that outlive the test cases.
std::vector<std::pair<const char*, const char*>> V3(const char* user, const char* password) {
  auto s = kV3;
  s.emplace_back("SNMP_USER_NAME", user);
  s.emplace_back("SNMP_AUTH_PASSWORD", password);
  return s;
}

// The no_rows case asks for a column that ifTable does not define, so the walk finds nothing below
// it. The double's cases use SNMP's own error-status numbers: 1 is tooBig, 3 badValue and 5
// genErr. A wrong password and an unknown user must give the same code. The case names become part
// of the test names, so they have to be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnmpPollStatus,
    ::testing::Values(
        StatusCase{"rows", "snmpd", {}, {}, "1.3.6.1.2.1.2.2.1.2", OBJECT_ACTIVE},
        StatusCase{"no_rows", "snmpd", {}, {}, "1.3.6.1.2.1.2.2.1.99", NO_INSTANCES_RETURNED},
        StatusCase{"closed_port", "closed", {}, {}, "1.3.6.1.2.1.2.2.1.2", NO_RESPONSE_RECEIVED},
        StatusCase{"wrong_password",
                   "snmpd",
                   {},
                   V3("md5auth", "wrong-password"),
                   "1.3.6.1.2.1.2.2.1.2",
                   AUTHENTICATION_FAILED},
        StatusCase{"unknown_user",
                   "snmpd",
                   {},
                   V3("nobody", "md5password"),
                   "1.3.6.1.2.1.2.2.1.2",
                   AUTHENTICATION_FAILED},
        StatusCase{"too_big",
                   "double",
                   {"--error-status", "1"},
                   {},
                   "1.3.6.1.2.1.2.2.1.2",
                   RESPONSE_TOO_BIG},
        StatusCase{"bad_value",
                   "double",
                   {"--error-status", "3"},
                   {},
                   "1.3.6.1.2.1.2.2.1.2",
                   REQUESTED_A_BAD_VALUE},
        StatusCase{"gen_err",
                   "double",
                   {"--error-status", "5"},
                   {},
                   "1.3.6.1.2.1.2.2.1.2",
                   GENERAL_RESPONSE_ERROR}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// Both walks share one receiver and one agent, so a response has to find its group by the request
// id. Equal ids, or a row count that differs from snmpwalk's, would show that the groups got in
// each other's way.
TEST_F(SnmpPollPeer, TwoGroupsWalkAtOnceWithTheirOwnRequests) {
  test::Snmpd snmpd;
  ASSERT_TRUE(snmpd.Up());
  UseAgent(snmpd.port());
  auto a = test::Group({{"ifDescr", STRING_DATA, "1.3.6.1.2.1.2.2.1.2", 0}});
  auto b = test::Group({{"ifMtu", NUMERIC_DATA, "1.3.6.1.2.1.2.2.1.4", 0}});
  // The threads use the groups by reference; both are joined before the ids and rows are read, so
  // no walk is still writing them.
  std::thread ta([&] { a->internalCollectData(nullptr); });
  std::thread tb([&] { b->internalCollectData(nullptr); });
  ta.join();
  tb.join();
  EXPECT_NE(a->currentRequestId(), b->currentRequestId());
  EXPECT_EQ(test::Rows(*a).size(), Walk(snmpd, "1.3.6.1.2.1.2.2.1.2").size());
  EXPECT_EQ(test::Rows(*b).size(), Walk(snmpd, "1.3.6.1.2.1.2.2.1.4").size());
}

}  // namespace
}  // namespace gnxhost
