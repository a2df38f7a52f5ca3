// The export framework's base: status codes and severities, storage helpers, the lock
// wrapper, error reporting and the 16-character time stamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <ctime>

#include "qfn/bss1.h"

typedef uint32_t JQXCode;

enum : JQXCode {
  JQX_Success = 0,
  JQX_InvalidParameter = 1,
  JQX_InvalidOutputFormat = 2,
  JQX_NoMemory = 3,
  JQX_InternalError = 4,
  JQX_LogonFailed = 5,
  JQX_InvalidUserid = 6,
  JQX_InvalidPassword = 7,
  JQX_ConnectionFailed = 8,
  JQX_TargetTypeUndetectable = 9,
  JQX_EmailSendFailed = 10,
  JQX_InvalidRecipType = 11,
  JQX_SMTPError = 12,
  JQX_OLEInitializationFailed = 13,
  JQX_InvalidInitCall = 14,
  JQX_SessionStartupFailed = 15,
  JQX_MalvoConnectFailed = 16,
  JQX_DSError = 17,
  JQX_EndOfData = 18,
  JQX_InvalidDataType = 19,
  JQX_ODBCError = 20,
  JQX_TableNotFound = 21,
  JQX_ParmDataLengthError = 22,
  JQX_InvalidParameterFormat = 23,
  JQX_InvalidExportType = 24,
  JQX_MetafileFormatError = 25,
  JQX_MetafileNotfound = 26,
  JQX_MetafileIOError = 27,
  JQX_MetafileCloseError = 28,
  JQX_HistoryIOError = 29,
  JQX_HistoryFileNotfound = 30,
  JQX_HistoryCloseError = 31,
  JQX_SocketIOError = 32,
  JQX_GetHostnameError = 33,
  JQX_SMTPConnectError = 34,
  JQX_GetHostByNameError = 35,
  JQX_GetServByNameError = 36,
  JQX_SocketError = 37,
  JQX_SocketServerResponseError = 38,
  JQX_ColumnsNotBound = 39,
  JQX_ColumnsAlreadyBound = 40,
  JQX_NotExporterMessage = 41,
  JQX_InvalidSocketBufferLength = 42,
  JQX_SocketBufferOverflow = 43,
  JQX_MessageParseError = 44,
  JQX_SchemaFormatError = 45,
  JQX_OLEError = 46,
  JQX_RequestRouted = 47,
  JQX_NoListenTask = 48,
  JQX_RPCError = 49,
  JQX_SpreadsheetNotFound = 50,
  JQX_IncompatibleSpreadsheet = 51,
  JQX_NoObjectResolution = 52,
  JQX_ServerDied = 53,
  JQX_PDSLoadError = 54,
  JQX_PDSNotAvailable = 55,
  JQX_RPCRequestHandleError = 56,
  JQX_PropertyNotFound = 57,
  JQX_NoProperties = 58,
  JQX_InitJVMError = 60,
  JQX_JavaError = 61,
  JQX_JDBCError = 62,
  JQX_WarehouseProxyNotRegistered = 73,
  JQX_InitializationFailed = 75,
  JQX_CreateJavaVMFailed = 81,
  JQX_ServerTimeout = 216,
  JQX_ServerTimeout_BeforeCommit = 217,
  JQX_DBError = 219,
  JQX_SampleCommitError = 220,
  JQX_SampleLogStatusError = 221,
};

// Unnamed numbers other operations return.
inline constexpr JQXCode JQX_RowNotNew = 68;         // row older than the last export; resync
inline constexpr JQXCode JQX_ExportLimitReached = 72;
inline constexpr JQXCode JQX_NameNotFound = 90;

enum JQXSeverity : uint32_t {
  JQX_Informational = 1,
  JQX_Warning = 2,
  JQX_Error = 3,
  JQX_Critical = 4,
  JQX_Fatal = 5,
};

// Storage: zero-filled, null when exhausted.
void* JQMalloc(size_t size);
void JQFree(void* pointer);
char* JQStrdup(const char* text, const char* owner = nullptr, const char* file = nullptr, int line = 0);
char* JQStrndup(const char* bytes, size_t count, const char* owner = nullptr, const char* file = nullptr,
                int line = 0);
void* JQMemdup(const void* block, size_t size, const char* owner = nullptr, const char* file = nullptr,
               int line = 0);
void* JQMemZero(void* pointer, size_t size);
char* JQToUpper(char* text);

// Objects of the export classes take their storage from JQMalloc and give it back through
// JQFree: they start zero-filled and show in the storage trace. The operators are the
// classes' own, so the rest of the process keeps its allocator. The plain form throws
// std::bad_alloc when storage is exhausted; the nothrow form gives null.
struct JQStorage {
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new[](size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* pointer) noexcept;
  static void operator delete[](void* pointer) noexcept;
  static void operator delete(void* pointer, const std::nothrow_t&) noexcept;
  static void operator delete[](void* pointer, const std::nothrow_t&) noexcept;
};

// A mutex over the basic services' lock word.
using JQLock = qfn::Lock;

// Base of the self-statistics object: the names of codes and severities, and the error
// report the warehouse proxy's statistics implement.
class VozOze : public JQStorage {
 public:
  virtual ~VozOze() = default;
  virtual void errorReport(JQXCode code, uint32_t severity, int32_t rowsNotUploaded, const char* originnode,
                           const char* product, const char* table, const char* object, int32_t nativeError,
                           const char* sqlState, int32_t reasonCode, const char* sourceFile,
                           const char* function, int line, const char* nativeMessage,
                           const char* operation) = 0;
  static const char* translateErrorCode(JQXCode code);
  static const char* translateSeverityCode(uint32_t severity);
};

// The process's self-statistics object, when one exists (set by the warehouse proxy).
extern VozOze* TheSelfStatistics;

class JQExporterBase : public JQStorage {
 public:
  JQExporterBase();
  virtual ~JQExporterBase() = default;

  // Records and reports one error; returns code unchanged.
  JQXCode setError(JQXCode code, uint32_t severity, int32_t rowsNotUploaded, const char* originnode,
                   const char* product, const char* table, const char* object, int32_t nativeError,
                   const char* sqlState, int32_t reasonCode, const char* sourceFile, const char* function,
                   int line, const char* nativeMessage, const char* operation);
  // Short form used throughout the framework for errors without database details.
  JQXCode setError(JQXCode code, uint32_t severity, const char* function, int line, const char* message);

  static void setSeverity(JQXCode code, uint32_t* severity);
  int setStatus(uint32_t, uint32_t, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // Local now plus the offset, as 16 characters without a NUL.
  static void genTimestamp(int days, int hours, int minutes, int seconds, char out[16]);
  static void genTimestamp2(time_t when, char out[16]);
  static int trimTrailingBlanks(char* text, int length);

  uint32_t status() const { return status_; }

 protected:
  JQLock lock_;
  uint32_t status_ = 0;
};
