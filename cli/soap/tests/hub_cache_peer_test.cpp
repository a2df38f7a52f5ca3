// The hub's caches and the SELECT builder's node look-ups against the data-server double
// in the hub's dialect: the statements the double is given are the caches' queries and
// the builder's texts, as the hub's tables in an SQLite file answer them; node lists
// resolve once per hub, the online status is read again only after 120 s on the caches'
// clock, and the "*ALL" list takes the monitoring servers online with the table's
// application.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qsoap/ds_request.h"
#include "qsoap/hub.h"
#include "qsoap/hub_cache.h"
#include "qsoap/request_sql.h"
#include "qsoap/web_request.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "recording_request.h"

namespace {

constexpr int kSeconds = 30;
constexpr char kHubNode[] = "HUB_NODE";

// The hub's tables: *HUB and *ALL_MALVO, two node lists sharing MS2, managed systems under
// N2 and N3; online N3 offline; applications by node (the view answers the AT list's
// node); situation S1 with a template of managed objects (T1) and one without (T2).
constexpr char kTables[] = R"(
CREATE TABLE rowsets(id INTEGER, statement TEXT);
CREATE TABLE TNODELST(NODELIST TEXT, NODE TEXT, NODETYPE TEXT);
INSERT INTO TNODELST VALUES('*HUB','HUB_NODE','M'),('*ALL_MALVO','N2','M'),
  ('*ALL_MALVO','N3','M'),('*ALL_MALVO','N4',' '),('LIST_A','MS1','M'),('LIST_A','MS2','M'),
  ('LIST_B','MS2','M'),('LIST_B','MS3','M'),('LIST_B','LIST_X','V'),('LIST_B','MS4','M'),
  ('MS8','N2','V'),('MS9','N3','V'),('LIST_D','MS1','M'),('LIST_D','MS1  ','M'),
  ('LIST_D','MS5',' '),('LIST_D','ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789','M');
CREATE TABLE INODESTS(Y7ONLINE TEXT, ORIGINNODE TEXT, PRODUCT TEXT, NODE TEXT, THRUNODE TEXT);
INSERT INTO INODESTS VALUES('Y','HUB_NODE','EM','HUB_NODE','HUB_NODE'),('Y','N2','SM','A','MS8'),
  ('N','N3','SM','B','N4'),('Y','N4','SM','C','MS9'),('Y','OTHER','SM','D','GONE'),
  ('Y','N2','XX','E','N2');
CREATE TABLE NODEAPPLS(NODE TEXT, APPL_NAME TEXT, VERSION TEXT, LEVEL TEXT, TIMESTAMP TEXT);
INSERT INTO NODEAPPLS VALUES('HUB_NODE','KX1','06.30.00','01','1230101000000000'),
  ('N2','KX1 2','06.30.00','01','1230101000000000'),('N2','KX2','06.20.00','02','x'),
  ('N3','KX1','06.30.00','01','x'),('N4','KX2','06.30.00','01','x');
CREATE VIEW SYSAPPLS AS SELECT APPL_NAME, VERSION, LEVEL, TIMESTAMP FROM NODEAPPLS
  WHERE NODE = at_node();
CREATE TABLE TTMPLSIT(NAME TEXT, TEMPLATE TEXT, STATE TEXT);
INSERT INTO TTMPLSIT VALUES('S1','T1','A  '),('S1','T2','B'),('S"Q','T1','A');
CREATE TABLE TMANOBJS(TEMPLATE TEXT, NAME TEXT, NODE TEXT);
INSERT INTO TMANOBJS VALUES('T1','MO1','LIST_A,LIST_B'),('T1','MO0',' LIST_A');
CREATE TABLE CPU(HOST TEXT, BUSY INTEGER);
INSERT INTO CPU VALUES('alpha',5),('beta',50),('gamma',75);
CREATE TABLE PROC(HOST TEXT, LABEL TEXT, N INTEGER);
INSERT INTO PROC VALUES('alpha','summer',1),('b"e''ta','mamma',2),('gamma','x',3);
)";

constexpr char kAllServers[] =
    "SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = \"*ALL_MALVO\" OR NODELIST = "
    "\"*HUB\"";
constexpr char kNodeStatus[] =
    "SELECT Y7ONLINE,ORIGINNODE,PRODUCT FROM Y7SRV.INODESTS WHERE PRODUCT = ? OR  PRODUCT = ?;";

std::string NodeList(const std::string& name) {
  return "SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = \"" + name + "\"";
}
std::string Appls(const std::string& node) {
  return "SELECT APPL_NAME, VERSION, LEVEL, TIMESTAMP FROM SYSTEM.SYSAPPLS AT (\"" + node + "\")";
}

class HubCaches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = qtest::FreshDirectory("hub-cache-peer") + "/hub.db";
    if (Exec(kTables) != SQLITE_OK) {
      why_ = "the hub's tables were not made";
      return;
    }
    double_ = new qtest::ChildProcess(
        {QLB_DATASERVER_DOUBLE, "-db", db_, "-version", "360", "-reserved1", "16777488", "-dialect",
         QUENDAL_SOURCE "/tests/fixtures/hub_dialect.txt", "-schemas", "KX1"});
    const std::string ready = double_->WaitFor("READY port=", kSeconds);
    if (ready.empty()) {
      why_ = "the double did not start: " + double_->seen();
      return;
    }
    address_ = "ip:127.0.0.1[" + ready.substr(ready.find('=') + 1) + "]";
    ready_ = true;
  }
  static void TearDownTestSuite() {
    if (double_ != nullptr) double_->Send("quit");
    delete double_;
    double_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_) << why_;
    Statements();  // what earlier tests left
  }

  static int Exec(const std::string& sql) {
    sqlite3* handle = nullptr;
    int status = sqlite3_open(db_.c_str(), &handle);
    if (status == SQLITE_OK) status = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    return status;
  }
  // A hub entry of its own (empty caches) reaching the double directly.
  static std::unique_ptr<WSQL_Hub> Hub() {
    auto hub = std::make_unique<WSQL_Hub>("HUB", "soap", "HUB", nullptr);
    hub->setServerPath(address_.c_str(), kHubNode);
    return hub;
  }
  // The lines the double printed since the last call, up to its answer to a marker.
  static std::vector<std::string> Record() {
    double_->Send("normal");
    std::vector<std::string> lines;
    for (std::string line; (line = double_->ReadLine(kSeconds)) != "OK normal";) {
      if (line.empty()) break;
      lines.push_back(line);
    }
    return lines;
  }
  // The statements given to the double since the last call.
  static std::vector<std::string> Statements(std::vector<std::string>* records = nullptr) {
    std::vector<std::string> statements;
    for (const std::string& line : Record()) {
      if (line.rfind("SQL ", 0) == 0) statements.push_back(line.substr(4));
      if (records != nullptr && line.rfind("RECORD ", 0) == 0) records->push_back(line.substr(7));
    }
    return statements;
  }

  static qtest::ChildProcess* double_;
  static std::string db_;
  static std::string address_;
  static bool ready_;
  static std::string why_;
};
qtest::ChildProcess* HubCaches::double_ = nullptr;
std::string HubCaches::db_;
std::string HubCaches::address_;
bool HubCaches::ready_ = false;
std::string HubCaches::why_ = "the double was not started";

std::vector<std::string> Names(const std::vector<Node*>& nodes) {
  std::vector<std::string> names;
  for (const Node* node : nodes) names.push_back(node->getName());
  return names;
}

TEST_F(HubCaches, SituationTemplatesAndManagedSystemsAreAskedOnce) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  WSQL_HubCaches& caches = hub->getCaches();
  const std::vector<SitTemplate*>* templates = caches.getCachedTempsForSit("S1");
  ASSERT_NE(templates, nullptr);
  // T2 has no managed objects; MO0's node list begins with a blank.
  ASSERT_EQ(templates->size(), 1u);
  const SitTemplate* t1 = templates->front();
  EXPECT_EQ(t1->getName(), "T1");
  EXPECT_EQ(t1->getState(), "A");
  ASSERT_NE(t1->getMOs(), nullptr);
  ASSERT_EQ(t1->getMOs()->size(), 1u);
  const ManagedObj& mo = *t1->getMOs()->front();
  EXPECT_EQ(mo.getNodeList(), "LIST_A,LIST_B");
  // MS2 is on both lists and listed once; LIST_B's rows end at its "V" row.
  EXPECT_EQ(Names(mo.getSystems()), (std::vector<std::string>{"MS1", "MS2", "MS3"}));
  // The result writer's view of the same entries, read from the cache without a query.
  std::vector<WSQL_CachedTemplate> view = caches.templatesForSituation("S1");
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].state, "A");
  ASSERT_EQ(view[0].managedObjects.size(), 1u);
  EXPECT_EQ(view[0].managedObjects[0].name, mo.getName());
  EXPECT_EQ(view[0].managedObjects[0].nodes, (std::vector<std::string>{"MS1", "MS2", "MS3"}));
  EXPECT_EQ(caches.lookupCachedNode("LIST_B")->getManagingServer(), "LIST_X");
  EXPECT_EQ(caches.lookupCachedNode("LIST_A")->getManagingServer(), "LIST_A");
  // The first node look-up loads the list of all monitoring servers.
  EXPECT_EQ(Statements(), (std::vector<std::string>{
                              "SELECT TEMPLATE, STATE FROM Y7SRV.TTMPLSIT WHERE NAME = \"S1\"",
                              "SELECT NAME,NODE FROM Y7SRV.TMANOBJS WHERE TEMPLATE = \"T1\"",
                              kAllServers, NodeList("LIST_A"), NodeList("LIST_B"),
                              "SELECT NAME,NODE FROM Y7SRV.TMANOBJS WHERE TEMPLATE = \"T2\""}));
  // Nothing is asked again: not the situation, not a template another situation shares,
  // not an unknown situation twice.
  EXPECT_EQ(caches.getCachedTempsForSit("S1"), templates);
  EXPECT_EQ(caches.getCachedTempsForSit("NONE"), nullptr);
  EXPECT_EQ(caches.getCachedTempsForSit("NONE"), nullptr);
  const std::vector<SitTemplate*>* quoted = caches.getCachedTempsForSit("S\"Q");
  ASSERT_NE(quoted, nullptr);
  EXPECT_EQ(quoted->front(), t1);
  EXPECT_EQ(Statements(),
            (std::vector<std::string>{
                "SELECT TEMPLATE, STATE FROM Y7SRV.TTMPLSIT WHERE NAME = \"NONE\"",
                "SELECT TEMPLATE, STATE FROM Y7SRV.TTMPLSIT WHERE NAME = \"S\"\"Q\""}));
  // A name with a control character is never written into a statement.
  EXPECT_EQ(caches.getCachedTempsForSit("S1\n OR 1=1"), nullptr);
  EXPECT_EQ(caches.lookupCachedNode("N\x01"), nullptr);
  EXPECT_TRUE(Statements().empty());
}

TEST_F(HubCaches, ConcurrentMissesAskTheHubOnce) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  WSQL_HubCaches& caches = hub->getCaches();
  std::vector<Node*> found(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] { found[i] = caches.lookupCachedNode("LIST_A"); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(std::count(found.begin(), found.end(), found[0]), 8);
  EXPECT_EQ(Statements(), (std::vector<std::string>{kAllServers, NodeList("LIST_A")}));
}

TEST_F(HubCaches, OnlineStatusIsReadAtMostEvery120Seconds) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  WSQL_HubCaches& caches = hub->getCaches();
  int64_t now = 1000;
  caches.setClock([&now] { return now; });
  ASSERT_EQ(caches.refreshCachedNodeStatus(WSQL_ALL_MALVO), 0);
  Node* all = caches.lookupCachedNode(WSQL_ALL_MALVO);
  ASSERT_NE(all, nullptr);
  ASSERT_NE(all->getMembers(), nullptr);
  ASSERT_EQ(Names(*all->getMembers()), (std::vector<std::string>{"HUB_NODE", "N2", "N3", "N4"}));
  Node* n2 = (*all->getMembers())[1];
  Node* n3 = (*all->getMembers())[2];
  EXPECT_EQ(n2->getManagingServer(), "N2");
  EXPECT_EQ(n2->getOnline(), 'Y');
  EXPECT_EQ(n2->getRefreshTime(), 1000);
  // The online ones have their applications read (the name cut at its blank); N3 not.
  EXPECT_EQ(n3->getOnline(), 'N');
  EXPECT_EQ(n3->getAppls(), nullptr);
  ASSERT_NE(n2->lookupAppl("KX1"), nullptr);
  EXPECT_EQ(n2->lookupAppl("KX2")->getVersion(), "06.20.00");
  EXPECT_EQ(n2->lookupAppl("KX2")->getLevel(), "02");
  EXPECT_EQ(n2->lookupAppl("KX1 2"), nullptr);
  EXPECT_EQ(Statements(), (std::vector<std::string>{kAllServers, kNodeStatus, Appls("HUB_NODE"),
                                                    Appls("N2"), Appls("N4")}));

  ASSERT_EQ(Exec("UPDATE INODESTS SET Y7ONLINE = 'Y' WHERE ORIGINNODE = 'N3'"), SQLITE_OK);
  struct Step {
    int64_t at;
    char n3;
    std::vector<std::string> statements;
  } steps[] = {
      {1060, 'N', {}},
      {1120, 'N', {}},
      // Read again after 120 s, through the request the hub kept.
      {1121, 'Y', {Appls("N3")}},
      {1200, 'Y', {}},
  };
  for (const Step& step : steps) {
    now = step.at;
    EXPECT_EQ(caches.refreshCachedNodeStatus(WSQL_ALL_MALVO), 0) << step.at;
    EXPECT_EQ(n3->getOnline(), step.n3) << step.at;
    EXPECT_EQ(Statements(), step.statements) << step.at;
  }
  EXPECT_EQ(all->getRefreshTime(), 1121);
  ASSERT_EQ(Exec("UPDATE INODESTS SET Y7ONLINE = 'N' WHERE ORIGINNODE = 'N3'"), SQLITE_OK);
}

TEST_F(HubCaches, ALostConnectionDropsTheNodeStatusRequestAfterItsRefresh) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  WSQL_HubCaches& caches = hub->getCaches();
  int64_t now = 1000;
  caches.setClock([&now] { return now; });
  ASSERT_EQ(caches.refreshCachedNodeStatus(WSQL_ALL_MALVO), 0);
  EXPECT_NE(hub->getNodeStatusRequest(), nullptr);
  Statements();
  // The refresh's own open reports the lost connection, which drops the hub's path while
  // the request is read.
  double_->Send("status 151");
  ASSERT_EQ(double_->WaitFor("OK status", kSeconds), "OK status 151");
  now = 1200;
  EXPECT_EQ(caches.refreshCachedNodeStatus(WSQL_ALL_MALVO), 151);
  EXPECT_EQ(hub->getNodeStatusRequest(), nullptr);
  EXPECT_EQ(hub->getPathSpecification(), nullptr);
  // Located again, the next refresh makes the request anew.
  Statements();
  hub->setServerPath(address_.c_str(), kHubNode);
  now = 1400;
  EXPECT_EQ(caches.refreshCachedNodeStatus(WSQL_ALL_MALVO), 0);
  EXPECT_EQ(Statements(), std::vector<std::string>{kNodeStatus});
  EXPECT_NE(hub->getNodeStatusRequest(), nullptr);
}

TEST_F(HubCaches, ARequestOnADroppedSharedPathForgetsItsHandles) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  auto select = std::make_unique<DS_SQLSelect>(hub.get(), "SELECT HOST FROM CPU");
  select->setUseSharedPath();
  ASSERT_EQ(select->login(), 0);
  ASSERT_EQ(select->create(), 0);
  ASSERT_EQ(select->open(), 0);
  // Another request's lost connection drops the path (and the requester's objects).
  hub->setGlobalPathStatus(151);
  EXPECT_EQ(select->fetch(), -1);
  EXPECT_EQ(select->getState(), DS_NO_PATH);
  EXPECT_EQ(select->close(), -1);
  select.reset();
  Statements();
}

// The rows sqlite3 prints for the statement, "a|b" each.
std::vector<std::string> SqliteRows(const std::string& db, const std::string& sql) {
  std::vector<std::string> rows;
  auto shellQuoted = [](const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  const std::string command = "sqlite3 " + shellQuoted(db) + " " + shellQuoted(sql);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"sqlite3 did not run"};
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string row(line);
    if (!row.empty() && row.back() == '\n') row.pop_back();
    rows.push_back(row);
  }
  if (pclose(pipe) != 0) rows.push_back("sqlite3 failed");
  return rows;
}

std::vector<std::string> DoubleRows(WSQL_Hub* hub, const std::string& sql) {
  std::vector<std::string> rows;
  DS_SQLSelect select(hub, sql.c_str());
  select.setUseSharedPath();
  if (select.login() != 0 || select.create() != 0 || select.open() != 0) return {"not opened"};
  while (select.fetch() == 0 && rows.size() < 100) {
    std::string row;
    for (int i = 0; i < select.getOutputArea()->header.sqld; ++i) {
      std::string value(select.getOutputArea()->sqlvar[i].sqllen, '\0');
      select.fetch(i, value.data());
      while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
      row += (i == 0 ? "" : "|") + value;
    }
    rows.push_back(row);
  }
  select.close();
  select.drop();
  return rows;
}

std::unique_ptr<WSQL_Table> CpuTable(const char* name) {
  auto table = std::make_unique<WSQL_Table>(name, "CPU", "");
  auto host = std::make_unique<WSQL_Column>("HOST", "Host");
  host->setType(452);
  table->addColumn(std::move(host));
  auto busy = std::make_unique<WSQL_Column>("BUSY", "Busy");
  busy->setType(496);
  table->addColumn(std::move(busy));
  return table;
}

TEST_F(HubCaches, AllNodesTakeTheServersOnlineWithTheApplication) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  struct Case {
    const char* table;
    const char* from;  // the statement behind the column list
  } cases[] = {
      // The hub itself (under its local name) and N2; N3 is offline, N4 lacks KX1.
      {"KX1.CPU", " FROM KX1.CPU AT (\"*HUB\",\"N2\")   WHERE  BUSY > 10"},
      {"KX2.CPU", " FROM KX2.CPU AT (\"N2\",\"N4\")   WHERE  BUSY > 10"},
      // Nobody has the application, or the table names none: no AT list.
      {"KXX.CPU", " FROM KXX.CPU  WHERE  BUSY > 10"},
      {"CPU", " FROM CPU  WHERE  BUSY > 10"},
      // The hub's own tables keep their form.
      {"Y7SRV.CPU", " FROM Y7SRV.CPU WHERE BUSY > 10"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<WSQL_Table> table = CpuTable(c.table);
    WSQL_SqlBuilder builder(table.get(), kHubNode);
    builder.useHub(&hub->getCaches(), "*HUB");
    WSQL_SqlRequest request;
    request.allNodes = true;
    request.filters.push_back({"BUSY", "GT", "10", 0});
    ASSERT_EQ(builder.buildSQL(request), 0) << c.table;
    EXPECT_EQ(builder.text(), std::string("SELECT HOST,BUSY") + c.from) << c.table;
  }
  Statements();
  // The statement as the hub is given it, and its rows as SQLite gives them.
  std::unique_ptr<WSQL_Table> table = CpuTable("KX1.CPU");
  WSQL_SqlBuilder builder(table.get(), kHubNode);
  builder.useHub(&hub->getCaches(), "*HUB");
  WSQL_SqlRequest request;
  request.allNodes = true;
  request.history = true;
  request.parameters.push_back({"NODELIST", "x\"y"});
  request.filters.push_back({"BUSY", "GT", "10", 0});
  ASSERT_EQ(builder.buildSQL(request), 0);
  const std::vector<std::string> rows = DoubleRows(hub.get(), builder.text());
  std::vector<std::string> records;
  EXPECT_EQ(Statements(&records), std::vector<std::string>{builder.text()});
  EXPECT_EQ(records, (std::vector<std::string>{"AT (\"*HUB\",\"N2\")", "HISTORY()",
                                               "SYSTEM.PARMA(\"NODELIST\", \"x\"\"y\", 3)"}));
  EXPECT_EQ(rows, SqliteRows(db_, "SELECT HOST,BUSY FROM CPU WHERE BUSY > 10"));
  EXPECT_EQ(rows, (std::vector<std::string>{"beta|50", "gamma|75"}));
}

TEST_F(HubCaches, StatementsReachTheHubAsBuiltAndAnswerAsSqlite) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  auto table = std::make_unique<WSQL_Table>("KX1.PROC", "Process", "");
  const struct {
    const char* name;
    const char* attribute;
    int type;
  } columns[] = {{"HOST", "Host", 452}, {"LABEL", "Label", 1022}, {"N", "Number", 496}};
  for (const auto& c : columns) {
    auto column = std::make_unique<WSQL_Column>(c.name, c.attribute);
    column->setType(c.type);
    table->addColumn(std::move(column));
  }
  struct Case {
    WSQL_SqlRequest request;
    const char* plain;  // the same question in SQLite's own words
  };
  std::vector<Case> cases(4);
  cases[0].request.filters.push_back({"HOST", "EQ", "b\"e'ta", 0});
  cases[0].plain = "SELECT HOST,LABEL,N FROM PROC WHERE HOST = 'b\"e''ta'";
  cases[1].request.parameters.push_back({"NODELIST", "x"});
  cases[1].request.filters.push_back({"N", "GE", "2", 0});
  cases[1].plain = "SELECT HOST,LABEL,N FROM PROC WHERE N >= 2";
  cases[2].request.history = true;
  cases[2].request.filters.push_back({"LABEL", "LIKE", "%mm%", 0});
  cases[2].plain = "SELECT HOST,LABEL,N FROM PROC WHERE LABEL LIKE '%mm%'";
  cases[3].request.columnNaming = 1;
  cases[3].request.columns = {"Host", "Missing", "Number"};
  cases[3].plain = "SELECT HOST,N FROM PROC";
  Statements();
  for (const Case& c : cases) {
    WSQL_SqlBuilder builder(table.get(), kHubNode);
    builder.useHub(&hub->getCaches(), "*HUB");
    ASSERT_EQ(builder.buildSQL(c.request), 0) << c.plain;
    const std::vector<std::string> rows = DoubleRows(hub.get(), builder.text());
    EXPECT_EQ(Statements(), std::vector<std::string>{builder.text()}) << c.plain;
    EXPECT_EQ(rows, SqliteRows(db_, c.plain)) << builder.text();
    EXPECT_FALSE(rows.empty()) << c.plain;
  }
}

TEST_F(HubCaches, TargetGoesToItsManagingServer) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  std::unique_ptr<WSQL_Table> table = CpuTable("KX1.CPU");
  struct Case {
    const char* target;
    const char* thruNode;
    int status;
    const char* text;
  } cases[] = {
      {"MS8", "", 0, "SELECT HOST,BUSY FROM KX1.CPU AT (\"N2\")  WHERE  BUSY > 10"},
      // A through-node given is kept.
      {"MS8", "N4", 0, "SELECT HOST,BUSY FROM KX1.CPU AT (\"N4\")  WHERE  BUSY > 10"},
      // A managing server offline.
      {"MS9", "", 5, ""},
      // A node that is no list manages itself.
      {"N4", "", 0, "SELECT HOST,BUSY FROM KX1.CPU AT (\"N4\")  WHERE  BUSY > 10"},
      {kHubNode, "", 0, "SELECT HOST,BUSY FROM KX1.CPU WHERE BUSY > 10"},
  };
  for (const Case& c : cases) {
    WSQL_SqlBuilder builder(table.get(), kHubNode);
    builder.useHub(&hub->getCaches(), "*HUB");
    WSQL_SqlRequest request;
    request.target = c.target;
    request.thruNode = c.thruNode;
    request.filters.push_back({"BUSY", "GT", "10", 0});
    const int status = builder.buildSQL(request);
    EXPECT_EQ(status, c.status) << c.target;
    if (status == 0) {
      EXPECT_EQ(builder.text(), c.text) << c.target;
    }
    if (status == 5) {
      EXPECT_TRUE(builder.serverFault());
      EXPECT_EQ(builder.fault(), "Managing system not online");
      EXPECT_EQ(builder.faultDetail(), "N3");
    }
  }
}

}  // namespace

namespace {

// The names of what a load read, and the managing server it gave.
std::vector<std::string> Loaded(WSQL_Hub* hub, const char* sql, int kind, std::string* server) {
  WSQL_RequestRegistry registry;
  WSQL_Request request(hub, nullptr, registry);
  request.InitializeAuxReq(sql);
  if (request.Start() != 0) return {"not started"};
  std::unique_ptr<WSQL_LoadedObjects> loaded = request.GetResults(kind, server, 32);
  request.Done(0);
  if (loaded == nullptr) return {};
  std::vector<std::string> names;
  for (const auto& t : loaded->templates) names.push_back(t->getName() + "=" + t->getState());
  for (const auto& m : loaded->managedObjects)
    names.push_back(m->getName() + "@" + m->getNodeList());
  for (const auto& n : loaded->nodes) names.push_back(n->getName());
  return names;
}

}  // namespace

// The hub's own loads: each kind's objects from its two columns, by the part of their names
// behind the point; members up to the first row of another type, a "V" row's node kept as
// the managing server; none without rows or without the kind's columns.
TEST_F(HubCaches, LoadsTurnRowsIntoTheObjectsOfTheirKind) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  struct Case {
    const char* sql;
    int kind;
    std::vector<std::string> names;
    const char* server;
  } cases[] = {
      {"SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = \"LIST_B\"",
       WSQL_LOAD_NODES,
       {"MS2", "MS3"},
       "LIST_X"},
      // Blank type, a duplicate after its blanks are removed, a name cut to 32 characters.
      {"SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = \"LIST_D\"",
       WSQL_LOAD_NODES,
       {"MS1", "MS5", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
       ""},
      // A NODE beginning with a blank is skipped.
      {"SELECT NAME,NODE FROM Y7SRV.TMANOBJS WHERE TEMPLATE = \"T1\"",
       WSQL_LOAD_MANAGED_OBJECTS,
       {"MO1@LIST_A,LIST_B"},
       ""},
      {"SELECT TEMPLATE, STATE FROM Y7SRV.TTMPLSIT WHERE NAME = \"S1\"",
       WSQL_LOAD_TEMPLATES,
       {"T1=A", "T2=B"},
       ""},
      {"SELECT TEMPLATE, STATE FROM Y7SRV.TTMPLSIT WHERE NAME = \"NONE\"",
       WSQL_LOAD_TEMPLATES,
       {},
       ""},
      {"SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = \"LIST_B\"",
       WSQL_LOAD_TEMPLATES,
       {},
       ""},
      {"SELECT NODE,NODETYPE FROM Y7SRV.TNODELST WHERE NODELIST = \"LIST_B\"",
       WSQL_LOAD_MANAGED_OBJECTS,
       {},
       ""},
  };
  for (const Case& c : cases) {
    std::string server;
    EXPECT_EQ(Loaded(hub.get(), c.sql, c.kind, &server), c.names) << c.sql << " kind " << c.kind;
    EXPECT_EQ(server, c.server) << c.sql;
  }
  // The caches' loads are requests of the engine's registry that leave it when done.
  const size_t registered = WSQL_RequestRegistry::engine().size();
  ASSERT_NE(hub->getCaches().lookupCachedNode("LIST_D"), nullptr);
  EXPECT_EQ(WSQL_RequestRegistry::engine().size(), registered);
  EXPECT_EQ(Names(*hub->getCaches().lookupCachedNode("LIST_D")->getMembers()),
            (std::vector<std::string>{"MS1", "MS5", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}));
}

// The node-status table a request made: a THRUNODE other than the hub's node name becomes
// the managing server the node cache names for it; the hub's own name, a node that
// manages itself and a name the cache cannot route stay as read.
TEST_F(HubCaches, NodeStatusRowsNameTheManagingServerAsThruNode) {
  std::unique_ptr<WSQL_Hub> hub = Hub();
  soaptest::RecordingRequest http;
  WSQL_RequestRegistry registry;
  WSQL_Request request(hub.get(), &http, registry);
  WSQL_RequestDef definition;
  definition.sql.table = "Y7SRV.INODESTS";
  definition.sql.columns = {"NODE", "THRUNODE"};
  ASSERT_EQ(request.InitReq(&definition, "start"), 0) << http.faultString();
  ASSERT_EQ(request.Start(), 0) << http.faultString();
  ASSERT_EQ(request.Fetch("start", 1), 0) << http.faultString();
  request.Done(0);
  std::vector<std::string> thruNodes;
  const std::string body(http.textBuffer()->data(), http.textBuffer()->length());
  for (size_t at = 0; (at = body.find("<THRUNODE>", at)) != std::string::npos;) {
    at += 10;
    thruNodes.push_back(body.substr(at, body.find("</THRUNODE>", at) - at));
  }
  EXPECT_EQ(thruNodes, (std::vector<std::string>{kHubNode, "N2", "N4", "N3", "GONE", "N2"}))
      << body;
}
