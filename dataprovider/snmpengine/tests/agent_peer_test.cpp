// net-snmp's managers against our engine on loopback: gets, walks and bulk walks over
// SNMPv1, SNMPv2c and SNMPv3, and our reports as net-snmp prints them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_targets.h"
#include "host/engine_host.h"
#include "message_fixture.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "snmp_test_util.h"

namespace {

const char kConfig[] =
    "defaultviews 1\n"
    "group 1 public all\n"
    "group 2 public all\n"
    "group 2 system sys\n"
    "group 2 private writers\n"
    "group 1 private writers\n"
    "access writers 1 1 internet internet\n"
    "access writers 2 1 internet internet\n"
    "view sysonly 1.3.6.1.2.1.1 included\n"
    "access all 1 1 internet\n"
    "access all 2 1 internet\n"
    "access sys 2 1 sysonly\n"
    "user md5user MD5 md5password DES md5privpass\n"
    "user shauser SHA shapassword DES shaprivpass\n"
    "user md5auth MD5 md5password none x\n"
    "user shaauth SHA shapassword none x\n"
    "user plain none x none x\n"
    "group 3 md5user priv\n"
    "group 3 shauser priv\n"
    "group 3 md5auth auth\n"
    "group 3 shaauth auth\n"
    "group 3 plain plain\n"
    "access priv 3 3 internet internet\n"
    "access auth 3 2 internet\n"
    "access plain 3 1 internet\n";

class AgentPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = qtest::FreshDirectory("snmpagent");
    std::ofstream(directory_ + "/host.conf") << kConfig;
    // net-snmp's tools announce this directory on their first run otherwise.
    std::filesystem::create_directories(directory_ + "/cert_indexes");
    host_ = std::make_unique<snmp_test::EngineHost>();
    start_error_ = host_->Start(directory_ + "/host.conf");
  }
  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    ASSERT_EQ(access("/usr/bin/snmpget", X_OK), 0) << "snmpget is missing (Debian package snmp)";
    ASSERT_EQ(start_error_, "");
  }

  // Runs a net-snmp command against the host; its standard output and error together.
  static std::string Run(const std::string& program, const std::string& options,
                         const std::string& oids) {
    std::string command = "env SNMPCONFPATH=" + directory_ + " SNMP_PERSISTENT_DIR=" + directory_ +
                          " HOME=" + directory_ + " MIBS= MIBDIRS=/nonexistent " + program +
                          " -On -Oq -r 0 -t 2 " + options +
                          " 127.0.0.1:" + std::to_string(host_->port()) + " " + oids;
    return Command(command + "; echo exit=$?");
  }
  static std::string Command(const std::string& command) {
    auto out = qtest::RunProgram({"/bin/sh", "-c", "(" + command + ") 2>&1"}, "", 30);
    return out ? *out : "<did not finish>";
  }

  static std::string directory_;
  static std::string start_error_;
  static std::unique_ptr<snmp_test::EngineHost> host_;
};

std::string AgentPeer::directory_;
std::string AgentPeer::start_error_;
std::unique_ptr<snmp_test::EngineHost> AgentPeer::host_;

// The whole tree as every walk shows it; values that move with time or traffic read "*".
const char kWholeTree[] =
    ".1.3.6.1.2.1.1.1.0 \"Quendal - system independent SNMP engine\"\n"
    ".1.3.6.1.2.1.1.2.0 .1.3.6.1.4.1.32473.19.1\n"
    ".1.3.6.1.2.1.1.3.0 *\n"
    ".1.3.6.1.2.1.1.4.0 \"Quendal - Unspecified\"\n"
    ".1.3.6.1.2.1.1.5.0 \"Quendal - Unspecified\"\n"
    ".1.3.6.1.2.1.1.6.0 \"Quendal - Unspecified\"\n"
    ".1.3.6.1.2.1.1.7.0 0\n"
    ".1.3.6.1.2.1.1.8.0 0:0:00:00.00\n"
    ".1.3.6.1.2.1.11.1.0 *\n"
    ".1.3.6.1.2.1.11.3.0 0\n"
    ".1.3.6.1.2.1.11.4.0 0\n"
    ".1.3.6.1.2.1.11.5.0 0\n"
    ".1.3.6.1.2.1.11.6.0 0\n"
    ".1.3.6.1.2.1.11.30.0 2\n"
    ".1.3.6.1.2.1.11.31.0 0\n"
    ".1.3.6.1.2.1.11.32.0 0\n"
    ".1.3.6.1.6.3.1.1.6.1.0 *\n"
    ".1.3.6.1.6.3.10.2.1.1.0 \"80 00 7E D9 04 71 68 6F 73 74 \"\n"
    ".1.3.6.1.6.3.10.2.1.2.0 1\n"
    ".1.3.6.1.6.3.10.2.1.3.0 *\n"
    ".1.3.6.1.6.3.10.2.1.4.0 8192\n"
    ".1.3.6.1.6.3.11.2.1.1.0 0\n"
    ".1.3.6.1.6.3.11.2.1.2.0 0\n"
    ".1.3.6.1.6.3.11.2.1.3.0 0\n";

const char kSystemTree[] =
    ".1.3.6.1.2.1.1.1.0 \"Quendal - system independent SNMP engine\"\n"
    ".1.3.6.1.2.1.1.2.0 .1.3.6.1.4.1.32473.19.1\n"
    ".1.3.6.1.2.1.1.3.0 *\n"
    ".1.3.6.1.2.1.1.4.0 \"Quendal - Unspecified\"\n"
    ".1.3.6.1.2.1.1.5.0 \"Quendal - Unspecified\"\n"
    ".1.3.6.1.2.1.1.6.0 \"Quendal - Unspecified\"\n"
    ".1.3.6.1.2.1.1.7.0 0\n"
    ".1.3.6.1.2.1.1.8.0 0:0:00:00.00\n";

const char kGets[] =
    ".1.3.6.1.2.1.1.1.0 \"Quendal - system independent SNMP engine\"\n"
    ".1.3.6.1.2.1.1.2.0 .1.3.6.1.4.1.32473.19.1\n"
    ".1.3.6.1.2.1.11.30.0 2\n";

// The values that move between runs become "*".
std::string Normalize(const std::string& output) {
  static const char* const kMoving[] = {".1.3.6.1.2.1.1.3.0 ", ".1.3.6.1.2.1.11.1.0 ",
                                        ".1.3.6.1.6.3.1.1.6.1.0 ", ".1.3.6.1.6.3.10.2.1.3.0 "};
  std::string out, line;
  std::istringstream in(output);
  while (std::getline(in, line)) {
    for (const char* prefix : kMoving) {
      if (line.rfind(prefix, 0) == 0) line = std::string(prefix) + "*";
    }
    out += line + "\n";
  }
  return out;
}

const char kEnd[] =
    "No more variables left in this MIB View (It is past the end of the MIB tree)\n";

TEST_F(AgentPeer, CommunityGetsAndWalks) {
  struct Case {
    const char* program;
    const char* options;
    const char* oids;
    std::string expected;
  };
  const std::string end_of_tree = std::string(".1.3.6.1.6.3.11.2.1.3.0 ") + kEnd;
  const std::string end_of_system = std::string(".1.3.6.1.2.1.1.8.0 ") + kEnd;
  const Case cases[] = {
      {"snmpget", "-v1 -c public", "1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.2.0 1.3.6.1.2.1.11.30.0",
       std::string(kGets) + "exit=0\n"},
      {"snmpget", "-v2c -c public", "1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.2.0 1.3.6.1.2.1.11.30.0",
       std::string(kGets) + "exit=0\n"},
      {"snmpgetnext", "-v2c -c public", "1.3.6.1.2.1.11.1.0 1.3.6.1.2.1.11.6.0",
       ".1.3.6.1.2.1.11.3.0 0\n.1.3.6.1.2.1.11.30.0 2\nexit=0\n"},
      {"snmpgetnext", "-v1 -c public", "1.3.6.1.2.1.1.8.0", ".1.3.6.1.2.1.11.1.0 *\nexit=0\n"},
      {"snmpget", "-v2c -c public", "1.3.6.1.2.1.11.2.0",
       ".1.3.6.1.2.1.11.2.0 No Such Object available on this agent at this OID\nexit=0\n"},
      {"snmpget", "-v2c -c system", "1.3.6.1.2.1.11.30.0",
       ".1.3.6.1.2.1.11.30.0 No Such Object available on this agent at this OID\nexit=0\n"},
      {"snmpwalk", "-v1 -c public", "1.3.6.1", std::string(kWholeTree) + "End of MIB\nexit=0\n"},
      {"snmpwalk", "-v2c -c public", "1.3.6.1", std::string(kWholeTree) + end_of_tree + "exit=0\n"},
      {"snmpwalk", "-v2c -c system", "1.3.6.1",
       std::string(kSystemTree) + end_of_system + "exit=0\n"},
      {"snmpbulkwalk", "-v2c -c public -Cr10", "1.3.6.1",
       std::string(kWholeTree) + end_of_tree + "exit=0\n"},
      {"snmpbulkwalk", "-v2c -c public -Cr50", "1.3.6.1",
       std::string(kWholeTree) + end_of_tree + "exit=0\n"},
      {"snmpbulkwalk", "-v2c -c system -Cr10", "1.3.6.1",
       std::string(kSystemTree) + end_of_system + "exit=0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalize(Run(c.program, c.options, c.oids)), c.expected)
        << c.program << " " << c.options << " " << c.oids;
  }
}

TEST_F(AgentPeer, UserBasedSecurity) {
  const char* users[] = {
      "-v3 -l authPriv -u md5user -a MD5 -A md5password -x DES -X md5privpass",
      "-v3 -l authPriv -u shauser -a SHA -A shapassword -x DES -X shaprivpass",
      "-v3 -l authNoPriv -u md5auth -a MD5 -A md5password",
      "-v3 -l authNoPriv -u shaauth -a SHA -A shapassword",
      "-v3 -l noAuthNoPriv -u plain",
  };
  for (const char* user : users) {
    EXPECT_EQ(
        Normalize(Run("snmpget", user, "1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.2.0 1.3.6.1.2.1.11.30.0")),
        std::string(kGets) + "exit=0\n")
        << user;
    EXPECT_EQ(Normalize(Run("snmpwalk", user, "1.3.6.1")),
              std::string(kWholeTree) + ".1.3.6.1.6.3.11.2.1.3.0 " + kEnd + "exit=0\n")
        << user;
    EXPECT_EQ(
        Normalize(Run("snmpbulkwalk", std::string(user) + " -Cn1 -Cr10", "1.3.6.1.2.1.11.30")),
        ".1.3.6.1.2.1.11.30.0 2\nexit=0\n")
        << user;
  }
}

TEST_F(AgentPeer, ReportsAsNetSnmpPrintsThem) {
  struct Case {
    const char* options;
    std::string expected;
  };
  const std::string engine = "-e 0x" + host_->engine_id_hex();
  const Case cases[] = {
      {"-v3 -l authNoPriv -u nobody -a MD5 -A md5password", "snmpget: Unknown user name\nexit=1\n"},
      {"-v3 -l authNoPriv -u md5auth -a MD5 -A wrongpassword",
       "snmpget: Authentication failure (incorrect password, community or key)\nexit=1\n"},
      {"-v3 -l authPriv -u md5auth -a MD5 -A md5password -x DES -X md5privpass",
       "snmpget: Unsupported security level\nexit=1\n"},
      {"-v3 -l authPriv -u md5user -a MD5 -A md5password -x DES -X wrongprivpass",
       "snmpget: Decryption error\nexit=1\n"},
      {"-v3 -l authNoPriv -u md5auth -a MD5 -A md5password -n nosuchcontext",
       "snmpget: Bad context specified\nexit=1\n"},
  };
  uint32_t unknown_contexts = gnxhost::snmp_target_counter(gnxhost::SNMP_UNKNOWN_CONTEXTS);
  for (const Case& c : cases) {
    EXPECT_EQ(Run("snmpget", c.options, "1.3.6.1.2.1.1.1.0"), c.expected) << c.options;
  }
  // The unknown context was counted in snmpUnknownContexts, which its report names.
  EXPECT_EQ(gnxhost::snmp_target_counter(gnxhost::SNMP_UNKNOWN_CONTEXTS), unknown_contexts + 1);
}

// The octets of the first packet that net-snmp's -d dump shows as received.
std::vector<uint8_t> ReceivedPacket(const std::string& dump) {
  std::vector<uint8_t> out;
  std::istringstream in(dump.substr(std::min(dump.find("Received "), dump.size())));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.size() > 6 && line[4] == ':') {
    // "0000: 30 75 02 01  03 30 ...    text": sixteen hex pairs after the offset.
    std::istringstream hex(line.substr(6, 52));
    std::string pair;
    while (hex >> pair) out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return out;
}

// A request to an engine id that is not ours gets a report naming
// usmStatsUnknownEngineIDs from our engine. Its user name is the request's, for which
// net-snmp's manager holds no keys under our engine id, so it ends in a time-out, as it
// does against net-snmp's own agent.
TEST_F(AgentPeer, UnknownEngineIdIsReported) {
  std::string dump =
      Run("snmpget", "-v3 -l authNoPriv -u md5auth -a MD5 -A md5password -e 0x8000000001020304 -d",
          "1.3.6.1.2.1.1.1.0");
  EXPECT_NE(dump.find("Timeout: No Response from 127.0.0.1:" + std::to_string(host_->port()) +
                      ".\nexit=1\n"),
            std::string::npos)
      << dump;
  snmp_test::MessageRecord report;
  ASSERT_EQ(snmp_test::Decode(&report, ReceivedPacket(dump), 1), 0) << dump;
  EXPECT_EQ(report.m.pdu_type, gnxhost::SNMP_PDU_REPORT);
  EXPECT_EQ(snmp_test::Hex(report.m.engine_id, report.m.engine_id_length), host_->engine_id_hex());
  ASSERT_EQ(report.m.pdu->binding_count, 1u);
  char* oid = gnxhost::snmp_oid_to_string(report.m.pdu->bindings[0].oid);
  EXPECT_STREQ(oid, "1.3.6.1.6.3.15.1.1.4.0");
  gnxhost::snmp_free_text(oid);
}

// Informs are handed to the host and answered; the SNMPv3 sender first discovers our
// engine id through a report.
TEST_F(AgentPeer, InformsReachTheHost) {
  struct Case {
    const char* options;
    const char* trace;
  };
  const Case cases[] = {
      {"-v2c -c informers", "inform informers"},
      {"-v3 -l authPriv -u md5user -a MD5 -A md5password -x DES -X md5privpass", "inform "},
  };
  for (const Case& c : cases) {
    size_t before = host_->trace().size();
    EXPECT_EQ(Run("snmpinform", c.options, "'' 1.3.6.1.6.3.1.1.5.1 1.3.6.1.2.1.1.5.0 s here"),
              "exit=0\n")
        << c.options;
    std::vector<std::string> trace = host_->trace();
    ASSERT_EQ(trace.size(), before + 1) << c.options;
    EXPECT_EQ(trace.back(), c.trace) << c.options;
  }
}

}  // namespace

// Sets through the engine's writable objects; what they changed is put back at the end,
// since the walks above show these objects.
TEST_F(AgentPeer, SetsOfTheWritableObjects) {
  const std::string v2 = "-v2c -c private";
  const std::string v3 = "-v3 -l authPriv -u md5user -a MD5 -A md5password -x DES -X md5privpass";
  struct Case {
    std::string options;
    std::string oids;
    std::string expected;
  };
  const Case before[] = {
      {v2, "1.3.6.1.2.1.11.30.0 i 1", ".1.3.6.1.2.1.11.30.0 1\nexit=0\n"},
      {v3, "1.3.6.1.2.1.1.4.0 s 'ops desk'", ".1.3.6.1.2.1.1.4.0 \"ops desk\"\nexit=0\n"},
      {v2, "1.3.6.1.2.1.11.30.0 i 3",
       "Error in packet.\nReason: wrongValue (The set value is illegal or unsupported in some "
       "way)\n"
       "Failed object: .1.3.6.1.2.1.11.30.0\n\nexit=2\n"},
      {v2, "1.3.6.1.2.1.1.1.0 s mine",
       "Error in packet.\nReason: notWritable (That object does not support modification)\n"
       "Failed object: .1.3.6.1.2.1.1.1.0\n\nexit=2\n"},
      // SNMPv1: notWritable and wrongValue as SNMPv1 statuses.
      {"-v1 -c private", "1.3.6.1.2.1.1.1.0 s mine",
       "Error in packet.\nReason: (noSuchName) There is no such variable name in this MIB.\n"
       "Failed object: .1.3.6.1.2.1.1.1.0\n\nexit=2\n"},
      {"-v1 -c private", "1.3.6.1.2.1.11.30.0 i 3",
       "Error in packet.\nReason: (badValue) The value given has the wrong type or length.\n"
       "Failed object: .1.3.6.1.2.1.11.30.0\n\nexit=2\n"},
      {"-v2c -c public", "1.3.6.1.2.1.1.4.0 s other",
       "Error in packet.\nReason: noAccess\nFailed object: .1.3.6.1.2.1.1.4.0\n\nexit=2\n"},
  };
  size_t traced = host_->trace().size();
  for (const Case& c : before) EXPECT_EQ(Run("snmpset", c.options, c.oids), c.expected) << c.oids;
  // The two committed changes were offered to the host, the refused ones not.
  std::vector<std::string> trace = host_->trace();
  EXPECT_EQ(std::vector<std::string>(trace.begin() + static_cast<long>(traced), trace.end()),
            (std::vector<std::string>{"config 1.3.6.1.2.1.11.30.0", "config 1.3.6.1.2.1.1.4.0"}));
  EXPECT_EQ(Run("snmpget", "-v2c -c public", "1.3.6.1.2.1.11.30.0 1.3.6.1.2.1.1.4.0"),
            ".1.3.6.1.2.1.11.30.0 1\n.1.3.6.1.2.1.1.4.0 \"ops desk\"\nexit=0\n");

  // snmpSetSerialNo: the current value is accepted once and moves on by one.
  std::string current = Run("snmpget", "-v2c -c public -Ov", "1.3.6.1.6.3.1.1.6.1.0");
  ASSERT_NE(current.find("\nexit=0"), std::string::npos) << current;
  ASSERT_TRUE(isdigit(static_cast<unsigned char>(current[0]))) << current;
  int64_t serial = std::stoll(current);
  std::string next = std::to_string(serial + 1 >= 2147483647 ? 0 : serial + 1);
  EXPECT_EQ(Run("snmpset", v2, "1.3.6.1.6.3.1.1.6.1.0 i " + std::to_string(serial)),
            ".1.3.6.1.6.3.1.1.6.1.0 " + std::to_string(serial) + "\nexit=0\n");
  EXPECT_EQ(Run("snmpset", v2, "1.3.6.1.6.3.1.1.6.1.0 i " + std::to_string(serial)),
            "Error in packet.\nReason: inconsistentValue (The set value is illegal or unsupported "
            "in some way)\n"
            "Failed object: .1.3.6.1.6.3.1.1.6.1.0\n\nexit=2\n");
  EXPECT_EQ(Run("snmpget", "-v2c -c public", "1.3.6.1.6.3.1.1.6.1.0"),
            ".1.3.6.1.6.3.1.1.6.1.0 " + next + "\nexit=0\n");

  EXPECT_EQ(Run("snmpset", v2,
                "1.3.6.1.2.1.11.30.0 i 2 1.3.6.1.2.1.1.4.0 s '" +
                    std::string(gnxhost::kSnmpUnspecified) + "'"),
            ".1.3.6.1.2.1.11.30.0 2\n.1.3.6.1.2.1.1.4.0 \"" +
                std::string(gnxhost::kSnmpUnspecified) + "\"\nexit=0\n");
}

namespace {

using Octets = std::vector<uint8_t>;

Octets Tlv(uint8_t tag, const Octets& content) {
  Octets out{tag};
  size_t n = content.size();
  if (n < 128) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// An SNMPv2c GetRequest for sysDescr.0, `count` times, under the community, written octet
// by octet.
Octets GetRequest(const std::string& community, int32_t request_id, int count = 1) {
  const Octets binding = {0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01,
                          0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
  Octets list;
  for (int i = 0; i < count; ++i) list.insert(list.end(), binding.begin(), binding.end());
  Octets pdu = {0x02,
                0x04,
                static_cast<uint8_t>(request_id >> 24),
                static_cast<uint8_t>(request_id >> 16),
                static_cast<uint8_t>(request_id >> 8),
                static_cast<uint8_t>(request_id),
                0x02,
                0x01,
                0x00,
                0x02,
                0x01,
                0x00};
  Octets bindings = Tlv(0x30, list);
  pdu.insert(pdu.end(), bindings.begin(), bindings.end());
  Octets body = {0x02, 0x01, 0x01};
  Octets name = Tlv(0x04, Octets(community.begin(), community.end()));
  body.insert(body.end(), name.begin(), name.end());
  Octets request = Tlv(0xA0, pdu);
  body.insert(body.end(), request.begin(), request.end());
  return Tlv(0x30, body);
}

// The error-status of a Response read octet by octet, -1 when the octets are not one.
int ErrorStatus(const Octets& message) {
  size_t at = 0;
  auto enter = [&](uint8_t tag) {  // steps into a TLV of that tag; false when another
    if (at + 2 > message.size() || message[at] != tag) return false;
    uint8_t first = message[at + 1];
    at += 2;
    if (first & 0x80) at += first & 0x7F;
    return at <= message.size();
  };
  auto skip = [&](uint8_t tag) {
    size_t begin = at;
    if (!enter(tag)) return false;
    uint8_t first = message[begin + 1];
    size_t length = first;
    if (first & 0x80) {
      length = 0;
      for (size_t i = 0; i < (first & 0x7Fu); ++i) length = length * 256 + message[begin + 2 + i];
    }
    at += length;
    return at <= message.size();
  };
  if (!enter(0x30) || !skip(0x02) || !skip(0x04) || !enter(0xA2) || !skip(0x02) || !enter(0x02))
    return -1;
  return at < message.size() ? message[at] : -1;
}

}  // namespace

// Guesses of the community are counted in snmpInBadCommunityNames and get no answer at all,
// so a sender learns nothing from them and a forged source is sent nothing. (Last in the
// file: it moves a counter that the walks above show as 0.)
TEST_F(AgentPeer, WrongCommunitiesAreCountedAndDropped) {
  auto counter = [] {
    std::string out = Run("snmpget", "-v2c -c public -Ov", "1.3.6.1.2.1.11.4.0");
    return out.find("\nexit=0") == std::string::npos ? -1 : std::stoll(out);
  };
  int64_t before = counter();
  ASSERT_GE(before, 0);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in engine{};
  engine.sin_family = AF_INET;
  engine.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  engine.sin_port = htons(host_->port());
  const int kGuesses = 20000;
  int answers = 0;
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kGuesses; ++i) {
    char community[16];
    std::snprintf(community, sizeof community, "guess%05d", i);
    Octets datagram = GetRequest(community, i);
    sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&engine),
           sizeof engine);
    // Paced so that the engine's socket keeps every guess.
    if (i % 100 == 99) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, 5) > 0) {
        uint8_t answer[2048];
        while (recv(fd, answer, sizeof answer, 0) > 0) ++answers;
      }
    }
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  pollfd readable{fd, POLLIN, 0};
  while (poll(&readable, 1, 1000) > 0) {
    uint8_t answer[2048];
    if (recv(fd, answer, sizeof answer, 0) <= 0) break;
    ++answers;
  }
  close(fd);
  int64_t counted = counter() - before;
  std::printf(
      "%d wrong communities sent in %.2f s: %d answered, %lld counted in "
      "snmpInBadCommunityNames\n",
      kGuesses, seconds, answers, static_cast<long long>(counted));
  EXPECT_EQ(answers, 0);
  EXPECT_GE(counted, kGuesses * 95 / 100);
  EXPECT_LE(counted, kGuesses);
  EXPECT_EQ(Run("snmpget", "-v2c -c wrong", "1.3.6.1.2.1.1.1.0"),
            "Timeout: No Response from "
            "127.0.0.1:" +
                std::to_string(host_->port()) + ".\nexit=1\n");
}

// A request whose answer cannot fit is answered tooBig: net-snmp's 128 bindings, and
// 1,000 bindings in a request of 14 KB, more than the engine's 8 KiB message size.
TEST_F(AgentPeer, RequestsTooLargeToAnswerGetTooBig) {
  std::string oids;
  for (int i = 0; i < 128; ++i) oids += " 1.3.6.1.2.1.1.1.0";
  EXPECT_EQ(Run("snmpget", "-v2c -c public", oids),
            "Error in packet\nReason: (tooBig) Response message would have been too large.\n"
            "exit=2\n");

  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in engine{};
  engine.sin_family = AF_INET;
  engine.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  engine.sin_port = htons(host_->port());
  Octets request = GetRequest("public", 4242, 1000);
  ASSERT_GT(request.size(), 8192u);
  ASSERT_EQ(sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&engine),
                   sizeof engine),
            static_cast<ssize_t>(request.size()));
  pollfd readable{fd, POLLIN, 0};
  Octets answer(65536);
  ssize_t got = poll(&readable, 1, 3000) > 0 ? recv(fd, answer.data(), answer.size(), 0) : -1;
  close(fd);
  ASSERT_GT(got, 0) << "no answer to a request of " << request.size() << " octets";
  answer.resize(static_cast<size_t>(got));
  EXPECT_EQ(ErrorStatus(answer), 1) << "tooBig";
}
