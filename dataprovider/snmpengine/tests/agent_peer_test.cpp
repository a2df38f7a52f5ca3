// net-snmp's managers against our engine on loopback: gets, walks and bulk walks over
// SNMPv1, SNMPv2c and SNMPv3, and our reports as net-snmp prints them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gnxhost/snmp_mib2.h"
#include "host/engine_host.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace {

const char kConfig[] =
    "defaultviews 1\n"
    "group 1 public all\n"
    "group 2 public all\n"
    "group 2 system sys\n"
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
    "access priv 3 3 internet\n"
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run("snmpget", c.options, "1.3.6.1.2.1.1.1.0"), c.expected) << c.options;
  }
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
