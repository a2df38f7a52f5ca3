// End to end over ELF programs that gcc builds: an agent instance's program older than
// the base program beside it is replaced by it (cmp finds them equal, the base program's
// mode kept), and once the library both need is removed the check names it and the
// missing dependency service, as ldd would.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "qtest/child_process.h"
#include "svccomponents/service_config_object.h"

namespace {

namespace fs = std::filesystem;
using svccomponents_testing::ComponentTest;
using svccomponents_testing::TestComponent;

std::string Tool(const char* variable) {
  const char* path = std::getenv(variable);
  return path == nullptr ? std::string() : path;
}

// Runs the tool to its end; the case fails when it is missing or fails.
bool RunTool(const std::vector<std::string>& arguments) {
  if (arguments[0].empty() || !fs::exists(arguments[0])) {
    ADD_FAILURE() << "tool not found for " << arguments.back();
    return false;
  }
  if (!qtest::RunProgram(arguments, "")) {
    ADD_FAILURE() << arguments[0] << " failed on " << arguments.back();
    return false;
  }
  return true;
}

TEST_F(ComponentTest, ElfInstanceRefreshedThenRemovedLibraryAndServiceNamed) {
  const std::string gcc = Tool("SVCCOMPONENTS_GCC");
  const std::string cmp = Tool("SVCCOMPONENTS_CMP");
  const std::string dir = (root_ / "bin").string();
  fs::create_directories(dir);
  std::ofstream(dir + "/gone.c") << "int gone(void) { return 3; }\n";
  std::ofstream(dir + "/base.c") << "int gone(void);\nint main(void) { return gone(); }\n";
  std::ofstream(dir + "/old.c") << "int gone(void);\nint main(void) { return gone() + 1; }\n";
  ASSERT_TRUE(RunTool({gcc, "-shared", "-fPIC", "-o", dir + "/libgone.so", dir + "/gone.c"}));
  const std::string rpath = "-Wl,-rpath," + dir;
  const std::string instance = dir + "/kx9agent_inst3";
  const std::string base = dir + "/kx9agent";
  ASSERT_TRUE(RunTool({gcc, "-o", instance, dir + "/old.c", "-L" + dir, "-lgone", rpath}));
  ASSERT_TRUE(RunTool({gcc, "-o", base, dir + "/base.c", "-L" + dir, "-lgone", rpath}));
  ASSERT_EQ(chmod(base.c_str(), 0751), 0);
  ASSERT_EQ(chmod(instance.c_str(), 0700), 0);
  const time_t now = time(nullptr);
  struct timespec older[2] = {{now - 600, 0}, {now - 600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, instance.c_str(), older, 0), 0);
  EXPECT_FALSE(qtest::RunProgram({cmp, base, instance}, "")) << "the programs differ at first";

  ASSERT_EQ(qsvc::Create("KX9_inst3", "Agent inst3", instance, qsvc::kStartDemand), 0u);
  AddService("zn_present");
  ASSERT_TRUE(qsvc::SetDependencies("KX9_inst3", {"zn_present", "zn_missing_dep"}));
  TestComponent agent(Write("bin/kx9rzd_inst3.ini",
                            "[Services]\nAdd=Main\n[Main]\nName=KX9_inst3\n"
                            "service=KX9AGENT_inst3.EXE\n"));
  ASSERT_TRUE(agent.HasService());

  std::string missing;
  EXPECT_EQ(agent.ValidateServiceExe(&missing), -1);
  EXPECT_EQ(missing, "zn_missing_dep Service\n") << "the library is still there";
  EXPECT_TRUE(RunTool({cmp, base, instance})) << "the instance's program replaced";
  struct stat status {};
  ASSERT_EQ(stat(instance.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  EXPECT_FALSE(fs::is_symlink(instance));

  ASSERT_TRUE(fs::remove(dir + "/libgone.so"));
  missing.clear();
  EXPECT_EQ(agent.ValidateServiceExe(&missing), -1);
  EXPECT_EQ(missing, "libgone.so\nzn_missing_dep Service\n");
  EXPECT_TRUE(RunTool({cmp, base, instance})) << "the same time now: left as it is";
}

}  // namespace
