// The host program with a ping group, run in the pinger's network namespace and reporting
// to the monitoring-server double there: the rows of an IPv4 and an IPv6 node read 1, and
// turn 0 in the next round once the peer's namespace stops answering.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ping_network.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using namespace gnxhost::testing;

// Row layout: ORIGINNODE 32, TIMESTAMP 16, then the group's attributes.
constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Ping_Status" table="KXDPNG">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Address" type="1" size="32"/>
      <attr name="Current_Response_Time" type="0" size="4"/><attr name="Name" type="1" size="128"/>
      <attr name="Node_Description" type="1" size="256"/><attr name="Node_Status" type="0" size="4"/>
      <attr name="Node_Type" type="0" size="4"/><attr name="Status_Timestamp" type="1" size="16"/>
    </ag>
  </metadata>
  <ping app="KXDAGENT" ag="Ping_Status"/>
</agent>
)";

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDPNG\n"
    "name Ping.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Ping.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Ping.Address\ncolu ADDRESS\ntype char\nleng 32\nentr\n"
    "name Ping.Response\ncolu CURRENT_RESPONSE_TIME\ntype long\nleng 4\nentr\n"
    "name Ping.Name\ncolu NAME\ntype char\nleng 128\nentr\n"
    "name Ping.Description\ncolu NODE_DESCRIPTION\ntype char\nleng 256\nentr\n"
    "name Ping.Status\ncolu NODE_STATUS\ntype long\nleng 4\nentr\n"
    "name Ping.Type\ncolu NODE_TYPE\ntype long\nleng 4\nentr\n"
    "name Ping.Checked\ncolu STATUS_TIMESTAMP\ntype char\nleng 16\n";

class HostPing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(network_.ok()) << network_.error();
    dir_ = qtest::NamedDirectory("gnxhost_ping", true);
    std::ofstream(dir_ + "/agent.xml") << kDefinition;
    std::ofstream(dir_ + "/kxd.atr") << kAttributes;
    std::ofstream(dir_ + "/nodes.cfg") << "lan.lst\n";
    std::ofstream(dir_ + "/lan.lst") << "10.77.0.2 fd77::2\n";
    // The engine library of the application KXDAGENT is libkxdudp.so: the build's
    // libxdpudp.so under that name, beside the build's other libraries. The build makes
    // that link itself for the engine codes it is configured with; a build without kxd
    // among them gets it here.
    const char* built = std::getenv("QUENDAL_BUILD_LIB");
    ASSERT_NE(built, nullptr) << "QUENDAL_BUILD_LIB names the build's libraries";
    std::string libraries = dir_ + "/lib";
    std::filesystem::create_directories(libraries);
    for (const auto& entry : std::filesystem::directory_iterator(built))
      std::filesystem::create_symlink(entry.path(),
                                      libraries + "/" + entry.path().filename().string());
    if (!std::filesystem::is_symlink(libraries + "/libkxdudp.so"))
      std::filesystem::create_symlink(std::string(built) + "/libxdpudp.so",
                                      libraries + "/libkxdudp.so");

    std::string port;
    hub_ =
        qtest::StartOnFreeUdpPort(network_.pinger().Exec({QGN_MONITOR_DOUBLE, "-attributes", dir_}),
                                  {}, qtest::NamedDirectory("gnxhost_ping_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double did not start in the namespace";
    node_ = "GNXPNG:XD";
    std::vector<std::string> env = {"AGENT_REF_FILE=" + dir_ + "/agent.xml",
                                    "VEXO_HOSTNAME=GNXPNG",
                                    "VEXO_IP_PORT=0",
                                    "VEXO_RECONNECT_WAIT=1",
                                    "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                    "JQ_MALVODIRECT=Y",
                                    "GNX_DP_CACHE_TTL=1",
                                    "QUENDAL_LIB_DIR=" + libraries,
                                    "XDP_NETMAN_HOTLIST_CONFIG_FILE=" + dir_ + "/nodes.cfg"};
    host_ =
        std::make_unique<qtest::ChildProcess>(network_.pinger().Exec({GNXHOST, "TEST"}), env, dir_);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      // ip netns exec runs the program in its place: the signal reaches it.
      EXPECT_EQ(0, host_->Finish(60)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
  }

  // Node_Status of each address in one report. A report asked for before the agent is
  // online gets no answer: the caller asks again then.
  std::map<std::string, std::string> Statuses() {
    std::map<std::string, std::string> statuses;
    for (const std::string& row :
         qtest::SendReport(*hub_, "report " + node_ + " KXDAGENT KXDPNG -", 10).rows)
      statuses[qtest::Field(row, "Address")] = qtest::Field(row, "Status");
    return statuses;
  }

  // Reports until both nodes show the status, for at most seconds.
  bool WaitForStatus(const std::string& status, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      auto statuses = Statuses();
      if (statuses[kPeer] == status && statuses[kPeer6] == status) return true;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return false;
  }

  PingNetwork network_;
  std::string dir_, node_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(HostPing, RowsTurnZeroWhenThePeerStopsAnswering) {
  ASSERT_TRUE(WaitForStatus("1", 60)) << hub_->seen();
  ASSERT_TRUE(network_.SetPeerSilent(true));
  // The next round starts after a pause of 30 s; each node then waits 3 x 2 s.
  EXPECT_TRUE(WaitForStatus("0", 80)) << hub_->seen();
}

}  // namespace
