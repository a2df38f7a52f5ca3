#include "qysdb/status_texts.h"

#include <strings.h>

#include <cstring>

#include "qysdb/sample_key.h"

namespace {

// The control names are letters and underscores: every kind can write them.
std::string Name(const JQSQLRules& rules, const char* name) {
  std::string quoted;
  JQSQLQuoteName(rules, name, 0, &quoted);
  return quoted;
}

}  // namespace

const std::vector<JQStatusColumn>& JQStatusLogColumns() {
  static const std::vector<JQStatusColumn> columns = {
      {"ORIGINNODE", "CHAR", 32, 1},
      {"OBJECT", "CHAR", 64, 1},
      {"STARTQUEUE", "CHAR", 16, 1},
      {"ENDQUEUE", "CHAR", 16, 1},
      {"STARTEXPORT", "CHAR", 16, 1},
      {"EXPORTTIME", "CHAR", 16, 1},
      {"ROWSINSERTED", "INT", 4, 4},
      {"ROWSRECEIVED", "INT", 4, 4},
      {"ROWSSKIPPED", "INT", 4, 4},
      {"STARTTIME", "CHAR", 16, 1},
      {"ENDTIME", "CHAR", 16, 1},
      {"ERRORMSG", "VARCHAR", 254, 1},
      {"WPSYSNAME", "CHAR", 32, 1},
      // The committed sample's name (JQSampleKey), for knowing it when it comes again.
      {"SAMPLEKEY", "VARCHAR", JQSampleKey::kMaxText, 1}};
  return columns;
}

const std::vector<JQStatusColumn>& JQStatusIdColumns() {
  static const std::vector<JQStatusColumn> columns = {{"RECTYPE", "CHAR", 3, 1},
                                                      {"TABLENAME", "CHAR", 20, 1},
                                                      {"OBJECTNAME", "CHAR", 140, 1},
                                                      {"COLUMNNAME", "CHAR", 20, 1},
                                                      {"ATTRNAME", "CHAR", 140, 1}};
  return columns;
}

const std::vector<JQStatusColumn>& JQUtf8ProbeColumns() {
  static const std::vector<JQStatusColumn> columns = {
      {"ID", "INTEGER", 4, 4}, {"UTF8", "CHARACTER", 10, 1}, {"RESULT", "INTEGER", 4, 4}};
  return columns;
}

bool JQIsControlTable(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const char* control : {QYS_WHLOG_TABLE, QYS_WHID_TABLE, QYS_UTF8_TABLE})
    if (name.size() == std::strlen(control) && strncasecmp(name.data(), control, name.size()) == 0)
      return true;
  return false;
}

std::string JQSQLControlName(const JQSQLRules& rules, const char* name) {
  return Name(rules, name);
}

std::string JQSQLCreateStatusLogText(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  std::string head = "CREATE TABLE " + n("WAREHOUSELOG") + " (" + n("ORIGINNODE") +
                     " CHAR(32) NOT NULL, " + n("OBJECT") + " CHAR(64) NOT NULL, " +
                     n("STARTQUEUE") + " CHAR(16) NOT NULL, " + n("ENDQUEUE") +
                     " CHAR(16) NOT NULL, " + n("STARTEXPORT") + " CHAR(16) NOT NULL, " +
                     n("EXPORTTIME") + " CHAR(16) NOT NULL, ";
  std::string counts;
  std::string errorType;
  if (rules.isOracle()) {
    counts = n("ROWSINSERTED") + " NUMBER (10), " + n("ROWSRECEIVED") + " NUMBER (10), " +
             n("ROWSSKIPPED") + " NUMBER (10), ";
    errorType = "VARCHAR2(254)";
  } else {
    counts = std::string(rules.isQuarbase() ? " " : "") + n("ROWSINSERTED") + " INT, " +
             n("ROWSRECEIVED") + " INT, " + n("ROWSSKIPPED") + " INT, ";
    errorType = rules.isQuarbase() ? "VARCHAR(254)" : "CHAR(254)";
  }
  return head + counts + n("STARTTIME") + " CHAR(16) NOT NULL, " + n("ENDTIME") +
         " CHAR(16) NOT NULL, " + n("ERRORMSG") + " " + errorType + ", " + n("WPSYSNAME") +
         " CHAR(32), " + n("SAMPLEKEY") + (rules.isOracle() ? " VARCHAR2(" : " VARCHAR(") +
         std::to_string(JQSampleKey::kMaxText) + ") )";
}

std::vector<JQSQLNamedText> JQSQLStatusLogIndexTexts(const JQSQLRules& rules) {
  const char* suffix = rules.isQuarbase() ? " ALLOW REVERSE SCANS" : "";
  std::vector<JQSQLNamedText> texts;
  const std::pair<const char*, const char*> indexes[] = {
      {"WHLOG_IDX1", "ORIGINNODE"}, {"WHLOG_IDX2", "EXPORTTIME"}, {"WHLOG_IDX3", "OBJECT"}};
  for (const auto& [index, column] : indexes)
    texts.push_back({index, "CREATE INDEX " + Name(rules, index) + " ON " +
                                Name(rules, "WAREHOUSELOG") + "(" + Name(rules, column) + ")" +
                                suffix});
  return texts;
}

std::string JQSQLGrantPublicText(const JQSQLRules& rules, const char* table) {
  return "GRANT SELECT ON " + Name(rules, table) + " TO PUBLIC";
}

std::vector<std::string> JQSQLAlterStatusLogTexts(const JQSQLRules& rules, const char* table,
                                                  const JQWhColumn_List& missing) {
  std::string head = "ALTER TABLE " + Name(rules, table) + " ADD ";
  const char* separator = rules.isQuarbase() || rules.isOracle()    ? " ADD "
                          : rules.engine == JQSQLEngine::PostgreSQL ? ", ADD "
                                                                    : ", ";
  std::vector<std::string> texts;
  std::string text = head;
  bool first = true;
  for (const auto& column : missing.records()) {
    std::string definition = " " + Name(rules, column->name().c_str()) + " " + column->typeName();
    if (column->typeName() != "INT" && column->typeName() != "NUMBER(10)")
      definition += "(" + std::to_string(column->getSize()) + ")";
    if (rules.engine == JQSQLEngine::SQLite) {
      texts.push_back(head + definition);
      continue;
    }
    if (!first) text += separator;
    text += definition;
    first = false;
  }
  if (!first) texts.push_back(text);
  return texts;
}

std::string JQSQLCreateIdTableText(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  return "CREATE TABLE " + n("WAREHOUSEID") + " (" + n("RECTYPE") + " CHAR(3) NOT NULL,  " +
         n("TABLENAME") + " CHAR(20) NOT NULL, " + n("OBJECTNAME") + " CHAR(140), " +
         n("COLUMNNAME") + " CHAR(20) NOT NULL, " + n("ATTRNAME") + " CHAR(140))";
}

std::vector<JQSQLNamedText> JQSQLIdIndexTexts(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  return {{"WHID_IDX", "CREATE UNIQUE INDEX " + n("WHID_IDX") + " ON " + n("WAREHOUSEID") + "(" +
                           n("RECTYPE") + " ASC, " + n("TABLENAME") + " ASC , " + n("COLUMNNAME") +
                           " ASC)" + (rules.isQuarbase() ? " ALLOW REVERSE SCANS" : "")},
          {"WHOUSEIDX", "CREATE UNIQUE INDEX " + n("WHOUSEIDX") + " ON " + n("WAREHOUSEID") + "(" +
                            n("RECTYPE") + " ASC, " + n("OBJECTNAME") + " ASC, " + n("ATTRNAME") +
                            " ASC)"}};
}

std::string JQSQLInsertStatusLogText(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  return "INSERT INTO " + n("WAREHOUSELOG") + " (" + n("ORIGINNODE") + ", " + n("OBJECT") + ", " +
         n("STARTQUEUE") + ", " + n("ENDQUEUE") + ", " + n("STARTEXPORT") + ",     " +
         n("EXPORTTIME") + ",  " + n("ROWSINSERTED") + ", " + n("ROWSRECEIVED") + ", " +
         n("ROWSSKIPPED") + ", " + n("STARTTIME") + ", " + n("ENDTIME") + ", " + n("ERRORMSG") +
         ",     " + n("WPSYSNAME") + ", " + n("SAMPLEKEY") +
         ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
}

std::string JQSQLCommittedSampleText(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  return "SELECT COUNT(*) FROM " + n("WAREHOUSELOG") + " WHERE " + n("ORIGINNODE") + " = ? AND " +
         n("OBJECT") + " = ? AND " + n("ROWSINSERTED") + " = ? AND " + n("SAMPLEKEY") + " = ?";
}

std::string JQSQLInsertStatusIdText(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  return "INSERT INTO " + n("WAREHOUSEID") + " (" + n("RECTYPE") + ", " + n("TABLENAME") + ", " +
         n("OBJECTNAME") + ", " + n("COLUMNNAME") + ", " + n("ATTRNAME") + ") VALUES (?,?,?,?,?)";
}

JQSQLUtf8ProbeTexts JQSQLUtf8ProbeStatements(const JQSQLRules& rules) {
  auto n = [&](const char* name) { return Name(rules, name); };
  std::string table = n("UTF8TEST");
  return {"CREATE TABLE " + table + " (" + n("ID") + " INTEGER, " + n("UTF8") + " CHAR(10)," +
              n("RESULT") + " INT)",
          "INSERT INTO " + table + " (" + n("ID") + "," + n("UTF8") + ") VALUES (?,?)",
          "INSERT INTO " + table + " (" + n("ID") + " ," + n("RESULT") + ") VALUES (3,1)",
          "SELECT * FROM " + table + " ",
          "UPDATE " + table + "  SET " + n("RESULT") + "=0 WHERE " + n("ID") + "=3",
          "SELECT " + n("RESULT") + " FROM " + table + " WHERE " + n("ID") + "=3"};
}

const std::vector<JQSQLStorageObject>& JQSQLQuarbaseStorageObjects() {
  static const std::vector<JQSQLStorageObject> objects = {
      {"createBP8k", "SELECT BPNAME FROM SYSHELMORA.SYSBUFFERPOOLS WHERE BPNAME='MOVANTABUF8K'",
       "CREATE BUFFERPOOL MOVANTABUF8K IMMEDIATE  SIZE 250 PAGESIZE 8 K",
       "The bufferpool MOVANTABUF8K exists already.", "The bufferpool MOVANTABUF8K is created.",
       "The bufferpool MOVANTABUF8K could not be created"},
      {"createTB_MOVANTAREG8k",
       "SELECT TBSPACE FROM SYSHELMORA.SYSTABLESPACES WHERE TBSPACE='MOVANTAREG8K'",
       "CREATE REGULAR TABLESPACE MOVANTAREG8K PAGESIZE 8 K     MANAGED BY SYSTEM     USING "
       "('movantareg8k') BUFFERPOOL MOVANTABUF8k",
       "The regular tablespace MOVANTAREG8K exists already.",
       "The regular tablespace MOVANTAREG8K is created.",
       "The regular tablespace MOVANTAREG8K could not be created."},
      {"createTB_MOVANTASYS8k",
       "SELECT TBSPACE FROM SYSHELMORA.SYSTABLESPACES WHERE TBSPACE='MOVANTASYS8K'",
       "CREATE SYSTEM TEMPORARY TABLESPACE MOVANTASYS8K PAGESIZE 8 K     MANAGED BY SYSTEM     "
       "USING ('movantasys8k') BUFFERPOOL MOVANTABUF8k",
       "The system temporary tablespace MOVANTASYS8k exists already.",
       "The system temporary tablespace MOVANTASYS8k is created.",
       "The system temporary tablespace MOVANTASYS8k could not be created."},
      {"createTB_MOVANTAUSER8k",
       "SELECT TBSPACE FROM SYSHELMORA.SYSTABLESPACES WHERE TBSPACE='MOVANTAUSER8K'",
       "CREATE USER TEMPORARY  TABLESPACE MOVANTAUSER8K PAGESIZE 8 K     MANAGED BY SYSTEM     "
       "USING ('movantauser8k') BUFFERPOOL MOVANTABUF8k",
       "The user temporary tablespace MOVANTAUSER8k exists already.",
       "The user temporary tablespace MOVANTAUSER8k is created.",
       "The user temporary tablespace MOVANTAUSER8k could not be created"}};
  return objects;
}
