// The agents' stored defaults over a registry database of each case's own: the parameter
// file's [Prompts] section, single defaults and their enumeration, the response file, and
// a password prompt never in clear in the registry database (read by the sqlite3 program)
// or in the log, only in the owner-only response file.
#include "svcshell/agent_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../agents/tests/agents_fixture.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "qtest/child_process.h"
#include "svcagents/agent_config_settings.h"

namespace {

namespace fs = std::filesystem;
using Defaults = std::vector<std::pair<std::string, std::string>>;

class DefaultsCase : public svcagents_testing::AgentsCase {
 protected:
  std::string File(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << text;
    return (root_ / name).string();
  }
  static Defaults Stored(const std::string& productCode) {
    Defaults read;
    std::string name;
    std::string value;
    for (uint32_t i = 0; svcshell::GetDefault(productCode, &name, &value, i) == 0; ++i)
      read.emplace_back(name, value);
    return read;
  }
};

TEST_F(DefaultsCase, TheParameterFilesPromptsSectionBecomesTheDefaults) {
  struct Case {
    const char* what;
    std::string text;
    Defaults stored;
  } cases[] = {
      {"header in lower case with blanks; name and value rules",
       "ignored=1\r\n  [prompts]  \r\nNAME=a=b\r\nEMPTY=\r\n\r\n  LEAD = v "
       "\r\nDOUBLE==v\r\n=alone\r\n",
       {{"  LEAD", " v"}, {"alone", ""}, {"DOUBLE", "v"}, {"EMPTY", ""}, {"NAME", "a"}}},
      {"a following section ends it",
       "[Prompts]\nA=1\n[Other]\nB=2\n[Prompts]\nC=3\n",
       {{"A", "1"}}},
      {"no section", "A=1\n", {}},
      {"a line over 4,096 bytes ends the section",
       "[Prompts]\nA=1\nB=" + std::string(4100, 'x') + "\nC=3\n",
       {{"A", "1"}}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string code = "KP" + std::to_string(number++);
    svcshell::ReadParmSection(code, "inst", File("parm.txt", c.text), "Prompts");
    EXPECT_EQ(Stored(code), c.stored);
  }
  EXPECT_NE(LogText().find("is over 4096 bytes: the section ends there"), std::string::npos);
  // A FIFO or a missing file is not read, and nothing waits.
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
  svcshell::ReadParmSection("KQF", "", (root_ / "fifo").string(), "Prompts");
  svcshell::ReadParmSection("KQF", "", (root_ / "missing").string(), "Prompts");
  EXPECT_EQ(svcshell::GetDefault("KQF", nullptr, nullptr, 0), -1);
}

TEST_F(DefaultsCase, DefaultsAreKeptPerProductAndWrittenAsAResponseFile) {
  svcshell::SetDefault("HOST", "alpha", "KQA", "one");
  svcshell::SetDefault("PORT", "1918", "KQA", "two");  // the same key for every instance
  svcshell::SetDefault("HOST", "beta", "KQB", "");
  EXPECT_EQ(Stored("KQA"), (Defaults{{"HOST", "alpha"}, {"PORT", "1918"}}));
  EXPECT_EQ(Stored("KQB"), (Defaults{{"HOST", "beta"}}));
  std::string name = "kept";
  std::string value = "kept";
  EXPECT_EQ(svcshell::GetDefault("KQA", &name, &value, 2), svcshell::kNoMoreDefaults);
  EXPECT_EQ(svcshell::GetDefault("KQZ", &name, &value, 0), -1);
  EXPECT_EQ(name, "kept");

  const std::string response = (root_ / "response.txt").string();
  svcshell::WriteResponseFile("KQA", response);
  EXPECT_EQ(FileText(response), "[Prompts]\r\nHOST=alpha\r\nPORT=1918\r\n");
  struct stat status {};
  ASSERT_EQ(stat(response.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // No defaults, no file; a default of 260 characters ends the file before it.
  svcshell::WriteResponseFile("KQZ", (root_ / "none.txt").string());
  EXPECT_FALSE(fs::exists(root_ / "none.txt"));
  svcshell::SetDefault("LONG", std::string(260, 'l'), "KQB", "");
  svcshell::SetDefault("ZLAST", "z", "KQB", "");
  svcshell::WriteResponseFile("KQB", response);
  EXPECT_EQ(FileText(response), "[Prompts]\r\nHOST=beta\r\n");
}

TEST_F(DefaultsCase, TheOperatingSystemAgentsSettingsBecomeTheAgentsDefaults) {
  const fs::path binaries = root_ / "MUDARN6";
  fs::create_directories(binaries);
  std::ofstream(binaries / "qwdrzd.ini")
      << "[Identity]\nZelProd=QWD\nZelTask=Primary\n[Local Settings]\nQRP_FAMILIES=@Protocol@\n";
  std::ofstream(binaries / "QWDENV")
      << "JQ_MALVOLIST=IP.PIPE:hub1\nQRP_FAMILIES=IP.PIPE PORT:1918 use:y\n";
  svcbase::CQvrConfigApp app;
  app.directories.mudarn6 = binaries.string();
  svcshell::CreateDefaultsFromNT(app);
  const std::string log = LogText();
  EXPECT_NE(log.find("DUZ Directory is " + binaries.string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Protocol1                IP.PIPE\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" IPPIPE_Host              hub1\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Standalone               "), std::string::npos) << log;
  svcagents::CAgentConfigSettings stored;
  ASSERT_TRUE(stored.RetrieveDefaultsFromRegistry(svcagents::kAgentDefaultsKey, false));
  EXPECT_EQ(stored.GetValue(svcagents::kIpPipeHost), "hub1");
}

// First of the cipher cases: the cipher service reads its settings once per process.
TEST_F(DefaultsCase, WithoutTheKeyFileAPasswordIsNotStored) {
  ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "no-keys").string()).c_str()), 0);
  svcshell::SetDefault("PASSWORD", "other", "KQC", "");
  EXPECT_TRUE(Stored("KQC").empty());
  EXPECT_NE(LogText().find("PASSWORD not stored: the value cannot be enciphered"),
            std::string::npos);
  EXPECT_EQ(LogText().find("other"), std::string::npos);
}

TEST_F(DefaultsCase, APasswordPromptIsMaskedAndEncipheredAndPlainOnlyInTheResponseFile) {
  const char* sqlite3 = std::getenv("SVCSHELL_SQLITE3");
  ASSERT_TRUE(sqlite3 != nullptr && *sqlite3 != '\0') << "sqlite3 (package sqlite3) is missing";
  fs::create_directories(root_ / "keyfiles");
  ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
  ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + (root_ / "lib").string()).c_str()), 0);
  unsigned char key[] = "0123456789abcdef0123456789abcdef";
  ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  const std::string secret = "Pa55word-xyzzy";
  svcshell::ReadParmSection(
      "KQA", "", File("parm.txt", "[Prompts]\nDB_PASSWORD=" + secret + "\nUSER=op\n"), "Prompts");
  Defaults stored = Stored("KQA");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(qfn::IsCipherTag(stored[0].second)) << stored[0].second;
  const std::string response = (root_ / "response.txt").string();
  svcshell::WriteResponseFile("KQA", response);
  EXPECT_EQ(FileText(response), "[Prompts]\r\nDB_PASSWORD=" + secret + "\r\nUSER=op\r\n");

  std::optional<std::string> rows =
      qtest::RunProgram({sqlite3, (root_ / "registry.db").string(), ".dump"}, "", 30);
  ASSERT_TRUE(rows.has_value());
  EXPECT_NE(rows->find("USER"), std::string::npos) << *rows;
  EXPECT_EQ(rows->find(secret), std::string::npos);
  // Every file of the run but the response file.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file() || entry.path() == response ||
        entry.path().filename() == "parm.txt")
      continue;
    EXPECT_EQ(FileText(entry.path()).find(secret), std::string::npos) << entry.path();
  }
  EXPECT_NE(LogText().find("set registry DB_PASSWORD=" + qfn::MaskSecret(secret) + "\n"),
            std::string::npos)
      << LogText();
}

}  // namespace
