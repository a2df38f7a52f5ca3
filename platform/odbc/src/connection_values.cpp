#include "qodbc/connection_values.h"

#include <sql.h>
#include <sqlext.h>

#include "qfn/safety.h"

namespace qodbc {

bool FitsConnectionString(std::string_view value) {
  return value.find(';') == std::string_view::npos && (value.empty() || value.front() != '{');
}

void WipeText(std::string* text) { qfn::WipeSecret(text); }

std::optional<Diagnostic> FirstDiagnostic(int handleType, void* handle) {
  if (handle == nullptr) return std::nullopt;
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  const SQLRETURN read = SQLGetDiagRec(static_cast<SQLSMALLINT>(handleType), handle, 1, state,
                                       &native, message, sizeof message, &length);
  if (read != SQL_SUCCESS && read != SQL_SUCCESS_WITH_INFO) return std::nullopt;
  return Diagnostic{reinterpret_cast<const char*>(state), static_cast<int>(native),
                    reinterpret_cast<const char*>(message)};
}

const char* ReturnCodeName(int rc) {
  return rc == SQL_INVALID_HANDLE      ? "SQL_INVALID_HANDLE"
         : rc == SQL_ERROR             ? "SQL_ERROR"
         : rc == SQL_SUCCESS_WITH_INFO ? "SQL_SUCCESS_WITH_INFO"
                                       : "Unknown Error";
}

}  // namespace qodbc
