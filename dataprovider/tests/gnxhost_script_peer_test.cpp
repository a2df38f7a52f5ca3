// The host program with two script groups, one run locally and one run on a private sshd
// on loopback with its command file uploaded, reporting to the monitoring-server double.
// The SSH library is the one the build links into its library directory. A remote script
// that overruns its time-out shows TIMEOUT in the status table and recovers once it is
// quick again. Without the SSH library the remote group runs nothing and shows why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"
#include "qtest/sshd_peer.h"

namespace {

// Row layout: ORIGINNODE 32, TIMESTAMP 16, then the group's attributes.
constexpr const char* kDefinition = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
    <ag name="Local" table="KXDLOC">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
    </ag>
    <ag name="Remote" table="KXDREM">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Name" type="1" size="16"/>
      <attr name="Count" type="0" size="4"/>
    </ag>
    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/>
    </ag>
  </metadata>
  <script app="KXDAGENT" ag="Local" name="local" separator="," command="printf 'l1,1\nl2,2\n'">
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
  </script>
  <script app="KXDAGENT" ag="Remote" name="remote" separator="," ssh="true" command="DIR/remote.sh">
    <File Name="DIR/remote.sh"/>
    <metric name="Name" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="Count" type="NUMERIC_DATA" visible="true"/>
  </script>
</agent>
)";

constexpr const char* kAttributes =
    "appl KXDAGENT\n"
    "tabl KXDLOC\n"
    "name Local.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Local.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Local.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Local.Count\ncolu COUNT\ntype long\nleng 4\nentr\n"
    "tabl KXDREM\n"
    "name Remote.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Remote.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Remote.Name\ncolu NAME\ntype char\nleng 16\nentr\n"
    "name Remote.Count\ncolu COUNT\ntype long\nleng 4\nentr\n"
    "tabl KXDPOS\n"
    "name Status.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Status.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Status.Group\ncolu ATTRGRP\ntype char\nleng 100\nentr\n"
    "name Status.Object\ncolu OBJNAME\ntype char\nleng 100\nentr\n"
    "name Status.Type\ncolu OBJTYPE\ntype long\nleng 4\nentr\n"
    "name Status.State\ncolu OBJSTTS\ntype long\nleng 4\nentr\n"
    "name Status.Error\ncolu ERRCODE\ntype long\nleng 4\n";

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class HostScripts : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("gnxhost_scripts", true);
    qtest::SshdOptions options;
    options.directory = dir_;
    options.library_name = "";  // the build's own libkxdssh.so -> libxdpssh.so -> libssh2
    options.config_lines =
        "UsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n";
    ASSERT_EQ(sshd_.Start(options), "");

    std::string definition = kDefinition;
    for (size_t at; (at = definition.find("DIR/")) != std::string::npos;)
      definition.replace(at, 3, dir_);
    WriteFile(dir_ + "/agent.xml", definition);
    WriteFile(dir_ + "/kxd.atr", kAttributes);
    writeRemoteScript(0);
    std::string port;
    hub_ = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE, "-attributes", dir_}, {},
                                     qtest::NamedDirectory("gnxhost_scripts_hub", true), &port);
    ASSERT_NE(hub_, nullptr) << "the double found no free port to serve on";
    node_ = "GNXSCR:XD";
    std::vector<std::string> env = {"AGENT_REF_FILE=" + dir_ + "/agent.xml",
                                    "VEXO_HOSTNAME=GNXSCR",
                                    "VEXO_IP_PORT=0",
                                    "VEXO_RECONNECT_WAIT=1",
                                    "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]",
                                    "JQ_MALVODIRECT=Y",
                                    "GNX_DP_CACHE_TTL=1",
                                    "GNX_DP_SCRIPT_TIMEOUT=10"};
    for (const std::string& setting : sshd_.ConnectorSettings())
      if (setting.rfind("QUENDAL_LIB_DIR=", 0) != 0) env.push_back(setting);
    env.push_back("QUENDAL_LIB_DIR=" + LibraryDirectory());
    host_ =
        std::make_unique<qtest::ChildProcess>(std::vector<std::string>{GNXHOST, "TEST"}, env, dir_);
    ASSERT_NE("", qtest::WaitUntilConnected(*hub_)) << hub_->seen();
  }
  // Where the host program finds its libraries.
  virtual std::string LibraryDirectory() { return BUILD_LIBRARY_DIR; }

  void TearDown() override {
    if (host_ != nullptr) {
      kill(host_->pid(), SIGTERM);
      EXPECT_EQ(0, host_->Finish(60)) << "a clean stop";
    }
    if (hub_ != nullptr) hub_->Send("quit");
    sshd_.Stop(5);
  }

  // The uploaded command: quick, or overrunning the 10-s time-out. Its rows tell whether it
  // ran through sshd, from its upload directory rather than the local file.
  void writeRemoteScript(int sleep_seconds) {
    std::string script = dir_ + "/remote.sh";
    WriteFile(script, "#!/bin/sh\nsleep " + std::to_string(sleep_seconds) +
                          "\nif [ -n \"$SSH_CONNECTION\" ] && [ \"$0\" != " + script +
                          " ]; then printf 'r1,10\\nr2,20\\n'; else echo local,0; fi\n");
    chmod(script.c_str(), 0700);
  }

  // The rows of one report on a table.
  std::vector<std::string> Report(const std::string& table, int seconds = 40) {
    qtest::ReportRows report =
        qtest::SendReport(*hub_, "report " + node_ + " KXDAGENT " + table + " -", seconds);
    EXPECT_TRUE(report.complete) << table << "\n" << hub_->seen();
    return report.rows;
  }

  static std::vector<std::string> Names(const std::vector<std::string>& rows) {
    std::vector<std::string> names;
    for (const std::string& r : rows) names.push_back(qtest::QuotedField(r, "Name"));
    std::sort(names.begin(), names.end());
    return names;
  }

  // The error code of a group's status row, "" when there is none.
  std::string StatusError(const std::string& group) {
    for (const std::string& row : Report("KXDPOS"))
      if (qtest::QuotedField(row, "Group") == group) return qtest::QuotedField(row, "Error");
    return "";
  }

  std::string dir_, node_;
  qtest::SshdPeer sshd_;
  std::unique_ptr<qtest::ChildProcess> hub_, host_;
};

TEST_F(HostScripts, LocalAndRemoteGroupsDeliverRowsAndTheRemoteRecoversFromATimeOut) {
  EXPECT_EQ((std::vector<std::string>{"l1", "l2"}), Names(Report("KXDLOC"))) << hub_->seen();
  EXPECT_EQ((std::vector<std::string>{"r1", "r2"}), Names(Report("KXDREM"))) << hub_->seen();

  // Uploaded again since it changed, and overrunning: the group reports the time-out.
  writeRemoteScript(15);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // past the one-second cache
  Report("KXDREM");
  EXPECT_EQ("46", StatusError("Remote")) << hub_->seen();

  // Quick again: rows once the overrun has ended.
  writeRemoteScript(0);
  std::vector<std::string> names;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (names.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    names = Names(Report("KXDREM"));
  }
  EXPECT_EQ((std::vector<std::string>{"r1", "r2"}), names) << hub_->seen();
  EXPECT_EQ("0", StatusError("Remote")) << hub_->seen();
}

// A library directory without the SSH library.
class HostScriptsWithoutSsh : public HostScripts {
 protected:
  std::string LibraryDirectory() override { return qtest::NamedDirectory("no_libraries", true); }
};

TEST_F(HostScriptsWithoutSsh, TheRemoteGroupRunsNothingAndShowsTheMissingLibrary) {
  EXPECT_EQ((std::vector<std::string>{"l1", "l2"}), Names(Report("KXDLOC"))) << hub_->seen();
  EXPECT_EQ(std::vector<std::string>{}, Names(Report("KXDREM"))) << "nothing ran, not even here";
  EXPECT_EQ("25", StatusError("Remote")) << "MISSING_LIBRARY\n" << hub_->seen();
}

}  // namespace
