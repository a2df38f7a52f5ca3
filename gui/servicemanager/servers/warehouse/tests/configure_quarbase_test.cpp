// Kind 1 in a private mount namespace: /etc is an overlay whose writes go to the test's
// own directory, so that the accounts the run makes or changes are copies that end with
// the namespace. The client library of the maker's database does not exist here: the run
// goes from the account to the data source, which uses the SQLite driver registered under
// the maker's driver name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "qfn/safety.h"
#include "qodbc/installer.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "warehouse_log_reader.h"

namespace {

using svcwarehouse_test::InOrder;
using svcwarehouse_test::LogLines;
using svcwarehouse_test::ReadFile;

constexpr const char* kPassword = "Wh-Secret-5521";
constexpr const char* kOldPassword = "Old-Secret-9034";

class ConfigureQuarbaseTest : public testing::Test {
 protected:
  void SetUp() override {
    odbc_ = qtest::NamedDirectory("odbc", true);
    logs_ = qtest::NamedDirectory("logs", true);
    ASSERT_EQ(qtest::WriteOdbcIni(odbc_, {}), "");
    std::ofstream(odbc_ + "/odbcinst.ini", std::ios::app)
        << "\n[Helmora Quarbase ODBC DRIVER]\nDriver = " << qtest::kSqliteOdbcDriver << "\n";
    // The overlay's upper layer must not itself be on an overlay: a directory under /tmp.
    char layers[] = "/tmp/svcwh-etc.XXXXXX";
    ASSERT_NE(::mkdtemp(layers), nullptr);
    layers_ = layers;
  }
  void TearDown() override {
    std::error_code error;
    if (!layers_.empty()) std::filesystem::remove_all(layers_, error);
  }

  struct Outcome {
    std::string out;
    std::string log;
  };

  // The probe in a namespace of its own; presetUser makes the account first, with the old
  // password. Fails the test with its reason when no namespace can be made.
  Outcome Run(const std::string& user, bool presetUser, bool createDatabase) {
    std::string script =
        "set -e; mkdir -p \"$L/upper\" \"$L/work\"; mount -t overlay overlay "
        "-o lowerdir=/etc,upperdir=\"$L/upper\",workdir=\"$L/work\" /etc; "
        "printf 'auth required pam_unix.so\\naccount required pam_unix.so\\n' "
        ">/etc/pam.d/svcwarehouse-test; ";
    if (presetUser)
      script += "useradd -M -- " + qfn::ShellQuote(user) + "; printf '%s:%s\\n' " +
                qfn::ShellQuote(user) + " " + qfn::ShellQuote(kOldPassword) + " | chpasswd; ";
    script += "exec \"$@\"";
    qtest::ChildProcess child(
        {"unshare", "--mount", "/bin/sh", "-c", script, "sh", KIND1_PROBE, logs_, "WHQuarbase",
         odbc_ + "/warehouse.db", user, kPassword, createDatabase ? "Y" : "N", kOldPassword},
        {"L=" + layers_, "QFN_PAM_SERVICE=svcwarehouse-test"});
    Outcome outcome;
    EXPECT_TRUE(child.started()) << "unshare (package util-linux) is missing";
    EXPECT_TRUE(child.Exchange("", &outcome.out, 60));
    EXPECT_EQ(child.Finish(60), 0)
        << "no private mount namespace with an overlay over /etc (the test runs as root)";
    outcome.log = ReadFile(logs_ + "/Warehouse_Configuration.log");
    return outcome;
  }

  void ExpectInOrder(const std::string& log, const std::vector<std::string>& wanted) {
    std::string missing;
    EXPECT_TRUE(InOrder(LogLines(log), wanted, &missing))
        << "missing or out of order: " << missing << "\n"
        << log;
  }

  void ExpectNoPasswordWritten() {
    for (const char* secret : {kPassword, kOldPassword})
      for (const std::string& directory : {odbc_, logs_})
        EXPECT_EQ(svcwarehouse_test::FilesHolding(directory, secret), std::vector<std::string>{});
  }

  std::string odbc_;
  std::string logs_;
  std::string layers_;
};

TEST_F(ConfigureQuarbaseTest, AnAbsentUserIsCreatedAndTheDataSourceMade) {
  const Outcome run = Run("whuser1", false, true);
  EXPECT_EQ(run.out, "result 1\nlogin 0\nold 11\n");
  ExpectInOrder(
      run.log,
      {"Attempting to locate data source [WHQuarbase]",
       "Warehouse data source [WHQuarbase] does not exist.", "Attempting to locate userid: whuser1",
       "Userid [whuser1] not defined on this machine", "Successfully created userid: whuser1",
       "Adding userid [whuser1] to \"Administrators\" group",
       "Note: Userid [whuser1] not added to group.  \"Administrators\" group not found.",
       "Unable to create database [" + odbc_ +
           "/warehouse.db], one or more functions could not be loaded from "
           "QUARBASEAPP.DLL",
       "Attempting to create data source: DSN=WHQuarbase",
       "Data source [WHQuarbase] successfully created",
       "Data source connection successful for userid: whuser1"});
  EXPECT_EQ(qodbc::DataSourceValue("WHQuarbase", "Driver"), "Helmora Quarbase ODBC DRIVER");
  EXPECT_EQ(qodbc::DataSourceValue("WHQuarbase", "UID"), "whuser1");
  EXPECT_EQ(qodbc::DataSourceValue("WHQuarbase", "PWD"), std::nullopt);
  // The account was made in the namespace's copy only.
  EXPECT_EQ(ReadFile("/etc/passwd").find("whuser1:"), std::string::npos);
  ExpectNoPasswordWritten();
}

TEST_F(ConfigureQuarbaseTest, APresentUserGetsTheNewPassword) {
  const Outcome run = Run("whuser2", true, true);
  EXPECT_EQ(run.out, "result 1\nlogin 0\nold 11\n");
  ExpectInOrder(run.log, {"Userid [whuser2] already defined on this machine",
                          "Successfully reset password for userid: whuser2",
                          "Data source [WHQuarbase] successfully created"});
  ExpectNoPasswordWritten();
}

TEST_F(ConfigureQuarbaseTest, CreationDisabledMakesTheAccountOnly) {
  const Outcome run = Run("whuser3", false, false);
  EXPECT_EQ(run.out, "result 1\nlogin 0\nold 11\n");
  ExpectInOrder(run.log, {"Successfully created userid: whuser3",
                          "Registry Entry Quarbase_WHDatabase_Creation controls Quarbase warehouse "
                          "database creation",
                          "The value is set to N, skipping warehouse database creation"});
  EXPECT_EQ(run.log.find("Attempting to create data source"), std::string::npos);
  EXPECT_FALSE(qodbc::DataSourceExists("WHQuarbase"));
}

}  // namespace

namespace {

TEST_F(ConfigureQuarbaseTest, AnExistingDataSourceOfTheKindOnlyTestsTheConnection) {
  std::string error;
  ASSERT_TRUE(qodbc::AddSystemDataSource("WHQuarbase", "Helmora Quarbase ODBC DRIVER",
                                         {{"Database", odbc_ + "/existing.db"}}, &error))
      << error;
  const Outcome run = Run("whuser4", true, true);
  EXPECT_EQ(run.out, "result 1\nlogin 0\nold 11\n");
  ExpectInOrder(run.log, {"Warehouse data source [WHQuarbase] already exists",
                          "ODBC data source [WHQuarbase] has been configured with database type "
                          "[Helmora Quarbase ODBC DRIVER]",
                          "Successfully reset password for userid: whuser4",
                          "Data source connection successful for userid: whuser4"});
  EXPECT_EQ(run.log.find("Attempting to create data source"), std::string::npos);
  EXPECT_EQ(run.log.find("could not be loaded"), std::string::npos);
}

}  // namespace
