// One manager's whole road with net-snmp's tools against the engine test host: a user
// cloned and given its own keys with snmpusm, a read with that user at authPriv, the
// target, parameters, notify and community rows set up by snmpset with numeric
// identifiers only, and one notification that snmptrapd logs as SNMPv1, SNMPv2c and
// SNMPv3 authPriv.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_notify.h"
#include "host/engine_host.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

using namespace gnxhost;

namespace {

// Used twice, for the check that the tool is installed and for starting the receiver.
const char kSnmptrapd[] = "/usr/sbin/snmptrapd";

// The host knows only "admin" as a user, but "operator" is already in the managers group, so it
// gains access as soon as it has been cloned. The managers' access asks for level 3, authPriv,
// which is why the tools run at that level. v1sec and v2sec get their rights here, while the
// community rows that lead to them are created by the test.
const char kHostConfig[] =
    "usmtables\n"
    "targettables\n"
    "notifytables\n"
    "communitytables\n"
    "defaultviews 1\n"
    "user admin SHA adminpassword DES adminprivpass\n"
    "group 3 admin managers\n"
    "group 3 operator managers\n"
    "access managers 3 3 internet internet\n"
    "group 1 v1sec notifiers\n"
    "group 2 v2sec notifiers\n"
    "access notifiers 1 1 internet\n"
    "access notifiers 2 1 internet\n";

// Writes a name as index sub-identifiers without a leading length: "pv1" becomes ".112.118.49".
// Going through unsigned char keeps octets above 127 from turning negative.
std::string Implied(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += "." + std::to_string(c);
  return out;
}

// Starts the engine host inside the test process and snmptrapd as a child; the net-snmp tools run
// as short-lived programs between the two. The host comes first because the receiver's
// configuration needs its engine identifier.
class ScenarioPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool :
         {"/usr/bin/snmpusm", "/usr/bin/snmpget", "/usr/bin/snmpset", kSnmptrapd})
      ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing (Debian packages snmp, snmptrapd)";
    directory_ = qtest::FreshDirectory("scenario");
    std::filesystem::create_directories(directory_ + "/cert_indexes");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before Start reads it.
    std::ofstream(directory_ + "/host.conf") << kHostConfig;
    host_ = std::make_unique<snmp_test::EngineHost>();
    ASSERT_EQ(host_->Start(directory_ + "/host.conf"), "");
    // The receiver knows the user with the passwords the scenario gives it, localised to
    // our engine.
    std::ofstream(directory_ + "/snmptrapd.conf")
        << "disableAuthorization yes\n"
        << "createUser -e 0x" << host_->engine_id_hex()
        << " operator SHA operatorpassword DES operatorprivpass\n";
    // The port is only known to be free when it is picked and may be taken before snmptrapd binds
    // it. Each attempt therefore picks a new port.
    for (int attempt = 0; attempt < 5 && !trapd_; ++attempt) {
      port_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
      trapd_ = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{kSnmptrapd, "-f", "-Lo", "-On", "-C", "-c",
                                   directory_ + "/snmptrapd.conf", "-F", "TRAP %P|%N|%w|%q|%v\n",
                                   "udp:127.0.0.1:" + std::to_string(port_)},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory_, "HOME=" + directory_,
                                   "MIBS=", "MIBDIRS=/nonexistent"});
      // No version line within the wait means that the receiver did not come up. Dropping the
      // child lets the loop condition try again.
      if (trapd_->WaitFor("NET-SNMP version", 10).empty()) trapd_.reset();
    }
    ASSERT_TRUE(trapd_) << "snmptrapd did not start";
  }
  void TearDown() override {
    // The host stops before the receiver it sends to.
    host_.reset();
    trapd_.reset();
  }

  std::string Shell(const std::string& command) {
    // Points the tools at the test directory for configuration and state, and at a MIB directory
    // that does not exist. Arguments must therefore be numeric identifiers.
    std::string env = "env SNMPCONFPATH=" + directory_ + " SNMP_PERSISTENT_DIR=" + directory_ +
                      " HOME=" + directory_ + " MIBS= MIBDIRS=/nonexistent ";
    // Appends the exit code to the output and merges the error stream into it, so Ok can judge
    // from one string and a failed step prints the complete output.
    auto out =
        qtest::RunProgram({"/bin/sh", "-c", "(" + env + command + "; echo exit=$?) 2>&1"}, "", 30);
    return out ? *out : "<did not finish>";
  }
  std::string As(const std::string& program, const std::string& user, const std::string& auth_pass,
                 const std::string& priv_pass, const std::string& args) {
    // With -r 0 a request is not sent again, so a lost answer counts as a failure after three
    // seconds instead of being hidden by a retry. -On and -Oq print the numeric identifier, a
    // space and the bare value.
    return Shell(program + " -On -Oq -r 0 -t 3 -v 3 -l authPriv -u " + user + " -a SHA -A " +
                 auth_pass + " -x DES -X " + priv_pass +
                 " 127.0.0.1:" + std::to_string(host_->port()) + " " + args);
  }
  std::string AsAdmin(const std::string& program, const std::string& args) {
    return As(program, "admin", "adminpassword", "adminprivpass", args);
  }

  std::string directory_;
  int port_ = 0;
  std::unique_ptr<qtest::ChildProcess> trapd_;
  // Declared after trapd_, so it is also destroyed first, the same order as in TearDown.
  std::unique_ptr<snmp_test::EngineHost> host_;
};

// Exit code 0 is not enough: output that contains "Error" or "Unknown" counts as a failure too.
bool Ok(const std::string& out) {
  return out.find("exit=0") != std::string::npos && out.find("Error") == std::string::npos &&
         out.find("Unknown") == std::string::npos;
}

TEST_F(ScenarioPeer, CloneReadConfigureNotify) {
  // 1. A user cloned from the administrator, then given its own passwords.
  std::string out = AsAdmin("snmpusm", "create operator admin");
  ASSERT_TRUE(Ok(out)) << out;
  // The clone starts with the administrator's keys, so the old password is the administrator's.
  // -Ca changes only the authentication key and -Cx below only the privacy key.
  out = AsAdmin("snmpusm", "-Ca passwd adminpassword operatorpassword operator");
  ASSERT_TRUE(Ok(out)) << out;
  out = AsAdmin("snmpusm", "-Cx passwd adminprivpass operatorprivpass operator");
  ASSERT_TRUE(Ok(out)) << out;
  // The clone is activated after both keys are changed, so it goes into use with its own
  // passwords.
  out = AsAdmin("snmpusm", "activate operator");
  ASSERT_TRUE(Ok(out)) << out;

  // 2. A read with that user at authPriv.
  out = As("snmpget", "operator", "operatorpassword", "operatorprivpass", ".1.3.6.1.2.1.1.5.0");
  ASSERT_TRUE(Ok(out)) << out;
  // The trailing space matches the identifier exactly as -Oq prints it, in front of the value.
  EXPECT_NE(out.find(".1.3.6.1.2.1.1.5.0 "), std::string::npos) << out;

  // 3. Targets, parameters, a notify row and communities, numeric identifiers only; one
  // row per request, as a request may create two rows of a table at most.
  char port[8];
  // Four hex digits with leading zeros, so port 162 would be "00a2". Appended to 7f000001 they
  // form the six octets of the transport address.
  std::snprintf(port, sizeof port, "%04x", port_);
  // Each prefix ends just before the column number; a cell is prefix, column and the index from
  // Implied.
  const std::string addr = ".1.3.6.1.6.3.12.1.2.1.";
  const std::string params = ".1.3.6.1.6.3.12.1.3.1.";
  const std::string notify = ".1.3.6.1.6.3.13.1.1.1.";
  const std::string community = ".1.3.6.1.6.3.18.1.1.1.";
  struct Target {
    const char* name;
    int mp, model;
    const char* security_name;
    int level;
  };
  // The message model counts from 0 for SNMPv1, the security model from 1. Only the SNMPv3 target
  // asks for level 3 and names the user cloned above; the other two use level 1.
  const Target targets[] = {
      {"v1", 0, 1, "v1sec", 1}, {"v2", 1, 2, "v2sec", 1}, {"v3", 3, 3, "operator", 3}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    const std::string p = Implied(std::string("p") + t.name);
    // Column 7 is the row status, and 4 is createAndGo: the row is created and activated in one
    // request, so that request must also carry the other columns the row needs.
    out = AsAdmin("snmpset", params + "7" + p + " i 4 " + params + "2" + p + " i " +
                                 std::to_string(t.mp) + " " + params + "3" + p + " i " +
                                 std::to_string(t.model) + " " + params + "4" + p + " s " +
                                 t.security_name + " " + params + "5" + p + " i " +
                                 std::to_string(t.level));
    ASSERT_TRUE(Ok(out)) << out;
    const std::string a = Implied(std::string("t") + t.name);
    // Column 9 is the row status here. Column 6 sets the tag "scenario", and column 7 names the
    // parameters row just created, such as "pv1" for "tv1".
    out = AsAdmin("snmpset", addr + "9" + a + " i 4 " + addr + "2" + a + " o .1.3.6.1.6.1.1 " +
                                 addr + "3" + a + " x 7f000001" + port + " " + addr + "6" + a +
                                 " s scenario " + addr + "7" + a + " s p" + t.name);
    ASSERT_TRUE(Ok(out)) << out;
  }
  const std::string n = Implied("alarms");
  // Selects its targets by the tag "scenario", which the three address rows share, so one
  // notification goes to all of them.
  out = AsAdmin("snmpset", notify + "2" + n + " s scenario " + notify + "5" + n + " i 4");
  ASSERT_TRUE(Ok(out)) << out;
  for (const char* sec : {"v1", "v2"}) {
    const std::string c = Implied(std::string("c") + sec);
    // Row "cv1" ties the community v1trapcomm to the security name v1sec, the name used in the
    // parameters row "pv1". The receiver later logs that community.
    out = AsAdmin("snmpset", community + "2" + c + " s " + sec + "trapcomm " + community + "3" + c +
                                 " s " + sec + "sec " + community + "8" + c + " i 4");
    ASSERT_TRUE(Ok(out)) << out;
  }
  {
    // Every row reached the change list.
    SnmpEngineLock lock(snmp_engine_mutex());
    std::vector<uint32_t> types;
    for (const snmpDynConfEntryView& e : snmp_dynconf_entries())
      if (e.committed) types.push_back(e.type);
    for (uint32_t type : {SNMP_DYNCONF_USM_USER, SNMP_DYNCONF_TARGET_ADDR,
                          SNMP_DYNCONF_TARGET_PARAMS, SNMP_DYNCONF_NOTIFY, SNMP_DYNCONF_COMMUNITY})
      EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
  }

  // 4. One notification, logged as SNMPv1, SNMPv2c and SNMPv3 authPriv.
  snmpContainer* enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473.19.9");
  // Sent by a direct call into the engine, not by a tool. The enterprise container stays with the
  // test and is freed after the call returns.
  snmpNotificationRequest request{enterprise, SNMP_TRAP_ENTERPRISE_SPECIFIC, 3, 0, 0, nullptr};
  EXPECT_EQ(snmp_send_notification(&request), 0);
  snmp_free_container(enterprise);
  std::vector<std::string> received;
  for (int i = 0; i < 3; ++i) {
    std::string line = trapd_->WaitFor("TRAP ", 10);
    // Stops at the first wait that brings nothing, so the comparison below shows which of the
    // three did arrive.
    if (line.empty()) break;
    // Keeps only the part before the first bar of the receiver's format, leaving out the fields
    // for enterprise, type and variables.
    received.push_back(line.substr(0, line.find('|')));
  }
  // The three datagrams may be logged in any order, so the lines are sorted before they are
  // compared.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{
                          "TRAP TRAP, SNMP v1, community v1trapcomm",
                          "TRAP TRAP2, SNMP v2c, community v2trapcomm",
                          "TRAP TRAP2, SNMP v3, user operator, context ",
                      }));
}

}  // namespace
