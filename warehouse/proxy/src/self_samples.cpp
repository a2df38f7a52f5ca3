// The samples of the self-monitoring tables: each row written field by field at the
// offsets of its table's layout (host-order 32-bit longs, blank-padded text).
#include <cstring>
#include <string>
#include <vector>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysware/rpc_listener.h"
#include "qysware/self_statistics.h"

namespace {

void PutLong(char* row, int offset, int32_t value) {
  qfn::StoreNative<int32_t>(row + offset, value);
}

// Zeroed rows of one table, freed when the sample ends.
std::unique_ptr<char[]> Rows(int count, int size) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[static_cast<size_t>(count) * size]());
}

}  // namespace

void RevOduZud::fixString(char* destination, const char* text, int width) {
  std::memset(destination, ' ', static_cast<size_t>(width));
  if (text == nullptr) return;
  size_t length = strnlen(text, static_cast<size_t>(width));
  std::memcpy(destination, text, length);
}

void RevOduZud::setTimestamp(char* destination, time_t when) {
  JQExporterBase::genTimestamp2(when, destination);
}

void RevOduZud::RowHeader(char* row, time_t now) {
  fixString(row, TheGlobalParms != nullptr ? TheGlobalParms->getNodeName() : nullptr, 32);
  setTimestamp(row + 32, now);
}

void RevOduZud::setLastErrorEvent(int (*eventArrived)(char* rows, int count)) {
  std::lock_guard<std::mutex> hold(errorLock_);
  lastErrorEvent_ = eventArrived;
}

void RevOduZud::getDOZConf(QYSRowRequest* request) {
  char row[kQYSCONFRow] = {};
  RowHeader(row, JQProxyNow());
  const JQGlobalParameters* p = TheGlobalParms;
  setTimestamp(row + 48, p != nullptr ? p->getStartTime() : 0);
  if (p != nullptr) {
    PutLong(row, 64, p->getQueueLength());
    PutLong(row, 68, p->getExportThreads());
    PutLong(row, 72, p->getCnxPoolSize());
    PutLong(row, 76, p->getServerStatusTimeout());
    PutLong(row, 80, p->getCleanupWait());
    PutLong(row, 84, p->getCnxWait());
    PutLong(row, 88, (p->getEnvFlags() & QYS_ENV_CNX_WAIT_ENABLE) ? 1 : 0);
    PutLong(row, 92, p->isBatchUse() ? 1 : 0);
    PutLong(row, 96, p->alwaysDisconnect() ? 1 : 0);
  }
  fixString(row + 100, p != nullptr ? p->getSignalSetting() : nullptr, 64);
  if (p != nullptr) {
    PutLong(row, 164, p->getRateWait());
    PutLong(row, 168, p->getRegChkWait());
    PutLong(row, 172, p->getErrorValidTime());
    PutLong(row, 176, p->getMaxErrors());
    PutLong(row, 180, p->getMaxNodes());
  }
  request->AddData(row, 1);
}

void RevOduZud::getQueueStatistics(QYSRowRequest* request) {
  char row[kQYSWORKQRow] = {};
  RowHeader(row, JQProxyNow());
  WorkQueueTotals (*reader)() = nullptr;
  int32_t queuedRate = 0, unqueuedRate = 0;
  {
    std::lock_guard<std::mutex> hold(wkQueueLock_);
    reader = workQueueTotals_;
    queuedRate = queuedRate_;
    unqueuedRate = unqueuedRate_;
  }
  WorkQueueTotals totals = reader != nullptr ? reader() : WorkQueueTotals{};
  PutLong(row, 48, totals.maxLength);
  PutLong(row, 52, totals.currentLength);
  PutLong(row, 56, totals.queued);
  PutLong(row, 60, queuedRate);
  PutLong(row, 64, totals.processed);
  PutLong(row, 68, unqueuedRate);
  PutLong(row, 72, totals.full);
  PutLong(row, 76, totals.overLimit);
  PutLong(row, 80, totals.suspends);
  request->AddData(row, 1);
}

void RevOduZud::getRPCSourceStatistics(QYSRowRequest* request) {
  char row[kQYSRPCSRow] = {};
  RowHeader(row, JQProxyNow());
  RPCSourceValues values = rpcSourceStatistics();
  PutLong(row, 48, values.orphaned);
  PutLong(row, 52, values.created);
  PutLong(row, 56, values.createdRate);
  PutLong(row, 60, values.deleted);
  PutLong(row, 64, values.deletedRate);
  request->AddData(row, 1);
}

// Both registration tables read the registration task's lists; without the task (before
// registration starts, or a process that does not register) they have no rows.
void RevOduZud::getRegAdList(QYSRowRequest* request) {
  RAS1_DECLARE("QYS");
  JQRPCRegisterTask* task = CurrentRPCRegisterTask();
  int32_t sent = 0;
  if (task != nullptr) {
    if (task->acquireRegInfoLock() != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error acquiring the lock for getRegAdList");
      return;
    }
    RAS1_TRACE(RAS1_DETAIL, "Number of registration address found for this DOZ: %d",
               task->addressCount());
    time_t now = JQProxyNow();
    for (const JQRPCRegisterTask::Address& address : task->addresses()) {
      char row[kQYSRGADLSTRow] = {};
      RowHeader(row, now);
      fixString(row + 48, address.text.c_str(), 200);
      PutLong(row, 248, address.status == 0 ? 1 : 0);
      setTimestamp(row + 252, address.time);
      request->AddData(row, 1);
      ++sent;
    }
    if (task->releaseRegInfoLock() != 0)
      RAS1_TRACE(RAS1_ERROR, "Error releasing the lock for getRegAdList");
  }
  RAS1_TRACE(RAS1_DETAIL, "Sent %d rows.", sent);
}

void RevOduZud::getHalvexList(QYSRowRequest* request) {
  RAS1_DECLARE("QYS");
  JQRPCRegisterTask* task = CurrentRPCRegisterTask();
  int32_t count = 0;
  std::vector<char> rows;
  if (task != nullptr) {
    if (task->acquireRegInfoLock() != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error acquiring the lock for getHalvexList");
      return;
    }
    count = task->halvexCount();
    if (count > 0) {
      rows.assign(static_cast<size_t>(count) * kQYSSRVLSTRow, '\0');
      time_t now = JQProxyNow();
      char* row = rows.data();
      for (const std::string& name : task->halvexes()) {
        RowHeader(row, now);
        fixString(row + 48, name.c_str(), 32);
        row += kQYSSRVLSTRow;
      }
    }
    if (task->releaseRegInfoLock() != 0)
      RAS1_TRACE(RAS1_ERROR, "Error releasing the lock for getHalvexList");
    RAS1_TRACE(RAS1_DETAIL, "Returned %d rows.", count);
    if (count > 0) request->AddData(rows.data(), count);
  }
  RAS1_TRACE(RAS1_DETAIL, "Sent %d rows.", count);
}

void RevOduZud::getDBConf(QYSRowRequest* request) {
  RAS1_DECLARE("QYS");
  JQDBCBase* database = TheDBCBase;
  if (database != nullptr && database->initCnx(nullptr) == 0 && TheCnxPool != nullptr) {
    if (JQCnxBase* cnx = TheCnxPool->getCnx(); cnx != nullptr) {
      JQXCode status = database->initializeDatabase(cnx);
      if (status != 0) {
        static const char* kText = "testDatabaseConnection failed";
        RAS1_TRACE(RAS1_ERROR, "%s", kText);
        if (TheEventLog != nullptr) TheEventLog->reportEvent(11, 3, 1, &kText);
      }
      if (database->releaseCnx(cnx) != 0) RAS1_TRACE(RAS1_ERROR, "release connection failed");
    }
  }
  char row[kQYSDBINFORow] = {};
  RowHeader(row, JQProxyNow());
  PutLong(row, 1280, getDBState());
  // Without a database object nothing of the database is known: its columns stay blank.
  for (auto [offset, width] : {std::pair{52, 16},
                               {68, 128},
                               {196, 30},
                               {226, 50},
                               {276, 64},
                               {340, 12},
                               {352, 32},
                               {384, 256},
                               {640, 512},
                               {1152, 128}})
    fixString(row + offset, nullptr, width);
  if (database != nullptr) {
    int32_t type = database->isQuarbase() ? 1
                   : database->isOracle() ? 3
                   : database->isMSSQL()  ? 2
                                          : 0;
    PutLong(row, 48, type);
    fixString(row + 52, database->getDBMSVersion(), 16);
    fixString(row + 68, database->getDBMSName(), 128);
    fixString(row + 196, database->getSchemaName(), 30);
    // The client code-page setting of the kinds whose clients read one.
    const char* nls = nullptr;
    if (TheGlobalParms != nullptr && database->isQuarbase())
      nls = TheGlobalParms->getQuarbaseCodePage();
    else if (TheGlobalParms != nullptr && database->isOracle())
      nls = TheGlobalParms->getNLSLang();
    fixString(row + 226, nls, 50);
    fixString(row + 276, database->getDriverName(), 64);
    fixString(row + 340, database->getDriverOdbcVersion(), 12);
    fixString(row + 352, database->getDatasourceName(), 32);
    fixString(row + 384, "N/A", 256);
    fixString(row + 640, "N/A", 512);
    fixString(row + 1152, "N/A", 128);
  }
  request->AddData(row, 1);
}

void RevOduZud::getLoadStatistics(QYSRowRequest* request) {
  char row[kQYSLOADSTRow] = {};
  RowHeader(row, JQProxyNow());
  int32_t nodes = 0;
  {
    std::lock_guard<std::mutex> hold(nodeLock_);
    nodes = nodeCount_;
  }
  std::lock_guard<std::mutex> hold(loadStatLock_);
  PutLong(row, 48, nodes);
  PutLong(row, 52, rowsSent_);
  PutLong(row, 56, rowsRetrieved_);
  PutLong(row, 60, inserted_);
  PutLong(row, 64, insertedRate_);
  PutLong(row, 68, failures_);
  PutLong(row, 72, failuresRate_);
  PutLong(row, 76, disconnects_);
  PutLong(row, 80, disconnectsRate_);
  request->AddData(row, 1);
}

void RevOduZud::LastErrorRow(const ErrorInfo& e, char* row, time_t now) const {
  RowHeader(row, now);
  fixString(row + 48, translateErrorCode(e.code), 64);
  PutLong(row, 112, static_cast<int32_t>(e.severity));
  fixString(row + 116, e.hasSourceFile ? e.sourceFile.c_str() : nullptr, 64);
  fixString(row + 180, e.hasFunction ? e.function.c_str() : nullptr, 64);
  PutLong(row, 244, e.line);
  PutLong(row, 248, e.nativeError);
  fixString(row + 252, e.hasSqlState ? e.sqlState.c_str() : nullptr, 5);
  PutLong(row, 260, e.reasonCode);
  fixString(row + 264, e.hasMessage ? e.message.c_str() : nullptr, 1024);
  fixString(row + 1288, e.hasApi ? e.api.c_str() : nullptr, 64);
  PutLong(row, 1352, e.rowsNotUploaded);
  fixString(row + 1356, e.hasFailingSystem ? e.failingSystem.c_str() : nullptr, 64);
  fixString(row + 1420, e.hasProductCode ? e.productCode.c_str() : nullptr, 8);
  fixString(row + 1428, e.hasTableName ? e.tableName.c_str() : nullptr, 10);
  fixString(row + 1438, e.hasAttributeName ? e.attributeName.c_str() : nullptr, 128);
  setTimestamp(row + 1566, e.time);
}

void RevOduZud::getLastDOZError(QYSRowRequest* request) {
  RAS1_DECLARE("QYS");
  time_t now = JQProxyNow();
  std::lock_guard<std::mutex> hold(errorLock_);
  if (errorCount_ <= 0) return;
  std::unique_ptr<char[]> rows = Rows(errorCount_, kQYSLASTERRRow);
  if (!rows) {
    RAS1_TRACE(RAS1_ERROR, "Not enough memory!  (%d bytes requested.)",
               errorCount_ * kQYSLASTERRRow);
    return;
  }
  int filled = 0;
  for (int32_t slot = 0; slot < errorCount_ && static_cast<size_t>(slot) < errorArray_.size();
       ++slot) {
    const ErrorInfo& record = *errorArray_[static_cast<size_t>(slot)];
    if (record.time < now - static_cast<time_t>(errorValidity_) * 60) continue;
    LastErrorRow(record, rows.get() + static_cast<size_t>(filled) * kQYSLASTERRRow, now);
    ++filled;
  }
  RAS1_TRACE(RAS1_DETAIL, "Returned %d rows.", filled);
  request->AddData(rows.get(), filled);
  RAS1_TRACE(RAS1_DETAIL, "Sent %d rows.", filled);
}

void RevOduZud::getNodeList(QYSRowRequest* request) {
  RAS1_DECLARE("QYS");
  time_t now = JQProxyNow();
  std::lock_guard<std::mutex> hold(nodeLock_);
  if (nodeListCount_ <= 0) return;
  std::unique_ptr<char[]> rows = Rows(nodeListCount_, kQYSNODELSTRow);
  if (!rows) {
    RAS1_TRACE(RAS1_ERROR, "Not enough memory!  (%d bytes requested.)",
               nodeListCount_ * kQYSNODELSTRow);
    return;
  }
  for (int32_t i = 0; i < nodeListCount_; ++i) {
    char* row = rows.get() + static_cast<size_t>(i) * kQYSNODELSTRow;
    const NodeRecord& node = *nodeExportArray_[static_cast<size_t>(i)];
    RowHeader(row, now);
    fixString(row + 48, node.name, 64);
    PutLong(row, 112, node.exports);
    PutLong(row, 116, node.exportsV101);
    PutLong(row, 120, node.exportsV610);
    setTimestamp(row + 124, node.lastExportTime);
  }
  RAS1_TRACE(RAS1_DETAIL, "Returned %d rows.", nodeListCount_);
  request->AddData(rows.get(), nodeListCount_);
}
