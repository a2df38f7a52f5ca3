// End to end: the configuration translator (qplrunner) makes instance inst3 of agent kx9 in
// a test home (QUENDAL_HOME, CMakeLists.txt); the agent object names the instance's site
// list and ENV file and leaves the descriptor as the translator wrote it (cmp). A copy
// with a concrete transport line is rewritten to the placeholder, and the translator's
// service reader (qplprobe_service_names) still reads the same services from it. Then the
// switch tool runs under strace from the program's own directory, not the planted one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "peer_home.h"
#include "qreg/registry.h"
#include "qtest/child_process.h"
#include "svcagents/agent_object.h"
#include "svcbase/log.h"

namespace {

namespace fs = std::filesystem;

using svcagents_testing::Env;
using svcagents_testing::Executable;
using svcagents_testing::Read;
using svcagents_testing::RequireProgram;
using svcagents_testing::Write;

// The translator's inputs for product x9 (as the translator's own tests lay them).
void LayInstall(const fs::path& home) {
  // The common home is laid first; the files below add the product to it.
  svcagents_testing::LayTranslatorHome(home);
  const fs::path agents = home / "MUDARN6";
  Write(agents / "kx9rzd.ini",
        "[Identity]\r\nZelProd=KX9\r\nZelVers=Ver620\r\nQvrVers=V620\r\n[Services]\r\n"
        "Add=Agent\r\n[Agent]\r\nName=kx9rzd_@ZelTask@\r\n[Local Settings]\r\n"
        "QRP_FAMILIES=@Protocol@\r\nQFN_RAS1=ERROR\r\n");
  Write(agents / "KX9ENV", "QFN_RAS1=ERROR\r\n");
  Write(agents / "kx9rzd.exe", "#!/bin/sh\nexit 0\n");
  fs::permissions(agents / "kx9rzd.exe", fs::perms::owner_all);
  // The registry store is deleted before the first key is created, so keys from an earlier run
  // cannot stay in it. A missing file is no problem here.
  std::remove(Env("QUENDAL_REGISTRY_DB").c_str());
  Write(Env("QSVC_ACCOUNTS"), "");
  QREG_HKEY key = nullptr;
  // The service name is the descriptor's kx9rzd_@ZelTask@ with inst3 filled in, matching the
  // instance that the translator is asked to make.
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Services\\kx9rzd_inst3", &key),
            0);
  uint32_t type = 0x10;
  QREG_SetValue(key, "Type", QREG_DWORD, &type, 4);
  // The 12 bytes are the 11 characters of "LocalSystem" and the terminating zero.
  QREG_SetValue(key, "ObjectName", QREG_SZ, "LocalSystem", 12);
  QREG_CloseKey(key);
}

class AgentPeer : public testing::Test {
 protected:
  void SetUp() override {
    home_ = Env("QUENDAL_HOME");
    // With an empty home the paths built from it would be relative, and the files would be laid in
    // the current directory.
    ASSERT_FALSE(home_.empty());
    LayInstall(home_);
    ASSERT_TRUE(svcbase::TheServiceLog().Open((home_ / "svcpanel.log").string()));
  }
  fs::path home_;
};

TEST_F(AgentPeer, TheTranslatorsInstanceIsNamedAndItsDescriptorLeft) {
  const std::string translator = Env("QPLRUNNER_PROGRAM");
  const std::string reader = Env("QPLPROBE_SERVICE_NAMES");
  const std::string cmp = Env("SVCAGENTS_CMP");
  RequireProgram(translator, "the translator (qplrunner)");
  RequireProgram(reader, "the service reader (qplprobe_service_names)");
  RequireProgram(cmp, "cmp (package diffutils)");
  // The instance name inst3 goes in through standard input and reappears in the descriptor's file
  // name, kx9rzd_inst3.ini.
  std::optional<std::string> put = qtest::RunProgram(
      {translator, "-p", "-pc", "x9"}, "INSTANCE=inst3 [\n\tSECTION=basic [ { A=1 } ]\n]\n", 60);
  ASSERT_TRUE(put.has_value()) << "the translator failed";
  const fs::path descriptor = home_ / "MUDARN6" / "kx9rzd_inst3.ini";
  ASSERT_TRUE(fs::exists(descriptor));
  const fs::path before = home_ / "before.ini";
  // The copy has to be taken before the agent object exists, because constructing one can already
  // rewrite the descriptor, as the second half of this test shows.
  fs::copy_file(descriptor, before);

  {
    svcagents::CAgentObject agent(descriptor.string());
    EXPECT_EQ(agent.GetTask(), "inst3");
    EXPECT_EQ(fs::path(agent.GetGlobalSitePath()).filename(), "glb_KX9_inst3.txt");
    EXPECT_EQ(fs::path(agent.GetEnvFile()).filename(), "KX9ENV_inst3");
  }
  // The block above has ended, so a write made by the object's destructor would be seen too. cmp
  // fails on the first difference, which leaves the result without a value.
  std::optional<std::string> same =
      qtest::RunProgram({cmp, before.string(), descriptor.string()}, "", 30);
  EXPECT_TRUE(same.has_value()) << "the descriptor changed";

  // A copy with a concrete transport line in every [Local Settings] section.
  std::string text = Read(descriptor);
  const std::string placeholder = "QRP_FAMILIES=@Protocol@";
  // Without a placeholder the loop below would change nothing and the rewriting would not be
  // tested.
  ASSERT_NE(text.find(placeholder), std::string::npos) << text;
  // The search may start over from the beginning each time, since the replacement does not contain
  // the placeholder.
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
    text.replace(at, placeholder.size(), "QRP_FAMILIES=HTTP:1920 IP.PIPE PORT:1918");
  // The copy keeps its file name and gets a directory of its own, apart from the translator's
  // descriptor.
  const fs::path copy = home_ / "copy" / "kx9rzd_inst3.ini";
  Write(copy, text);
  std::optional<std::string> namesBefore = qtest::RunProgram({reader, copy.string()}, "", 30);
  ASSERT_TRUE(namesBefore.has_value());
  { svcagents::CAgentObject agent(copy.string()); }
  // Nothing was called on the object in the block above: its construction and destruction alone
  // did the rewriting.
  std::string rewritten = Read(copy);
  EXPECT_NE(rewritten.find(placeholder), std::string::npos) << rewritten;
  EXPECT_EQ(rewritten.find("IP.PIPE PORT:1918"), std::string::npos) << rewritten;
  std::optional<std::string> namesAfter = qtest::RunProgram({reader, copy.string()}, "", 30);
  ASSERT_TRUE(namesAfter.has_value());
  EXPECT_EQ(*namesAfter, *namesBefore);
  // Two outputs without a service would be equal as well, so the expected name is looked for
  // explicitly.
  EXPECT_NE(namesAfter->find("kx9rzd_inst3"), std::string::npos) << *namesAfter;
}

TEST_F(AgentPeer, TheSwitchToolStartsFromTheProgramsDirectoryOnly) {
  const std::string strace = Env("SVCAGENTS_STRACE");
  const std::string probe = Env("SVCAGENTS_SWITCH_PROBE");
  RequireProgram(strace, "strace (package strace)");
  RequireProgram(probe, "the switch tool probe");
  const fs::path bin = home_ / "svcpanel";
  const fs::path component = home_ / "MUDARN6";
  fs::create_directories(bin);
  // The probe is copied into this directory because the tool is looked up beside the running
  // program.
  fs::copy_file(probe, bin / "probe", fs::copy_options::overwrite_existing);
  const fs::path record = home_ / "record";
  // Both scripts append to the same record but with different words, so the record tells which one
  // ran, and with which arguments.
  Executable(bin / "qvrswjava", "#!/bin/sh\necho \"tool $*\" >> '" + record.string() + "'\n");
  Executable(component / "qvrswjava", "#!/bin/sh\necho planted >> '" + record.string() + "'\n");
  const fs::path descriptor = component / "kx9rzd.ini";
  // Replaces the descriptor laid by SetUp. Of C:\x\kx9.swt only the file name is kept: the tool is
  // expected to get kx9.swt in the component's directory.
  Write(descriptor,
        "[Identity]\nZelProd=KX9\nZelTask=Primary\n[Java Switch File]\nC:\\x\\kx9.swt\n");
  const fs::path trace = home_ / "execve.trace";
  // -f follows child processes, as the tool is started by the probe, and -s raises the length at
  // which strace cuts strings, since a shortened path would not match below.
  std::optional<std::string> ran =
      qtest::RunProgram({strace, "-f", "-s", "4096", "-e", "trace=execve", "-o", trace.string(),
                         // the leak checker cannot run under a tracer
                         "-E", "ASAN_OPTIONS=detect_leaks=0", (bin / "probe").string(),
                         descriptor.string(), (home_ / "probe.log").string()},
                        "", 60);
  ASSERT_TRUE(ran.has_value()) << Read(home_ / "probe.log");
  const std::string switchFile = (component / "kx9.swt").string();
  std::string calls = Read(trace);
  EXPECT_NE(calls.find("execve(\"" + (bin / "qvrswjava").string() +
                       "\", [\"qvrswjava\", \"-f\", \"" + switchFile + "\"]"),
            std::string::npos)
      << calls;
  // The trace lists failed attempts too, so this also rules out that the planted tool was tried
  // first.
  EXPECT_EQ(calls.find("execve(\"" + (component / "qvrswjava").string()), std::string::npos)
      << calls;
  // One line exactly: the tool ran once and the planted script not at all.
  EXPECT_EQ(Read(record), "tool -f " + switchFile + "\n");
}

}  // namespace
