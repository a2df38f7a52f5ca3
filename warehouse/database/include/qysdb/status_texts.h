// The warehouse's own control tables (WAREHOUSELOG, WAREHOUSEID), the UTF-8 probe table and
// the Quarbase storage objects: their column tables and every statement about them, as
// functions of the database's rules. Names are written through qfn::SqlIdentifier like
// every other name, so PostgreSQL keeps their case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qysdb/catalog.h"
#include "qysdb/sql_text.h"

struct JQStatusColumn {
  const char* name;
  const char* typeText;
  int32_t length;
  int16_t sqlType;
};

inline constexpr const char* QYS_WHLOG_TABLE = "WAREHOUSELOG";
inline constexpr const char* QYS_WHID_TABLE = "WAREHOUSEID";
inline constexpr const char* QYS_UTF8_TABLE = "UTF8TEST";

// Whether an export names one of the tables above as its target (case ignored, as most
// databases compare unquoted names, trailing blanks ignored): those are never targets.
bool JQIsControlTable(std::string_view name);

const std::vector<JQStatusColumn>& JQStatusLogColumns();
const std::vector<JQStatusColumn>& JQStatusIdColumns();
const std::vector<JQStatusColumn>& JQUtf8ProbeColumns();

// A name of the control tables as the database takes it.
std::string JQSQLControlName(const JQSQLRules& rules, const char* name);

std::string JQSQLCreateStatusLogText(const JQSQLRules& rules);
struct JQSQLNamedText {
  std::string name;
  std::string text;
};
std::vector<JQSQLNamedText> JQSQLStatusLogIndexTexts(const JQSQLRules& rules);
std::string JQSQLGrantPublicText(const JQSQLRules& rules, const char* table);
// The ALTER TABLE statements that add the missing columns: one on most kinds (separators
// by kind), one per column on SQLite, which adds a single column per statement.
std::vector<std::string> JQSQLAlterStatusLogTexts(const JQSQLRules& rules, const char* table,
                                                  const JQWhColumn_List& missing);
std::string JQSQLCreateIdTableText(const JQSQLRules& rules);
std::vector<JQSQLNamedText> JQSQLIdIndexTexts(const JQSQLRules& rules);
std::string JQSQLInsertStatusLogText(const JQSQLRules& rules);
// How many log rows record a commit of the sample (origin, object, rows inserted, sample
// key: the four parameters, in order).
std::string JQSQLCommittedSampleText(const JQSQLRules& rules);
std::string JQSQLInsertStatusIdText(const JQSQLRules& rules);

// The UTF-8 probe's statements, in the order the probe runs them.
struct JQSQLUtf8ProbeTexts {
  std::string createTable, insertValue, insertResult, selectAll, updateResult, selectResult;
};
JQSQLUtf8ProbeTexts JQSQLUtf8ProbeStatements(const JQSQLRules& rules);

// The Quarbase buffer pool and tablespaces: existence query, CREATE and the trace texts.
struct JQSQLStorageObject {
  const char* function;
  const char* existsQuery;
  const char* createText;
  const char* present;
  const char* created;
  const char* failed;
};
const std::vector<JQSQLStorageObject>& JQSQLQuarbaseStorageObjects();
