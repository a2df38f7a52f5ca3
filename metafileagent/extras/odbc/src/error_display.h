// The error display with the caller's debug mode, for the wrappers that know their anchor.
#pragma once

#include "qavengine/odbc.h"

namespace qavengine::odbc {

void DisplayError(void* env, void* connection, void* statement, const char* function,
                  ODBCmonitorEntry* entry, bool debug);
void DisplayConnectError(void* env, void* connection, const char* function, ODBCmonitorEntry* entry,
                         bool debug);
void DisplayStmtError(void* env, void* connection, void* statement, const char* function,
                      ODBCmonitorEntry* entry, bool debug);

}  // namespace qavengine::odbc
