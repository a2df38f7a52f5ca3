// The application object: its start values, its exit, and its members over its own
// directories and flags.
#include "svcbase/config_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "case_test.h"
#include "qtest/case_directory.h"
#include "svcbase/log.h"

namespace {

namespace fs = std::filesystem;

class ConfigAppTest : public svcbase_testing::CaseTest {};

TEST_F(ConfigAppTest, StartValuesAndExit) {
  fs::path browser = root_ / "YLQ";
  fs::create_directories(browser / "classes");
  std::ofstream(browser / "classes/tempinf") << "jar options";
  {
    svcbase::CQvrConfigApp app;
    EXPECT_FALSE(app.batch || app.silentMode || app.launcherMode || app.skipPortal ||
                 app.reconfigure || app.launchScript || app.callPointMessageStop ||
                 app.servicePreserve);
    EXPECT_TRUE(app.createDatabase);
    EXPECT_FALSE(app.IsWindows9x());
    EXPECT_TRUE(app.jarLoadList.empty() && app.jarUnloadList.empty());
    EXPECT_TRUE(app.directories.malvo.empty() && app.BackupDirectory.empty());
    EXPECT_EQ(app.library, nullptr);
    app.directories.ylq = browser.string();
  }
  EXPECT_FALSE(fs::exists(browser / "classes/tempinf"));
  EXPECT_NE(LogText().find("Exiting Manage Sarvik Monitoring Services Program on: "),
            std::string::npos);
  EXPECT_FALSE(svcbase::IsBatchMode());
  svcbase::SetBatchMode(true);
  EXPECT_TRUE(svcbase::IsBatchMode());
}

TEST_F(ConfigAppTest, MembersUseTheObjectsDirectoriesAndFlags) {
  svcbase::CQvrConfigApp app;
  app.directories.malvo = "/i/MALVO";
  std::vector<svcbase::ListDirectory> asked;
  svcbase::TheComponentHooks().buildList = [&](const std::vector<svcbase::ListDirectory>& from,
                                               std::vector<svcbase::ComponentView>*) {
    asked = from;
    return true;
  };
  EXPECT_TRUE(app.StopAllServices());
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].directory, "/i/MALVO");
  EXPECT_TRUE(app.WriteServicesStatus());
  EXPECT_TRUE(fs::exists(root_ / "servicesStatus.tmp"));
  svcbase::TheComponentHooks() = {};
  EXPECT_FALSE(app.StopAllServices());
}

}  // namespace
