// The batch operations' cases: an install tree of each case's own below the case
// directory (its agents' directory, QUENDAL_HOME at its root), a registry database and log
// of its own, and the call points' plug-in double, a Java launcher of a test Java home that
// records each call point's location.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "../../agents/tests/agents_fixture.h"
#include "qsvc/service_control.h"
#include "svcbase/component_hooks.h"
#include "svcbase/config_app.h"
#include "svcpanel/program_table.h"
#include "svcshell/batch_configure.h"

namespace svcshell_testing {

namespace fs = std::filesystem;
using svcshell::BatchRequest;

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BatchCase : public svcagents_testing::AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    ASSERT_TRUE(fs::exists("/bin/true")) << "the cases need /bin/true as their service program";
    // The core and the shell wired from the program's table, as the program wires them.
    svcpanel::WireProgram(app_, svcpanel::ComponentTable());
    agents_ = root_ / "agents";
    fs::create_directories(agents_);
    setenv("QUENDAL_HOME", root_.c_str(), 1);
    svcbase::SetBatchMode(true);
    app_.directories.rzd = agents_.string();
    app_.silentMode = true;
    // The call points' plug-in double: the Java launcher of a test Java home that records
    // each call point's location.
    fs::create_directories(root_ / "InstallMovanta" / "plugin");
    fs::create_directories(root_ / "java" / "bin");
    for (const char* code : {"abcWIRZD", "xyzWIRZD"})
      Write(root_ / "InstallMovanta" / "ver" / (std::string(code) + ".ver"),
            "[Component Info]\nVRMF = 06300000\n");
    // For "discovery" it writes the names of DISCOVERED into the file the plug-in writes.
    std::ofstream(root_ / "java" / "bin" / "java")
        << "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
           "location=$(sed -n 's/^CALLPOINT_LOCATION=//p' \"$last\")\n"
           "echo \"$location\" >> \"$CALLPOINT_RECORD\"\n"
           "if [ \"$location\" = discovery ]; then\n"
           "  logs=$(sed -n 's/^MOVANTA_HOME=//p' "
           "\"$last\")/InstallMovanta/plugin/executionEvents/logs\n"
           "  mkdir -p \"$logs\" && printf '%s\\n' $DISCOVERED > "
           "\"$logs/install_plugin_args_discovery.properties\"\n"
           "fi\nexit 0\n";
    fs::permissions(root_ / "java" / "bin" / "java", fs::perms::owner_all);
    setenv("JAVA_HOME", (root_ / "java").c_str(), 1);
    setenv("CALLPOINT_RECORD", (root_ / "callpoints").c_str(), 1);
  }
  std::string CallPoints() const { return FileText(root_ / "callpoints"); }
  void TearDown() override {
    svcbase::SetBatchMode(false);
    svcshell::TheHandOffs() = {};
    svcbase::TheComponentHooks() = svcbase::ComponentHooks();
    AgentsCase::TearDown();
  }

  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // An agent of product pc with service qa_<service>, started as the descriptor says.
  void Agent(const std::string& file, const std::string& pc, const std::string& task,
             const std::string& service, int start = 2) {
    std::ofstream(agents_ / file)
        << "[Identity]\nZelProd=" << pc << "\nZelTask=" << task << "\nZelDesc=Agent " << file
        << "\nZelVers=Ver630\n[Local Settings]\nQRP_FAMILIES=@Protocol@\n[Services]\nAdd=S\n"
        << "[S]\nName=qa_" << service << "\nLabel=" << service
        << "\nPath=@BinPath@\nService=qa_agent\nStart=" << start << "\n";
    if (!fs::exists(agents_ / "qa_agent")) fs::copy_file("/bin/true", agents_ / "qa_agent");
  }
  // The monitoring server's primary descriptor in the directory, its service qa_malvo, with
  // its program and version file.
  void MonitoringServer(const fs::path& directory) {
    Write(directory / "qhbmalvo.ini",
          "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Services]\nAdd=S\n[S]\n"
          "Name=qa_malvo\nPath=@BinPath@\nService=qhbmalvo\nStart=2\n[Local Settings]\n"
          "QRP_FAMILIES=@Protocol@\n");
    fs::copy_file("/bin/true", directory / "qhbmalvo");
    Write(root_ / "InstallMovanta" / "ver" / "QHBWIMALVO.ver",
          "[Component Info]\nVRMF = 06300000\n");
  }
  static uint32_t StartType(const std::string& service) {
    std::optional<qsvc::ServiceInfo> info = qsvc::Lookup(service);
    return info ? info->start_type : 0;
  }
  bool Configure(BatchRequest request) {
    return svcshell::ConfigureAgent(app_, request, svcshell::BatchUi());
  }
  bool ConfigureInstance(BatchRequest request) {
    return svcshell::ConfigureAgentInstance(app_, request, svcshell::BatchUi());
  }

  fs::path agents_;
  svcbase::CQvrConfigApp app_;
};

}  // namespace svcshell_testing
