// The history client: exports an agent's short-term history files to a warehouse
// proxy, keeps them in step with their metafiles, trims and validates them, and runs
// the queued exports on one export thread of the process.
//
// Every call returns a 32-bit status (0 for success). Text arguments may be null
// unless said otherwise; they stay owned by the caller.
#pragma once

#include <cstdint>

// Option word of the calls below.
inline constexpr uint32_t QYS_OPT_MALVO_EXPORT = 0x80000000u;     // proxy by location-broker lookup
inline constexpr uint32_t QYS_OPT_WELL_KNOWN = 0x40000000u;       // proxy at its well-known address
inline constexpr uint32_t QYS_OPT_SET_ASIDE = 0x20000000u;        // sync: set old rows aside
inline constexpr uint32_t QYS_OPT_STATUS_MANAGER = 0x10000000u;   // queued: passes reported
inline constexpr uint32_t QYS_OPT_NO_NOTIFY_SOCKET = 0x08000000u; // caller gave no notify list
inline constexpr uint32_t QYS_OPT_REPAIR_TRIM = 0x04000000u;      // trim: repair form (whole word)
inline constexpr uint32_t QYS_OPT_CHECK_SIZE = 0x02000000u;       // validate: size vs row length
inline constexpr uint32_t QYS_OPT_CHECK_WRITING = 0x01000000u;    // validate: writing allowed

// Statuses of the history client besides the export framework's.
inline constexpr uint32_t QYS_STATUS_EXPORT_IN_PROGRESS = 100;
inline constexpr uint32_t QYS_STATUS_NO_ROWS = 101;
inline constexpr uint32_t QYS_STATUS_SHUTDOWN = 102;
inline constexpr uint32_t QYS_STATUS_HISTORY_TOO_BIG = 227;

// The export request that the queued exports hand to the status manager.
struct QYS_ExportParms {
  char* parms_buff;             // null from the exports; the manager's copy owns its strings
  uint32_t parms_buff_len;      // strlen + 1 of every pointed string
  uint32_t options;
  const char* histfile;
  const char* metafile;
  const char* renamefile;
  char applname[11];
  char tablename[13];
  const char* odbcDatasource;
  const char* odbcTablename;
  char originnode[36];
  const char* parms;
  const char* targetUserid;
  const char* warehouseProxyAddr;
  const char* ipNotifySocket;
  const char* localLBHost;
  char localHalvexName[36];
};

// The columns a table has now, for QYS_SyncHistoryData.
struct QYS_SyncColumns {
  int32_t numColumns;
  const char* const* columnNames;   // may be null; a qualifier up to "." is ignored
  const int32_t* columnNameLengths; // may be null
  const char* localLBHost;
  const char* localHalvexName;
};

extern "C" {

uint32_t QYS_ExportHistory(uint32_t options, const char* histfile, const char* metafile,
                           const char* renamefile, const char* applname, const char* tablename,
                           const char* odbcDatasource, const char* odbcTablename,
                           const char* originnode, const char* parms, const char* targetUserid,
                           const char* warehouseProxyAddr, const char* ipNotifySocket,
                           const char* localLBHost, const char* localHalvexName);

uint32_t QYS_ExportHistoryThread(uint32_t rolloffTrigger, uint32_t options, const char* histfile,
                                 const char* metafile, const char* renamefile,
                                 const char* applname, const char* tablename,
                                 const char* odbcDatasource, const char* odbcTablename,
                                 const char* originnode, const char* parms,
                                 const char* targetUserid, const char* warehouseProxyAddr,
                                 const char* ipNotifySocket, const char* localLBHost,
                                 const char* localHalvexName, int* out);

uint32_t QYS_ExportHistoryThreadEVT(uint32_t newRowCount, uint32_t rolloffTrigger,
                                    uint32_t options, const char* histfile,
                                    const char* metafile, const char* renamefile,
                                    const char* applname, const char* tablename,
                                    const char* odbcDatasource, const char* odbcTablename,
                                    const char* originnode, const char* parms,
                                    const char* targetUserid, const char* warehouseProxyAddr,
                                    const char* ipNotifySocket, const char* localLBHost,
                                    const char* localHalvexName, int* out);

uint32_t QYS_SyncHistoryData(uint32_t options, const char* histfile, const char* metafile,
                             const char* renamefile, const char* applname, const char* tablename,
                             const char* odbcDatasource, const char* odbcTablename,
                             const char* originnode, const char* parms, const char* targetUserid,
                             const char* warehouseProxyAddr, const char* ipNotifySocket,
                             const QYS_SyncColumns* sync);

uint32_t QYS_TrimHistoryData(uint32_t options, const char* histfile, const char* applname,
                             const char* tablename, const char* retentionParms);

uint32_t QYS_ValidateHistoryFile(uint32_t flags, const char* historyFilePath, int rowLength,
                                 const char* historyFile);

uint32_t QYS_SendMail(uint32_t ignored, const char* smtpServer, const char* recipient,
                      const char* originator, const char* subject, const char* text,
                      const char* attachmentName, const char* attachmentData,
                      uint32_t attachmentLength);

uint32_t QYS_Client_Shutdown(void);

// The path at which the exports read the history file of this name (VEXO_HIST_DIR's
// directory, else the current one), for a caller that writes the file: 0, 5 without a
// name, 7 when the path and its terminator do not fit in size bytes.
uint32_t QYS_HistoryFilePath(const char* histfile, char* path, uint32_t size);

// Told, on the export thread, the application, the table and the final status of every
// queued export the thread has run; null stops the telling. The listener runs outside
// the queue's lock and must not wait for the export thread.
typedef void (*QYS_ExportOutcomeListener)(const char* applname, const char* tablename,
                                          uint32_t status);
void QYS_SetExportOutcomeListener(QYS_ExportOutcomeListener listener);

// The history file locks of the process, shared by the writer, the read-back and the
// exports: operation 0, the file name; 0 on success.
uint32_t QYS_LockHistoryFile(uint32_t operation, const char* fileName, uint32_t* reserved);
uint32_t QYS_UnlockHistoryFile(uint32_t operation, const char* fileName, uint32_t* reserved);

}  // extern "C"
