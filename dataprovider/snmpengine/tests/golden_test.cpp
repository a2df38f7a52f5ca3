// Our encoder against golden messages written by an independent generator
// (tests/fixtures/snmp/generate.py), and our decoder accepting them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_usm.h"
#include "message_fixture.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "snmp_test_util.h"

using namespace gnxhost;
using snmp_test::MessageRecord;
using snmp_test::Unhex;
using Bytes = std::vector<uint8_t>;

namespace {

// The generator's parameters.
const Bytes kEngine = Unhex("80007ed905c0a80001000001");
// This value goes both into the engine's configuration and into the header of the v3 messages, so
// the two agree.
constexpr int32_t kBoots = 3;
constexpr int32_t kTime = 1234;
constexpr uint32_t kMsgId = 4711;

// The test clock starts at 50000 and is moved on by kTime once the engine is configured: 51234 -
// 50000 = 1234, the engine time in the v3 headers.
int64_t g_now = 50000;
int64_t TestClock() { return g_now; }

// Without the environment variable the path is taken from the working directory, so the tests then
// have to run from the source root.
std::string FixtureDir() {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/fixtures/snmp";
}

// Binary mode keeps line ends as they are, so two files compare octet for octet. A file that can't
// be opened gives an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing file gives an empty map, which the caller's check of the count catches. If a name
// comes twice, the later line wins.
std::map<std::string, Bytes> ReadFixtures() {
  std::map<std::string, Bytes> out;
  std::ifstream in(FixtureDir() + "/messages.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, hex;
    fields >> name >> hex;
    out[name] = Unhex(hex);
  }
  return out;
}

// A null protocol means the user goes without that service. The passwords must still be strings,
// "" for none, because strlen is called on them.
void AddUser(const char* name, const char* auth, const char* auth_password, const char* priv, const char* priv_password) {
  snmpUsmUserConfig c{};
  c.user_name = reinterpret_cast<const uint8_t*>(name);
  c.user_name_length = static_cast<uint32_t>(std::strlen(name));
  c.auth_password = reinterpret_cast<const uint8_t*>(auth_password);
  c.auth_password_length = static_cast<uint32_t>(std::strlen(auth_password));
  c.priv_password = reinterpret_cast<const uint8_t*>(priv_password);
  c.priv_password_length = static_cast<uint32_t>(std::strlen(priv_password));
  c.auth_protocol = auth;
  c.priv_protocol = priv;
  c.storage_type = 2;
  c.row_status = 1;
  ASSERT_EQ(snmp_usm_add_user(&c), 0);
}

snmpContainer* Value(const void* octets, uint32_t length, uint8_t type) {
  return snmp_create_value_container(octets, length, type, 0);
}
// Callers spell out T because its size becomes the value's length: a plain 7 would be taken as a
// signed int, Number<uint32_t>(7) is four unsigned octets.
template <typename T>
snmpContainer* Number(T value, uint8_t type) {
  return snmp_create_value_container(&value, sizeof value, type, 0);
}

// Fills a fresh record with the content the generator gave the message of that name. The order of
// the Add calls is the order of the bindings on the wire, so it can't be changed without a
// mismatch.
void Build(const std::string& name, MessageRecord* r) {
  if (name == "v1-get") {
    r->Request(0, SNMP_PDU_GET, 1234);
    r->SetCommunity("public");
    r->Add("1.3.6.1.2.1.1.1.0");
    r->Add("1.3.6.1.2.1.1.5.0");
  } else if (name == "v2c-response") {
    // 2147483647 is the largest request id that a signed 32-bit INTEGER holds, 7F FF FF FF in BER.
    r->Request(1, SNMP_PDU_RESPONSE, 2147483647);
    r->SetCommunity("public");
    // The two halves of the 64-bit counter differ, so an encoder that swapped them would give
    // other octets.
    uint32_t counter64[2] = {1, 2};
    r->Add("1.3.6.1.2.1.1.1.0", Value("Quendal", 7, SNMP_TYPE_OCTET_STRING));
    r->Add("1.3.6.1.2.1.2.1.0", Number<int32_t>(-2, SNMP_TYPE_INTEGER));
    r->Add("1.3.6.1.2.1.1.2.0", Value("1.3.6.1.4.1.32473.1", 0, SNMP_TYPE_OID));
    r->Add("1.3.6.1.2.1.4.20.1.1.10.0.0.1", Value("\x0a\x00\x00\x01", 4, SNMP_TYPE_IPADDRESS));
    // With its top bit set the value needs a leading zero octet in BER, so four octets of data
    // become five: 00 FF FF FF FF.
    r->Add("1.3.6.1.2.1.2.2.1.10.1", Number<uint32_t>(4294967295u, SNMP_TYPE_COUNTER32));
    r->Add("1.3.6.1.2.1.2.2.1.5.1", Number<uint32_t>(7, SNMP_TYPE_GAUGE32));
    r->Add("1.3.6.1.2.1.1.3.0", Number<uint32_t>(360100, SNMP_TYPE_TIMETICKS));
    r->Add("1.3.6.1.2.1.31.1.1.1.6.1", Value(counter64, 8, SNMP_TYPE_COUNTER64));
    r->Add("1.3.6.1.2.1.1.9.0", Value(nullptr, 0, SNMP_TYPE_NO_SUCH_OBJECT));
  } else if (name == "v2c-getbulk") {
    r->Request(1, SNMP_PDU_GETBULK, 7);
    r->SetCommunity("public");
    // In a GetBulk PDU these two numbers stand where other PDUs have error-status and error-index.
    r->m.pdu->non_repeaters = 1;
    r->m.pdu->max_repetitions = 10;
    r->Add("1.3.6.1.2.1.1");
  } else if (name == "v1-trap") {
    r->Request(0, SNMP_PDU_TRAP_V1, 0);
    r->SetCommunity("public");
    // A v1 trap has a PDU layout of its own, so its content goes into the separate trap record.
    // Add writes to m.pdu and can't be used here; the binding and its count are set by hand.
    snmpTrapPdu* t = r->m.trap;
    t->enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473");
    t->agent_address.family = SNMP_FAMILY_IPV4;
    std::memcpy(t->agent_address.address, "\x0a\x00\x00\x07", 4);
    // 6 is enterpriseSpecific, the case in which specific_trap tells which trap it is.
    t->generic_trap = 6;
    t->specific_trap = 17;
    t->time_stamp = 4242;
    t->bindings[0] = {0, snmp_create_oid_container("1.3.6.1.2.1.1.5.0"), Value("hello", 5, SNMP_TYPE_OCTET_STRING)};
    t->binding_count = 1;
  } else {
    // Levels are 1 for no authentication, 2 for authentication and 3 for authentication with
    // privacy. The user must have been added with the protocols its level needs.
    struct V3 {
      const char* name;
      const char* user;
      int32_t level;
    } v3[] = {{"v3-noauth", "noauth", 1},        {"v3-auth-md5", "md5auth", 2},    {"v3-auth-sha", "shaauth", 2},
              {"v3-priv-sha-des", "shauser", 3}, {"v3-priv-md5-des", "md5user", 3}};
    for (const V3& v : v3) {
      if (name != v.name) continue;
      // The v3 messages share one request and differ in user and level. The decoding loop relies
      // on this: it expects request id 99 and one binding for each of them.
      r->Request(3, SNMP_PDU_GET, 99);
      r->V3(kMsgId, v.level, v.user, kEngine, kBoots, kTime);
      r->SetContextEngineId(kEngine);
      r->Add("1.3.6.1.2.1.1.1.0");
    }
  }
}

// The saved messages are what the generator writes today, with the Debian packages the test
// run installs (python3-pyasn1, python3-pycryptodome): a generator that cannot run fails here.
TEST(SnmpGolden, SavedMessagesAreTheGeneratorsOutput) {
  std::string dir = qtest::FreshDirectory("snmp_golden");
  ASSERT_FALSE(dir.empty());
  std::string written = dir + "/messages.txt";
  std::optional<std::string> output =
      qtest::RunProgram({"/usr/bin/python3", FixtureDir() + "/generate.py", written}, "");
  ASSERT_TRUE(output.has_value()) << "generate.py did not run: are python3-pyasn1 and "
                                     "python3-pycryptodome installed?";
  std::string saved = FileText(FixtureDir() + "/messages.txt");
  // Without this check, two files that are both missing would compare as equal empty strings.
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(FileText(written), saved);
}

TEST(SnmpGolden, EncoderMatchesAndDecoderAcceptsTheGeneratedMessages) {
  std::map<std::string, Bytes> fixtures = ReadFixtures();
  // Nine is the number of names in the order list below. The lookups use operator[], which would
  // turn a missing name into an empty message.
  ASSERT_EQ(fixtures.size(), 9u) << "tests/fixtures/snmp/messages.txt not found or incomplete";
  // Users and engine state belong to the process, so what earlier tests left is dropped before the
  // engine is set up.
  snmp_engine_forget();
  snmp_usm_delete_all_users();
  snmp_engine_set_clock(TestClock);
  ASSERT_EQ(snmp_test::ConfigureAgentEngine(kEngine.data(), kEngine.size(), kBoots), 0);
  snmp_init_framework_mib();
  // The step comes after the configuration, so that the engine time has advanced to kTime when the
  // v3 messages are encoded.
  g_now += kTime;
  AddUser("noauth", nullptr, "", nullptr, "");
  AddUser("md5auth", "1.3.6.1.6.3.10.1.1.2", "md5password", nullptr, "");
  AddUser("shaauth", "1.3.6.1.6.3.10.1.1.3", "shapassword", nullptr, "");
  AddUser("md5user", "1.3.6.1.6.3.10.1.1.2", "md5password", "1.3.6.1.6.3.10.1.2.2", "md5privpass");
  AddUser("shauser", "1.3.6.1.6.3.10.1.1.3", "shapassword", "1.3.6.1.6.3.10.1.2.2", "shaprivpass");

  // In the generator's order: the privacy salts count encryptions.
  const char* order[] = {"v1-get",      "v2c-response", "v2c-getbulk",     "v1-trap",        "v3-noauth",
                         "v3-auth-md5", "v3-auth-sha",  "v3-priv-sha-des", "v3-priv-md5-des"};
  for (const char* name : order) {
    MessageRecord r;
    Build(name, &r);
    int32_t rc;
    Bytes ours = snmp_test::Encode(&r.m, &rc);
    ASSERT_EQ(rc, 0) << name;
    // Compared as hex text so that a failure prints both messages in readable form.
    EXPECT_EQ(snmp_test::Hex(ours.data(), ours.size()), snmp_test::Hex(fixtures[name].data(), fixtures[name].size()))
        << name;
  }
  // Decodes the generator's octets, not our own output, so an error shared by our encoder and
  // decoder can't hide.
  for (const char* name : order) {
    MessageRecord r;
    // The last result is set to a failure first; the 0 expected below can then come only from this
    // decode, not from an earlier message.
    snmp_usm_set_last_result(SNMP_RC_NOT_AUTHENTICATED);
    ASSERT_EQ(snmp_test::Decode(&r, fixtures[name]), 0) << name;
    if (r.m.version == 3) {
      EXPECT_EQ(snmp_usm_last_result(), 0) << name;
      EXPECT_EQ(r.m.pdu->request_id, 99u);
      ASSERT_EQ(r.m.pdu->binding_count, 1u) << name;
    }
  }
  // The clock is process-wide, so TestClock is taken out again before other tests run.
  snmp_engine_set_clock(nullptr);
}

}  // namespace
