// Operations over every component through the component hooks: unfilled they fail and say
// so; with test hooks the stops, the status file, instance creation and the help-server
// rules are read back.
#include "svcbase/service_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "svcbase/component_hooks.h"
#include "svcbase/help_server.h"
#include "svcbase/log.h"

namespace {

namespace fs = std::filesystem;

// Fields not set here keep the defaults of ComponentView. The description is built from the code,
// so MS is logged as "Component MS".
svcbase::ComponentView Component(const char* code, const char* version, bool started) {
  svcbase::ComponentView component;
  component.productCode = code;
  component.version = version;
  component.started = started;
  component.description = std::string("Component ") + code;
  return component;
}

// Replaces the process-wide component hooks with ones that only record their calls, so a case can
// compare what the operations asked for with what they logged and wrote. Cases that need a list
// call InstallHooks first; without it the hooks are empty.
class ServiceOperationsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    // Files left by an earlier run would otherwise meet the checks that a file is missing or was
    // removed.
    fs::remove_all(root_);
    fs::create_directories(root_);
    log_ = (root_ / "svcpanel.log").string();
    ASSERT_TRUE(svcbase::TheServiceLog().Open(log_));
    // The status file and the help server's state directory are looked for below this home, which
    // keeps both inside the case's own directory.
    setenv("QUENDAL_HOME", root_.c_str(), 1);
  }
  // The hooks capture this fixture, so they must be gone before it is destroyed. Clearing them
  // also gives the next case the empty hooks that the unfilled case relies on.
  void TearDown() override { svcbase::TheComponentHooks() = {}; }

  std::string LogText() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Hooks over a fixed list: stopping answers whether the component ran.
  void InstallHooks(std::vector<svcbase::ComponentView> list) {
    list_ = std::move(list);
    svcbase::ComponentHooks& hooks = svcbase::TheComponentHooks();
    hooks.buildList = [this](const std::vector<svcbase::ListDirectory>& from,
                             std::vector<svcbase::ComponentView>* out) {
      // Keeps the directories of the latest request only. The list is handed out as a copy, so a
      // component stopped by an operation is still marked as started in list_.
      asked_ = from;
      *out = list_;
      return true;
    };
    hooks.stopService = [this](svcbase::ComponentView& component) {
      stopped_.push_back(component.productCode);
      // The old state is read before it is cleared, since the answer tells whether there was
      // something to stop.
      bool ran = component.started;
      component.started = false;
      return ran;
    };
    // Records the request before answering, so failed starts are counted too. It does not mark the
    // component as started.
    hooks.startService = [this](svcbase::ComponentView& component, bool) {
      started_.push_back(component.productCode);
      return startWorks_;
    };
    hooks.createInstance = [this](svcbase::ComponentView& component, const std::string& name) {
      created_.push_back(component.productCode + ":" + name);
      return createWorks_;
    };
  }

  fs::path root_;
  std::string log_;
  std::vector<svcbase::ComponentView> list_;
  std::vector<svcbase::ListDirectory> asked_;
  std::vector<std::string> stopped_;
  std::vector<std::string> started_;
  std::vector<std::string> created_;
  // The hooks read this and createWorks_ when they are called, so a case can change the answer
  // after InstallHooks.
  bool startWorks_ = true;
  bool createWorks_ = true;
};

TEST_F(ServiceOperationsTest, UnfilledHooksSayNotAvailableAndFail) {
  svcbase::InstallDirectories directories;
  EXPECT_FALSE(svcbase::StopAllServices(directories));
  EXPECT_FALSE(svcbase::WriteServicesStatus(directories, log_));
  // The warning callback may be null here because the call fails on the missing component list.
  EXPECT_FALSE(svcbase::CreateInstanceByCode(directories, "nt", "inst1", nullptr));
  svcbase::ComponentView help = Component("QDY", "V620", false);
  std::vector<svcbase::ComponentView> list = {help};
  svcbase::ComponentView portal = Component("QPS", "V620", true);
  // The list is passed in directly, so this call gets past the missing list hook and fails at the
  // missing start hook, which gives the second log line below.
  EXPECT_FALSE(svcbase::StartHelpServerForPortal(&portal, list, true));
  EXPECT_NE(LogText().find("Component list: not available yet\n"), std::string::npos);
  EXPECT_NE(LogText().find("Service start: not available yet\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "servicesStatus.tmp"));
}

TEST_F(ServiceOperationsTest, StopAllServicesLogsEachStopAndCleansUpTheHelpServer) {
  // The help server's saved state below the home directory. Stopping all services must delete the
  // files in it, the one with a leading dot included, but leave the subdirectory.
  fs::path state = root_ / "HELPSVR/eclipse/configuration/org.eclipse.osgi/.manager";
  fs::create_directories(state / "kept");
  std::ofstream(state / ".fileTableLock") << "";
  std::ofstream(state / "fileTable.1") << "x";
  InstallHooks({Component("MS", "V620", true), Component("NT", "V610", false),
                Component("QPS", "V620", true)});
  svcbase::InstallDirectories directories;
  directories.malvo = "/i/MALVO";
  directories.rzd = "/i/RZD";
  directories.msgeditBin = "/i/msgedit/bin";  // the help server's directory is not there
  ASSERT_TRUE(svcbase::StopAllServices(directories));
  // The stop hook is called for NT too, although it is not running. Only the log depends on the
  // hook's answer.
  EXPECT_EQ(stopped_, (std::vector<std::string>{"MS", "NT", "QPS"}));
  // Six directories are asked for even though just three were filled in, so unset ones are passed
  // along and positions stay fixed: malvo first, rzd second, msgeditBin last.
  ASSERT_EQ(asked_.size(), 6u);
  EXPECT_EQ(asked_[0].directory, "/i/MALVO");
  // Of the two directories checked for it, only the first is scanned for servers.
  EXPECT_TRUE(asked_[0].scanServers);
  EXPECT_EQ(asked_[1].directory, "/i/RZD");
  EXPECT_FALSE(asked_[1].scanServers);
  EXPECT_EQ(asked_[5].directory, "/i/msgedit/bin");
  std::string log = LogText();
  size_t stopping = log.find("Stopping all Services\n");
  ASSERT_NE(stopping, std::string::npos);
  size_t first = log.find("----Stopped:Component MS\n");
  EXPECT_NE(first, std::string::npos);
  EXPECT_GT(first, stopping);
  EXPECT_EQ(log.find("----Stopped:Component NT"), std::string::npos);  // it was not running
  EXPECT_NE(log.find("----Stopped:Component QPS\n"), std::string::npos);
  EXPECT_NE(log.find("CQvrConfigApp::PostStopEHS: " + state.string() + "/*.* removed successfuly!"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(state / "fileTable.1"));
  EXPECT_FALSE(fs::exists(state / ".fileTableLock"));
  EXPECT_TRUE(fs::is_directory(state / "kept"));
}

TEST_F(ServiceOperationsTest, TheStatusFileListsEveryComponent) {
  svcbase::ComponentView instance = Component("NT", "V620", true);
  instance.templateInstance = true;
  instance.task = "qnt_inst1";
  instance.serviceStateName = "Started";
  svcbase::ComponentView server = Component("MS", "V620", false);
  server.task = "qms";
  server.serviceStateName = "Stopped";
  InstallHooks({instance, server});
  svcbase::InstallDirectories directories;
  ASSERT_TRUE(svcbase::WriteServicesStatus(directories, log_));
  fs::path status = root_ / "servicesStatus.tmp";
  std::ifstream in(status);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One line for each component in list order: code, instance mark, task and state. Comparing the
  // whole text also rules out headings and extra lines.
  EXPECT_EQ(text, "NT,ISINSTANCE|qnt_inst1;Started\nMS,ISNOTINSTANCE|qms;Stopped\n");
  struct stat info {};
  ASSERT_EQ(stat(status.c_str(), &info), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(LogText().find("Getting Services Status\n"), std::string::npos);
}

TEST_F(ServiceOperationsTest, InstancesByCodeOrDescriptorName) {
  svcbase::ComponentView agent = Component("UD", "V620", false);
  // The file name without directory and extension, udrzd, is the second name by which this
  // component can be found.
  agent.iniFile = "/i/RZD/udrzd.ini";
  agent.canCreateInstance = true;
  svcbase::ComponentView single = Component("NT", "V620", false);
  InstallHooks({single, agent});
  svcbase::InstallDirectories directories;
  std::vector<int> warnings;
  auto warn = [&warnings](int number) { warnings.push_back(number); };
  // Matches the descriptor name in another case; the next call matches the product code UD the
  // same way.
  EXPECT_TRUE(svcbase::CreateInstanceByCode(directories, "UDRZD", "inst1", warn));
  EXPECT_TRUE(svcbase::CreateInstanceByCode(directories, "ud", "inst2", warn));
  // Neither a component that allows no instances nor an unknown code counts as a failure: both
  // calls answer true, create nothing and give no warning.
  EXPECT_TRUE(svcbase::CreateInstanceByCode(directories, "nt", "inst3", warn));  // no instances
  EXPECT_TRUE(svcbase::CreateInstanceByCode(directories, "zz", "inst4", warn));  // none matches
  EXPECT_EQ(created_, (std::vector<std::string>{"UD:inst1", "UD:inst2"}));
  EXPECT_TRUE(warnings.empty());
  createWorks_ = false;
  // A failed creation also answers true. The caller learns of it through the warning alone.
  EXPECT_TRUE(svcbase::CreateInstanceByCode(directories, "UD", "inst1", warn));
  EXPECT_EQ(warnings, (std::vector<int>{svcbase::kInstanceExistsWarning}));
}

TEST_F(ServiceOperationsTest, HelpServerRulesByReleaseAndState) {
  InstallHooks({});
  // One row holds the state of both servers, the user's answer, and the results expected from the
  // four help-server functions.
  struct Case {
    const char* portalVersion;
    bool portalStarted;
    bool helpStarted;
    bool answer;  // to the reconfigure question
    bool reconfigure;
    bool asked;
    bool canStop;
    bool portalStopped;  // for the help server's configuration
    bool started;        // the help server for the portal
  };
  // With a V610 portal running, the help server is neither reconfigured, stopped nor started for
  // it. From V620 on the portal's state decides: while it runs, reconfiguring takes a question and
  // the help server may not be stopped; once it is stopped, both go ahead unasked. X700 behaves
  // like a V620 portal.
  const Case cases[] = {
      {"V610", true, false, false, true, false, false, false, false},
      {"V620", true, false, false, false, true, false, true, true},
      {"V620", true, false, true, true, true, false, true, true},
      {"V620", false, false, false, true, false, true, false, true},
      {"V620", true, true, false, false, true, false, true, true},
      {"X700", false, true, false, true, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.portalVersion) + (c.portalStarted ? " started" : " stopped"));
    stopped_.clear();
    started_.clear();
    svcbase::ComponentView help = Component("qdy", "V620", c.helpStarted);
    svcbase::ComponentView portal = Component("QPS", c.portalVersion, c.portalStarted);
    // The list holds copies, so stopping the portal further down changes the local variable and
    // not the entry in the list.
    std::vector<svcbase::ComponentView> list = {portal, help};
    bool asked = false;
    auto ask = [&](int number) {
      EXPECT_EQ(number, svcbase::kReconfigureHelpServerQuestion);
      asked = true;
      return c.answer;
    };
    EXPECT_EQ(svcbase::ConfirmHelpServerReconfigure(help, &portal, false, ask), c.reconfigure);
    EXPECT_EQ(asked, c.asked);
    // With the flag set, the answer is yes in every row, even for the V610 portal and where the
    // user would have said no.
    EXPECT_TRUE(svcbase::ConfirmHelpServerReconfigure(help, &portal, true, ask));
    int warned = 0;
    EXPECT_EQ(svcbase::CanStopHelpServer(help, list, false, [&](int) { ++warned; }), c.canStop);
    EXPECT_EQ(warned, c.canStop ? 0 : 1);
    EXPECT_EQ(svcbase::CanStopHelpServer(help, list, true, [&](int) { ++warned; }), c.canStop);
    EXPECT_EQ(warned, c.canStop ? 0 : 1);  // quiet: no second warning
    svcbase::StopPortalServerForHelpServer(help, &portal);
    EXPECT_EQ(!stopped_.empty(), c.portalStopped);
    // The stop hook cleared this flag, so it is put back to let the start be tested with the row's
    // own state.
    portal.started = c.portalStarted;
    EXPECT_EQ(svcbase::StartHelpServerForPortal(&portal, list, true), c.started);
    // A help server that is already running counts as success without a call to the start hook, as
    // in the last two rows.
    EXPECT_EQ(started_.size(), c.started && !c.helpStarted ? 1u : 0u);
  }
  // Other components are never held back; no portal means no tie.
  svcbase::ComponentView agent = Component("NT", "V620", true);
  std::vector<svcbase::ComponentView> list = {Component("QPS", "V620", true)};
  // Null callbacks do no harm for a component that is not the help server, because nothing is
  // asked or warned about.
  EXPECT_TRUE(svcbase::CanStopHelpServer(agent, list, false, nullptr));
  EXPECT_TRUE(svcbase::ConfirmHelpServerReconfigure(agent, &list[0], false, nullptr));
  EXPECT_FALSE(svcbase::StartHelpServerForPortal(nullptr, list, true));
  EXPECT_FALSE(svcbase::StartHelpServerForPortal(&list[0], list, true));  // no help server
  // The start hook answers true throughout this case, so this message comes from a start given up
  // before the hook was reached.
  EXPECT_NE(LogText().find("Eclipse Help Server could not be started.\n\n"), std::string::npos);
  EXPECT_NE(LogText().find("Eclipse Help Server is already started.\n\n"), std::string::npos);
}

TEST(HelpServerTest, ReleaseNumbers) {
  struct Case {
    const char* version;
    int release;
  };
  // A letter may come before the number, and reading stops at the first character that is no
  // digit: v623a gives 623 and 062.0 gives 62. In Vx62 no digit follows the V directly, so the
  // result is 0, as for an empty version.
  const Case cases[] = {{"V620", 620}, {"V610", 610}, {"v623a", 623}, {"V", 0},
                        {"", 0},       {"Vx62", 0},   {"062.0", 62}};
  for (const Case& c : cases) {
    svcbase::ComponentView component;
    component.version = c.version;
    EXPECT_EQ(svcbase::ReleaseNumber(component), c.release) << c.version;
  }
}

}  // namespace
