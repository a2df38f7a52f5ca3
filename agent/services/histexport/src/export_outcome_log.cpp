// The operations-log record of failed warehouse exports (see export_outcome_log.h).
#include "export_outcome_log.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "qfn/ras1.h"
#include "qgn/oplog.h"
#include "qyslink/qyslink.h"

namespace qgn_histexport {
namespace {

// The export framework's statuses that the log explains.
constexpr uint32_t kConnectionFailed = 8;
constexpr uint32_t kProxyConnectFailed = 16;
constexpr uint32_t kRpcError = 49;
constexpr uint32_t kNoObjectResolution = 52;
constexpr uint32_t kServerDied = 53;
constexpr uint32_t kProxyNotRegistered = 73;
// Tables are few (one per history situation); the cap keeps a flood of names bounded.
constexpr size_t kMaxFailingTables = 1024;

const char* Reason(uint32_t status) {
  switch (status) {
    case kConnectionFailed:
    case kProxyConnectFailed:
      return "the warehouse proxy could not be reached";
    case kRpcError:
      return "a call to the warehouse proxy failed";
    case kProxyNotRegistered:
      return "no warehouse proxy is registered";
    case kNoObjectResolution:
      return "the table's attribute files were not found (ATTRLIB)";
    case kServerDied:
      return "the warehouse proxy did not answer in time";
    default:
      return "see the history client's trace";
  }
}

bool Failed(uint32_t status) {
  return status != 0 && status != QYS_STATUS_EXPORT_IN_PROGRESS && status != QYS_STATUS_NO_ROWS &&
         status != QYS_STATUS_SHUTDOWN;
}

std::mutex g_mutex;
std::set<std::string>& FailingTables() {
  static std::set<std::string>* tables = new std::set<std::string>();
  return *tables;
}

}  // namespace

void NoteExportOutcome(const char* applname, const char* tablename, uint32_t status) {
  RAS1_DECLARE("QGN");
  const std::string appl = applname != nullptr ? applname : "";
  const std::string table = tablename != nullptr ? tablename : "";
  const std::string key = appl + "." + table;
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    std::set<std::string>& failing = FailingTables();
    if (!Failed(status)) {
      failing.erase(key);
      return;
    }
    if (failing.count(key) != 0 || failing.size() >= kMaxFailingTables) return;
    failing.insert(key);
  }
  char text[256];
  std::snprintf(text, sizeof text, "Warehouse export of table %.12s (%.10s) failed, status %u: %s",
                table.c_str(), appl.c_str(), status, Reason(status));
  RAS1_TRACE(RAS1_ERROR, "%s", text);
  Vexo_insert_log("QGNHEX000", text, "Warehouse Export");
}

void ListenToExportOutcomes() {
  static std::once_flag once;
  std::call_once(once, [] { QYS_SetExportOutcomeListener(&NoteExportOutcome); });
}

}  // namespace qgn_histexport
