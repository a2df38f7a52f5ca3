// The ODBC provider against real databases through unixODBC: a private PostgreSQL server
// (psqlodbc) and a SQLite file (libsqliteodbc). Collections are compared with the rows
// the statements give; connects, driver types and the error display with what the
// drivers report; and no file or row of the run holds the password.
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>

#include "odbc_fixture.h"
#include "qbscore/cry.h"
#include "qtest/child_process.h"
#include "xdpudp/storage.h"

namespace qavengine::odbc::testing {
namespace {

// Collects rows from a live PostgreSQL server and a SQLite file through the engine and compares
// them with the rows each statement should give. A test compiles a small metafile into a source
// entry, connects it, runs one collection, and then reads the text rows that the data-collector
// link left in the shared RowSink. Collect clears that sink first, so its content belongs to the
// latest collection and has to be read before the next one. The PostgreSQL tables are made once
// for the suite and shared by its tests, so a test must leave their values as it found them. Other
// tests cover logons, driver types, lost connections and the server task, which runs on its own
// thread and is watched by polling the sink.
std::vector<Row> Rows(std::initializer_list<Row> rows) { return rows; }

class PostgresCollectionTest : public OdbcPeerTest {
 protected:
  // Runs once before the suite's first test. The calls are chained with &&, so ready_ becomes true
  // only when all the steps worked, and a step after a failed one isn't tried. The order matters:
  // the words table goes into the latin database, which must exist by then. CREATE DATABASE has a
  // call of its own because PostgreSQL refuses it inside a transaction block.
  static void SetUpTestSuite() {
    OdbcPeers& peers = OdbcPeers::Get();
    if (!peers.failure().empty()) return;
    std::string big;
    // Gives ",0 AS c0" up to ",599 AS c599". After the leading id column, c0 is column 2, c510 is
    // column 512 and c511 is column 513, which is why the wide case below expects 510 for c510 but
    // 0 for c511.
    for (int i = 0; i < 600; ++i) big += ',' + std::to_string(i) + " AS c" + std::to_string(i);
    ready_ = peers.postgres()
                 .Psql(
                     "CREATE TABLE one(x int); INSERT INTO one VALUES (1);"
                     "CREATE TABLE items(id int, name text, n bigint, note text);"
                     "INSERT INTO items VALUES (1,'one',10,'a'),(2,'two',20,NULL),"
                     "(3,'three',30,'c'),(4,'four',40,'d'),(5,'five',50,'e');"
                     "CREATE TABLE holes(id int, name text, n int, note text);"
                     "INSERT INTO holes VALUES (1,NULL,1,'x'),(2,'kept',NULL,NULL);"
                     "CREATE TABLE many AS SELECT g AS id FROM generate_series(1,250) g;"
                     "CREATE TABLE wide AS SELECT 1 AS id" +
                     big +
                     ";"
                     "CREATE FUNCTION setof_items() RETURNS SETOF items "
                     "LANGUAGE sql AS 'SELECT * FROM items ORDER BY id';")
                 .has_value() &&
             peers.postgres()
                 .Psql(
                     "CREATE DATABASE latin ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
                     "TEMPLATE template0")
                 .has_value() &&
             peers.postgres()
                 .Psql(
                     "CREATE TABLE words(w text);"
                     "INSERT INTO words VALUES ('caf' || chr(233) || ' ' || chr(252) || 'ber');",
                     "latin")
                 .has_value();
  }
  // A fatal failure in the base SetUp returns only from that function, so this assertion is still
  // reached. Either failure keeps the test body from running, while TearDown runs all the same.
  void SetUp() override {
    OdbcPeerTest::SetUp();
    ASSERT_TRUE(ready_) << "the tables could not be made";
  }
  // Compiles a one-table metafile with the test user's logon and connects it. The result is null
  // only when the compile failed; a failed connect is recorded as a test failure but the source
  // still comes back, so callers check for null alone. A non-empty extra is appended after the
  // password with a space, as in "PSWD=... CODEPAGE=ISO-8859-1".
  SourceEntry* Source(const std::string& sql, const std::vector<std::string>& attributes,
                      const std::string& extra = "", const std::string& dsn = "pg",
                      const std::string& table = "//NAME T P 60") {
    SourceEntry* source = Compile(table,
                                  "//SOURCE ODBC " + dsn + " USER=" + kUser + " PSWD=" + kPassword +
                                      (extra.empty() ? "" : " " + extra),
                                  sql, attributes);
    EXPECT_NE(source, nullptr) << sql;
    if (source != nullptr)
      EXPECT_EQ(Connect(source), 0) << source->ODBCmonitorEntry->lastSQLmessage;
    return source;
  }
  // Static because each test gets a new fixture object, while the tables are made once for all of
  // them.
  static inline bool ready_ = false;
};

// One statement with its row limit and the expected outcome, used by the PostgreSQL and the SQLite
// tests. The result tells how the collection ended: SQL_NO_DATA when the rows ran out, 0 when the
// row limit stopped it first. The table line is the last member so that a case can omit it and
// take the default.
struct CollectionCase {
  const char* what;
  const char* sql;
  std::vector<std::string> attributes;
  int maxRows;
  int16_t result;
  std::vector<Row> rows;
  const char* table = "//NAME T K 60";  // a Key table, whose KEY attributes count
};

TEST_F(PostgresCollectionTest, RowsOfStatements) {
  // The 511 characters expected from a 600-character column when the attribute, at 1000, has room
  // for more.
  const std::string big(511, 'x');
  // Expected rows list the attributes in the order the metafile declares them, not in column
  // order: the case with X and A expects X first although its value comes from the second column.
  // Numbers outside the attribute's range are expected at the nearest bound, so 5000000000 becomes
  // 2147483647 and 70000 becomes 32767 in two bytes. The limits differ on purpose: 3 of 5 rows
  // ends with 0, while 100 for two rows ends with SQL_NO_DATA.
  const CollectionCase cases[] = {
      {"all rows",
       "//SQL SELECT name, n FROM items WHERE id < 3 ORDER BY id",
       {"Name D 16 KEY", "N C 999999"},
       100,
       SQL_NO_DATA,
       Rows({{"Name=one", "N=10"}, {"Name=two", "N=20"}})},
      {"maxRows 3 of 5",
       "//SQL SELECT name FROM items ORDER BY id",
       {"Name D 16"},
       3,
       0,
       Rows({{"Name=one"}, {"Name=two"}, {"Name=three"}})},
      {"maxRows 0", "//SQL SELECT name FROM items", {"Name D 16"}, 0, 0, {}},
      {"no rows",
       "//SQL SELECT name FROM items WHERE id > 99",
       {"Name D 16"},
       100,
       SQL_NO_DATA,
       {}},
      {"NULL key skips the row, NULL values take defaults",
       "//SQL SELECT name, n, note FROM holes ORDER BY id",
       {"Name D 16 KEY", "N C 999999", "Note D 8"},
       100,
       SQL_NO_DATA,
       Rows({{"Name=kept", "N=0", "Note= "}})},
      {"a column named by its position",
       "//SQL SELECT 'first' AS a, 'second' AS \"2\" FROM one",
       {"X D 8", "A D 8"},
       100,
       SQL_NO_DATA,
       Rows({{"X=second", "A=first"}})},
      {"a column name with invalid characters",
       "//SQL SELECT 'v' AS \"b(c)\" FROM one",
       {"b_c_ D 8"},
       100,
       SQL_NO_DATA,
       Rows({{"b_c_=v"}})},
      {"600 characters: 511 read, then the attribute's size",
       "//SQL SELECT repeat('x', 600) AS v, repeat('y', 600) AS w FROM one",
       {"V D 1000", "W D 20"},
       100,
       SQL_NO_DATA,
       Rows({{"V=" + big, "W=" + std::string(20, 'y')}})},
      {"an int8 beyond 32 bits is held to the bound, and beyond 16 bits for a 2-byte attribute",
       "//SQL SELECT 5000000000::int8 AS n, -5000000000::int8 AS m, 70000 AS s FROM one",
       {"N C 999999", "M G 999999", "S G 99"},
       100,
       SQL_NO_DATA,
       Rows({{"N=2147483647", "M=-2147483648", "S=32767"}})},
      {"a set-returning function called as a procedure",
       "//SQL PROC=setof_items",
       {"Name D 16", "N C 999999"},
       2,
       0,
       Rows({{"Name=one", "N=10"}, {"Name=two", "N=20"}})},
      {"600 columns of which 512 are read",
       "//SQL SELECT * FROM wide",
       {"c510 C 9999", "c511 C 9999", "c599 C 9999"},
       100,
       SQL_NO_DATA,
       Rows({{"c510=510", "c511=0", "c599=0"}})},
  };
  for (const CollectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    SourceEntry* source = Source(c.sql, c.attributes, "", "pg", c.table);
    // Source has already recorded the failure, so the remaining cases still run.
    if (source == nullptr) continue;
    // Collect has to come before the row comparison, since it empties the sink of the previous
    // case's rows and fills it again.
    EXPECT_EQ(Collect(source, c.maxRows), c.result);
    EXPECT_EQ(RowSink::Instance().Rows(), c.rows);
  }
}

TEST_F(PostgresCollectionTest, StatementWithoutResultSetAndFailures) {
  SourceEntry* update = Source("//SQL SELECT name FROM items", {"Name D 16"});
  ASSERT_NE(update, nullptr);
  // The source is compiled and connected with a SELECT, then its statement is exchanged for one
  // without a result set. The old text is released and the new one allocated with the engine's
  // storage functions, because the entry keeps the pointer after this test is done with it.
  QAV0_FreeStorage(&update->ODBCmonitorEntry->pSQLstatement);
  // Setting note to itself leaves the values unchanged, so other tests on items still see the same
  // data.
  const std::string text = "UPDATE items SET note = note";
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  memcpy(copy, text.data(), text.size());
  update->ODBCmonitorEntry->pSQLstatement = copy;
  EXPECT_EQ(Collect(update, 100), 0);
  EXPECT_TRUE(RowSink::Instance().Rows().empty());

  SourceEntry* missing = Source("//SQL SELECT name FROM no_such_table", {"Name D 16"});
  ASSERT_NE(missing, nullptr);
  // A statement that fails in the server is not a lost connection: 42P01 is PostgreSQL's state for
  // an undefined table, and ConnectionError stays 0. The statement handle must be null afterwards,
  // which shows that the failed collection gave it back.
  EXPECT_EQ(Collect(missing, 100), SQL_ERROR);
  EXPECT_STREQ(missing->ODBCmonitorEntry->lastSQLstate, "42P01");
  EXPECT_NE(std::string(missing->ODBCmonitorEntry->lastSQLmessage).find("no_such_table"),
            std::string::npos);
  EXPECT_EQ(missing->ODBCmonitorEntry->ConnectionError, 0);
  EXPECT_EQ(missing->ODBCmonitorEntry->statementHandle, nullptr);
}

TEST_F(PostgresCollectionTest, PauseEveryTenthOfTheRowLimit) {
  SourceEntry* source = Source("//SQL SELECT id FROM many ORDER BY id", {"Id C 9999"});
  ASSERT_NE(source, nullptr);
  // The clock starts after the connect, so logon time can't make up for missing pauses. Only a
  // lower bound is checked, because a busy machine may take longer.
  auto start = std::chrono::steady_clock::now();
  // The limit equals the number of rows, and the end of the data is still expected to be reported,
  // unlike a limit of 3 on five rows, which gives 0.
  EXPECT_EQ(Collect(source, 250), SQL_NO_DATA);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(RowSink::Instance().Rows().size(), 250u);
  // Every 25th row: ten pauses of 50 ms.
  EXPECT_GE(took, std::chrono::milliseconds(500));
}

// Runs once with one key attribute and once with two. In the second run K is 'a' in both rows and
// only J differs, so a lookup that compared just the first key would find one copy instead of two.
TEST_F(PostgresCollectionTest, KeyedRatesKeepOneCopyPerKey) {
  for (int keys : {1, 2}) {
    SCOPED_TRACE(keys);
    std::string sql = keys == 1
                          ? "//SQL SELECT name AS k, n AS r FROM items WHERE id < 3"
                          : "//SQL SELECT 'a' AS k, name AS j, n AS r FROM items WHERE id < 3";
    std::vector<std::string> attributes = {"K D 8 KEY", "R # 999999"};
    // Puts J directly after K, giving the order K, J, R.
    if (keys == 2) attributes.insert(attributes.begin() + 1, "J D 8 KEY");
    SourceEntry* source = Source(sql, attributes, "", "pg", "//NAME K K 60");
    ASSERT_NE(source, nullptr);
    // The copies below exist for tables with a rate attribute, so this confirms that the compiler
    // took R as one.
    ASSERT_NE(source->pOwnTable->TableIncludeRateType, 0);
    EXPECT_EQ(Collect(source, 100), SQL_NO_DATA);
    // Walks the chain from its head at each call, so copies added by a later collection are
    // counted too.
    auto copies = [&] {
      int count = 0;
      for (AttributeEntry* c = source->pATRkeyRate; c != nullptr; c = c->pNextRate) ++count;
      return count;
    };
    EXPECT_EQ(copies(), 2);
    EXPECT_EQ(RowSink::Instance().Rows().size(), 2u);
    // Collects the same two keys again. If the copies weren't found by key, the chain would grow
    // from 2 to 4.
    EXPECT_EQ(Collect(source, 100), SQL_NO_DATA);
    EXPECT_EQ(copies(), 2) << "the second collection finds each key's copy";
  }
}

// psqlodbc's ANSI driver hands LATIN1 bytes over (the session's client encoding is LATIN1),
// and the source's code page has them translated to UTF-8.
TEST_F(PostgresCollectionTest, Latin1ColumnArrivesAsUtf8) {
  // Besides the text, the statement returns both encoding settings. Were the client encoding
  // UTF-8, the text could arrive correct without any translation and the test would prove nothing.
  SourceEntry* probe = Source(
      "//SQL SELECT current_setting('client_encoding') AS w, "
      "current_setting('server_encoding') AS v, w AS u FROM words",
      {"W D 32", "V D 32", "U D 32"}, "CODEPAGE=ISO-8859-1", "pglatin");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(Collect(probe, 100), SQL_NO_DATA);
  // The text iconv makes of the LATIN1 bytes.
  qtest::ChildProcess iconv({"iconv", "-f", "ISO-8859-1", "-t", "UTF-8"});
  ASSERT_TRUE(iconv.started()) << "iconv is missing (package libc-bin)";
  std::string utf8;
  // The literal is split after \xfc because a hex escape takes all the hex digits that follow, so
  // the b and e of "ber" would become part of it.
  ASSERT_TRUE(
      iconv.Exchange("caf\xe9 \xfc"
                     "ber",
                     &utf8, 30));
  EXPECT_EQ(iconv.Finish(30), 0);
  // Checks the reference itself before the engine's result is compared with it.
  EXPECT_EQ(utf8, "caf\u00e9 \u00fcber");
  EXPECT_EQ(RowSink::Instance().Rows(), Rows({{"W=LATIN1", "V=LATIN1", "U=" + utf8}}));
}

// The text is plain ASCII, so the expected row doesn't depend on which locale the test runs under.
TEST_F(PostgresCollectionTest, UnknownCodePageTakesTheLocales) {
  // A code page the national-language layer does not know: the thread locale's instead.
  SourceEntry* unknown =
      Source("//SQL SELECT 'plain' AS w FROM one", {"W D 32"}, "CODEPAGE=NO-SUCH-PAGE");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(Collect(unknown, 100), SQL_NO_DATA);
  EXPECT_EQ(RowSink::Instance().Rows(), Rows({{"W=plain"}}));
}

TEST_F(PostgresCollectionTest, SameValuesAsIsql) {
  SourceEntry* source =
      Source("//SQL SELECT name, n FROM items ORDER BY id", {"Name D 16", "N C 999"});
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Collect(source, 100), SQL_NO_DATA);
  // Rebuilds isql's batch output from the collected rows: substr(5) drops "Name=" and substr(2)
  // drops "N=", so the first row becomes "one|10" and a line end. Both sides use the same data
  // source and the same ORDER BY, which lets the whole output be compared as one string.
  std::string expected;
  for (const Row& row : RowSink::Instance().Rows())
    expected += row[0].substr(5) + "|" + row[1].substr(2) + "\n";
  qtest::ChildProcess isql({"isql", "-b", "-d|", "pg", kUser, kPassword});
  ASSERT_TRUE(isql.started()) << "isql is missing (package unixodbc)";
  std::string output;
  ASSERT_TRUE(isql.Exchange("SELECT name, n FROM items ORDER BY id\n", &output, 60));
  EXPECT_EQ(isql.Finish(60), 0);
  EXPECT_EQ(output, expected);
}

TEST_F(PostgresCollectionTest, ConnectsAndTheirFailures) {
  // A password given as a cipher tag is deciphered for the logon.
  unsigned char key[] = "0123456789abcdef0123456789abcdef";
  // AES-256 takes a 32-byte key, so the array's terminating zero is left out of the length. The
  // key has to be set before the encryption below and before the connect that deciphers the tag.
  ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  char* cipher = nullptr;
  uint32_t cipherLength = 0;
  ASSERT_EQ(CRY_Encrypt(reinterpret_cast<const unsigned char*>(kPassword),
                        static_cast<uint32_t>(strlen(kPassword)), &cipher, &cipherLength, "AES256",
                        "keyfile"),
            0);
  // The tag is copied with its explicit length before the buffer goes back to the library that
  // allocated it.
  std::string tag(cipher, cipherLength);
  CRY_Free(cipher);
  SourceEntry* enciphered =
      Compile("//NAME T P 60", "//SOURCE ODBC pg USER=" + std::string(kUser) + " PSWD=" + tag,
              "//SQL SELECT name FROM items", {"Name D 16"});
  ASSERT_NE(enciphered, nullptr);
  EXPECT_EQ(Connect(enciphered), 0) << enciphered->ODBCmonitorEntry->lastSQLmessage;
  EXPECT_EQ(enciphered->ODBCmonitorEntry->ConnectionValid, 1);
  EXPECT_STREQ(enciphered->Password, tag.c_str()) << "the stored form stays enciphered";

  SourceEntry* wrong = Compile(
      "//NAME T P 60", "//SOURCE ODBC pg USER=" + std::string(kUser) + " PSWD=not-the-password",
      "//SQL SELECT name FROM items", {"Name D 16"});
  ASSERT_NE(wrong, nullptr);
  // A refused logon must leave the connection marked invalid and a state to show for it. The
  // fixture lists a source as soon as its handle is allocated, before the logon, so TearDown
  // releases this one too.
  EXPECT_EQ(Connect(wrong), SQL_ERROR);
  EXPECT_EQ(wrong->ODBCmonitorEntry->ConnectionValid, 0);
  EXPECT_NE(wrong->ODBCmonitorEntry->lastSQLstate[0], '\0');

  // With a database the logon goes through the browse dialogue; psqlodbc has none.
  SourceEntry* browse = Compile(
      "//NAME T P 60",
      "//SOURCE ODBC pg USER=" + std::string(kUser) + " PSWD=" + kPassword + " DATABASE=postgres",
      "//SQL SELECT name FROM items", {"Name D 16"});
  ASSERT_NE(browse, nullptr);
  // Only failure is required here, not a particular code.
  EXPECT_NE(Connect(browse), 0);
  EXPECT_EQ(browse->ODBCmonitorEntry->ConnectionValid, 0);

  // Disconnect and free of an entry without handles change nothing.
  SourceEntry* idle =
      Compile("//NAME T P 60", "//SOURCE ODBC pg", "//SQL SELECT x FROM one", {"A D 4"});
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(QAVP_SQLDisconnect(anchor(), idle), 0);
  EXPECT_EQ(QAVP_SQLFreeStmt(anchor(), idle), 0);
  EXPECT_EQ(QAVP_SQLFreeConnect(anchor(), idle), 0);
  // A missing anchor or source is answered with SQL_ERROR.
  EXPECT_EQ(QAVP_SQLConnect(nullptr, idle), SQL_ERROR);
  EXPECT_EQ(QAVP_SQLConnect(anchor(), nullptr), SQL_ERROR);
}

// Two tables of one application on one data source and user, the second with another
// password: it does not ride on the first one's logged-on connection, but logs on by
// itself and fails with the server's own answer (the server asks for the password).
TEST_F(PostgresCollectionTest, AnotherPasswordDoesNotRideOnALoggedOnConnection) {
  std::string logon = std::string("//SOURCE ODBC pg USER=") + kUser + " PSWD=";
  // Written out by hand because Compile builds one table only, and both tables must belong to the
  // same application here. The two source lines differ in nothing but the password, so that alone
  // has to prevent sharing.
  std::string text = "&PWS.mdl\n//APPL PWS\n//NAME A P 60\n" + logon + kPassword +
                     "\n//SQL SELECT name FROM items\n//ATTRIBUTES\nName D 16\n"
                     "//NAME B P 60\n" +
                     logon +
                     "Pg-Secret-0815\n//SQL SELECT name FROM items\n//ATTRIBUTES\n"
                     "Name D 16\n";
  int reason = 0;
  int defined = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor(), text.c_str(), -1, 0, &reason, &defined, 1);
  ASSERT_NE(application, nullptr);
  // The application's tables are chained in the order of the text, so the first holds the right
  // password and its successor the other one.
  SourceEntry* first = application->pTE->pSE;
  SourceEntry* other = application->pTE->pNext->pSE;
  ASSERT_EQ(Connect(first), 0) << first->ODBCmonitorEntry->lastSQLmessage;
  // Has to run after the first source has logged on, so that there is a connection to share, and
  // before the second connects, which gives it a handle of its own. A refusal must leave no trace:
  // no handle on the second source and no count on the first.
  EXPECT_EQ(QAVP_CheckForReusableConnectionHandle(anchor(), other), 0);
  EXPECT_EQ(other->ODBCmonitorEntry->connectionHandle, nullptr);
  EXPECT_EQ(first->ODBCmonitorEntry->reuseCount, 0);
  EXPECT_EQ(Connect(other), SQL_ERROR);
  EXPECT_EQ(other->ODBCmonitorEntry->ConnectionValid, 0);
  EXPECT_NE(other->ODBCmonitorEntry->connectionHandle, first->ODBCmonitorEntry->connectionHandle);
  EXPECT_NE(
      std::string(other->ODBCmonitorEntry->lastSQLmessage).find("password authentication failed"),
      std::string::npos)
      << other->ODBCmonitorEntry->lastSQLmessage;
  EXPECT_EQ(first->ODBCmonitorEntry->ConnectionValid, 1) << "the first stays logged on";
}

TEST_F(PostgresCollectionTest, DriverTypesFromDriverSections) {
  // The expected type follows the driver section's name, not the software behind it, since these
  // sections all load psqlodbc. For "twice" the system entry names the Sybase section, which would
  // give 3, and the user entry the SQL Server one, which gives 1; the one listed last decides.
  struct Case {
    const char* dsn;
    int16_t type;
  } cases[] = {{"pg", 0},
               {"pgsybase", 3},
               {"pgoracle", 2},
               // In both files: unixODBC lists the user's after the system's.
               {"twice", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    SourceEntry* source = Compile("//NAME T P 60", std::string("//SOURCE ODBC ") + c.dsn,
                                  "//SQL SELECT x FROM one", {"A D 4"});
    ASSERT_NE(source, nullptr);
    // The sources in this loop are not connected, so the type is found without a logon.
    // SQL_NO_DATA is the normal result here, not a failure.
    EXPECT_EQ(QAVP_SQLSetDriverType(anchor(), source, c.dsn), SQL_NO_DATA);
    EXPECT_EQ(source->ODBCmonitorEntry->DriverType, c.type);
  }
  SourceEntry* connected = Source("//SQL SELECT x FROM one", {"A D 4"});
  ASSERT_NE(connected, nullptr);
  // Procedure names are matched without regard to case: the function was created as setof_items.
  // The data source check further down does the same with "PG", and an empty name matches nothing
  // in either.
  EXPECT_EQ(QAVP_SQLVerifyStoredProcedure(anchor(), connected, "SETOF_ITEMS"), 1);
  EXPECT_EQ(QAVP_SQLVerifyStoredProcedure(anchor(), connected, "no_such_function"), 0);
  EXPECT_EQ(QAVP_SQLVerifyStoredProcedure(anchor(), connected, ""), 0);
  // The trace-only diagnostics run through the catalog of a connected source.
  EXPECT_EQ(QAVP_SQLGetInfo(anchor(), connected), 0);
  EXPECT_EQ(QAVP_SQLGetTypeInfo(anchor(), connected), 0);
  EXPECT_EQ(QAVP_SQLTables(anchor(), connected), 0);
  EXPECT_EQ(QAVP_SQLListDrivers(anchor()), 0);
  EXPECT_EQ(QAVP_SQLVerifyDataSource(anchor(), "PG"), 1);
  EXPECT_EQ(QAVP_SQLVerifyDataSource(anchor(), "lite"), 1);
  EXPECT_EQ(QAVP_SQLVerifyDataSource(anchor(), "nope"), 0);
  EXPECT_EQ(QAVP_SQLVerifyDataSource(anchor(), ""), 0);
}

TEST_F(PostgresCollectionTest, DriverTypesChangeTranslationAndLostConnections) {
  // Type 2 takes character data as the driver gives it: LATIN1 bytes stay LATIN1.
  SourceEntry* oracle = Source("//SQL SELECT 'plain' AS w FROM one", {"W D 32"}, "", "pgoracle");
  ASSERT_NE(oracle, nullptr);
  // Set explicitly after the connect, so the collection below runs with type 2.
  QAVP_SQLSetDriverType(anchor(), oracle, "pgoracle");
  EXPECT_EQ(Collect(oracle, 100), SQL_NO_DATA);
  EXPECT_EQ(RowSink::Instance().Rows(), Rows({{"W=plain"}}));
  // Type 3 counts a message about the connection as a lost connection; others do not.
  for (int16_t type : {1, 3}) {
    // The statement ends its own server session, so the connection breaks while the collection is
    // running. Each type needs a new source because the previous one has lost its session.
    SourceEntry* source =
        Source("//SQL SELECT x FROM one, pg_terminate_backend(pg_backend_pid())", {"A D 4"});
    ASSERT_NE(source, nullptr);
    // Overwritten after the connect, so both rounds use the same driver and the same failure, and
    // a difference in ConnectionError can come from the type alone.
    source->ODBCmonitorEntry->DriverType = type;
    EXPECT_NE(Collect(source, 100), SQL_NO_DATA);
    // Placed after the collection so that the trace carries the message it produced.
    SCOPED_TRACE(source->ODBCmonitorEntry->lastSQLmessage);
    EXPECT_NE(source->ODBCmonitorEntry->lastSQLstate[0], '\0');
    EXPECT_EQ(source->ODBCmonitorEntry->ConnectionError, type == 3 ? 1 : 0);
  }
}

// The server task against PostgreSQL: its sessions ended by the server are first 57P01
// (the source stays online) and on the next collection 08S01, which takes it offline;
// it reconnects and collects again.
TEST_F(PostgresCollectionTest, ServerTaskReconnectsAfterTheServerEndsItsSession) {
  SourceEntry* source =
      Compile("//NAME R P INTERVAL=30",
              std::string("//SOURCE ODBC pg USER=") + kUser + " PSWD=" + kPassword,
              "//SQL SELECT name FROM items WHERE id = 1", {"Name D 16"});
  ASSERT_NE(source, nullptr);
  // Replaces the compiled interval of 30 before the task starts, so that several collections fit
  // into the waits below. The test doesn't connect the source itself; the task does that.
  source->pOwnTable->SampleInterval = 1;
  ProcessEntry* task = StartServerTask(anchor(), source);
  ASSERT_NE(task, nullptr);
  RowSink& sink = RowSink::Instance();
  // The statement gives one row, so two rows mean two collections: the task is repeating its work
  // before its session is cut.
  ASSERT_TRUE(Within(30, [&] { return sink.Rows().size() >= 2; }));
  // Ends the user's sessions from outside. The comparison with pg_backend_pid() spares the session
  // that runs this statement, which would otherwise end itself before reporting success.
  ASSERT_TRUE(peers()
                  .postgres()
                  .Psql(std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                    "WHERE usename = '") +
                        kUser + "' AND pid <> pg_backend_pid()")
                  .has_value());
  EXPECT_TRUE(Within(30, [&] { return Count(sink.Events(), "log 124") >= 2; }))
      << ::testing::PrintToString(sink.Events());
  // Counted only after the second "log 124" was waited for, so the growth checked next comes from
  // later collections and not from those before the cut.
  size_t rows = sink.Rows().size();
  EXPECT_TRUE(Within(30, [&] { return sink.Rows().size() > rows; })) << "rows again";
  // One copy serves the checks that follow, because the task keeps adding events from its own
  // thread.
  std::vector<std::string> events = sink.Events();
  EXPECT_EQ(Count(events, "log 126"), 1) << ::testing::PrintToString(events);
  EXPECT_GE(Count(events, "log 125"), 1);
  EXPECT_GE(Count(events, "offline"), 1);
  auto start = std::chrono::steady_clock::now();
  // Stop wakes the task from its waits, so it should end well before the ten seconds allowed, and
  // the time check below asks for less than two. The task must have given up its source before
  // TearDown releases the management block it works with.
  Stop(source, task);
  EXPECT_TRUE(Within(10, [&] { return Ended(source); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Inherits the base SetUp, which asserts that all the peers started, so these tests also fail when
// the PostgreSQL server could not be set up.
class SqliteCollectionTest : public OdbcPeerTest {};

TEST_F(SqliteCollectionTest, RowsWithoutServer) {
  qtest::ChildProcess sqlite({"sqlite3", peers().sqlite()});
  ASSERT_TRUE(sqlite.started()) << "sqlite3 is missing (package sqlite3)";
  std::string output;
  // The file lives as long as the test program, so the script tolerates an existing table and
  // empties it first; a repeated run then starts from the same three rows.
  ASSERT_TRUE(
      sqlite.Exchange("CREATE TABLE IF NOT EXISTS t(id INTEGER, name TEXT, n INTEGER);"
                      "DELETE FROM t; INSERT INTO t VALUES (1,'one',10),(2,NULL,20),"
                      "(3,'three',NULL);\n",
                      &output, 60));
  // The shell has to finish before the engine connects, so that the rows are committed and the
  // file is no longer held.
  ASSERT_EQ(sqlite.Finish(60), 0) << output;
  // Row 2 has no name and is skipped because Name is a key, while row 3 is kept with its missing
  // number as 0. With a limit of 1 on three rows the result is 0, as with PostgreSQL.
  const CollectionCase cases[] = {
      {"NULL key skipped, NULL number zero",
       "//SQL SELECT name, n FROM t ORDER BY id",
       {"Name D 16 KEY", "N C 999999"},
       100,
       SQL_NO_DATA,
       Rows({{"Name=one", "N=10"}, {"Name=three", "N=0"}})},
      {"maxRows 1", "//SQL SELECT id FROM t ORDER BY id", {"Id C 99"}, 1, 0, Rows({{"Id=1"}})},
      {"no rows", "//SQL SELECT id FROM t WHERE id > 9", {"Id C 99"}, 100, SQL_NO_DATA, {}},
  };
  for (const CollectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Compiled and connected directly, since this data source takes no user or password.
    SourceEntry* source = Compile(c.table, "//SOURCE ODBC lite", c.sql, c.attributes);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(Connect(source), 0) << source->ODBCmonitorEntry->lastSQLmessage;
    EXPECT_EQ(Collect(source, c.maxRows), c.result);
    EXPECT_EQ(RowSink::Instance().Rows(), c.rows);
  }
}

// Every test ends with the search; this one checks that it finds the run's files.
TEST_F(PostgresCollectionTest, ZzNoFileOrRowHoldsThePassword) {
  // The logon puts the password through the engine and the driver, so the search that follows
  // covers a run that really used it.
  SourceEntry* source = Source("//SQL SELECT current_user AS u FROM one", {"U D 32"});
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Collect(source, 100), SQL_NO_DATA);
  // The fixture alone writes three ini files, so more than three shows that the search also
  // reached files made by the run itself. TearDown searches once more afterwards.
  EXPECT_GT(ExpectNoPassword(), 3);
}

}  // namespace
}  // namespace qavengine::odbc::testing
