// Script runs as another user: a test account made with useradd, its password checked by
// pam_matrix through pam_wrapper (see CMakeLists.txt), in clear and enciphered. A wrong
// password refuses the launch, and no password reaches a trace line, a row or any file the
// run wrote.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qbscore/cry.h"
#include "qtest/trace_capture.h"
#include "script_fixture.h"

namespace xdpudp::testing {
namespace {

constexpr const char* kUser = SCRIPT_TEST_USER;
constexpr const char* kPassword = SCRIPT_TEST_PASSWORD;
constexpr const char* kWrongPassword = "Not-The-Pw-7731";
constexpr const char* kToken = "tok-Secret-Env-Value-5566";

using Rows = std::vector<std::string>;

// Runs a system program without the PAM double in its environment.
std::optional<std::string> System(const std::string& command) {
  return qtest::RunProgram({"env", "-u", "LD_PRELOAD", "sh", "-c", command + " 2>&1; echo rc=$?"},
                           "", 30);
}

class ScriptUserTest : public ScriptTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(getenv("SCRIPT_PAM_MISSING"), nullptr)
        << "pam_wrapper or pam_matrix is not installed";
    ASSERT_EQ(geteuid(), 0u) << "running a script as another user needs root";
    ScriptTest::SetUp();
    if (getpwnam(kUser) == nullptr) {
      std::optional<std::string> made = System(std::string("useradd -M -N -r -s /bin/sh ") + kUser);
      ASSERT_TRUE(made.has_value() && made->ends_with("rc=0\n"))
          << "useradd: " << made.value_or("missing");
    }
    passwd* account = getpwnam(kUser);
    ASSERT_NE(account, nullptr);
    uid_ = account->pw_uid;
    // The account reads the scripts from here.
    for (std::filesystem::path p = directory_; p != p.root_path(); p = p.parent_path())
      chmod(p.c_str(), 0755);
  }
  void TearDown() override {
    ScriptTest::TearDown();
    System(std::string("userdel ") + kUser);
  }

  // Every file below the directory, read whole.
  static std::vector<std::pair<std::string, std::string>> FilesBelow(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      files.emplace_back(it->path().string(), text.str());
    }
    return files;
  }

  uid_t uid_ = 0;
};

TEST_F(ScriptUserTest, RunsAsTheAccountAndNoSecretIsWrittenAnywhere) {
  qtest::TraceCapture trace("ALL");
  std::string envFile = directory_ + "/inputs/probe.env";
  std::filesystem::create_directories(directory_ + "/inputs");
  std::ofstream(envFile) << "API_TOKEN=" << kToken << "\nPATH=/usr/bin:/bin\n";
  std::string script = Script("whoami.sh", "id -u\n[ -n \"$API_TOKEN\" ] && echo token-given");
  std::string user = std::string(" USER=") + kUser;

  SourceEntry* clear =
      Compile("//SOURCE SCRIPT " + script + user + " PSWD=" + kPassword + " ENVFILE=" + envFile);
  ASSERT_NE(clear, nullptr);
  ASSERT_STREQ(clear->Userid, kUser);
  EXPECT_EQ(Launch(clear), (Rows{std::to_string(uid_), "token-given"}));

  // The same password enciphered with the product's key.
  unsigned char* key =
      reinterpret_cast<unsigned char*>(const_cast<char*>("0123456789abcdef0123456789abcdef"));
  ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  char* cipher = nullptr;
  uint32_t cipherLength = 0;
  ASSERT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(kPassword),
                        static_cast<uint32_t>(strlen(kPassword)), &cipher, &cipherLength, "AES256",
                        "keyfile"),
            0);
  std::string cipherText(cipher, cipherLength);
  CRY_Free(cipher);
  SourceEntry* enciphered = Compile("//SOURCE SCRIPT " + script + user + " PSWD=" + cipherText);
  ASSERT_NE(enciphered, nullptr);
  ASSERT_EQ(enciphered->EncryptedPassword, 1);
  EXPECT_EQ(Launch(enciphered), Rows{std::to_string(uid_)});

  SourceEntry* wrong = Compile("//SOURCE SCRIPT " + script + user + " PSWD=" + kWrongPassword);
  ASSERT_NE(wrong, nullptr);
  int rc = -1;
  EXPECT_EQ(Launch(wrong, &rc), Rows{});
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(trace.Has(std::string("userid <") + kUser + ">"));

  for (const char* secret : {kPassword, kWrongPassword, kToken}) {
    for (const std::string& line : trace.Lines())
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // The trace file, the key file and every file of the case but the test's own inputs.
    for (const std::string& root :
         {qtest::TestCaseRoot().string(), std::string(SCRIPT_TRACE_DIRECTORY)})
      for (const auto& [path, text] : FilesBelow(root))
        if (path.find("/inputs/") == std::string::npos)
          EXPECT_EQ(text.find(secret), std::string::npos) << path;
  }
}

TEST_F(ScriptUserTest, NoPasswordNoOtherUser) {
  SourceEntry* source = Compile("//SOURCE SCRIPT " + Script("me.sh", "id -u") + " USER=" + kUser);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Launch(source), Rows{"0"});  // a user without a password: the agent's own identity
}

}  // namespace
}  // namespace xdpudp::testing
