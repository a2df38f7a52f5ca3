// The standalone library through its C entry points only: ping, trap emission (refusals,
// and traps read back by snmptrapd), and the monitor calls before any monitor ran.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <string>

#include "qavsnmplib/network_monitor.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"

namespace {

// Only EXPECT checks are used, so one wrong result does not hide the others; the two calls without
// a result pass by returning.
TEST(QavsnmplibTest, MonitorCallsBeforeAnyMonitorFindNothing) {
  EXPECT_EQ(QAVS_RetrieveNetworkMonitorParameter(12345), nullptr);
  QAVS_StopNetworkMonitor(12345);  // traced and ignored
  EXPECT_EQ(QAVS_AccumNodeStatusCount(nullptr, 3, 1), nullptr);
  EXPECT_EQ(QAVS_NotifyNodeStatusChanged(nullptr, "Status", nullptr), nullptr);
  QAVS_StartNetworkMonitor(nullptr);  // returns with its trace
}

TEST(QavsnmplibTest, PingOfLoopbackAnswersAndOfAnUnresolvableNameDoesNot) {
  EXPECT_EQ(QAVS_Ping("127.0.0.1", 1000), 1);
  // The top-level domain .invalid is reserved, so the lookup fails whatever DNS the machine uses.
  EXPECT_EQ(QAVS_Ping("no-such-host.invalid", 1000), 0);
  EXPECT_EQ(QAVS_Ping("", 1000), 0);
  EXPECT_EQ(QAVS_Ping(nullptr, 1000), 0);
}

TEST(QavsnmplibTest, TrapEmitRefusesMissingTextsParenthesesAndUnknownDestinations) {
  // Kept in a named string because the last case stores its c_str() pointer, which must stay valid
  // through the loop.
  std::string longMessage(1700, 'm');
  struct Case {
    const char *destination, *severity, *category, *message;
  } cases[] = {
      {"127.0.0.1", "Critical", nullptr, "disk full"},
      {nullptr, "Critical", "Status_Events", "disk full"},
      {"127.0.0.1", "Critical", "Status_Events", "disk full) DEST(127.0.0.2"},
      {"127.0.0.1", "Critical(", "Status_Events", "disk full"},
      {"127.0.0.1)", "Critical", "Status_Events", "disk full"},
      {"127.0.0.1", "Critical", "Status)", "disk full"},
      {"no-such-host.invalid", "Critical", "Status_Events", "disk full"},
      {"127.0.0.1", "Critical", "Status_Events", longMessage.c_str()},
  };
  // A null pointer must not be streamed as text, so "(none)" stands in for it, and the
  // 1700-character message is cut to 40 in the failure output.
  for (const Case& test : cases)
    EXPECT_EQ(QAVS_TrapEmit(test.destination, test.severity, test.category, test.message), 1)
        << (test.destination ? test.destination : "(none)") << " "
        << (test.message ? std::string(test.message).substr(0, 40) : "(none)");
  EXPECT_EQ(QAVS_RapidTrapEmit("127.0.0.1", nullptr), 1);
  EXPECT_EQ(QAVS_RapidTrapEmit(nullptr, "SEV(Warning)"), 1);
  EXPECT_EQ(QAVS_RapidTrapEmit("127.0.0.1", std::string(1600, 'x').c_str()), 1);
}

// snmptrapd on a free loopback port, printing each trap it receives.
class TrapReceiver {
 public:
  // The port is picked first and bound later by snmptrapd, so another process can take it in
  // between; each of the up to five attempts picks a new one.
  bool Start() {
    directory_ = qtest::FreshDirectory("qavsnmplib-traps");
    std::string config = directory_ + "/snmptrapd.conf";
    // Without this setting snmptrapd drops traps from senders it has no rule for. The temporary
    // stream closes at the end of the statement, so the file is complete before snmptrapd reads
    // it.
    std::ofstream(config) << "disableAuthorization yes\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM));
      // -On prints numeric OIDs, which the test searches for; -Lo sends the log to standard
      // output, and -C keeps the system's own configuration out.
      peer_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
          "snmptrapd", "-f", "-Lo", "-On", "-C", "-c", config, "udp:127.0.0.1:" + port_});
      if (!peer_->WaitFor("NET-SNMP version", 10).empty()) return true;
      peer_->Finish(1);
    }
    return false;
  }
  // Waits for a trap whose printout holds text; the whole printout so far.
  std::string WaitFor(const std::string& text) {
    std::string line;
    // The search covers everything printed since the start, so text of an earlier trap matches at
    // once. The reads are bounded at 50, and the caller must check the result for the text itself.
    for (int i = 0; i < 50 && peer_->seen().find(text) == std::string::npos; ++i)
      peer_->ReadLine(1);
    return peer_->seen();
  }
  const std::string& port() const { return port_; }
  ~TrapReceiver() {
    // The pointer is null if Start was never called.
    if (peer_) peer_->Finish(2, SIGTERM);
  }

 private:
  std::string directory_, port_;
  std::unique_ptr<qtest::ChildProcess> peer_;
};

TEST(QavsnmplibTrapPeerTest, TrapsReachSnmptrapdWithWhatWasSent) {
  TrapReceiver receiver;
  ASSERT_TRUE(receiver.Start()) << "snmptrapd is needed (Debian package snmptrapd)";
  // The port goes in brackets after the address, because the receiver is not on the standard trap
  // port.
  std::string destination = "127.0.0.1[" + receiver.port() + "]";
  ASSERT_EQ(QAVS_TrapEmit(destination.c_str(), "Critical", "Status_Events", "disk full on /var"),
            0);
  std::string seen = receiver.WaitFor("disk full on /var");
  ASSERT_NE(seen.find("disk full on /var"), std::string::npos) << seen;
  EXPECT_NE(seen.find(".1.3.6.1.4.1.32473"), std::string::npos) << seen;
  // The printout accumulates, so the two traps use different severities: Critical gives 4 here and
  // Minor gives 3 below, and this line cannot satisfy the later check.
  EXPECT_NE(seen.find(".1.3.6.1.4.1.32473.1.2.1.1.1.6 = INTEGER: 4"), std::string::npos) << seen;
  EXPECT_NE(seen.find(".1.3.6.1.4.1.32473.1.2.1.4.0 = INTEGER: 3"), std::string::npos) << seen;

  std::string action = "DEST(" + destination +
                       ") SIT(CPU_High) NODE(host1:NT) SEV(Minor) CAT(Error_Events) LIST(a;b;c)";
  ASSERT_EQ(QAVS_RapidTrapEmit(destination.c_str(), action.c_str()), 0);
  // Waits for text that only the second trap has; the semicolons of LIST(a;b;c) arrive as commas.
  seen = receiver.WaitFor("\"a,b,c\"");
  EXPECT_NE(seen.find("\"CPU_High\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"host1:NT\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"a,b,c\""), std::string::npos) << seen;
  EXPECT_NE(seen.find(".1.3.6.1.4.1.32473.1.2.1.1.1.6 = INTEGER: 3"), std::string::npos) << seen;
  EXPECT_NE(seen.find(".1.3.6.1.4.1.32473.1.2.1.4.0 = INTEGER: 2"), std::string::npos) << seen;
}

}  // namespace
