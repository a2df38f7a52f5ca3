// The batch configuration over install trees of each case's own with the stand-in
// installer runtime: the hand-off and its answer, the settings the command line adds, the
// component and instance matching, the startup types, the call points around the run,
// and a parameter file that configures the agent and then becomes its defaults.
#include "svcshell/batch_configure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../agents/tests/agents_fixture.h"
#include "qsvc/service_control.h"
#include "svcbase/config_app.h"
#include "svcshell/agent_defaults.h"

namespace {

namespace fs = std::filesystem;
using svcshell::BatchRequest;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class BatchCase : public svcagents_testing::AgentsCase {
 protected:
  void SetUp() override {
    AgentsCase::SetUp();
    ASSERT_TRUE(fs::exists("/bin/true")) << "the cases need /bin/true as their service program";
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
    std::ofstream(root_ / "java" / "bin" / "java")
        << "#!/bin/sh\nfor last in \"$@\"; do :; done\n"
           "sed -n 's/^CALLPOINT_LOCATION=//p' \"$last\" >> \"$CALLPOINT_RECORD\"\nexit 0\n";
    fs::permissions(root_ / "java" / "bin" / "java", fs::perms::owner_all);
    setenv("JAVA_HOME", (root_ / "java").c_str(), 1);
    setenv("CALLPOINT_RECORD", (root_ / "callpoints").c_str(), 1);
  }
  std::string CallPoints() const { return FileText(root_ / "callpoints"); }
  void TearDown() override {
    svcbase::SetBatchMode(false);
    svcshell::TheHandOffs() = {};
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

TEST_F(BatchCase, TheHandedOnProductsAnswerWhatTheirConfigurationAnswered) {
  struct Case {
    const char* code;
    bool filled;
    bool answer;
  } cases[] = {{"qhb", false, false}, {"qhb", true, false}, {"QHB", true, true},
               {"qjn", true, false},  {"QEB", true, true},  {"QEB", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.filled ? " filled" : " empty"));
    int malvo = 0;
    int cindral = 0;
    svcshell::TheHandOffs() = {};
    if (c.filled) {
      svcshell::TheHandOffs().configureMalvo = [&](bool autoStart, bool reconfigure) {
        ++malvo;
        EXPECT_TRUE(autoStart);
        EXPECT_FALSE(reconfigure);
        return c.answer;
      };
      svcshell::TheHandOffs().configureCindral = [&](const std::string& code, bool) {
        ++cindral;
        EXPECT_EQ(code, c.code);
        return c.answer;
      };
    }
    BatchRequest request;
    request.productCode = c.code;
    request.autoStart = true;
    EXPECT_EQ(Configure(request), c.filled && c.answer);
    EXPECT_EQ(ConfigureInstance(request), c.filled && c.answer);
    const bool server = std::string(c.code) == "qhb" || std::string(c.code) == "QHB";
    EXPECT_EQ(malvo, c.filled && server ? 2 : 0);
    EXPECT_EQ(cindral, c.filled && !server ? 2 : 0);
  }
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ConfigureMalvo not available yet\n"));
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ConfigureAgent-Exit rc=false\n"));
}

TEST_F(BatchCase, ConfigurationStartupTypesAndCallPoints) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  Agent("xyzrzd.ini", "xyz", "Primary", "xyz");
  struct Case {
    const char* what;
    BatchRequest request;
    bool result;
    const char* service;
    uint32_t startType;
    const char* line;
  } cases[] = {
      {"no auto-start sets demand start",
       {"abc", "", false, false, true, "", "", ""},
       true,
       "qa_abc",
       3,
       "Configured Agent: Agent abcrzd.ini\n"},
      {"a manual service stays manual with auto-start",
       {"ABC", "", true, false, true, "", "", ""},
       true,
       "qa_abc",
       3,
       "CQvrConfigApp::ConfigureAgent product code: ABC is currently set to Manual startup\n"},
      {"auto-start",
       {"xyz", "", true, false, true, "", "", ""},
       true,
       "qa_xyz",
       2,
       "Configured Agent: Agent xyzrzd.ini\n"},
      {"the descriptor's base name",
       {"xyzrzd", "", true, false, true, "", "", ""},
       true,
       "qa_xyz",
       2,
       "Configured Agent: Agent xyzrzd.ini\n"},
      {"reconfigure keeps the type",
       {"abc", "", true, true, true, "", "", ""},
       true,
       "qa_abc",
       3,
       "Reconfigured Agent: Agent abcrzd.ini\n"},
      {"no such product",
       {"nop", "", true, false, true, "", "", ""},
       false,
       "qa_xyz",
       2,
       "CQvrConfigApp::ConfigureAgent-Exit rc=false\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t logged = LogText().size();
    fs::remove(root_ / "callpoints");
    EXPECT_EQ(Configure(c.request), c.result);
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(StartType(c.service), c.startType);
    EXPECT_TRUE(Contains(log, c.line)) << log;
    EXPECT_EQ(CallPoints(), c.result ? "preconfig\npostconfig\n" : "") << log;
  }

  // A failed configuration still sets the startup type, and no "postconfig" follows.
  setenv("QUENDAL_LIB_DIR", root_.c_str(), 1);  // no installer runtime there
  qsvc::Delete("qa_abc");
  size_t logged = LogText().size();
  fs::remove(root_ / "callpoints");
  EXPECT_FALSE(Configure({"abc", "", false, false, true, "", "", ""}));
  const std::string log = LogText().substr(logged);
  EXPECT_EQ(CallPoints(), "preconfig\n") << log;
  EXPECT_TRUE(Contains(log, "Configured Agent: Agent abcrzd.ini\n")) << log;
}

TEST_F(BatchCase, TheUserIdPasswordAndResponseFileGoIntoTheSettings) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  struct Case {
    const char* user;
    const char* password;
    bool userAdded;
    bool passwordAdded;
  } cases[] = {
      {"operator", "", true, false}, {"", "s3cret", false, false}, {"op", "pw", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    size_t logged = LogText().size();
    EXPECT_TRUE(Configure({"abc", "", true, false, true, c.user, c.password, "/r/resp.txt"}));
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(Contains(log, "SetValue added UserID"), c.userAdded) << log;
    EXPECT_EQ(Contains(log, "SetValue added Password"), c.passwordAdded) << log;
    EXPECT_TRUE(Contains(log, "storing AGENT_RESPONSEFILE: /r/resp.txt\n")) << log;
    EXPECT_FALSE(Contains(log, "s3cret")) << log;
  }
}

TEST_F(BatchCase, InstancesAreFoundByTheirUpperCasedFileNames) {
  Agent("abcrzd_WEST.ini", "abc", "WEST", "west");
  Agent("abcrzd.ini", "abc", "Primary", "primary");
  Agent("abcrzd_east.ini", "abc", "east", "east");
  struct Case {
    const char* instance;
    bool result;
    const char* service;  // the one configured
  } cases[] = {
      {"WEST", true, "qa_west"},
      {"EAST", true, "qa_east"},        // the file name is upper-cased first
      {"east", false, ""},              // so a lower-case name matches none
      {"Primary", true, "qa_primary"},  // the first of the product in list order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    for (const char* service : {"qa_west", "qa_primary", "qa_east"}) qsvc::Delete(service);
    EXPECT_EQ(ConfigureInstance({"abc", c.instance, true, false, true, "", "", ""}), c.result);
    for (const char* service : {"qa_west", "qa_primary", "qa_east"})
      EXPECT_EQ(qsvc::Lookup(service).has_value(), std::string(service) == c.service) << service;
  }
  // Reconfiguring an instance that is not configured leaves no type to restore.
  for (const char* service : {"qa_west", "qa_primary", "qa_east"}) qsvc::Delete(service);
  size_t logged = LogText().size();
  EXPECT_TRUE(ConfigureInstance({"abc", "WEST", false, true, true, "", "", ""}));
  EXPECT_TRUE(Contains(LogText().substr(logged), "Reconfigured Agent: Agent abcrzd_WEST.ini\n\n"));
}

TEST_F(BatchCase, AParameterFileConfiguresTheAgentAndBecomesItsDefaults) {
  Agent("abcrzd.ini", "abc", "Primary", "abc");
  const std::string parameters = (root_ / "abc.txt").string();
  std::ofstream(parameters) << "[Prompts]\nHOST=alpha\n";
  EXPECT_FALSE(svcshell::ReadParmFile(app_, "ABC", (root_ / "missing.txt").string(), "", true, ""));
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ReadParmFile-Exit rc=false\n"));
  EXPECT_TRUE(svcshell::ReadParmFile(app_, "ABC", parameters + "  ", "", true, ""));
  EXPECT_TRUE(qsvc::Lookup("qa_abc").has_value()) << LogText();
  std::string name;
  std::string value;
  ASSERT_EQ(svcshell::GetDefault("ABC", &name, &value, 0), 0);
  EXPECT_EQ(name + "=" + value, "HOST=alpha");
  EXPECT_TRUE(Contains(LogText(), "CQvrConfigApp::ReadParmFile-Exit rc=true\n"));
}

}  // namespace
