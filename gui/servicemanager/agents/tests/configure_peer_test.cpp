// End to end: a batch configuration with a response file of an agent whose service program
// is the data provider's host (gnxhost). The stand-in runtime creates its service and its
// Environment key; the service started through the agent object reads that key and
// registers over IP.PIPE, at the port of the settings map, with the monitoring-server double
// in a network namespace of the test's own. A second run while the host runs stops it
// before its service is replaced; the removal takes the keys and the service away, and the
// sqlite3 program finds none of their rows left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents_fixture.h"
#include "configure_ui_script.h"
#include "qsvc/service_control.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/report_line.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"
#include "svccomponents/component_registry.h"

namespace {

namespace fs = std::filesystem;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentObject;
using Clock = std::chrono::steady_clock;

constexpr char kEnvironmentKey[] = "SOFTWARE\\Quendal\\KXD\\Ver630\\Primary\\Environment";
constexpr char kService[] = "qa_cfghost";
constexpr char kPort[] = "1920";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class ConfigurePeer : public svcagents_testing::AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    // The transport text comes from the agent's own variable; a setting of the test's
    // would hide it from the double started here.
    unsetenv("QTR_TRANSPORT");
    dir_ = root_ / "agents";
    fs::create_directories(dir_);
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    svcbase::SetBatchMode(true);
  }
  void TearDown() override {
    svcbase::SetBatchMode(false);
    qsvc::Delete(kService);
    AgentsCase::TearDown();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Whole seconds left of the case's deadline, at least one.
  int Left() const {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline_ - Clock::now()).count();
    return left > 1 ? static_cast<int>(left) : 1;
  }
  // The rows of the registry database that name the text, as the sqlite3 program reads them.
  std::string RowsNaming(const std::string& text) {
    const std::string sqlite = Env("SVCAGENTS_SQLITE3");
    EXPECT_TRUE(!sqlite.empty() && fs::exists(sqlite))
        << "sqlite3 is missing (Debian package sqlite3): " << sqlite;
    if (sqlite.empty() || !fs::exists(sqlite)) return "(no sqlite3)";
    const std::string like = "'%" + text + "%'";
    qtest::ChildProcess query(
        {sqlite, "-batch", "-readonly", (root_ / "registry.db").string(),
         "SELECT 'key', path FROM reg_key WHERE path LIKE " + like +
             " UNION ALL SELECT 'value', path || '|' || name FROM reg_value WHERE path LIKE " +
             like + ";"});
    std::string output;
    EXPECT_TRUE(query.Exchange("", &output, Left()));
    EXPECT_EQ(query.Finish(Left()), 0) << output;
    return output;
  }

  fs::path dir_;
  Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(150);
};

TEST_F(ConfigurePeer, TheHostConfiguredInBatchRegistersOverIpPipeAndIsRemoved) {
  const std::string host = Env("GNXHOST");
  const std::string monitor = Env("QGN_MONITOR_DOUBLE");
  ASSERT_TRUE(!host.empty() && fs::exists(host)) << "the host program (gnxhost): " << host;
  ASSERT_TRUE(!monitor.empty() && fs::exists(monitor))
      << "the monitoring-server double (qgn_monitor_double): " << monitor;
  ASSERT_NE(Env("QUENDAL_LIB_DIR"), "") << "no directory of the installer runtime";
  qtest::NetworkNamespace network("s50cfg");
  ASSERT_TRUE(network.ok()) << network.error();

  // The host inside the install home, as the runtime takes programs: a link to the build's.
  fs::create_hard_link(host, dir_ / "gnxhost");
  Write("agent.xml",
        "<agent>\n  <appl name=\"KXD\" nodeType=\"XD\" agentVersion=\"6.1\" version=\"Ver630\" "
        "service=\"" +
            std::string(kService) + "\"/>\n</agent>\n");
  // The host finds its definition through the system environment, which it reads before the
  // component's key; everything it registers with comes from that key.
  const fs::path trace = root_ / "host.trace";
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"AGENT_REF_FILE", (dir_ / "agent.xml").string()},
           {"ASAN_OPTIONS", "detect_leaks=0"},
           {"QFN_RAS1", "ERROR (COMP:QGN DETAIL)"},
           {"QFN_TRACE_FILE", trace.string()}})
    SetText(svccomponents::kSystemEnvironmentKey, name, value);
  Write("kxdrzd.ini",
        "[Identity]\nZelProd=KXD\nZelTask=Primary\nZelVers=Ver630\nZelDesc=Host agent\n"
        "[Local Settings]\nQRP_FAMILIES=@Protocol@\nVEXO_HOSTNAME=CFGPEER\n"
        "VEXO_RECONNECT_WAIT=1\nQTRB_INTERFACELIST=!127.0.0.1\nQTRB_INTERFACELIST_IPV6=!::1\n"
        "[Services]\nAdd=Host\n[Host]\nName=" +
            std::string(kService) +
            "\nLabel=Host agent\nPath=@BinPath@\nService=gnxhost\nStart=3\n");
  Write("silent.txt", "CONFIGURE_AGENT=KXD\n");

  CAgentConfigSettings settings;
  settings.SetValue(svcagents::kProtocol1, "IP.PIPE");
  settings.SetValue(svcagents::kIpPipeHost, "127.0.0.1");
  settings.SetValue(svcagents::kIpPipePort, kPort);
  settings.SetValue(AgentSettingKey::kResponseFile, (dir_ / "silent.txt").string());
  svcagents_testing::ScriptedConfigureUi ui;
  CAgentObject agent((dir_ / "kxdrzd.ini").string());
  ASSERT_TRUE(agent.Configure(settings, ui)) << LogText();
  EXPECT_TRUE(ui.prompts.calls.empty()) << "no box in a batch run";
  EXPECT_NE(LogText().find("response file " + (dir_ / "silent.txt").string()), std::string::npos);
  ASSERT_TRUE(qsvc::ImagePath(kService)) << LogText();
  EXPECT_EQ(*qsvc::ImagePath(kService), (dir_ / "gnxhost").string());
  const std::string transport = agent.GetEnvironmentStringValue("QRP_FAMILIES");
  EXPECT_NE(transport.find(std::string("PORT:") + kPort), std::string::npos) << transport;
  EXPECT_EQ(agent.GetEnvironmentStringValue("JQ_MALVOLIST"), "IP.PIPE:#127.0.0.1");

  // The double listens on IP.PIPE at the port of the text and answers the host's broker
  // lookup there; a failed lookup would cost the host its reconnect wait (600 s unless the
  // key's VEXO_RECONNECT_WAIT says less).
  const fs::path hubDir = root_ / "hub";
  fs::create_directories(hubDir);
  qtest::ChildProcess hub(
      network.Exec({monitor, "-protseq", "ip.pipe", "-broker", "-name", "HUB_CFG"}),
      {"QTR_TRANSPORT=" + transport + " ip6.pipe use:n ip6.udp use:n ip6.tcp use:n http:0 https:0",
       "QTRB_INTERFACELIST=!127.0.0.1", "QTRB_INTERFACELIST_IPV6=!::1"},
      hubDir.string());
  ASSERT_FALSE(hub.WaitFor("READY", Left()).empty()) << hub.seen();

  {
    // The service's process starts in the namespace of the thread that starts it.
    qtest::EnterNetworkNamespace inside(network);
    ASSERT_TRUE(inside.entered());
    ASSERT_TRUE(agent.StartService(true)) << LogText();
  }
  const std::string registered = hub.WaitFor("REGISTER", Left());
  ASSERT_FALSE(registered.empty()) << hub.seen() << "\n" << FileText(trace);
  // The host name is the key's only: the host read it.
  EXPECT_EQ(qtest::Field(registered, "node"), "\"CFGPEER:XD\"") << registered;

  // A second batch run while the host runs: the service is stopped first, replaced by the
  // runtime, and stays stopped.
  size_t logged = LogText().size();
  ASSERT_TRUE(agent.Configure(settings, ui)) << LogText();
  const std::string again = LogText().substr(logged);
  EXPECT_NE(again.find(std::string("setuprtlib: service ") + kService + " created"),
            std::string::npos)
      << again;
  EXPECT_EQ(again.find("refused"), std::string::npos) << again;
  while (Clock::now() < deadline_ && qsvc::QueryStatus(kService) &&
         qsvc::QueryStatus(kService)->current_state != qsvc::kStopped)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(qsvc::QueryStatus(kService));
  ASSERT_EQ(qsvc::QueryStatus(kService)->current_state, qsvc::kStopped) << "the host did not stop";

  const std::string component = "\\KXD\\Ver630\\Primary\\";
  EXPECT_NE(RowsNaming(component), "") << "the query finds the installed keys";
  EXPECT_NE(RowsNaming(kService), "");
  ASSERT_TRUE(agent.UnconfigureInstance()) << LogText();
  EXPECT_FALSE(qsvc::Lookup(kService));
  EXPECT_EQ(RowsNaming(component), "") << "the Environment and Configuration keys";
  EXPECT_EQ(RowsNaming(kService), "");
}

}  // namespace
