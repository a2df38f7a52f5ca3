// The ODBC provider's layer over the driver manager (unixODBC, used the ODBC 2 way): the
// management block of a provider anchor, one wrapper per ODBC operation with 16-bit
// result codes, the driver type of a data source, the error display that records the
// last diagnostic in the source's monitor entry, and one collection of a source's table.
//
// Result codes: 0 success, otherwise the driver manager's (-1 error, -2 invalid handle,
// 99 need data, 100 no data) or the browse dialogue's -11 (database not defined) and -12
// (server, user or password missing or wrong).
#pragma once

#include <cstdint>

#include "xdpudp/process_entry.h"

struct DP_Anchor;
struct SourceEntry;
struct ODBCmonitorEntry;
struct IOEntry;

namespace qavengine::odbc {
class SharedHandleLocks;
}

// One per provider anchor, shared by its ODBC sources.
struct ODBCmanagementBlock {
  int32_t maxRows;    // QAVP_ODBC_MAX_ROWS: the row limit of sources that give none
  void* envHandle;    // SQLHENV, allocated the ODBC 2 way
  int16_t ODBCdebug;  // QAVP_ODBC_DEBUG: every trace point written
  // One lock per connection handle that sources share: one collection at a time on it.
  qavengine::odbc::SharedHandleLocks* handleLocks;
};

// Driver types, from the description of the data source's driver.
enum {
  QAVP_DRIVER_OTHER = 0,
  QAVP_DRIVER_SQL_SERVER = 1,
  QAVP_DRIVER_ORACLE = 2,
  QAVP_DRIVER_SYBASE = 3,
  QAVP_DRIVER_QUARBASE = 4,
  QAVP_DRIVER_ACCESS = 5,
  QAVP_DRIVER_TEXT = 6,
  QAVP_DRIVER_VRO = 7,
  QAVP_DRIVER_GUPTA = 8,
  QAVP_DRIVER_ADAPTIVE_SERVER = 9,
};

enum : int16_t {
  QAVP_ODBC_DATABASE_NOT_DEFINED = -11,
  QAVP_ODBC_MISSING_LOGON = -12,
};

// Management block and environment.
ODBCmanagementBlock* QAVP_InitializeOMB(DP_Anchor* anchor);
void QAVP_ReleaseOMB(DP_Anchor* anchor, ODBCmanagementBlock* block);
int16_t QAVP_SQLAllocEnv(DP_Anchor* anchor);
int QAVP_SQLFreeEnv(DP_Anchor* anchor);

// Connections and statements of a source.
int16_t QAVP_SQLAllocConnect(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLConnect(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLBrowseConnect(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLDisconnect(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLFreeConnect(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLAllocStmt(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLPrepare(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLFreeStmt(DP_Anchor* anchor, SourceEntry* source);

// Data sources and their drivers.
int16_t QAVP_SQLSetDriverType(DP_Anchor* anchor, SourceEntry* source, const char* dataSourceName);
// The type of a driver description; 0 when no test holds.
int QAVP_DriverTypeOfDescription(const char* description);
int QAVP_SQLVerifyDataSource(DP_Anchor* anchor, const char* dataSourceName);
int QAVP_SQLVerifyStoredProcedure(DP_Anchor* anchor, SourceEntry* source, const char* name);

// Diagnostics written to the trace only.
int16_t QAVP_SQLGetInfo(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLGetTypeInfo(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLTables(DP_Anchor* anchor, SourceEntry* source);
int16_t QAVP_SQLListDataSources(DP_Anchor* anchor);
int16_t QAVP_SQLListDrivers(DP_Anchor* anchor);

// The error display: records the first diagnostic of the handles in the entry (when
// given) and traces it. The three forms call it only when all their handles are there.
void QAVP_DisplaySQLerror(void* envHandle, void* connectionHandle, void* statementHandle,
                          const char* function, ODBCmonitorEntry* entry);
void QAVP_DisplayEnvError(void* envHandle, const char* function);
void QAVP_DisplayConnectError(void* envHandle, void* connectionHandle, const char* function,
                              ODBCmonitorEntry* entry);
void QAVP_DisplayStmtError(void* envHandle, void* connectionHandle, void* statementHandle,
                           const char* function, ODBCmonitorEntry* entry);

// The server task of one ODBC source (the process entry's TaskParm), and its parts.
void QAVP_ODBCserverTask(ProcessEntry* entry);
int QAVP_WaitODBCsourceReadyForMonitor(IOEntry* io);
int QAVP_ReallocateConnectionHandle(DP_Anchor* anchor, SourceEntry* source);
int QAVP_CheckForReusableConnectionHandle(DP_Anchor* anchor, SourceEntry* source);
void QAVP_ClearDuplicateConnectionHandles(DP_Anchor* anchor, SourceEntry* source);
int QAVP_ODBCcleanup(DP_Anchor* anchor, SourceEntry* source);

// One collection of the source's table: 100 after the last row, 0 when the row limit or
// a stop ended it, -1 or another driver code on failure.
int16_t QAVP_GetODBCtableData(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source);
// Rates of a Key table's row computed against the previous values of the row's key.
int QAVP_ProcessKeyRateAttributes(DP_Anchor* anchor, SourceEntry* source);
// A column value in UTF-8: the length written into target, 0 when nothing was.
int getUTF8AttrValue(char* target, int targetSize, const char* value, int valueLength, int sqlType,
                     int driverType, const char* codepageName);
