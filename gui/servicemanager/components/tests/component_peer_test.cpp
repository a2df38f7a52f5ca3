// End to end: the configuration translator (qplrunner) makes instance inst3 of agent kx9
// in a test home (QUENDAL_HOME, CMakeLists.txt) with the configuration program's double;
// the component list finds the instance's descriptor as the translator wrote it. Then the
// process terminator ends a shell that ignores the termination signal, which pgrep no
// longer finds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qfn/spawn.h"
#include "qreg/registry.h"
#include "qtest/child_process.h"
#include "svcbase/log.h"
#include "svccomponents/process_terminator.h"
#include "svccomponents/service_config_array.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class Agent : public svccomponents::CServiceConfigObject {
 public:
  explicit Agent(const std::string& descriptor) {
    m_IniFilePath = descriptor;
    Initialize();
  }
  std::string GetLevelFileStem() const override { return "KX9"; }
};

// The translator's inputs for product x9 (see the translator's own tests).
void LayInstall(const fs::path& home) {
  fs::remove_all(home);
  const fs::path agents = home / "MUDARN6";
  fs::create_directories(home / "svcpanel");
  fs::create_directories(home / "INSTALLMOVANTA");
  fs::create_directories(Env("TMPDIR"));
  fs::copy_file(Env("QUENDAL_SOURCE_DIR") + "/tests/peers/svcpanel/svcpanel",
                home / "INSTALLMOVANTA" / "svcpanel", fs::copy_options::overwrite_existing);
  Write(agents / "x9_dd_062000000.xml",
        "<agentConfig><id>x9</id><productDescription>Example agent</productDescription>"
        "<section name='basic'><property name='A' type='text'/></section></agentConfig>");
  Write(agents / "kx9rzd.ini", "[Identity]\r\nZelProd=KX9\r\nZelVers=Ver620\r\nQvrVers=V620\r\n");
  Write(agents / "KX9ENV", "QFN_RAS1=ERROR\r\n");
  Write(agents / "kx9rzd.exe", "#!/bin/sh\nexit 0\n");
  fs::permissions(agents / "kx9rzd.exe", fs::perms::owner_all);
  fs::permissions(home / "INSTALLMOVANTA" / "svcpanel", fs::perms::owner_all);
  std::remove(Env("QUENDAL_REGISTRY_DB").c_str());
  Write(Env("QSVC_ACCOUNTS"), "");
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Services\\kx9rzd_inst3", &key),
            0);
  uint32_t type = 0x10;
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}

TEST(ComponentPeer, TheTranslatorsNewInstanceIsListed) {
  const std::string program = Env("QPLRUNNER_PROGRAM");
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << "the translator is missing: " << program;
  const fs::path home = Env("QUENDAL_HOME");
  LayInstall(home);
  ASSERT_TRUE(svcbase::TheServiceLog().Open(
      (fs::path(Env("TMPDIR")) / ".." / "svcpanel.log").lexically_normal().string()));
  std::optional<std::string> put = qtest::RunProgram(
      {program, "-p", "-pc", "x9"}, "INSTANCE=inst3 [\n\tSECTION=basic [ { A=1 } ]\n]\n");
  ASSERT_TRUE(put.has_value()) << "the translator failed";
  ASSERT_TRUE(fs::exists(home / "MUDARN6" / "kx9rzd_inst3.ini"));

  svccomponents::ComponentConstructors table;
  table.agentFile = [](const std::string& path) -> svccomponents::ComponentPointer {
    return std::make_unique<Agent>(path);
  };
  svccomponents::CServiceConfigArray list(table);
  ASSERT_TRUE(list.BuildArray((home / "MUDARN6").string(), false, false));
  const svccomponents::CServiceConfigObject* instance = nullptr;
  for (size_t i = 0; i < list.size(); ++i)
    if (fs::path(list[i].GetINIFile()).filename() == "kx9rzd_inst3.ini") instance = &list[i];
  ASSERT_NE(instance, nullptr) << list.size() << " listed";
  EXPECT_EQ(instance->GetTask(), "inst3");
  EXPECT_EQ(instance->GetProductCode(), "KX9");
  EXPECT_EQ(instance->GetInstanceName(), "INST3");
  EXPECT_EQ(instance->GetServiceBaseProgram(), "KX9AGENT.EXE");
  EXPECT_EQ(instance->GetServiceProgram(), "KX9AGENT_INST3.EXE");
  EXPECT_EQ(instance->GetDescription(), "Example agent");
  EXPECT_EQ(instance->GetVersion(), "V620");
  EXPECT_TRUE(instance->IsENVOnly());
  EXPECT_EQ(instance->GetServiceName(), "kx9rzd_inst3");
  EXPECT_EQ(instance->GetStartUpParms(), "inst3");
}

TEST(ComponentPeer, AShellIgnoringTheTerminationSignalIsEnded) {
  const std::string pgrep = Env("SVCCOMPONENTS_PGREP");
  ASSERT_EQ(access(pgrep.c_str(), X_OK), 0) << "pgrep is missing (package procps)";
  const std::string marker = "svccomponents-peer-" + std::to_string(getpid());
  qfn::SpawnRequest shell;
  shell.program = "/bin/sh";
  const fs::path ready = fs::path(Env("TMPDIR")) / "ready";
  fs::create_directories(ready.parent_path());
  fs::remove(ready);
  shell.argv = {"sh", "-c", "trap '' TERM; : > \"$1\"; while :; do sleep 0.1; done", marker,
                ready.string()};
  qfn::SpawnedProcess child = qfn::SpawnProcess(shell);
  ASSERT_EQ(child.error, 0);
  for (int i = 0; i < 250 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(ready)) << "the shell did not start";
  auto count = [&] {
    qfn::SpawnRequest look;
    look.program = pgrep;
    look.argv = {"pgrep", "-f", marker};
    qfn::SpawnedProcess run = qfn::SpawnProcess(look);
    int error = 0;
    return run.error == 0 ? qfn::WaitForExitCode(run.pid, &error) : -1;
  };
  ASSERT_EQ(count(), 0) << "pgrep finds the shell while it runs";
  EXPECT_NO_THROW(svccomponents::CProcessTerminator(child.pid, 500));
  int error = 0;
  EXPECT_EQ(qfn::WaitForExitCode(child.pid, &error), 128 + SIGKILL);
  EXPECT_EQ(count(), 1) << "pgrep still finds it";
}

}  // namespace
