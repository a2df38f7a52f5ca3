// The situation and managed-system-list commands against the real SOAP engine:
// "qopserver -test" over the data-server double (the hub's dialect, the commands' fixture
// tables with the columns the engine's own statements name) in a network of the test's
// own, every command run through the command-line driver double. A wrong password is the
// hub's fault, which every command tells as a failure with the engine's text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "own_brokers.h"
#include "qtest/child_process.h"
#include "qtest/soap_engine_peer.h"
#include "qtest/test_directory.h"
#include "sqlite_rows.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kPassword[] = "pw-Engine-2718";
constexpr char kFault[] = "MALVO logon validation failed.";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(QUENDAL_SOURCE) + "/tests/fixtures/" + name);
}

class EngineCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = qtest::FreshDirectory("situation-engine");
    db_ = root_ + "/hub.db";
    if (soaptest::SqliteExec(db_, "CREATE TABLE placeholder (x TEXT);") != SQLITE_OK) {
      why_ = "the hub's file was not made";
      return;
    }
    std::vector<std::string> env =
        soaptest::StartOwnBrokers(QLB_BROKER_PEER, kSeconds, &brokers_, &why_);
    if (env.empty()) return;
    env.push_back("ATTRLIB=" QUENDAL_SOURCE "/tests/fixtures/soap/engine/attributes");
    env.push_back("QBS_MEMBERLIB_BASE=/nonexistent/memberlib");
    env.push_back("QWB_CONFIG=/nonexistent/qwbcfg");
    qtest::SoapEngineOptions options;
    options.qopserver = QOPSERVER;
    options.dataServer = QLB_DATASERVER_DOUBLE;
    options.db = db_;
    options.dialect = QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt";
    options.hub = "HUB_SIT";
    options.service = "soap";  // the command line posts to ///malvo/soap
    options.user = "sysadmin";
    options.password = kPassword;
    options.reserved1 = "285212944";  // 0x11000110: a hub that validates its users
    options.root = root_;
    options.environment = env;
    engine_ = new qtest::SoapEnginePeer;
    engine_->Start(options, kSeconds, &why_);
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete brokers_;
  }
  void SetUp() override { ASSERT_EQ("", why_) << "a peer this test needs"; }

  // The hub's tables anew: every table and trigger dropped, then the scripts (fixture
  // files) in order, each table under the schema Y7SRV the double attaches the file as.
  static void Tables(const std::vector<std::string>& fixtures, const std::string& more = "") {
    std::vector<std::string> drops =
        soaptest::SqliteRows(db_,
                             "SELECT type || ' \"' || name || '\"' FROM sqlite_master "
                             "WHERE type IN ('table', 'trigger') AND name NOT LIKE 'sqlite_%'");
    std::string script = "ATTACH DATABASE '" + db_ + "' AS Y7SRV;\n";
    for (const std::string& drop : drops)
      if (drop.rfind("table", 0) == 0) script += "DROP TABLE IF EXISTS " + drop.substr(6) + ";\n";
    for (const std::string& fixture : fixtures) script += Fixture(fixture) + "\n";
    script += more;
    ASSERT_EQ(SQLITE_OK, soaptest::SqliteExec(db_, script)) << script.substr(0, 400);
  }

  struct Run {
    int code = -1;
    std::string out, err;
  };
  // One command through the driver double against the engine.
  static Run Command(const std::vector<std::string>& words, const std::string& password = kPassword,
                     const std::string& input = "") {
    // The driver's standard error into a file of the run: its lines and the message shown.
    const std::string errors = root_ + "/opsctl.err";
    std::vector<std::string> arguments{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + errors + "\"",
                                       OPSCTL};
    arguments.insert(arguments.end(), words.begin(), words.end());
    qtest::ChildProcess driver(
        arguments, {"OPSCTL_PLUGINS=" QCL_PLUGINS, "OPSCTL_PORT=" + std::to_string(engine_->port()),
                    "OPSCTL_USER=sysadmin", "OPSCTL_PASSWORD=" + password, "OPSCTL_LOGON=1",
                    "QCLFILEPATH=" QCL_MESSAGES, "QOP_REQUESTTIMEOUT=20", "LANG=C.UTF-8",
                    "QFN_RAS1=ERROR", "QFN_TRACE_FILE=" + root_ + "/opsctl.trace"});
    Run run;
    EXPECT_TRUE(driver.Exchange(input, &run.out, 90)) << "the command did not end";
    run.code = driver.Finish(30);
    run.err = ReadFile(errors);
    return run;
  }
  static std::vector<std::string> Rows(const std::string& sql) {
    return soaptest::SqliteRows(db_, sql);
  }

  static std::string root_, db_, why_;
  static qtest::ChildProcess* brokers_;
  static qtest::SoapEnginePeer* engine_;
};
std::string EngineCommands::root_, EngineCommands::db_, EngineCommands::why_;
qtest::ChildProcess* EngineCommands::brokers_ = nullptr;
qtest::SoapEnginePeer* EngineCommands::engine_ = nullptr;

// The fixture tables of each command, in order.
const std::vector<std::string> kSituationBase = {"soaphub/hub_tables.sql",
                                                 "cli/situation/hub_tables.sql"};
std::vector<std::string> SituationTables(const std::string& command) {
  std::vector<std::string> files = kSituationBase;
  files.push_back("cli/situation/" + command + "_tables.sql");
  if (command == "adminwatch") files.push_back("cli/situation/adminwatch_engine_tables.sql");
  return files;
}
std::vector<std::string> HostsetTables(bool listing) {
  std::vector<std::string> files = {"soaphub/hub_tables.sql", "cli/hostset/hub_tables.sql"};
  if (listing) files.push_back("cli/hostset/enumhostset_tables.sql");
  return files;
}

// What a command did on the hub: a query and the rows it must answer afterwards.
struct Effect {
  std::string query;
  std::vector<std::string> rows;
};
struct Case {
  const char* command;
  std::vector<std::string> tables;
  std::vector<std::string> words;
  int code;
  std::string message;  // the final message request
  std::string printed;  // a text the command's output holds ("" for none)
  std::vector<Effect> effects;
  std::string input;
};

std::vector<Case> Cases() {
  return {
      {"enumwatch",
       SituationTables("enumwatch"),
       {"enumwatch"},
       0,
       // Two situations of affinities no product of the tables or the hub has.
       "007I@S@1@2",
       "Disk_Low        Linux OS",
       {}},
      {"showwatch",
       SituationTables("showwatch"),
       {"showwatch", "-s", "Disk_Check"},
       0,
       "",
       "Disk_Check",
       {}},
      {"newwatch",
       SituationTables("newwatch"),
       {"newwatch", "-s", "Copy_Sit", "-b", "Disk_Check", "-p", "DESC=copied"},
       0,
       "005I@S@2@Copy_Sit@HP",
       "",
       {{"SELECT SITNAME, TEXT FROM TSITDESC WHERE SITNAME = 'Copy_Sit'", {"Copy_Sit|copied"}}}},
      {"alterwatch",
       SituationTables("alterwatch"),
       {"alterwatch", "-s", "Disk_Check", "-f", "-p", "DESC=altered"},
       0,
       "005I@S@2@Disk_Check@HP",
       "",
       {{"SELECT TEXT FROM TSITDESC WHERE SITNAME = 'Disk_Check'", {"altered"}}}},
      {"dropwatch",
       SituationTables("dropwatch"),
       {"dropwatch", "-s", "NT_Disk_Low", "-f"},
       0,
       "005I@S@2@NT_Disk_Low@HP",
       "",
       {{"SELECT SITNAME FROM TSITDESC WHERE SITNAME = 'NT_Disk_Low'", {}},
        {"SELECT OBJNAME FROM TOBJACCL WHERE OBJNAME = 'NT_Disk_Low'", {}}}},
      {"adminwatch start",
       SituationTables("adminwatch"),
       {"adminwatch", "-o", "start", "-s", "Sit_A"},
       0,
       "005I@S@1@HP",
       "",
       {{"SELECT OBJNAME, OPERATION, QIBCLASSID, LSTUSRPRF FROM TOBJACCL WHERE OPERATION = 'R'",
         {"Sit_A|R|5625|sysadmin"}}}},
      {"adminwatch stop",
       SituationTables("adminwatch"),
       {"adminwatch", "-o", "stop", "-s", "Sit_A", "Sit_Short"},
       0,
       "006I@S@1@HP",
       "",
       {{"SELECT OBJNAME, OPERATION FROM TOBJACCL WHERE OPERATION = 'T' ORDER BY OBJNAME",
         {"Sit_A|T", "Sit_Short|T"}}}},
      {"newhostset",
       HostsetTables(false),
       {"newhostset", "--list", "Copy_List", "--basedon", "Linux_List"},
       0,
       "005I@S@2@Copy_List@HP",
       "",
       {{"SELECT NODE FROM TNODELST WHERE NODELIST = 'Copy_List' ORDER BY NODE", {"lx1", "lx2"}}}},
      {"alterhostset",
       HostsetTables(false),
       {"alterhostset", "-l", "Linux_List", "-a", "lx3", "-d", "lx1"},
       0,
       "005I@S@2@Linux_List@HP",
       "",
       {{"SELECT NODE FROM TNODELST WHERE NODELIST = 'Linux_List' ORDER BY NODE", {"lx2", "lx3"}}},
       "y\n"},
      {"enumhostset", HostsetTables(true), {"enumhostset"}, 0, "", "Five_List", {}},
  };
}

// The final message request a run left, as the driver double reports it.
std::string Final(const std::string& err) {
  const std::string marker = "opsctl: message request ";
  const size_t at = err.rfind(marker);
  if (at == std::string::npos) return "(none)";
  const size_t from = at + marker.size();
  return err.substr(from, err.find('\n', from) - from);
}

TEST_F(EngineCommands, EveryCommandDoesItsWorkThroughTheEngine) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.command);
    Tables(c.tables);
    const Run run = Command(c.words, kPassword, c.input);
    EXPECT_EQ(c.code, run.code) << run.err;
    EXPECT_EQ(c.message, Final(run.err)) << run.err;
    if (!c.printed.empty()) EXPECT_NE(std::string::npos, run.out.find(c.printed)) << run.out;
    for (const Effect& effect : c.effects)
      EXPECT_EQ(effect.rows, Rows(effect.query)) << effect.query;
  }
}

// A wrong password: the engine refuses every request with its logon fault. Each command
// ends with the failure and the engine's text, never with "not found" or "nothing to
// list", and changes nothing.
TEST_F(EngineCommands, AWrongPasswordIsAFailureWithTheEnginesText) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.command);
    Tables(c.tables);
    for (const Effect& effect : c.effects) ASSERT_NE(effect.rows, Rows(effect.query));
    const Run run = Command(c.words, "not-the-password", c.input);
    EXPECT_EQ(4, run.code) << run.err;
    EXPECT_EQ(std::string("015E@C@1@") + kFault, Final(run.err)) << run.err;
    EXPECT_NE(std::string::npos,
              run.err.find(std::string("The request to the hub failed: ") + kFault))
        << run.err;
    for (const Effect& effect : c.effects) EXPECT_NE(effect.rows, Rows(effect.query));
  }
}

TEST_F(EngineCommands, NoPasswordIsInAFileOrAnOutput) {
  Tables(SituationTables("enumwatch"));
  const Run run = Command({"enumwatch"});
  EXPECT_EQ(std::string::npos, (run.out + run.err).find(kPassword));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.is_regular_file() && entry.path() != db_)
      EXPECT_EQ(std::string::npos, ReadFile(entry.path()).find(kPassword)) << entry.path();
}

}  // namespace
