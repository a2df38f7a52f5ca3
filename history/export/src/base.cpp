// Storage helpers, error reporting and time stamps shared by every export class.
#include "qys/base.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qys/platform.h"
#include "qys/settings.h"

VozOze* TheSelfStatistics = nullptr;

void* JQMalloc(size_t size) {
  RAS1_DECLARE("QYS");
  void* p = std::calloc(1, size ? size : 1);
  RAS1_TRACE(RAS1_DETAIL, "Alloc storage at %p. size = %zu", p, size);
  return p;
}

void JQFree(void* pointer) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Freeing %p", pointer);
  std::free(pointer);
}

char* JQStrdup(const char* text, const char*, const char*, int) {
  if (text == nullptr) return nullptr;
  return JQStrndup(text, std::strlen(text));
}

char* JQStrndup(const char* bytes, size_t count, const char*, const char*, int) {
  char* copy = static_cast<char*>(JQMalloc(count + 1));
  if (copy != nullptr && count != 0) std::memcpy(copy, bytes, count);
  return copy;
}

void* JQMemdup(const void* block, size_t size, const char*, const char*, int) {
  void* copy = JQMalloc(size);
  if (copy != nullptr && size != 0) std::memcpy(copy, block, size);
  return copy;
}

void* JQMemZero(void* pointer, size_t size) {
  if (pointer != nullptr) std::memset(pointer, 0, size);
  return pointer;
}

char* JQToUpper(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

namespace {

struct CodeName {
  JQXCode code;
  const char* name;
};

constexpr CodeName kCodeNames[] = {
    {0, "JQX_Success"}, {1, "JQX_InvalidParameter"}, {2, "JQX_InvalidOutputFormat"}, {3, "JQX_NoMemory"},
    {4, "JQX_InternalError"}, {5, "JQX_LogonFailed"}, {6, "JQX_InvalidUserid"}, {7, "JQX_InvalidPassword"},
    {8, "JQX_ConnectionFailed"}, {9, "JQX_TargetTypeUndetectable"}, {10, "JQX_EmailSendFailed"},
    {11, "JQX_InvalidRecipType"}, {12, "JQX_SMTPError"}, {13, "JQX_OLEInitializationFailed"},
    {14, "JQX_InvalidInitCall"}, {15, "JQX_SessionStartupFailed"}, {16, "JQX_MalvoConnectFailed"},
    {17, "JQX_DSError"}, {18, "JQX_EndOfData"}, {19, "JQX_InvalidDataType"}, {20, "JQX_ODBCError"},
    {21, "JQX_TableNotFound"}, {22, "JQX_ParmDataLengthError"}, {23, "JQX_InvalidParameterFormat"},
    {24, "JQX_InvalidExportType"}, {25, "JQX_MetafileFormatError"}, {26, "JQX_MetafileNotfound"},
    {27, "JQX_MetafileIOError"}, {28, "JQX_MetafileCloseError"}, {29, "JQX_HistoryIOError"},
    {30, "JQX_HistoryFileNotfound"}, {31, "JQX_HistoryCloseError"}, {32, "JQX_SocketIOError"},
    {33, "JQX_GetHostnameError"}, {34, "JQX_SMTPConnectError"}, {35, "JQX_GetHostByNameError"},
    {36, "JQX_GetServByNameError"}, {37, "JQX_SocketError"}, {38, "JQX_SocketServerResponseError"},
    {39, "JQX_ColumnsNotBound"}, {40, "JQX_ColumnsAlreadyBound"}, {41, "JQX_NotExporterMessage"},
    {42, "JQX_InvalidSocketBufferLength"}, {43, "JQX_SocketBufferOverflow"}, {44, "JQX_MessageParseError"},
    {45, "JQX_SchemaFormatError"}, {46, "JQX_OLEError"}, {47, "JQX_RequestRouted"}, {48, "JQX_NoListenTask"},
    {49, "JQX_RPCError"}, {50, "JQX_SpreadsheetNotFound"}, {51, "JQX_IncompatibleSpreadsheet"},
    {52, "JQX_NoObjectResolution"}, {53, "JQX_ServerDied"}, {54, "JQX_PDSLoadError"},
    {55, "JQX_PDSNotAvailable"}, {56, "JQX_RPCRequestHandleError"}, {57, "JQX_PropertyNotFound"},
    {58, "JQX_NoProperties"}, {60, "JQX_InitJVMError"}, {61, "JQX_JavaError"}, {62, "JQX_JDBCError"},
    {73, "JQX_WarehouseProxyNotRegistered"}, {75, "JQX_InitializationFailed"},
    {81, "JQX_CreateJavaVMFailed"}, {216, "JQX_ServerTimeout"}, {217, "JQX_ServerTimeout_BeforeCommit"},
    {219, "JQX_DBError"}, {220, "JQX_SampleCommitError"}, {221, "JQX_SampleLogStatusError"},
};

constexpr const char* kSeverityNames[] = {"JQX_Informational", "JQX_Warning", "JQX_Error", "JQX_Critical",
                                          "JQX_Fatal"};

const char* OrNA(const char* text) { return (text == nullptr || *text == '\0') ? "N/A" : text; }

void FormatTimestamp(time_t when, char out[16]) {
  struct tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d%03d", local.tm_year, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
  std::memcpy(out, text, 16);
}

}  // namespace

const char* VozOze::translateErrorCode(JQXCode code) {
  for (const CodeName& row : kCodeNames)
    if (row.code == code) return row.name;
  return "UNKNOWN";
}

const char* VozOze::translateSeverityCode(uint32_t severity) {
  if (severity < 1 || severity > 5) return "UNKNOWN";
  return kSeverityNames[severity - 1];
}

JQExporterBase::JQExporterBase() {
  if (TheGlobalParms == nullptr) initGlobalParms(nullptr);
}

void JQExporterBase::setSeverity(JQXCode code, uint32_t* severity) {
  if (*severity != JQX_Error) return;
  bool fatal = code == JQX_ConnectionFailed || code == JQX_InitJVMError || code == JQX_InitializationFailed ||
               code == JQX_CreateJavaVMFailed;
  *severity = fatal ? JQX_Fatal : JQX_Critical;
}

JQXCode JQExporterBase::setError(JQXCode code, uint32_t severity, int32_t rowsNotUploaded, const char* originnode,
                                 const char* product, const char* table, const char* object, int32_t nativeError,
                                 const char* sqlState, int32_t reasonCode, const char* sourceFile,
                                 const char* function, int line, const char* nativeMessage,
                                 const char* operation) {
  RAS1_DECLARE("QYS");
  setSeverity(code, &severity);
  if (originnode != nullptr && std::strcmp(originnode, "DOZ") == 0) {
    originnode = TheGlobalParms ? TheGlobalParms->getNodeName() : "";
    product = "QYS";
  }
  originnode = OrNA(originnode);
  product = OrNA(product);
  table = OrNA(table);
  object = OrNA(object);
  if (TheSelfStatistics != nullptr)
    TheSelfStatistics->errorReport(code, severity, rowsNotUploaded, originnode, product, table, object,
                                   nativeError, sqlState, reasonCode, sourceFile, function, line, nativeMessage,
                                   operation);
  const std::string b29(29, ' ');
  const std::string b30(30, ' ');
  char text[2048];
  int used = std::snprintf(text, sizeof text,
                           "\n Error Type= %s%s\n Severity= %s%s\n Native Error Code = %d%s\n SQL State= %s%s"
                           "\n Reason Code= %d ",
                           VozOze::translateErrorCode(code), b29.c_str(), VozOze::translateSeverityCode(severity),
                           b30.c_str(), nativeError, b29.c_str(), sqlState ? sqlState : "NULL", b29.c_str(),
                           reasonCode);
  if (operation != nullptr && used > 0 && static_cast<size_t>(used) < sizeof text) {
    // The reason code line then ends in blanks like the others.
    text[used - 1] = '\0';
    std::snprintf(text + used - 1, sizeof text - (used - 1), "%s\n executing: %s \n", b29.c_str(), operation);
  }
  if (TheEventLog != nullptr && sourceFile != nullptr) {
    char lineText[16];
    std::snprintf(lineText, sizeof lineText, "%d", line);
    const char* strings[] = {sourceFile, lineText, function ? function : ""};
    TheEventLog->reportEvent(QYS_EVENT_ERROR_SOURCE, 1, 3, strings);
  }
  RAS1_TRACE(RAS1_ERROR, "%s", text);
  if (nativeMessage == nullptr) {
    if (TheEventLog != nullptr) {
      const char* strings[] = {text};
      TheEventLog->reportEvent(QYS_EVENT_ERROR_TEXT, 3, 1, strings);
    }
  } else {
    RAS1_TRACE(RAS1_ERROR, "\n ERROR MESSAGE: \"%s\"", nativeMessage);
    if (TheEventLog != nullptr) {
      const char* strings[] = {text, nativeMessage};
      TheEventLog->reportEvent(QYS_EVENT_ERROR_MESSAGE, 3, 2, strings);
    }
  }
  return code;
}

JQXCode JQExporterBase::setError(JQXCode code, uint32_t severity, const char* function, int line,
                                 const char* message) {
  return setError(code, severity, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, __FILE__, function, line,
                  message, nullptr);
}

int JQExporterBase::setStatus(uint32_t, uint32_t, const char* format, ...) {
  RAS1_DECLARE("QYS");
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  RAS1_TRACE(RAS1_FLOW, "%s", text);
  return 0;
}

void JQExporterBase::genTimestamp(int days, int hours, int minutes, int seconds, char out[16]) {
  RAS1_DECLARE("QYS");
  time_t when = std::time(nullptr);
  if (days) when += static_cast<time_t>(days) * 86400;
  if (hours) when += static_cast<time_t>(hours) * 3600;
  if (minutes) when += static_cast<time_t>(minutes) * 60;
  if (seconds) when += seconds;
  FormatTimestamp(when, out);
  RAS1_TRACE(RAS1_DETAIL, "Returning new timestamp of %.*s", 16, out);
}

void JQExporterBase::genTimestamp2(time_t when, char out[16]) {
  RAS1_DECLARE("QYS");
  FormatTimestamp(when, out);
  RAS1_TRACE(RAS1_DETAIL, "Returning new timestamp of %.*s", 16, out);
}

int JQExporterBase::trimTrailingBlanks(char* text, int length) {
  if (text == nullptr) return 0;
  if (length == 0) length = static_cast<int>(std::strlen(text));
  int i = length - 1;
  for (; i >= 1; --i) {
    if (text[i] == '\0') continue;
    if (text[i] != ' ') break;
    text[i] = '\0';
  }
  // i is the last kept character (the first one is never removed).
  return length == 0 ? 0 : i + 1;
}

void* JQStorage::operator new(size_t size) {
  void* p = JQMalloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* JQStorage::operator new[](size_t size) { return JQStorage::operator new(size); }
void* JQStorage::operator new(size_t size, const std::nothrow_t&) noexcept { return JQMalloc(size); }
void* JQStorage::operator new[](size_t size, const std::nothrow_t&) noexcept { return JQMalloc(size); }
void JQStorage::operator delete(void* pointer) noexcept { JQFree(pointer); }
void JQStorage::operator delete[](void* pointer) noexcept { JQFree(pointer); }
void JQStorage::operator delete(void* pointer, const std::nothrow_t&) noexcept { JQFree(pointer); }
void JQStorage::operator delete[](void* pointer, const std::nothrow_t&) noexcept { JQFree(pointer); }
