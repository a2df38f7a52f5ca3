// The command line against the real engine: qopserver -test over the data-server double
// (the hub's dialect, the SOAP-hub double's fixture tables) in a network of the test's
// own, and the real enumwatch and dropwatch commands run through the command-line driver
// double. Every request of the command line reaches the engine wrapped in JQ_Export.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "own_brokers.h"
#include "qbscore/aff1.h"
#include "qtest/child_process.h"
#include "qtest/soap_engine_peer.h"
#include "qtest/test_directory.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kPassword[] = "pw-Cli-4711";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CommandLine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = qtest::FreshDirectory("soap-command-line");
    db_ = root_ + "/hub.db";
    // The hub's tables as the SOAP-hub double's fixtures write them (schema Y7SRV: the
    // double attaches the file under that name too).
    std::string script = "ATTACH DATABASE '" + db_ + "' AS Y7SRV;\n";
    for (const char* part :
         {"/tests/fixtures/soaphub/hub_tables.sql", "/tests/fixtures/cli/situation/hub_tables.sql",
          "/tests/fixtures/cli/situation/dropwatch_tables.sql"})
      script += ReadFile(std::string(QUENDAL_SOURCE) + part) + "\n";
    // The situations' affinities as the base services' affinity tables know them, which
    // the engine's JQ_Affinity answers from.
    AFF1_entry_t hub{};
    if (AFF1_GetEntry(AFF1_KEY_PRODUCT, "QHB", 3, &hub) != 0) {
      why_ = "no affinity entry of the hub's product";
      return;
    }
    script += std::string("UPDATE Y7SRV.TSITDESC SET AFFINITIES = '") + hub.affinity + "';\n";
    if (soaptest::SqliteExec(db_, script) != SQLITE_OK) {
      why_ = "the hub's tables were not made";
      return;
    }
    std::vector<std::string> env =
        soaptest::StartOwnBrokers(QLB_BROKER_PEER, kSeconds, &brokers_, &why_);
    if (env.empty()) return;
    env.push_back("ATTRLIB=" QUENDAL_SOURCE "/tests/fixtures/soap/engine/attributes");
    env.push_back("QBS_MEMBERLIB_BASE=/nonexistent/memberlib");
    env.push_back("QWB_CONFIG=/nonexistent/qwbcfg");
    env.push_back("QFN_RAS1=ALL");
    qtest::SoapEngineOptions options;
    options.qopserver = QOPSERVER;
    options.dataServer = QLB_DATASERVER_DOUBLE;
    options.db = db_;
    options.dialect = QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt";
    options.hub = "HUB_CLI";
    options.service = "soap";  // the command line posts to ///malvo/soap
    options.user = "sysadmin";
    options.password = kPassword;
    options.root = root_;
    options.environment = env;
    engine_ = new qtest::SoapEnginePeer;
    if (!engine_->Start(options, kSeconds, &why_)) return;
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete brokers_;
  }
  void SetUp() override { ASSERT_EQ("", why_) << "a peer this test needs"; }

  struct Run {
    int code = -1;
    std::string out, err;
  };
  // One command through the driver double against the engine.
  static Run Command(const std::vector<std::string>& words) {
    std::vector<std::string> arguments{OPSCTL};
    arguments.insert(arguments.end(), words.begin(), words.end());
    qtest::ChildProcess driver(
        arguments, {"OPSCTL_PLUGINS=" QCL_PLUGINS, "OPSCTL_PORT=" + std::to_string(engine_->port()),
                    "OPSCTL_USER=sysadmin", std::string("OPSCTL_PASSWORD=") + kPassword,
                    "OPSCTL_LOGON=1", "QCLFILEPATH=" QCL_MESSAGES, "QOP_REQUESTTIMEOUT=20",
                    "LANG=C.UTF-8", "QFN_RAS1=ALL", "QFN_TRACE_FILE=" + root_ + "/opsctl.trace"});
    Run run;
    for (std::string line; !(line = driver.ReadLine(60)).empty();) run.out += line + "\n";
    run.code = driver.Finish(60);
    run.err = driver.seen();
    return run;
  }
  static std::vector<std::string> Rows(const std::string& sql) {
    return soaptest::SqliteRows(db_, sql);
  }

  static std::string root_, db_, why_;
  static qtest::ChildProcess* brokers_;
  static qtest::SoapEnginePeer* engine_;
};
std::string CommandLine::root_, CommandLine::db_, CommandLine::why_;
qtest::ChildProcess* CommandLine::brokers_ = nullptr;
qtest::SoapEnginePeer* CommandLine::engine_ = nullptr;

TEST_F(CommandLine, EnumwatchListsAndDropwatchRemoves) {
  const Run listed = Command({"enumwatch"});
  EXPECT_EQ(0, listed.code) << listed.err;
  // Every situation of the hub's table is listed, by name, with its product's text.
  const std::vector<std::string> names = Rows("SELECT SITNAME FROM TSITDESC");
  ASSERT_EQ(3u, names.size());
  for (const std::string& name : names)
    EXPECT_NE(std::string::npos, listed.out.find(name)) << name << "\n" << listed.out;
  EXPECT_EQ(names.size() + 1,
            static_cast<size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')))
      << listed.out;
  EXPECT_NE(std::string::npos, listed.out.find("Quendal Hub Server")) << listed.out;

  const Run dropped = Command({"dropwatch", "-s", "NT_Disk_Low", "-f"});
  EXPECT_EQ(0, dropped.code) << dropped.err;
  EXPECT_EQ((std::vector<std::string>{"Linux_Busy_CPU", "Other_Users_Sit"}),
            Rows("SELECT SITNAME FROM TSITDESC ORDER BY SITNAME"));
  EXPECT_EQ((std::vector<std::string>{"Other_Users_Sit|Primary:h1:NT"}),
            Rows("SELECT OBJNAME, NODEL FROM TOBJACCL"));
  EXPECT_EQ((std::vector<std::string>{"Other_Users_Sit"}), Rows("SELECT OBJNAME FROM TOBJCOBJ"));
  const Run again = Command({"enumwatch"});
  EXPECT_EQ(std::string::npos, again.out.find("NT_Disk_Low")) << again.out;

  // A statement the hub refuses gives the command's failure code.
  ASSERT_EQ(SQLITE_OK, soaptest::SqliteExec(db_,
                                            "CREATE TRIGGER refuse BEFORE DELETE ON TSITDESC BEGIN "
                                            "SELECT RAISE(ABORT, 'refused'); END;"));
  const Run refused = Command({"dropwatch", "-s", "Linux_Busy_CPU", "-f"});
  EXPECT_NE(0, refused.code) << refused.err;
  EXPECT_EQ(2u, Rows("SELECT SITNAME FROM TSITDESC").size());

  // The password is in no file the run wrote, nor in what the programs printed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.is_regular_file() && entry.path() != db_)
      EXPECT_EQ(std::string::npos, ReadFile(entry.path()).find(kPassword)) << entry.path();
  for (const Run* run : {&listed, &dropped, &again, &refused})
    EXPECT_EQ(std::string::npos, (run->out + run->err).find(kPassword));
  // The one-character export name of the command line's requests wrote no file.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/HTML/a"));
}

}  // namespace
