/*
 * Builds the SQL statements that create, grant, alter, index and fill a table from its schema, and
 * tells from a database's error codes whether the object already exists. JQSQLRules carries the
 * shared state: detection sets engine and flags, the driver's type rows then fill type names and
 * limits, and the specific step adjusts them last, because it copies what the rows gave. The
 * translate functions settle output names, lengths and flags on the schema, so they come before
 * the builders, which write those output names. Failures are mostly recorded through the reporter
 * and returned as a status.
 */
#include "qysdb/sql_text.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qysdb/operations_log.h"

namespace {

constexpr const char* kUnit = "qysxsql";

// The attribute lets the compiler check the arguments of each call against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first, with no buffer, only measures, and the second writes into a
// string of that size. A failed or empty result gives an empty string.
std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and the writing
  // pass still has the original.
  va_list copy;
  va_copy(copy, arguments);
  int needed = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
  // The size passed counts the terminator, which the string holds just past its own size; without
  // the extra one the last character would be cut off.
  if (needed > 0) vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

// Ignores case but compares the whole name, so "VARCHAR2" equals "varchar2" and does not equal
// "varchar".
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Clears the lowest bit, so that an even code and the odd one after it take the same branch: 497
// becomes 496, and 496 stays 496.
int16_t EvenCode(int16_t code) { return static_cast<int16_t>(code & ~1); }

// Expects a code that has been through EvenCode; 453 would not match here, although 452 does.
bool IsCharacterCode(int16_t even) {
  return even == 392 || even == 452 || even == 460 || even == 1002;
}

// Decides which character columns are written NOT NULL. The comparison is by exact case on
// columnName, not on the output name that goes into the statement.
bool NotNullCharacter(const JQExporterColumn& column) {
  return column.columnName == "WRITETIME" || column.columnName == "ORIGINNODE";
}

// PostgreSQL and SQLite hold UTF-8: wide text is stored and bound as character text.
bool WideAsCharacter(const JQSQLRules& rules) { return rules.engine != JQSQLEngine::Given; }

// Records why a name was refused and returns the status that setError gives. The name is cut to
// 200 bytes in the message, whatever its real length.
JQXCode RecordRefusedName(JQExporterBase& reporter, const char* operation, const std::string& name,
                          size_t limit) {
  // A limit of 0 means no limit, so the text about length needs a limit above 0. With a limit of
  // 30, a name of 31 bytes gets the first text; a refused name of 30 or fewer gets the second.
  std::string message =
      limit > 0 && name.size() > limit
          ? Format("Name \"%.*s\" is longer than the %zu characters the database allows.", 200,
                   name.c_str(), limit)
          : Format("Name \"%.*s\" cannot be written as an SQL identifier.", 200, name.c_str());
  return reporter.setError(QYS_NAME_TOO_LONG, JQX_Error, 0, nullptr, nullptr, "N/A", nullptr, 0,
                           nullptr, 0, kUnit, operation, __LINE__, message.c_str(), operation);
}

// Appends the quoted name; false (and a recorded 91) when it cannot be written.
bool AppendName(JQExporterBase& reporter, const JQSQLRules& rules, const std::string& name,
                size_t limit, const char* operation, std::string* text) {
  // The name is quoted into a local string first, so a refused name leaves the statement text as
  // it was.
  std::string quoted;
  if (!JQSQLQuoteName(rules, name, limit, &quoted)) {
    RecordRefusedName(reporter, operation, name, limit);
    return false;
  }
  *text += quoted;
  return true;
}

// What the character and wide rules decide for a column.
struct TypeChoice {
  // Stays false when the type that the length calls for has no name and the fixed-length slot has
  // none either.
  bool found = false;
  // Index into the rules' typeNames.
  int slot = -1;
  // Whether the type is written with its length in brackets, as in "VARCHAR (200)"; the long text
  // types are written bare.
  bool withLength = false;
  // This and cType are copied to the column and describe how its values are bound.
  int16_t sqlType = 0;
  int16_t cType = QYS_C_CHAR;
  // The type for the catalog record, which can differ from sqlType; 0 leaves the type that the
  // record already has.
  int16_t catalogType = 0;
  // A format taking the type name and then the column name; null when the choice is not traced.
  const char* trace = nullptr;
};

// Picks the type by length. With a charLimit of 16 and a varcharMaximum of 4000, length 10 gives
// CHAR, 200 gives VARCHAR and 5000 the long type. If the fitting slot has no name, the choice
// falls back to CHAR whatever the length. With needName false, slots count as present even without
// a name, for callers that write no type text.
TypeChoice ChooseCharacter(const JQSQLRules& rules, int32_t length, bool needName) {
  auto has = [&](int slot) { return !needName || !rules.typeNames[slot].empty(); };
  TypeChoice c;
  // The signed comparison with charLimit comes first and turns away a negative length, so the cast
  // to unsigned only sees positive values.
  if (length > rules.charLimit && static_cast<uint32_t>(length) > rules.varcharMaximum &&
      has(QYS_SLOT_LONGVARCHAR)) {
    c = {true,
         QYS_SLOT_LONGVARCHAR,
         false,
         rules.longVarcharSqlType,
         QYS_C_CHAR,
         rules.longVarcharSqlType,
         "Using TEXT datatype (%s) for column \"%s\""};
  } else if (length > rules.charLimit && static_cast<uint32_t>(length) <= rules.varcharMaximum &&
             has(QYS_SLOT_VARCHAR)) {
    c = {true,
         QYS_SLOT_VARCHAR,
         true,
         rules.varcharSqlType,
         QYS_C_CHAR,
         rules.varcharSqlType,
         "Using VARCHAR datatype (%s) for column \"%s\""};
  } else if (has(QYS_SLOT_CHAR)) {
    // The zero catalog type leaves the catalog record with the column's own dsType.
    c = {true, QYS_SLOT_CHAR, true, rules.charSqlType, QYS_C_CHAR, 0, nullptr};
  }
  return c;
}

// Follows the same steps as ChooseCharacter with the national limits, and also decides whether
// values are bound as character or wide data. That second choice rests on the engine and on the
// type name in the slot, because a wide slot may hold the name of a plain character type.
TypeChoice ChooseWide(const JQSQLRules& rules, int32_t length, bool needName) {
  auto has = [&](int slot) { return !needName || !rules.typeNames[slot].empty(); };
  bool asCharacter = WideAsCharacter(rules);
  TypeChoice c;
  if (length > rules.ncharLimit && static_cast<uint32_t>(length) > rules.nvarcharMaximum &&
      has(QYS_SLOT_NTEXT)) {
    const std::string& name = rules.typeNames[QYS_SLOT_NTEXT];
    // These are the names that JQSQLSetDatatypeSpecificInfo puts in the slot for Quarbase and
    // Oracle. The column is then bound as character data, while the catalog record still gets
    // ntextSqlType.
    bool character = asCharacter || Same(name, "LONG VARCHAR") || Same(name, "LONG VARCHAR2");
    c = {true,
         QYS_SLOT_NTEXT,
         false,
         character ? rules.longVarcharSqlType : rules.ntextSqlType,
         character ? QYS_C_CHAR : QYS_C_WCHAR,
         rules.ntextSqlType,
         "Using NTEXT datatype (%s) for column \"%s\""};
  } else if (length > rules.ncharLimit && static_cast<uint32_t>(length) <= rules.nvarcharMaximum &&
             has(QYS_SLOT_NVARCHAR)) {
    const std::string& name = rules.typeNames[QYS_SLOT_NVARCHAR];
    // With "VARCHAR2" in the slot the column gets varcharSqlType and QYS_C_CHAR; with "nvarchar"
    // on a Given engine it gets nvarcharSqlType and QYS_C_WCHAR.
    bool character = asCharacter || Same(name, "VARCHAR") || Same(name, "VARCHAR2");
    c = {true,
         QYS_SLOT_NVARCHAR,
         true,
         character ? rules.varcharSqlType : rules.nvarcharSqlType,
         character ? QYS_C_CHAR : QYS_C_WCHAR,
         rules.nvarcharSqlType,
         "Using NVARCHAR datatype (%s) for column \"%s\""};
  } else if (has(QYS_SLOT_NCHAR)) {
    bool character = asCharacter || Same(rules.typeNames[QYS_SLOT_NCHAR], "CHAR");
    c = {true,
         QYS_SLOT_NCHAR,
         true,
         character ? rules.charSqlType : rules.ncharSqlType,
         character ? QYS_C_CHAR : QYS_C_WCHAR,
         0,
         nullptr};
  }
  return c;
}

}  // namespace

// Sets the engine and the database flags from the name that the driver reports. A null or unknown
// name leaves the engine Given with no flags, and the status checks then treat it through their
// last branch, the one SQL Server also takes.
void JQSQLDetectKind(const char* dbmsName, JQSQLRules* rules) {
  std::string name = dbmsName != nullptr ? dbmsName : "";
  // Both fields are reset first, so that rules used for an earlier connection keep nothing from
  // it.
  rules->databaseFlags = 0;
  rules->engine = JQSQLEngine::Given;
  if (name.rfind("Oracle", 0) == 0) {
    rules->databaseFlags = QYS_DB_ORACLE | QYS_DB_UPPERCASE;
  } else if (name.compare(0, 20, "Microsoft SQL Server") == 0) {
    rules->databaseFlags = QYS_DB_MSSQL;
  } else if (name.find("Quarbase") != std::string::npos) {
    // This name is looked for anywhere in the text, while the others have to stand at its start.
    RAS1_DECLARE("QYS");
    RAS1_TRACE(RAS1_DETAIL, "Detected Quarbase database");
    rules->databaseFlags = QYS_DB_QUARBASE | QYS_DB_UPPERCASE;
  } else if (name.rfind("PostgreSQL", 0) == 0) {
    // PostgreSQL and SQLite are told apart by engine alone; their databaseFlags stay 0, so the
    // flag tests for the other databases are false for them.
    rules->engine = JQSQLEngine::PostgreSQL;
  } else if (name.rfind("SQLite", 0) == 0) {
    rules->engine = JQSQLEngine::SQLite;
  }
}

// Takes in one row of the driver's type list and is meant to be called once per row. The type
// code, and for some codes the type name, select a slot; the last row accepted for a slot gives
// its name. A row that fits no slot is ignored and is not an error, so the result is 0 in either
// case.
JQXCode JQSQLSetDatatypeInfo(JQSQLRules* r, int16_t sqlType, int32_t precision, const char* rawName,
                             int16_t autoUnique) {
  RAS1_DECLARE("QYS");
  // Reads at most QYS_TYPE_NAME_MAX bytes, so a name that fills its buffer without a terminator is
  // not read past the end.
  std::string name =
      rawName != nullptr ? std::string(rawName, strnlen(rawName, QYS_TYPE_NAME_MAX)) : "";
  // Keeps auto-numbering types out of the numeric slots; otherwise such a row could replace the
  // name of the plain type, and ordinary columns would be created as auto-numbered.
  bool notAutoUnique = autoUnique != 1;
  // Keeps the largest precision seen together with the type code that reported it: from a maximum
  // of 4000, a row with 8000 raises it and a later row with 255 changes nothing. A precision of 0
  // or less is passed over before the cast.
  auto raise = [&](uint32_t* maximum, int16_t* type) {
    if (precision > 0 && static_cast<uint32_t>(precision) > *maximum) {
      *maximum = static_cast<uint32_t>(precision);
      *type = sqlType;
    }
  };
  // The precision only decides whether the row is taken; the stored limit is then 16, not the
  // precision. Starting from 0, a row with precision 254 leaves 16, so the choosers use the
  // fixed-length type up to 16 and look at the varying types beyond that.
  auto fixedLimit = [&](uint16_t* limit, int16_t* type) {
    if (precision > *limit) {
      *limit = 16;
      *type = sqlType;
    }
  };
  int slot = -1;
  switch (sqlType) {
    case -10:
      // A type code of 0 means that the slot is still free, so the first row that raises the
      // maximum wins. A row that does not raise it leaves the code at 0, and a later row can still
      // take the slot.
      if (r->ntextSqlType == 0) {
        slot = QYS_SLOT_NTEXT;
        raise(&r->ntextMaximum, &r->ntextSqlType);
      }
      break;
    case -9:
      // Rows with this code and another name are ignored, so that an alias type cannot take the
      // slot.
      if (Same(name, "nvarchar") || Same(name, "nvarchar2")) {
        slot = QYS_SLOT_NVARCHAR;
        raise(&r->nvarcharMaximum, &r->nvarcharSqlType);
      }
      break;
    case -8:
      slot = QYS_SLOT_NCHAR;
      fixedLimit(&r->ncharLimit, &r->ncharSqlType);
      break;
    case -6:
      if (notAutoUnique) slot = QYS_SLOT_TINYINT;
      break;
    case -1:
      // This code covers both plain and national long text; the name decides which slot the row
      // fills, and each slot is closed once its type code is set.
      if ((Same(name, "text") || Same(name, "long varchar")) && r->longVarcharSqlType == 0) {
        slot = QYS_SLOT_LONGVARCHAR;
        raise(&r->longVarcharMaximum, &r->longVarcharSqlType);
      } else if (Same(name, "ntext") && r->ntextSqlType == 0) {
        slot = QYS_SLOT_NTEXT;
        raise(&r->ntextMaximum, &r->ntextSqlType);
      }
      break;
    case 1:
      if (Same(name, "char")) {
        slot = QYS_SLOT_CHAR;
        fixedLimit(&r->charLimit, &r->charSqlType);
      } else if (Same(name, "nchar")) {
        // A driver may list nchar under the plain character code; it still belongs to the national
        // slot.
        slot = QYS_SLOT_NCHAR;
        fixedLimit(&r->ncharLimit, &r->ncharSqlType);
      }
      break;
    case 2:
      if (notAutoUnique) {
        slot = QYS_SLOT_NUMERIC;
        // Only a larger precision is kept, although the name above comes from the latest accepted
        // row. JQSQLInsertDatabaseDatatype writes this value into the type of scaled long columns.
        if (precision > r->numericMaxPrecision)
          r->numericMaxPrecision = static_cast<uint16_t>(precision);
      }
      break;
    case 3:
      if (notAutoUnique) {
        slot = QYS_SLOT_DECIMAL;
        if (precision > r->decimalMaxPrecision)
          r->decimalMaxPrecision = static_cast<uint16_t>(precision);
      }
      break;
    case 4:
      if (notAutoUnique) slot = QYS_SLOT_INTEGER;
      break;
    case 5:
      if (notAutoUnique) slot = QYS_SLOT_SMALLINT;
      break;
    case 6:
      if (notAutoUnique) slot = QYS_SLOT_FLOAT;
      break;
    case 8:
      if (notAutoUnique) slot = QYS_SLOT_DOUBLE;
      break;
    case 12:
      if (Same(name, "varchar") || Same(name, "varchar2")) {
        slot = QYS_SLOT_VARCHAR;
        // The maximum raised here is the border at which ChooseCharacter moves from VARCHAR to the
        // long text type.
        raise(&r->varcharMaximum, &r->varcharSqlType);
      } else if (Same(name, "nvarchar") || Same(name, "nvarchar2")) {
        slot = QYS_SLOT_NVARCHAR;
        raise(&r->nvarcharMaximum, &r->nvarcharSqlType);
      }
      break;
    default:
      break;
  }
  if (slot >= 0) {
    // A null rawName ends up here as an empty name, which the choosers and the type writer read as
    // a type the database does not have.
    r->typeNames[slot] = name;
    RAS1_TRACE(RAS1_DETAIL, "Type #%d set to \"%s\"", slot, name.c_str());
  }
  return 0;
}

// Puts fixed type names over the driver's for databases that need them. It has to run after the
// last type row: it copies maxima and names that the rows set, and a later row would overwrite its
// own names.
JQXCode JQSQLSetDatatypeSpecificInfo(JQSQLRules* r) {
  RAS1_DECLARE("QYS");
  // The trace text is itself a format with one place for the name.
  auto set = [&](int slot, const char* name, const char* trace) {
    r->typeNames[slot] = name;
    RAS1_TRACE(RAS1_FLOW, trace, name);
  };
  if (r->isQuarbase()) {
    set(QYS_SLOT_TINYINT, "SMALLINT", "Setting tinyint typename to \"%s\"");
    set(QYS_SLOT_NVARCHAR, "VARCHAR", "Setting Nvarchar typename to \"%s\"");
    // The slot now names VARCHAR, so its maximum has to be that of VARCHAR; otherwise ChooseWide
    // would switch to long text at the wrong length.
    r->nvarcharMaximum = r->varcharMaximum;
    set(QYS_SLOT_NTEXT, "LONG VARCHAR", "Setting Ntext typename to \"%s\"");
    r->ntextMaximum = r->longVarcharMaximum;
  } else if (r->isOracle()) {
    set(QYS_SLOT_TINYINT, "NUMBER(10)", "Setting tinyint typename to \"%s\"");
    set(QYS_SLOT_INTEGER, "NUMBER (10)", "Setting integer typename to \"%s\"");
    set(QYS_SLOT_SMALLINT, "NUMBER (5)", "Setting short typename to \"%s\"");
    set(QYS_SLOT_FLOAT, "FLOAT (49)", "Setting float typename to \"%s\"");
    set(QYS_SLOT_NVARCHAR, "VARCHAR2", "Setting Nvarchar typename to \"%s\"");
    r->nvarcharMaximum = r->varcharMaximum;
    set(QYS_SLOT_NTEXT, "LONG VARCHAR2", "Setting Ntext typename to \"%s\"");
    r->ntextMaximum = r->longVarcharMaximum;
  }
  if (r->isQuarbase() || r->isOracle()) {
    set(QYS_SLOT_NCHAR, "CHAR", "Setting Nchar typename to \"%s\"");
    // The limit follows the CHAR type whose name the slot now has.
    r->ncharLimit = r->charLimit;
  }
  // Each name passed to set here points into a different slot's string, so the assignment does not
  // disturb its own source.
  if (r->engine != JQSQLEngine::Given) {
    // UTF-8 databases: the wide slots are the character types, with their maxima.
    set(QYS_SLOT_NCHAR, r->typeNames[QYS_SLOT_CHAR].c_str(), "Setting Nchar typename to \"%s\"");
    r->ncharLimit = r->charLimit;
    // The type code is copied here too. For Quarbase and Oracle only the limits and maxima move,
    // and ChooseWide finds the character type code from the slot's name.
    r->ncharSqlType = r->charSqlType;
    set(QYS_SLOT_NVARCHAR, r->typeNames[QYS_SLOT_VARCHAR].c_str(),
        "Setting Nvarchar typename to \"%s\"");
    r->nvarcharMaximum = r->varcharMaximum;
    r->nvarcharSqlType = r->varcharSqlType;
    set(QYS_SLOT_NTEXT, r->typeNames[QYS_SLOT_LONGVARCHAR].c_str(),
        "Setting Ntext typename to \"%s\"");
    r->ntextMaximum = r->longVarcharMaximum;
    r->ntextSqlType = r->longVarcharSqlType;
  }
  if (r->engine == JQSQLEngine::SQLite) {
    // The driver reports no NUMERIC row; the database takes NUMERIC columns all the same.
    set(QYS_SLOT_NUMERIC, "NUMERIC", "Setting numeric typename to \"%s\"");
    // Used as the precision of scaled long columns: a scale of 2 gives "NUMERIC (38,2)".
    r->numericMaxPrecision = 38;
  }
  return 0;
}

namespace {

// Compares the first five characters, the length of an SQLSTATE, so text after them does not
// matter. A null state matches nothing.
bool StateIs(const char* sqlState, const char* wanted) {
  return sqlState != nullptr && strncmp(sqlState, wanted, 5) == 0;
}

}  // namespace

// Answers QYS_EXISTS when a failed CREATE TABLE means that the table is already there, and
// JQX_DBError for other errors and other statements.
JQXCode JQSQLCheckTableExistStatus(const JQSQLRules& rules, JQSQLStatement statement,
                                   int32_t native, const char* sqlState) {
  if (statement != JQSQLStatement::CreateTable) return JQX_DBError;
  bool exists = false;
  switch (rules.engine) {
    case JQSQLEngine::PostgreSQL:
      // PostgreSQL is judged by its state and not by the native code. The index check uses the
      // same state, so the kind of statement is what keeps the two apart.
      exists = StateIs(sqlState, "42P07");
      break;
    case JQSQLEngine::SQLite:
      break;  // asked of the catalog before the statement
    case JQSQLEngine::Given:
      // The last branch serves SQL Server and any database that was not recognised.
      if (rules.isQuarbase())
        exists = native == -601;
      else if (rules.isOracle())
        exists = native == 2714 || native == 955;
      else
        exists = native == 955;
      break;
  }
  return exists ? QYS_EXISTS : JQX_DBError;
}

JQXCode JQSQLCheckColumnExistStatus(const JQSQLRules& rules, JQSQLStatement statement,
                                    int32_t native, const char* sqlState) {
  if (statement != JQSQLStatement::AlterTable) return JQX_DBError;
  bool exists = false;
  switch (rules.engine) {
    case JQSQLEngine::PostgreSQL:
      exists = StateIs(sqlState, "42701");
      break;
    // No code is recognised here for SQLite, so a failed ALTER TABLE is reported as a database
    // error.
    case JQSQLEngine::SQLite:
      break;
    case JQSQLEngine::Given:
      if (rules.isQuarbase())
        exists = native == -612;
      else if (rules.isOracle())
        exists = native == 1430;
      else
        exists = native == 2705;
      break;
  }
  return exists ? QYS_EXISTS : JQX_DBError;
}

JQXCode JQSQLCheckRowExistStatus(const JQSQLRules& rules, JQSQLStatement statement, int32_t native,
                                 const char* sqlState) {
  // An empty state is turned away before the engine is looked at, so SQLite also needs one,
  // although only its native code is compared below.
  if (statement != JQSQLStatement::InsertRow || sqlState == nullptr || *sqlState == '\0')
    return JQX_DBError;
  bool exists = false;
  switch (rules.engine) {
    case JQSQLEngine::PostgreSQL:
      exists = StateIs(sqlState, "23505");
      break;
    case JQSQLEngine::SQLite:
      exists = native == 19;
      break;
    case JQSQLEngine::Given:
      // For these databases the native code and the state have to agree; one of them alone is not
      // enough to call the row a duplicate.
      if (rules.isQuarbase())
        exists = native == -803 && StateIs(sqlState, "23505");
      else if (rules.isOracle())
        exists = native == 1 && StateIs(sqlState, "23000");
      else
        exists = native == 2601 && StateIs(sqlState, "23000");
      break;
  }
  return exists ? QYS_EXISTS : JQX_DBError;
}

JQXCode JQSQLCheckIndexExistStatus(const JQSQLRules& rules, JQSQLStatement statement,
                                   int32_t native, const char* sqlState) {
  if (statement != JQSQLStatement::CreateIndex || sqlState == nullptr || *sqlState == '\0')
    return JQX_DBError;
  bool exists = false;
  switch (rules.engine) {
    case JQSQLEngine::PostgreSQL:
      exists = StateIs(sqlState, "42P07");
      break;
    case JQSQLEngine::SQLite:
      break;
    case JQSQLEngine::Given:
      // Quarbase is matched by either of two pairs, and the code and state must come from the same
      // pair.
      if (rules.isQuarbase())
        exists = (native == 955 && StateIs(sqlState, "HY000")) ||
                 (native == 605 && StateIs(sqlState, "42S11"));
      else if (rules.isOracle())
        exists = native == 1 && StateIs(sqlState, "23000");
      else
        exists = native == 1913 && StateIs(sqlState, "42S11");
      break;
  }
  return exists ? QYS_EXISTS : JQX_DBError;
}

// Each of the four checks answers only for its own kind of statement, so at most one can match and
// their order does not affect the result.
JQXCode JQSQLCheckExistStatus(const JQSQLRules& rules, JQSQLStatement statement, int32_t native,
                              const char* sqlState) {
  if (JQSQLCheckTableExistStatus(rules, statement, native, sqlState) == QYS_EXISTS ||
      JQSQLCheckColumnExistStatus(rules, statement, native, sqlState) == QYS_EXISTS ||
      JQSQLCheckRowExistStatus(rules, statement, native, sqlState) == QYS_EXISTS ||
      JQSQLCheckIndexExistStatus(rules, statement, native, sqlState) == QYS_EXISTS)
    return QYS_EXISTS;
  return JQX_DBError;
}

// Writes the quoted name to out, replacing what was there. When the name is refused out is left
// alone and nothing is recorded; callers that need a message go through AppendName or
// RecordRefusedName.
bool JQSQLQuoteName(const JQSQLRules& rules, const std::string& name, size_t limit,
                    std::string* out) {
  auto quoted = qfn::SqlIdentifier(name, rules.quote, limit);
  if (!quoted) return false;
  *out = std::move(*quoted);
  return true;
}

// Replaces an output table name that is longer than the database allows. With a maximum of 30, a
// 34-byte name gives way to the first 11 characters of the table name, or of the name converted
// from the object. A name that fits, or a maximum of 0, changes nothing.
JQXCode JQSQLTranslateTables(JQExporterBase& reporter, const JQSQLRules& rules,
                             ColumnSchema* schema) {
  RAS1_DECLARE("QYS");
  // This is a copy because the trace at the end still needs the old name after setOutputTableName
  // has replaced it.
  std::string name = schema->getOutputTableName();
  if (rules.maxTableNameLength < 1 || name.size() <= rules.maxTableNameLength) return 0;
  std::string replacement;
  if (*schema->getTableName() != '\0') {
    replacement.assign(schema->getTableName(), strnlen(schema->getTableName(), 11));
  } else {
    char appl[64] = {};
    char table[64] = {};
    // The lengths passed are one less than the zeroed buffers, which leaves the last byte for a
    // terminator.
    int16_t applLength = sizeof appl - 1;
    int16_t tableLength = sizeof table - 1;
    const char* object = schema->getObjectName();
    // The conversion counts only if it returns 0 and gives a name; otherwise replacement stays
    // empty and the error below is recorded.
    if (schema->convertObjectToTable(object, static_cast<int>(strlen(object)), appl, &applLength,
                                     table, &tableLength) == 0 &&
        table[0] != '\0')
      replacement.assign(table, strnlen(table, 11));
  }
  if (replacement.empty()) {
    std::string message = Format(
        "Can't convert required object to table name. App=\"%s\" Object=\"%s\". Object name may be "
        "invalid, or "
        "attribute file not installed for warehouse agent.",
        schema->getApplName(), schema->getObjectName());
    // The status is kept before the operations log is written, so the caller gets the error and
    // not the outcome of the logging.
    JQXCode status =
        reporter.setError(QYS_NAME_TOO_LONG, JQX_Error, 0, nullptr, schema->getApplName(), nullptr,
                          schema->getObjectName(), 0, nullptr, 0, kUnit, "translateTables",
                          __LINE__, message.c_str(), "translateTable");
    std::string record =
        Format("Can't convert required object to table name. App:\"%s\", Object:\"%s\" ",
               schema->getApplName(), schema->getObjectName());
    JQInsertOperationsLog("QYS002", record.c_str(), "translateTables");
    return status;
  }
  // The new name is not measured here; the builders apply the limit again when they quote it.
  schema->setOutputTableName(replacement.c_str());
  schema->setFlags(QYS_SCH_TABLE_REPLACED | QYS_SCH_NAME_REPLACED);
  RAS1_TRACE(
      RAS1_FLOW,
      "Object name \"%s\", len=%d, exceeds max ODBC table length, using table name \"%s\" instead.",
      name.c_str(), static_cast<int>(name.size()), replacement.c_str());
  return 0;
}

// One pass over the visible columns settles their flags and output names and adds up the row
// length. rowLength may be null.
JQXCode JQSQLTranslateColumns(JQExporterBase& reporter, const JQSQLRules& rules,
                              ColumnSchema* schema, const char* originnode, int32_t* rowLength) {
  RAS1_DECLARE("QYS");
  int32_t length = 0;
  for (JQExporterColumn* column : schema->columns()) {
    if (!column->visible()) continue;
    if (column->scale > 0) {
      schema->setConvertNumeric(column);
      length += column->displayLength;
    }
    if (column->cType == QYS_C_WCHAR) {
      bool longText = column->dataLength > rules.ncharLimit ||
                      static_cast<uint32_t>(column->dataLength) > rules.nvarcharMaximum;
      // The flag makes JQSQLParameterLength report the value as terminated, which is why the row
      // length gets extra room for a terminator.
      if (longText) column->flags |= QYS_COL_LONGVARCHAR;
      if (rules.isMSSQL()) {
        column->flags |= QYS_COL_WIDE;
        // The length is in bytes, two for each unit and two more for the terminator of a long
        // value: an outputLength of 20 gives 40, or 42 when long.
        column->displayLength = column->outputLength * 2 + (longText ? 2 : 0);
        length += column->displayLength;
      } else {
        length += column->outputLength + (longText ? 1 : 0);
      }
    } else if (column->cType == QYS_C_CHAR) {
      bool longText = column->dataLength > rules.charLimit ||
                      static_cast<uint32_t>(column->dataLength) > rules.varcharMaximum;
      if (longText) column->flags |= QYS_COL_LONGVARCHAR;
      length += column->outputLength + (longText ? 1 : 0);
    } else {
      length += column->outputLength;
    }
    // Set before the length test, so that a name that fits is used as it is; the builders read
    // outputName and not propertyName.
    column->outputName = column->propertyName;
    if (rules.maxColumnNameLength < 1 || column->propertyName.size() <= rules.maxColumnNameLength)
      continue;
    std::string replacement;
    if (!column->columnName.empty()) {
      // A known column name is preferred, cut to 10 characters; the conversion below is tried only
      // when there is none.
      replacement = column->columnName.substr(0, 10);
    } else {
      char name[64] = {};
      int16_t nameLength = sizeof name - 1;
      const char* object = schema->getObjectName();
      if (schema->convertPropertyToColumn(
              object, static_cast<int>(strlen(object)), column->propertyName.c_str(),
              static_cast<int>(column->propertyName.size()), name, &nameLength) == 0 &&
          name[0] != '\0') {
        replacement.assign(name, strnlen(name, 10));
        // Keeping the converted name in columnName lets a later pass take the branch above, and
        // lets the index builder look the column up by it.
        column->columnName = replacement;
      }
    }
    if (replacement.empty()) {
      std::string message = Format(
          "Can't convert attribute to column name. App=\"%s\" Object=\"%s\" Attr=\"%s\" for "
          "Originnode=\"%s\" ."
          "Attribute name may be invalid, or attribute file not installed for warehouse agent.",
          schema->getApplName(), schema->getObjectName(), column->propertyName.c_str(),
          originnode != nullptr ? originnode : "");
      // On failure the caller still gets the length summed so far, including the column that
      // failed.
      if (rowLength != nullptr) *rowLength = length;
      JQXCode status =
          reporter.setError(QYS_NAME_TOO_LONG, JQX_Error, 0, originnode, schema->getApplName(),
                            schema->getTableName(), schema->getObjectName(), 0, nullptr, 0, kUnit,
                            "translateColumns", __LINE__, message.c_str(), "translateColumns");
      std::string record =
          Format("Can't convert attribute to column name. App:\"%s\", Attr:\"%s\" ",
                 schema->getApplName(), column->propertyName.c_str());
      JQInsertOperationsLog("QYS003", record.c_str(), "translateColumns");
      return status;
    }
    RAS1_TRACE(RAS1_FLOW,
               "Property name \"%s\", len=%d, exceeds max ODBC column length, using column name "
               "\"%s\" instead.",
               column->propertyName.c_str(), static_cast<int>(column->propertyName.size()),
               replacement.c_str());
    // propertyName keeps the long name, so searches by property still find the column.
    column->outputName = replacement;
    column->flags |= QYS_COL_NAME_REPLACED;
    schema->setFlags(QYS_SCH_NAME_REPLACED);
  }
  if (rowLength != nullptr) *rowLength = length;
  return 0;
}

// Appends the quoted column name and a space, ready for the type. A refused name leaves the text
// unchanged and is not recorded here, so the caller has to report it.
JQXCode JQSQLInsertColumn(const JQSQLRules& rules, JQExporterColumn* column, std::string* text,
                          const JQWhColumn* catalogColumn) {
  // A name from the catalog takes precedence and also replaces the column's outputName, so later
  // statements use the same spelling.
  if (catalogColumn != nullptr) column->outputName = catalogColumn->name();
  std::string quoted;
  if (!JQSQLQuoteName(rules, column->outputName, rules.maxColumnNameLength, &quoted))
    return QYS_NAME_TOO_LONG;
  *text += quoted;
  *text += ' ';
  return 0;
}

// Appends the database type for the column's dsType and fills in the catalog record, which must
// not be null. Each branch sets either typeText or failure, and the text grows only on success.
// For character and wide columns it also stores the binding types in the column, so creating a
// table changes the schema's columns.
JQXCode JQSQLInsertDatabaseDatatype(JQExporterBase& reporter, const JQSQLRules& rules,
                                    JQExporterColumn* column, std::string* text,
                                    JQWhColumn* catalog) {
  RAS1_DECLARE("QYS");
  catalog->setSQLType(column->dsType);
  catalog->setSize(column->outputLength);
  int16_t even = EvenCode(column->dsType);
  const char* property = column->propertyName.c_str();
  const std::string* names = rules.typeNames;
  std::string typeText;
  std::string failure;
  auto fail = [&](std::string message) { failure = std::move(message); };
  if (even == 496) {
    // Without a scale the value is stored as an integer. With one, NUMERIC is preferred and
    // DECIMAL is the fallback, both written with the largest precision the driver reported.
    if (column->scale <= 0) {
      if (!names[QYS_SLOT_INTEGER].empty())
        typeText = names[QYS_SLOT_INTEGER] + (column->columnName == "TMZDIFF" ? " NOT NULL" : "");
      else
        fail(Format(
            "No driver long integer dtype. Can't process sql_long (scale=%d), property (%s).",
            column->scale, property));
    } else if (!names[QYS_SLOT_NUMERIC].empty()) {
      typeText = Format("%s (%d,%d)", names[QYS_SLOT_NUMERIC].c_str(), rules.numericMaxPrecision,
                        column->scale);
    } else if (!names[QYS_SLOT_DECIMAL].empty()) {
      typeText = Format("%s (%d,%d)", names[QYS_SLOT_DECIMAL].c_str(), rules.decimalMaxPrecision,
                        column->scale);
    } else {
      fail(Format(
          "No driver numeric or decimal dtype. Can't process sql_long (scale=%d), property (%s).",
          column->scale, property));
    }
  } else if (even == 500 || even == 2) {
    if (column->scale < 1) {
      if (!names[QYS_SLOT_SMALLINT].empty())
        typeText = names[QYS_SLOT_SMALLINT];
      else
        fail(Format("No driver short dtype. Can't process sql short (scale=%d), property (%s).",
                    column->scale, property));
    } else if (!names[QYS_SLOT_NUMERIC].empty()) {
      // Here the precision is the column's outputLength and not the driver's maximum: length 6
      // with scale 2 gives "NUMERIC (6,2)".
      typeText = Format("%s (%d,%d)", names[QYS_SLOT_NUMERIC].c_str(), column->outputLength,
                        column->scale);
    } else if (!names[QYS_SLOT_DECIMAL].empty()) {
      typeText = Format("%s (%d,%d)", names[QYS_SLOT_DECIMAL].c_str(), column->outputLength,
                        column->scale);
    } else {
      fail(Format(
          "No driver numeric or decimal dtype. Can't process sql_short (scale=%d), property (%s).",
          column->scale, property));
    }
  } else if (even == 480) {
    if (!names[QYS_SLOT_FLOAT].empty())
      typeText = names[QYS_SLOT_FLOAT];
    else
      fail(Format("No driver float dtype. Can't process sql_float, property (%s).", property));
  } else if (even == 1000) {
    if (!names[QYS_SLOT_DOUBLE].empty())
      typeText = names[QYS_SLOT_DOUBLE];
    else
      fail(Format("No driver double dtype. Can't process sql_double, property (%s).", property));
  } else if (even == 1008) {
    // A longer bit string has no type here and ends in the failure path.
    if (column->outputLength != 1) {
      fail(Format("Only len=1 supported for sql_bitstring types, col %s (%s), len %d!", property,
                  column->columnName.c_str(), column->outputLength));
    } else if (!names[QYS_SLOT_TINYINT].empty()) {
      typeText = names[QYS_SLOT_TINYINT];
      RAS1_TRACE(RAS1_FLOW, "Using TINYINT datatype for %s", column->outputName.c_str());
    } else {
      fail("sql_bitstring type is NULL");
    }
  } else if (IsCharacterCode(even) || even == 1022) {
    bool wide = even == 1022;
    // Names are required here because the chosen type is written into the statement.
    TypeChoice choice = wide ? ChooseWide(rules, column->outputLength, true)
                             : ChooseCharacter(rules, column->outputLength, true);
    if (!choice.found) {
      fail(Format("No driver char dtype. Can't process sql char (size=%u), property (%s).",
                  static_cast<unsigned>(column->outputLength), property));
    } else {
      const std::string& name = names[choice.slot];
      typeText = choice.withLength ? Format("%s (%d)", name.c_str(), column->outputLength) : name;
      // Only a plain character type with a length gets the constraint; wide and long text columns
      // do not, even under these column names.
      if (!wide && choice.withLength && NotNullCharacter(*column)) typeText += " NOT NULL";
      column->sqlType = choice.sqlType;
      column->cType = choice.cType;
      // Replaces the dsType stored at the start when the choice names its own catalog type.
      if (choice.catalogType != 0) catalog->setSQLType(choice.catalogType);
      if (choice.trace != nullptr)
        RAS1_TRACE(RAS1_DETAIL, choice.trace, name.c_str(), column->outputName.c_str());
    }
  } else {
    fail(Format("Can't process request. Unhandled sqlDtype (%d), dsDType (%d), property (%s).",
                even, column->dsType, property));
  }
  if (!failure.empty()) {
    catalog->setTypeName("UNKNOWN");
    return reporter.setError(QYS_NO_DATATYPE, JQX_Error, 0, nullptr, nullptr, "N/A", nullptr, 0,
                             nullptr, 0, kUnit, "insertDatabaseDatatype", __LINE__, failure.c_str(),
                             "insertDatabaseDatatype");
  }
  std::string typeName = typeText;
  // The catalog holds the type without the constraint: "INTEGER NOT NULL" is stored as "INTEGER".
  // When the constraint is absent, find returns npos and the whole text is kept.
  catalog->setTypeName(typeName.substr(0, typeName.find(" NOT NULL")).c_str());
  *text += typeText;
  return 0;
}

// Makes the same choice by length as the type writer but produces no text, so type names are not
// required. Only character and wide columns change, and only the wide ones get a new cType.
JQXCode JQSQLUpdateDatabaseDatatype(const JQSQLRules& rules, JQExporterColumn* column) {
  int16_t even = EvenCode(column->dsType);
  if (IsCharacterCode(even)) {
    TypeChoice choice = ChooseCharacter(rules, column->outputLength, false);
    if (choice.found) column->sqlType = choice.sqlType;
  } else if (even == 1022) {
    TypeChoice choice = ChooseWide(rules, column->outputLength, false);
    if (choice.found) {
      column->sqlType = choice.sqlType;
      column->cType = choice.cType;
    }
  }
  return 0;
}

// Builds text such as CREATE TABLE T(A INTEGER, B CHAR (8)), with each name quoted. catalogTable
// may be null; when given, it receives one record per visible column, and records added before a
// failure stay in it.
JQXCode JQSQLBuildCreateTable(JQExporterBase& reporter, const JQSQLRules& rules,
                              ColumnSchema* schema, std::string* text, JQWhTable* catalogTable) {
  RAS1_DECLARE("QYS");
  text->assign("CREATE TABLE ");
  std::unique_ptr<JQWhColumn_List> pending;
  // The table name and opening bracket are written with the first visible column, so this flag
  // also shows after the loop whether there was any.
  bool first = true;
  JQXCode status = 0;
  for (JQExporterColumn* column : schema->columns()) {
    if (!column->visible()) continue;
    // The record is made even without a catalogTable, because the type writer needs one to fill. A
    // failed allocation shows as null and becomes a status instead of an exception.
    std::unique_ptr<JQWhColumn> record(new (std::nothrow) JQWhColumn());
    if (!record) {
      status = JQX_NoMemory;
      break;
    }
    if (first) {
      if (!AppendName(reporter, rules, schema->getOutputTableName(), rules.maxTableNameLength,
                      "buildCreateTable", text)) {
        status = QYS_NAME_TOO_LONG;
        break;
      }
      *text += '(';
      first = false;
    } else {
      *text += ", ";
    }
    if (JQSQLInsertColumn(rules, column, text, nullptr) != 0) {
      // JQSQLInsertColumn only returns a status, so the message is recorded here; the type writer
      // records its own.
      status = RecordRefusedName(reporter, "buildCreateTable", column->outputName,
                                 rules.maxColumnNameLength);
      break;
    }
    record->setName(column->outputName.c_str());
    status = JQSQLInsertDatabaseDatatype(reporter, rules, column, text, record.get());
    if (status != 0) break;
    if (catalogTable != nullptr) {
      // The list is made when the first record needs it; a list that is already there is added to.
      if (catalogTable->getColumnList() == nullptr) {
        std::unique_ptr<JQWhColumn_List> list(new (std::nothrow) JQWhColumn_List());
        if (!list) {
          status = JQX_NoMemory;
          break;
        }
        catalogTable->setColumnList(std::move(list));
      }
      // Ownership of the record passes to the list, so it must not be used after this call.
      if (catalogTable->getColumnList()->insert(std::move(record)) == nullptr) {
        status = JQX_NoMemory;
        break;
      }
    }
  }
  // The half-built statement is cleared so that a caller cannot run it by mistake.
  if (status != 0) {
    text->clear();
    return status;
  }
  if (first) {
    // No visible column: no table can be made.
    text->clear();
    return QYS_NO_COLUMNS;
  }
  *text += ')';
  RAS1_TRACE(RAS1_FLOW, "%s", text->c_str());
  return 0;
}

// Uses the output table name, the same one that the CREATE TABLE text has, so JQSQLTranslateTables
// must have run before either.
JQXCode JQSQLBuildGrantTable(JQExporterBase& reporter, const JQSQLRules& rules,
                             ColumnSchema* schema, std::string* text) {
  RAS1_DECLARE("QYS");
  text->assign("GRANT SELECT ON ");
  if (!AppendName(reporter, rules, schema->getOutputTableName(), rules.maxTableNameLength,
                  "buildGrantTable", text)) {
    text->clear();
    return QYS_NAME_TOO_LONG;
  }
  *text += " TO PUBLIC";
  RAS1_TRACE(RAS1_FLOW, "\"%s\"", text->c_str());
  return 0;
}

// For columns A and B this gives "INSERT INTO T(A , B ) VALUES ( ?,?) ". There is one marker per
// visible column in schema order, and parameters have to be bound in that order.
// JQSQLBuildInsertRows cuts this text up by position, so a change of spacing here has to be
// matched there.
JQXCode JQSQLBuildInsertAll(JQExporterBase& reporter, const JQSQLRules& rules, ColumnSchema* schema,
                            std::string* text) {
  RAS1_DECLARE("QYS");
  text->assign("INSERT INTO ");
  if (!AppendName(reporter, rules, schema->getOutputTableName(), rules.maxTableNameLength,
                  "buildInsertAll", text)) {
    text->clear();
    return QYS_NAME_TOO_LONG;
  }
  *text += '(';
  // Also tells whether a column has been written yet: it is empty only before the first one.
  std::string markers;
  for (JQExporterColumn* column : schema->columns()) {
    if (!column->visible()) continue;
    if (!markers.empty()) {
      *text += ", ";
      markers += ',';
    }
    if (!AppendName(reporter, rules, column->outputName, rules.maxColumnNameLength,
                    "buildInsertAll", text)) {
      text->clear();
      return QYS_NAME_TOO_LONG;
    }
    *text += ' ';
    markers += '?';
  }
  *text += ") VALUES ( " + markers + ") ";
  RAS1_TRACE(RAS1_FLOW, "\"%s\"", text->c_str());
  return 0;
}

// Repeats the marker list once per row, so parameters run through the columns of the first row,
// then the second. Two rows of A and B end in "VALUES ( ?,?),( ?,?) ". rows has to be at least 1,
// as 0 would leave nothing after VALUES.
JQXCode JQSQLBuildInsertRows(JQExporterBase& reporter, const JQSQLRules& rules,
                             ColumnSchema* schema, size_t rows, std::string* text) {
  std::string single;
  if (JQXCode status = JQSQLBuildInsertAll(reporter, rules, schema, &single)) {
    text->clear();
    return status;
  }
  // "INSERT INTO T(A , B ) " and "( ?,?)" from the one-row text.
  const size_t values = single.rfind(") VALUES ( ");
  if (values == std::string::npos || single.size() < values + 10) {
    // Not the one-row form this cuts up: the caller keeps to the array insert.
    text->clear();
    return JQX_InternalError;
  }
  // Keeps the closing bracket and the space after it. The search ran from the end, where only
  // markers follow, so a column name containing the same text cannot shift the cut.
  const std::string insert = single.substr(0, values + 2);
  // The opening bracket stands 9 characters after the match, and the length leaves out the
  // trailing space, so the row is "( ?,?)" with nothing after it.
  const std::string row = single.substr(values + 9, single.size() - values - 10);
  std::string lists;
  // Room for each list and its comma, so that the string does not have to grow in the loop.
  lists.reserve(rows * (row.size() + 1));
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) lists += ',';
    lists += row;
  }
  // For SQLite the rows go into a named WITH table and the insert selects from it. The markers
  // keep the same order in both forms, so binding does not differ.
  if (rules.engine == JQSQLEngine::SQLite) {
    std::string rowsName;
    JQSQLQuoteName(rules, JQSQL_INSERT_ROWS_NAME, 0, &rowsName);
    *text = "WITH " + rowsName + " AS (VALUES " + lists + ") " + insert + "SELECT * FROM " +
            rowsName + " ";
  } else {
    *text = insert + "VALUES " + lists + " ";
  }
  return 0;
}

// Builds the index over the given columns in the order of names. The index is named after the
// table name, or the object name when that is empty, while the ON part uses the output table name,
// which may differ.
JQXCode JQSQLBuildCreateIndex(JQExporterBase& reporter, const JQSQLRules& rules,
                              ColumnSchema* schema, const std::vector<std::string>& names,
                              std::string* text) {
  RAS1_DECLARE("QYS");
  std::string base =
      *schema->getTableName() != '\0' ? schema->getTableName() : schema->getObjectName();
  text->clear();
  if (base.empty()) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Table name not found, can't create index!");
    return JQX_InternalError;
  }
  text->assign("CREATE INDEX ");
  // The suffix counts towards the table name limit: a maximum of 30 leaves 26 for the base.
  if (!AppendName(reporter, rules, base + "_IDX", rules.maxTableNameLength, "buildCreateIndex",
                  text)) {
    text->clear();
    return QYS_NAME_TOO_LONG;
  }
  *text += " ON ";
  if (!AppendName(reporter, rules, schema->getOutputTableName(), rules.maxTableNameLength,
                  "buildCreateIndex", text)) {
    text->clear();
    return QYS_NAME_TOO_LONG;
  }
  *text += '(';
  int written = 0;
  for (const std::string& name : names) {
    // These two names are looked up as properties and the rest as column names; case does not
    // matter in this test.
    bool byProperty =
        strcasecmp(name.c_str(), "WRITETIME") == 0 || strcasecmp(name.c_str(), "TMZDIFF") == 0;
    JQExporterColumn* column =
        byProperty ? schema->findProperty(name.c_str()) : schema->findColumn(name.c_str());
    // An unknown name is left out, and the index is built from the names that remain.
    if (column == nullptr) {
      RAS1_TRACE(RAS1_FLOW,
                 "Column name %s not found in table <%s> for build create index. Ignored.",
                 name.c_str(), schema->getOutputTableName());
      continue;
    }
    // Counts the columns written and not the names read, so a skipped first name does not leave a
    // comma at the start.
    if (written > 0) *text += ", ";
    if (!AppendName(reporter, rules, column->outputName, rules.maxColumnNameLength,
                    "buildCreateIndex", text)) {
      text->clear();
      return QYS_NAME_TOO_LONG;
    }
    ++written;
  }
  *text += ')';
  if (rules.isQuarbase()) *text += " ALLOW REVERSE SCANS";
  // Tested only after the loop, because single missing names are accepted as long as one column is
  // found.
  if (written == 0) {
    RAS1_Printf(&RAS1__EPB_, __LINE__, "No valid column name(s) specified for index on table <%s>.",
                schema->getOutputTableName());
    return JQX_InvalidParameter;
  }
  RAS1_TRACE(RAS1_FLOW, "%s", text->c_str());
  return 0;
}

// Gives the byte length to bind, or -3 for a value that ends at its terminator. Numeric text is
// tested first and wins over the other flags. A short wide column with an outputLength of 20 gives
// its displayLength of 40, a short character column its outputLength. The flags and wide
// displayLength come from JQSQLTranslateColumns, which has to run first. JQSampleKey::addRow
// relies on the same answer to know how many bytes to read.
int64_t JQSQLParameterLength(const JQExporterColumn& column) {
  constexpr int64_t kNullTerminated = -3;  // SQL_NTS
  bool longText = column.flags & QYS_COL_LONGVARCHAR;
  if (column.flags & QYS_COL_NUMERIC_TEXT) return kNullTerminated;
  if (column.flags & QYS_COL_WIDE) return longText ? kNullTerminated : column.displayLength;
  if (longText) return kNullTerminated;
  return column.outputLength;
}

// Adds columns to a table. The definitions are copied in as they are, so their names must already
// be quoted and their types written. An empty list gives no statements and still returns 0.
JQXCode JQSQLBuildAlterTable(JQExporterBase& reporter, const JQSQLRules& rules, const char* table,
                             const std::vector<std::string>& definitions,
                             std::vector<std::string>* texts) {
  texts->clear();
  std::string head = "ALTER TABLE ";
  if (!AppendName(reporter, rules, table != nullptr ? table : "", rules.maxTableNameLength,
                  "validateTable", &head))
    return QYS_NAME_TOO_LONG;
  head += " ADD ";
  // SQLite takes one added column per ALTER TABLE, so two definitions become two statements; the
  // other databases get a single one.
  if (rules.engine == JQSQLEngine::SQLite) {
    for (const std::string& definition : definitions) texts->push_back(head + definition);
    return 0;
  }
  // For definitions A INTEGER and B INTEGER, Quarbase and Oracle get "ADD A INTEGER ADD B
  // INTEGER", PostgreSQL "ADD A INTEGER, ADD B INTEGER", and the rest "ADD A INTEGER, B INTEGER".
  const char* separator = rules.isQuarbase() || rules.isOracle()    ? " ADD "
                          : rules.engine == JQSQLEngine::PostgreSQL ? ", ADD "
                                                                    : ", ";
  std::string text = head;
  for (size_t i = 0; i < definitions.size(); ++i) {
    if (i > 0) text += separator;
    text += definitions[i];
  }
  if (!definitions.empty()) texts->push_back(text);
  return 0;
}
