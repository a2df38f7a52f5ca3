#include "qysware/pop3_client_task.h"

#include <memory>
#include <mutex>

#include "qfn/ras1.h"
#include "qys/settings.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysdb/db_exporter.h"
#include "qysdb/odbc.h"
#include "qysware/pass_gate.h"
#include "qysware/pop3_source.h"

namespace {

constexpr uint32_t kPassOptions = QYS_OPT_REMOTE_NOTIFICATION | QYS_OPT_QUERY_LAST_TIMESTAMP;

std::mutex g_taskMutex;
std::unique_ptr<POP3ClientTask> g_task;
PassGate g_passes;  // the passes under way, waited for at the end
std::once_flag g_once;
int g_setupStatus = 0;

// The mailbox client skips the start-up's wait for the database, so a pass initialises
// the database object itself while it is not.
JQXCode EnsureDatabase() {
  if (TheDBCBase == nullptr || TheCnxPool == nullptr) return QYS_NO_CONNECTION_LEFT;
  if (TheDBCBase->isInitialized()) return 0;
  JQXCode status = 0;
  JQCnxBase* cnx = TheCnxPool->getCnx(&status);
  if (cnx == nullptr) return status != 0 ? status : QYS_NO_CONNECTION_LEFT;
  status = TheDBCBase->initializeDatabase(cnx);
  TheCnxPool->returnCnx(cnx);
  return status;
}

}  // namespace

JQXCode POP3ClientTask::runPass() {
  RAS1_DECLARE("QYS");
  JQExporterParameters parameters;
  parameters.setOptions(kPassOptions);
  JQPOP3Source source(&parameters);
  if (JQXCode status = source.initInstance()) return status;
  if (JQXCode status = EnsureDatabase()) {
    RAS1_TRACE(RAS1_ERROR, "Warehouse database not ready (%u); the mailbox is read next time",
               status);
    return status;
  }
  auto* odbc = dynamic_cast<JQODBC*>(TheDBCBase);
  std::unique_ptr<JQDataExporter> exporter(odbc != nullptr ? odbc->getExporter(&parameters)
                                                           : nullptr);
  if (!exporter) return JQX_NoMemory;
  if (JQXCode status = exporter->initInstance()) return status;
  if (JQXCode status = source.startSession(exporter.get(), 2)) return status;
  JQXCode status = 0;
  int32_t count = source.getMessageCount();
  for (int32_t i = 0; i < count; ++i) {
    status = source.open(nullptr);
    if (status != 0) continue;
    // The customer id is the rows' origin node; the database parameters stay the
    // process's own, whatever a mail says.
    auto* db = static_cast<JQDBExporter*>(exporter.get());
    db->specifyTarget(nullptr, nullptr, nullptr, source.getObjectName(), nullptr, nullptr);
    status = exporter->JQDataExporter::startSession(&source, 2);
    if (status == 0) {
      int32_t rows = 0;
      status = exporter->processExport(&rows);
      RAS1_TRACE(RAS1_FLOW, "Message %d from customer \"%s\": %d rows, status %u",
                 source.messageNumber(), source.customer().c_str(), rows, status);
    } else {
      source.close(status);
    }
    exporter->endSession();
  }
  JQXCode end = source.endSession();
  return status != 0 ? status : end;
}

int initPOP3ClientTask() {
  std::call_once(g_once, [] {
    if (TheGlobalParms == nullptr) initGlobalParms();
    if (TheGlobalParms == nullptr || !TheGlobalParms->isPop3Client()) return;
    int32_t interval = TheGlobalParms->getPop3Interval();
    if (interval <= 0) interval = 300;
    std::lock_guard<std::mutex> lock(g_taskMutex);
    g_task = std::make_unique<POP3ClientTask>(
        interval, -1, nullptr, QYS_TIMER_REPEAT | QYS_TIMER_IMMEDIATE, "POP3 Client");
    if (g_task->startTimer() != 0) g_setupStatus = 4;
  });
  return g_setupStatus;
}

int termPOP3ClientTask() {
  EndTimerTask(g_taskMutex, g_task, g_passes, "mailbox client");
  return g_setupStatus;
}

void POP3ClientTask::run() {
  if (!g_passes.enter()) return;
  runPass();
  g_passes.leave();
}
