// The program against a private PostgreSQL through unixODBC: batch set-up, a second run,
// a new database password, the test mode and the uninstall, the passwords given only
// through the environment and found in no file the runs wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qfn/profile.h"
#include "qodbc/installer.h"
#include "qreg/registry.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "run_environment.h"
#include "webhubdsn/stored_connection.h"

namespace {

using webhubdsn_test::Decipher;
using webhubdsn_test::ReadFile;

constexpr const char* kAdmin = "pgadmin";
constexpr const char* kAdminPassword = "Adm1n-Portal-5521";
constexpr const char* kUserPassword = "Us3r-Portal-8807";
constexpr const char* kNewUserPassword = "N3w-Portal-2290";

// Searches the raw bytes of each regular file below the directory, so a secret counts only where
// it stands in the clear; an enciphered copy is not reported. A directory that cannot be walked
// gives an empty list, the same answer as a directory without the secret.
std::vector<std::string> FilesHolding(const std::string& directory, const std::string& secret) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file() && ReadFile(it->path()).find(secret) != std::string::npos)
      found.push_back(it->path().string());
  return found;
}

// The exit code stays -1 when the program did not start or its output could not be collected, so
// it matches neither the 0 nor the 1 that the tests expect.
struct RunResult {
  int exitCode = -1;
  std::string output;
};

class WebhubdsnPostgresTest : public testing::Test {
 protected:
  // The variables are set in the test process itself, because the checks read the registry and the
  // data sources in this process too. A failed ASSERT here skips the test body, but TearDown still
  // runs.
  void SetUp() override {
    home_ = qtest::NamedDirectory("home", true);
    odbc_ = qtest::NamedDirectory("odbc", true);
    std::filesystem::create_directories(home_ + "/bin");
    std::filesystem::create_directories(home_ + "/CINDRAX/SQLLIB");
    // The server's socket path must stay short: a directory of its own under /tmp.
    char pg[] = "/tmp/webhub.XXXXXX";
    // mkdtemp writes the final name over the X characters, so pg has to be a writable array. The
    // member is filled only after success, which tells TearDown whether there is a directory to
    // remove.
    ASSERT_NE(::mkdtemp(pg), nullptr);
    pgDirectory_ = pg;
    ASSERT_EQ(postgres_.Start(pgDirectory_, kAdmin, kAdminPassword), "");
    ASSERT_EQ(qtest::WriteOdbcIni(odbc_, {}), "");
    setenv("SVCPANEL_PG_SERVER", ("127.0.0.1:" + std::to_string(postgres_.port())).c_str(), 1);
    setenv("QUENDAL_HOME", home_.c_str(), 1);
    setenv("QUENDAL_REGISTRY_DB", (home_ + "/registry.db").c_str(), 1);
    // (ODBCSYSINI and ODBCINI: WriteOdbcIni's.)
    setenv("KEYFILE_DIR", (home_ + "/keyfiles").c_str(), 1);
    setenv("PXURTE_DIR", (home_ + "/lib").c_str(), 1);
  }

  // The server stops before its directory is removed from under it. The error code keeps a failed
  // removal from throwing.
  void TearDown() override {
    postgres_.Stop();
    std::error_code error;
    if (!pgDirectory_.empty()) std::filesystem::remove_all(pgDirectory_, error);
  }

  // Runs the program once with the shared log option first and the given options after it. The
  // passwords travel as environment variables, and every word of the command is checked first,
  // since other processes can read a command line. An empty userPassword still sets its variable,
  // to an empty value.
  RunResult Run(const std::vector<std::string>& parameters, const std::string& adminPassword,
                const std::string& userPassword) {
    std::vector<std::string> command = {WEBHUBDSN_PROGRAM, "-l" + Log()};
    command.insert(command.end(), parameters.begin(), parameters.end());
    for (const std::string& word : command)
      for (const char* secret : {kAdminPassword, kUserPassword, kNewUserPassword})
        EXPECT_EQ(word.find(secret), std::string::npos) << "a password on the command line";
    qtest::ChildProcess child(command, {"WEBHUBDSN_ADMIN_PASSWORD=" + adminPassword,
                                        "WEBHUBDSN_DB_PASSWORD=" + userPassword});
    RunResult result;
    // A failure here returns before Finish, with whatever output had arrived and the exit code
    // still -1.
    if (!child.started() || !child.Exchange("", &result.output, 120)) return result;
    result.exitCode = child.Finish(120);
    return result;
  }

  // SetUp does not make logs/run, so the program has to create both levels before it can write
  // here.
  std::string Log() const { return home_ + "/logs/run/webhubdsn.log"; }
  std::string LogText() const { return ReadFile(Log()); }

  // A failed statement becomes a text that no expected result equals. Results keep the newline
  // after each row, hence "1\n" in the comparisons.
  std::string Psql(const std::string& sql) { return postgres_.Psql(sql).value_or("(failed)"); }

  // Logs in through the data source Portal, not straight to the server, so success needs both a
  // working ODBC entry and a role that accepts the password.
  bool UserConnects(const std::string& password) {
    return qtest::RunProgram({"isql", "-b", "Portal", "portaluser", password}, "SELECT 1\n", 60)
        .has_value();
  }

  // Call it last in a test, so that it covers the files of every run: log, registry, profile and
  // ODBC files. The PostgreSQL directory is not searched.
  void ExpectNoPasswordWritten() {
    for (const char* secret : {kAdminPassword, kUserPassword, kNewUserPassword})
      for (const std::string& directory : {home_, odbc_})
        EXPECT_EQ(FilesHolding(directory, secret), std::vector<std::string>{}) << secret;
  }

  std::string home_, odbc_, pgDirectory_;
  qtest::PostgresPeer postgres_;
};

const std::vector<std::string> kConfigure = {"-b", "-dPortal", std::string("-u") + kAdmin,
                                             "-yportaluser"};

// The runs build on each other and cannot be reordered: the second needs the database of the
// first, the third changes the role's password, and the uninstall needs the connection stored
// before it.
TEST_F(WebhubdsnPostgresTest, BatchSetUpSecondRunNewPasswordTestModeAndUninstall) {
  const std::string marker = home_ + "/CINDRAX/SQLLIB/migrate-done.1";
  std::ofstream(marker) << "done\n";

  RunResult first = Run(kConfigure, kAdminPassword, kUserPassword);
  // An ASSERT, because every later step relies on this set-up.
  ASSERT_EQ(first.exitCode, 0) << LogText();
  const std::string log = LogText();
  for (const char* line : {"Using DataSourceName: Portal", "Created data source (Portal).",
                           "Statement = <CREATE ROLE \"portaluser\" LOGIN PASSWORD '******'>",
                           "PortavaDataSource: Operation completed successfully."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // unixODBC's own tool lists the data sources here, which shows that other ODBC programs see the
  // entry as well as the qodbc calls below.
  const auto listed = qtest::RunProgram({"odbcinst", "-q", "-s"}, "", 30);
  ASSERT_TRUE(listed.has_value()) << "odbcinst (package odbcinst) is missing or failed";
  EXPECT_NE(listed->find("[Portal]"), std::string::npos) << *listed;
  EXPECT_EQ(qodbc::DataSourceValue("Portal", "Database"), "Portal");
  EXPECT_EQ(qodbc::DataSourceValue("Portal", "Port"), std::to_string(postgres_.port()));
  EXPECT_EQ(Psql("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'Portal'"),
            "portaluser\n");
  // UserConnects cannot tell a missing isql from a refused login. Without this check the
  // EXPECT_FALSE on the old password further down would pass on a machine that has no isql.
  ASSERT_EQ(qtest::RunProgram({"isql", "--version"}, "", 20).has_value(), true)
      << "isql (package unixodbc) is missing";
  EXPECT_TRUE(UserConnects(kUserPassword));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a run that made the database keeps markers";

  // The stored value: a cipher tag in both places, deciphered to the connection string.
  const std::string cipher = webhubdsn_test::StoredRegistryValue();
  ASSERT_FALSE(cipher.empty());
  EXPECT_EQ(cipher.front(), '{');
  EXPECT_EQ(Decipher(cipher), std::string("DSN=Portal;UID=portaluser;PWD=") + kUserPassword);
  EXPECT_EQ(qfn::GetProfileString(home_ + "/CINDRAX/QPSRZD.INI", "Local Settings", "DSC1", ""),
            cipher);

  // Again: everything exists, which counts as success, and the markers stay.
  std::ofstream(marker) << "done\n";
  RunResult second = Run(kConfigure, kAdminPassword, kUserPassword);
  EXPECT_EQ(second.exitCode, 0) << LogText();
  // 42P04 is PostgreSQL's code for a database that already exists: the run tried to create it
  // again, logged the refusal and still ended with 0.
  EXPECT_NE(LogText().find("SQLSTATE: 42P04"), std::string::npos) << LogText();
  EXPECT_TRUE(std::filesystem::exists(marker));

  // A new database password: the existing role gets it.
  RunResult third = Run(kConfigure, kAdminPassword, kNewUserPassword);
  EXPECT_EQ(third.exitCode, 0) << LogText();
  EXPECT_NE(LogText().find("Statement = <ALTER ROLE \"portaluser\" PASSWORD '******'>"),
            std::string::npos)
      << LogText();
  EXPECT_TRUE(UserConnects(kNewUserPassword));
  // The refusal of the old password matters as much as the acceptance of the new one: it shows
  // that the server really checks passwords and that the role was changed.
  EXPECT_FALSE(UserConnects(kUserPassword));

  // The test mode: 0 with the right administrator password, 1 with a wrong one.
  EXPECT_EQ(Run({"-t", "-dPortal", std::string("-u") + kAdmin}, kAdminPassword, "").exitCode, 0)
      << LogText();
  EXPECT_EQ(Run({"-t", "-dPortal", std::string("-u") + kAdmin}, "wrong-one", "").exitCode, 1)
      << LogText();
  // Both test runs were given an empty user password, yet the stored connection still holds the
  // one from the third run, so the test mode does not overwrite it.
  EXPECT_EQ(Decipher(webhubdsn_test::StoredRegistryValue()),
            std::string("DSN=Portal;UID=portaluser;PWD=") + kNewUserPassword);

  // A wrong administrator password stops the uninstall at its first statement.
  RunResult refused = Run({"-x", "-b", std::string("-u") + kAdmin}, "wrong-one", "");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(LogText().find("Database delete statements failed: Possibly invalid database "
                           "administrator password or database does not exist."),
            std::string::npos)
      << LogText();
  // After the refusal both halves must still be there, the data source and the database, so that
  // the uninstall can be repeated with the right password as it is below.
  EXPECT_TRUE(qodbc::DataSourceExists("Portal"));
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_database WHERE datname = 'Portal'"), "1\n");

  // The right one drops the database, the stored login and the data source.
  RunResult removed = Run({"-x", "-b", std::string("-u") + kAdmin}, kAdminPassword, "");
  EXPECT_EQ(removed.exitCode, 0) << LogText();
  EXPECT_NE(LogText().find("PortavaDataSource: Uninstall operation completed without errors."),
            std::string::npos)
      << LogText();
  EXPECT_FALSE(qodbc::DataSourceExists("Portal"));
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_database WHERE datname = 'Portal'"), "0\n");
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_roles WHERE rolname = 'portaluser'"), "0\n");
  ExpectNoPasswordWritten();
}

// Replaces the stored connection by one that names a data source but no user. The uninstall then
// has no login to drop and must not fall back on the data source name.
TEST_F(WebhubdsnPostgresTest, WithoutAStoredUserTheUninstallDropsNoLoginRole) {
  ASSERT_EQ(Run(kConfigure, kAdminPassword, kUserPassword).exitCode, 0) << LogText();
  // A role named as the data source, which the uninstall must not take for the login.
  ASSERT_NE(Psql("CREATE ROLE \"Portal\" LOGIN"), "(failed)");
  QREG_HKEY key = nullptr;
  ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, webhubdsn::kStoredKey, &key), 0);
  const std::string clear = "DSN=Portal";
  // The length counts the terminating null: "DSN=Portal" has 10 characters, so 11 bytes are
  // stored.
  ASSERT_EQ(QREG_SetValue(key, webhubdsn::kStoredValue, QREG_SZ, clear.c_str(),
                          static_cast<uint32_t>(clear.size() + 1)),
            0);
  QREG_CloseKey(key);

  RunResult removed = Run({"-x", "-b", std::string("-u") + kAdmin}, kAdminPassword, "");
  EXPECT_EQ(removed.exitCode, 0) << LogText();
  EXPECT_NE(LogText().find("No database user is stored: no login role dropped."), std::string::npos)
      << LogText();
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_database WHERE datname = 'Portal'"), "0\n");
  // Both roles survive: Portal because it is not the login, portaluser because nothing stored
  // names it any more. The database and the data source go all the same.
  EXPECT_EQ(Psql("SELECT rolname FROM pg_roles WHERE rolname IN ('Portal', 'portaluser') "
                 "ORDER BY 1"),
            "Portal\nportaluser\n");
  EXPECT_FALSE(qodbc::DataSourceExists("Portal"));
  ExpectNoPasswordWritten();
}

}  // namespace
