// The metafile generator: a dialogue on the console, the catalog of one ODBC data source
// through the provider's call layer, and one //NAME, //SOURCE, //SQL and //ATTRIBUTES
// block per table in a metafile of the data source's name in the metafile directory.
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extras_trace.h"
#include "generator_text.h"
#include "private_anchor.h"
#include "qavengine/extras.h"
#include "qavengine/odbc.h"
#include "qbscore/cry.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB generator_trace = {"metafile_generator", __FILE__, "QAVENGINE", 0, 0};

using qavengine::generator::Column;
using qavengine::generator::Message;
using qavengine::generator::Table;

// Start statuses of the dialogue.
enum : int16_t { kInitError = 2, kCancelled = 3, kProceed = 4 };

// Counted after the leading blanks are gone, and applied to database, server and pattern answers
// alike, since all of them come through NameAnswer.
constexpr size_t kNameLimit = 255;
constexpr int kDefaultMaxTables = 64;
// Ceiling that MaxTables puts on a configured maximum; a setting of 500 counts as 256, one of 100
// stays 100.
constexpr int kLargestMaxTables = 256;
// Bounds the describe loop of BuildQuickColumnList, whatever column count the driver reports.
constexpr SQLSMALLINT kMaxDescribedColumns = 512;

// An empty insert goes on as a null pointer, so callers can pass a text that may be empty without
// testing it first.
void Show(int number, const std::string& insert = "") {
  QAVP_DisplayGenerationMessage(number, insert.empty() ? nullptr : insert.c_str());
}
void Show(const std::vector<Message>& messages) {
  for (const Message& message : messages) Show(message.first, message.second);
}
void EmptyLine() { QAVP_ShowConsoleMessage(0, nullptr); }

// One answer line from standard input without its line end; none at the end of the
// input. The rest of a line longer than 1,023 characters is read and dropped.
std::optional<std::string> ReadAnswer(bool emptyAllowed) {
  // Goes round again only for an empty answer where one is not allowed. The end of the input
  // leaves the loop at once, so a closed pipe cannot keep the question open.
  for (;;) {
    char buffer[1024];
    if (fgets(buffer, sizeof buffer, stdin) == nullptr) return std::nullopt;
    size_t length = strlen(buffer);
    // A full buffer without a line end means that part of the line is still unread. It has to be
    // drained here, or the next question would take the tail as its answer. Of a line of 1,500
    // characters, fgets takes 1,023 and the loop drops the other 477 with the line end.
    if (length == sizeof buffer - 1 && buffer[length - 1] != '\n') {
      int c;
      while ((c = getchar()) != EOF && c != '\n') {
      }
    }
    std::string answer;
    // Carriage returns go as well, so a line holding nothing but "\r\n" counts as empty.
    for (size_t i = 0; i < length; ++i)
      if (buffer[i] != '\r' && buffer[i] != '\n') answer += buffer[i];
    if (answer.empty() && !emptyAllowed) {
      QAVP_ShowConsoleMessage(3, nullptr);
      continue;
    }
    return answer;
  }
}

// Only the first character counts: "yes" and "Y" agree, while " y" with a leading blank does not.
// The end of the input and an empty line both mean no.
bool Yes(const std::optional<std::string>& answer) {
  return answer && !answer->empty() && ((*answer)[0] == 'Y' || (*answer)[0] == 'y');
}

// A name answer: leading blanks skipped, 255 characters kept.
std::string NameAnswer() {
  // The end of the input, an empty line and a line of blanks all give the empty text, which the
  // callers take as no name given. Trailing blanks are kept.
  std::optional<std::string> answer = ReadAnswer(true);
  if (!answer) return "";
  size_t at = answer->find_first_not_of(' ');
  return at == std::string::npos ? "" : answer->substr(at, kNameLimit);
}

// The copy comes from QAV0_GetStorage because it is hung on the source or monitor entry, where the
// destructor of GeneratorSource gives it back through QAV0_FreeStorage. The size includes the
// terminating zero; without storage the result is null.
char* Copy(const std::string& text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The source entry of the generation with its monitor entry; its connection is closed and
// its texts (the password wiped first) are freed with it.
class GeneratorSource {
 public:
  // Either allocation may fail without an exception, so ready() has to be asked before the entry
  // is used. The destructor tests handles and texts that are not set here, and so counts on
  // storage that arrives zeroed.
  explicit GeneratorSource(DP_Anchor* anchor) : anchor_(anchor) {
    source_ = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
    if (source_ == nullptr) return;
    source_->SourceType = QAVP_SOURCE_ODBC;
    source_->ODBCmonitorEntry =
        static_cast<ODBCmonitorEntry*>(QAV0_GetStorage(sizeof(ODBCmonitorEntry)));
  }
  // Order matters: the statement goes before its connection, and ODBC wants a connection
  // disconnected before its handle is freed. The monitor entry holds both handles, so it is freed
  // only after these calls.
  ~GeneratorSource() {
    if (source_ == nullptr) return;
    ODBCmonitorEntry* entry = source_->ODBCmonitorEntry;
    if (entry != nullptr) {
      if (entry->statementHandle != nullptr) QAVP_SQLFreeStmt(anchor_, source_);
      if (entry->connectionHandle != nullptr) {
        QAVP_SQLDisconnect(anchor_, source_);
        QAVP_SQLFreeConnect(anchor_, source_);
      }
      QAV0_FreeStorage(&entry->pDatabase);
      QAV0_FreeStorage(&entry->pServer);
      QAV0_FreeStorage(&source_->ODBCmonitorEntry);
    }
    // The wipe needs the terminating zero to find the length, so it must precede the free.
    // explicit_bzero is used because a compiler may drop a plain memset on storage that is about
    // to be released.
    if (source_->Password != nullptr) explicit_bzero(source_->Password, strlen(source_->Password));
    QAV0_FreeStorage(&source_->Password);
    QAV0_FreeStorage(&source_->Userid);
    QAV0_FreeStorage(&source_->pSourceString);
    QAV0_FreeStorage(&source_);
  }
  GeneratorSource(const GeneratorSource&) = delete;
  GeneratorSource& operator=(const GeneratorSource&) = delete;

  bool ready() const { return source_ != nullptr && source_->ODBCmonitorEntry != nullptr; }
  SourceEntry* get() const { return source_; }
  // Valid only when ready() holds, as it reads through source_. Generate gets this far only after
  // GenerateInitialization has made that check.
  ODBCmonitorEntry* monitor() const { return source_->ODBCmonitorEntry; }

 private:
  DP_Anchor* anchor_;
  SourceEntry* source_ = nullptr;
};

// A statement on the source's connection, freed (with drop) at the end of its scope.
class Statement {
 public:
  // The new handle is left in the monitor entry's single statementHandle field and copied from
  // there. Two Statement objects on one source must therefore not be alive together. When the
  // allocation fails the error is shown here and get() stays null, which callers test before any
  // ODBC call.
  Statement(DP_Anchor* anchor, SourceEntry* source) : anchor_(anchor), source_(source) {
    if (QAVP_SQLAllocStmt(anchor, source) != 0) {
      QAVP_DisplayConnectError(Env(), source->ODBCmonitorEntry->connectionHandle, "SQLAllocStmt",
                               source->ODBCmonitorEntry);
      return;
    }
    handle_ = static_cast<SQLHSTMT>(source->ODBCmonitorEntry->statementHandle);
  }
  // A failed free is only traced, because a destructor has no result to hand back and the catalog
  // data has been copied out by then.
  ~Statement() {
    if (handle_ != nullptr && QAVP_SQLFreeStmt(anchor_, source_) != 0)
      QAVENGINE_ERROR(generator_trace, "*** Unable to free a catalog statement\n");
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT get() const { return handle_; }
  // Reads through the management block without a test; Generate makes sure that the block exists
  // before the first Statement is built.
  void* Env() const { return anchor_->ODBCmanagementBlock->envHandle; }
  void ShowError(const char* function) const {
    QAVP_DisplayStmtError(Env(), source_->ODBCmonitorEntry->connectionHandle, handle_, function,
                          source_->ODBCmonitorEntry);
  }

 private:
  DP_Anchor* anchor_;
  SourceEntry* source_;
  SQLHSTMT handle_ = nullptr;
};

// Any negative indicator gives an empty text, SQL_NULL_DATA among them. Otherwise the terminating
// zero decides the length and not the indicator, which for a cut value can name more characters
// than the buffer holds.
std::string Bound(const char* buffer, SQLLEN indicator) {
  if (indicator == SQL_NULL_DATA || indicator < 0) return "";
  return std::string(buffer);
}

// What the catalog scan of one generation knows.
struct Scan {
  // Both pointers are borrowed from Generate, whose anchor and source outlive the scan.
  DP_Anchor* anchor;
  SourceEntry* source;
  int driverType;
  bool users, systems, views;
  // The index is the kind number that BuildTableList works out for a row: 0, 1 or 2 in this order.
  // Generate fills the texts after the connection stands; an empty one lets every name through.
  std::string patterns[3];  // user tables, system tables, views
};

// A prefix comparison without regard to case: "T_" takes "t_columns" and "T_EMPTY" but not "T". A
// '*' is no wildcard here; Generate has already taken one off the end of the answer.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return pattern.empty() || strncasecmp(name.c_str(), pattern.c_str(), pattern.size()) == 0;
}

// Collects names, schemas and remarks only; the columns follow later, table by table, when this
// statement is gone. A failing call is shown and leaves the list empty, which Generate then
// reports as no matching tables.
std::vector<Table> BuildTableList(const Scan& scan) {
  std::vector<Table> tables;
  Statement statement(scan.anchor, scan.source);
  if (statement.get() == nullptr) return tables;
  // Null arguments: every catalog, schema, table and type (empty texts would list none).
  SQLRETURN rc = SQLTables(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  if (!SQL_SUCCEEDED(rc)) {
    statement.ShowError("SQLTables");
    return tables;
  }
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(statement.get(), &columns)))
    statement.ShowError("SQLNumResultCols");
  // SQLBindCol ties these buffers to the statement and every SQLFetch writes over them, so a row's
  // values have to be copied into strings before the next fetch. The numbers 2 to 5 are the
  // schema, name, type and remarks columns of the SQLTables result.
  char schema[128], name[128], type[128], remarks[256];
  SQLLEN schemaLength = 0, nameLength = 0, typeLength = 0, remarksLength = 0;
  if (!SQL_SUCCEEDED(
          SQLBindCol(statement.get(), 2, SQL_C_CHAR, schema, sizeof schema, &schemaLength)) ||
      !SQL_SUCCEEDED(SQLBindCol(statement.get(), 3, SQL_C_CHAR, name, sizeof name, &nameLength)) ||
      !SQL_SUCCEEDED(SQLBindCol(statement.get(), 4, SQL_C_CHAR, type, sizeof type, &typeLength)) ||
      !SQL_SUCCEEDED(
          SQLBindCol(statement.get(), 5, SQL_C_CHAR, remarks, sizeof remarks, &remarksLength))) {
    QAVENGINE_ERROR(generator_trace, "*** Unable to bind the columns of the table list\n");
    return tables;
  }
  while ((rc = SQLFetch(statement.get())) == SQL_SUCCESS) {
    std::string tableType = Bound(type, typeLength);
    std::string tableName = Bound(name, nameLength);
    // Stays -1 for a type that was not selected or is not known, and the row is then skipped. With
    // only system tables selected, a "VIEW" row is dropped, and so is a "SYSTEM VIEW", which
    // counts as a view and not as a system table.
    int kind = -1;
    if (tableType == "TABLE" && scan.users)
      kind = 0;
    else if (tableType == "SYSTEM TABLE" && scan.systems)
      kind = 1;
    else if ((tableType == "VIEW" || tableType == "SYSTEM VIEW") && scan.views)
      kind = 2;
    QAVENGINE_DETAIL(generator_trace, "Catalog row <%s> type <%s>\n", tableName.c_str(),
                     tableType.c_str());
    if (kind < 0 || !MatchesPattern(tableName, scan.patterns[kind])) continue;
    Table table;
    table.name = tableName;
    table.schema = Bound(schema, schemaLength);
    table.remarks = Bound(remarks, remarksLength);
    table.blankInName = tableName.find(' ') != std::string::npos;
    table.systemTable = tableType == "SYSTEM TABLE";
    // Only this driver type asks for quotes on account of the name's case, and only when
    // IsUpperCase answers 0.
    table.quotesRequired = scan.driverType == QAVP_DRIVER_QUARBASE &&
                           qavengine::generator::IsUpperCase(tableName) == 0;
    tables.push_back(std::move(table));
  }
  if (rc != SQL_NO_DATA && rc != SQL_SUCCESS) statement.ShowError("SQLFetch");
  // Generate uses the same threshold of 20 for its progress messages, so the total shown here
  // comes before the running counts.
  if (tables.size() > 20) Show(16, std::to_string(tables.size()));
  return tables;
}

// The schema argument of a catalog call: the table's own, so that tables of one name in
// several schemas stay apart.
SQLCHAR* SchemaArgument(Table& table) {
  // A null pointer leaves the schema unrestricted in the call, whereas an empty text would ask for
  // objects without a schema. The pointer goes into the table's own string, so the schema must not
  // change while the call uses it.
  return table.schema.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(table.schema.data());
}

// Both ways of finding columns end here, so types are mapped in one place. An SQL type without a
// mapping is traced and the column is still added. The described flag marks sizes from
// SQLDescribeCol, which are converted once more for type 'D'.
void AddTypedColumn(const Scan& scan, Table* table, const std::string& name, int sqlType,
                    int32_t size, const std::string& remarks, bool described) {
  qavengine::generator::TypeAndSize typed =
      qavengine::generator::AttributeTypeAndSize(sqlType, size, scan.driverType);
  if (!typed.known)
    QAVENGINE_DETAIL(generator_trace, "Column <%s>: SQL type %d undefined, written as D\n",
                     name.c_str(), sqlType);
  Column column;
  column.sqlType = static_cast<int16_t>(sqlType);
  column.type = typed.type;
  column.size = typed.size;
  if (described && column.type == 'D')
    column.size = qavengine::generator::DescribedDisplaySize(column.size);
  column.remarks = remarks;
  qavengine::generator::AddColumn(table, name, std::move(column));
}

// The columns of a table described by a select of it; the number of result columns.
int BuildQuickColumnList(const Scan& scan, Table* table, char quote) {
  // DescribeStatement can decline to build a select for the table. In that case, or when the text
  // is longer than 255 characters, the table gets no columns and nothing is sent to the source.
  std::optional<std::string> text = qavengine::generator::DescribeStatement(*table, quote);
  if (!text || text->size() > 255) {
    QAVENGINE_ERROR(generator_trace, "*** Table <%s> cannot be described safely\n",
                    table->name.c_str());
    return 0;
  }
  Statement statement(scan.anchor, scan.source);
  if (statement.get() == nullptr) return 0;
  // The select is prepared and not executed: ODBC can give the number and description of result
  // columns from a prepared statement, so no rows of the table are read.
  if (!SQL_SUCCEEDED(
          SQLPrepare(statement.get(), reinterpret_cast<SQLCHAR*>(text->data()), SQL_NTS))) {
    statement.ShowError("SQLPrepare");
    return 0;
  }
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(statement.get(), &count)))
    statement.ShowError("SQLNumResultCols");
  // The table stays in the list without columns. Generate skips its index check for such a count.
  if (count < 1) {
    QAVENGINE_DETAIL(generator_trace, "Table <%s>: no result columns\n", table->name.c_str());
    return count;
  }
  // The loop stops at the limit while the function still returns the driver's count: for 600
  // result columns, 512 are added and 600 is returned. The caller uses the result only as a test
  // for more than zero.
  for (SQLSMALLINT i = 1; i <= count && i <= kMaxDescribedColumns; ++i) {
    char name[512] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(statement.get(), static_cast<SQLUSMALLINT>(i),
                                      reinterpret_cast<SQLCHAR*>(name), sizeof name, &nameLength,
                                      &sqlType, &size, &digits, &nullable))) {
      QAVENGINE_ERROR(generator_trace, "*** Column %d of <%s> cannot be described\n", i,
                      table->name.c_str());
      statement.ShowError("SQLDescribeCol");
      return count;
    }
    // The name is cut to 127 characters, the most that the 128-byte buffer of BuildColumnList can
    // hold, so both ways keep to one length. The size is capped before the cast, because an
    // SQLULEN such as 4,294,967,295 would not fit an int32_t; it becomes 2,147,483,647.
    AddTypedColumn(scan, table, std::string(name).substr(0, 127), sqlType,
                   static_cast<int32_t>(std::min<SQLULEN>(size, 0x7fffffff)), "", true);
  }
  return count;
}

int BuildColumnList(const Scan& scan, Table* table, char quote) {
  {
    // The surrounding block ends this statement's life before BuildQuickColumnList allocates its
    // own; both would otherwise share the one handle field of the monitor entry.
    Statement statement(scan.anchor, scan.source);
    if (statement.get() == nullptr) return 0;
    SQLRETURN rc = SQLColumns(statement.get(), nullptr, 0, SchemaArgument(*table),
                              table->schema.empty() ? 0 : SQL_NTS,
                              reinterpret_cast<SQLCHAR*>(table->name.data()), SQL_NTS, nullptr, 0);
    if (!SQL_SUCCEEDED(rc)) {
      statement.ShowError("SQLColumns");
    } else {
      char name[128], remarks[256];
      SQLSMALLINT sqlType = 0;
      SQLINTEGER size = 0;
      SQLLEN nameLength = 0, typeLength = 0, sizeLength = 0, remarksLength = 0;
      // By the ODBC layout of SQLColumns these are the column name (4), data type (5), column size
      // (7) and remarks (12).
      SQLBindCol(statement.get(), 4, SQL_C_CHAR, name, sizeof name, &nameLength);
      SQLBindCol(statement.get(), 5, SQL_C_SSHORT, &sqlType, 0, &typeLength);
      SQLBindCol(statement.get(), 7, SQL_C_SLONG, &size, 0, &sizeLength);
      SQLBindCol(statement.get(), 12, SQL_C_CHAR, remarks, sizeof remarks, &remarksLength);
      while ((rc = SQLFetch(statement.get())) == SQL_SUCCESS) {
        // For a NULL size the driver leaves the bound variable alone, so it would still hold the
        // size of the row before; the indicator decides and 0 is passed instead.
        AddTypedColumn(scan, table, Bound(name, nameLength), sqlType,
                       sizeLength == SQL_NULL_DATA ? 0 : size, Bound(remarks, remarksLength),
                       false);
      }
      if (rc != SQL_NO_DATA && rc != SQL_SUCCESS) statement.ShowError("SQLFetch");
    }
  }
  // Reached after a failed SQLColumns as well as after one without rows, so a table that the
  // catalog call cannot describe still gets its chance through the select.
  if (table->columns.empty()) return BuildQuickColumnList(scan, table, quote);
  return static_cast<int>(table->columns.size());
}

// Gathers the column names of all unique indexes into indexedColumns and returns 1 when there was
// at least one. Generate turns that into the table's type and later, through IsColumnIndexed, into
// the key marks of the columns.
int IsTableIndexed(const Scan& scan, Table* table) {
  Statement statement(scan.anchor, scan.source);
  if (statement.get() == nullptr) return 0;
  SQLRETURN rc = SQLStatistics(
      statement.get(), nullptr, 0, SchemaArgument(*table), table->schema.empty() ? 0 : SQL_NTS,
      reinterpret_cast<SQLCHAR*>(table->name.data()), static_cast<SQLSMALLINT>(table->name.size()),
      SQL_INDEX_UNIQUE, SQL_QUICK);
  if (!SQL_SUCCEEDED(rc)) {
    statement.ShowError("SQLStatistics");
    return 0;
  }
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(statement.get(), &columns)))
    statement.ShowError("SQLNumResultCols");
  bool added = false;
  while ((rc = SQLFetch(statement.get())) != SQL_NO_DATA && rc != SQL_ERROR) {
    // Declared inside the loop so that each row starts cleared and a value the driver does not
    // write cannot carry over from the row before.
    char text[9][128] = {};
    SQLSMALLINT shorts[9] = {};
    // Preset to a value other than 0, since 0 is what marks a unique index. A row whose NON_UNIQUE
    // is NULL, such as the table statistics row of ODBC, keeps -1 and is passed over.
    shorts[4] = -1;  // NON_UNIQUE
    SQLRETURN got[10] = {};
    // Columns are read in ascending order, the order in which any ODBC driver must support
    // SQLGetData. Texts are stored at c - 1 but short values at c, so column 9, the column name,
    // is text[8], while column 4, NON_UNIQUE, is shorts[4].
    for (SQLUSMALLINT c = 1; c <= 9; ++c) {
      SQLLEN length = 0;
      if (c == 4 || c == 7 || c == 8)
        got[c] = SQLGetData(statement.get(), c, SQL_C_SSHORT, &shorts[c], 0, &length);
      else
        got[c] = SQLGetData(statement.get(), c, SQL_C_CHAR, text[c - 1], sizeof text[0], &length);
    }
    // These four must arrive with plain SQL_SUCCESS. A name cut to the buffer returns
    // SQL_SUCCESS_WITH_INFO and is refused, as it could not equal the full column name later. For
    // the remaining columns it is enough that the read did not fail.
    bool plain = got[3] == SQL_SUCCESS && got[5] == SQL_SUCCESS && got[6] == SQL_SUCCESS &&
                 got[9] == SQL_SUCCESS;
    bool noError = got[1] != SQL_ERROR && got[2] != SQL_ERROR && got[4] != SQL_ERROR &&
                   got[7] != SQL_ERROR && got[8] != SQL_ERROR;
    if (plain && noError && text[8][0] != '\0' && shorts[4] == 0) {
      table->indexedColumns.emplace_back(text[8]);
      added = true;
    }
  }
  return added ? 1 : 0;
}

// The comparison is exact, case included, so the names from the index call and the column call
// have to be spelled alike.
int IsColumnIndexed(const Table& table, const std::string& name) {
  if (name.empty()) return 0;
  for (const std::string& indexed : table.indexedColumns)
    if (indexed == name) return 1;
  return 0;
}

// A blank is ODBC's own answer for a source without quoted identifiers, so a failed call and an
// empty answer are folded into that same value. Only the first character of a longer quote text is
// used.
char IdentifierQuote(SourceEntry* source) {
  char quote[8] = {};
  SQLSMALLINT length = 0;
  auto connection = static_cast<SQLHDBC>(source->ODBCmonitorEntry->connectionHandle);
  if (!SQL_SUCCEEDED(
          SQLGetInfo(connection, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length)) ||
      quote[0] == '\0')
    return ' ';
  return quote[0];
}

// The password as the compiler takes it enciphered: a cipher tag; none when it cannot
// be enciphered.
std::optional<std::string> CipherTag(const std::string& password) {
  // CRY_Encrypt hands over a buffer that has to go back through CRY_Free. The tag is therefore
  // copied by its length first, and the failure branch frees the buffer too if one was set.
  char* text = nullptr;
  uint32_t length = 0;
  int32_t rc =
      CRY_Encrypt(reinterpret_cast<const unsigned char*>(password.data()),
                  static_cast<uint32_t>(password.size()), &text, &length, "AES256", "keyfile");
  if (rc != 0 || text == nullptr) {
    QAVENGINE_ERROR(generator_trace, "*** The password cannot be enciphered, code %d\n", rc);
    if (text != nullptr) CRY_Free(text);
    return std::nullopt;
  }
  std::string tag(text, length);
  CRY_Free(text);
  return tag;
}

// The generator's one setting. Unset (-1): the default maximum applies, with its message.
constexpr qfn::IntSetting kMaxTablesSetting{
    "QAVA_MAX_ATTRGROUPS_PER_APPL", -1, 1, 2147483647,
    "tables of a generated metafile before it is reported as too many (above 256 counts as 256)"};

// A text that is no number from 1 up is refused with a trace: the default maximum holds.
int MaxTables(bool* configured) {
  // Unset gives -1, so configured is false and 64 applies. With 100 the result is 100 and
  // configured is true. Generate needs the flag to choose between its two messages for too many
  // tables.
  const int64_t assigned =
      qfn::ReadSetting(kMaxTablesSetting, QAV0_GetEnv(kMaxTablesSetting.name, nullptr));
  *configured = assigned > 0;
  if (!*configured) return kDefaultMaxTables;
  return static_cast<int>(std::min<int64_t>(assigned, kLargestMaxTables));
}

// Filled by GenerateInitialization and read by Generate afterwards. The parameter carries the
// password as it was typed; the enciphered form is made later.
struct Dialogue {
  qavengine::generator::Parameter parameter;
  qavengine::generator::Selection selection;
};

// The start: parameter, anchor, data source and the table type menu.
int16_t GenerateInitialization(const char* parameterText, DP_Anchor* anchor,
                               GeneratorSource* source, Dialogue* dialogue) {
  if (!source->ready()) {
    QAVENGINE_ERROR(generator_trace, "*** Unable to obtain storage for the source entry\n");
    return kInitError;
  }
  dialogue->parameter = qavengine::generator::ParseParameter(parameterText);
  const std::string& name = dialogue->parameter.dataSource;
  if (dialogue->parameter.passwordDropped) Show(37);
  QAVENGINE_DETAIL(generator_trace, "Data source <%s> user <%s>\n", name.c_str(),
                   dialogue->parameter.user.c_str());
  if (name.empty()) {
    Show(36);
    return kInitError;
  }
  // The source is verified before its driver type is looked up and a connection handle allocated,
  // so a wrong name ends the run before the menu appears.
  if (QAVP_SQLVerifyDataSource(anchor, name.c_str()) == 0) {
    Show(2, name);
    return kInitError;
  }
  // The type ends up in the monitor entry, from which Generate copies it into the scan; it steers
  // the database question, the quoting and the handling of system tables.
  QAVP_SQLSetDriverType(anchor, source->get(), name.c_str());
  if (QAVP_SQLAllocConnect(anchor, source->get()) != 0) {
    Show(8, name);
    return kInitError;
  }
  EmptyLine();
  EmptyLine();
  Show(20);
  EmptyLine();
  Show(21);
  Show(22);
  EmptyLine();
  for (int i = 23; i <= 26; ++i) Show(i);
  EmptyLine();
  Show(27);
  Show(28);
  EmptyLine();
  Show(29);
  std::optional<std::string> answer = ReadAnswer(false);
  // When the input ends at the menu the run goes on with the selection as it was constructed, not
  // as a cancellation.
  if (!answer) return kProceed;
  dialogue->selection = qavengine::generator::ParseSelection(*answer, name);
  Show(dialogue->selection.messages);
  return dialogue->selection.cancelled ? kCancelled : kProceed;
}

// Returns 0 once the metafile records have been written, and -1 for every earlier end: a bad
// start, a cancellation, a refused overwrite, a failed connection or no matching table.
int Generate(const char* parameterText) {
  if (parameterText == nullptr || parameterText[0] == '\0') {
    Show(22);
    return -1;
  }
  qavengine::PrivateAnchor anchor(0);
  if (anchor.get() == nullptr) {
    Show(21);
    return -1;
  }
  if (anchor.get()->MetaPath == nullptr) {
    Show(4);
    return -1;
  }
  anchor.get()->DPtype = QAVP_DP_ODBC;
  // The block is tested again after the call because the initialization reports nothing here, and
  // Statement::Env depends on it.
  if (anchor.get()->ODBCmanagementBlock == nullptr) QAVP_InitializeOMB(anchor.get());
  if (anchor.get()->ODBCmanagementBlock == nullptr) {
    QAVENGINE_ERROR(generator_trace, "*** No ODBC management block\n");
    return -1;
  }
  // Declared after the anchor so that it is destroyed first: its destructor still needs the anchor
  // to disconnect and free the handles.
  GeneratorSource source(anchor.get());
  Dialogue dialogue;
  int16_t status = GenerateInitialization(parameterText, anchor.get(), &source, &dialogue);
  if (status != kProceed) {
    QAVENGINE_DETAIL(generator_trace, "Generation ends with start status %d\n", status);
    return -1;
  }
  const qavengine::generator::Parameter& parameter = dialogue.parameter;
  const std::string& dataSource = parameter.dataSource;
  Scan scan{anchor.get(),
            source.get(),
            source.monitor()->DriverType,
            dialogue.selection.user,
            dialogue.selection.system,
            dialogue.selection.views,
            {}};
  if (scan.users) Show(31);
  if (scan.systems) Show(32);
  if (scan.views) Show(33);
  Show(3, dataSource);

  std::string database, server;
  // Only these two driver types are asked for a database. For the others it stays empty, which
  // leads to the plain connect further down.
  if (scan.driverType == QAVP_DRIVER_SQL_SERVER || scan.driverType == QAVP_DRIVER_SYBASE) {
    Show(48);
    if (Yes(ReadAnswer(true))) {
      Show(49);
      database = NameAnswer();
    }
    if (!database.empty()) {
      Show(50);
      if (Yes(ReadAnswer(true))) {
        Show(51);
        server = NameAnswer();
      }
      Show(52, database);
    }
  }

  // Blanks are replaced in the application name and file name only. A source "My Data" gives
  // "My_Data.mdl", while connecting and the metafile content go on using "My Data".
  bool blank = dataSource.find(' ') != std::string::npos;
  std::string applicationName = dataSource;
  for (char& c : applicationName)
    if (c == ' ') c = '_';
  std::string directory = anchor.get()->MetaPath;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  std::string metafileName = directory + (blank ? applicationName : dataSource) + ".mdl";
  Show(5, metafileName);

  SourceEntry* entry = source.get();
  // These copies belong to the source entry from here on and go away with it, the password being
  // wiped first.
  entry->pSourceString = Copy(dataSource);
  entry->SourceStringSize = static_cast<int32_t>(dataSource.size());
  if (!parameter.user.empty()) entry->Userid = Copy(parameter.user);
  if (!parameter.password.empty()) entry->Password = Copy(parameter.password);

  int16_t connected = 0;
  // A database name is what selects the browse connect. Its known failures get a message of their
  // own here and then run on into the general failure branch. SQLSTATE IM001 says that the driver
  // does not support the function.
  if (database.empty()) {
    connected = QAVP_SQLConnect(anchor.get(), entry);
  } else {
    source.monitor()->pDatabase = Copy(database);
    if (!server.empty()) source.monitor()->pServer = Copy(server);
    connected = QAVP_SQLBrowseConnect(anchor.get(), entry);
    if (connected == QAVP_ODBC_MISSING_LOGON)
      Show(55);
    else if (connected == QAVP_ODBC_DATABASE_NOT_DEFINED)
      Show(54, database);
    else if (connected == -1 && strcmp(source.monitor()->lastSQLstate, "IM001") == 0)
      Show(53, database);
    else if (connected != 0)
      QAVENGINE_DETAIL(generator_trace, "Browse connect result %d\n", connected);
  }
  if (connected != 0) {
    QAVENGINE_ERROR(generator_trace, "*** Unable to connect to ODBC source <%s>, ErrorText <%s>\n",
                    dataSource.c_str(), source.monitor()->lastSQLmessage);
    Show(6, dataSource);
    if (source.monitor()->lastSQLmessage[0] != '\0') Show(57, source.monitor()->lastSQLmessage);
    return -1;
  }

  // The order has to match the kind numbers of BuildTableList, and the message numbers depend on
  // it too: views, kind 2, ask with 40 and 43 and confirm with 46.
  const bool selected[3] = {scan.users, scan.systems, scan.views};
  for (int kind = 0; kind < 3; ++kind) {
    if (!selected[kind]) continue;
    Show(38 + kind);
    if (!Yes(ReadAnswer(true))) continue;
    Show(41 + kind);
    std::string pattern = NameAnswer();
    // One closing '*' is dropped because the comparison is by prefix anyway: "T_*" becomes "T_",
    // and a lone "*" becomes empty and so matches every name.
    if (!pattern.empty() && pattern.back() == '*') pattern.pop_back();
    scan.patterns[kind] = pattern;
    if (!pattern.empty()) Show(44 + kind, pattern);
  }

  // Asked before the file is opened for writing, since that open empties it. Any answer but yes
  // leaves the existing metafile as it is.
  if (FILE* existing = qfn::OpenRegularStream(metafileName)) {
    fclose(existing);
    Show(11, metafileName);
    if (!Yes(ReadAnswer(true))) {
      Show(12, metafileName);
      return -1;
    }
  }

  std::string password;
  if (!parameter.user.empty() && !parameter.password.empty()) {
    // Without a tag the run ends here, so the password is not written in plain text and an
    // existing metafile has not yet been emptied.
    std::optional<std::string> tag = CipherTag(parameter.password);
    if (!tag) return -1;
    password = *tag;
  }

  // Owner-only: the metafile holds the source's user id and enciphered password.
  int descriptor = open(metafileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    Show(9, std::to_string(errno));
    return -1;
  }
  // The mode given to open counts only when the file is created; this call also brings a metafile
  // that already existed to owner-only access.
  fchmod(descriptor, 0600);
  FILE* output = fdopen(descriptor, "w");
  if (output == nullptr) {
    close(descriptor);
    Show(9, std::to_string(errno));
    return -1;
  }
  // After fdopen the stream owns the descriptor, so closing the stream is enough. The guard does
  // it on every return below, the one for an empty table list included.
  struct FileCloser {
    FILE* file;
    ~FileCloser() { fclose(file); }
  } closer{output};

  QAVP_SQLGetInfo(anchor.get(), entry);
  QAVP_SQLGetTypeInfo(anchor.get(), entry);
  char quote = IdentifierQuote(entry);
  std::vector<Table> tables = BuildTableList(scan);
  size_t done = 0;
  for (Table& table : tables) {
    // For this driver type a system table is described by the select even if the catalog call has
    // rows for it, and its indexes are not looked up, so it ends as type 'S'.
    bool oracleSystem = scan.driverType == QAVP_DRIVER_ORACLE && table.systemTable;
    int count = oracleSystem ? BuildQuickColumnList(scan, &table, quote)
                             : BuildColumnList(scan, &table, quote);
    if (count > 0) {
      if (oracleSystem)
        QAVENGINE_DETAIL(generator_trace, "System table <%s> is not checked for indexes\n",
                         table.name.c_str());
      else
        table.indexed = IsTableIndexed(scan, &table) == 1;
    }
    table.type = table.indexed ? 'K' : 'S';
    // Counts tables with and without columns. For 25 tables, message 17 appears at 10 and at 20.
    ++done;
    if (tables.size() > 20 && done % 10 == 0) Show(17, std::to_string(done));
  }
  if (tables.size() > 100) std::this_thread::sleep_for(std::chrono::seconds(3));
  // Runs when indexedColumns is complete for every table; until then the key flags of the columns
  // are not set from the indexes.
  for (Table& table : tables)
    for (Column& column : table.columns) column.key = IsColumnIndexed(table, column.name) == 1;
  if (tables.empty()) {
    QAVENGINE_ERROR(generator_trace, "No matching tables found for ODBC source <%s>\n",
                    dataSource.c_str());
    Show(47, dataSource);
    return -1;
  }

  std::this_thread::sleep_for(std::chrono::seconds(1));
  qavengine::generator::MetafileContent content;
  content.applicationName = applicationName;
  content.dataSource = dataSource;
  // The password passed here is the cipher tag, or empty when the user or the password was not
  // given.
  content.parameterText =
      qavengine::generator::SourceParameterText(parameter.user, password, database, server);
  content.quote = quote;
  // The list is moved, so code below this line has to work from content and no longer from tables.
  content.tables = std::move(tables);
  int written = 0;
  std::vector<qavengine::generator::Record> records =
      qavengine::generator::MetafileRecords(content, &written);
  int line = 1;
  // The file gets record.text while the console gets record.echo, so the two may differ. The line
  // number on the console rises by one for each record.
  for (const qavengine::generator::Record& record : records) {
    fprintf(output, "%s\n", record.text.c_str());
    Show(10, qavengine::generator::EchoLine(line++, record.echo));
    Show(record.messages);
  }
  bool configured = false;
  int maximum = MaxTables(&configured);
  // The maximum only triggers a message; the records are already in the file and none are held
  // back. With the setting unset, 70 tables written bring message 18 with 64.
  if (written > maximum) {
    if (configured)
      Show(58, std::to_string(maximum));
    else
      Show(18, std::to_string(kDefaultMaxTables));
  }
  Show(0);
  return 0;
}

}  // namespace

// The dialogue's buffered output is flushed on success and failure alike, before the caller prints
// or exits.
int QAVP_GenerateMetaFile(const char* parameter) {
  int result = Generate(parameter);
  fflush(stdout);
  return result;
}
