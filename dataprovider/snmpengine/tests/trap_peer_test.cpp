// Our notifications as net-snmp's snmptrapd receives them: SNMPv2c, SNMPv1 converted and
// SNMPv3 authPriv from configured rows, and the authenticationFailure notification after
// a request with a wrong password.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gnxhost/snmp_notify.h"
#include "host/engine_host.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

using namespace gnxhost;

namespace {

const char kSnmptrapd[] = "/usr/sbin/snmptrapd";

// Writes the engine's configuration. The three targets share one port, so one receiver gets each
// notification as SNMPv1, SNMPv2c and SNMPv3. A notify entry finds its targets by tag: n1 selects
// tag v1, so t1, whose parameters p1 name v1trapper, which community c1 maps to "v1comm". Entry n9
// selects tag v9, which no target has here; TargetRowsCreatedBySnmpset adds one.
std::string HostConfig(int port) {
  std::string p = std::to_string(port);
  return "targettables\n"
         "defaultviews 1\n"
         "group 2 private writers\n"
         "access writers 2 1 internet internet\n"
         "group 2 trapper notifiers\n"
         "group 1 v1trapper notifiers\n"
         "group 3 trapuser notifiers\n"
         "access notifiers 2 1 internet\n"
         "access notifiers 1 1 internet\n"
         "access notifiers 3 3 internet\n"
         "user trapuser SHA trappassword DES trapprivpass\n"
         "user md5auth MD5 md5password none x\n"
         "group 3 md5auth auth\n"
         "access auth 3 2 internet\n"
         "params p1 0 1 v1trapper 1\n"
         "params p2 1 2 trapper 1\n"
         "params p3 3 3 trapuser 3\n"
         "target t1 " +
         p +
         " v1 p1\n"
         "target t2 " +
         p +
         " v2 p2\n"
         "target t3 " +
         p +
         " v3 p3\n"
         "notify n1 v1 trap\n"
         "notify n2 v2 trap\n"
         "notify n3 v3 trap\n"
         "notify n9 v9 trap\n"
         "community c1 v1comm v1trapper\n"
         "community c2 trapcomm trapper\n";
}

// One snmptrapd and one engine serve the whole suite, and the tests read the same log one after
// another. A test must therefore take out every line its own notifications cause, or the next test
// would find them.
class TrapPeer : public ::testing::Test {
 protected:
  // The order matters: the engine host is made first because its engine id goes into
  // snmptrapd.conf, the receiver starts next because that settles the port, and the engine starts
  // last with the port in its configuration.
  static void SetUpTestSuite() {
    // Leaves both pointers null. SetUp then fails each test with a message that names the package.
    if (access(kSnmptrapd, X_OK) != 0) return;
    directory_ = qtest::FreshDirectory("snmptrapd");
    std::filesystem::create_directories(directory_ + "/cert_indexes");
    host_ = std::make_unique<snmp_test::EngineHost>();
    // Our engine id is the one the receiver localises the SNMPv3 user's keys to.
    std::ofstream(directory_ + "/snmptrapd.conf")
        << "disableAuthorization yes\n"
        << "createUser -e 0x" << host_->engine_id_hex()
        << " trapuser SHA trappassword DES trapprivpass\n";
    // Another process may take the port between the choice and the bind: try another.
    for (int attempt = 0; attempt < 5 && !trapd_; ++attempt) {
      port_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
      // The options keep snmptrapd in the foreground, log to standard output and read no other
      // configuration. The format splits a notification at "|" into security, enterprise, generic
      // trap, specific trap and bindings. With MIBS empty and no MIB directory, identifiers print
      // as numbers on every machine.
      trapd_ = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{kSnmptrapd, "-f", "-Lo", "-On", "-C", "-c",
                                   directory_ + "/snmptrapd.conf", "-F", "TRAP %P|%N|%w|%q|%v\n",
                                   "udp:127.0.0.1:" + std::to_string(port_)},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory_, "HOME=" + directory_,
                                   "MIBS=", "MIBDIRS=/nonexistent"});
      // Without the start-up banner within 10 seconds the process is dropped, and the null pointer
      // sends the loop on to another port.
      if (trapd_->WaitFor("NET-SNMP version", 10).empty()) trapd_.reset();
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Start reads it.
    std::ofstream(directory_ + "/host.conf") << HostConfig(port_);
    start_error_ = host_->Start(directory_ + "/host.conf");
  }
  static void TearDownTestSuite() {
    host_.reset();
    trapd_.reset();
  }

  void SetUp() override {
    // Checked first because a missing program also leaves trapd_ null; the message then names the
    // real cause.
    ASSERT_EQ(access(kSnmptrapd, X_OK), 0) << "snmptrapd is missing (Debian package snmptrapd)";
    ASSERT_TRUE(trapd_) << "snmptrapd did not start";
    ASSERT_EQ(start_error_, "");
  }

  // The next n notifications snmptrapd logs, with the moving up-time made "*", sorted.
  static std::vector<std::string> Received(size_t n) {
    // Each line is waited for up to 10 seconds. When one fails to come, the shorter list is
    // returned, and the caller's comparison shows what did arrive.
    std::vector<std::string> out;
    static const std::regex kTicks("Timeticks: \\([0-9]+\\) [0-9:.]+");
    while (out.size() < n) {
      std::string line = trapd_->WaitFor("TRAP ", 10);
      if (line.empty()) break;
      // "Timeticks: (1234) 0:00:12.34" becomes "Timeticks: *", the form that kUptime expects.
      out.push_back(std::regex_replace(line, kTicks, "Timeticks: *"));
    }
    // The test does not rely on the order in which the three targets' messages arrive. Sorted,
    // "TRAP TRAP," comes before "TRAP TRAP2," because a comma sorts before the digit 2, so the
    // SNMPv1 line is first.
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string Run(const std::string& program, const std::string& options,
                         const std::string& oids) {
    // With -r 0 a request is sent once; a retry could cause a second authenticationFailure
    // notification and upset the counts. The shell appends the exit code as text, so callers can
    // compare output and result in one string.
    std::string command =
        "env SNMPCONFPATH=" + directory_ + " SNMP_PERSISTENT_DIR=" + directory_ +
        " HOME=" + directory_ + " MIBS= MIBDIRS=/nonexistent " + program + " -On -Oq -r 0 -t 2 " +
        options + " 127.0.0.1:" + std::to_string(host_->port()) + " " + oids + "; echo exit=$?";
    auto out = qtest::RunProgram({"/bin/sh", "-c", "(" + command + ") 2>&1"}, "", 30);
    // This text matches no expected output, so a hung program fails the test that ran it.
    return out ? *out : "<did not finish>";
  }

  static std::string directory_;
  static std::string start_error_;
  static int port_;
  static std::unique_ptr<qtest::ChildProcess> trapd_;
  static std::unique_ptr<snmp_test::EngineHost> host_;
};

std::string TrapPeer::directory_;
std::string TrapPeer::start_error_;
int TrapPeer::port_ = 0;
std::unique_ptr<qtest::ChildProcess> TrapPeer::trapd_;
std::unique_ptr<snmp_test::EngineHost> TrapPeer::host_;

const char kUptime[] = ".1.3.6.1.2.1.1.3.0 = Timeticks: *";

TEST_F(TrapPeer, NotificationsFromConfiguredRows) {
  snmpContainer* enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473.19.9");
  snmpBinding location{0, snmp_create_oid_container("1.3.6.1.2.1.1.6.0"),
                       snmp_create_value_container("hall", 4, SNMP_TYPE_OCTET_STRING, 0)};
  // An enterprise-specific trap with specific number 7. SNMPv1 carries it as generic trap 6 and
  // specific trap 7; the later versions carry the enterprise followed by .0.7 as the trap's
  // identifier.
  snmpNotificationRequest request{enterprise, SNMP_TRAP_ENTERPRISE_SPECIFIC, 7, 0, 1, &location};
  EXPECT_EQ(snmp_send_notification(&request), 0);
  // The containers still belong to the test after the send, so each one is freed here once.
  snmp_free_container(enterprise);
  snmp_free_container(location.oid);
  snmp_free_container(location.value);
  // The same bindings are expected for SNMPv2c and SNMPv3: up-time and trap identifier first, then
  // the request's own binding, then the enterprise.
  const std::string v2_bindings = std::string(kUptime) +
                                  "\t.1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.32473.19.9.0.7"
                                  "\t.1.3.6.1.2.1.1.6.0 = STRING: \"hall\""
                                  "\t.1.3.6.1.6.3.1.1.4.3.0 = OID: .1.3.6.1.4.1.32473.19.9";
  // The SNMPv1 trap: enterprise, generic and specific trap, and the trailing
  // snmpTrapEnterprise.0 dropped.
  EXPECT_EQ(Received(3), (std::vector<std::string>{
                             "TRAP TRAP, SNMP v1, community v1comm|.1.3.6.1.4.1.32473.19.9|6|.7|"
                             ".1.3.6.1.2.1.1.6.0 = STRING: \"hall\"",
                             "TRAP TRAP2, SNMP v2c, community trapcomm|.|0|0|" + v2_bindings,
                             "TRAP TRAP2, SNMP v3, user trapuser, context |.|0|0|" + v2_bindings,
                         }));
}

// snmptrapd accepts the SNMPv3 notification only with the keys localised to our engine
// id, so the authPriv line shows that it came from our engine.
TEST_F(TrapPeer, AuthenticationFailureAfterAWrongPassword) {
  // Sets snmpEnableAuthenTraps.0 to 1, enabled. The notification depends on this switch, and the
  // end of the test turns it back to 2, disabled.
  ASSERT_EQ(Run("snmpset", "-v2c -c private", "1.3.6.1.2.1.11.30.0 i 1"),
            ".1.3.6.1.2.1.11.30.0 1\nexit=0\n");
  EXPECT_EQ(
      Run("snmpget", "-v3 -l authNoPriv -u md5auth -a MD5 -A wrongpassword", "1.3.6.1.2.1.1.1.0"),
      "snmpget: Authentication failure (incorrect password, community or key)\nexit=1\n");
  const std::string v2_bindings = std::string(kUptime) +
                                  "\t.1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.5"
                                  "\t.1.3.6.1.6.3.1.1.4.3.0 = OID: .1.3.6.1.4.1.32473.19.1";
  // In SNMPv1 authenticationFailure is generic trap 4, one less than the last number of its
  // identifier ...5.5. The line ends after the last "|" because the notification has no bindings
  // of its own.
  EXPECT_EQ(Received(3), (std::vector<std::string>{
                             "TRAP TRAP, SNMP v1, community v1comm|.1.3.6.1.4.1.32473.19.1|4|0|",
                             "TRAP TRAP2, SNMP v2c, community trapcomm|.|0|0|" + v2_bindings,
                             "TRAP TRAP2, SNMP v3, user trapuser, context |.|0|0|" + v2_bindings,
                         }));
  ASSERT_EQ(Run("snmpset", "-v2c -c private", "1.3.6.1.2.1.11.30.0 i 2"),
            ".1.3.6.1.2.1.11.30.0 2\nexit=0\n");
  // Switched off again: a wrong password is reported to the sender only.
  Run("snmpget", "-v3 -l authNoPriv -u md5auth -a MD5 -A wrongpassword", "1.3.6.1.2.1.1.1.0");
  // The three expected lines were taken out above, so any line within these 2 seconds would be a
  // new notification.
  EXPECT_EQ(trapd_->WaitFor("TRAP ", 2), "");
}

// A target and its parameters set up by a manager with numeric identifiers only receive
// the next notification as the configured ones do.
TEST_F(TrapPeer, TargetRowsCreatedBySnmpset) {
  char port[8];
  // The port is the last two octets of the TAddress, as four hex digits after 7f000001: port 162
  // would give "00a2". The padding to four digits keeps the address at six octets.
  std::snprintf(port, sizeof port, "%04x", port_);
  const std::string params = ".1.3.6.1.6.3.12.1.3.1";
  const std::string addr = ".1.3.6.1.6.3.12.1.2.1";
  // The row names "p9" and "t9" as sub-identifiers, one for each character.
  const std::string p9 = ".112.57", t9 = ".116.57";
  // Creates p9 in one request with createAndGo. Its models, security name and level are those of
  // the configured p2, so its notifications look like those of t2.
  std::string out =
      Run("snmpset", "-v2c -c private",
          params + ".7" + p9 + " i 4 " + params + ".2" + p9 + " i 1 " + params + ".3" + p9 +
              " i 2 " + params + ".4" + p9 + " s trapper " + params + ".5" + p9 + " i 1");
  ASSERT_NE(out.find("exit=0"), std::string::npos) << out;
  // The tag v9 links the new target to the configured notify entry n9, and the name p9 links it to
  // the parameters made above.
  out = Run("snmpset", "-v2c -c private",
            addr + ".9" + t9 + " i 4 " + addr + ".2" + t9 + " o .1.3.6.1.6.1.1 " + addr + ".3" +
                t9 + " x 7f000001" + port + " " + addr + ".6" + t9 + " s v9 " + addr + ".7" + t9 +
                " s p9");
  ASSERT_NE(out.find("exit=0"), std::string::npos) << out;
  snmpContainer* enterprise = snmp_create_oid_container("1.3.6.1.4.1.32473.19.9");
  snmpNotificationRequest request{enterprise, SNMP_TRAP_ENTERPRISE_SPECIFIC, 8, 0, 0, nullptr};
  EXPECT_EQ(snmp_send_notification(&request), 0);
  snmp_free_container(enterprise);
  // Four lines are expected: three from the configured targets and one from t9.
  std::vector<std::string> received = Received(4);
  // Targets t2 and t9 send the same community to the same port, so their lines cannot be told
  // apart; the test counts two of them.
  EXPECT_EQ(std::count_if(received.begin(), received.end(),
                          [](const std::string& line) {
                            return line.find("SNMP v2c, community trapcomm") != std::string::npos;
                          }),
            2)
      << ::testing::PrintToString(received);
  // Destroyed again, so that the other notifications go to the configured targets only.
  out = Run("snmpset", "-v2c -c private", addr + ".9" + t9 + " i 6 " + params + ".7" + p9 + " i 6");
  EXPECT_NE(out.find("exit=0"), std::string::npos) << out;
}

}  // namespace
