// The SQL texts, type tables, kinds and existence answers as functions of the database's
// rules, for every kind, without a database.
#include "qysdb/sql_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qysdb/operations_log.h"

namespace {

// One column of a test schema: property is the name wanted in the database, and column is the
// shorter name that may replace it. The scale comes last with a default of 0, so that most specs
// can leave it out.
struct ColumnSpec {
  const char* property;
  const char* column;
  int16_t dsType;
  int16_t length;
  int16_t scale = 0;
};

// Builds a schema whose columns lie one after the other in the row, as {8, 4} gives the offsets 0
// and 4. Callers pass the object before the table, while ColumnSchema takes the table first.
std::unique_ptr<ColumnSchema> Schema(const char* object, const char* table,
                                     const std::vector<ColumnSpec>& specs) {
  auto schema = std::make_unique<ColumnSchema>(QYS_FORMAT_BINARY, "APP", table, object);
  int16_t offset = 0;
  for (const ColumnSpec& s : specs) {
    EXPECT_EQ(0u, schema->describeProperty(0, s.dsType, 0, object, s.property, "APP", table,
                                           s.column, s.length, s.scale, 0, offset));
    offset = static_cast<int16_t>(offset + s.length);
  }
  // The statement builders write outputName, which JQSQLTranslateColumns normally fills. Setting
  // it here lets them be tested without that step; the translation tests overwrite it.
  for (JQExporterColumn* c : schema->columns()) c->outputName = c->propertyName;
  return schema;
}

// Clears the lowest bit first, so that an odd type code counts as its even neighbour: 453 is
// treated like 452.
bool EvenCharacter(int16_t ds) {
  int16_t even = static_cast<int16_t>(ds & ~1);
  return even == 452 || even == 1022 || even == 392 || even == 460 || even == 1002;
}

// A type table as the drivers of each kind leave it.
JQSQLRules Rules(const char* dbms, char quote = ' ') {
  JQSQLRules r;
  JQSQLDetectKind(dbms, &r);
  r.quote = quote;
  JQSQLSetDatatypeInfo(&r, 1, 254, "CHAR", 0);
  JQSQLSetDatatypeInfo(&r, 4, 10, "INTEGER", 0);
  JQSQLSetDatatypeInfo(&r, 5, 5, "SMALLINT", 0);
  JQSQLSetDatatypeInfo(&r, 6, 15, "FLOAT", 0);
  JQSQLSetDatatypeInfo(&r, 8, 15, "DOUBLE", 0);
  JQSQLSetDatatypeInfo(&r, 12, 4000, "VARCHAR", 0);
  JQSQLSetDatatypeInfo(&r, -1, 32700, "LONG VARCHAR", 0);
  JQSQLSetDatatypeInfo(&r, 2, 38, "NUMERIC", 0);
  JQSQLSetDatatypeInfo(&r, -6, 3, "TINYINT", 0);
  JQSQLSetDatatypeInfo(&r, -8, 4000, "NCHAR", 0);
  JQSQLSetDatatypeInfo(&r, -9, 4000, "NVARCHAR", 0);
  JQSQLSetDatatypeInfo(&r, -10, 1073741823, "NTEXT", 0);
  // The order matters. The kind is detected first because this step depends on it, and the rows
  // come before it because it replaces names they have set: for Oracle, "INTEGER" becomes "NUMBER
  // (10)". A row added after this line would not get that treatment.
  JQSQLSetDatatypeSpecificInfo(&r);
  return r;
}

TEST(QysSqlKinds, DbmsNamesSelectTheKind) {
  struct Case {
    const char* dbms;
    // The flags and the engine are separate results. The names with flags leave the engine at
    // Given, while PostgreSQL and SQLite set the engine and no flag. An unknown name such as
    // "MySQL" gets neither. The match respects case, so "oracle" is unknown too, but "Quarbase" is
    // found in the middle of a name.
    uint32_t flags;
    JQSQLEngine engine;
  } cases[] = {
      {"Microsoft SQL Server", QYS_DB_MSSQL, JQSQLEngine::Given},
      {"Microsoft SQL Server 2019", QYS_DB_MSSQL, JQSQLEngine::Given},
      {"Oracle", QYS_DB_ORACLE | QYS_DB_UPPERCASE, JQSQLEngine::Given},
      {"oracle", 0, JQSQLEngine::Given},
      {"Quarbase/LINUXX8664", QYS_DB_QUARBASE | QYS_DB_UPPERCASE, JQSQLEngine::Given},
      {"Big Quarbase", QYS_DB_QUARBASE | QYS_DB_UPPERCASE, JQSQLEngine::Given},
      {"PostgreSQL", 0, JQSQLEngine::PostgreSQL},
      {"SQLite", 0, JQSQLEngine::SQLite},
      {"MySQL", 0, JQSQLEngine::Given},
      {"", 0, JQSQLEngine::Given},
  };
  for (const Case& c : cases) {
    JQSQLRules r;
    JQSQLDetectKind(c.dbms, &r);
    EXPECT_EQ(c.flags, r.databaseFlags) << c.dbms;
    EXPECT_EQ(c.engine, r.engine) << c.dbms;
  }
}

TEST(QysSqlTypeTable, RowsFillTheirSlots) {
  JQSQLRules r;
  JQSQLSetDatatypeInfo(&r, 12, 8000, "varchar", 0);
  // A second row for the same type must not lower what the first one set: the maximum stays at
  // 8000.
  JQSQLSetDatatypeInfo(&r, 12, 4000, "varchar", 0);
  EXPECT_EQ("varchar", r.typeNames[QYS_SLOT_VARCHAR]);
  EXPECT_EQ(8000u, r.varcharMaximum);
  EXPECT_EQ(12, r.varcharSqlType);
  JQSQLSetDatatypeInfo(&r, 1, 255, "char", 0);
  EXPECT_EQ("char", r.typeNames[QYS_SLOT_CHAR]);
  EXPECT_EQ(16, r.charLimit) << "the fixed-length limit is 16, not the precision";
  // The last argument marks an identity type. Such a row is passed over, so the slot stays free
  // for the plain "int" row that follows.
  JQSQLSetDatatypeInfo(&r, 4, 10, "int identity", 1);
  EXPECT_EQ("", r.typeNames[QYS_SLOT_INTEGER]) << "an identity type names no slot";
  JQSQLSetDatatypeInfo(&r, 4, 10, "int", 0);
  EXPECT_EQ("int", r.typeNames[QYS_SLOT_INTEGER]);
  // A row whose type has no slot of its own is dropped and must not end up in a slot that is still
  // free.
  JQSQLSetDatatypeInfo(&r, 91, 10, "date", 0);
  for (int slot : {3, 7}) EXPECT_EQ("", r.typeNames[slot]);
  JQSQLSetDatatypeInfo(&r, 12, 10, std::string(150, 'v').c_str(), 0);
  JQSQLSetDatatypeInfo(&r, 1, 10, std::string(150, 'c').c_str(), 0);
  EXPECT_EQ("char", r.typeNames[QYS_SLOT_CHAR]) << "a long name is cut and then matches nothing";
}

// The slot names each kind ends with after its overrides.
TEST(QysSqlTypeTable, OverridesPerKind) {
  // SQL Server alone keeps the national type names. The other kinds get their plain character
  // types instead, so NCHAR turns into CHAR; Oracle uses VARCHAR2 names and Quarbase has SMALLINT
  // in place of TINYINT.
  struct Case {
    const char* dbms;
    const char* integer;
    const char* tinyint;
    const char* nchar;
    const char* nvarchar;
    const char* ntext;
  } cases[] = {
      {"Microsoft SQL Server", "INTEGER", "TINYINT", "NCHAR", "NVARCHAR", "NTEXT"},
      {"Oracle", "NUMBER (10)", "NUMBER(10)", "CHAR", "VARCHAR2", "LONG VARCHAR2"},
      {"Quarbase", "INTEGER", "SMALLINT", "CHAR", "VARCHAR", "LONG VARCHAR"},
      {"PostgreSQL", "INTEGER", "TINYINT", "CHAR", "VARCHAR", "LONG VARCHAR"},
      {"SQLite", "INTEGER", "TINYINT", "CHAR", "VARCHAR", "LONG VARCHAR"},
  };
  for (const Case& c : cases) {
    JQSQLRules r = Rules(c.dbms);
    EXPECT_EQ(c.integer, r.typeNames[QYS_SLOT_INTEGER]) << c.dbms;
    EXPECT_EQ(c.tinyint, r.typeNames[QYS_SLOT_TINYINT]) << c.dbms;
    EXPECT_EQ(c.nchar, r.typeNames[QYS_SLOT_NCHAR]) << c.dbms;
    EXPECT_EQ(c.nvarchar, r.typeNames[QYS_SLOT_NVARCHAR]) << c.dbms;
    EXPECT_EQ(c.ntext, r.typeNames[QYS_SLOT_NTEXT]) << c.dbms;
  }
  // No type rows are given here, so the name and the precision can come only from the step for the
  // kind.
  JQSQLRules sqlite;
  JQSQLDetectKind("SQLite", &sqlite);
  JQSQLSetDatatypeSpecificInfo(&sqlite);
  EXPECT_EQ("NUMERIC", sqlite.typeNames[QYS_SLOT_NUMERIC]);
  EXPECT_EQ(38, sqlite.numericMaxPrecision);
}

TEST(QysSqlText, StatementsOfTheDocumentedExample) {
  JQExporterBase reporter;
  // A blank as the quote character means that the database does not quote identifiers, as ODBC
  // defines it. Each statement is therefore checked once bare and once in double quotes.
  for (char quote : {' ', '"'}) {
    JQSQLRules r = Rules("Microsoft SQL Server", quote);
    auto schema = Schema("T", "", {{"A", "A", 452, 8}, {"B", "B", 496, 4}});
    std::string text;
    JQWhTable catalog("S", "T");
    // The builder fills the table record while it writes the text, so both describe the same
    // columns. Callers that need no record pass nullptr, as the tests further down do.
    ASSERT_EQ(0u, JQSQLBuildCreateTable(reporter, r, schema.get(), &text, &catalog));
    std::string q = quote == ' ' ? "" : "\"";
    EXPECT_EQ("CREATE TABLE " + q + "T" + q + "(" + q + "A" + q + " CHAR (8), " + q + "B" + q +
                  " INTEGER)",
              text);
    ASSERT_NE(nullptr, catalog.getColumnList());
    ASSERT_NE(nullptr, catalog.getColumnList()->queryColumn("B"));
    EXPECT_EQ("INTEGER", catalog.getColumnList()->queryColumn("B")->typeName());
    // The same string is used for each statement. The builders replace its content and do not
    // append, or the exact comparisons here would fail.
    ASSERT_EQ(0u, JQSQLBuildInsertAll(reporter, r, schema.get(), &text));
    EXPECT_EQ("INSERT INTO " + q + "T" + q + "(" + q + "A" + q + " , " + q + "B" + q +
                  " ) VALUES ( ?,?) ",
              text);
    ASSERT_EQ(0u, JQSQLBuildGrantTable(reporter, r, schema.get(), &text));
    EXPECT_EQ("GRANT SELECT ON " + q + "T" + q + " TO PUBLIC", text);
  }
}

TEST(QysSqlText, InsertOfSeveralRowsTakesTheFormOfTheDatabase) {
  JQExporterBase reporter;
  auto schema = Schema("T", "", {{"A", "A", 452, 8}, {"B", "B", 496, 4}});
  struct Case {
    const char* dbms;
    char quote;
    // The group of markers is repeated for each row, so 3 rows of 2 columns need 6 bound values.
    // SQLite takes its rows through a WITH clause even when there is just one, and the helper name
    // ROWS is quoted like the other names.
    size_t rows;
    const char* text;
  } cases[] = {
      {"PostgreSQL", '"', 3, "INSERT INTO \"T\"(\"A\" , \"B\" ) VALUES ( ?,?),( ?,?),( ?,?) "},
      {"PostgreSQL", '"', 1, "INSERT INTO \"T\"(\"A\" , \"B\" ) VALUES ( ?,?) "},
      {"SQLite", '"', 2,
       "WITH \"ROWS\" AS (VALUES ( ?,?),( ?,?)) INSERT INTO \"T\"(\"A\" , \"B\" ) SELECT * FROM "
       "\"ROWS\" "},
      {"SQLite", ' ', 1, "WITH ROWS AS (VALUES ( ?,?)) INSERT INTO T(A , B ) SELECT * FROM ROWS "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dbms) + " " + std::to_string(c.rows));
    std::string text;
    ASSERT_EQ(0u,
              JQSQLBuildInsertRows(reporter, Rules(c.dbms, c.quote), schema.get(), c.rows, &text));
    EXPECT_EQ(c.text, text);
  }
  JQSQLRules bare = Rules("SQLite");
  auto spaced = Schema("T", "", {{"C 1", "C 1", 452, 8}});
  // The string starts with other content to show that a failure clears it. A caller that
  // overlooked the status could not send an old statement again.
  std::string text = "left over";
  EXPECT_EQ(91u, JQSQLBuildInsertRows(reporter, bare, spaced.get(), 2, &text));
  EXPECT_EQ("", text) << "a name that cannot be written yields no text";
}

TEST(QysSqlText, IndexStatements) {
  JQExporterBase reporter;
  auto schema = Schema(
      "WTX", "WTX", {{"ORIGINNODE", "ORIGINNODE", 452, 32}, {"WRITETIME", "WRITETIME", 452, 16}});
  std::string text;
  struct Case {
    const char* dbms;
    char quote;
    std::vector<std::string> names;
    // The text alone does not show success. A column that is not in the schema is left out and
    // gives status 1, yet a text is still returned, here "WTX()" without any column, so callers
    // have to look at the status.
    JQXCode status;
    const char* text;
  } cases[] = {
      {"Microsoft SQL Server",
       ' ',
       {"ORIGINNODE", "WRITETIME"},
       0,
       "CREATE INDEX WTX_IDX ON WTX(ORIGINNODE, WRITETIME)"},
      {"PostgreSQL",
       '"',
       {"ORIGINNODE", "WRITETIME"},
       0,
       "CREATE INDEX \"WTX_IDX\" ON \"WTX\"(\"ORIGINNODE\", \"WRITETIME\")"},
      {"Quarbase",
       ' ',
       {"WRITETIME"},
       0,
       "CREATE INDEX WTX_IDX ON WTX(WRITETIME) ALLOW REVERSE SCANS"},
      {"Oracle", ' ', {"NOSUCH"}, 1, "CREATE INDEX WTX_IDX ON WTX()"},
  };
  for (const Case& c : cases) {
    JQSQLRules r = Rules(c.dbms, c.quote);
    EXPECT_EQ(c.status, JQSQLBuildCreateIndex(reporter, r, schema.get(), c.names, &text)) << c.dbms;
    EXPECT_EQ(c.text, text) << c.dbms;
  }
  // With neither an object nor a table name there is nothing to derive the index name from. The
  // status is 4, and the text of the last case above is cleared.
  auto nameless = Schema("", "", {{"A", "A", 452, 8}});
  EXPECT_EQ(4u, JQSQLBuildCreateIndex(reporter, Rules("Oracle"), nameless.get(), {"A"}, &text));
  EXPECT_EQ("", text);
}

// The character cases sit on the limits set in Rules: 16 characters still give CHAR, 17 give
// VARCHAR, and 5000 exceed the VARCHAR maximum of 4000 and give LONG VARCHAR without a length. NOT
// NULL depends on the exact column name: WRITETIME gets it and writetime does not.
TEST(QysSqlText, ColumnTypesPerRule) {
  JQExporterBase reporter;
  struct Case {
    const char* dbms;
    ColumnSpec spec;
    JQXCode status;
    const char* type;
    // A 0 in this field or the next means that the value is not compared. The national column W
    // shows why both matter: SQL Server binds it as wide characters with type -9, Quarbase and
    // PostgreSQL as plain ones with type 12.
    int16_t sqlType;
    int16_t cType;
  } cases[] = {
      {"Microsoft SQL Server", {"C16", "C16", 452, 16}, 0, "CHAR (16)", 1, QYS_C_CHAR},
      {"Microsoft SQL Server", {"C17", "C17", 452, 17}, 0, "VARCHAR (17)", 12, QYS_C_CHAR},
      {"Microsoft SQL Server", {"C5000", "C5000", 452, 5000}, 0, "LONG VARCHAR", -1, QYS_C_CHAR},
      {"Microsoft SQL Server",
       {"WRITETIME", "WRITETIME", 452, 16},
       0,
       "CHAR (16) NOT NULL",
       1,
       QYS_C_CHAR},
      {"Microsoft SQL Server",
       {"ORIGINNODE", "ORIGINNODE", 452, 32},
       0,
       "VARCHAR (32) NOT NULL",
       12,
       QYS_C_CHAR},
      {"Microsoft SQL Server", {"writetime", "writetime", 452, 16}, 0, "CHAR (16)", 1, QYS_C_CHAR},
      {"Microsoft SQL Server", {"TMZDIFF", "TMZDIFF", 496, 4}, 0, "INTEGER NOT NULL", 4, 0},
      {"Microsoft SQL Server", {"S", "S", 500, 10, 2}, 0, "NUMERIC (10,2)", 0, 0},
      {"Microsoft SQL Server", {"L", "L", 496, 4, 2}, 0, "NUMERIC (38,2)", 0, 0},
      {"Microsoft SQL Server", {"F", "F", 480, 4}, 0, "FLOAT", 6, 0},
      {"Microsoft SQL Server", {"D", "D", 1000, 8}, 0, "DOUBLE", 8, 0},
      {"Microsoft SQL Server", {"B", "B", 1008, 1}, 0, "TINYINT", -6, 0},
      {"Microsoft SQL Server", {"W", "W", 1022, 100}, 0, "NVARCHAR (100)", -9, QYS_C_WCHAR},
      {"Quarbase", {"W", "W", 1022, 100}, 0, "VARCHAR (100)", 12, QYS_C_CHAR},
      {"PostgreSQL", {"W", "W", 1022, 100}, 0, "VARCHAR (100)", 12, QYS_C_CHAR},
      {"SQLite", {"W", "W", 1022, 5000}, 0, "LONG VARCHAR", -1, QYS_C_CHAR},
      {"Oracle", {"B", "B", 1008, 2}, 86, nullptr, 0, 0},
      {"Oracle", {"X", "X", 448, 8}, 86, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    JQSQLRules r = Rules(c.dbms);
    auto schema = Schema("T", "", {c.spec});
    JQExporterColumn* column = schema->columns().front();
    std::string text;
    JQWhColumn record;
    EXPECT_EQ(c.status, JQSQLInsertDatabaseDatatype(reporter, r, column, &text, &record))
        << c.spec.property;
    // After a refused type the record still says "UNKNOWN". The case ends here because its
    // expected type is nullptr, which cannot be compared with a string.
    if (c.status != 0) {
      EXPECT_EQ("UNKNOWN", record.typeName()) << c.spec.property;
      continue;
    }
    EXPECT_EQ(c.type, text) << c.dbms << " " << c.spec.property;
    // The SQL type is compared for character columns, where the length decides between several
    // types.
    if (c.sqlType != 0 && EvenCharacter(c.spec.dsType))
      EXPECT_EQ(c.sqlType, column->sqlType) << c.spec.property;
    if (c.cType != 0) EXPECT_EQ(c.cType, column->cType) << c.spec.property;
  }
}

TEST(QysSqlText, CharacterWithoutLongTypeFallsBackToChar) {
  JQExporterBase reporter;
  JQSQLRules r = Rules("Microsoft SQL Server");
  // Emptying the slot stands for a driver without a long character type. 5000 is over the VARCHAR
  // maximum as well, so CHAR with the full length is the last choice left.
  r.typeNames[QYS_SLOT_LONGVARCHAR].clear();
  auto schema = Schema("T", "", {{"C", "C", 452, 5000}});
  std::string text;
  JQWhColumn record;
  ASSERT_EQ(0u,
            JQSQLInsertDatabaseDatatype(reporter, r, schema->columns().front(), &text, &record));
  EXPECT_EQ("CHAR (5000)", text);
}

TEST(QysSqlText, NamesThatCannotBeWrittenYieldNoText) {
  JQExporterBase reporter;
  JQSQLRules r = Rules("PostgreSQL", '"');
  // 63 is the longest name allowed here, so the two table names below, with 63 and 64 characters,
  // lie on either side of the limit.
  r.maxTableNameLength = r.maxColumnNameLength = 63;
  std::string text;
  auto quoted = Schema("A\"B", "", {{"Q\"1", "Q\"1", 452, 8}});
  ASSERT_EQ(0u, JQSQLBuildCreateTable(reporter, r, quoted.get(), &text, nullptr));
  // A quote character inside a name is doubled and the whole name is then quoted, so A"B becomes
  // "A""B" and cannot end the identifier early.
  EXPECT_EQ("CREATE TABLE \"A\"\"B\"(\"Q\"\"1\" CHAR (8))", text);
  auto longest = Schema(std::string(63, 'T').c_str(), "", {{"C", "C", 452, 8}});
  EXPECT_EQ(0u, JQSQLBuildInsertAll(reporter, r, longest.get(), &text));
  auto tooLong = Schema(std::string(64, 'T').c_str(), "", {{"C", "C", 452, 8}});
  // These two builders share one signature and can be run in a loop; the one for CREATE TABLE
  // takes a further argument and is called separately. The insert built just before left a text
  // behind, so the empty string shows that a refusal clears it.
  for (auto build : {JQSQLBuildInsertAll, JQSQLBuildGrantTable}) {
    EXPECT_EQ(91u, build(reporter, r, tooLong.get(), &text));
    EXPECT_EQ("", text);
  }
  EXPECT_EQ(91u, JQSQLBuildCreateTable(reporter, r, tooLong.get(), &text, nullptr));
  EXPECT_EQ("", text);
  // Quoting does not help with a control character: a line feed in a name is refused even though
  // this database has a quote character.
  auto control = Schema("T", "", {{"C\n1", "C\n1", 452, 8}});
  EXPECT_EQ(91u, JQSQLBuildCreateTable(reporter, r, control.get(), &text, nullptr));
  EXPECT_EQ("", text);
  JQSQLRules bare = Rules("Microsoft SQL Server");
  auto spaced = Schema("T", "", {{"C 1", "C 1", 452, 8}});
  EXPECT_EQ(91u, JQSQLBuildInsertAll(reporter, bare, spaced.get(), &text))
      << "a bare name cannot hold a blank";
}

TEST(QysSqlText, LongObjectNameTakesTheTableName) {
  JQExporterBase reporter;
  JQSQLRules r = Rules("Microsoft SQL Server");
  // The object name has 24 characters, which is over 18, so the table name with its 8 characters
  // takes its place and the flag records the exchange.
  r.maxTableNameLength = 18;
  auto schema = Schema("Windows_System_Object_25", "WTSYSTEM", {{"A", "A", 452, 8}});
  ASSERT_EQ(0u, JQSQLTranslateTables(reporter, r, schema.get()));
  EXPECT_STREQ("WTSYSTEM", schema->getOutputTableName());
  EXPECT_TRUE(schema->getFlags() & QYS_SCH_TABLE_REPLACED);
  // A limit of 0 means no limit, not that no name fits, so the long name is kept.
  r.maxTableNameLength = 0;
  auto unlimited = Schema("Windows_System_Object_25", "WTSYSTEM", {{"A", "A", 452, 8}});
  ASSERT_EQ(0u, JQSQLTranslateTables(reporter, r, unlimited.get()));
  EXPECT_STREQ("Windows_System_Object_25", unlimited->getOutputTableName());
}

TEST(QysSqlText, LongPropertyTakesTheColumnName) {
  JQExporterBase reporter;
  JQSQLRules r = Rules("Microsoft SQL Server");
  // "Very_Long_Property" has 18 characters and is replaced by "VLP", while "Short" fits into 10
  // and keeps its own name although a column name is there.
  r.maxColumnNameLength = 10;
  auto schema = Schema("T", "", {{"Very_Long_Property", "VLP", 452, 8}, {"Short", "SH", 452, 20}});
  int32_t rowLength = 0;
  ASSERT_EQ(0u, JQSQLTranslateColumns(reporter, r, schema.get(), "node", &rowLength));
  EXPECT_EQ("VLP", schema->columns()[0]->outputName);
  EXPECT_TRUE(schema->columns()[0]->flags & QYS_COL_NAME_REPLACED);
  EXPECT_EQ("Short", schema->columns()[1]->outputName);
  // The 8-character column stays a CHAR and takes 8 bytes. With 20 characters the other is over
  // the limit of 16, becomes a VARCHAR and needs one byte more, which makes 29.
  EXPECT_EQ(8 + 20 + 1, rowLength) << "the longer column is bound as NUL-terminated text";
}

// Keeps every operations-log record the layer writes.
class RecordingOperationsLog : public JQOperationsLog {
 public:
  // The defaulted comparison lets a test compare the whole list at once, so a missing, extra or
  // reordered record fails as well as a wrong text.
  struct Record {
    std::string id, text, origin;
    bool operator==(const Record&) const = default;
  };
  // The object registers itself as the global log for as long as it lives. The tests below give
  // each one a block of its own, so each starts without records and two are never registered at
  // the same time.
  RecordingOperationsLog() { JQSetOperationsLog(this); }
  ~RecordingOperationsLog() override { JQSetOperationsLog(nullptr); }
  void insertRecord(const char* id, const char* text, const char* origin) override {
    // The texts are copied into strings, so the caller's buffers need not outlive the call.
    records.push_back({id, text, origin});
  }
  std::vector<Record> records;
};

TEST(QysSqlText, NamesWithoutReplacementGoToTheOperationsLog) {
  JQExporterBase reporter;
  JQSQLRules r = Rules("Microsoft SQL Server");
  r.maxTableNameLength = 18;
  r.maxColumnNameLength = 10;
  {
    RecordingOperationsLog log;
    // The object name is too long and the table name that could replace it is empty, so the
    // translation fails with 91 and leaves one record.
    auto schema = Schema("Windows_System_Object_25", "", {{"A", "A", 452, 8}});
    EXPECT_EQ(91u, JQSQLTranslateTables(reporter, r, schema.get()));
    EXPECT_EQ((std::vector<RecordingOperationsLog::Record>{
                  {"QYS002",
                   "Can't convert required object to table name. App:\"APP\", "
                   "Object:\"Windows_System_Object_25\" ",
                   "translateTables"}}),
              log.records);
  }
  {
    RecordingOperationsLog log;
    // The column that cannot be converted comes second, which shows how far the loop gets: the
    // first column already has its output name when the call fails.
    auto schema = Schema("T", "", {{"Short", "SH", 452, 8}, {"Very_Long_Property", "", 452, 8}});
    EXPECT_EQ(91u, JQSQLTranslateColumns(reporter, r, schema.get(), "node", nullptr));
    EXPECT_EQ((std::vector<RecordingOperationsLog::Record>{
                  {"QYS003",
                   "Can't convert attribute to column name. App:\"APP\", "
                   "Attr:\"Very_Long_Property\" ",
                   "translateColumns"}}),
              log.records);
    EXPECT_EQ("Short", schema->columns()[0]->outputName)
        << "columns before the failure keep theirs";
  }
  {
    RecordingOperationsLog log;
    // The object name "T" fits and is kept; the long property is replaced by "VLP". Both calls
    // succeed, so the log must stay empty.
    auto schema = Schema("T", "TT", {{"Very_Long_Property", "VLP", 452, 8}});
    EXPECT_EQ(0u, JQSQLTranslateTables(reporter, r, schema.get()));
    EXPECT_EQ(0u, JQSQLTranslateColumns(reporter, r, schema.get(), "node", nullptr));
    EXPECT_TRUE(log.records.empty()) << "a replaced name writes no record";
  }
}

// A failure shows that the object exists only after the statement that makes it.
TEST(QysSqlExistence, AnswersPerKindAndStatement) {
  using S = JQSQLStatement;
  // The answer depends on the kind, the statement and the error together, with 203 for "already
  // exists" and 219 for any other failure. Quarbase shows the part of the statement: error 955
  // with HY000 counts after CREATE INDEX but not after CREATE TABLE.
  struct Case {
    const char* dbms;
    S statement;
    // Which of the two error values decides differs by kind. The PostgreSQL cases all carry the
    // native code 1, so the state tells them apart; the SQLite cases all carry HY000, so the
    // native code does, with 19 after an insert as the one match.
    int32_t native;
    // For SQL Server the native code is not enough: 2601 after an insert counts with state 23000
    // but not without a state. Oracle likewise needs 23000 next to its code 1.
    const char* state;
    JQXCode answer;
  } cases[] = {
      {"Microsoft SQL Server", S::CreateTable, 955, "42S01", 203},
      {"Microsoft SQL Server", S::AlterTable, 2705, "42S21", 203},
      {"Microsoft SQL Server", S::InsertRow, 2601, "23000", 203},
      {"Microsoft SQL Server", S::InsertRow, 2601, "", 219},
      {"Microsoft SQL Server", S::CreateIndex, 1913, "42S11", 203},
      {"Microsoft SQL Server", S::Other, 955, "42S01", 219},
      {"Oracle", S::CreateTable, 2714, "42000", 203},
      {"Oracle", S::AlterTable, 1430, "42000", 203},
      {"Oracle", S::InsertRow, 1, "23000", 203},
      {"Oracle", S::CreateIndex, 1, "23000", 203},
      {"Oracle", S::InsertRow, 1, "42000", 219},
      {"Quarbase", S::CreateTable, -601, "42710", 203},
      {"Quarbase", S::AlterTable, -612, "42711", 203},
      {"Quarbase", S::InsertRow, -803, "23505", 203},
      {"Quarbase", S::CreateIndex, 605, "42S11", 203},
      {"Quarbase", S::CreateIndex, 955, "HY000", 203},
      {"Quarbase", S::CreateTable, 955, "HY000", 219},
      {"PostgreSQL", S::CreateTable, 1, "42P07", 203},
      {"PostgreSQL", S::CreateIndex, 1, "42P07", 203},
      {"PostgreSQL", S::AlterTable, 1, "42701", 203},
      {"PostgreSQL", S::InsertRow, 1, "23505", 203},
      {"PostgreSQL", S::InsertRow, 1, "42P07", 219},
      {"PostgreSQL", S::Other, 1, "42P07", 219},
      {"PostgreSQL", S::CreateTable, 1, "42601", 219},
      {"SQLite", S::InsertRow, 19, "HY000", 203},
      {"SQLite", S::InsertRow, 1, "HY000", 219},
      {"SQLite", S::CreateTable, 1, "HY000", 219},
      {"SQLite", S::Other, 19, "HY000", 219},
  };
  for (const Case& c : cases) {
    JQSQLRules r;
    // The kind is all that the check needs from the rules, so no type rows are loaded.
    JQSQLDetectKind(c.dbms, &r);
    EXPECT_EQ(c.answer, JQSQLCheckExistStatus(r, c.statement, c.native, c.state))
        << c.dbms << " " << static_cast<int>(c.statement) << " " << c.native << " " << c.state;
  }
}

}  // namespace
