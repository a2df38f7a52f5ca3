#include "qysware/self_statistics.h"

#include <cstring>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qys/timer.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysware/work_queue.h"

namespace {

constexpr const char* kUnit = "qysvozoze";
constexpr uint32_t kTimerFlags = 0x80000000u;
constexpr int32_t kVersion101 = 101;
constexpr int32_t kVersion610 = 610;

RevOduZud* TheRevOduZud = nullptr;

void CreateOnce(void*) {
  TheRevOduZud = new (std::nothrow) RevOduZud();
  if (TheRevOduZud == nullptr) return;
  TheRevOduZud->setWorkQueueTotals(&CurrentWorkQueueStatistics);
  TheSelfStatistics = TheRevOduZud;
}

}  // namespace

int initRevOduZud() {
  static int32_t gate = 0;
  BSS1_InitializeOnce(&gate, CreateOnce, nullptr, __FILE__, __LINE__);
  return 0;
}

int termRevOduZud() {
  if (TheRevOduZud == nullptr) return 0;
  if (TheSelfStatistics == TheRevOduZud) TheSelfStatistics = nullptr;
  delete TheRevOduZud;
  TheRevOduZud = nullptr;
  return 0;
}

RevOduZud::RevOduZud() {
  RAS1_DECLARE("QYS");
  int32_t rateWait = 30, cnxWait = 10;
  if (TheGlobalParms != nullptr) {
    rateWait = TheGlobalParms->getRateWait();
    cnxWait = TheGlobalParms->getCnxWait();
    errorValidity_ = TheGlobalParms->getErrorValidTime();
    errorCapacity_ = TheGlobalParms->getMaxErrors();
    nodeCapacity_ = TheGlobalParms->getMaxNodes();
  }
  errorArray_.resize(static_cast<size_t>(errorCapacity_));
  for (auto& slot : errorArray_) slot = std::make_unique<ErrorInfo>();
  nodeExportArray_.assign(static_cast<size_t>(nodeCapacity_), nullptr);

  if (TheTimerManager == nullptr) {
    for (int timer = 0; timer < 2; ++timer)
      RAS1_TRACE(RAS1_ERROR, "Error: TheTimerManager pointer is NULL! Unable to access timer.");
    return;
  }
  int status = addTimer(&RevOduZud::testDBConnection_EVT_Handler, cnxWait * 60, -1, nullptr,
                        kTimerFlags, "get row throughput", &dbTestTimer_);
  if (status == 0) {
    dbTestTimerAdded_ = true;
    RAS1_TRACE(RAS1_DETAIL, "Added test DB Connection timer handle %u, interval %d", dbTestTimer_,
               cnxWait * 60);
  } else {
    RAS1_TRACE(RAS1_ERROR, "addTimer returned error %d", status);
  }
  status = addTimer(&RevOduZud::getRate_EVT_Handler, rateWait, -1, &lastRateTime_, kTimerFlags,
                    "get rate", &rateTimer_);
  if (status == 0) {
    rateTimerAdded_ = true;
    RAS1_TRACE(RAS1_DETAIL, "Added get rate timer handle %u, interval %d", rateTimer_, rateWait);
  } else {
    RAS1_TRACE(RAS1_ERROR, "addTimer returned error %d", status);
  }
}

RevOduZud::~RevOduZud() {
  RAS1_DECLARE("QYS");
  if (TheTimerManager == nullptr) return;
  for (auto [added, handle] :
       {std::pair{dbTestTimerAdded_, dbTestTimer_}, std::pair{rateTimerAdded_, rateTimer_}}) {
    if (!added) continue;
    if (int status = suspendTimer(handle); status != 0)
      RAS1_TRACE(RAS1_ERROR, "suspendTimer returned error %d, handle %u", status, handle);
  }
}

int32_t RevOduZud::addWrapped(int32_t total, int32_t amount) {
  uint32_t sum = static_cast<uint32_t>(total) + static_cast<uint32_t>(amount);
  if (static_cast<int32_t>(sum) < 0) sum += 0x80000000u;
  return static_cast<int32_t>(sum);
}

int32_t RevOduZud::getRate(int32_t current, int32_t previous, double elapsed) {
  if (elapsed == 0) return 0;
  uint32_t difference = static_cast<uint32_t>(current) - static_cast<uint32_t>(previous);
  int32_t hundredths = static_cast<int32_t>(difference * 100u);
  return static_cast<int32_t>(hundredths / elapsed * 60.0);
}

void RevOduZud::errorReport(JQXCode code, uint32_t severity, int32_t rowsNotUploaded,
                            const char* originnode, const char* product, const char* table,
                            const char* object, int32_t nativeError, const char* sqlState,
                            int32_t reasonCode, const char* sourceFile, const char* function,
                            int line, const char* nativeMessage, const char* operation) {
  addLastError(code, severity, rowsNotUploaded, originnode, product, table, object, nativeError,
               sqlState, reasonCode, sourceFile, function, line, nativeMessage, operation);
}

void RevOduZud::Fill(std::string* text, bool* has, const char* value) {
  *has = value != nullptr;
  text->assign(value != nullptr ? value : "");
}

JQXCode RevOduZud::addLastError(JQXCode code, uint32_t severity, int32_t rowsNotUploaded,
                                const char* failingSystem, const char* product, const char* table,
                                const char* attribute, int32_t nativeError, const char* sqlState,
                                int32_t reasonCode, const char* sourceFile, const char* function,
                                int line, const char* message, const char* api) {
  RAS1_DECLARE("QYS");
  time_t now = JQProxyNow();
  {
    std::lock_guard<std::mutex> hold(errorLock_);
    if (errorRingWrapped_) {
      if (nextErrorSlot_ == errorCapacity_) nextErrorSlot_ = 0;
    } else if (nextErrorSlot_ != errorCapacity_) {
      errorCount_ = nextErrorSlot_ + 1;
    } else {
      nextErrorSlot_ = 0;
      errorRingWrapped_ = true;
      errorCount_ = errorCapacity_;
    }
    ErrorInfo* record = static_cast<size_t>(nextErrorSlot_) < errorArray_.size()
                            ? errorArray_[static_cast<size_t>(nextErrorSlot_)].get()
                            : nullptr;
    if (record == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "error info array not initialized!");
    } else {
      record->code = code;
      record->severity = severity;
      record->rowsNotUploaded = rowsNotUploaded;
      record->nativeError = nativeError;
      record->reasonCode = reasonCode;
      record->line = line;
      record->time = now;
      Fill(&record->failingSystem, &record->hasFailingSystem, failingSystem);
      Fill(&record->productCode, &record->hasProductCode, product);
      Fill(&record->tableName, &record->hasTableName, table);
      Fill(&record->attributeName, &record->hasAttributeName, attribute);
      Fill(&record->sqlState, &record->hasSqlState, sqlState);
      Fill(&record->sourceFile, &record->hasSourceFile, sourceFile);
      Fill(&record->function, &record->hasFunction, function);
      Fill(&record->api, &record->hasApi, api);
      Fill(&record->message, &record->hasMessage, message);
      ++nextErrorSlot_;
      // Situations on the last-error table see the error at once; the table's manager lock
      // is taken inside, after the error lock.
      if (lastErrorEvent_ != nullptr) {
        char row[kQYSLASTERRRow] = {};
        LastErrorRow(*record, row, now);
        lastErrorEvent_(row, 1);
      }
    }
  }
  if (severity != JQX_Informational && severity != JQX_Warning) {
    std::lock_guard<std::mutex> hold(loadStatLock_);
    failures_ = addWrapped(failures_, 1);
  }
  return code;
}

int RevOduZud::updateLoadStatistics(int16_t version, int32_t rows, const char* originnode) {
  int status = 0;
  time_t now = JQProxyNow();
  if (originnode != nullptr) {
    std::lock_guard<std::mutex> hold(nodeLock_);
    std::string name(originnode, strnlen(originnode, 33));
    NodeRecord* record = nullptr;
    if (auto found = nodeTable_.find(name); found != nodeTable_.end()) {
      record = found->second.get();
      ++record->exports;
      record->lastExportTime = now;
      if (version == kVersion101) ++record->exportsV101;
      if (version == kVersion610) ++record->exportsV610;
    } else {
      auto fresh = std::make_unique<NodeRecord>();
      std::memcpy(fresh->name, name.data(), name.size());
      fresh->exports = 1;
      fresh->exportsV101 = version == kVersion101 ? 1 : 0;
      fresh->exportsV610 = version == kVersion610 ? 1 : 0;
      fresh->lastExportTime = now;
      record = fresh.get();
      nodeTable_.emplace(name, std::move(fresh));
      ++nodeCount_;
    }
    bool listed = false;
    for (int32_t i = 0; i < nodeListCount_; ++i)
      if (std::strcmp(nodeExportArray_[static_cast<size_t>(i)]->name, record->name) == 0)
        listed = true;
    if (!listed && !nodeListFull_ && nodeListCount_ < nodeCapacity_) {
      nodeExportArray_[static_cast<size_t>(nodeListCount_++)] = record;
      if (nodeListCount_ == nodeCapacity_) nodeListFull_ = true;
    } else if (!listed && nodeListCount_ > 0) {
      int32_t least = 0;
      for (int32_t i = 1; i < nodeListCount_; ++i) {
        const NodeRecord* entry = nodeExportArray_[static_cast<size_t>(i)];
        const NodeRecord* lowest = nodeExportArray_[static_cast<size_t>(least)];
        if (entry->exports < lowest->exports ||
            (entry->exports == lowest->exports && entry->lastExportTime < lowest->lastExportTime))
          least = i;
      }
      const NodeRecord* lowest = nodeExportArray_[static_cast<size_t>(least)];
      if (record->exports > lowest->exports ||
          (record->exports == lowest->exports && record->lastExportTime > lowest->lastExportTime))
        nodeExportArray_[static_cast<size_t>(least)] = record;
    }
  }
  {
    std::lock_guard<std::mutex> hold(loadStatLock_);
    inserted_ = addWrapped(inserted_, rows);
  }
  return status;
}

void RevOduZud::addTotalRowsRetrieved(int32_t rows) {
  std::lock_guard<std::mutex> hold(loadStatLock_);
  rowsRetrieved_ = addWrapped(rowsRetrieved_, rows);
}

void RevOduZud::addTotalRowsSent(int32_t rows) {
  std::lock_guard<std::mutex> hold(loadStatLock_);
  rowsSent_ = addWrapped(rowsSent_, rows);
}

int RevOduZud::updateRPCSourceStatistics(int32_t event) {
  std::lock_guard<std::mutex> hold(rpcSourceLock_);
  if (event == 0) created_ = addWrapped(created_, 1);
  if (event == 1) deleted_ = addWrapped(deleted_, 1);
  if (event == 2) orphanedSources_ = addWrapped(orphanedSources_, 1);
  return 0;
}

int RevOduZud::updateCnxStatistics(int32_t reason) {
  if (reason != QYS_CNX_CLOSED) return 0;
  std::lock_guard<std::mutex> hold(loadStatLock_);
  disconnects_ = addWrapped(disconnects_, 1);
  return 0;
}

void RevOduZud::updateDBState(int32_t state) {
  std::lock_guard<std::mutex> hold(dbInfoLock_);
  dbState_ = state;
  dbStateTime_ = JQProxyNow();
}

int32_t RevOduZud::getDBState() {
  std::lock_guard<std::mutex> hold(dbInfoLock_);
  return dbState_;
}

time_t RevOduZud::getDBStateTimestamp() {
  std::lock_guard<std::mutex> hold(dbInfoLock_);
  return dbStateTime_;
}

std::string RevOduZud::getLastErrorMsg() {
  std::lock_guard<std::mutex> hold(errorLock_);
  if (errorArray_.empty() || nextErrorSlot_ <= 0) return "";
  const ErrorInfo& record = *errorArray_[static_cast<size_t>(nextErrorSlot_ - 1)];
  return record.message;
}

void RevOduZud::showLastError() {
  RAS1_DECLARE("QYS");
  std::lock_guard<std::mutex> hold(errorLock_);
  if (errorArray_.empty() || nextErrorSlot_ <= 0) return;
  const ErrorInfo& e = *errorArray_[static_cast<size_t>(nextErrorSlot_ - 1)];
  auto shown = [](bool has, const std::string& text) { return has ? text.c_str() : "NULL"; };
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "DOZ Error for node %s table %s [%s] (%d rows not uploaded):\n",
              shown(e.hasFailingSystem, e.failingSystem), shown(e.hasTableName, e.tableName),
              shown(e.hasAttributeName, e.attributeName), e.rowsNotUploaded);
  RAS1_Printf(&RAS1__EPB_, __LINE__, "DOZ error = %d (%s)\n", static_cast<int>(e.code),
              translateErrorCode(e.code));
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Native error/SQLState/reason = %d/%s/%d\n", e.nativeError,
              shown(e.hasSqlState, e.sqlState), e.reasonCode);
  if (e.hasSourceFile && e.line != 0)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Error reported by %s at %d\n", e.sourceFile.c_str(),
                e.line);
  if (e.hasApi) RAS1_Printf(&RAS1__EPB_, __LINE__, "Associated API was %s\n", e.api.c_str());
  if (e.hasMessage)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Native Error Msg - \"%s\"\n", e.message.c_str());
}

LoadStatisticsValues RevOduZud::loadStatistics() {
  int32_t nodes = 0;
  {
    std::lock_guard<std::mutex> hold(nodeLock_);
    nodes = nodeCount_;
  }
  std::lock_guard<std::mutex> hold(loadStatLock_);
  return {nodes,     rowsSent_,     rowsRetrieved_, inserted_,       insertedRate_,
          failures_, failuresRate_, disconnects_,   disconnectsRate_};
}

RPCSourceValues RevOduZud::rpcSourceStatistics() {
  std::lock_guard<std::mutex> hold(rpcSourceLock_);
  return {orphanedSources_, created_, createdRate_, deleted_, deletedRate_};
}

int32_t RevOduZud::queuedRate() {
  std::lock_guard<std::mutex> hold(wkQueueLock_);
  return queuedRate_;
}

int32_t RevOduZud::unqueuedRate() {
  std::lock_guard<std::mutex> hold(wkQueueLock_);
  return unqueuedRate_;
}

std::vector<ErrorInfo> RevOduZud::validErrors() {
  time_t now = JQProxyNow();
  std::vector<ErrorInfo> valid;
  std::lock_guard<std::mutex> hold(errorLock_);
  for (int32_t slot = 0; slot < errorCount_ && static_cast<size_t>(slot) < errorArray_.size();
       ++slot) {
    const ErrorInfo& record = *errorArray_[static_cast<size_t>(slot)];
    if (record.time < now - static_cast<time_t>(errorValidity_) * 60) continue;
    valid.push_back(record);
  }
  return valid;
}

std::vector<NodeRecord> RevOduZud::topNodes() {
  std::lock_guard<std::mutex> hold(nodeLock_);
  std::vector<NodeRecord> nodes;
  for (int32_t i = 0; i < nodeListCount_; ++i)
    nodes.push_back(*nodeExportArray_[static_cast<size_t>(i)]);
  return nodes;
}

int32_t RevOduZud::errorCount() {
  std::lock_guard<std::mutex> hold(errorLock_);
  return errorCount_;
}

void RevOduZud::setWorkQueueTotals(WorkQueueTotals (*reader)()) {
  std::lock_guard<std::mutex> hold(wkQueueLock_);
  workQueueTotals_ = reader;
}

void RevOduZud::computeRates() {
  time_t now = JQProxyNow();
  double elapsed = lastRateTime_ == 0 ? 0.0 : static_cast<double>(now - lastRateTime_);
  auto step = [elapsed](int32_t total, int32_t* previous, int32_t* rate) {
    *rate = getRate(total, *previous, elapsed);
    *previous = total;
  };
  {
    std::lock_guard<std::mutex> hold(loadStatLock_);
    step(inserted_, &insertedPrevious_, &insertedRate_);
    step(failures_, &failuresPrevious_, &failuresRate_);
    step(disconnects_, &disconnectsPrevious_, &disconnectsRate_);
  }
  WorkQueueTotals (*reader)() = nullptr;
  {
    std::lock_guard<std::mutex> hold(wkQueueLock_);
    reader = workQueueTotals_;
  }
  // The queue's totals are read under the queue's own lock, never together with ours.
  if (reader != nullptr) {
    WorkQueueTotals totals = reader();
    std::lock_guard<std::mutex> hold(wkQueueLock_);
    step(totals.queued, &queuedPrevious_, &queuedRate_);
    step(totals.processed, &unqueuedPrevious_, &unqueuedRate_);
  }
  {
    std::lock_guard<std::mutex> hold(rpcSourceLock_);
    step(created_, &createdPrevious_, &createdRate_);
    step(deleted_, &deletedPrevious_, &deletedRate_);
  }
  lastRateTime_ = now;
}

void RevOduZud::getRate_EVT_Handler(void*) {
  if (TheRevOduZud != nullptr) TheRevOduZud->computeRates();
}

void RevOduZud::testDBConnection_EVT_Handler(void*) {
  if (TheRevOduZud != nullptr) TheRevOduZud->testDBConnection();
}

void RevOduZud::testDBConnection() {
  RAS1_DECLARE("QYS");
  if (TheDBCBase == nullptr || TheDBCBase->initCnx(nullptr) != 0 || TheCnxPool == nullptr) return;
  JQCnxBase* cnx = TheCnxPool->getCnx();
  if (cnx == nullptr) return;
  JQXCode status = TheDBCBase->initializeDatabase(cnx);
  if (status == QYS_INIT_NOT_DUE) {
    static const char* kText = "testDatabaseConnection failed";
    RAS1_TRACE(RAS1_ERROR, "%s", kText);
    if (TheEventLog != nullptr) TheEventLog->reportEvent(11, 3, 1, &kText);
  } else if (status != JQX_InitJVMError) {
    if (cnx->isNUll() != QYS_CNX_CLOSED) TheDBCBase->disconnectDatasource(cnx);
    if (TheDBCBase->connectDatasource(cnx) == 0) {
      updateDBState(1);
    } else {
      updateDBState(0);
      TheDBCBase->setError(JQX_ConnectionFailed, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0,
                           nullptr, 0, kUnit, "testDBConnection_EVT_Handler", __LINE__,
                           "Database connection failed", "testDBConnection_EVT_Handler");
    }
  }
  if (TheDBCBase->releaseCnx(cnx) != 0) RAS1_TRACE(RAS1_ERROR, "release connection failed");
}
