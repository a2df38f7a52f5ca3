// The automation commands of a stored instruction text without a working key: a command
// that holds a secret in any form of the suite's table is not kept in the clear.
#include "qgn/stored_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qtest/case_directory.h"
#include "qtest/secret_forms.h"

namespace {

class StoredCommandsWithoutAKey : public testing::Test {
 protected:
  void SetUp() override {
    // A key directory without a key file: the cipher service cannot encipher.
    const std::filesystem::path keys = qtest::TestCaseRoot() / "keys";
    std::filesystem::remove_all(keys);
    std::filesystem::create_directories(keys);
    setenv("KEYFILE_DIR", keys.c_str(), 1);
  }
};

TEST_F(StoredCommandsWithoutAKey, ACommandHoldingASecretIsRefused) {
  for (const char* form : qtest::kSecretForms) {
    for (const std::string instructions :
         {"*IF *VALUE X.Y *EQ 1 AUTO(CMD(run " + std::string(form) + " now) ASOPT(NN))",
          "AUTO(CMD(true) POST(notify " + std::string(form) + "))"}) {
      std::string stored = "untouched";
      EXPECT_FALSE(Novem_EncipherStoredCommands(instructions, &stored)) << instructions;
      EXPECT_EQ(stored, "untouched") << instructions;
    }
  }
  // A secret that reads like a mask is a secret all the same.
  for (const char* command : {"run PASSWORD=*", "run PASSWORD=a", "run -p*", "run u/b@db"}) {
    std::string stored;
    EXPECT_FALSE(Novem_EncipherStoredCommands("AUTO(CMD(" + std::string(command) + "))", &stored))
        << command;
  }
}

TEST_F(StoredCommandsWithoutAKey, ACommandFreeOfSecretsIsKeptAsItIs) {
  for (const char* instructions : {"AUTO(CMD(run --user ops -v /tmp/a@b) ASOPT(NN))",
                                   "AUTO(CMD(echo USER=ops PASSWORD=))", "*IF *VALUE X.Y *EQ 1"}) {
    std::string stored;
    ASSERT_TRUE(Novem_EncipherStoredCommands(instructions, &stored)) << instructions;
    EXPECT_EQ(stored, instructions);
  }
}

}  // namespace
