// The error display: the first diagnostic of a failed call, recorded in the source's
// monitor entry (SQLSTATE, message, whether the connection is lost) and traced.
#include "error_display.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "odbc_trace.h"
#include "xdpudp/model.h"

namespace qavengine::odbc {
namespace {

RAS1_EPB display_trace = {"odbc_error_display", __FILE__, "QAVENGINE", 0, 0};

constexpr int kMessageKept = 127;

bool Contains(const char* text, const char* part) { return strstr(text, part) != nullptr; }

}  // namespace

void DisplayError(void* env, void* connection, void* statement, const char* function,
                  ODBCmonitorEntry* entry, bool debug) {
  if (function == nullptr) function = "";
  if (entry != nullptr) {
    memset(entry->lastSQLstate, 0, sizeof(entry->lastSQLstate));
    memset(entry->lastSQLmessage, 0, sizeof(entry->lastSQLmessage));
    entry->ConnectionError = 0;
  }
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[256] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc =
      SQLError(static_cast<SQLHENV>(env), static_cast<SQLHDBC>(connection),
               static_cast<SQLHSTMT>(statement), state, &native, message, sizeof(message), &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    ODBC_TRACE(display_trace, RAS1_ERROR, debug, "****Error executing ODBC function %s", function);
    ODBC_TRACE(display_trace, RAS1_ERROR, debug, "No detailed error information available");
    return;
  }
  const char* stateText = reinterpret_cast<const char*>(state);
  const char* messageText = reinterpret_cast<const char*>(message);
  if (strncmp(stateText, "01000", 5) == 0) {
    if (entry != nullptr) {
      memcpy(entry->lastSQLstate, "01000", 5);
      if (Contains(messageText, "ConnectionTransact")) entry->ConnectionError = 1;
    }
    ODBC_TRACE(display_trace, RAS1_DETAIL, debug, "Warning issued when executing ODBC function %s",
               function);
    return;
  }
  int kept = length < 0 || length > kMessageKept ? kMessageKept : length;
  kept = static_cast<int>(strnlen(messageText, static_cast<size_t>(kept)));
  if (entry != nullptr) {
    memcpy(entry->lastSQLstate, stateText, strnlen(stateText, 5));
    memcpy(entry->lastSQLmessage, messageText, static_cast<size_t>(kept));
  }
  ODBC_TRACE(display_trace, RAS1_ERROR, debug, "****Error executing ODBC function %s", function);
  if (native != 0)
    ODBC_TRACE(display_trace, RAS1_ERROR, debug, "SQLState = %.5s, Native Error Code = %d",
               stateText, static_cast<int>(native));
  else
    ODBC_TRACE(display_trace, RAS1_ERROR, debug, "SQLState = %.5s", stateText);
  ODBC_TRACE(display_trace, RAS1_ERROR, debug, "Error Msg = %.*s", kept, messageText);
  if (entry != nullptr && entry->DriverType == QAVP_DRIVER_SYBASE) {
    bool lost = (strlen(stateText) > 2 && strncmp(stateText, "08", 2) == 0) ||
                Contains(messageText, " connection ") || Contains(messageText, "Connection ");
    if (lost) entry->ConnectionError = 1;
  }
}

void DisplayConnectError(void* env, void* connection, const char* function, ODBCmonitorEntry* entry,
                         bool debug) {
  if (env == nullptr || connection == nullptr) {
    ODBC_TRACE(display_trace, RAS1_ERROR, debug,
               "Note: Unable to display connection error for ODBC function %s",
               function != nullptr ? function : "");
    return;
  }
  DisplayError(env, connection, nullptr, function, entry, debug);
}

void DisplayStmtError(void* env, void* connection, void* statement, const char* function,
                      ODBCmonitorEntry* entry, bool debug) {
  if (env == nullptr || connection == nullptr || statement == nullptr) {
    ODBC_TRACE(display_trace, RAS1_ERROR, debug,
               "Note: Unable to display statement error for ODBC function %s",
               function != nullptr ? function : "");
    return;
  }
  DisplayError(env, connection, statement, function, entry, debug);
}

}  // namespace qavengine::odbc

void QAVP_DisplaySQLerror(void* envHandle, void* connectionHandle, void* statementHandle,
                          const char* function, ODBCmonitorEntry* entry) {
  qavengine::odbc::DisplayError(envHandle, connectionHandle, statementHandle, function, entry,
                                false);
}

void QAVP_DisplayEnvError(void* envHandle, const char* function) {
  if (envHandle == nullptr) {
    ODBC_TRACE(qavengine::odbc::display_trace, RAS1_ERROR, false,
               "Note: Unable to display environment error for ODBC function %s",
               function != nullptr ? function : "");
    return;
  }
  qavengine::odbc::DisplayError(envHandle, nullptr, nullptr, function, nullptr, false);
}

void QAVP_DisplayConnectError(void* envHandle, void* connectionHandle, const char* function,
                              ODBCmonitorEntry* entry) {
  qavengine::odbc::DisplayConnectError(envHandle, connectionHandle, function, entry, false);
}

void QAVP_DisplayStmtError(void* envHandle, void* connectionHandle, void* statementHandle,
                           const char* function, ODBCmonitorEntry* entry) {
  qavengine::odbc::DisplayStmtError(envHandle, connectionHandle, statementHandle, function, entry,
                                    false);
}
