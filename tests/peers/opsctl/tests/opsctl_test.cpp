// The driver double's plug-in directory: a plug-in is loaded only from the absolute
// directory OPSCTL_PLUGINS names, never from the working directory, and the double is not
// built beside the suite's programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

namespace fs = std::filesystem;

TEST(OpsctlDouble, LoadsNoPluginButFromAnAbsoluteConfiguredDirectory) {
  const std::string dir = qtest::NamedDirectory("planted", true);
  fs::copy_file(PLANTED_PLUGIN, dir + "/enumwatch.so");
  const std::string marker = dir + "/loaded";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
  } cases[] = {
      {"unset", {}},
      {"the working directory", {"OPSCTL_PLUGINS=."}},
      {"relative", {"OPSCTL_PLUGINS=" + fs::path(dir).filename().string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environment.empty()) unsetenv("OPSCTL_PLUGINS");
    std::vector<std::string> environment = c.environment;
    environment.push_back("OPSCTL_PLANTED_MARKER=" + marker);
    const std::string from =
        std::string(c.name) == "relative" ? fs::path(dir).parent_path().string() : dir;
    qtest::ChildProcess driver({"/bin/sh", "-c", "exec \"$0\" enumwatch 2>&1", OPSCTL}, environment,
                               from);
    std::string output;
    ASSERT_TRUE(driver.Exchange("", &output, 30));
    EXPECT_EQ(driver.Finish(5), 1);
    EXPECT_EQ(output, "opsctl: OPSCTL_PLUGINS names no absolute directory of plug-ins\n");
    EXPECT_FALSE(fs::exists(marker)) << "the planted plug-in was loaded";
  }
  // The configured directory is used.
  qtest::ChildProcess driver({OPSCTL, "enumwatch"},
                             {"OPSCTL_PLUGINS=" + dir, "OPSCTL_PLANTED_MARKER=" + marker}, dir);
  driver.Finish(30);
  EXPECT_TRUE(fs::exists(marker));
}

TEST(OpsctlDouble, IsBuiltInTheTestTreeNotBesideTheProgramsOfTheSuite) {
  EXPECT_NE(fs::path(OPSCTL).parent_path(), fs::path(SUITE_PROGRAM).parent_path());
}

}  // namespace
