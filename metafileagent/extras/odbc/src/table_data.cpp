// One collection of an ODBC source: the statement run, its columns matched to the table's
// attributes, each row's values converted and completed, and the row handed to filters,
// internal routing, the summary and the data collector.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "column_values.h"
#include "error_display.h"
#include "odbc_trace.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "shared_handle_locks.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/delimiters.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/internal_routing.h"
#include "xdpudp/model.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/summary_tables.h"
#include "xdpudp/time_stamp.h"

namespace {

using qavengine::odbc::Debug;

RAS1_EPB data_trace = {"odbc_table_data", __FILE__, "QAVENGINE", 0, 0};

// Columns beyond the 512th are neither described nor read.
constexpr int kMaxColumns = 512;
constexpr int kNameBuffer = 512;
// One byte goes to the terminating zero, so a value brings at most 511 bytes.
constexpr int kValueBuffer = 512;
constexpr int kTranslationBuffer = 4000;
constexpr int kRoutingLimit = 5000;
constexpr auto kRowPause = std::chrono::milliseconds(50);
constexpr auto kFailurePause = std::chrono::milliseconds(500);

struct Column {
  std::string name;  // as matched; invalid characters replaced after the first try
  SQLSMALLINT sqlType = 0;
};

const char* TableName(const SourceEntry* source) {
  return source->pOwnTable != nullptr ? source->pOwnTable->TableName : "";
}

bool IsDerived(const AttributeEntry* a) {
  return a->AttrOper1 != nullptr && a->AttrOper2 != nullptr;
}

bool IsRateType(char type) { return type == '?' || type == '#' || type == '%'; }

// A size of 0 marks an attribute as having no value in the current row. FindAttribute and
// CompleteRow both go by it, so this runs before the first row and after each one; otherwise
// values of one row would show up in the next.
void ClearAttributes(SourceEntry* source) {
  BSS1_GetLock(&source->SourceAttrLock);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    a->ActualAttrValueSize = 0;
    if (a->MaxAttrValueSize > 0) memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
  }
  BSS1_ReleaseLock(&source->SourceAttrLock);
}

// Attributes a column can fill: accessible, not derived, not filled by the engine.
int CountTotalAttributes(SourceEntry* source) {
  int total = 0;
  BSS1_GetLock(&source->SourceAttrLock);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext)
    if (a->AttrAccessible != 0 && !IsDerived(a) && strcmp(a->AttrName, "_LocalTimeStamp") != 0 &&
        strcmp(a->AttrName, "_DataSourceName") != 0)
      ++total;
  BSS1_ReleaseLock(&source->SourceAttrLock);
  return total;
}

// The two lists run in parallel, so the index found among the names leads back to the entry. They
// are built anew for each column because the mark of a filled attribute changes within a row. The
// column's name may be altered by the match and stays so for later rows. The caller holds the
// attribute lock.
AttributeEntry* FindAttribute(SourceEntry* source, Column* column, int position) {
  std::vector<qavengine::odbc::AttributeName> names;
  std::vector<AttributeEntry*> entries;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    names.push_back({a->AttrName, a->ActualAttrValueSize != 0});
    entries.push_back(a);
  }
  int index = qavengine::odbc::MatchColumn(&column->name, position, names);
  return index < 0 ? nullptr : entries[static_cast<size_t>(index)];
}

// An integer in the attribute's own form: 2 or 4 bytes low-order first, or the decimal
// text of a 64-bit attribute; held to the form's range with a trace.
void StoreInteger(AttributeEntry* a, std::string_view text, bool debug) {
  bool held = false;
  char* value = a->AttrValue;
  // The size chooses the form: 24 or more is decimal text, 2 is a short and the other sizes from 4
  // up a 32-bit number. The text form writes up to one byte beyond MaxAttrValueSize for its final
  // zero, so the value's storage has to have that byte.
  if (a->MaxAttrValueSize >= 24) {
    int64_t number = qavengine::odbc::ReadInteger64(text, &held);
    snprintf(value, static_cast<size_t>(a->MaxAttrValueSize) + 1, "%lld",
             static_cast<long long>(number));
  } else {
    int32_t number = qavengine::odbc::ReadInteger32(text, &held);
    // The text was read as 32 bits and is now held to 16: 40000 becomes 32767 and -40000 becomes
    // -32768. Without this the cast below would drop the upper bits and store -25536 for 40000.
    if (a->MaxAttrValueSize == 2 && (number > INT16_MAX || number < INT16_MIN)) {
      number = number > 0 ? INT16_MAX : INT16_MIN;
      held = true;
    }
    if (a->MaxAttrValueSize == 2)
      qfn::StoreLE16(reinterpret_cast<uint8_t*>(value), static_cast<uint16_t>(number));
    else if (a->MaxAttrValueSize >= 4)
      qfn::StoreLE32(reinterpret_cast<uint8_t*>(value), static_cast<uint32_t>(number));
  }
  // The text is a view without a terminating zero, so the trace is given its length, cut to 64
  // characters.
  if (held)
    ODBC_TRACE(data_trace, RAS1_ERROR, debug,
               "Warning: Value <%.*s> of attribute <%s> is outside its range; held to its bound",
               static_cast<int>(text.size() > 64 ? 64 : text.size()), text.data(), a->AttrName);
}

// One column's value into its attribute; called under the SourceAttrLock.
void StoreColumn(SourceEntry* source, AttributeEntry* a, const Column& column, const char* value,
                 int length, bool debug) {
  const ODBCmonitorEntry* entry = source->ODBCmonitorEntry;
  TableEntry* table = source->pOwnTable;
  if (QAVP_IsNumericAttributeType(a->AttrType) == 0) {
    if (length > a->MaxAttrValueSize) length = a->MaxAttrValueSize;
    std::vector<char> translated(kTranslationBuffer, 0);
    // The translation goes to a larger buffer of its own, because text can grow when it becomes
    // UTF-8. A result of 0 or less means nothing was translated, and the driver's bytes are used
    // as they came.
    int written = getUTF8AttrValue(translated.data(), kTranslationBuffer, value, length,
                                   column.sqlType, entry->DriverType, source->pCodepage);
    const char* text = written > 0 ? translated.data() : value;
    int size = written > 0 ? written : length;
    // Cut a second time, since the translated text may be longer than the value that went in.
    if (size > a->MaxAttrValueSize) size = a->MaxAttrValueSize;
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    memcpy(a->AttrValue, text, static_cast<size_t>(size));
    a->ActualAttrValueSize = size;
    QAVP_ApplyAttributeEndDelimiter(a);
    return;
  }
  std::string_view text(value, static_cast<size_t>(length));
  // In a table of data type K the rate types are stored here as plain numbers;
  // QAVP_ProcessKeyRateAttributes works on them once the row is complete.
  bool rate = table != nullptr && table->DataType != 'K' && IsRateType(a->AttrType);
  // A number takes its full size even when its value is 0, so CompleteRow does not mistake it for
  // a missing one.
  a->ActualAttrValueSize = a->MaxAttrValueSize;
  // Scale is looked at before rate: a scaled attribute is read as a decimal, and if it is a rate
  // as well, the number goes in through the floating-point argument and not the integer one.
  if (a->AttrScale > 0) {
    double number = qavengine::odbc::ReadDecimal(text);
    if (rate)
      xdpudp::LoadRateAttribute(source, a, 0, 0, number, nullptr);
    else
      QAVP_CalculateScaleValue(a, number);
    return;
  }
  if (rate) {
    bool held = false;
    xdpudp::LoadRateAttribute(source, a, qavengine::odbc::ReadInteger32(text, &held), 0, 0.0,
                              nullptr);
    return;
  }
  StoreInteger(a, text, debug);
}

// Defaults of the attributes no column filled; false when a key has no value.
bool CompleteRow(SourceEntry* source, int row, bool debug) {
  bool keep = true;
  BSS1_GetLock(&source->SourceAttrLock);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    // Only attributes that are still empty are treated; a value from a column is never
    // overwritten, not even for the two special names below.
    if (a->ActualAttrValueSize != 0) continue;
    if (a->KeyAttr != 0) {
      ODBC_TRACE(data_trace, RAS1_ERROR, debug,
                 "***** No ODBC table data found for key attribute <%s> row #%d in attribute "
                 "group <%s>, skipping this row...",
                 a->AttrName, row, TableName(source));
      // Leaves the remaining attributes as they are, which does no harm as the caller neither
      // delivers the row nor keeps its values.
      keep = false;
      break;
    }
    if (strcmp(a->AttrName, "_LocalTimeStamp") == 0) {
      char stamp[20] = {};
      QAV0_GetQuendalTime(stamp);
      memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
      // The formatted stamp has the length of its text; the raw stamp is reported at the
      // attribute's full width, with zero bytes behind it.
      if (a->TimeStampFormat == 'Y') {
        char formatted[32] = {};
        int length = QAV0_QuendalTimeToString(stamp, formatted);
        if (length > a->MaxAttrValueSize) length = a->MaxAttrValueSize;
        memcpy(a->AttrValue, formatted, static_cast<size_t>(length));
        a->ActualAttrValueSize = length;
      } else {
        int length = static_cast<int>(strnlen(stamp, sizeof(stamp)));
        if (length > a->MaxAttrValueSize) length = a->MaxAttrValueSize;
        memcpy(a->AttrValue, stamp, static_cast<size_t>(length));
        a->ActualAttrValueSize = a->MaxAttrValueSize;
      }
      continue;
    }
    if (strcmp(a->AttrName, "_DataSourceName") == 0) {
      // Without a node name the attribute keeps size 0, which means no value.
      if (source->pSourceNodeName != nullptr && source->pSourceNodeName[0] != '\0') {
        int length = static_cast<int>(strlen(source->pSourceNodeName));
        if (length > a->MaxAttrValueSize) length = a->MaxAttrValueSize;
        memcpy(a->AttrValue, source->pSourceNodeName, static_cast<size_t>(length));
        a->ActualAttrValueSize = length;
      }
      continue;
    }
    if (a->MaxAttrValueSize <= 0) continue;
    memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize));
    // Type D gets a single blank with size 1, the others zero bytes over their full size, so a
    // number reads as 0.
    if (a->AttrType == 'D') {
      a->AttrValue[0] = ' ';
      a->ActualAttrValueSize = 1;
    } else {
      a->ActualAttrValueSize = a->MaxAttrValueSize;
    }
    // A derived attribute has no column of its own, so its absence is expected and not traced.
    if (!IsDerived(a))
      ODBC_TRACE(data_trace, RAS1_DETAIL, debug,
                 "No ODBC table data found for attribute <%s> row #%d in attribute group <%s>",
                 a->AttrName, row, TableName(source));
  }
  BSS1_ReleaseLock(&source->SourceAttrLock);
  return keep;
}

// The row as one text for the tables that parse this table's output again.
void RouteRow(DP_Anchor* anchor, SourceEntry* source, bool debug) {
  std::string text;
  BSS1_GetLock(&source->SourceAttrLock);
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    size_t length = static_cast<size_t>(a->ActualAttrValueSize);
    // The text stays below the limit, at 4999 bytes or fewer. An attribute that does not fit ends
    // the loop, and what was gathered up to there is still dispatched.
    if (text.size() + length >= kRoutingLimit) {
      ODBC_TRACE(data_trace, RAS1_ERROR, debug,
                 "*** Unable to redirect output for AttrName <%s>, total length exceeds max data "
                 "row size %d",
                 a->AttrName, kRoutingLimit);
      break;
    }
    text.append(a->AttrValue, length);
    // The text between two values is the end delimiter of the second one. For A, B and C, where B
    // has "," and C has ";", the row reads A,B;C.
    const AttributeEntry* next = a->pNext;
    if (next != nullptr && next->AttrDelimiterEnd != nullptr && next->AttrDelimiterEndSize > 0) {
      size_t size = static_cast<size_t>(next->AttrDelimiterEndSize);
      if (text.size() + size >= kRoutingLimit) {
        ODBC_TRACE(data_trace, RAS1_ERROR, debug,
                   "*** Unable to redirect output for AttrName <%s>, total length exceeds max "
                   "data row size %d",
                   next->AttrName, kRoutingLimit);
        break;
      }
      text.append(next->AttrDelimiterEnd, size);
    }
  }
  // Released before the dispatch, which works on the text built here and does not need this
  // source's attributes to stand still.
  BSS1_ReleaseLock(&source->SourceAttrLock);
  QAVP_DispatchInternalOutput(anchor, source, source->pOwnTable->pIRB, text.data(),
                              static_cast<int32_t>(text.size()));
}

// Filters, routing, summary and the data collector for a completed row.
void DeliverRow(DP_Anchor* anchor, ProcessEntry* process, SourceEntry* source, bool debug) {
  TableEntry* table = source->pOwnTable;
  // Filters come first, so a rejected row reaches neither other tables nor the summary.
  if (source->UsingFilters != 0 && xdpudp::CheckAttributesPassFilters(anchor, source) == 0) return;
  // Comes before the summary and the test for invisible tables, as both of these can end the
  // delivery while the other tables still need the row.
  if (table != nullptr && table->pIRB != nullptr) RouteRow(anchor, source, debug);
  if (source->SMB != nullptr) {
    xdpudp::UpdateSummaryDataArray(anchor, source);
    // Until the summary is ready its rows are only added up, and nothing goes to the collector.
    if (xdpudp::CheckDataSummaryReady(source) == 0) return;
  }
  if (table != nullptr && table->TableName[0] == '~') {
    ODBC_TRACE(data_trace, RAS1_DETAIL, debug, "Row of invisible table <%s> not sent",
               table->TableName);
    return;
  }
  // The state has to be set before the wait, as it tells the collector that a row is ready. The
  // caller clears the attributes once this returns, so the row has to be taken by then.
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  QAVP_QueueAndWaitDCHstatus(anchor, process, source);
}

// The value of one column as text: the driver's length taken within the buffer.
SQLRETURN ReadColumn(SQLHSTMT statement, int number, char* buffer, SQLLEN* length) {
  // Cleared so that the buffer is an empty string when the driver fails or writes nothing.
  memset(buffer, 0, kValueBuffer);
  SQLLEN indicator = 0;
  SQLRETURN rc = SQLGetData(statement, static_cast<SQLUSMALLINT>(number), SQL_C_CHAR, buffer,
                            kValueBuffer, &indicator);
  // A null value keeps its negative length, which the caller skips. An unknown total becomes 511,
  // and a reported length of 700 is cut to 511, as the driver gives the full length even when the
  // buffer held less.
  if (indicator == SQL_NULL_DATA || indicator < 0) {
    *length = indicator == SQL_NO_TOTAL ? kValueBuffer - 1 : indicator;
  } else {
    *length = indicator > kValueBuffer - 1 ? kValueBuffer - 1 : indicator;
  }
  // A value ends at its first zero byte, whatever length the driver reported.
  if (*length > 0) *length = static_cast<SQLLEN>(strnlen(buffer, static_cast<size_t>(*length)));
  return rc;
}

}  // namespace

// Runs one collection from statement to last row. Returns SQL_NO_DATA when the rows were read to
// the end, SQL_SUCCESS when the limit or a stop cut the reading short or there was no result set,
// and SQL_ERROR on a failure. Once the statement is allocated, each way out has to free it.
int16_t QAVP_GetODBCtableData(DP_Anchor* anchor, ProcessEntry* process, SourceEntry* source) {
  ODBCmanagementBlock* block = anchor != nullptr ? anchor->ODBCmanagementBlock : nullptr;
  ODBCmonitorEntry* entry = source != nullptr ? source->ODBCmonitorEntry : nullptr;
  bool debug = Debug(anchor);
  if (block == nullptr || entry == nullptr) {
    ODBC_TRACE(data_trace, RAS1_ERROR, debug,
               "****Error: ODBCmanagementBlock or ODBCmonitorEntry not allocated");
    return SQL_ERROR;
  }
  // A connection serves one collection at a time, and does not go during one: another
  // source may take it over, or give it up, while this one collects.
  std::unique_lock<std::mutex> shared;
  // The lock goes with this function's return and thus after finish has freed the statement, also
  // on the error paths. Without a handle there is nothing to lock.
  if (block->handleLocks != nullptr && entry->connectionHandle != nullptr)
    shared = std::unique_lock<std::mutex>(block->handleLocks->Of(entry->connectionHandle));
  if (QAVP_SQLAllocStmt(anchor, source) != SQL_SUCCESS) {
    ODBC_TRACE(data_trace, RAS1_ERROR, debug, "****Error: Failed to allocate SQL statement handle");
    return SQL_ERROR;
  }
  auto statement = static_cast<SQLHSTMT>(entry->statementHandle);
  const char* sql = entry->pSQLstatement != nullptr ? entry->pSQLstatement : "";
  // Needs the statement handle to ask the driver for the error, so it has to be called before
  // finish frees the statement. The state it records in the entry is what the server task later
  // judges the failure by.
  auto display = [&](const char* function) {
    qavengine::odbc::DisplayStmtError(block->envHandle, entry->connectionHandle, statement,
                                      function, entry, debug);
  };
  // The common way out. A failure is followed by a pause of half a second, which slows a source
  // that fails again and again; the connection's lock is still held during it.
  auto finish = [&](int16_t result) -> int16_t {
    if (result == SQL_ERROR) {
      std::this_thread::yield();
      std::this_thread::sleep_for(kFailurePause);
    }
    if (QAVP_SQLFreeStmt(anchor, source) != SQL_SUCCESS)
      ODBC_TRACE(data_trace, RAS1_ERROR, debug, "****Error: Unable to free SQL statement handle");
    return result;
  };
  auto failedBefore = [&](int16_t result) -> int16_t {
    ODBC_TRACE(data_trace, RAS1_ERROR, debug,
               "****Unable to get ODBC table data with SQL statement [%s] due to previous error, "
               "status: %d",
               sql, result);
    return finish(result);
  };

  SQLRETURN rc;
  // An ordinary statement is prepared and then executed; a stored procedure call goes to the
  // driver directly.
  if (entry->StoredProcedure == 0) {
    if (QAVP_SQLPrepare(anchor, source) != SQL_SUCCESS) {
      ODBC_TRACE(data_trace, RAS1_ERROR, debug,
                 "****Error: Unable to prepare the following SQL statement for execution: [%s]",
                 sql);
      if (QAVP_SQLFreeStmt(anchor, source) != SQL_SUCCESS)
        ODBC_TRACE(data_trace, RAS1_ERROR, debug, "****Error: Unable to free SQL statement handle");
      return SQL_ERROR;
    }
    rc = SQLExecute(statement);
    if (rc != SQL_SUCCESS) display("SQLExecute");
  } else {
    // The driver call takes a pointer to text that is not const, so it gets a copy and the entry's
    // statement stays untouched.
    std::string text = sql;
    rc = SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (rc != SQL_SUCCESS) display("SQLExecDirect");
  }
  // Turned into plain success only after the display, so a warning is still shown but does not end
  // the collection.
  if (rc == SQL_SUCCESS_WITH_INFO) rc = SQL_SUCCESS;
  if (rc != SQL_SUCCESS) return failedBefore(static_cast<int16_t>(rc));

  SQLSMALLINT count = 0;
  rc = SQLNumResultCols(statement, &count);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    display("SQLNumResultCols");
    return failedBefore(static_cast<int16_t>(rc));
  }
  if (count <= 0) {
    ODBC_TRACE(data_trace, RAS1_ERROR, debug,
               "Note: no result set was returned for SQL statement: [%s]", sql);
    // A statement that gives no columns, such as an update, is a success without rows.
    return finish(SQL_SUCCESS);
  }
  int columnCount = count > kMaxColumns ? kMaxColumns : count;
  std::vector<Column> columns(static_cast<size_t>(columnCount));
  // All columns are described once before the first fetch; the driver counts them from 1, the
  // vector from 0.
  for (int i = 0; i < columnCount; ++i) {
    SQLCHAR name[kNameBuffer] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    rc = SQLDescribeCol(statement, static_cast<SQLUSMALLINT>(i + 1), name, kNameBuffer, &nameLength,
                        &type, &size, &digits, &nullable);
    if (rc != SQL_SUCCESS) {
      ODBC_TRACE(data_trace, RAS1_ERROR, debug,
                 "****Error: SQLDescribeCol returned status code %d for column #%d in SQL "
                 "statement [%s]",
                 static_cast<int>(rc), i + 1, sql);
      display("SQLDescribeCol");
      return finish(rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : static_cast<int16_t>(rc));
    }
    name[kNameBuffer - 1] = '\0';
    columns[static_cast<size_t>(i)].name = reinterpret_cast<const char*>(name);
    columns[static_cast<size_t>(i)].sqlType = type;
  }

  int total = CountTotalAttributes(source);
  ClearAttributes(source);
  int maxRows = entry->maxRows;
  // A pause of 50 milliseconds follows each tenth of the limit: a limit of 1000 rests after every
  // 100 rows, and one of 100 or less after every 10.
  int pause = maxRows > 100 ? static_cast<int>(maxRows * 0.1) : 10;
  if (pause <= 0) pause = 10;
  TableEntry* table = source->pOwnTable;
  bool keyRates = table != nullptr && table->DataType == 'K' && table->TableIncludeRateType != 0;
  int row = 0;
  bool limited = false;
  char value[kValueBuffer];
  // The stop is looked at between rows, so a row already begun is still completed and delivered. A
  // null process means there is nothing to stop it.
  while (process == nullptr || process->ThreadControl != QAVP_SHUTDOWN_PROCESS) {
    rc = SQLFetch(statement);
    if (rc != SQL_SUCCESS) break;
    ++row;
    // Noticed only after one fetch too many: with a limit of 100, row 101 is fetched and dropped.
    // The flag tells this end from a fetch that ran out of rows.
    if (row > maxRows) {
      ODBC_TRACE(data_trace, RAS1_DETAIL, debug,
                 "Not retrieving next row from table <%s> because of maxRows limit: %d",
                 TableName(source), maxRows);
      limited = true;
      break;
    }
    int processed = 0;
    SQLRETURN last = SQL_SUCCESS;
    for (int i = 0; i < columnCount && last == SQL_SUCCESS && processed <= total; ++i) {
      SQLLEN length = 0;
      last = ReadColumn(statement, i + 1, value, &length);
      if (last == SQL_SUCCESS_WITH_INFO) last = SQL_SUCCESS;
      if (last != SQL_SUCCESS) {
        display("SQLGetData");
        break;
      }
      Column& column = columns[static_cast<size_t>(i)];
      // Null and empty values leave the attribute at size 0, so CompleteRow gives it its default,
      // or drops the row if it is a key.
      if (length < 1) {
        ODBC_TRACE(data_trace, RAS1_DETAIL, debug,
                   "Note: Invalid length %d returned for column #%d <%s>, column may be empty",
                   static_cast<int>(length), i + 1, column.name.c_str());
        continue;
      }
      // Taken for each column and not held during the driver's read, so a slow driver does not
      // block others who need the attributes.
      BSS1_GetLock(&source->SourceAttrLock);
      AttributeEntry* a = FindAttribute(source, &column, i + 1);
      if (a != nullptr) {
        ++processed;
        ODBC_TRACE(data_trace, RAS1_DETAIL, debug, "Column #%d <%s> to attribute <%s>", i + 1,
                   column.name.c_str(), a->AttrName);
        StoreColumn(source, a, column, value, static_cast<int>(length), debug);
      }
      BSS1_ReleaseLock(&source->SourceAttrLock);
    }
    bool keep = CompleteRow(source, row, debug);
    // Has to wait for the completed row and comes before the delivery, so that filters and other
    // tables see the calculated rates.
    if (keep && keyRates) QAVP_ProcessKeyRateAttributes(anchor, source);
    if (keep) DeliverRow(anchor, process, source, debug);
    // Runs for dropped rows too; they also count towards the row limit.
    ClearAttributes(source);
    if (row % pause == 0) std::this_thread::sleep_for(kRowPause);
  }
  int16_t result;
  // After the limit or a stop, rc is still the success of the last call and says nothing about the
  // end of the rows, so these cases are settled first.
  if (limited || (process != nullptr && process->ThreadControl == QAVP_SHUTDOWN_PROCESS &&
                  rc == SQL_SUCCESS)) {
    result = SQL_SUCCESS;
  } else if (rc == SQL_NO_DATA) {
    // The normal end of a result set, with or without rows; the server task does not treat it as
    // an error.
    result = SQL_NO_DATA;
    if (row == 0)
      ODBC_TRACE(data_trace, RAS1_ERROR, debug,
                 "Received SQL_NO_DATA_FOUND status %d for table <%s>", static_cast<int>(rc),
                 TableName(source));
  } else {
    display("SQLFetch");
    result = rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : static_cast<int16_t>(rc);
  }
  return finish(result);
}
