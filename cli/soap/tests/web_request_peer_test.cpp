// The web-services request against a data-server double entered in the location brokers,
// all in a network namespace of the test's own: rows of a statement written as the TABLE
// element equal SQLite's rows of the same SELECT; a table a request makes joins the catalog
// only after a successful logon, and only within QOP_MAXDYNAMICTABLES (1 here).
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "manual_clock.h"
#include "own_brokers.h"
#include "qclcore/text_buffer.h"
#include "qsoap/catalog.h"
#include "qsoap/hub.h"
#include "qsoap/web_request.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "recording_request.h"

namespace {

// Upper bound on each wait for the brokers and the double to come up, so a peer that does not
// start fails the suite instead of hanging it.
constexpr int kSeconds = 30;
// Shared by the request and the direct SQLite read. The ORDER BY fixes the row order, without
// which the two value lists could not be compared one by one.
constexpr char kQuery[] = "SELECT name, n FROM t ORDER BY n";
// The double registers under this name and the tests build their WSQL_Hub with it, so both sides
// must use the same text to meet through the brokers.
constexpr char kHub[] = "HUB_OPEN";

// Peers shared by the tests of the suite: brokers first, then a SQLite file, then the double that
// serves that file and registers with the brokers. Set-up stops at the first step that fails and
// leaves ready_ false with the cause in why_; SetUp then fails each test with that cause.
class RequestPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::vector<std::string> env =
        soaptest::StartOwnBrokers(QLB_BROKER_PEER, kSeconds, &brokers_, &why_);
    if (env.empty()) return;
    db_ = qtest::FreshDirectory("web-request-peer") + "/rows.db";
    sqlite3* handle = nullptr;
    if (sqlite3_open(db_.c_str(), &handle) != SQLITE_OK) {
      why_ = "sqlite3 could not make the rows";
      return;
    }
    // The rows are picked for the edge cases below. 'be<ta' needs protecting in XML. Of the four
    // ev rows only the first should be written: the second has status N, the third an origin node
    // no template lists, the fourth a situation without templates. Of the systables rows only
    // LISTED is entered in the catalog.
    sqlite3_exec(handle,
                 "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
                 "CREATE TABLE t(name TEXT, n INTEGER);"
                 "INSERT INTO t VALUES('alpha', 1), ('be<ta', 22), ('gamma', 333);"
                 "CREATE TABLE ev(SITNAME TEXT, ORIGINNODE TEXT, NODE TEXT, ATOMIZE TEXT,"
                 " LCLTMSTMP TEXT, GBLTMSTMP TEXT, DELTASTAT TEXT);"
                 "INSERT INTO ev VALUES('Disk_Low', 'n1', 'hub', 'C:<1>', '1251229', '1251230',"
                 " 'Y'), ('Disk_Low', 'n1', 'hub', 'D:', '1', '2', 'N'),"
                 " ('Disk_Low', 'n9', 'hub', 'E:', '1', '2', 'Y'),"
                 " ('No''Templates', 'n1', 'hub', 'F:', '1', '2', 'Y');"
                 "CREATE TABLE systables(APPL_NAME TEXT, TABL_NAME TEXT);"
                 "INSERT INTO systables VALUES('APP', 'LISTED'), ('APP', 'UNKNOWN');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    // The child gets the environment StartOwnBrokers returned, so it registers with the test's own
    // brokers. It opens the database by path, which is why the rows are written and the handle
    // closed first.
    double_ =
        new qtest::ChildProcess({QLB_DATASERVER_DOUBLE, "-db", db_, "-sender", "le", "-version",
                                 "360", "-reserved1", "16777488", "-broker", kHub},
                                env);
    // Registration has to report status 0 before the port line is waited for. On failure double_
    // stays set, so the tear-down still stops the child.
    if (double_->WaitFor("BROKER", kSeconds) != "BROKER status=0" ||
        double_->WaitFor("READY port=", kSeconds).empty()) {
      why_ = "the data-server double did not start";
      return;
    }
    ready_ = true;
  }
  // The double goes before the brokers it is registered with. Either pointer may still be null
  // after a set-up that ended early; deleting null does nothing.
  static void TearDownTestSuite() {
    if (double_ != nullptr) double_->Send("quit");
    delete double_;
    double_ = nullptr;
    delete brokers_;
    brokers_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so no test talks to peers that are not
  // up.
  void SetUp() override { ASSERT_TRUE(ready_) << why_; }

  static qtest::ChildProcess* brokers_;
  static qtest::ChildProcess* double_;
  static std::string db_;
  static bool ready_;
  static std::string why_;
};
qtest::ChildProcess* RequestPeers::brokers_ = nullptr;
qtest::ChildProcess* RequestPeers::double_ = nullptr;
std::string RequestPeers::db_;
bool RequestPeers::ready_ = false;
std::string RequestPeers::why_ = "the peers were not started";

// The expected values as one flat list, row by row and column by column: alpha, 1, be<ta, 22,
// gamma, 333. SQLite hands the integers over as text, which makes them comparable with the XML.
// The inner loop's 2 is the column count of kQuery and must change with it.
std::vector<std::string> SqliteValues(const std::string& db) {
  std::vector<std::string> values;
  sqlite3* handle = nullptr;
  if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) return values;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(handle, kQuery, -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW)
    for (int i = 0; i < 2; ++i)
      values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  return values;
}

// The values of the ROW elements' children, CDATA sections opened.
std::vector<std::string> RowValues(const std::string& text) {
  std::vector<std::string> values;
  // The back-reference \1 demands the matching end tag right after the text, so only leaf elements
  // match: in "<ROW>\n<name>" the text stops at the next "<" and ROW is passed over, as are DATA
  // and TABLE.
  static const std::regex element(
      "<([A-Za-z_][A-Za-z0-9_.]*)[^>]*>(<!\\[CDATA\\[(.*?)\\]\\]>|[^<]*)</\\1>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
       it != std::sregex_iterator(); ++it) {
    // OBJECT is a leaf too, but it belongs to the table heading and not to a row.
    if ((*it)[1] == "OBJECT") continue;
    // Group 3 takes part only for a CDATA section and then holds the bare content; group 2 would
    // still carry the CDATA markers.
    values.push_back((*it)[3].matched ? (*it)[3].str() : (*it)[2].str());
  }
  return values;
}

std::string Written(soaptest::RecordingRequest& http) {
  QOP_TextBuffer* text = http.textBuffer();
  return std::string(text->data(), text->length());
}

TEST_F(RequestPeers, RowsEqualSqlitesRowsOfTheSameSelect) {
  WSQL_Hub hub(kHub, "soap", kHub, nullptr);
  soaptest::RecordingRequest http;
  WSQL_RequestRegistry registry;
  WSQL_Request request(&hub, &http, registry);
  // The statement is given as text with no table definition, hence the empty TABLE name and OBJECT
  // expected below.
  ASSERT_EQ(request.InitializeAuxReq(kQuery), 0);
  ASSERT_EQ(request.Start(), 0) << http.faultString();
  ASSERT_EQ(request.Fetch("start", 1), 0) << http.faultString();
  request.Done(0);
  std::string text = Written(http);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(text.rfind("<TABLE name=\"\">\n<OBJECT></OBJECT>\n<DATA>\n<ROW>\n", 0), 0u) << text;
  EXPECT_NE(text.find("</ROW>\n</DATA>\n</TABLE>\n"), std::string::npos) << text;
  EXPECT_EQ(RowValues(text), SqliteValues(db_)) << text;
  // RowValues strips the CDATA markers, so the comparison above cannot tell how the value was
  // protected; this checks the written form itself.
  EXPECT_NE(text.find("<![CDATA[be<ta]]>"), std::string::npos) << text;
}

// Made tables: none joins before a successful logon; after one, the first joins and the
// second stays its request's own (QOP_MAXDYNAMICTABLES=1).
TEST_F(RequestPeers, MadeTablesJoinTheCatalogOnlyAfterLogonAndWithinTheLimit) {
  WSQL_Catalog* catalog = WSQL_getCatalog();
  struct Case {
    const char* hub;
    const char* table;
    bool joins;
  };
  // The order matters, since the catalog is kept from one case to the next: the failed logon must
  // not use up the limit of 1, APP.JOINED then takes the only place, and APP.SECOND finds it
  // taken.
  for (const Case& c : {Case{"HUB_NOWHERE", "APP.FAILED", false}, Case{kHub, "APP.JOINED", true},
                        Case{kHub, "APP.SECOND", false}}) {
    SCOPED_TRACE(c.table);
    WSQL_Hub hub(c.hub, "soap", c.hub, nullptr);
    soaptest::RecordingRequest http;
    WSQL_RequestRegistry registry;
    WSQL_Request request(&hub, &http, registry);
    WSQL_RequestDef definition;
    definition.sql.table = c.table;
    definition.sql.method = WSQL_METHOD_JQGET;
    definition.sql.columns = {"NAME"};
    definition.clientHost = "127.0.0.1";
    ASSERT_EQ(request.InitReq(&definition, "start"), 0) << http.faultString();
    int status = request.Start();
    // The double registers only kHub, so this hub name cannot be resolved. For the other two cases
    // the status is left open, and the catalog lookup after Done decides.
    if (std::strcmp(c.hub, kHub) != 0) {
      EXPECT_NE(status, 0);
      EXPECT_STREQ(http.faultString(), "Unable to connect to MALVO.");
    }
    request.Done(status);
    EXPECT_EQ(catalog->GetTable(c.table) != nullptr, c.joins);
    // Whether or not its table joined the catalog, the request must still have one to work with.
    EXPECT_NE(request.table(), nullptr);
  }
}

// The REQUEST document of a query-string call: the parameters echoed escaped, the "sql"
// value left out, a name that is no XML name left out; an insert without rows echoes them
// under RC 0, the filter under its column.
TEST_F(RequestPeers, QueryStringAnswerEchoesItsParametersSafely) {
  struct Case {
    const char* query;
    const char* sql;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // In the first case note decodes to <v&" and comes back as &lt;v&amp;&quot;, while "a<b" and
  // "1st" cannot be element names. In the second the largest n is 333, so "n > 1000" yields no row
  // and the RC row is written; the filter NAME;EQ;x%3C appears there as <NAME>x&lt;</NAME>.
  const Case cases[] = {
      {"action=start&sql=SELECT%20secret&note=%3Cv%26%22&a%3Cb=x&1st=y",
       kQuery,
       {"<REQUEST xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" >\n<PARMS>\n<action>start"
        "</action><sql></sql><note>&lt;v&amp;&quot;</note></PARMS><TABLE name=\"\">\n<OBJECT>"
        "</OBJECT>\n<DATA>\n<ROW>\n",
        "</DATA>\n</TABLE>\n</REQUEST>\n", "<![CDATA[be<ta]]>"},
       {"secret", "a<b", "<1st>"}},
      {"action=insert&table=APP.T&filter=NAME;EQ;x%3C&xsl=s.xsl",
       "SELECT name, n FROM t WHERE n > 1000",
       {"<DATA>\n<ROW>\n<RC>0</RC><action>insert</action><NAME>x&lt;</NAME></ROW>\n</DATA>\n"
        "\n</TABLE>\n</REQUEST>\n"},
       {"<table>", "<xsl>", "<filter>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    WSQL_Hub hub(kHub, "soap", kHub, nullptr);
    soaptest::RecordingRequest http("GET", "/soap/", c.query);
    // The parameters must be parsed before the request is built on them; a result of 0 or less
    // would leave nothing to echo.
    ASSERT_GT(http.parseQueryString(), 0);
    WSQL_RequestRegistry registry;
    WSQL_Request request(&hub, &http, registry);
    // The statement run is the one from the case, not the "sql" parameter of the query string, so
    // the word "secret" could reach the answer only through the echo.
    ASSERT_EQ(request.InitializeAuxReq(c.sql), 0);
    ASSERT_EQ(request.Start(), 0) << http.faultString();
    EXPECT_EQ(request.WriteResponse(), 0);
    request.Done(0);
    for (const std::string& text : c.present)
      EXPECT_NE(http.body.find(text), std::string::npos) << text << "\nin\n" << http.body;
    // Left out of the document, or (an insert's echo) out of the echoed row.
    size_t echo = http.body.find("<RC>");
    // The first case returns rows and has no RC element, so its whole body is searched. For the
    // insert the search starts at <RC>, because the names it forbids concern only the echoed row
    // and may stand earlier among the parameters.
    std::string checked = echo == std::string::npos ? http.body : http.body.substr(echo);
    for (const std::string& text : c.absent)
      EXPECT_EQ(checked.find(text), std::string::npos) << text << "\nin\n" << http.body;
  }
}

// The situation-event form: rows of status N and rows whose situation has no template, or
// whose templates' managed objects do not list the origin node, write nothing; the others
// one Situation element with the matching MO elements, every value escaped.
class Templates final : public WSQL_HubCacheView {
 public:
  // For origin node n1 this should give two MO elements: Primary'MO with state Y and Third with
  // state Z. "Other" lists only n2 and drops out, although it shares a template with a match.
  std::vector<WSQL_CachedTemplate> templatesForSituation(const std::string& name) override {
    if (name != "Disk_Low") return {};
    return {{"Y", {{"Primary'MO", {"n1", "n2"}}, {"Other", {"n2"}}}}, {"Z", {{"Third", {"n1"}}}}};
  }
  std::string managingServerOf(const std::string&) override { return {}; }
};

TEST_F(RequestPeers, EventFormWritesTheSituationsOfTheOriginNode) {
  WSQL_Hub hub(kHub, "soap", kHub, nullptr);
  soaptest::RecordingRequest http;
  WSQL_RequestRegistry registry;
  WSQL_Request request(&hub, &http, registry);
  Templates templates;
  // The request keeps using this view while it writes the events, so it is set before Start and
  // Fetch.
  request.setCacheView(&templates);
  ASSERT_EQ(
      request.InitializeAuxReq(
          "SELECT SITNAME, ORIGINNODE, NODE, ATOMIZE, LCLTMSTMP, GBLTMSTMP, DELTASTAT FROM ev"),
      0);
  ASSERT_EQ(request.Start(), 0) << http.faultString();
  // The action "EVENTS" selects the Situation form; the same call with "start" writes ROW
  // elements.
  ASSERT_EQ(request.Fetch("EVENTS", 1), 0) << http.faultString();
  request.Done(0);
  // One element for four rows. The attributes are in single quotes, so the apostrophe in
  // Primary'MO has to come out as &apos; or it would end the value early.
  EXPECT_EQ(Written(http),
            "<TABLE name=\"\">\n<OBJECT></OBJECT>\n<DATA>\n"
            "<Situation name='Disk_Low' atom='C:&lt;1&gt;' gbltime='1251230' lcltime='1251229' "
            "origin='n1' node='hub' deltastat='Y'><MO name='Primary&apos;MO' state='Y' />"
            "<MO name='Third' state='Z' /></Situation></DATA>\n</TABLE>\n");
}

// The table list: a row naming a table the catalog knows gets its object name as Title.
TEST_F(RequestPeers, TableListRowsCarryTheTitleOfKnownTables) {
  WSQL_Catalog* catalog = WSQL_getCatalog();
  // The second argument of a column is its object name, and that is what names the row's elements:
  // APPL_NAME is written as <Application>.
  auto list = std::make_unique<WSQL_Table>("SYSTEM.SYSTABLES", "Tables", "");
  list->addColumn(std::make_unique<WSQL_Column>("APPL_NAME", "Application"));
  list->addColumn(std::make_unique<WSQL_Column>("TABL_NAME", "Table"));
  catalog->AddTable(std::move(list));
  // The markup characters in the object name show that the Title is escaped like any other value.
  catalog->AddTable(std::make_unique<WSQL_Table>("APP.LISTED", "Listed <&> Object", ""));
  WSQL_Hub hub(kHub, "soap", kHub, nullptr);
  soaptest::RecordingRequest http;
  WSQL_RequestRegistry registry;
  WSQL_Request request(&hub, &http, registry);
  WSQL_RequestDef definition;
  definition.sql.table = "SYSTEM.SYSTABLES";
  // The definition names SYSTEM.SYSTABLES for the heading and columns, while the statement text
  // reads the double's own systables.
  definition.sql.sql = "SELECT APPL_NAME, TABL_NAME FROM systables";
  definition.clientHost = "127.0.0.1";
  ASSERT_EQ(request.InitReq(&definition, "start"), 0) << http.faultString();
  ASSERT_EQ(request.Start(), 0) << http.faultString();
  ASSERT_EQ(request.Fetch("start", 1), 0) << http.faultString();
  request.Done(0);
  EXPECT_EQ(Written(http),
            "<TABLE name=\"SYSTEM.SYSTABLES\">\n<OBJECT>Tables</OBJECT>\n<DATA>\n"
            "<ROW>\n<Application>APP</Application>\n<Table>LISTED</Table>\n"
            "<Title>Listed &lt;&amp;&gt; Object</Title></ROW>\n"
            "<ROW>\n<Application>APP</Application>\n<Table>UNKNOWN</Table>\n</ROW>\n"
            "</DATA>\n</TABLE>\n");
}

// A persistent request's Fetch waits for its completion; when it expires meanwhile the
// expiry scan cancels it: "Request has been cancelled" (1009), and it is no longer
// persistent, so its caller destroys it.
TEST_F(RequestPeers, ExpiredWaitingFetchIsCancelled) {
  // Set before the registry is made and initialized, so that the expiry is in force for its scan.
  setenv("QOP_REQUEST_EXPIRY", "120", 1);
  soaptest::ManualClock clock;
  WSQL_RequestRegistry registry(clock);
  ASSERT_EQ(registry.initialize(), 0);
  // The scan has to be waiting on the manual clock before the test moves the time; from here on
  // time passes only through advanceScan.
  ASSERT_TRUE(clock.awaitWaiting());
  WSQL_Hub hub(kHub, "soap", kHub, nullptr);
  soaptest::RecordingRequest http;
  // Held by pointer so the test can destroy it before the registry is terminated.
  auto request = std::make_unique<WSQL_Request>(&hub, &http, registry);
  WSQL_RequestDef definition;
  definition.sql.table = "SYSTEM.SYSTABLES";
  definition.sql.sql = "SELECT APPL_NAME, TABL_NAME FROM systables";
  definition.elementFlags = WSQL_ELEMENT_PERSISTENT;
  definition.clientHost = "127.0.0.1";
  // Entered here as well, so this test does not depend on the table list test having run first.
  auto list = std::make_unique<WSQL_Table>("SYSTEM.SYSTABLES", "Tables", "");
  WSQL_getCatalog()->AddTable(std::move(list));
  ASSERT_EQ(request->InitReq(&definition, "start"), 0) << http.faultString();
  ASSERT_EQ(request->Start(), 0) << http.faultString();
  // Starts at -1, which is neither success nor the expected status, so a Fetch that stored nothing
  // would show.
  std::atomic<int> status{-1};
  // Fetch blocks until completion or cancellation, so it needs a thread of its own. The loop after
  // it holds the test back until the request is marked as waiting; advancing earlier could expire
  // the request before Fetch waits, which is a different case.
  std::thread caller([&] { status = request->Fetch("start", 1); });
  while ((request->stateWord() & WSQL_STATE_WAITING) == 0) std::this_thread::yield();
  ASSERT_TRUE(clock.advanceScan());
  ASSERT_TRUE(clock.advanceScan());
  // The join comes before the checks, as the status and the fault text are final only when Fetch
  // has returned.
  caller.join();
  EXPECT_EQ(status.load(), WSQL_STATUS_CANCELLED);
  EXPECT_STREQ(http.faultString(), "Request has been cancelled");
  EXPECT_FALSE(request->isPersistent());
  request->Done(status);
  // The request goes before terminate, and the size of 0 then shows that it left no entry in the
  // registry.
  request.reset();
  EXPECT_EQ(registry.terminate(), 0);
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
