// Helpers of the ODBC connections the configuration programs make: which values a
// connection string can carry, wiping a secret's copy, and a handle's first diagnostic.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qodbc {

// Whether a value can stand in a connection string as it is: the PostgreSQL driver takes
// no braced values, so one holding ";" (or beginning with "{") would end its attribute
// early and must be refused instead.
bool FitsConnectionString(std::string_view value);

// Overwrites the text's bytes before it is emptied, so that a password's copy does not
// linger in freed memory.
void WipeText(std::string* text);

struct Diagnostic {
  std::string state;  // SQLSTATE
  int native = 0;
  std::string message;
};

// The first diagnostic record of the handle (up to 1024 characters), or none.
std::optional<Diagnostic> FirstDiagnostic(int handleType, void* handle);

// "SQL_INVALID_HANDLE", "SQL_ERROR", "SQL_SUCCESS_WITH_INFO" or "Unknown Error".
const char* ReturnCodeName(int rc);

}  // namespace qodbc
