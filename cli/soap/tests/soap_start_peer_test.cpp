// Posted request texts through WSQL_StartSoapRequest against the data-server double in
// the hub's dialect, whose hub checks user ids (validate mode 3): the fault table, the
// rows the status and activation methods write into the hub's tables (read back with
// SQLite), the queries of the two action tables, and the file-driven methods' logon.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail_sink.h"
#include "posted_call.h"
#include "qbscore/aff1.h"
#include "qsoap/affinity_request.h"
#include "qsoap/catalog.h"
#include "qsoap/export_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_list.h"
#include "qsoap/meta_request.h"
#include "qsoap/soap_request.h"
#include "qsoapstrings/date_time.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "sqlite_rows.h"

namespace {

// Upper limit in seconds for one awaited line from a child process. A wait that runs out yields an
// empty line, which the callers below treat as a failed start or as the end of the output.
constexpr int kSeconds = 30;
constexpr char kUser[] = "SOAPUSER_16CHARS";  // the longest a user id may be
// Holds a quote, a less-than sign and an ampersand, so a logon succeeds only if the request's
// escaping is undone before the password is compared.
constexpr char kPassword[] = "pa\"ss<&";
// The same password as XML text: the less-than sign and the ampersand must be escaped, while a
// quote may stand as it is inside an element.
constexpr char kCredentials[] =
    "<userid>SOAPUSER_16CHARS</userid><password>pa\"ss&lt;&amp;</password>";

// One database, one double and one hub serve the whole suite through static members, so what a
// test changes in the hub, the clock or the current directory stays for the tests after it unless
// it is put back. Tests that read the hub's tables empty them first, and the double's printed
// lines are drained before each test.
class SoapStart : public ::testing::Test {
 protected:
  // Runs once, in an order that matters: the tables exist before the double opens the database,
  // the double's port is known before the hub gets its address, and the user is registered before
  // a request logs on. A failed step stores its reason in why_ and returns with ready_ still
  // false, so SetUp fails each test with that reason.
  static void SetUpTestSuite() {
    const std::string root = qtest::FreshDirectory("soap-start-peer");
    db_ = root + "/hub.db";
    home_ = root + "/HTML";
    std::filesystem::create_directories(home_);
    // Must be set before the first request: the file-driven methods look for their names below
    // this directory, and the tests put their files there.
    setenv("QOP_DIRECTORY", home_.c_str(), 1);
    std::ifstream file(QUENDAL_SOURCE "/tests/fixtures/soap/engine/hub_tables.sql");
    std::stringstream script;
    script << file.rdbuf();
    if (Exec(script.str()) != SQLITE_OK) {
      why_ = "the hub's tables were not made";
      return;
    }
    // A hub that checks user ids (0x11000110).
    double_ = new qtest::ChildProcess({QLB_DATASERVER_DOUBLE, "-db", db_, "-version", "360",
                                       "-reserved1", "285212944", "-dialect",
                                       QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt", "-schemas",
                                       "APP", "-writable", "yes"});
    const std::string ready = double_->WaitFor("READY port=", kSeconds);
    if (ready.empty()) {
      why_ = "the double did not start: " + double_->seen();
      return;
    }
    // The password goes over raw, not escaped as in kCredentials, because the double compares it
    // with what the hub client sends after parsing the request.
    double_->Send(std::string("user ") + kUser + " " + kPassword);
    if (double_->WaitFor("OK user", kSeconds).rfind("OK user", 0) != 0) {
      why_ = "the double took no user";
      return;
    }
    const std::string address = "ip:127.0.0.1[" + ready.substr(ready.find('=') + 1) + "]";
    hubs_ = new WSQL_HubList;
    auto hub = std::make_unique<WSQL_Hub>("HUB", "soap", "HUB", nullptr);
    hub->setServerPath(address.c_str(), "HUB_NODE");
    // The raw pointer is taken before the move. The list owns the hub from then on, so hub_ stays
    // valid just as long as the list keeps it.
    hub_ = hub.get();
    hubs_->append(std::move(hub));
    // From here on requests can find the hub by its alias. The list is global to the process,
    // which is why TearDownTestSuite clears it before the double is told to quit.
    WSQL_setHubList(hubs_);
    // The catalog as the hub's attribute files give it.
    const std::vector<std::pair<const char*, std::vector<const char*>>> tables = {
        {"APP.T", {"NAME", "N"}},
        {"Y7SRV.TSITSTSH",
         {"SITNAME", "ORIGINNODE", "ATOMIZE", "TYPE", "NODE", "DELTASTAT", "RESULTS", "LCLTMSTMP",
          "GBLTMSTMP", "LOCFLAG"}},
        {"Y7SRV.TOBJACCL",
         {"OBJNAME", "OBJCLASS", "NODEL", "LSTUSRPRF", "OPERATION", "QIBCLASSID", "LSTDATE"}},
        {"Y7SRV.CLACTLCL", {"ACTSECURE", "CLCMD"}},
        {"Y7SRV.CLACTRMT", {"ACTSECURE", "CLCMD"}}};
    // APP.T is the one table whose display name differs from its table name: it is called Rows,
    // which is why the threshold requests below write Rows.N and Rows.NAME. The other tables are
    // registered under their full name twice.
    for (const auto& [name, columns] : tables) {
      auto table =
          std::make_unique<WSQL_Table>(name, std::string(name) == "APP.T" ? "Rows" : name, "");
      for (const char* column : columns) {
        auto made = std::make_unique<WSQL_Column>(column, column);
        made->setType(452);
        table->addColumn(std::move(made));
      }
      WSQL_getCatalog()->AddTable(std::move(table));
    }
    ready_ = true;
  }
  // The global list is cleared first, so nothing can look up the hub while its server goes away.
  // The null check covers a suite whose setup stopped before the double was started.
  static void TearDownTestSuite() {
    WSQL_setHubList(nullptr);
    if (double_ != nullptr) double_->Send("quit");
    delete double_;
    double_ = nullptr;
  }
  // The assertion has to come before Statements: if setup failed, double_ may be null or may not
  // answer. Calling Statements and dropping its result removes the lines that earlier tests
  // caused, so a later call in the test returns that test's statements alone.
  void SetUp() override {
    qtest::TraceCapture::Lasting().Clear();
    ASSERT_TRUE(ready_) << why_;
    Statements();
  }

  static int Exec(const std::string& sql) { return soaptest::SqliteExec(db_, sql); }
  static std::vector<std::string> Rows(const std::string& sql) {
    return soaptest::SqliteRows(db_, sql);
  }
  // The lines the double printed since the last call that begin with the prefix, without it.
  static std::vector<std::string> Reported(const std::string& prefix) {
    // The command serves as a marker. The double answers "OK normal" after the lines it has
    // printed so far, so reading up to that answer collects them without guessing how many there
    // are. Lines with another prefix are read and dropped too: after Reported("SETATTR ") the
    // earlier SQL lines are gone as well.
    double_->Send("normal");
    std::vector<std::string> lines;
    for (std::string line; (line = double_->ReadLine(kSeconds)) != "OK normal";) {
      // An empty line means that nothing came in time, and without this exit the loop would wait
      // again and again for a marker that may never arrive.
      if (line.empty()) break;
      // Searching backwards from position 0 tests the start of the line only. With the prefix "SQL
      // ", the line "SQL SELECT 1" is kept as "SELECT 1".
      if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
  }
  // The statements the double was given since the last call.
  static std::vector<std::string> Statements() { return Reported("SQL "); }

  using Call = soaptest::PostedCall;
  // Gives no client address. Tests in which the caller's location matters call RunPosted
  // themselves with a third argument.
  static std::unique_ptr<Call> Run(const std::string& text) {
    return soaptest::RunPosted(hub_, text);
  }

  static qtest::ChildProcess* double_;
  // Path of the SQLite file that the double serves and that the tests also open directly, which
  // lets them check rows without going through the code under test.
  static std::string db_;
  static std::string home_;
  static WSQL_HubList* hubs_;
  // Borrowed from hubs_, never deleted here.
  static WSQL_Hub* hub_;
  static bool ready_;
  static std::string why_;
};
qtest::ChildProcess* SoapStart::double_ = nullptr;
std::string SoapStart::db_;
std::string SoapStart::home_;
WSQL_HubList* SoapStart::hubs_ = nullptr;
WSQL_Hub* SoapStart::hub_ = nullptr;
bool SoapStart::ready_ = false;
// The text a test shows if it fails in SetUp without setup having recorded a more exact reason.
std::string SoapStart::why_ = "the peers were not started";

std::string Envelope(const std::string& body) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" +
         body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Building this at namespace scope is sound because kCredentials is a constant array and needs no
// initialisation at run time. Several tests compare other methods' output with what this request
// answers, and one cuts it at its closing tag, so that tag must stay last.
const std::string kGet = std::string("<JQ_Get>") + kCredentials +
                         "<table>APP.T</table><target>N1</target><thrunode>HUB_NODE</thrunode>"
                         "<column>NAME</column><column>N</column></JQ_Get>";

// Runs one request per row and compares status, fault text and blamed side. The rows also fix the
// order of checks: an over-long user id is refused before the missing password is noticed,
// JQ_Email without credentials fails on the logon before its missing server, and JQ_Export reports
// its missing target only after the password was accepted.
TEST_F(SoapStart, FaultTable) {
  struct Case {
    const char* name;
    std::string text;
    const char* fault;  // empty: none
    // True if the fault blames the caller's request, false if it blames the server, as the "Unable
    // to start request" rows expect.
    bool client;
    int status;
  };
  // Eleven elements, from P0;v to P10;v, for the row in which the request must not start.
  std::string elevenParma;
  for (int i = 0; i < 11; ++i) elevenParma += "<parma>P" + std::to_string(i) + ";v</parma>";
  const std::string c = kCredentials;
  const Case cases[] = {
      {"not well formed", "<JQ_Get><table>", "XML parse error", true, 1},
      {"envelope without body", "<SOAP-ENV:Envelope><SOAP-ENV:Header/></SOAP-ENV:Envelope>",
       "Invalid SOAP message", true, 1},
      {"header block first", Envelope("<Header/>" + kGet),
       "Invalid or missing JQ method in string.", true, 400},
      {"unknown hub alias", "<JQ_Get>" + c + "<hub>NOHUB</hub><table>APP.T</table></JQ_Get>",
       "Invalid Hub Alias.", true, 400},
      {"JQ_Login alone", "<JQ_Login>" + c + "</JQ_Login>",
       "Invalid or missing JQ method in string.", true, 400},
      {"JQ_Login with update",
       "<JQ_Login>" + c + "<table>APP.T</table><action>update</action></JQ_Login>",
       "Invalid or missing action in query string.", true, 400},
      {"empty credentials", "<JQ_Get><userid/><password></password><table>APP.T</table></JQ_Get>",
       "Missing Userid or Password for MALVO validation.", true, 401},
      {"17-character user id",
       "<JQ_Get><userid>SOAPUSER_17CHARSX</userid><table>APP.T</table></JQ_Get>",
       "Unable to start request (1)", false, 1},
      {"eleven parma",
       "<JQ_Get>" + c + "<table>APP.T</table><target>N1</target>" + elevenParma + "</JQ_Get>",
       "Unable to start request (1)", false, 1},
      {"$mmyy$", "<JQ_Get>" + c + "<table>APP.T</table><afilter>N;EQ;$mmyy$</afilter></JQ_Get>",
       "Invalid afilter date/time stamp variable.", true, 6},
      {"unknown filter operator",
       "<JQ_Get>" + c + "<table>APP.T</table><filter>NAME;XX;a</filter></JQ_Get>",
       "Invalid filter operator.", true, 1},
      {"alert without source", "<JQ_Alert>" + c + "<name>S</name></JQ_Alert>",
       "Invalid or missing source name for JQ_Alert.", true, 400},
      {"results without timestamp",
       "<JQ_Reset>" + c + "<name>S</name><results>r</results></JQ_Reset>",
       "Missing timestamp for results in JQ status method.", true, 400},
      {"results and data",
       "<JQ_Reset>" + c +
           "<name>S</name><results>r</results><timestamp>1</timestamp><data>d</data></JQ_Reset>",
       "Results and data cannot both be specified in JQ status method.", true, 400},
      {"expire below 1",
       "<JQ_Acknowledge>" + c + "<name>S</name><expire>0</expire></JQ_Acknowledge>",
       "Invalid JQ_Alert expire value.", true, 400},
      {"status without name", "<JQ_Reset>" + c + "</JQ_Reset>", "Invalid or missing object name.",
       true, 400},
      {"activation without type", "<JQ_Activate>" + c + "<name>S</name></JQ_Activate>",
       "Invalid or missing object name.", true, 400},
      {"WTO without data", "<JQ_WTO>" + c + "</JQ_WTO>", "Must specify data for JQ WTO method",
       true, 400},
      {"thresholds without target", "<JQ_Thresholds>" + c + "<name>S</name></JQ_Thresholds>",
       "Must specify a target with JQ Thresholds method", true, 400},
      {"thresholds without name", "<JQ_Thresholds>" + c + "<target>N</target></JQ_Thresholds>",
       "Must specify a situation name with JQ Thresholds method", true, 400},
      {"key name without value",
       "<JQ_Thresholds>" + c +
           "<target>N</target><name>S</name><thresholdname>Rows.N</thresholdname>"
           "<thresholdvalue>1</thresholdvalue><keyname>Rows.NAME</keyname></JQ_Thresholds>",
       "Must specify a key value with key name for JQ Thresholds method", true, 400},
      {"no table", "<JQ_SQL>" + c + "</JQ_SQL>", "", false, 0},
      {"get without table", "<JQ_Action>" + c + "<action>start</action></JQ_Action>",
       "Invalid or missing object or table in request string.", true, 400},
      {"JQ_Email without credentials", "<JQ_Email><receiver>a@b</receiver></JQ_Email>",
       "Missing Userid or Password for MALVO validation.", true, 401},
      {"JQ_Export with a wrong password",
       "<JQ_Export><userid>SOAPUSER_16CHARS</userid><password>wrong</password></JQ_Export>",
       "MALVO logon validation failed.", true, 401},
      {"JQ_Export after its logon, without a target", "<JQ_Export>" + c + "</JQ_Export>",
       "Unable to start request (6)", false, 6},
      {"JQ_Execute without filename", "<JQ_Execute>" + c + "<file>x</file></JQ_Execute>",
       "Execute filename tag missing.", true, 5},
  };
  for (const Case& one : cases) {
    auto call = Run(one.text);
    // The row is picked by its name and its fault, client and status columns are not compared.
    // Renaming it would send it to the exact checks below, where its placeholder status 0 would
    // fail.
    if (std::string(one.name) == "no table") {
      // JQ_SQL needs no table; without a statement the hub refuses it.
      EXPECT_NE(0, call->status) << one.name;
      continue;
    }
    EXPECT_EQ(one.status, call->status) << one.name;
    EXPECT_EQ(one.fault, call->fault()) << one.name;
    EXPECT_EQ(one.client, call->client()) << one.name;
  }
}

// Takes the expected names from the database rather than from constants, so the fixture's rows can
// change without touching the loop. The last check is the exception: it needs a row that contains
// gamma.
TEST_F(SoapStart, GetRowsEqualTheTable) {
  // The same call without envelope and inside one, and with a 16-character user id.
  for (const std::string& text : {kGet, Envelope(kGet)}) {
    auto call = Run(text);
    ASSERT_EQ(0, call->status) << call->fault();
    const std::string written = call->written();
    // Requests say APP.T, but the database file holds the table as T, without the schema.
    for (const std::string& row : Rows("SELECT NAME, N FROM T")) {
      // Columns come back joined by a bar, so "x|1" gives the name "x".
      const std::string name = row.substr(0, row.find('|'));
      // A name may be written as plain element text or inside a CDATA section. The expression
      // takes the CDATA position if the plain form is absent and the plain position otherwise, so
      // it fails only if both are missing.
      EXPECT_NE(std::string::npos, written.find(">" + name + "<") == std::string::npos
                                       ? written.find("<![CDATA[" + name + "]]>")
                                       : written.find(">" + name + "<"))
          << written;
    }
  }
  // A handle that names no request starts a new one.
  const std::string withHandle =
      kGet.substr(0, kGet.size() - 9) + "<handle>987654</handle></JQ_Get>";
  // The nine characters cut off above are the closing JQ_Get tag. The handle element goes in
  // before it, which keeps it a child of the request.
  auto call = Run(withHandle);
  EXPECT_EQ(0, call->status) << call->fault();
  EXPECT_NE(std::string::npos, call->written().find("gamma"));
}

// A hub contacted once (located, its shared path made, what it told of itself known) is
// not asked again by every call: a JQ_Get sets the code page of its own path only. A hub
// whose shared path a lost connection dropped is contacted again.
TEST_F(SoapStart, AGetAsksNothingOfTheSharedPathOfAHubContactedBefore) {
  // Makes sure the hub has been contacted, whichever tests ran before. The next line then throws
  // away the SETATTR lines of that contact, so the loop counts from zero.
  ASSERT_EQ(0, Run(kGet)->status);
  Reported("SETATTR ");
  for (int call = 0; call < 2; ++call) {
    auto get = Run(kGet);
    ASSERT_EQ(0, get->status) << get->fault();
    // Reading the lines also consumes them, so each round counts its own call alone: one line, for
    // the code page of the call's own path.
    EXPECT_EQ(1u, Reported("SETATTR ").size()) << call;
  }
  // The path specification is read under the hub's lock and copied into a string of our own, which
  // remains usable after the lock is released.
  BSS1_GetLock(hub_->getLock());
  const std::string path = hub_->getPathSpecification();
  BSS1_ReleaseLock(hub_->getLock());
  // Stands in for a lost connection: the status makes the hub drop its shared path, so the next
  // request has to locate it again.
  hub_->setGlobalPathStatus(150);
  const std::string socket = path.substr(path.find("SOCKET=") + 7);
  hub_->setServerPath(socket.substr(0, socket.find('}')).c_str(), "HUB_NODE");
  auto again = Run(kGet);
  ASSERT_EQ(0, again->status) << again->fault();
  // One line for the shared path made anew and one for the call's own path.
  EXPECT_EQ(2u, Reported("SETATTR ").size());
}

// Follows one situation through alert and acknowledgement, then deactivates another, and reads the
// rows directly from the database after each step.
TEST_F(SoapStart, StatusAndActivationRowsLand) {
  // The tables are shared by the suite, and the exact row counts below hold only if both start
  // empty.
  Exec("DELETE FROM TSITSTSH; DELETE FROM TOBJACCL;");
  auto alert = Run(std::string("<JQ_Alert>") + kCredentials +
                   "<name>SIT_A</name><source>NODE1</source><item>disk</item></JQ_Alert>");
  ASSERT_EQ(0, alert->status) << alert->fault();
  // The text columns are trimmed because they may be padded with blanks. LOCFLAG is measured
  // untrimmed, so the 64 at the end is its full stored width.
  std::vector<std::string> rows = Rows(
      "SELECT rtrim(SITNAME), rtrim(ORIGINNODE), rtrim(ATOMIZE), rtrim(TYPE), rtrim(NODE), "
      "rtrim(DELTASTAT), rtrim(RESULTS), length(LOCFLAG) FROM TSITSTSH");
  ASSERT_EQ(1u, rows.size()) << testing::PrintToString(rows);
  // Shows the values filled in for what the request left out: NODE is the hub's own node, and
  // RESULTS names the user and says that no data was given.
  EXPECT_EQ("SIT_A|NODE1|disk|0|HUB_NODE|Y|USR=SOAPUSER_16CHARS;DATA=No data was provided~|64",
            rows[0]);

  // The acknowledgement finds the alert's row through its status selection and writes its own.
  auto ack = Run(std::string("<JQ_Acknowledge>") + kCredentials +
                 "<name>SIT_A</name><source>NODE1</source><item>disk</item></JQ_Acknowledge>");
  ASSERT_EQ(0, ack->status) << ack->fault();
  // Returns the statements since the test began, the alert's included. The selection is looked for
  // on ISITSTSH, while the written rows are read from TSITSTSH.
  const std::vector<std::string> statements = Statements();
  bool selected = false;
  for (const std::string& statement : statements)
    selected |= statement.find("FROM Y7SRV.ISITSTSH") != std::string::npos;
  EXPECT_TRUE(selected);
  // Sorting by DELTASTAT gives a fixed order for the comparison: the acknowledgement's A comes
  // before the alert's Y. Both rows must be there, as the acknowledgement adds a row and does not
  // replace the alert's.
  rows = Rows(
      "SELECT rtrim(SITNAME), rtrim(ORIGINNODE), rtrim(DELTASTAT) FROM TSITSTSH ORDER BY "
      "DELTASTAT");
  EXPECT_EQ((std::vector<std::string>{"SIT_A|NODE1|A", "SIT_A|NODE1|Y"}), rows)
      << testing::PrintToString(statements) << qtest::TraceCapture::Lasting().Find("Input [");

  auto activate = Run(std::string("<JQ_Deactivate>") + kCredentials +
                      "<name>SIT_B</name><type>situation</type></JQ_Deactivate>");
  ASSERT_EQ(0, activate->status) << activate->fault();
  // LSTUSRPRF keeps the first 10 characters of the user id, so SOAPUSER_16CHARS is stored as
  // SOAPUSER_1. The node was not in the request and is the hub's own. For LSTDATE only the length
  // is checked.
  EXPECT_EQ((std::vector<std::string>{"SIT_B|5140|HUB_NODE|SOAPUSER_1|T|5625|1"}),
            Rows("SELECT rtrim(OBJNAME), rtrim(OBJCLASS), rtrim(NODEL), rtrim(LSTUSRPRF), "
                 "rtrim(OPERATION), rtrim(QIBCLASSID), length(LSTDATE) FROM TOBJACCL"));
}

// The two methods use different tables and different ways to pass values: JQ_WTO puts the command
// into the statement as a literal, JQ_Thresholds uses parameter markers. The test therefore looks
// at the statement texts the double received, not at rows.
TEST_F(SoapStart, ActionTableQueriesCarryTheCommand) {
  auto wto = Run(std::string("<JQ_WTO>") + kCredentials +
                 "<data>disk full</data><severity>high</severity></JQ_WTO>");
  EXPECT_EQ(0, wto->status) << wto->fault();
  auto thresholds = Run(std::string("<JQ_Thresholds>") + kCredentials +
                        "<target>N1</target><name>SIT_T</name><thresholdname>Rows.N</thresholdname>"
                        "<thresholdvalue>5</thresholdvalue></JQ_Thresholds>");
  EXPECT_EQ(0, thresholds->status) << thresholds->fault();
  const std::vector<std::string> statements = Statements();
  bool local = false, remote = false;
  for (const std::string& statement : statements) {
    // The parts are joined with "and" inside one statement, so pieces spread over two statements
    // do not count. The user id is cut to 10 characters here as well, and the category, which the
    // request did not give, appears as a blank.
    local |= statement.find("Y7SRV.CLACTLCL") != std::string::npos &&
             statement.find("ACTSECURE = \"SOAPUSER_1\"") != std::string::npos &&
             statement.find("CLCMD = \"message:severity=high;Category= ;message=disk full\"") !=
                 std::string::npos;
    // The values are bound separately, so the statement text shows just the question marks.
    remote |= statement.find("Y7SRV.CLACTRMT") != std::string::npos &&
              statement.find("ACTSECURE = ?") != std::string::npos &&
              statement.find("CLCMD = ?") != std::string::npos;
  }
  EXPECT_TRUE(local) << testing::PrintToString(statements);
  EXPECT_TRUE(remote) << testing::PrintToString(statements);
}

TEST_F(SoapStart, AffinityLookups) {
  // The hub product's affinity is looked up and not written out, so the expected entries follow
  // the table in use.
  AFF1_entry_t hub{};
  ASSERT_EQ(0u, AFF1_GetEntry(AFF1_KEY_PRODUCT, "QHB", 3, &hub));
  const std::string affinity = hub.affinity;
  const std::string c = kCredentials;
  const std::string entry = "<AFFINITY><STATIC>" + affinity +
                            "</STATIC><DYNAMIC>%Helmora.STATIC001</DYNAMIC><TEXT>Quendal Hub "
                            "Server</TEXT><PRODUCT>QHB</PRODUCT></AFFINITY>\n";
  struct Case {
    std::string text;
    int status;
    // Failing rows leave this empty too. For them the loop checks instead that the answer has no
    // DATA element.
    std::string written;  // empty: only checked to hold the hub's entry
  };
  const Case cases[] = {
      {"<JQ_Affinity>" + c + "<id>" + affinity + "</id></JQ_Affinity>", 0,
       "\n<DATA>\n" + entry + "</DATA>\n"},
      {"<JQ_Affinity>" + c + "<text>Quendal Hub Server</text></JQ_Affinity>", 0,
       "\n<DATA>\n" + entry + "</DATA>\n"},
      {"<JQ_Affinity>" + c + "<product>QHB</product><id>" + affinity + "</id></JQ_Affinity>", 0,
       "\n<DATA>\n" + entry + "</DATA>\n"},
      {"<JQ_Affinity>" + c + "<id match=\"SUBSET\">" + affinity + "</id></JQ_Affinity>", 0, ""},
      {"<JQ_Affinity>" + c + "<product>ZZQ</product></JQ_Affinity>", 5, ""},
      {"<JQ_Affinity>" + c + "</JQ_Affinity>", 2, ""},
  };
  for (const Case& one : cases) {
    auto call = Run(one.text);
    EXPECT_EQ(one.status, call->status) << one.text << call->fault();
    if (!one.written.empty()) EXPECT_EQ(one.written, call->written()) << one.text;
    if (one.status != 0) EXPECT_EQ(std::string::npos, call->written().find("<DATA>"));
  }
  // Rows are addressed by index here and in the check for the missing criterion: 3 is the SUBSET
  // row, 5 the one without id, product or text. Inserting a row above them shifts both.
  auto subset = Run(cases[3].text);
  EXPECT_NE(std::string::npos, subset->written().find(entry)) << subset->written();
  // A subset search may match further entries, so the answer is not compared whole. It must still
  // have a single DATA block around them, which the lambda proves by counting its opening tags.
  EXPECT_EQ(1, [&] {
    int data = 0;
    for (size_t at = subset->written().find("<DATA>"); at != std::string::npos;
         at = subset->written().find("<DATA>", at + 1))
      ++data;
    return data;
  }());
  EXPECT_EQ("Specify id, product, or text", Run(cases[5].text)->fault());
  WSQL_XSLT xslt;
  // The transform itself reports failure with 10. The length passed is that of the four-character
  // document.
  EXPECT_EQ(10, xslt.transformObject("<a/>", 4, "x.xsl", nullptr, nullptr));
}

TEST_F(SoapStart, ExecuteFilesRunBelowTheEngineDirectory) {
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a request reads it.
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(home_ + "/" + name) << text;
  };
  // The name goes into the XML unescaped, so it must not contain markup characters.
  auto execute = [&](const std::string& name) {
    return "<JQ_Execute>" + std::string(kCredentials) + "<filename>" + name +
           "</filename></JQ_Execute>";
  };
  write("get.xml", kGet);
  auto direct = Run(kGet);
  auto viaFile = Run(execute("get.xml"));
  ASSERT_EQ(0, viaFile->status) << viaFile->fault();
  // A request read from a file must answer exactly what the same request answers when posted.
  EXPECT_EQ(direct->written(), viaFile->written());

  // Names leading out of the directory, through a link, or to a FIFO read as missing.
  const std::string outside = home_ + "/../outside.xml";
  // The outside file holds a valid request on purpose: if the name were followed, the call would
  // answer rows with status 0, and the expected 5 would expose it.
  std::ofstream(outside) << kGet;
  std::filesystem::create_symlink(outside, home_ + "/link.xml");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  mkfifo((home_ + "/fifo.xml").c_str(), 0600);
  for (const char* name : {"../outside.xml", "/etc/passwd", "link.xml", "fifo.xml", "none.xml"}) {
    auto call = Run(execute(name));
    // The rejected names give the same status and text as none.xml, which does not exist.
    EXPECT_EQ(5, call->status) << name;
    EXPECT_EQ("Unable to open or read execute file.", call->fault()) << name;
  }
  // Eight executes nest; a ninth is refused.
  for (int i = 1; i <= 8; ++i)
    write("chain" + std::to_string(i) + ".xml",
          i < 8 ? execute("chain" + std::to_string(i + 1) + ".xml") : execute("get.xml"));
  // The posted request counts as the first execute. It names chain1, chain1 to chain7 each name
  // the next file, and chain8 names get.xml: 1 + 8 = 9. Starting at chain2 gives 1 + 7 = 8, which
  // is still allowed.
  auto nine = Run(execute("chain1.xml"));
  EXPECT_EQ(5, nine->status);
  EXPECT_EQ("Execute files nested too deeply.", nine->fault());
  auto eight = Run(execute("chain2.xml"));
  EXPECT_EQ(0, eight->status) << eight->fault();
  EXPECT_EQ(direct->written(), eight->written());
  // An empty filename element has its own fault text, different from the one in FaultTable for a
  // request without that element.
  auto empty = Run("<JQ_Execute>" + std::string(kCredentials) + "<filename/></JQ_Execute>");
  EXPECT_EQ("Execute filename missing.", empty->fault());
}

// Binding to port 0 lets the system choose a free port, which the script prints as its first line.
// That line must be flushed, since the test waits for it while the server keeps running. The
// validator makes the service reject an envelope that does not match its schema, so an echo proves
// the envelope arrived intact.
constexpr char kSpyne[] = R"(
import sys
from spyne import Application, rpc, ServiceBase, Unicode
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication
from wsgiref.simple_server import make_server, WSGIRequestHandler
class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass
class Route(ServiceBase):
    @rpc(Unicode, _returns=Unicode)
    def echo(ctx, text):
        return 'echo:' + (text or '')
application = Application([Route], tns='urn:quendal-route',
                          in_protocol=Soap11(validator='lxml'), out_protocol=Soap11())
server = make_server('127.0.0.1', 0, WsgiApplication(application), handler_class=Quiet)
print(server.server_port, flush=True)
server.serve_forever()
)";

// Both arguments go into the XML as they are. The credentials stand beside the request element,
// outside the envelope that is forwarded.
std::string Redirect(const std::string& endpoint, const std::string& text) {
  return std::string("<JQ_Redirect>") + kCredentials + "<request endpoint=\"" + endpoint +
         "\"><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:r=\"urn:quendal-route\"><SOAP-ENV:Body><r:echo><r:text>" +
         text + "</r:text></r:echo></SOAP-ENV:Body></SOAP-ENV:Envelope></request></JQ_Redirect>";
}

TEST_F(SoapStart, RedirectForwardsToListedHostsWithinTheDeadline) {
  qtest::ChildProcess spyne({"/usr/bin/python3", "-c", kSpyne});
  const std::string port = spyne.ReadLine(kSeconds);
  ASSERT_FALSE(port.empty()) << "python3-spyne did not start: " << spyne.seen();
  const std::string service = "http://127.0.0.1:" + port + "/";
  // Two requests forward both envelopes, in order; the strict service answers each.
  const std::string two = Redirect(service, "one");
  // The closing JQ_Redirect tag is 14 characters long. The text without it, then its request
  // element once more, then the closing tag gives one call with two requests and one set of
  // credentials.
  const std::string both =
      two.substr(0, two.size() - 14) +
      two.substr(two.find("<request"), two.size() - 14 - two.find("<request")) + "</JQ_Redirect>";
  auto call = Run(both);
  EXPECT_EQ(0, call->status) << call->fault();
  const std::string written = call->written();
  // Both answers read the same, so the second search starts one character after the first hit.
  // Searching from the start again would find the first answer twice.
  const size_t first = written.find("echo:one");
  EXPECT_NE(std::string::npos, first) << written;
  EXPECT_NE(std::string::npos, written.find("echo:one", first + 1)) << written;

  // Hosts not listed, other schemes and a user part are refused without a connection.
  for (const char* endpoint : {"http://192.0.2.1:9/", "ftp://127.0.0.1/", "http://x@127.0.0.1:9/",
                               "file:///etc/passwd", "http://127.0.0.1.example/"}) {
    // The time limit is what shows that no connection was tried: the first endpoint is in a range
    // reserved for documentation, where a connect would normally wait far longer than a second.
    // The last endpoint starts like the loopback address but is another host name, so comparing
    // beginnings would wrongly accept it.
    const auto started = std::chrono::steady_clock::now();
    auto refused = Run(Redirect(endpoint, "x"));
    EXPECT_EQ("Unable to redirect SOAP request.", refused->fault()) << endpoint;
    EXPECT_STREQ(endpoint, refused->http.faultDetail());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << endpoint;
  }
  // Silent, trickling, oversized and endless upstreams end within the deadline (2 s) with
  // the fault; a plain answer without a SOAP body is appended whole.
  for (const char* mode : {"slow", "drip", "big", "endless", "missing"}) {
    // A new upstream per mode, so one that is still sending or waiting cannot disturb the next.
    // Its first line is its port.
    qtest::ChildProcess upstream(
        {"/usr/bin/python3", QUENDAL_SOURCE "/tests/peers/http/upstream.py", mode});
    const std::string at = upstream.ReadLine(kSeconds);
    ASSERT_FALSE(at.empty()) << mode;
    const auto started = std::chrono::steady_clock::now();
    auto forwarded = Run(Redirect("http://127.0.0.1:" + at + "/", "x"));
    // Wider than the deadline of 2 seconds to leave room on a loaded machine, yet short enough to
    // fail if an endless answer were read on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8)) << mode;
    if (std::string(mode) == "missing") {
      EXPECT_EQ("no page", forwarded->written()) << mode;
      EXPECT_EQ("", forwarded->fault());
    } else {
      EXPECT_EQ("Unable to redirect SOAP request.", forwarded->fault()) << mode;
    }
  }
  auto noEndpoint = Run(std::string("<JQ_Redirect>") + kCredentials + "<request/></JQ_Redirect>");
  EXPECT_EQ("No endpoint attribute specified for JQ_Redirect request.", noEndpoint->fault());
  // The endpoint is the running service, so the missing envelope is the one thing left to refuse.
  auto noEnvelope = Run(std::string("<JQ_Redirect>") + kCredentials + "<request endpoint=\"" +
                        service + "\"><x/></request></JQ_Redirect>");
  EXPECT_EQ("Unable to redirect SOAP request - SOAP-ENV:Envelope element missing.",
            noEnvelope->fault());
  // The script serves forever, so it is ended by a signal.
  spyne.Finish(5, SIGTERM);
}

using soaptest::FixedDay;

// A file that cannot be opened reads as an empty string, so a comparison with expected text also
// fails if the file is missing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Export(const std::string& target, const std::string& requests) {
  return "<JQ_Export>" + std::string(kCredentials) + target + requests + "</JQ_Export>";
}

// Builds one export from the supported kinds of sub-request and compares the answer and the file
// with the same expected text, then goes through the file names that must be refused or ignored.
TEST_F(SoapStart, ExportCollectsSubRequestsIntoAFile) {
  // Fixes the date that goes into the file name. The clock is global to the process, so the test
  // gives back the real one at its end.
  WSQL_setLocalClock(&FixedDay);
  std::ofstream(home_ + "/prefix.txt") << "<PRE/>";
  std::ofstream(home_ + "/suffix.txt") << "<POST/>";
  std::ofstream(home_ + "/part.xml") << "<PART/>";
  std::ofstream(home_ + "/get.xml") << kGet;
  auto direct = Run(kGet);
  ASSERT_EQ(0, direct->status) << direct->fault();
  const std::string table = direct->written();
  // Two wrapped JQ_Get, an attach (one missing), an insert, an execute and an unknown
  // element, between the prefix and the suffix file.
  const std::string requests =
      "<prefix>prefix.txt</prefix><suffix>suffix.txt</suffix>"
      "<request id=\"A\">" +
      kGet + "</request><request id=\"B\">" + kGet +
      "</request>"
      "<request><attach>part.xml</attach></request><request><attach>none.xml</attach></request>"
      "<request><insert><X a=\"1\">t</X></insert></request>"
      "<request id=\"E\"><execute>get.xml</execute></request><request id=\"U\"><odd/></request>";
  // Parts with an id are wrapped in an XML element and the others are added bare. The line break
  // after PART belongs to the error text, which has one on both sides. An unknown element adds
  // nothing, so its wrapper stays empty, and the export goes on to the suffix.
  const std::string expected = "<PRE/><XML ID=\"A\">" + table + "</XML><XML ID=\"B\">" + table +
                               "</XML><PART/>\n<error>Unable to attach file</error>\n"
                               "<X a=\"1\">t</X><XML ID=\"E\">" +
                               table + "</XML><XML ID=\"U\"></XML><POST/>";
  auto call = Run(Export("<filename>out$yymmdd$.xml</filename>", requests));
  ASSERT_EQ(0, call->status) << call->fault();
  EXPECT_EQ(expected, call->written());
  // With the fixed day, the variable $yymmdd$ becomes 261229, that is year 26, month 12, day 29.
  const std::string file = home_ + "/out261229.xml";
  EXPECT_EQ(expected, ReadAll(file));
  struct stat info {};
  ASSERT_EQ(0, ::stat(file.c_str(), &info));
  // The mask keeps the permission bits: the owner may read and write, others have no access.
  EXPECT_EQ(0600u, info.st_mode & 0777);

  // Names leading out of the engine directory, the drive-letter and backslash forms, and
  // a link out are refused before anything is written.
  std::filesystem::create_symlink("/tmp", home_ + "/out");
  for (const char* name :
       {"../x.xml", "/tmp/x.xml", "C:\\x.xml", "C:x.xml", "sub\\x.xml", "out/x.xml"}) {
    auto refused = Run(Export(std::string("<filename>") + name + "</filename>", ""));
    EXPECT_EQ(5, refused->status) << name;
    EXPECT_EQ("Unable to open file.", refused->fault()) << name;
  }
  // The fault alone would not show that nothing was created first, so the two places outside the
  // directory are checked as well.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/../x.xml"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/x.xml"));
  auto badVariable = Run(Export("<filename>out$yym$.xml</filename>", ""));
  EXPECT_EQ(6, badVariable->status);
  EXPECT_EQ("Invalid export filename date/time stamp variable.", badVariable->fault());
  // The detail carries the name as it was sent, with the variable not replaced.
  EXPECT_STREQ("out$yym$.xml", badVariable->http.faultDetail());
  // A one-character name (as the command line sends) writes nothing and answers the rows.
  auto shortName = Run(Export("<filename>a</filename>", "<request>" + kGet + "</request>"));
  EXPECT_EQ(0, shortName->status) << shortName->fault();
  EXPECT_EQ(table, shortName->written());
  EXPECT_FALSE(std::filesystem::exists(home_ + "/a"));
  // With neither a file name nor the warehouse element the export has no target and does not
  // start, even though its sub-request is valid.
  auto neither = Run(Export("", "<request>" + kGet + "</request>"));
  EXPECT_EQ(6, neither->status);
  EXPECT_EQ("Unable to start request (6)", neither->fault());
  // A request element without a child ends the loop with the server fault.
  auto empty = Run(Export("<filename>e.xml</filename>", "<request id=\"A\"/>"));
  EXPECT_EQ("Internal error processing sub-request", empty->fault());
  WSQL_setLocalClock(nullptr);
}

TEST_F(SoapStart, WrapperIdsStayOneAttribute) {
  // Escaped as an attribute value; cut at 116 characters on a whole UTF-8 character.
  EXPECT_EQ("<XML ID=\"a&quot;&gt;&lt;b&amp;\">", WSQL_MetaRequest::xmlTagHeader("a\"><b&"));
  // The accented letter takes two bytes, the 116th and 117th. A cut after 116 bytes would split
  // it, so the whole letter is dropped and 115 characters remain. The 300 single-byte letters
  // below are cut at exactly 116.
  const std::string accents = std::string(115, 'x') + "\xc3\xa9" + "yyy";
  EXPECT_EQ("<XML ID=\"" + std::string(115, 'x') + "\">", WSQL_MetaRequest::xmlTagHeader(accents));
  EXPECT_EQ("<XML ID=\"" + std::string(116, 'z') + "\">",
            WSQL_MetaRequest::xmlTagHeader(std::string(300, 'z')));
  // The parser undoes the escapes in the id, so the wrapper has to escape the value again. Without
  // that, the id would close its own attribute and open a new element in the answer.
  auto call = Run(Export("<filename>w.xml</filename>",
                         "<request id=\"&quot;&gt;&lt;i\"><insert><I/></insert></request>"));
  ASSERT_EQ(0, call->status) << call->fault();
  EXPECT_EQ("<XML ID=\"&quot;&gt;&lt;i\"><I></I></XML>", call->written());
}

TEST_F(SoapStart, MetaFilesStayBelowTheEngineDirectoryAndTheTransformFails) {
  std::ofstream(home_ + "/../outside.txt") << "<OUT/>";
  std::filesystem::create_symlink(home_ + "/../outside.txt", home_ + "/out_link.txt");
  // Prefixes, suffixes and attachments leading out of the directory read as missing files.
  for (const char* name : {"../outside.txt", "/etc/passwd", "out_link.txt"}) {
    // The same name is used three times in one call. A prefix or suffix that cannot be read is
    // left out silently, and only the attachment leaves an error text, which is why that text is
    // the whole answer and the status is still 0.
    auto call = Run(Export("<filename>m.xml</filename><prefix>" + std::string(name) +
                               "</prefix><suffix>" + name + "</suffix>",
                           "<request><attach>" + std::string(name) + "</attach></request>"));
    EXPECT_EQ(0, call->status) << name << call->fault();
    EXPECT_EQ("\n<error>Unable to attach file</error>\n", call->written()) << name;
  }
  // No XSLT engine: the answer ends with the failure, the file holds the untransformed text.
  auto styled = Run(Export("<filename>styled.xml</filename><stylesheet>s.xsl</stylesheet>",
                           "<request><insert><I>x</I></insert></request>"));
  ASSERT_EQ(0, styled->status) << styled->fault();
  // A failed transform does not fail the export: the status is 0 and the failure is noted in the
  // answer alone.
  EXPECT_EQ("<I>x</I><transform>FAILED</transform>", styled->written());
  EXPECT_EQ("<I>x</I>", ReadAll(home_ + "/styled.xml"));
}

TEST_F(SoapStart, WarehouseExportWritesTheSnapshotRecord) {
  WSQL_setLocalClock(&FixedDay);
  const std::string here = qtest::FreshDirectory("soap-start-snapshot");
  const std::string previous = std::filesystem::current_path();
  // The snapshot and its header are written to the current directory, so the test works in a fresh
  // one. The change affects the whole process and is undone at the end.
  std::filesystem::current_path(here);
  // Writes the header file. Its columns give each field's offset and length: 0 and 16, 16 and 16,
  // 32 and 32000.
  ASSERT_EQ(0, WSQL_ExportRequest::initOnce());
  EXPECT_EQ("SNAPSHOT.USERID(char,0,16)\tWRITETIME(char,16,16)\tSNAPSHOT.XMLDATA(char,32,32000)",
            ReadAll(here + "/qopsnap.hdr"));
  // An output over 32,000 bytes; warehouse wins over a file name.
  std::ofstream(home_ + "/big.txt") << std::string(40000, 'q');
  auto call = Run(Export("<warehouse/><filename>not.xml</filename>",
                         "<request><attach>big.txt</attach></request>"));
  EXPECT_EQ(0, call->status) << call->fault();
  EXPECT_FALSE(std::filesystem::exists(home_ + "/not.xml"));
  const std::string record = ReadAll(here + "/qopsnap");
  // 16 for the user id, 16 for the time and 32000 for the data make 32032 bytes. The output of
  // 40000 is cut to fit the record, while the answer further down keeps its full length.
  ASSERT_EQ(32032u, record.size());
  // User id NUL-padded to 16, then years since 1900, month, day, hour, minute, second, 0.
  EXPECT_EQ(std::string("SOAPUSER_16CHARS") + "126122923400500" + "0", record.substr(0, 32));
  EXPECT_EQ(std::string(32000, 'q'), record.substr(32));
  struct stat info {};
  ASSERT_EQ(0, ::stat((here + "/qopsnap").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);
  // No warehouse is reached here (the snapshot table is in no attribute file of this run):
  // the export's failure is told, the answer still carries the output.
  EXPECT_EQ("Error attempting to export to Data Warehouse.", call->fault());
  EXPECT_EQ(40000u, call->written().size());
  // A short user id and an empty output: NUL padding, and a 0 at offset 32.
  const std::string small = WSQL_ExportRequest::snapshotRecord("ab", tm{}, "");
  // An all-zero time gives month 01, because tm counts months from 0, and zeros elsewhere. The
  // user id is padded with 14 NULs to 16. Empty data is one NUL followed by 31999 blanks, so the
  // record keeps its full length.
  EXPECT_EQ(std::string("ab") + std::string(14, '\0') + "0000100000000000" + std::string(1, '\0') +
                std::string(31999, ' '),
            small);
  std::filesystem::current_path(previous);
  WSQL_setLocalClock(nullptr);
}

using soaptest::MailSink;

// Two lower-case digits per byte, the high half first: a less-than sign becomes 3c. The loop
// variable must be unsigned, since a byte above 127 would otherwise shift to a negative index.
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Always two identical sub-requests, so the expected mail holds the table twice.
std::string Mail(const std::string& parameters) {
  return "<JQ_EMail>" + std::string(kCredentials) + parameters + "<request>" + kGet +
         "</request><request>" + kGet + "</request></JQ_EMail>";
}

// The hub's setters take a pointer to a list. A null pointer means that no list exists, which the
// cases below keep apart from a list that lacks the user.
std::unique_ptr<std::vector<std::string>> Users(std::vector<std::string> names) {
  return std::make_unique<std::vector<std::string>>(std::move(names));
}

// The methods that write a file, forward the call or send mail need update access, and a
// client from another network a logon the hub validated: by the hub's validate mode, its
// user lists and where the caller is.
TEST_F(SoapStart, WritingRelayingAndMailingMethodsNeedValidatedUpdateAccess) {
  // The hub's path made first: what it told of itself stays while the cases set the mode.
  ASSERT_EQ(0, Run(kGet)->status);
  const std::string remote = "192.0.2.9:4711", local = "127.0.0.1:4711";
  // The mail server and the redirect endpoint name a port where no service is expected. An allowed
  // call then still fails, but with another fault, and the loop only asks whether the fault is the
  // access one.
  const std::string mail = Mail(
      "<server>127.0.0.1:9</server><sender>a@b</sender>"
      "<receiver>c@d</receiver>");
  const std::string redirect = Redirect("http://127.0.0.1:9/", "x");
  // kNone sets no lists. With the other two the user is in the query list, and the update list
  // names the user for kUpdate but just OTHER for kQueryOnly.
  enum Lists { kNone, kQueryOnly, kUpdate };
  const struct {
    const char* name;
    // As the case names say, 3 is a hub that validates user ids, 1 one that does not, and 2 one
    // whose setting is unknown. For a remote caller, 2 is refused like 1.
    uint32_t validateMode;
    Lists lists;
    std::string client;
    bool allowed;
  } cases[] = {
      {"validating, remote, no lists", 3, kNone, remote, true},
      {"validating, remote, query access", 3, kQueryOnly, remote, false},
      {"validating, remote, update access", 3, kUpdate, remote, true},
      {"not validating, remote, no lists", 1, kNone, remote, false},
      {"not validating, remote, listed for update", 1, kUpdate, remote, false},
      {"not validating, loopback, no lists", 1, kNone, local, true},
      {"not validating, loopback, query access", 1, kQueryOnly, local, false},
      {"hub setting unknown, remote", 2, kNone, remote, false},
  };
  for (const auto& c : cases) {
    hub_->setValidateMode(c.validateMode);
    hub_->setQueryUsers(c.lists == kNone ? nullptr : Users({kUser}));
    hub_->setUpdateUsers(c.lists == kNone     ? nullptr
                         : c.lists == kUpdate ? Users({kUser})
                                              : Users({"OTHER"}));
    const std::string file = home_ + "/access.xml";
    // An allowed case leaves the file behind, and the existence check of the next case would then
    // prove nothing.
    std::filesystem::remove(file);
    auto exported = soaptest::RunPosted(
        hub_, Export("<filename>access.xml</filename>", "<request><insert><I/></insert></request>"),
        c.client);
    EXPECT_EQ(c.allowed, std::filesystem::exists(file)) << c.name;
    // The hub list is the engine's own: written only for local administration, whoever
    // the hub logged on.
    const std::string list = home_ + "/qopxhubs.xml";
    // Written afresh for each case, since an allowed export replaces it. Unchanged content is the
    // proof that a refused one did not touch it.
    std::ofstream(list) << "<ENTERPRISE/>";
    auto overList = soaptest::RunPosted(
        hub_,
        Export("<filename>qopxhubs.xml</filename>", "<request><insert><I/></insert></request>"),
        c.client);
    // Of the eight cases just one meets both conditions: not validating, loopback, no lists.
    // Remote callers with update access may export to other files but not to this one.
    const bool listWritten = c.allowed && c.client == local;
    EXPECT_EQ(listWritten ? "<I></I>" : "<ENTERPRISE/>", ReadAll(list)) << c.name;
    EXPECT_EQ(listWritten, overList->fault() != "Hub User Access List Validation Failed.")
        << c.name << ": " << overList->fault();
    // Removed so that no hub list file is left in the engine directory for later requests.
    std::filesystem::remove(list);
    for (const std::string* text : {&mail, &redirect}) {
      auto call = soaptest::RunPosted(hub_, *text, c.client);
      EXPECT_EQ(c.allowed, call->fault() != "Hub User Access List Validation Failed.")
          << c.name << ": " << call->fault() << " " << text->substr(0, 12);
    }
    if (c.allowed) {
      EXPECT_EQ(0, exported->status) << c.name << ": " << exported->fault();
      continue;
    }
    EXPECT_EQ(6, exported->status) << c.name;
    EXPECT_EQ("Hub User Access List Validation Failed.", exported->fault()) << c.name;
    EXPECT_TRUE(exported->client()) << c.name;
    // A refused export must not answer its output either, so the sub-requests' text may not leak
    // into the reply.
    EXPECT_EQ("", exported->written()) << c.name;
  }
  // The hub is shared by the suite, so its mode and lists are put back to what the other tests
  // expect.
  hub_->setValidateMode(3);
  hub_->setQueryUsers(nullptr);
  hub_->setUpdateUsers(nullptr);
  // Reading methods keep their rule: a remote JQ_Get answers its rows on a hub that does
  // not validate user ids.
  hub_->setValidateMode(1);
  // Runs without user lists and from the remote address, the setting in which the export above was
  // refused.
  auto get = soaptest::RunPosted(hub_, kGet, remote);
  EXPECT_EQ(0, get->status) << get->fault();
  hub_->setValidateMode(3);
}

TEST_F(SoapStart, EMailSendsTheOutputThroughListedServers) {
  MailSink sink;
  ASSERT_FALSE(sink.port().empty()) << "smtp_sink.py did not start (python3-aiosmtpd)";
  const std::string server = "<server>127.0.0.1:" + sink.port() + "</server>";
  const std::string people =
      "<sender>engine@example.org</sender><receiver>ops@example.org</receiver>";
  auto direct = Run(kGet);
  const std::string table = direct->written();
  // Refused before any connection: a missing receiver, a control character in a header
  // text or an SMTP argument, a server not listed.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {server + "<sender>engine@example.org</sender>", "Email receiver name missing."},
      {"<sender>a@b</sender><receiver>c@d</receiver>", "Email server name/address missing."},
      {server + "<receiver>c@d</receiver>", "Email sender name missing."},
      {server + people + "<subject>Hi\tthere</subject>", "Unable to email data."},
      {server + people + "<subject>Rows\r\nBcc: x@example.org</subject>", "Unable to email data."},
      {server + people + "<attachmenttitle>a\tb</attachmenttitle>", "Unable to email data."},
      {server + "<sender>a@b</sender><receiver>c@d\tRCPT TO:&lt;x@y&gt;</receiver>",
       "Unable to email data."},
      {"<server>192.0.2.1:" + sink.port() + "</server>" + people, "Unable to email data."},
      {"<server>mail.example.org</server>" + people, "Unable to email data."}};
  for (const auto& [parameters, fault] : refused) {
    auto call = Run(Mail(parameters));
    EXPECT_EQ(6, call->status) << parameters;
    EXPECT_EQ(fault, call->fault()) << parameters;
  }
  // Checked after the refused calls and before the good one, since the good mail fills this
  // record.
  EXPECT_EQ("", sink.commands());
  // MESSAGE before each TABLE, written escaped; the whole output is the attachment.
  auto call = Run(Mail(server + people +
                       "<subject>Rows</subject>"
                       "<attachmenttitle>rows.xml</attachmenttitle>"
                       "<message>a&lt;b&gt;&amp;c</message>"));
  ASSERT_EQ(0, call->status) << call->fault();
  const std::string message = "<MESSAGE>a&lt;b&gt;&amp;c</MESSAGE>\n";
  // The message is repeated before each of the two tables, still in its escaped form.
  const std::string output = message + table + message + table;
  EXPECT_EQ(output, call->written());
  // The sink takes the mail in another process, so the call can return before the sink has
  // recorded it. The loop waits up to 200 * 50 ms = 10 seconds and leaves early once the message
  // is there; if it never comes, the checks below fail.
  for (int i = 0; i < 200 && sink.message().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string parsed = sink.parsed();
  EXPECT_NE(std::string::npos, parsed.find("SUBJECT Rows\n")) << parsed;
  EXPECT_EQ(std::string::npos, sink.commands().find("x@example.org")) << sink.commands();
  EXPECT_NE(std::string::npos, parsed.find("TO ops@example.org")) << parsed;
  EXPECT_NE(std::string::npos, parsed.find(" rows.xml ")) << parsed;
  // The sink reports the decoded attachment in hexadecimal, so line breaks and markup in the
  // output compare byte for byte within one line of text.
  EXPECT_NE(std::string::npos, parsed.find(Hex(output))) << parsed;
  // The recipient is checked twice: above in the mail's own header and here in the SMTP command,
  // which is what decides where the mail goes.
  EXPECT_NE(std::string::npos, sink.commands().find("RCPT TO:ops@example.org")) << sink.commands();
}

}  // namespace
