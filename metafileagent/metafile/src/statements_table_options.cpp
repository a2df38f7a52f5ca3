// The compiler's handlers of the statements that add options to the current table or its
// current source: //RECORDSET, //CONFIRM, //SQL, //SUMMARY and //INTERNAL.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compile_state.h"
#include "model_support.h"
#include "qfn/safety.h"
#include "xdpudp/keywords.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/source_parameters.h"
#include "xdpudp/validation.h"

namespace xdpudp::compiler {

extern RAS1_EPB compiler_trace;

namespace {

constexpr int kMaxRecordSetCount = 32767;
constexpr int kRecordSetStringCount = 100;
constexpr size_t kMaxQuery = 2048;
constexpr int kMaxSummaryInterval = 86400;

// The text of the record after the token at index (blanks skipped), empty when none.
std::string RestAfter(const std::string& text, const std::string& token, size_t from = 0) {
  size_t at = text.find(token, from);
  if (at == std::string::npos) return "";
  size_t rest = text.find_first_not_of(' ', at + token.size());
  return rest == std::string::npos ? "" : text.substr(rest);
}

RecordSetInfo* NewRecordSet(TableEntry* table) {
  if (RecordSetInfo* old = table->RecordSetInfo) {
    QAV0_FreeStorage(&old->pRecordSetRule);
    QAV0_FreeStorage(&old->pDlmRecordString);
    QAV0_FreeStorage(&old->pXMLrecordTag);
    QAV0_FreeStorage(&table->RecordSetInfo);
  }
  auto* info = static_cast<RecordSetInfo*>(QAV0_GetStorage(sizeof(RecordSetInfo)));
  if (info != nullptr) info->RecordSetCount = 1;
  table->RecordSetInfo = info;
  return info;
}

std::string Upper(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

}  // namespace

void RecordSetStatement(State& state, const Record& record) {
  TableEntry* table = state.table;
  const char* file = state.metafileName.c_str();
  int running = state.anchor->DPtype;
  if (!state.validateOnly && running != QAVP_DP_ASFS && running != QAVP_DP_FILE &&
      running != QAVP_DP_SCRP) {
    MODEL_ERROR(
        compiler_trace,
        "*** RECORDSET statement only allowed in File DP and Script DP metafiles, statement "
        "<%s> ignored in %s DP metafile <%s>\n",
        record.copy.c_str(), QAVP_DPtypeName(running), file);
    QAVP_DisplayValidationMessage(119, nullptr);
    return;
  }
  const char* token = record.Token(1);
  // The rest of the record after the count: the count-and-rule form holds a ")".
  std::string afterCount = token != nullptr ? RestAfter(record.text, token, 0) : "";
  bool countAndRule = token != nullptr && token[0] != '\'' && !StartsNoCase(token, "TAG=") &&
                      (afterCount.find(')') != std::string::npos || strchr(token, ')') != nullptr);
  if (table->RecordSetInfo != nullptr && table->RecordSetInfo->pRecordSetRule != nullptr &&
      countAndRule) {
    MODEL_ERROR(compiler_trace,
                "*** Only one RECORDSET statement per attribute group, %s ignored in metafile "
                "<%s>\n",
                record.copy.c_str(), file);
    QAVP_DisplayValidationMessage(179, nullptr);
    return;
  }
  if (token == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** RECORDSET statement in metafile <%s> is missing required parameters\n", file);
    return;
  }
  RecordSetInfo* info = NewRecordSet(table);
  if (info == nullptr) return;
  if (token[0] == '\'') {
    // The working copy keeps the TABs of a delimiter string.
    const std::string& copy = record.copy;
    size_t first = copy.find('\'');
    size_t second = first == std::string::npos ? first : copy.find('\'', first + 1);
    std::string delimiter;
    if (second != std::string::npos && second > first + 1) {
      delimiter = copy.substr(first + 1, second - first - 1);
    } else {
      std::string_view inner(token + 1);
      size_t last = inner.rfind('\'');
      delimiter = std::string(last == std::string_view::npos ? inner : inner.substr(0, last));
    }
    info->pDlmRecordString = CopyText(delimiter);
    info->DlmRecordStringSize = static_cast<int16_t>(delimiter.size());
    info->RecordSetCount = kRecordSetStringCount;
    return;
  }
  if (StartsNoCase(token, "TAG=") && strlen(token) > 4) {
    std::string tag = token + 4;
    if (tag.size() > 1 && tag[0] == '<') tag.erase(0, 1);
    info->pXMLrecordTag = CopyText(tag);
    info->RecordSetCount = kRecordSetStringCount;
    return;
  }
  char* end = nullptr;
  errno = 0;
  long count = strtol(token, &end, 10);
  if (count <= 0 || end == token) {
    MODEL_ERROR(compiler_trace, "*** RECORDSET input parameter <%s> invalid, ignored\n", token);
    QAVP_DisplayValidationMessage(61, token);
    return;
  }
  if (count == 1) return;
  if (count > kMaxRecordSetCount || errno == ERANGE) {
    MODEL_ERROR(compiler_trace,
                "Warning: RECORDSET count %ld exceeds maximum allowed, resetting to %d\n", count,
                kMaxRecordSetCount);
    QAVP_DisplayValidationMessage(122, "32767");
    count = kMaxRecordSetCount;
  }
  info->RecordSetCount = static_cast<int16_t>(count);
  // The rule: the rest after the count token up to its last ")", which is removed.
  // A rule written against the count, without a blank, is no rule.
  std::string rest = *end == '\0' ? afterCount : "";
  if (StartsNoCase(rest, "TAG=") && rest.size() > 4) {
    info->pXMLrecordTag = CopyText(std::string_view(rest).substr(4));
    return;
  }
  size_t close = rest.rfind(')');
  if (close == std::string::npos) {
    MODEL_ERROR(compiler_trace, "*** RECORDSET input parameter <%s> invalid, ignored\n", "");
    QAVP_DisplayValidationMessage(61, nullptr);
    return;
  }
  info->pRecordSetRule = CopyText(std::string_view(rest).substr(0, close));
}

void ConfirmStatement(State& state, const Record& record) {
  TableEntry* table = state.table;
  int running = state.anchor->DPtype;
  if (!state.validateOnly && running != QAVP_DP_ASFS && running != QAVP_DP_SOCK &&
      running != QAVP_DP_SCRP) {
    MODEL_ERROR(compiler_trace,
                "*** CONFIRM statement only allowed in Socket DP metafiles, statement <%s> ignored "
                "in %s DP metafile <%s>\n",
                record.copy.c_str(), QAVP_DPtypeName(running), state.metafileName.c_str());
    QAVP_DisplayValidationMessage(116, nullptr);
  }
  std::string value = RestAfter(record.text, record.tokens[0]);
  if (value.empty()) return;
  size_t first = value.find('\'');
  if (first != std::string::npos) {
    size_t last = value.rfind('\'');
    std::string text =
        last > first ? value.substr(first + 1, last - first - 1) : value.substr(first + 1);
    QAV0_FreeStorage(&table->pConfirm);
    table->pConfirm = CopyText(text);
    table->ConfirmMode = 3;
    return;
  }
  if (value[0] == 'X' || value[0] == 'x') {
    unsigned int character = 0;
    if (sscanf(value.c_str() + 1, "%X", &character) == 1) {
      QAV0_FreeStorage(&table->pConfirm);
      table->pConfirm = CopyText(std::string(1, static_cast<char>(character & 0xFF)));
      table->ConfirmMode = 2;
      return;
    }
  }
  std::string word = Upper(value);
  if (word == "SIZE") {
    table->ConfirmMode = 1;
  } else if (word == "SEQ") {
    table->ConfirmMode = 4;
  } else {
    MODEL_ERROR(compiler_trace, "*****Invalid CONFIRM statement specification <%s>\n",
                value.c_str());
    QAVP_DisplayValidationMessage(64, value.c_str());
  }
}

namespace {

// Gives the source its query; false when it had one already (message 107).
bool StoreQuery(State& state, SourceEntry* source, const std::string& query, bool procedure) {
  ODBCmonitorEntry* odbc = source->ODBCmonitorEntry;
  if (odbc->pSQLstatement != nullptr) {
    MODEL_ERROR(compiler_trace, "Warning: duplicate //SQL statement ignored: [%s]\n",
                query.c_str());
    QAVP_DisplayValidationMessage(107, query.c_str());
    return false;
  }
  odbc->pSQLstatement = CopyText(query);
  if (odbc->pSQLstatement == nullptr) {
    if (procedure)
      MODEL_ERROR(compiler_trace,
                  "*****Error: Unable to allocate storage for SQL stored procedure <%s>\n",
                  query.c_str());
    else
      MODEL_ERROR(compiler_trace,
                  "*****Error: Unable to allocate storage for SQL SELECT statement [%s]\n",
                  query.c_str());
    state.rejectAppl = true;
    state.stopReading = true;
    return false;
  }
  odbc->StoredProcedure = procedure ? 1 : 0;
  return true;
}

// The words of a //SQL record after the keyword.
std::vector<std::string> Words(const Record& record) {
  std::vector<std::string> words;
  const std::string& text = record.text;
  size_t at = text.find(record.tokens[0]) + record.tokens[0].size();
  for (at = text.find_first_not_of(' ', at); at != std::string::npos;
       at = text.find_first_not_of(' ', at)) {
    size_t stop = text.find(' ', at);
    words.push_back(text.substr(at, stop - at));
    at = stop;
  }
  return words;
}

void SelectQuery(State& state, SourceEntry* source, const std::vector<std::string>& words) {
  std::string query = "SELECT";
  for (size_t i = 1; i < words.size(); ++i) {
    if (query.size() + 1 + words[i].size() > kMaxQuery) {
      MODEL_ERROR(
          compiler_trace,
          "SQL SELECT statement [%s] exceeds maximum length of %d bytes, statement ignored\n",
          query.c_str(), static_cast<int>(kMaxQuery));
      QAVP_DisplayValidationMessage(102, nullptr);
      return;
    }
    query += " " + words[i];
  }
  if (QAVP_strstrNoCase(query.c_str(), "FROM", 1) == nullptr) {
    MODEL_ERROR(compiler_trace,
                "SQL SELECT statement [%s] is missing the FROM keyword, statement ignored\n",
                query.c_str());
    QAVP_DisplayValidationMessage(103, query.c_str());
    return;
  }
  if (!StoreQuery(state, source, query, false)) return;
  for (SourceEntry* other = state.table->pSE; other != nullptr; other = other->pNext)
    if (other != source && other->SourceNameAssigned != 0 && other->ODBCmonitorEntry != nullptr &&
        other->ODBCmonitorEntry->pSQLstatement == nullptr)
      StoreQuery(state, other, query, false);
}

// A schema-qualified procedure name written bare: each part a plain identifier.
bool IsPlainProcedureName(const std::string& name) {
  size_t from = 0;
  while (true) {
    size_t dot = name.find('.', from);
    std::string part = name.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    if (!qfn::SqlIdentifier(part, ' ')) return false;
    if (dot == std::string::npos) return true;
    from = dot + 1;
  }
}

void ProcedureQuery(State& state, SourceEntry* source, const std::vector<std::string>& words,
                    const std::string& record) {
  std::string first = words[0].substr(strlen("PROC="));
  std::string query;
  size_t next = 1;
  auto invalid = [&record](int message) { QAVP_DisplayValidationMessage(message, record.c_str()); };
  if (first.starts_with("'")) {
    // The name runs, blanks kept, to the word that holds its closing quote.
    std::string name = first.substr(1);
    size_t close = name.find('\'');
    while (close == std::string::npos && next < words.size()) {
      name += " " + words[next++];
      close = name.find('\'');
    }
    if (close == std::string::npos || name.find('"') != std::string::npos) {
      MODEL_ERROR(compiler_trace,
                  "*** SQL PROC statement <%s> missing close single quote, statement ignored\n",
                  record.c_str());
      return invalid(105);
    }
    name.erase(close);
    std::optional<std::string> quoted = qfn::SqlIdentifier(name, '"');
    if (!quoted) return invalid(105);
    query = "{CALL " + *quoted + "(";
  } else {
    if (first.starts_with("\"")) {
      MODEL_ERROR(compiler_trace,
                  "Warning: Procedure name <%s> starts with double quote instead of single quote, "
                  "parsing may "
                  "be incorrect\n",
                  first.c_str());
      QAVP_DisplayValidationMessage(210, first.c_str());
    }
    // A bare name goes into the call as written, so only plain identifiers are taken.
    if (!IsPlainProcedureName(first)) {
      MODEL_ERROR(compiler_trace,
                  "*** %s invalid.  //SQL PROC= statement contains an invalid stored procedure "
                  "name, statement "
                  "ignored\n",
                  record.c_str());
      return invalid(100);
    }
    query = "{CALL " + first + "(";
  }
  bool firstParameter = true;
  while (next < words.size()) {
    std::string parameter = words[next++];
    if (parameter.starts_with("'")) {
      while ((parameter.size() < 2 || parameter.back() != '\'') && next < words.size())
        parameter += " " + words[next++];
      if (parameter.size() < 2 || parameter.back() != '\'') {
        MODEL_ERROR(compiler_trace,
                    "*** %s invalid.  //SQL PROC= statement contains one or more invalid "
                    "parameters, statement "
                    "ignored\n",
                    record.c_str());
        return invalid(100);
      }
    }
    std::string piece;
    if (QAVP_ProcessODBCstoredProcParms(&piece, parameter.c_str()) == 0) return invalid(100);
    if (!firstParameter) query += ",";
    query += piece;
    firstParameter = false;
    if (query.size() + 2 > kMaxQuery) {
      MODEL_ERROR(compiler_trace,
                  "SQL PROC statement <%s> exceeds maximum length of %d bytes, statement ignored\n",
                  record.c_str(), static_cast<int>(kMaxQuery));
      return invalid(104);
    }
  }
  query += ")}";
  StoreQuery(state, source, query, true);
}

}  // namespace

void SqlStatement(State& state, const Record& record) {
  SourceEntry* source = state.source;
  if (source == nullptr || source->SourceType != QAVP_SOURCE_ODBC ||
      source->ODBCmonitorEntry == nullptr) {
    MODEL_ERROR(compiler_trace,
                "*** //SQL statement invalid for non-ODBC metafile <%s>, statement ignored\n",
                state.metafileName.c_str());
    QAVP_DisplayValidationMessage(99, nullptr);
    return;
  }
  std::vector<std::string> words = Words(record);
  std::string first = words.empty() ? "" : Upper(words[0]);
  if (first != "SELECT" && !first.starts_with("PROC=")) {
    MODEL_ERROR(compiler_trace,
                "*** %s invalid. First parameter in //SQL statement must be SELECT or PROC=, "
                "statement ignored\n",
                record.copy.c_str());
    QAVP_DisplayValidationMessage(98, nullptr);
    return;
  }
  if (first == "SELECT") return SelectQuery(state, source, words);
  if (first == "PROC=") {
    MODEL_ERROR(
        compiler_trace,
        "*** %s invalid.  //SQL PROC= statement missing stored procedure name, statement ignored\n",
        record.copy.c_str());
    QAVP_DisplayValidationMessage(100, nullptr);
    return;
  }
  ProcedureQuery(state, source, words, record.copy);
}

void SummaryStatement(State& state, const Record& record) {
  TableEntry* table = state.table;
  const char* token = record.Token(1);
  int interval = token != nullptr ? atoi(token) : 0;
  if (interval > kMaxSummaryInterval || (token != nullptr && strlen(token) > 9)) {
    QAVP_DisplayValidationMessage(93, token);
    interval = kMaxSummaryInterval;
  }
  int batch = 0, force = 0, addTotal = 0;
  if (const char* mode = record.Token(2)) {
    batch = StartsNoCase(mode, "BATCH");
    force = StartsNoCase(mode, "FORCE");
    addTotal = StartsNoCase(mode, "ADDSKEYTOTAL");
  }
  if (const char* third = record.Token(3); third != nullptr && StartsNoCase(third, "ADDSKEYTOTAL"))
    addTotal = 1;
  if (table->SMB != nullptr) QAVP_ReleaseSummaryManagementBlock(table->SMB);
  table->SMB = QAVP_CreateSummaryManagementBlock(state.anchor, interval, batch, force, addTotal);
}

void InternalStatement(State& state, const Record& record) {
  const char* type = record.Token(1);
  const char* name = record.Token(2);
  TableEntry* table = state.table;
  if (type == nullptr || name == nullptr) {
    MODEL_ERROR(
        compiler_trace,
        "*****Error: incomplete INTERNAL statement specification - IRB_Type @%p IRB_Name @%p\n",
        static_cast<const void*>(type), static_cast<const void*>(name));
    QAVP_DisplayValidationMessage(85, nullptr);
    return;
  }
  std::string kind = Upper(type);
  if (kind != "OUTPUT" && kind != "INPUT") {
    MODEL_ERROR(compiler_trace, "*****Error: INTERNAL statement syntax error <%s> <%s>\n", type,
                name);
    QAVP_DisplayValidationMessage(84, type);
    return;
  }
  // A table feeds one block and is the output of at most one, so that no block keeps a
  // table its release does not take out of it.
  if (kind == "INPUT" && table->InternalInput != 0) {
    MODEL_ERROR(compiler_trace,
                "*****Error: table <%s> is an INTERNAL INPUT already, statement <%s> ignored\n",
                table->TableName, record.copy.c_str());
    return;
  }
  InternalRoutingBlock* block = QAVP_CreateInternalRoutingBlock(state.anchor, name);
  if (block == nullptr) return;
  if (kind == "OUTPUT" && table->pIRB != nullptr && table->pIRB != block) {
    MODEL_ERROR(compiler_trace,
                "*****Error: table <%s> is the INTERNAL OUTPUT of another target, statement <%s> "
                "ignored\n",
                table->TableName, record.copy.c_str());
    return;
  }
  if (kind == "INPUT" && table->pIRB != nullptr) {
    // An output that becomes an input gives its block up.
    InternalRoutingBlock* output = table->pIRB;
    LockHold outputHold(&output->IRBLock);
    if (output->pOutputTable == table) output->pOutputTable = nullptr;
  }
  LockHold hold(&block->IRBLock);
  if (kind == "OUTPUT") {
    if (block->pOutputTable != nullptr) {
      if (state.application != nullptr)
        MODEL_ERROR(compiler_trace,
                    "*****Error: duplicate INTERNAL OUTPUT statement for same target <%s> "
                    "application <%s>\n",
                    name, state.application->ApplName);
      else
        MODEL_ERROR(compiler_trace,
                    "*****Error: duplicate INTERNAL OUTPUT statement for same target <%s>\n", name);
      QAVP_DisplayValidationMessage(83, name);
      return;
    }
    block->pOutputTable = table;
    table->pIRB = block;
    return;
  }
  TableEntry** tail = &block->pFirstInputTable;
  while (*tail != nullptr) tail = &(*tail)->pNextRoutedTable;
  *tail = table;
  table->pNextRoutedTable = nullptr;
  ++block->InputCount;
  table->pIRB = nullptr;
  table->InternalInput = 1;
  state.internalInput = true;
}

}  // namespace xdpudp::compiler
