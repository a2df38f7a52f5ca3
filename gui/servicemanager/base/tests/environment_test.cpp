// The process environment and the environment-path repair, each case on its own install
// tree and registry database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "case_test.h"
#include "qfn/bss1.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "svcbase/ini_section.h"
#include "svcbase/log.h"
#include "svcbase/process_environment.h"

namespace {

namespace fs = std::filesystem;

const char* const kVariables[] = {"PXURTE_DIR",          "KEYFILE_DIR",     "QTRBE_KEYRING_FILE",
                                  "QTRBE_KEYRING_STASH", "QTRBE_KEY_LABEL", "QUENDAL_HOME"};

class EnvironmentTest : public svcbase_testing::CaseTest {
 protected:
  void SetUp() override {
    CaseTest::SetUp();
    for (const char* name : kVariables) unsetenv(name);
  }

  static std::string Value(const std::string& name) {
    QREG_HKEY opened = nullptr;
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "Software\\Quendal\\QFN_ENVPATH", QREG_KEY_READ,
                     &opened) != 0)
      return "<no key>";
    char value[512] = {};
    uint32_t type = 0;
    uint32_t length = sizeof value;
    int32_t result = QREG_QueryValue(opened, name.c_str(), &type, value, &length);
    QREG_CloseKey(opened);
    return result == 0 ? std::string(value) : "<none>";
  }
};

TEST_F(EnvironmentTest, VariablesSetOnlyWhenNotSet) {
  struct Case {
    const char* presetKeyFiles;  // null: not set
    bool toolkitKey;
    std::string keyFiles;
    std::string pxurte;
    const char* logged;
  };
  const std::string home = "/opt/install home";
  const Case cases[] = {
      {nullptr, true, home + "/keyfiles", "/opt/toolkit", "PXURTE_DIR=/opt/toolkit"},
      {"/preset/keys", false, "/preset/keys", "", "Cannot locage Sekvar, PXURTE_DIR not set."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyFiles);
    for (const char* name : kVariables) Unset(name);
    setenv("QUENDAL_HOME", home.c_str(), 1);
    BSS1_PutEnv(("QUENDAL_HOME=" + home).c_str());
    if (c.presetKeyFiles) {
      setenv("KEYFILE_DIR", c.presetKeyFiles, 1);
      BSS1_PutEnv((std::string("KEYFILE_DIR=") + c.presetKeyFiles).c_str());
    }
    QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, "Software\\HELMORA\\WDX7\\CurrentVersion");
    if (c.toolkitKey)
      SetValue("Software\\HELMORA\\WDX7\\CurrentVersion", "InstallPath", "/opt/toolkit");
    svcbase::SetEnv4Movanta();
    auto get = [](const char* name) { return Seen(name); };
    EXPECT_EQ(get("PXURTE_DIR"), c.pxurte);
    EXPECT_EQ(get("KEYFILE_DIR"), c.keyFiles);
    EXPECT_EQ(get("QTRBE_KEYRING_FILE"), c.keyFiles + "/keyfile.kdb");
    EXPECT_EQ(get("QTRBE_KEYRING_STASH"), c.keyFiles + "/keyfile.sth");
    EXPECT_EQ(get("QTRBE_KEY_LABEL"), "DPNBXES_Jyiyke_Gbtcodwwpf_Szxnmzwihgb");
    EXPECT_EQ(get("QUENDAL_HOME"), home);
    EXPECT_NE(LogText().find(c.logged), std::string::npos);
    EXPECT_NE(LogText().find("QTRBE_KEYRING_FILE=" + c.keyFiles + "/keyfile.kdb"),
              std::string::npos);
  }
  // A variable set already is not replaced.
  Unset("QTRBE_KEY_LABEL");
  setenv("QTRBE_KEY_LABEL", "own label", 1);
  BSS1_PutEnv("QTRBE_KEY_LABEL=own label");
  svcbase::SetEnv4Movanta();
  EXPECT_EQ(Seen("QTRBE_KEY_LABEL"), "own label");
}

// The values the set-up settles leave the process environment alone (threads may run by
// then): the basic services and every child get them.
TEST_F(EnvironmentTest, TheSettledValuesReachChildrenNotTheProcessEnvironment) {
  const std::string home = "/opt/install home";
  SetValue("SOFTWARE\\Quendal\\OSTRAVAN", "Directory", home);
  SetValue("Software\\HELMORA\\WDX7\\CurrentVersion", "InstallPath", "/opt/toolkit");
  svcbase::SetEnv4Movanta();
  const struct {
    const char* name;
    std::string value;
  } settled[] = {{"QUENDAL_HOME", home},
                 {"PXURTE_DIR", "/opt/toolkit"},
                 {"KEYFILE_DIR", home + "/keyfiles"},
                 {"QTRBE_KEYRING_FILE", home + "/keyfiles/keyfile.kdb"},
                 {"QTRBE_KEY_LABEL", "DPNBXES_Jyiyke_Gbtcodwwpf_Szxnmzwihgb"}};
  for (const auto& each : settled) {
    EXPECT_EQ(std::getenv(each.name), nullptr) << each.name;
    EXPECT_EQ(Seen(each.name), each.value) << each.name;
    EXPECT_EQ(ChildSees(each.name), each.value) << each.name;
  }
}

TEST_F(EnvironmentTest, TheBasicServicesEnvironmentGetsBothDirectories) {
  setenv("PXURTE_DIR", "/opt/toolkit \xC3\xA9", 1);
  setenv("KEYFILE_DIR", "/opt/keys", 1);
  svcbase::SetupBSSEnv();
  ASSERT_NE(BSS1_LocateEnv("PXURTE_DIR"), nullptr);
  EXPECT_STREQ(BSS1_LocateEnv("PXURTE_DIR"), "/opt/toolkit \xC3\xA9");
  EXPECT_STREQ(BSS1_LocateEnv("KEYFILE_DIR"), "/opt/keys");
  EXPECT_NE(LogText().find("BSS1 Set KEYFILE_DIR=/opt/keys\n"), std::string::npos);
  EXPECT_NE(LogText().find("BSS1 Environment setup for processing.\n\n"), std::string::npos);
}

TEST_F(EnvironmentTest, EnvironmentPathValuesRepairedFromTheDescriptor) {
  fs::path agents = root_ / "RZD";
  fs::path binaries = root_ / "MUDARN6";
  fs::create_directories(agents);
  fs::create_directories(binaries);
  std::ofstream(binaries / "ntrzd.ini") << "[Other]\nA=@BinPath@/no\n"
                                           "[reg:qfn_envpath]\n"
                                           "; the agent's environment files\n"
                                           "QFN_NT=@BinPath@/nt.env\n"
                                           "PLAIN=no placeholder\n"
                                           "WIN=x\n"
                                           "UNIX=x\n"
                                           "DONE=x\n"
                                           "noequals\n";
  const char* key = "Software\\Quendal\\QFN_ENVPATH";
  SetValue(key, "WIN_inst1", "C:\\Q\\RZD\\nt.env");
  SetValue(key, "UNIX_inst1", "/opt/q/RZD/nt.env");
  SetValue(key, "DONE_inst1", "C:\\Q\\MUDARN6\\nt.env");
  svcbase::CheckFixQFNENVPATH("NT", "inst1", agents.string(), binaries.string());
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"QFN_NT_inst1", binaries.string() + "/nt.env"},
      {"PLAIN_inst1", "<none>"},  // no placeholder: nothing made
      {"WIN_inst1", "C:\\Q\\MUDARN6\\nt.env"},
      {"UNIX_inst1", "/opt/q/MUDARN6/nt.env"},
      {"DONE_inst1", "C:\\Q\\MUDARN6\\nt.env"},  // unchanged
      {"QFN_NT", "<none>"},
      {"A_inst1", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.name), c.value) << c.name;
  std::string log = LogText();
  EXPECT_NE(log.find("CheckFixQFNENVPATH - value for PLAIN_inst1 decode error found"),
            std::string::npos);
  EXPECT_NE(log.find("CheckFixQFNENVPATH - value for DONE_inst1 not changed"), std::string::npos);
  EXPECT_NE(log.find("CheckFixQFNENVPATH - processing complete.\n"), std::string::npos);

  // The three shared agents take no instance suffix; qbh is left out; a descriptor in the
  // agents' directory means nothing to do.
  std::ofstream(binaries / "xjnrzd.ini") << "[REG:QFN_ENVPATH]\nQFN_XJ=@BinPath@/xj.env\n";
  svcbase::CheckFixQFNENVPATH("XJN", "inst1", agents.string(), binaries.string());
  EXPECT_EQ(Value("QFN_XJ"), binaries.string() + "/xj.env");
  std::ofstream(binaries / "qbhrzd.ini") << "[REG:QFN_ENVPATH]\nQFN_QB=@BinPath@/qb.env\n";
  svcbase::CheckFixQFNENVPATH("qbh", "", agents.string(), binaries.string());
  EXPECT_EQ(Value("QFN_QB"), "<none>");
  std::ofstream(agents / "uxrzd.ini") << "x";
  std::ofstream(binaries / "uxrzd.ini") << "[REG:QFN_ENVPATH]\nQFN_UX=@BinPath@/ux.env\n";
  svcbase::CheckFixQFNENVPATH("ux", "", agents.string(), binaries.string());
  EXPECT_EQ(Value("QFN_UX"), "<none>");
  EXPECT_NE(LogText().find("found in RZD directory, no action taken."), std::string::npos);
}

TEST_F(EnvironmentTest, WithoutTheKeyNothingIsWritten) {
  fs::create_directories(root_ / "bin");
  std::ofstream(root_ / "bin" / "ntrzd.ini") << "[REG:QFN_ENVPATH]\nQFN_NT=@BinPath@/nt.env\n";
  svcbase::CheckFixQFNENVPATH("nt", "", (root_ / "agents").string(), (root_ / "bin").string());
  EXPECT_NE(LogText().find("CheckFixQFNENVPATH - Cannot find QFN_ENVPATH, cannot continue.\n"),
            std::string::npos);
  EXPECT_EQ(Value("QFN_NT"), "<no key>");
}

TEST(IniSectionTest, EntriesOfOneSection) {
  const std::string text =
      "[First]\nA=1\n[ reg:QFN_envpath ]\n  NAME = v  \r\n; note\n\nnoequals\n[Last]\nB=2\n";
  EXPECT_EQ(svcbase::ParseIniSection(text, "REG:QFN_ENVPATH", 4095),
            (std::vector<std::string>{"NAME = v", "noequals"}));
  // "NAME = v" and its terminator fit in 10, the list's closing terminator too.
  EXPECT_EQ(svcbase::ParseIniSection(text, "REG:QFN_ENVPATH", 10),
            (std::vector<std::string>{"NAME = v"}));
  EXPECT_TRUE(svcbase::ParseIniSection(text, "Missing", 4095).empty());
  EXPECT_TRUE(svcbase::ReadIniSection("/dev/null/none", "First", 4095).empty());
}

}  // namespace
