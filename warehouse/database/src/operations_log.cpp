#include "qysdb/operations_log.h"

#include <atomic>

#include "qfn/ras1.h"

namespace {
std::atomic<JQOperationsLog*> installedLog{nullptr};
}  // namespace

void JQSetOperationsLog(JQOperationsLog* log) { installedLog.store(log); }

void JQInsertOperationsLog(const char* messageId, const char* text, const char* origin) {
  JQOperationsLog* log = installedLog.load();
  if (log != nullptr) {
    log->insertRecord(messageId, text, origin);
    return;
  }
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Operations log record %s (%s): %s", messageId, origin, text);
}
