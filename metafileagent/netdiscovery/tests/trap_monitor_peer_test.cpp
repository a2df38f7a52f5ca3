// The trap monitor in a network namespace: net-snmp's snmptrap sends SNMPv1 and SNMPv2c
// traps to the port the monitor binds on the host's address, and the recording engine
// keeps the rows; the trap daemon double of tests/peers/snmp owns the trap port where
// the monitor has to register with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/traps.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "xdpudp/storage.h"

namespace {

using namespace qavsnmp::testing;
using qavsnmp::ProviderTable;

// The two short lines name enterprises; the longer ones define traps. As the expected rows below
// show, A, N and S become Application, Network and Server, the first number after the letter is
// the severity (4 Critical, 2 Warning, 1 Indeterminate) and the second the state (4 Down, 2 Up).
// 1.3.6.1.4.1.32473.2 has no name line, so acmeDisk's enterprise reads "Not Defined".
const char kTrapFile[] =
    "acme {1.3.6.1.4.1.32473}\n"
    "snmpTraps {1.3.6.1.6.3.1.1.5}\n"
    "acmeAlarm {1.3.6.1.4.1.32473} 6 1 A 4 4 \"Error Events\"\n"
    "SDESC\nAlarm raised. Act now.\nEDESC\n"
    "linkDown {1.3.6.1.6.3.1.1.5} 2 0 N 1 4 \"Status Events\"\n"
    "SDESC\nA link went down.\nEDESC\n"
    "acmeDisk {1.3.6.1.4.1.32473.2} 6 17 S 2 2 \"Status Events\"\n"
    "SDESC\nEDESC\n";

constexpr const char* kHost = "10.77.0.2";

// Polls every 20 ms until the condition holds or the time is up. The last call after the deadline
// catches a condition that came true during the final sleep. The condition is called repeatedly,
// so it must have no side effects that matter.
template <typename Condition>
bool WaitFor(Condition condition, int seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class TrapMonitorPeerTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body but not TearDown, which therefore has to cope with a
  // monitor never started and a null fixture_.
  void SetUp() override {
    ASSERT_TRUE(ns_.ok()) << ns_.error();
    // A packet sent to a local address also takes it as its source, so traps sent to kHost arrive
    // from kHost and show as "nshost" in the rows.
    ASSERT_TRUE(ns_.Run(std::string("ip addr add ") + kHost + "/32 dev lo"));
    std::string probe;
    ASSERT_TRUE(ns_.Run("command -v snmptrap", &probe))
        << "snmptrap is needed (Debian package snmp): " << probe;
    QAV0_PutEnv((std::string("QAV_DCH_HOSTNAME=") + kHost).c_str());
    dir_ = qtest::FreshDirectory("trapmonitor");
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ + "/TRAPCNFG") << kTrapFile;
    QAV0_PutEnv(("QAVP_SNMP_TRAPCNFG_FILE=" + dir_ + "/TRAPCNFG").c_str());
    fixture_ = std::make_unique<DiscoveryFixture>();
    NameTable::Get().Set(kHost, "nshost");
    NameTable::Get().Set("10.1.2.3", "agent7");
  }
  void TearDown() override {
    // The monitor thread works on the fixture's block, so it has to be joined before the fixture
    // goes.
    StopMonitor();
    fixture_.reset();
  }

  // Starts the monitor thread inside the namespace; true once it logged how it listens
  // (101) or that it cannot (103).
  bool StartMonitor() {
    // StopMonitor leaves the flag at 1 and an earlier run leaves its 101 or 103 behind. Without
    // these two resets a second start would end at once, or the wait below would be met by the old
    // message.
    fixture_->block->NetworkShutdown = 0;
    fixture_->engine.Clear();
    // On Linux a new thread starts in the network namespace of the thread that creates it, so the
    // namespace is entered before the monitor thread exists.
    inside_ = std::make_unique<qtest::EnterNetworkNamespace>(ns_);
    if (!inside_->entered()) return false;
    monitor_ = std::thread([block = fixture_->block] { QAVS_SNMPtrapMonitorTask(block); });
    return WaitFor([this] { return !Log().empty(); });
  }
  // Raises the shutdown flag, waits for the thread and then leaves the namespace. A second call
  // returns at once because the thread is no longer joinable, so a test may stop the monitor
  // itself and still have TearDown do it.
  void StopMonitor() {
    if (!monitor_.joinable()) return;
    fixture_->block->NetworkShutdown = 1;
    monitor_.join();
    inside_.reset();
  }
  std::vector<std::pair<int, std::string>> Log() {
    std::vector<std::pair<int, std::string>> log;
    for (const auto& message : fixture_->engine.LogMessages())
      if (message.first == 101 || message.first == 103) log.push_back(message);
    return log;
  }
  // With MIBS empty, net-snmp loads no MIB modules, so the arguments give identifiers as numbers.
  // A failure is recorded here with the tool's output, and the result lets the caller end the
  // test.
  bool Snmptrap(const std::string& arguments) {
    std::string output;
    bool sent = ns_.Run("MIBS= snmptrap " + arguments, &output);
    EXPECT_TRUE(sent) << output;
    return sent;
  }
  // The next TRAP row without its time stamp, "" when none came.
  std::string NextRow(int seconds = 10) {
    // rows_ counts the rows already handed out, so a row that arrived before this call is found
    // too. After a timeout it stays as it was.
    size_t seen = rows_;
    if (!WaitFor([&] { return fixture_->engine.RowTexts(ProviderTable::kTrap).size() > seen; },
                 seconds))
      return "";
    std::string row = fixture_->engine.RowTexts(ProviderTable::kTrap)[rows_++];
    // Without a semicolon find gives npos, and npos + 1 wraps to 0, so such a row comes back
    // whole.
    return row.substr(row.find(';') + 1);
  }

  // Members are destroyed in reverse order, so the namespace outlives inside_, which is built from
  // it.
  qtest::NetworkNamespace ns_{"trm"};
  std::unique_ptr<DiscoveryFixture> fixture_;
  std::unique_ptr<qtest::EnterNetworkNamespace> inside_;
  std::thread monitor_;
  std::string dir_;
  size_t rows_ = 0;
};

// The seven fields between the sender and the bindings when no trap definition matches. The
// bindings field is left out because it differs: "Not included in trap;" for a trap without
// bindings, ";" when the bindings there were are not shown.
const std::string kNone =
    "Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;Unavailable;";

TEST_F(TrapMonitorPeerTest, SnmptrapTrapsOnTheTrapPortBecomeRows) {
  ASSERT_TRUE(StartMonitor());
  EXPECT_EQ(
      Log(),
      (std::vector<std::pair<int, std::string>>{{101, "Listening on trap daemon port 162."}}));
  const std::string to = std::string(" -c public ") + kHost + ":162 ";
  struct Case {
    const char* name;
    std::string arguments;
    std::string row;
  };
  // The empty '' lets snmptrap fill in the uptime. For SNMPv2c the row's numbers come from the
  // trap identifier: 1.3.6.1.4.1.32473.0.1 gives enterprise 1.3.6.1.4.1.32473, 6 and 1, with the 0
  // dropped, while 1.3.6.1.6.3.1.1.5.3 gives 2 and 0, the last number less one. A standard trap
  // has no enterprise of its own, so linkDown finds its definition only when snmpTrapEnterprise is
  // sent along.
  const Case cases[] = {
      {"SNMPv1 enterprise-specific",
       "-v 1" + to + "1.3.6.1.4.1.32473.2 10.1.2.3 6 17 '' 1.3.6.1.4.1.32473.2.1 s 'disk full'",
       "1.3.6.1.4.1.32473.2;6;17;agent7;Server;Up;Not Defined;acmeDisk;Status "
       "Events;Warning;Description "
       "unavailable;{1.3.6.1.4.1.32473.2.1[ASN_OCTETSTRING]disk full};"},
      {"SNMPv1 generic without bindings", "-v 1" + to + "1.3.6.1.4.1.8072.3.2.10 10.1.2.3 0 0 ''",
       "1.3.6.1.4.1.8072.3.2.10;0;0;agent7;" + kNone + "Not included in trap;"},
      {"enterprise, 0 and 1", "-v 2c" + to + "'' 1.3.6.1.4.1.32473.0.1 1.3.6.1.4.1.32473.1.1 s hot",
       "1.3.6.1.4.1.32473;6;1;nshost;Application;Down;acme;acmeAlarm;Error Events;Critical;Alarm "
       "raised.;"
       "{1.3.6.1.4.1.32473.1.1[ASN_OCTETSTRING]hot};"},
      {"a final 7", "-v 2c" + to + "'' 1.3.6.1.4.1.32473.5.7",
       "1.3.6.1.4.1.32473.5;6;7;nshost;" + kNone + ";"},
      {"linkDown without snmpTrapEnterprise", "-v 2c" + to + "'' 1.3.6.1.6.3.1.1.5.3",
       ";2;0;nshost;" + kNone + ";"},
      {"linkDown with snmpTrapEnterprise",
       "-v 2c" + to + "'' 1.3.6.1.6.3.1.1.5.3 1.3.6.1.6.3.1.1.4.3.0 o 1.3.6.1.6.3.1.1.5",
       "1.3.6.1.6.3.1.1.5;2;0;nshost;Network;Down;snmpTraps;linkDown;Status Events;Indeterminate;A "
       "link "
       "went down.;;"},
      {"octet strings, an address, a counter, an all-ones integer",
       "-v 2c" + to +
           "'' 1.3.6.1.6.3.1.1.5.1 1.3.6.1.4.1.32473.9.1 x 61620A 1.3.6.1.4.1.32473.9.2 x 616201 "
           "1.3.6.1.4.1.32473.9.3 a 10.0.0.9 1.3.6.1.4.1.32473.9.4 c 123 1.3.6.1.4.1.32473.9.5 i "
           "-1",
       ";0;0;nshost;" + kNone +
           "{1.3.6.1.4.1.32473.9.1[ASN_OCTETSTRING]ab "
           "}{1.3.6.1.4.1.32473.9.2[ASN_OCTETSTRING]616201}"
           "{1.3.6.1.4.1.32473.9.3[ASN_IPADDRESS]10.0.0.9}{1.3.6.1.4.1.32473.9.4[UNKNOWN]123}"
           "{1.3.6.1.4.1.32473.9.5[ASN_INTEGER]-1};"},
      {"an identifier value",
       "-v 2c" + to + "'' 1.3.6.1.6.3.1.1.5.4 1.3.6.1.2.1.1.2.0 o 1.3.6.1.4.1.32473.3.0",
       "1.3.6.1.4.1.32473;6;3;nshost;" + kNone +
           "{1.3.6.1.2.1.1.2.0[ASN_OBJECTIDENTIFIER]1.3.6.1.4.1.32473.3.0};"},
      {"only sysUpTime and a standard trap", "-v 2c" + to + "'' 1.3.6.1.6.3.1.1.5.1",
       ";0;0;nshost;" + kNone + ";"},
  };
  // Each row is awaited before the next trap goes out, which keeps rows and cases in step.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Snmptrap(c.arguments));
    EXPECT_EQ(NextRow(), c.row);
  }
  // The disk trap's severity 2 is the threshold and the alarm's 4 above it; linkDown's 1
  // stays below.
  std::vector<RecordingEngine::ConsoleLine> console = fixture_->engine.ConsoleMessages();
  // Nine traps make two lines, since those without a definition write none either.
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].text,
            "SNMP Trap: acmeDisk, Enterprise: Not Defined, Description: Description unavailable, "
            "VarBind: {1.3.6.1.4.1.32473.2.1[ASN_OCTETSTRING]disk full};");
  EXPECT_EQ(console[0].severity, "Warning");
  EXPECT_EQ(console[1].text,
            "SNMP Trap: acmeAlarm, Enterprise: acme, Description: Alarm raised., VarBind: "
            "{1.3.6.1.4.1.32473.1.1[ASN_OCTETSTRING]hot};");
}

TEST_F(TrapMonitorPeerTest, ConfiguredPortBesideTheTrapPort) {
  QAV0_PutEnv("QAVP_SNMP_TRAP_PORT=1162");
  ASSERT_TRUE(StartMonitor());
  EXPECT_EQ(Log(), (std::vector<std::pair<int, std::string>>{
                       {101, "Listening on trap daemon port 162 and local port 1162."}}));
  // The two traps differ in their generic number, 0 here and 1 below, so a row cannot be taken for
  // the one from the other port.
  ASSERT_TRUE(Snmptrap(std::string("-v 2c -c public ") + kHost + ":1162 '' 1.3.6.1.6.3.1.1.5.1"));
  EXPECT_EQ(NextRow(), ";0;0;nshost;" + kNone + ";");
  ASSERT_TRUE(Snmptrap(std::string("-v 2c -c public ") + kHost + ":162 '' 1.3.6.1.6.3.1.1.5.2"));
  EXPECT_EQ(NextRow(), ";1;0;nshost;" + kNone + ";");
}

std::string DaemonScript() {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tests/peers/snmp/trap_daemon.py";
}

TEST_F(TrapMonitorPeerTest, TrapsThroughTheTrapDaemonThatHoldsThePort) {
  qtest::ChildProcess daemon(ns_.Exec({"python3", DaemonScript(), "--mode", "ack"}));
  ASSERT_TRUE(daemon.started());
  // READY has to come before the monitor starts, so that the daemon already has the trap port and
  // the monitor must register.
  ASSERT_EQ(daemon.ReadLine(), "READY");
  ASSERT_TRUE(StartMonitor());
  std::string registered = daemon.ReadLine();
  ASSERT_EQ(registered.rfind("REGISTER ", 0), 0u) << registered;
  // "REGISTER " is nine characters long; what follows is the port the monitor listens on, which
  // its log line must name in place of 162.
  std::string port = registered.substr(9);
  EXPECT_EQ(Log(), (std::vector<std::pair<int, std::string>>{
                       {101, "Listening on trap daemon port " + port + "."}}));
  ASSERT_TRUE(Snmptrap(std::string("-v 2c -c public ") + kHost + ":162 '' 1.3.6.1.4.1.32473.0.1"));
  // The daemon's lines are read in the order it writes them. Left unread, this one would be taken
  // for the SHUTDOWN line at the end.
  EXPECT_EQ(daemon.ReadLine().rfind("FORWARD ", 0), 0u);
  EXPECT_EQ(NextRow(),
            "1.3.6.1.4.1.32473;6;1;127.0.0.1;Application;Down;acme;acmeAlarm;Error Events;Critical;"
            "Alarm raised.;;")
      << "a forwarded trap's sender is the daemon on loopback";
  // Another sender reaching the registered socket is not the daemon: nothing comes of it.
  ASSERT_TRUE(Snmptrap("-v 2c -c public 127.0.0.1:" + port + " '' 1.3.6.1.4.1.32473.0.1"));
  // That no row comes can only be shown by waiting, so this takes the full two seconds.
  EXPECT_EQ(NextRow(2), "");
  StopMonitor();
  EXPECT_EQ(daemon.ReadLine(), "SHUTDOWN " + port);
}

TEST_F(TrapMonitorPeerTest, JunkOrSilenceFromTheDaemonLeavesNoMainSocket) {
  for (const char* mode : {"junk", "silent"}) {
    SCOPED_TRACE(mode);
    qtest::ChildProcess daemon(ns_.Exec({"python3", DaemonScript(), "--mode", mode}));
    ASSERT_TRUE(daemon.started());
    ASSERT_EQ(daemon.ReadLine(), "READY");
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartMonitor());
    EXPECT_EQ(Log(), (std::vector<std::pair<int, std::string>>{{103, ""}}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6))
        << "the acknowledgement is waited for 3 seconds in all";
    // The line has been waiting since the start; it shows that the monitor did ask before it gave
    // up.
    EXPECT_EQ(daemon.ReadLine().rfind("REGISTER ", 0), 0u);
    StopMonitor();
  }
}

// The shutdown ends the monitor within a second whatever it waits for: a silent daemon's
// acknowledgement (3 s) at the start, or the next trap (30 s) once it listens.
TEST_F(TrapMonitorPeerTest, AStopEndsEachWaitWithinASecond) {
  struct Case {
    const char* wait;
    const char* daemonMode;
  };
  for (const Case& c : {Case{"the acknowledgement", "silent"}, Case{"a trap", "ack"}}) {
    SCOPED_TRACE(c.wait);
    qtest::ChildProcess daemon(ns_.Exec({"python3", DaemonScript(), "--mode", c.daemonMode}));
    ASSERT_TRUE(daemon.started());
    ASSERT_EQ(daemon.ReadLine(), "READY");
    // StartMonitor is not used because it returns only after the 101 or 103 is logged. With a
    // silent daemon that would be after the wait this test means to interrupt.
    fixture_->block->NetworkShutdown = 0;
    fixture_->engine.Clear();
    inside_ = std::make_unique<qtest::EnterNetworkNamespace>(ns_);
    ASSERT_TRUE(inside_->entered());
    monitor_ = std::thread([block = fixture_->block] { QAVS_SNMPtrapMonitorTask(block); });
    ASSERT_EQ(daemon.ReadLine().rfind("REGISTER ", 0), 0u) << "the monitor registered";
    // REGISTER alone leaves the monitor still waiting for the acknowledgement; the log entry shows
    // it has moved on to waiting for traps.
    if (std::string(c.daemonMode) == "ack")
      ASSERT_TRUE(WaitFor([this] { return !Log().empty(); })) << "the monitor listens";
    auto stopped = std::chrono::steady_clock::now();
    StopMonitor();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
  }
}

}  // namespace
