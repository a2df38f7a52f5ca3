// JQ_Export: the output to a file of the engine directory or to the warehouse.
#include "qsoap/export_request.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "listener_addresses.h"
#include "qclcore/xml_document.h"
#include "qfn/file_replace.h"
#include "qfn/ras1.h"
#include "qsoap/engine_file.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoapstrings/date_time.h"
#include "qyslink/qyslink.h"

namespace {

constexpr uint32_t kHubExport = 0x80000000;
constexpr size_t kUserIdLength = 16;
constexpr char kMetafileLine[] =
    "SNAPSHOT.USERID(char,0,16)\tWRITETIME(char,16,16)\tSNAPSHOT.XMLDATA(char,32,32000)";

// One snapshot at a time: its record's write and the export that reads it.
std::mutex& SnapshotLock() {
  static std::mutex lock;
  return lock;
}

// The whole file replaced, owner-only, where the history client reads it (its history
// directory): 0, or 8 (traced with the file's name).
int WriteSnapshotFile(const char* name, std::string_view bytes) {
  RAS1_DECLARE("QOP");
  char path[4096];
  if (QYS_HistoryFilePath(name, path, sizeof path) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open %s: no room for its path", name);
    return 8;
  }
  const int error = qfn::ReplaceFile(path, bytes, 0600);
  if (error == 0) return 0;
  RAS1_TRACE(RAS1_ERROR, "Error writing %s, errno %d: %s", path, error, std::strerror(error));
  return 8;
}

}  // namespace

WSQL_ExportRequest::WSQL_ExportRequest(WSQL_Hub* hub, WSQL_HTTPRequest* http, QOP_XML* document)
    : WSQL_MetaRequest(hub, http, document) {}

WSQL_ExportRequest::~WSQL_ExportRequest() = default;

int WSQL_ExportRequest::initOnce() {
  return WriteSnapshotFile(WSQL_SNAPSHOT_METAFILE, kMetafileLine);
}

std::string WSQL_ExportRequest::snapshotRecord(std::string_view userId, const struct tm& now,
                                               std::string_view output) {
  std::string record(WSQL_SNAPSHOT_RECORD, ' ');
  // The user id as the definition stores it: NUL-padded.
  std::memset(record.data(), 0, kUserIdLength);
  std::memcpy(record.data(), userId.data(),
              userId.size() < kUserIdLength ? userId.size() : kUserIdLength);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%03d%02d%02d%02d%02d%02d%03d", now.tm_year % 1000,
                (now.tm_mon + 1) % 100, now.tm_mday % 100, now.tm_hour % 100, now.tm_min % 100,
                now.tm_sec % 100, 0);
  std::memcpy(record.data() + 16, stamp, 16);
  const size_t length = output.size() < WSQL_SNAPSHOT_DATA ? output.size() : WSQL_SNAPSHOT_DATA;
  // The stamp's terminator lands at offset 32, where the output then begins.
  record[32] = '\0';
  std::memcpy(record.data() + 32, output.data(), length);
  return record;
}

int WSQL_ExportRequest::parseXML() {
  elementValue("userid", &userId_);
  if (document()->getElementPresent("warehouse") == QOP_XML_OK) {
    warehouse_ = true;
    return 0;
  }
  if (!elementValue("filename", &fileName_)) return 0;
  WSQL_DateTimeVar variable{};
  const int status = parseDateTimeVariable(fileName_.c_str(), &variable);
  if (status == 0 || status == 5) return 0;
  http()->setRequestError(1, "Invalid export filename date/time stamp variable.", fileName_.c_str(),
                          status);
  return status;
}

int WSQL_ExportRequest::constructFilename() {
  WSQL_DateTimeVar variable{};
  if (parseDateTimeVariable(fileName_.c_str(), &variable) == 0) {
    std::string expanded;
    insertDateTimeValue(fileName_.c_str(), &expanded, variable);
    fileName_ = expanded;
  }
  return 0;
}

int WSQL_ExportRequest::setupOutput() {
  WSQL_MetaRequest::setupOutput();
  if (warehouse_ || fileName_.empty()) return 0;
  constructFilename();
  // A one-character name opens no file (the command line's requests name one so): the
  // output is only answered.
  if (fileName_.size() <= 1) return 0;
  // Resolved below the engine directory; a drive letter, a backslash, an absolute name,
  // ".." or a link out is refused ("Unable to open file.").
  file_ = std::make_unique<WSQL_File>(fileName_.c_str(), WSQL_FILE_WRITE);
  return file_->open(http());
}

int WSQL_ExportRequest::processResults() {
  if (file_ != nullptr) {
    const int status =
        file_->write(output().data(), static_cast<uint32_t>(output().size()), http());
    if (status == 0) file_->close();
    return status;
  }
  if (warehouse_) return exportTable();
  return fileName_.empty() ? 6 : 0;
}

int WSQL_ExportRequest::exportTable() {
  RAS1_DECLARE("QOP");
  struct tm now {};
  WSQL_localTime(&now);
  const std::string record = snapshotRecord(userId_, now, output());
  const std::optional<WSQL_LocalServer> local = WSQL_getLocalServer();
  const std::string origin = local ? local->nodeName : std::string(hub()->getNodeName());
  std::lock_guard<std::mutex> hold(SnapshotLock());
  const int written = WriteSnapshotFile(WSQL_SNAPSHOT_FILE, record);
  if (written != 0) return written;
  // The proxy posts the outcome to where this process listens.
  const std::string notify = wsql::ListenerAddresses();
  const uint32_t result =
      QYS_ExportHistory(kHubExport, WSQL_SNAPSHOT_FILE, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, origin.c_str(), nullptr, nullptr, nullptr,
                        notify.empty() ? nullptr : notify.c_str(), nullptr, nullptr);
  if (result != 0) {
    RAS1_TRACE(RAS1_ERROR, "Warehouse export of %s failed: %u", WSQL_SNAPSHOT_FILE, result);
    http()->setRequestError(0, "Error attempting to export to Data Warehouse.", nullptr,
                            static_cast<int32_t>(result));
  }
  return 0;
}
