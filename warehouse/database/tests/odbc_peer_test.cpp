// The database object and ODBC class against real databases through unixODBC: a private
// PostgreSQL server started by the test and an SQLite file, each with its own ini files,
// the connection parameters as cipher tags in the test's own registry.
#include <algorithm>
#include <cstring>

#include "qtest/child_process.h"
#include "qys/schema.h"
#include "qysdb/odbc_source.h"
#include "qysware/self_statistics.h"
#include "warehouse_peer.h"

namespace {

using whpeer::Engine;
using whpeer::fakeNow;
using whpeer::kAdminPassword;
using whpeer::kPassword;
using whpeer::kUser;

// Adds nothing to the base fixture but a suite name of its own. The members db_, pool_ and dsn_
// and the helpers come from WarehousePeer, and GetParam() tells which engine the run uses, so each
// test below runs once for each database.
class OdbcPeer : public whpeer::WarehousePeer {};

// Copies the names out while the cache lock is held, so the caller can compare them afterwards
// without it. A missing table list gives an empty vector, and sorting makes the result independent
// of the order in which the catalog was read.
std::vector<std::string> TableNames(JQDBCBase& db) {
  std::vector<std::string> names;
  db.acquireCacheLock();
  if (db.getWhTableList() != nullptr)
    for (const auto& table : db.getWhTableList()->records()) names.push_back(table->name());
  db.releaseCacheLock();
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(OdbcPeer, CatalogLoadsWithoutSummaryAndRecycledTables) {
  // Three of the six names must be dropped: WORKLOAD_H and CPU_D for their endings and BIN$X for
  // its start. The other three sit close to the rule: H has no underscore, A_HH has one letter too
  // many, and CPU_X ends in a letter that is not filtered.
  MakeTables({"WORKLOAD_H", "CPU_D", "BIN$X", "CPU_X", "H", "A_HH"});
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  EXPECT_TRUE(db_.isInitialized());
  EXPECT_TRUE(TheDatabaseInitAttempted.load());
  EXPECT_STREQ(kUser, db_.getSchemaName());
  EXPECT_EQ('"', db_.rules().quote);
  EXPECT_EQ((std::vector<std::string>{"A_HH", "CPU_X", "H", "WAREHOUSEID", "WAREHOUSELOG"}),
            TableNames(db_))
      << "the control tables are made by the first initialisation";
  // The lock stays held for as long as the raw table and column pointers from the cached list are
  // in use.
  db_.acquireCacheLock();
  JQWhTable* cpu = db_.getWhTableList()->queryTable("CPU_X");
  ASSERT_NE(nullptr, cpu);
  ASSERT_NE(nullptr, cpu->getColumnList());
  ASSERT_NE(nullptr, cpu->getColumnList()->queryColumn("ORIGINNODE"));
  EXPECT_EQ(32, cpu->getColumnList()->queryColumn("ORIGINNODE")->getSize());
  EXPECT_NE(nullptr, cpu->getColumnList()->queryColumn("VALUE"));
  db_.releaseCacheLock();
  // isNUll answers with a status, not a truth value: 0 for an open connection, as here, and 212
  // for a closed one, as the failure tests below expect.
  EXPECT_EQ(0u, cnx->isNUll());
  db_.releaseCnx(cnx);
  EXPECT_EQ(cnx, pool_->getCnx()) << "the open connection goes back to the pool";
  EXPECT_EQ(0u, cnx->isNUll());
}

TEST_P(OdbcPeer, TypeTableOfTheDriver) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  const JQSQLRules& r = db_.rules();
  std::map<int, std::string> expected;
  if (GetParam() == Engine::PostgreSQL) {
    EXPECT_EQ(JQSQLEngine::PostgreSQL, r.engine);
    EXPECT_EQ(63, r.maxTableNameLength);
    expected = {{QYS_SLOT_CHAR, "char"},       {QYS_SLOT_INTEGER, "int4"},
                {QYS_SLOT_NUMERIC, "numeric"}, {QYS_SLOT_SMALLINT, "int2"},
                {QYS_SLOT_FLOAT, "float8"},    {QYS_SLOT_DOUBLE, "float8"},
                {QYS_SLOT_VARCHAR, "varchar"}, {QYS_SLOT_LONGVARCHAR, "text"},
                {QYS_SLOT_DECIMAL, "numeric"}, {QYS_SLOT_TINYINT, "int2"},
                {QYS_SLOT_NCHAR, "char"},      {QYS_SLOT_NVARCHAR, "varchar"},
                {QYS_SLOT_NTEXT, "text"}};
  } else {
    EXPECT_EQ(JQSQLEngine::SQLite, r.engine);
    EXPECT_EQ(255, r.maxTableNameLength);
    // The upper-case NUMERIC comes from JQSQLSetDatatypeSpecificInfo, which writes it for SQLite
    // even when no type row was given; sql_text_test.cpp checks that step by itself.
    expected = {{QYS_SLOT_CHAR, "char"},       {QYS_SLOT_INTEGER, "integer"},
                {QYS_SLOT_NUMERIC, "NUMERIC"}, {QYS_SLOT_SMALLINT, "smallint"},
                {QYS_SLOT_FLOAT, "float"},     {QYS_SLOT_DOUBLE, "numeric"},
                {QYS_SLOT_VARCHAR, "varchar"}, {QYS_SLOT_LONGVARCHAR, "text"},
                {QYS_SLOT_DECIMAL, ""},        {QYS_SLOT_TINYINT, "tinyint"},
                {QYS_SLOT_NCHAR, "char"},      {QYS_SLOT_NVARCHAR, "varchar"},
                {QYS_SLOT_NTEXT, "text"}};
  }
  for (const auto& [slot, name] : expected) EXPECT_EQ(name, r.typeNames[slot]) << "slot " << slot;
  EXPECT_EQ(16, r.charLimit);
  EXPECT_EQ(r.charLimit, r.ncharLimit);
  EXPECT_EQ(r.varcharMaximum, r.nvarcharMaximum);
}

TEST_P(OdbcPeer, CreatedTableReadsBack) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  // The double quote inside the name exercises escaping: quoted statements have to write it as
  // "Quote""Table", while the catalog and the cache know the name with a single one.
  ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "", "Quote\"Table");
  struct Spec {
    const char* name;
    int16_t ds;
    int16_t length;
    int16_t scale;
  } specs[] = {{"ORIGINNODE", 452, 32, 0}, {"WRITETIME", 452, 16, 0}, {"Value", 496, 4, 0},
               {"Short", 500, 2, 0},       {"Ratio", 496, 4, 2},      {"Real", 480, 4, 0},
               {"Big", 1000, 8, 0},        {"Wide", 1022, 100, 0},    {"Long", 452, 20000, 0},
               {"Say \"hi\"", 452, 8, 0}};
  // Each column starts where the one before it ends: 0, 32, 48, 52, 54, 58, 62, 70, 170 and 20170.
  // The row ends at 20178, which still fits the 16-bit offset; another column as long as "Long"
  // would not.
  int16_t offset = 0;
  for (const Spec& s : specs) {
    ASSERT_EQ(0u, schema.describeProperty(0, s.ds, 0, "Quote\"Table", s.name, "APP", "", s.name,
                                          s.length, s.scale, 0, offset));
    offset = static_cast<int16_t>(offset + s.length);
  }
  JQExporterBase reporter;
  // Has to come before the builders: it gives each column the outputName that they write into the
  // statements. Here the properties' own names are short enough to be kept, quotes and blank
  // included.
  ASSERT_EQ(0u, JQSQLTranslateColumns(reporter, db_.rules(), &schema, "node", nullptr));
  std::string text;
  auto table = std::make_unique<JQWhTable>(db_.getSchemaName(), schema.getOutputTableName());
  ASSERT_EQ(0u, JQSQLBuildCreateTable(reporter, db_.rules(), &schema, &text, table.get())) << text;
  ASSERT_EQ(0u, db_.execDirect(text.c_str(), cnx, JQSQLStatement::CreateTable)) << text;
  // The same text is sent again, so it must fail. The status depends on the statement kind passed
  // in as well as on the error: 203 means that the object is already there, 219 is a plain
  // failure.
  JQXCode again = db_.execDirect(text.c_str(), cnx, JQSQLStatement::CreateTable);
  EXPECT_EQ(GetParam() == Engine::PostgreSQL ? 203u : 219u, again)
      << "PostgreSQL names the existing table; SQLite's catalog is asked before the statement";
  EXPECT_EQ(219u, db_.execDirect(text.c_str(), cnx, JQSQLStatement::Other))
      << "no other statement shows it";

  // The new object carries just the schema and the table name, so the columns found below can come
  // only from the database. The move hands the object over to the cache, which is why it is looked
  // up again with queryTable instead of being used directly.
  auto readBack = std::make_unique<JQWhTable>(db_.getSchemaName(), "Quote\"Table");
  db_.acquireCacheLock();
  ASSERT_EQ(0u, db_.addTableToCache(cnx, std::move(readBack)));
  JQWhTable* cached = db_.getWhTableList()->queryTable("Quote\"Table");
  ASSERT_NE(nullptr, cached);
  for (const Spec& s : specs)
    EXPECT_NE(nullptr, cached->getColumnList()->queryColumn(s.name)) << s.name;
  db_.releaseCacheLock();

  std::string insert;
  ASSERT_EQ(0u, JQSQLBuildInsertAll(reporter, db_.rules(), &schema, &insert));
  void* stmt = nullptr;
  // The statement is prepared and never executed, so the table stays empty. The handle belongs to
  // the caller and has to be freed on the same connection.
  ASSERT_EQ(0u, db_.SQL_Prepare(insert.c_str(), &stmt, cnx)) << insert;
  db_.SQL_FreeStmt(stmt, cnx);
}

TEST_P(OdbcPeer, NamesAtTheDriversLimit) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  size_t limit = db_.rules().maxTableNameLength;
  JQExporterBase reporter;
  // The limit is what the driver reported, 63 for PostgreSQL and 255 for SQLite, so the lengths
  // tried are 63 and 64 or 255 and 256.
  for (size_t length : {limit, limit + 1}) {
    std::string name(length, 'N');
    ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "", name.c_str());
    ASSERT_EQ(0u,
              schema.describeProperty(0, 452, 0, name.c_str(), "C", "APP", "", "C", 8, 0, 0, 0));
    // The translate steps are not run here, so the output names they would fill are set by hand.
    schema.columns().front()->outputName = "C";
    schema.setOutputTableName(name.c_str());
    std::string text;
    JQXCode status = JQSQLBuildCreateTable(reporter, db_.rules(), &schema, &text, nullptr);
    if (length == limit) {
      ASSERT_EQ(0u, status);
      EXPECT_EQ(0u, db_.execDirect(text.c_str(), cnx, JQSQLStatement::CreateTable)) << text;
    } else {
      // One character too many is refused while the text is being built. The database is not
      // asked, and the empty text leaves nothing that could be run by mistake.
      EXPECT_EQ(91u, status);
      EXPECT_EQ("", text);
    }
  }
}

TEST_P(OdbcPeer, FailedAttemptsWaitForTheirTurn) {
  // Each engine needs its own way to fail. PostgreSQL rejects the wrong password, but SQLite
  // ignores passwords, so there the data source name is changed and the password stays right.
  if (GetParam() == Engine::PostgreSQL)
    StoreParameters(dsn_, "not-the-password");
  else
    StoreParameters("QysLiteGone", kPassword);
  qtest::TraceCapture trace("ALL");
  JQCnxBase* cnx = Reserved();
  EXPECT_EQ(212u, db_.initializeDatabase(cnx));
  EXPECT_FALSE(db_.isInitialized());
  EXPECT_EQ(212u, cnx->isNUll()) << "a failed attempt closes its connection";
  EXPECT_EQ(nullptr, db_.getWhTableList());
  EXPECT_EQ(0, db_.dbState());
  EXPECT_TRUE(trace.Has("Initialization with Datasource \"" +
                        std::string(GetParam() == Engine::PostgreSQL ? dsn_ : "QysLiteGone") +
                        "\" failed. A retry will be attempted in 10 minute(s). "))
      << trace.Text();
  int attempts = trace.Count("Attempt to connect with ODBC Datasource");
  EXPECT_EQ(1, attempts);

  // The gate compares the clock with the time of the last state change. At 10 s it is still closed
  // and answers 303 without connecting; one second later it lets a real attempt through, which
  // fails with 212 again.
  fakeNow += 10;
  EXPECT_EQ(303u, db_.initializeDatabase(cnx)) << "no more than 10 s after the state change";
  EXPECT_EQ(attempts, trace.Count("Attempt to connect with ODBC Datasource"))
      << "the database was not touched";
  fakeNow += 1;
  EXPECT_EQ(212u, db_.initializeDatabase(cnx));
  EXPECT_EQ(attempts + 1, trace.Count("Attempt to connect with ODBC Datasource"));
  // The clock now stands 89 s before the first attempt (10 + 1 - 100), so the elapsed time is
  // negative. Counting that as "no more than 10 s" would keep the gate shut until the clock had
  // caught up.
  fakeNow -= 100;
  EXPECT_EQ(212u, db_.initializeDatabase(cnx)) << "a clock moved back lets the attempt through";

  for (const char* secret : {kPassword, "not-the-password", kAdminPassword})
    EXPECT_EQ(std::string::npos, trace.Text().find(secret)) << secret;
  EXPECT_EQ(std::string::npos, trace.Text().find(std::string("User \"") + kUser))
      << "the user id is masked";
  for (const char* secret : {kPassword, "not-the-password"})
    EXPECT_EQ(std::vector<std::string>{}, FilesHolding(secret)) << secret;
}

TEST_P(OdbcPeer, RightPasswordAfterAWrongOne) {
  StoreParameters(dsn_, "not-the-password");
  JQCnxBase* cnx = Reserved();
  // SQLite files take no password: the attempt goes through whatever is stored.
  EXPECT_EQ(GetParam() == Engine::PostgreSQL ? 212u : 0u, db_.initializeDatabase(cnx));
  // The old session is closed before another object takes over the same connection, so that the
  // success below is the work of the new object and the new password.
  db_.disconnectDatasource(cnx);
  JQODBC fresh;
  // TheDBCBase is a global pointer to the database object in use. It is pointed back at db_ at the
  // end of the test, because fresh is destroyed there and the pointer would dangle.
  TheDBCBase = &fresh;
  StoreParameters(dsn_, kPassword);
  fakeNow += 60;
  EXPECT_EQ(0u, fresh.initializeDatabase(cnx));
  EXPECT_EQ(0u, fresh.initializeDatabase(cnx)) << "an initialised object answers at once";
  fresh.disconnectDatasource(cnx);
  TheDBCBase = &db_;
}

// A connect on a connection that is already open closes the old session first: the
// database holds one session for it, and the connection still works and closes.
TEST_P(OdbcPeer, ConnectingAnOpenConnectionClosesTheOldSession) {
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  // Asks the server itself how many sessions kUser has. The answer keeps the line feed of the
  // client's output, so one session reads "1\n"; a failed query gives "?", which matches no
  // expected count.
  auto sessions = [&] {
    std::optional<std::string> count = pg_.Psql(
        std::string("SELECT count(*) FROM pg_stat_activity WHERE usename = '") + kUser + "'");
    EXPECT_TRUE(count);
    return count.value_or("?");
  };
  if (GetParam() == Engine::PostgreSQL) {
    EXPECT_EQ("1\n", sessions());
  }
  // If a reconnect left the old session open, the count after these three rounds would be 4
  // instead of 1.
  for (int again = 0; again < 3; ++again) ASSERT_EQ(0u, db_.connectDatasource(cnx));
  if (GetParam() == Engine::PostgreSQL) {
    EXPECT_EQ("1\n", sessions());
  }
  EXPECT_EQ(0u, db_.execDirect("CREATE TABLE \"AGAIN\" (\"A\" INTEGER)", cnx));
  // 212 is the expected answer of a disconnect: it reports the state the connection is in
  // afterwards, the same value that isNUll gives next.
  EXPECT_EQ(212u, db_.disconnectDatasource(cnx));
  EXPECT_EQ(212u, cnx->isNUll());
  // Polls up to 100 times with 50 ms between the queries, about 5 s at the longest, and goes on as
  // soon as the count is 0. SQLite has no server to ask.
  if (GetParam() == Engine::PostgreSQL) {
    // The server ends a closed session a moment after the client leaves.
    for (int wait = 0; wait < 100 && sessions() != "0\n"; ++wait) usleep(50'000);
    EXPECT_EQ("0\n", sessions());
  }
  pool_->returnCnx(cnx);
}

// The proxy's database test: with the retry gate closed it only reports; once the gate
// opens it initialises, connects afresh and records the state the sample shows.
TEST_P(OdbcPeer, DatabaseTestAndTheDatabaseSample) {
  RevOduZud statistics;
  TheSelfStatistics = &statistics;
  if (GetParam() == Engine::PostgreSQL)
    StoreParameters(dsn_, "not-the-password");
  else
    StoreParameters("QysLiteGone", kPassword);
  qtest::TraceCapture trace("ALL");
  JQCnxBase* cnx = Reserved();
  EXPECT_EQ(212u, db_.initializeDatabase(cnx));
  db_.releaseCnx(cnx);
  EXPECT_EQ(0, statistics.getDBState());
  int attempts = trace.Count("Attempt to connect with ODBC Datasource");

  // fakeNow has not moved since the failed attempt, so the retry gate is still closed and the
  // count of connect attempts must stay the same.
  statistics.testDBConnection();
  EXPECT_EQ(1, trace.Count("testDatabaseConnection failed"));
  EXPECT_EQ(attempts, trace.Count("Attempt to connect with ODBC Datasource"))
      << "the connection is left alone";
  EXPECT_EQ(212u, cnx->isNUll());
  EXPECT_FALSE(FilesHolding("testDatabaseConnection failed").empty()) << "event 11 is logged";

  StoreParameters(dsn_, kPassword);
  // The clock is still not moved. The new object has no failed attempt behind it, so nothing holds
  // it back and the right password is tried at once.
  JQODBC fresh;
  TheDBCBase = &fresh;
  statistics.testDBConnection();
  EXPECT_EQ(1, statistics.getDBState());
  EXPECT_EQ(0u, cnx->isNUll()) << "the test leaves a connected connection in the pool";
  // Keeps the raw bytes of a single delivered row and ignores calls with any other count. The row
  // is assigned, not appended, so the second getDBConf below replaces the first result.
  struct Collected : QYSRowRequest {
    int AddData(char* rows, int count) override {
      if (count == 1) row.assign(rows, kQYSDBINFORow);
      return 0;
    }
    std::string row;
  } sample;
  statistics.getDBConf(&sample);
  ASSERT_EQ(static_cast<size_t>(kQYSDBINFORow), sample.row.size());
  // Cuts a blank-padded field out of the row. For a field of blanks find_last_not_of gives npos,
  // and npos + 1 wraps to 0, so the result is empty.
  auto text = [&](int offset, int width) {
    std::string field = sample.row.substr(static_cast<size_t>(offset), static_cast<size_t>(width));
    return field.substr(0, field.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(GetParam() == Engine::PostgreSQL ? "PostgreSQL" : "SQLite", text(68, 128));
  EXPECT_FALSE(text(276, 64).empty()) << "the driver's name";
  EXPECT_EQ(dsn_, text(352, 32));
  EXPECT_EQ("N/A", text(384, 256));
  int32_t connected = 0;
  // The flag is copied out with memcpy because a position inside a string's bytes need not be
  // aligned for an int32_t.
  std::memcpy(&connected, sample.row.data() + 1280, 4);
  EXPECT_EQ(1, connected);
  for (const char* secret : {kPassword, "not-the-password"}) {
    EXPECT_EQ(std::string::npos, sample.row.find(secret));
    for (const ErrorInfo& error : statistics.validErrors())
      EXPECT_EQ(std::string::npos, error.message.find(secret)) << error.message;
  }
  if (GetParam() == Engine::PostgreSQL) {
    // The database goes away: the next test finds no connection and records it down.
    pg_.Stop();
    // 660 s take the clock past the 10 minutes that the failure message announces, so the retry
    // gate cannot be what stops this test.
    fakeNow += 11 * 60;
    statistics.testDBConnection();
    EXPECT_EQ(0, statistics.getDBState());
    EXPECT_EQ("Database connection failed", statistics.getLastErrorMsg());
    statistics.getDBConf(&sample);
    std::memcpy(&connected, sample.row.data() + 1280, 4);
    EXPECT_EQ(0, connected);
  }
  // Both globals point at objects of this test and have to be reset before those objects are
  // destroyed.
  TheSelfStatistics = nullptr;
  TheDBCBase = &db_;
  fresh.disconnectDatasource(cnx);
}

// The command a new user runs: the password from standard input, never the command line.
// A fresh database object reads what it stored and connects; the password is in no file.
TEST_P(OdbcPeer, StoredCredentialsLetTheProxyIn) {
  // Wrong values are stored first, so the connect below can succeed only if the command has
  // replaced them.
  StoreParameters("NoSuchSource", "not-the-password");
  // A folder without a key file: the command makes the key.
  const std::string keys = dir_ + "/new-keys";
  ASSERT_EQ(0, mkdir(keys.c_str(), 0700));
  // Set before the child starts, so that the command works in this folder; the key file found
  // there afterwards shows that it did.
  setenv("KEYFILE_DIR", keys.c_str(), 1);
  qtest::ChildProcess store({QYS_STORE_CREDENTIALS, dsn_, kUser}, {}, dir_);
  std::string out;
  store.Exchange(std::string(kPassword) + "\n", &out, 30);
  ASSERT_EQ(0, store.Finish(30)) << out;
  EXPECT_NE(std::string::npos, out.find("\"" + dsn_ + "\"")) << out;
  EXPECT_EQ(std::string::npos, out.find(kPassword));
  EXPECT_TRUE(std::filesystem::exists(keys + "/KAES256.ser"));
  JQODBC fresh;
  TheDBCBase = &fresh;
  JQCnxBase* cnx = Reserved();
  EXPECT_EQ(0u, fresh.initializeDatabase(cnx));
  EXPECT_STREQ(dsn_.c_str(), fresh.getDatasourceName());
  fresh.releaseCnx(cnx);
  fresh.disconnectDatasource(cnx);
  TheDBCBase = &db_;
  EXPECT_EQ(std::vector<std::string>{}, FilesHolding(kPassword));
  // Leaving out the user name is a usage error, which the command reports with exit code 2.
  qtest::ChildProcess usage({QYS_STORE_CREDENTIALS, dsn_}, {}, dir_);
  usage.Exchange("", &out, 30);
  EXPECT_EQ(2, usage.Finish(30));
}

// A SELECT of many wide text columns as the notification mailer runs it: 128 CHAR(254)
// columns (a row of 32,640 bytes) read back as the database's own client shows them;
// all 250 do not fit a row and are refused with an error that says so, before anything
// is bound.
TEST_P(OdbcPeer, WideSelectReadsBackOrIsRefusedClearly) {
  std::string columns, values, firstColumns;
  for (int i = 1; i <= 250; ++i) {
    const std::string name = "c" + std::to_string(i);
    columns += (i > 1 ? ", " : "") + name + " CHAR(254)";
    // Value i is "value i " followed by (i % 7) * 30 letters: 30 for column 1, 180 for column 6,
    // none for column 7. The longest has 190 characters, so nothing is cut at 254, and the
    // changing lengths would show a column read from the wrong place.
    values += std::string(i > 1 ? ", " : "") + "'value " + std::to_string(i) + " " +
              std::string(static_cast<size_t>(i % 7) * 30, 'x') + "'";
    if (i <= 128) firstColumns += (i > 1 ? ", " : "") + name;
  }
  // The table is not created through kUser's connection, so PostgreSQL needs the grant before
  // kUser may read it. SQLite has no GRANT statement.
  std::string grant = GetParam() == Engine::PostgreSQL
                          ? " GRANT SELECT ON wide TO " + std::string(kUser) + ";"
                          : "";
  Sql("CREATE TABLE wide (" + columns + "); INSERT INTO wide VALUES (" + values + ");" + grant);
  JQCnxBase* cnx = Reserved();
  ASSERT_EQ(0u, db_.initializeDatabase(cnx));
  db_.releaseCnx(cnx);
  std::string expected = Sql("SELECT " + firstColumns + " FROM wide;");
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();

  JQExporterParameters parameters;
  JQODBCSource source(&parameters);
  ASSERT_EQ(0u, source.initInstance());
  ASSERT_EQ(0u,
            source.specifySQL("APPL", "WIDE", ("SELECT " + firstColumns + " FROM wide").c_str()));
  ColumnSchema* schema = nullptr;
  ASSERT_EQ(0u, source.open(&schema));
  ASSERT_NE(nullptr, schema);
  ASSERT_EQ(128u, schema->columns().size());
  ASSERT_EQ(0u, source.fetch());
  std::string read;
  // A value may fill its buffer without a terminating NUL, so strnlen stops at dataLength. The
  // blanks that pad a CHAR column are then removed.
  for (const JQExporterColumn* c : schema->columns()) {
    std::string value(
        reinterpret_cast<const char*>(c->inputData),
        strnlen(reinterpret_cast<const char*>(c->inputData), static_cast<size_t>(c->dataLength)));
    value.erase(value.find_last_not_of(' ') + 1);
    read += (read.empty() ? "" : "|") + value;
  }
  std::string shown;
  // Splits the client's line at '|' and trims each field as above, since one engine pads CHAR
  // values and the other does not. For "a|b" the fields start at 0 and 2; the last one ends at the
  // string's size because min replaces npos, and the next start, 4, ends the loop.
  for (size_t at = 0; at <= expected.size();) {
    size_t end = std::min(expected.find('|', at), expected.size());
    std::string value = expected.substr(at, end - at);
    value.erase(value.find_last_not_of(' ') + 1);
    shown += (shown.empty() ? "" : "|") + value;
    at = end + 1;
  }
  EXPECT_EQ(shown, read);
  EXPECT_EQ(JQX_EndOfData, source.fetch());
  EXPECT_EQ(0u, source.close(0));

  qtest::TraceCapture trace("ALL");
  ASSERT_EQ(0u, source.specifySQL(nullptr, nullptr, "SELECT * FROM wide"));
  EXPECT_EQ(JQX_NoProperties, source.open(&schema));
  // Each column takes 254 bytes and a terminator, so 128 of them need 32640 bytes and 129 need
  // 32895, which is over 32767. The message therefore names column 129, although 121 more follow
  // it.
  EXPECT_EQ(1, trace.Count("row is wider than 32767 bytes from column 129 (\"c129\")"));
  EXPECT_EQ(0u, source.close(0));
  // Nothing stays reserved.
  JQCnxBase* a = Reserved();
  // A connection kept by the source after the refused open would be missing from the pool here.
  JQCnxBase* b = Reserved();
  EXPECT_NE(nullptr, b);
  pool_->returnCnx(a);
  pool_->returnCnx(b);
}

INSTANTIATE_TEST_SUITE_P(Databases, OdbcPeer, ::testing::Values(Engine::PostgreSQL, Engine::SQLite),
                         [](const auto& info) {
                           // Names the runs by engine, as in
                           // Databases/OdbcPeer.NamesAtTheDriversLimit/SQLite. GoogleTest would
                           // otherwise number them, and it accepts just letters and digits in
                           // these suffixes.
                           return info.param == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
