// The proxy's self-statistics: what passes through the proxy (rows received, read and
// inserted, exports per agent node, RPC export sources, disconnections, failures), rates
// per minute made on a timer, the ring of the last errors, the database state and the
// periodic database test. One object per proxy process (initRevOduZud); every part of the
// proxy reports into it when it exists.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qys/base.h"
#include "qysdb/load_statistics.h"

// One agent node that exported through this proxy.
struct NodeRecord {
  char name[34] = {};  // at most 33 characters
  time_t lastExportTime = 0;
  int32_t exportsV101 = 0;
  int32_t exportsV610 = 0;
  int32_t exports = 0;
};

// One slot of the error ring; the texts are owned copies.
struct ErrorInfo {
  JQXCode code = 0;
  uint32_t severity = JQX_Informational;
  int32_t rowsNotUploaded = 0;
  std::string failingSystem, productCode, tableName, attributeName;
  bool hasFailingSystem = false, hasProductCode = false, hasTableName = false,
       hasAttributeName = false;
  int32_t nativeError = 0;
  int32_t reasonCode = 0;
  std::string sqlState, sourceFile, function;
  bool hasSqlState = false, hasSourceFile = false, hasFunction = false;
  int32_t line = 0;
  std::string api, message;
  bool hasApi = false, hasMessage = false;
  time_t time = 0;
};

// The counters of the load-statistics table, read together under their lock.
struct LoadStatisticsValues {
  int32_t nodeCount, rowsSent, rowsRetrieved, rowsInserted, rowsInsertedRate, failures,
      failuresRate, disconnections, disconnectionsRate;
};

// The counters of the RPC-source table.
struct RPCSourceValues {
  int32_t orphaned, created, createdRate, deleted, deletedRate;
};

// The work queue's statistics, as it gives them.
struct WorkQueueTotals {
  int32_t maxLength = 0;
  int32_t currentLength = 0;
  int32_t queued = 0;
  int32_t processed = 0;
  int32_t full = 0;
  int32_t overLimit = 0;
  int32_t suspends = 0;
};

// The request a sample hands its rows to: a self-monitoring table's request, which offers
// each row of the table's layout to its filter and row buffer.
class QYSRowRequest {
 public:
  virtual ~QYSRowRequest() = default;
  virtual int AddData(char* rows, int count) = 0;
};

// Row sizes of the nine self-monitoring tables.
inline constexpr int kQYSCONFRow = 184, kQYSWORKQRow = 84, kQYSRPCSRow = 68, kQYSRGADLSTRow = 268,
                     kQYSSRVLSTRow = 80, kQYSDBINFORow = 1284, kQYSLOADSTRow = 84,
                     kQYSLASTERRRow = 1584, kQYSNODELSTRow = 140;

class RevOduZud : public VozOze, public JQLoadStatistics {
 public:
  RevOduZud();
  ~RevOduZud() override;
  RevOduZud(const RevOduZud&) = delete;
  RevOduZud& operator=(const RevOduZud&) = delete;

  // Every error recorded through setError ends here.
  void errorReport(JQXCode code, uint32_t severity, int32_t rowsNotUploaded, const char* originnode,
                   const char* product, const char* table, const char* object, int32_t nativeError,
                   const char* sqlState, int32_t reasonCode, const char* sourceFile,
                   const char* function, int line, const char* nativeMessage,
                   const char* operation) override;
  JQXCode addLastError(JQXCode code, uint32_t severity, int32_t rowsNotUploaded,
                       const char* failingSystem, const char* product, const char* table,
                       const char* attribute, int32_t nativeError, const char* sqlState,
                       int32_t reasonCode, const char* sourceFile, const char* function, int line,
                       const char* message, const char* api);

  int updateLoadStatistics(int16_t version, int32_t rows, const char* originnode) override;
  void addTotalRowsRetrieved(int32_t rows) override;
  void addTotalRowsSent(int32_t rows);
  // 0 created, 1 deleted, 2 orphaned; any other event changes nothing.
  int updateRPCSourceStatistics(int32_t event);
  int updateCnxStatistics(int32_t reason) override;
  void updateDBState(int32_t state) override;
  int32_t getDBState() override;
  time_t getDBStateTimestamp() override;

  // The message of the most recent error, copied; empty when none was recorded.
  std::string getLastErrorMsg();
  void showLastError();

  // What the samples show: the counters, the valid errors in slot order and the top nodes.
  LoadStatisticsValues loadStatistics();
  RPCSourceValues rpcSourceStatistics();
  int32_t queuedRate();
  int32_t unqueuedRate();
  std::vector<ErrorInfo> validErrors();
  std::vector<NodeRecord> topNodes();
  int32_t errorCount();

  // Rates in hundredths of units per minute over the elapsed seconds; 0 without time.
  static int32_t getRate(int32_t current, int32_t previous, double elapsed);
  // Adds to a total counter, which stays within 0 to 2147483647: past the top it goes on
  // from 0.
  static int32_t addWrapped(int32_t total, int32_t amount);

  // The rate timer's work: the rates of every group from their totals since the last run.
  void computeRates();
  // Where the rate run reads the work queue's totals; none skips the work-queue rates.
  void setWorkQueueTotals(WorkQueueTotals (*reader)());
  // The database test: a warehouse initialisation when its time has come, and a fresh
  // connection whose state is recorded.
  void testDBConnection();

  // The samples of the nine tables: each builds its rows and hands them to the request.
  void getDOZConf(QYSRowRequest* request);
  void getQueueStatistics(QYSRowRequest* request);
  void getRPCSourceStatistics(QYSRowRequest* request);
  void getRegAdList(QYSRowRequest* request);
  void getHalvexList(QYSRowRequest* request);
  void getDBConf(QYSRowRequest* request);
  void getLoadStatistics(QYSRowRequest* request);
  void getLastDOZError(QYSRowRequest* request);
  void getNodeList(QYSRowRequest* request);
  // Where each newly recorded error goes as one last-error row (that table's event push).
  void setLastErrorEvent(int (*eventArrived)(char* rows, int count));

  // Blank-filled text columns and time stamps, as every row holds them.
  static void fixString(char* destination, const char* text, int width);
  static void setTimestamp(char* destination, time_t when);

  static void getRate_EVT_Handler(void* lastRateTime);
  static void testDBConnection_EVT_Handler(void*);

  int32_t errorCapacity() const { return errorCapacity_; }
  int32_t nodeCapacity() const { return nodeCapacity_; }

 private:
  static void Fill(std::string* text, bool* has, const char* value);
  // ORIGINNODE and TIMESTAMP, the two columns every row begins with.
  static void RowHeader(char* row, time_t now);
  void LastErrorRow(const ErrorInfo& record, char* row, time_t now) const;

  std::map<std::string, std::unique_ptr<NodeRecord>> nodeTable_;
  int32_t rowsRetrieved_ = 0;
  int32_t rowsSent_ = 0;
  int32_t orphanedSources_ = 0;
  int32_t nodeCount_ = 0;
  bool errorRingWrapped_ = false;
  bool nodeListFull_ = false;
  int32_t dbState_ = 2;
  time_t dbStateTime_ = 2147483647;
  time_t lastRateTime_ = 0;
  bool rateTimerAdded_ = false;
  uint32_t rateTimer_ = 0;
  int32_t insertedPrevious_ = 0, insertedRate_ = 0, inserted_ = 0;
  int32_t failuresPrevious_ = 0, failuresRate_ = 0, failures_ = 0;
  int32_t queuedPrevious_ = 0, queuedRate_ = 0;
  int32_t unqueuedPrevious_ = 0, unqueuedRate_ = 0;
  int32_t createdPrevious_ = 0, createdRate_ = 0, created_ = 0;
  int32_t deletedPrevious_ = 0, deletedRate_ = 0, deleted_ = 0;
  int32_t disconnectsPrevious_ = 0, disconnectsRate_ = 0, disconnects_ = 0;
  uint32_t dbTestTimer_ = 0;
  bool dbTestTimerAdded_ = false;
  int32_t nextErrorSlot_ = 0;
  std::vector<std::unique_ptr<ErrorInfo>> errorArray_;
  // No operation holds two of these at once.
  std::mutex errorLock_, nodeLock_, loadStatLock_, wkQueueLock_, rpcSourceLock_, dbInfoLock_;
  int32_t nodeListCount_ = 0;
  int32_t nodeCapacity_ = 10;
  std::vector<NodeRecord*> nodeExportArray_;
  int32_t errorValidity_ = 1440;
  int32_t errorCapacity_ = 10;
  int32_t errorCount_ = 0;
  WorkQueueTotals (*workQueueTotals_)() = nullptr;
  int (*lastErrorEvent_)(char* rows, int count) = nullptr;
};

// Creates the process's statistics object once and makes it TheSelfStatistics; 0.
int initRevOduZud();
// Deletes it and clears TheSelfStatistics; 0.
int termRevOduZud();
