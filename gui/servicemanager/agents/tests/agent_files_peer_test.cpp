// End to end: the files ConfigureFiles writes, read by the programs that use them. The
// transport text ("Protocol=" of "qvr.ini", which the runtime puts in the agent's transport
// variable) by the transport's setting reader (qtr_probe_setting), "glb_site.txt" by the
// brokers' site reader (lb_probe_sites), and the server list and transport text of the
// generated ini by the test agent (qgnmain), which registers over IP.PIPE with the
// monitoring-server double at whichever host of the list serves, in a network namespace of
// the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agents_fixture.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/report_line.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"

namespace {

namespace fs = std::filesystem;
using svcagents::AgentSettingKey;
using svcagents::CAgentConfigSettings;
using svcagents::CAgentObject;
using Values = std::map<AgentSettingKey, std::string>;
using Lines = std::vector<std::string>;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of the last "name=" line of a file.
std::string LastValue(const std::string& text, const std::string& name) {
  std::string value;
  for (const std::string& line : SplitLines(text))
    if (line.rfind(name + "=", 0) == 0) value = line.substr(name.size() + 1);
  return value;
}

Lines WithPrefix(const Lines& lines, const std::string& prefix) {
  Lines out;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

class AgentFilesPeer : public svcagents_testing::AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    // The readers and the agent take the transport text from the agent's transport
    // variable, which a transport setting of the test's own would hide.
    unsetenv("QTR_TRANSPORT");
    dir_ = root_ / "agents";
    fs::create_directories(dir_);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const { return FileText(dir_ / name); }
  // Configures an agent of its own descriptor and "qvr.ini" with the values; the
  // transport text and the server list as written.
  void Configure(const Values& values, std::string* transport, std::string* servers) {
    Write("abcrzd.ini",
          "[Identity]\nZelProd=abc\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n"
          "QRP_FAMILIES=@Protocol@\n");
    Write("qvr.ini", "[InstallInfo]\nTYPE=AGENT\n");
    CAgentConfigSettings settings;
    for (const auto& [key, value] : values) settings.SetValue(key, value);
    CAgentObject agent((dir_ / "abcrzd.ini").string());
    ASSERT_TRUE(agent.ConfigureFiles(dir_.string(), "temp.ini", settings)) << LogText();
    *transport = LastValue(Read("qvr.ini"), "Protocol");
    *servers = LastValue(Read("temp.ini"), "JQ_MALVOLIST");
  }
  // A probe's output with the transport text as the agent's transport variable.
  std::optional<std::string> Probe(const std::string& program, const Lines& arguments,
                                   const std::string& transport) {
    Lines argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    qtest::ChildProcess probe(
        argv,
        {"QRP_FAMILIES=" + transport, "QRP_GLBSITES=" + (dir_ / "glb_site.txt").string(),
         "QRP_FILELLB=/nonexistent/qrp.llb", "QTRB_INTERFACELIST=!127.0.0.1",
         "QTRB_INTERFACELIST_IPV6=!::1"},
        dir_.string());
    if (!probe.started()) return std::nullopt;
    std::string out;
    for (std::string line = probe.ReadLine(60); !line.empty(); line = probe.ReadLine(60))
      out += line + "\n";
    if (!probe.OutputEnded() || probe.Finish(30) != 0) return std::nullopt;
    return out;
  }
  fs::path dir_;
};

void RequireProgram(const std::string& path, const char* what) {
  ASSERT_FALSE(path.empty()) << what << " is not named";
  ASSERT_TRUE(fs::exists(path)) << what << " is missing: " << path;
}

TEST_F(AgentFilesPeer, TheTransportAndTheBrokersReadTheFamiliesPortsAndHostsWritten) {
  const std::string setting = Env("QTR_PROBE_SETTING");
  const std::string sites = Env("LB_PROBE_SITES");
  RequireProgram(setting, "the transport's setting reader (qtr_probe_setting)");
  RequireProgram(sites, "the brokers' site reader (lb_probe_sites)");
  struct Case {
    const char* what;
    Values values;
    const char* oldSites;  // "glb_site.txt" before the run, or null for none
    Lines on;              // the transports left on
    Lines keywords;        // "keyword transport value" as the transport delivers them
    Lines siteList;        // the global sites read from the file, in order
  } cases[] = {
      {"IP.PIPE first, IP.UDP with pools",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "10.0.0.5"},
        {svcagents::kIpPipePort, "1920"},
        {svcagents::kProtocol2, "IP.UDP"},
        {svcagents::kTcpipHost, "localhost"},
        {svcagents::kTcpipPort, "1918 6014-6020 7000"}},
       nullptr,
       {"ip.pipe", "ip.udp", "ip.tcp", "ip6.pipe", "ip6.udp", "ip6.tcp"},
       {"port ip.pipe 1920", "port ip.udp 1918", "pool ip.udp 6014-6020", "pool ip.udp 7000"},
       {"ip.pipe ip.pipe:#10.0.0.5[1920]", "ip ip:#127.0.0.1[1918]"}},
      {"an unused first slot and SNA before IP.PIPE",
       {{svcagents::kProtocol1, "none"},
        {svcagents::kProtocol2, "SNA"},
        {svcagents::kSnaNetname, "NET"},
        {svcagents::kSnaLuName, "LU"},
        {svcagents::kSnaLogmode, "MODE"},
        {svcagents::kSnaTpName, "TP"},
        {svcagents::kProtocol3, "IP.PIPE"},
        {svcagents::kIpPipeHost, "10.0.0.7"},
        {svcagents::kIpPipePort, "1918"}},
       nullptr,
       {"ip.pipe", "ip.tcp", "ip6.pipe", "ip6.udp", "ip6.tcp"},
       {"port ip.pipe 1918", "use ip.udp n"},
       {"ip.pipe ip.pipe:#10.0.0.7[1918]"}},
      {"old sites carried over, the hot standby server not merged",
       {{svcagents::kProtocol1, "IP.PIPE"},
        {svcagents::kIpPipeHost, "10.0.0.5"},
        {svcagents::kIpPipePort, "1918"},
        {svcagents::kFtoFlag, "Y"},
        {svcagents::kFtoProtocol1, "IP.PIPE"},
        {svcagents::kFtoIpPipeHost, "10.0.0.6"}},
       "ip.pipe:#10.0.0.9;IP.PIPE:#10.0.0.5\n# a comment\n",
       {"ip.pipe", "ip.tcp", "ip6.pipe", "ip6.udp", "ip6.tcp"},
       {"port ip.pipe 1918", "use ip.udp n"},
       {"ip.pipe ip.pipe:#10.0.0.5[1918]", "ip.pipe ip.pipe:#10.0.0.9[1918]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ / "glb_site.txt");
    if (c.oldSites != nullptr) Write("glb_site.txt", c.oldSites);
    std::string transport, servers;
    Configure(c.values, &transport, &servers);
    ASSERT_FALSE(transport.empty());

    std::optional<std::string> read = Probe(setting, {"port", "pool", "use"}, transport);
    ASSERT_TRUE(read.has_value()) << "the setting reader failed on \"" << transport << "\"";
    Lines lines = SplitLines(*read);
    Lines on;
    for (const std::string& line : WithPrefix(lines, "transport "))
      if (line.size() > 3 && line.compare(line.size() - 3, 3, " on") == 0)
        on.push_back(line.substr(0, line.size() - 3));
    EXPECT_EQ(on, c.on) << transport << "\n" << *read;
    Lines keywords;
    for (const std::string& line : lines)
      if (line.rfind("transport ", 0) != 0) keywords.push_back(line);
    EXPECT_EQ(keywords, c.keywords) << transport << "\n" << *read;

    read = Probe(sites, {}, transport);
    ASSERT_TRUE(read.has_value()) << "the site reader failed";
    lines = SplitLines(*read);
    Lines global = WithPrefix(lines, "GLB ");
    const Lines local = WithPrefix(lines, "LLB ");
    // The global list is the file's sites, then every local broker.
    ASSERT_GE(global.size(), local.size()) << *read;
    EXPECT_EQ(Lines(global.end() - static_cast<std::ptrdiff_t>(local.size()), global.end()), local)
        << *read;
    global.resize(global.size() - local.size());
    EXPECT_EQ(global, c.siteList) << Read("glb_site.txt") << "\n" << *read;
  }
}

// The agent with the server list and the transport text written registers with the double
// serving at the first host, then with the double serving at the hot standby host only.
TEST_F(AgentFilesPeer, TheAgentRegistersOverIpPipeAtTheHostsOfItsServerList) {
  const std::string monitor = Env("QGN_MONITOR_DOUBLE");
  const std::string agentProgram = Env("QGN_AGENT");
  RequireProgram(monitor, "the monitoring-server double (qgn_monitor_double)");
  RequireProgram(agentProgram, "the test agent (qgnmain)");
  qtest::NetworkNamespace network("s50files");
  ASSERT_TRUE(network.ok()) << network.error();
  std::string output;
  ASSERT_TRUE(network.Run("ip addr add 127.0.0.2/8 dev lo", &output)) << output;

  std::string transport, servers;
  Configure({{svcagents::kProtocol1, "IP.PIPE"},
             {svcagents::kIpPipeHost, "127.0.0.1"},
             {svcagents::kIpPipePort, "1918"},
             {svcagents::kFtoFlag, "Y"},
             {svcagents::kFtoProtocol1, "IP.PIPE"},
             {svcagents::kFtoIpPipeHost, "127.0.0.2"}},
            &transport, &servers);
  ASSERT_EQ(servers, "IP.PIPE:#127.0.0.1;IP.PIPE:#127.0.0.2");

  for (const char* host : {"127.0.0.1", "127.0.0.2"}) {
    SCOPED_TRACE(host);
    const std::string name = std::string("HUB_") + host;
    const fs::path hubDir = root_ / name;
    fs::create_directories(hubDir);
    // The double listens at its host only, on IP.PIPE at the port of the text.
    qtest::ChildProcess hub(
        network.Exec({monitor, "-protseq", "ip.pipe", "-broker", "-name", name}),
        {"QTR_TRANSPORT=" + transport +
             " ip6.pipe use:n ip6.udp use:n ip6.tcp use:n"
             " http:0 https:0",
         std::string("QTRB_INTERFACELIST=!") + host, "QTRB_INTERFACELIST_IPV6=!::1"},
        hubDir.string());
    std::string ready = hub.WaitFor("READY", 30);
    ASSERT_FALSE(ready.empty()) << hub.seen();

    // The agent in the configured directory, with the values of the generated ini.
    const fs::path trace = root_ / (name + ".trace");
    qtest::ChildProcess agent(
        network.Exec({agentProgram}),
        {"QRP_FAMILIES=" + transport, "JQ_MALVOLIST=" + servers, "VEXO_HOSTNAME=FILES195",
         "VEXO_RECONNECT_WAIT=1", "VEXO_MAX_RECONNECT_TRIES=20", "QTRB_INTERFACELIST=!127.0.0.1",
         "QTRB_INTERFACELIST_IPV6=!::1", "QFN_RAS1=ERROR (COMP:QGN DETAIL)",
         "QFN_TRACE_FILE=" + trace.string()},
        dir_.string());
    std::string registered = hub.WaitFor("REGISTER", 90);
    ASSERT_FALSE(registered.empty()) << hub.seen() << "\n" << FileText(trace);
    EXPECT_EQ(qtest::Field(registered, "node"), "\"FILES195\"");
    EXPECT_FALSE(hub.WaitFor("HEARTBEAT", 30).empty()) << hub.seen();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Finish(30), 0);
    // Every entry of the list was taken as written, in order: with the first host silent
    // its broker lookup fails before the hot standby host is called over IP.PIPE.
    const std::string traced = FileText(trace);
    EXPECT_EQ(traced.find("Invalid JQ_MALVOLIST"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("Unable to create socket to host"), std::string::npos) << traced;
    EXPECT_NE(traced.find("Successfully connected to MALVO " + name), std::string::npos) << traced;
    const size_t called = traced.find(std::string("Connecting to ip.pipe:"));
    ASSERT_NE(called, std::string::npos) << traced;
    const size_t failed = traced.find("Unable to connect to broker");
    if (host == std::string("127.0.0.1")) {
      EXPECT_EQ(failed, std::string::npos) << traced;
    } else {
      EXPECT_LT(failed, called) << traced;
      EXPECT_EQ(traced.find("Connecting to ip.pipe:#127.0.0.2[1918]"), called) << traced;
    }
  }
}

}  // namespace
