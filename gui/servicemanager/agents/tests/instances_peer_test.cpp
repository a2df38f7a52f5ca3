// End to end: the configuration translator (qplrunner) creates instance inst3 of agent kx9
// against the configuration program's double, which records the words it was started
// with; the parser fed them records the parameter-file action and silent mode. An
// instance made by CreateInstance on a template of the translator's form is read by the
// translator's service reader (qplprobe_service_names); the core's CreateInstanceByCode
// makes another through the filled hooks. A child that parsed the warehouse user and
// password no longer shows them in /proc/<pid>/cmdline.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "peer_home.h"
#include "qreg/registry.h"
#include "qtest/child_process.h"
#include "svcagents/agent_object.h"
#include "svcagents/command_line_info.h"
#include "svcbase/component_hooks.h"
#include "svcbase/log.h"
#include "svcbase/service_operations.h"
#include "svccomponents/component_hooks_filler.h"

namespace {

namespace fs = std::filesystem;

using svcagents_testing::Env;
using svcagents_testing::Read;
using svcagents_testing::RequireProgram;
using svcagents_testing::Write;

// The translator's inputs for product x9, the template the service manager makes
// instances of, and the configuration program's double in the installer directory.
void LayInstall(const fs::path& home) {
  svcagents_testing::LayTranslatorHome(home);
  const fs::path agents = home / "MUDARN6";
  Write(agents / "kx9rzd.ini",
        "[Identity]\r\nZelProd=KX9\r\nZelTask=Primary\r\nZelVers=Ver620\r\nQvrVers=V620\r\n"
        "[Template]\r\nMaxTemplateNameSize=12\r\n[Instance]\r\n[Services]\r\nAdd=Agent\r\n"
        "[Agent]\r\nName=kx9rzd_@ZelTask@\r\nService=kx9agent.exe\r\n[Local Settings]\r\n"
        "QRP_FAMILIES=@Protocol@\r\nQFN_RAS1=ERROR\r\n");
  Write(agents / "KX9ENV", "QFN_RAS1=ERROR >/logs/kx9.log\r\n");
  Write(agents / "KX9AGENT.EXE", "#!/bin/sh\nexit 0\n");
  Write(agents / "kx9rzd.exe", "#!/bin/sh\nexit 0\n");
  fs::permissions(agents / "KX9AGENT.EXE", fs::perms::owner_all);
  fs::permissions(agents / "kx9rzd.exe", fs::perms::owner_all);
  std::remove(Env("QUENDAL_REGISTRY_DB").c_str());
  Write(Env("QSVC_ACCOUNTS"), "");
}

class InstancesPeer : public testing::Test {
 protected:
  void SetUp() override {
    home_ = Env("QUENDAL_HOME");
    ASSERT_FALSE(home_.empty());
    LayInstall(home_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((home_ / "svcpanel.log").string()));
  }
  fs::path home_;
};

TEST_F(InstancesPeer, TheTranslatorsWordsParseIntoTheParameterFileAction) {
  const std::string translator = Env("QPLRUNNER_PROGRAM");
  RequireProgram(translator, "the translator (qplrunner)");
  std::optional<std::string> put = qtest::RunProgram(
      {translator, "-p", "-pc", "x9"}, "INSTANCE=inst3 [\n\tSECTION=basic [ { A=1 } ]\n]\n", 60);
  ASSERT_TRUE(put.has_value()) << "the translator failed";
  std::istringstream record(Read(home_ / "svcpanel" / "ciK.record"));
  std::vector<std::string> words = {"svcpanel"};
  for (std::string line; std::getline(record, line);) words.push_back(line);
  ASSERT_EQ(words.size(), 3u) << Read(home_ / "svcpanel" / "ciK.record");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  svcbase::CQvrConfigApp app;
  svcagents::CQvrCommandLineInfo info(app);
  info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(info.actions,
            (std::vector<int32_t>{svcagents::kConfigureInstanceFromFile, svcagents::kSilentMode}));
  EXPECT_EQ(info.arguments, (std::vector<std::string>{"KX9", ""}));
  EXPECT_EQ(info.fileText, (home_ / "MUDARN6" / "kx9rzd_inst3.ini").string());
  EXPECT_EQ(info.instanceText, "INST3");
  EXPECT_EQ(info.silentText, "c:\\nofile.txt");
}

TEST_F(InstancesPeer, AnInstanceOfTheTemplateIsReadByTheTranslatorsServiceReader) {
  const std::string reader = Env("QPLPROBE_SERVICE_NAMES");
  RequireProgram(reader, "the service reader (qplprobe_service_names)");
  const fs::path agents = home_ / "MUDARN6";
  {
    svcagents::CAgentObject templateObject((agents / "kx9rzd.ini").string());
    std::unique_ptr<svcagents::CAgentObject> made = templateObject.CreateInstance("inst4", "");
    ASSERT_NE(made, nullptr) << Read(home_ / "svcpanel.log");
  }
  EXPECT_TRUE(fs::exists(agents / "kx9rzd_inst4.ini"));
  EXPECT_EQ(Read(agents / "kx9agent_inst4.exe"), Read(agents / "KX9AGENT.EXE"));
  EXPECT_EQ(Read(agents / "KX9ENV_inst4"), "QFN_RAS1=ERROR >/logs/KX9RAS1_inst4.log\r\n");
  // The service the configuration run installs for the instance.
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Services\\kx9rzd_inst4", &key),
            0);
  uint32_t type = 0x10;
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
  std::optional<std::string> names =
      qtest::RunProgram({reader, (agents / "kx9rzd_inst4.ini").string()}, "", 30);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, "valid\nkx9rzd_inst4\n");

  // The core's operation by product code, through the hooks the component objects fill.
  svccomponents::ComponentConstructors table;
  svcagents::FillAgentConstructors(&table);
  svccomponents::FillComponentHooks(table, &svcbase::TheComponentHooks());
  svcagents::FillInstanceHook(&svcbase::TheComponentHooks());
  svcbase::InstallDirectories directories;
  directories.rzd = agents.string();
  int warned = 0;
  EXPECT_TRUE(
      svcbase::CreateInstanceByCode(directories, "KX9", "inst5", [&warned](int) { ++warned; }));
  EXPECT_TRUE(fs::exists(agents / "kx9rzd_inst5.ini")) << Read(home_ / "svcpanel.log");
  EXPECT_TRUE(fs::exists(agents / "kx9agent_inst5.exe"));
  EXPECT_EQ(warned, 0);
  svcbase::TheComponentHooks() = svcbase::ComponentHooks();
}

TEST_F(InstancesPeer, TheWarehouseValuesLeaveTheChildsCommandLine) {
  const std::string probe = Env("SVCAGENTS_COMMAND_LINE_PROBE");
  RequireProgram(probe, "the command-line probe");
  qtest::ChildProcess child({probe, "-cQYS", "-uadmin", "-ps3cret"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.ReadLine(30), "actions 46 user set password set");
  std::string cmdline = Read("/proc/" + std::to_string(child.pid()) + "/cmdline");
  ASSERT_NE(cmdline.find("-cQYS"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("admin"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("s3cret"), std::string::npos) << cmdline;
}

}  // namespace
