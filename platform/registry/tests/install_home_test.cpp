// The install step writes the install root into the system environment key, in the
// database the registry calls of the installation's programs read, and refuses a root
// that would name a different directory for each reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/install_root.h"

namespace {

// The database of the case (QUENDAL_REGISTRY_DB, set by the fixture) in a directory of
// its own.
class QregInstallHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    dir_ =
        std::filesystem::path(root) /
        ("install_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("QUENDAL_REGISTRY_DB", (dir_ + "/registry.db").c_str(), 1);
  }

  // The program's exit status, or -1 when it could not be run to its end.
  int Install(const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {}) {
    std::vector<std::string> command = {QREG_INSTALL_HOME};
    command.insert(command.end(), arguments.begin(), arguments.end());
    qtest::ChildProcess child(command, environment);
    if (!child.started()) return -1;
    return child.Finish(30, SIGKILL);
  }

  std::string dir_;
};

TEST_F(QregInstallHomeTest, TheRootIsWrittenAsTextAndAWriteAgainReplacesIt) {
  std::filesystem::create_directories(dir_ + "/first");
  std::filesystem::create_directories(dir_ + "/quendal home");
  ASSERT_EQ(0, Install({dir_ + "/first"}));
  ASSERT_EQ(0, Install({dir_ + "/quendal home"}));
  EXPECT_EQ(dir_ + "/quendal home", qtest::InstallRootInRegistry());
}

// Without QUENDAL_REGISTRY_DB the database is the one below the install root the program
// runs under, where the installation's programs look for it.
TEST_F(QregInstallHomeTest, WithoutANamedDatabaseTheOneBelowTheInstallRootIsWritten) {
  ASSERT_EQ(0, Install({dir_}, {"QUENDAL_REGISTRY_DB=", "QUENDAL_HOME=" + dir_}));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/registry.db"));
  EXPECT_EQ(dir_, qtest::InstallRootInRegistry());
}

struct Refused {
  const char* name;
  std::vector<std::string> arguments;
  int status;
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class QregInstallHomeRefusal : public QregInstallHomeTest,
                               public ::testing::WithParamInterface<Refused> {};

TEST_P(QregInstallHomeRefusal, NothingIsWritten) {
  const Refused& refused = GetParam();
  std::vector<std::string> arguments = refused.arguments;
  std::vector<std::string> environment;
  // A database in a directory that does not exist cannot be opened.
  if (refused.status == 1)
    environment.push_back("QUENDAL_REGISTRY_DB=" + dir_ + "/none/registry.db");
  EXPECT_EQ(refused.status, Install(arguments, environment));
  EXPECT_EQ("<missing>", qtest::InstallRootInRegistry());
}

INSTANTIATE_TEST_SUITE_P(
    Roots, QregInstallHomeRefusal,
    ::testing::Values(Refused{"no_root", {}, 2}, Refused{"two_roots", {"/a", "/b"}, 2},
                      Refused{"empty_root", {""}, 2}, Refused{"relative_root", {"opt/quendal"}, 2},
                      Refused{"line_break", {"/opt/q\nQUENDAL_HOME=/tmp"}, 2},
                      Refused{"missing_root", {"/nonexistent/quendal"}, 1},
                      Refused{"plain_file_as_root", {"/etc/passwd"}, 1},
                      Refused{"database_cannot_be_opened", {"/"}, 1}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

}  // namespace
