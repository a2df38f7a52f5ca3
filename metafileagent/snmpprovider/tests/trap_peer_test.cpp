// Traps of TRAPEMIT actions as net-snmp's snmptrapd receives them on 127.0.0.1 and ::1.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "qbscore/qbsms.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "trap_messages.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

const char kSnmptrapd[] = "/usr/sbin/snmptrapd";

// The ids of the messages written while the test's writer is registered.
void RememberId(const qbsms_writer_record_t* record, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(std::string(record->id, 8));
}

time_t fixed_now = 0;
struct timespec FixedClock() {
  return {fixed_now, 0};
}

TEST(TrapPeer, SnmptrapdOnBothFamiliesGetsTheTrap) {
  ASSERT_EQ(access(kSnmptrapd, X_OK), 0) << "snmptrapd is missing (Debian package snmptrapd)";
  const std::string directory = qtest::FreshDirectory("snmptrapd");
  std::ofstream(directory + "/snmptrapd.conf") << "disableAuthorization yes\n";
  std::unique_ptr<qtest::ChildProcess> trapd;
  int port = 0;
  for (int attempt = 0; attempt < 5 && !trapd; ++attempt) {
    port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    const std::string where = std::to_string(port);
    trapd = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{kSnmptrapd, "-f", "-Lo", "-On", "-C", "-c",
                                 directory + "/snmptrapd.conf", "-F", "TRAP %b|%N|%w|%q|%T|%P|%v\n",
                                 "udp:127.0.0.1:" + where + ",udp6:[::1]:" + where},
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory, "HOME=" + directory,
                                 "MIBS=", "MIBDIRS=/nonexistent"});
    if (trapd->WaitFor("NET-SNMP version", 10).empty()) trapd.reset();
  }
  ASSERT_TRUE(trapd) << "snmptrapd did not start";

  // The message base of the trap messages, the log in the test's directory.
  qbsms_token_t token{};
  ASSERT_EQ(snmp_test::UseTrapMessages(directory, &token), 0);
  std::vector<std::string> ids;
  ASSERT_EQ(qbsmsrw(RememberId, &ids), 0);

  fixed_now = 2000000000;
  xdpudp::SetClock(&FixedClock);
  DP_Anchor anchor{};
  anchor.StartTime = fixed_now - 90;
  ActionEntry entry{};
  const std::string where = std::to_string(port);
  std::string parameter = "DEST(127.0.0.1[" + where + "],::1[" + where +
                          "]) SIT(CPU_High) NODE(host1:NT) SEV(Critical) CAT(Status_Events) "
                          "PRED(*VALUE CPU > 90) LIST(a;b;c)";
  entry.ActionParm = parameter.data();
  QAVP_EmitSNMPtrap(&anchor, &entry);
  xdpudp::SetClock(nullptr);
  EXPECT_EQ(entry.ActionStatus, 0);
  ASSERT_NE(entry.ActionResult, nullptr);
  // The address text of ::1 is the local host's name.
  const std::string result = entry.ActionResult;
  EXPECT_EQ(result.rfind("SNMP trap emitted to destination(s): 127.0.0.1, ", 0), 0u) << result;
  EXPECT_NE(result.back(), ' ') << result;
  QAV0_FreeStorage(reinterpret_cast<void**>(&entry.ActionResult));

  const std::string e = QAVP_TRAP_ENTERPRISE;
  const std::string bindings =
      "." + e + ".1.2.1.1.1.1 = STRING: \"CPU_High\"\t." + e +
      ".1.2.1.1.1.2 = STRING: \"host1:NT\"\t." + e + ".1.2.1.1.1.3 = NULL\t." + e +
      ".1.2.1.1.1.6 = INTEGER: 4\t." + e + ".1.2.1.4.0 = INTEGER: 3\t." + e +
      ".1.2.1.1.1.5 = STRING: \"*VALUE CPU > 90\"\t." + e + ".1.2.1.5.0 = STRING: \"a,b,c\"";
  int ipv4 = 0, ipv6 = 0;
  for (int i = 0; i < 2; ++i) {
    const std::string line = trapd->WaitFor("TRAP ", 10);
    ASSERT_FALSE(line.empty()) << "trap " << i << " not received";
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string source = line.substr(0, bar);
    ipv4 += source.rfind("TRAP UDP: ", 0) == 0 ? 1 : 0;
    ipv6 += source.rfind("TRAP UDP/IPv6: ", 0) == 0 ? 1 : 0;
    EXPECT_NE(line.find("|." + e + ".1.3|6|.13|9000|"), std::string::npos) << line;
    EXPECT_NE(line.find("public"), std::string::npos) << line;
    EXPECT_NE(line.find(bindings), std::string::npos) << line;
  }
  EXPECT_EQ(ipv4, 1);
  EXPECT_EQ(ipv6, 1);
  EXPECT_EQ(ids, (std::vector<std::string>{"QAV0201I", "QAV0201I"}));

  // An unknown entry of a DEST( list is passed over with QAV0202E; the next still gets it.
  ids.clear();
  std::string unknown = "DEST(no-such-host.invalid,127.0.0.1[" + where + "]) SIT(Disk_Low)";
  entry.ActionParm = unknown.data();
  QAVP_EmitSNMPtrap(&anchor, &entry);
  EXPECT_EQ(entry.ActionStatus, 0);
  QAV0_FreeStorage(reinterpret_cast<void**>(&entry.ActionResult));
  EXPECT_FALSE(trapd->WaitFor("TRAP ", 10).empty());
  EXPECT_EQ(ids, (std::vector<std::string>{"QAV0202E", "QAV0201I"}));

  // Without a situation no message is written.
  ids.clear();
  std::string quiet = "DEST(127.0.0.1[" + where + "]) NODE(n)";
  entry.ActionParm = quiet.data();
  QAVP_EmitSNMPtrap(&anchor, &entry);
  QAV0_FreeStorage(reinterpret_cast<void**>(&entry.ActionResult));
  EXPECT_FALSE(trapd->WaitFor("TRAP ", 10).empty());
  EXPECT_TRUE(ids.empty());
  qbsmsdw(RememberId, &ids);
  qbsmscm(token);
}

}  // namespace
