// The control tables' statements, the ALTER TABLE forms and the array row layout of every
// kind of database, as texts and numbers, without a database.
#include "qysdb/status_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qysdb/row_exporter.h"

namespace {

JQSQLRules Kind(const char* dbms) {
  JQSQLRules rules;
  JQSQLDetectKind(dbms, &rules);
  rules.quote = rules.engine == JQSQLEngine::Given ? ' ' : '"';
  return rules;
}

TEST(QysStatusTexts, WarehouseLogTablePerKind) {
  EXPECT_EQ(
      "CREATE TABLE WAREHOUSELOG (ORIGINNODE CHAR(32) NOT NULL, OBJECT CHAR(64) NOT NULL, "
      "STARTQUEUE CHAR(16) NOT NULL, ENDQUEUE CHAR(16) NOT NULL, STARTEXPORT CHAR(16) NOT NULL, "
      "EXPORTTIME CHAR(16) NOT NULL, ROWSINSERTED NUMBER (10), ROWSRECEIVED NUMBER (10), "
      "ROWSSKIPPED NUMBER (10), STARTTIME CHAR(16) NOT NULL, ENDTIME CHAR(16) NOT NULL, ERRORMSG "
      "VARCHAR2(254), WPSYSNAME CHAR(32), SAMPLEKEY VARCHAR2(64) )",
      JQSQLCreateStatusLogText(Kind("Oracle")));
  EXPECT_EQ(
      "CREATE TABLE WAREHOUSELOG (ORIGINNODE CHAR(32) NOT NULL, OBJECT CHAR(64) NOT NULL, "
      "STARTQUEUE CHAR(16) NOT NULL, ENDQUEUE CHAR(16) NOT NULL, STARTEXPORT CHAR(16) NOT NULL, "
      "EXPORTTIME CHAR(16) NOT NULL,  ROWSINSERTED INT, ROWSRECEIVED INT, ROWSSKIPPED INT, "
      "STARTTIME CHAR(16) NOT NULL, ENDTIME CHAR(16) NOT NULL, ERRORMSG VARCHAR(254), WPSYSNAME "
      "CHAR(32), SAMPLEKEY VARCHAR(64) )",
      JQSQLCreateStatusLogText(Kind("Quarbase/LINUXX8664")));
  EXPECT_EQ(
      "CREATE TABLE WAREHOUSELOG (ORIGINNODE CHAR(32) NOT NULL, OBJECT CHAR(64) NOT NULL, "
      "STARTQUEUE CHAR(16) NOT NULL, ENDQUEUE CHAR(16) NOT NULL, STARTEXPORT CHAR(16) NOT NULL, "
      "EXPORTTIME CHAR(16) NOT NULL, ROWSINSERTED INT, ROWSRECEIVED INT, ROWSSKIPPED INT, "
      "STARTTIME CHAR(16) NOT NULL, ENDTIME CHAR(16) NOT NULL, ERRORMSG CHAR(254), WPSYSNAME "
      "CHAR(32), SAMPLEKEY VARCHAR(64) )",
      JQSQLCreateStatusLogText(Kind("Microsoft SQL Server")));
  std::string postgres = JQSQLCreateStatusLogText(Kind("PostgreSQL"));
  EXPECT_EQ(0u, postgres.find("CREATE TABLE \"WAREHOUSELOG\" (\"ORIGINNODE\" CHAR(32) NOT NULL, "))
      << "quoted, so the folding database keeps the names' case: " << postgres;
}

TEST(QysStatusTexts, IndexesGrantsAndIdTablePerKind) {
  struct Case {
    const char* dbms;
    std::vector<std::string> logIndexes;
    std::string idIndex;
  } cases[] = {
      {"Quarbase",
       {"CREATE INDEX WHLOG_IDX1 ON WAREHOUSELOG(ORIGINNODE) ALLOW REVERSE SCANS",
        "CREATE INDEX WHLOG_IDX2 ON WAREHOUSELOG(EXPORTTIME) ALLOW REVERSE SCANS",
        "CREATE INDEX WHLOG_IDX3 ON WAREHOUSELOG(OBJECT) ALLOW REVERSE SCANS"},
       "CREATE UNIQUE INDEX WHID_IDX ON WAREHOUSEID(RECTYPE ASC, TABLENAME ASC , COLUMNNAME ASC) "
       "ALLOW REVERSE SCANS"},
      {"Oracle",
       {"CREATE INDEX WHLOG_IDX1 ON WAREHOUSELOG(ORIGINNODE)",
        "CREATE INDEX WHLOG_IDX2 ON WAREHOUSELOG(EXPORTTIME)",
        "CREATE INDEX WHLOG_IDX3 ON WAREHOUSELOG(OBJECT)"},
       "CREATE UNIQUE INDEX WHID_IDX ON WAREHOUSEID(RECTYPE ASC, TABLENAME ASC , COLUMNNAME ASC)"},
      {"Microsoft SQL Server",
       {"CREATE INDEX WHLOG_IDX1 ON WAREHOUSELOG(ORIGINNODE)",
        "CREATE INDEX WHLOG_IDX2 ON WAREHOUSELOG(EXPORTTIME)",
        "CREATE INDEX WHLOG_IDX3 ON WAREHOUSELOG(OBJECT)"},
       "CREATE UNIQUE INDEX WHID_IDX ON WAREHOUSEID(RECTYPE ASC, TABLENAME ASC , COLUMNNAME ASC)"},
  };
  for (const Case& c : cases) {
    JQSQLRules rules = Kind(c.dbms);
    std::vector<std::string> texts;
    for (const JQSQLNamedText& t : JQSQLStatusLogIndexTexts(rules)) texts.push_back(t.text);
    EXPECT_EQ(c.logIndexes, texts) << c.dbms;
    std::vector<JQSQLNamedText> id = JQSQLIdIndexTexts(rules);
    ASSERT_EQ(2u, id.size());
    EXPECT_EQ(c.idIndex, id[0].text) << c.dbms;
    EXPECT_EQ(
        "CREATE UNIQUE INDEX WHOUSEIDX ON WAREHOUSEID(RECTYPE ASC, OBJECTNAME ASC, ATTRNAME ASC)",
        id[1].text);
    EXPECT_EQ(
        "CREATE TABLE WAREHOUSEID (RECTYPE CHAR(3) NOT NULL,  TABLENAME CHAR(20) NOT NULL, "
        "OBJECTNAME CHAR(140), COLUMNNAME CHAR(20) NOT NULL, ATTRNAME CHAR(140))",
        JQSQLCreateIdTableText(rules));
    EXPECT_EQ("GRANT SELECT ON WAREHOUSELOG TO PUBLIC",
              JQSQLGrantPublicText(rules, "WAREHOUSELOG"));
  }
  EXPECT_EQ(
      "INSERT INTO WAREHOUSELOG (ORIGINNODE, OBJECT, STARTQUEUE, ENDQUEUE, STARTEXPORT,     "
      "EXPORTTIME,  ROWSINSERTED, ROWSRECEIVED, ROWSSKIPPED, STARTTIME, ENDTIME, ERRORMSG,     "
      "WPSYSNAME, SAMPLEKEY) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      JQSQLInsertStatusLogText(Kind("Oracle")));
  EXPECT_EQ(
      "INSERT INTO \"WAREHOUSEID\" (\"RECTYPE\", \"TABLENAME\", \"OBJECTNAME\", \"COLUMNNAME\", "
      "\"ATTRNAME\") VALUES (?,?,?,?,?)",
      JQSQLInsertStatusIdText(Kind("SQLite")));
  EXPECT_EQ(
      "SELECT COUNT(*) FROM WAREHOUSELOG WHERE ORIGINNODE = ? AND OBJECT = ? AND ROWSINSERTED = ? "
      "AND SAMPLEKEY = ?",
      JQSQLCommittedSampleText(Kind("Oracle")));
}

TEST(QysStatusTexts, MissingLogColumnsPerKind) {
  JQWhColumn_List missing;
  missing.insert(std::make_unique<JQWhColumn>("ERRORMSG", "VARCHAR", 1, 254));
  missing.insert(std::make_unique<JQWhColumn>("WPSYSNAME", "CHAR", 1, 32));
  missing.insert(std::make_unique<JQWhColumn>("ROWSSKIPPED", "INT", 4, 4));
  struct Case {
    const char* dbms;
    std::vector<std::string> texts;
  } cases[] = {
      {"Microsoft SQL Server",
       {"ALTER TABLE WAREHOUSELOG ADD  ERRORMSG VARCHAR(254),  ROWSSKIPPED INT,  WPSYSNAME "
        "CHAR(32)"}},
      {"Quarbase",
       {"ALTER TABLE WAREHOUSELOG ADD  ERRORMSG VARCHAR(254) ADD  ROWSSKIPPED INT ADD  WPSYSNAME "
        "CHAR(32)"}},
      {"Oracle",
       {"ALTER TABLE WAREHOUSELOG ADD  ERRORMSG VARCHAR(254) ADD  ROWSSKIPPED INT ADD  WPSYSNAME "
        "CHAR(32)"}},
      // One ADD and commas, or ADD without commas, both fail there.
      {"PostgreSQL",
       {"ALTER TABLE \"WAREHOUSELOG\" ADD  \"ERRORMSG\" VARCHAR(254), ADD  \"ROWSSKIPPED\" INT, "
        "ADD  "
        "\"WPSYSNAME\" CHAR(32)"}},
      {"SQLite",
       {"ALTER TABLE \"WAREHOUSELOG\" ADD  \"ERRORMSG\" VARCHAR(254)",
        "ALTER TABLE \"WAREHOUSELOG\" ADD  \"ROWSSKIPPED\" INT",
        "ALTER TABLE \"WAREHOUSELOG\" ADD  \"WPSYSNAME\" CHAR(32)"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.texts, JQSQLAlterStatusLogTexts(Kind(c.dbms), "WAREHOUSELOG", missing)) << c.dbms;
}

TEST(QysStatusTexts, AddedExportColumnsPerKind) {
  struct Case {
    const char* dbms;
    std::vector<std::string> texts;
  } cases[] = {
      {"Microsoft SQL Server", {"ALTER TABLE T ADD A CHAR (8), B INTEGER"}},
      {"Quarbase", {"ALTER TABLE T ADD A CHAR (8) ADD B INTEGER"}},
      {"Oracle", {"ALTER TABLE T ADD A CHAR (8) ADD B INTEGER"}},
      {"PostgreSQL", {"ALTER TABLE \"T\" ADD A CHAR (8), ADD B INTEGER"}},
      {"SQLite", {"ALTER TABLE \"T\" ADD A CHAR (8)", "ALTER TABLE \"T\" ADD B INTEGER"}},
  };
  JQExporterBase reporter;
  for (const Case& c : cases) {
    std::vector<std::string> texts;
    ASSERT_EQ(
        0u, JQSQLBuildAlterTable(reporter, Kind(c.dbms), "T", {"A CHAR (8)", "B INTEGER"}, &texts));
    EXPECT_EQ(c.texts, texts) << c.dbms;
  }
  JQSQLRules limited = Kind("PostgreSQL");
  limited.maxTableNameLength = 4;
  std::vector<std::string> texts{"left over"};
  EXPECT_EQ(91u, JQSQLBuildAlterTable(reporter, limited, "TOOLONG", {"A CHAR (8)"}, &texts));
  EXPECT_TRUE(texts.empty());
}

TEST(QysStatusTexts, QuarbaseStorageAndUtf8Probe) {
  const std::vector<JQSQLStorageObject>& objects = JQSQLQuarbaseStorageObjects();
  ASSERT_EQ(4u, objects.size());
  EXPECT_STREQ("CREATE BUFFERPOOL MOVANTABUF8K IMMEDIATE  SIZE 250 PAGESIZE 8 K",
               objects[0].createText);
  EXPECT_STREQ(
      "CREATE USER TEMPORARY  TABLESPACE MOVANTAUSER8K PAGESIZE 8 K     MANAGED BY SYSTEM     "
      "USING ('movantauser8k') BUFFERPOOL MOVANTABUF8k",
      objects[3].createText);
  EXPECT_STREQ("SELECT TBSPACE FROM SYSHELMORA.SYSTABLESPACES WHERE TBSPACE='MOVANTASYS8K'",
               objects[2].existsQuery);
  JQSQLUtf8ProbeTexts probe = JQSQLUtf8ProbeStatements(Kind("Quarbase"));
  EXPECT_EQ("CREATE TABLE UTF8TEST (ID INTEGER, UTF8 CHAR(10),RESULT INT)", probe.createTable);
  EXPECT_EQ("INSERT INTO UTF8TEST (ID,UTF8) VALUES (?,?)", probe.insertValue);
  EXPECT_EQ("INSERT INTO UTF8TEST (ID ,RESULT) VALUES (3,1)", probe.insertResult);
  EXPECT_EQ("SELECT * FROM UTF8TEST ", probe.selectAll);
  EXPECT_EQ("UPDATE UTF8TEST  SET RESULT=0 WHERE ID=3", probe.updateResult);
  EXPECT_EQ("SELECT RESULT FROM UTF8TEST WHERE ID=3", probe.selectResult);
}

TEST(QysArrayLayout, ValuesAndIndicatorsInsideAlignedRows) {
  ColumnSchema schema(QYS_FORMAT_BINARY, "APP", "T", "T");
  struct Spec {
    const char* name;
    int16_t ds;
    int16_t length;
    int16_t scale;
  } specs[] = {{"WRITETIME", 452, 16, 0},
               {"Odd", 452, 3, 0},
               {"Value", 496, 4, 0},
               {"Ratio", 496, 4, 2},
               {"Long", 452, 9000, 0}};
  int16_t offset = 0;
  for (const Spec& s : specs) {
    ASSERT_EQ(0u, schema.describeProperty(0, s.ds, 0, "T", s.name, "APP", "T", s.name, s.length,
                                          s.scale, 0, offset));
    offset = static_cast<int16_t>(offset + s.length);
  }
  JQSQLRules rules = Kind("PostgreSQL");
  JQSQLSetDatatypeInfo(&rules, 12, 8000, "varchar", 0);
  JQSQLSetDatatypeInfo(&rules, 1, 254, "char", 0);
  JQExporterBase reporter;
  ASSERT_EQ(0u, JQSQLTranslateColumns(reporter, rules, &schema, "node", nullptr));
  JQArrayRowLayout layout = JQArrayLayoutOf(schema);
  ASSERT_EQ(5u, layout.places.size());
  EXPECT_EQ(0u, layout.rowSize % 8);
  size_t end = 0;
  for (const JQArrayRowLayout::Place& p : layout.places) {
    EXPECT_GE(p.valueOffset, end) << p.column->propertyName;
    EXPECT_EQ(0u, p.indicatorOffset % 8) << "an SQLLEN is 8 bytes, 8-aligned";
    EXPECT_GE(p.indicatorOffset, p.valueOffset + p.valueSize);
    end = p.indicatorOffset + 8;
    EXPECT_LE(end, layout.rowSize);
  }
  EXPECT_EQ(16, layout.places[0].indicator) << "fixed text: its length";
  EXPECT_EQ(-3, layout.places[3].indicator) << "numeric text: ended by a NUL";
  EXPECT_EQ(9001u, layout.places[4].valueSize) << "long text and its NUL";
  EXPECT_EQ(-3, layout.places[4].indicator);
}

TEST(QysArrayLayout, RowsPerBatchSetting) {
  struct Case {
    const char* setting;
    int32_t rows;
  } cases[] = {{"1000", 1000}, {"1", 1},    {"250", 250},  {"5000", 1000}, {"0", 1000},
               {"-3", 1000},   {"x", 1000}, {"12x", 1000}, {"", 1000},     {nullptr, 1000}};
  for (const Case& c : cases)
    EXPECT_EQ(c.rows, JQArrayMaximumRows(c.setting)) << (c.setting ? c.setting : "none");
}

}  // namespace
