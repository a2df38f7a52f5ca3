#include "qysdb/database.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/load_statistics.h"

JQDBCBase* TheDBCBase = nullptr;
std::atomic<bool> TheDatabaseInitAttempted{false};

namespace {
constexpr const char* kUnit = "qysxdbcb";
constexpr time_t kFarFuture = std::numeric_limits<time_t>::max() / 2;
}  // namespace

JQDBCBase::JQDBCBase() : dbStateTime_(kFarFuture) {}

JQDBCBase::~JQDBCBase() {
  // Passwords do not linger in freed storage.
  std::fill(password_.begin(), password_.end(), '\0');
  std::lock_guard<std::mutex> hold(cacheLock_);
  tables_.reset();
}

JQXCode JQDBCBase::initInstance() { return getDefaultParameters(); }

void JQDBCBase::updateDBState(int up) {
  dbState_.store(up);
  dbStateTime_.store(JQProxyNow());
  if (JQLoadStatistics* statistics = TheLoadStatistics()) statistics->updateDBState(up);
}

int JQDBCBase::acquireCacheLock() {
  cacheLock_.lock();
  return 0;
}
int JQDBCBase::releaseCacheLock() {
  cacheLock_.unlock();
  return 0;
}
int JQDBCBase::acquireInitDbLock() {
  initDbLock_.lock();
  return 0;
}
int JQDBCBase::releaseInitDbLock() {
  initDbLock_.unlock();
  return 0;
}

void JQDBCBase::setSchemaName(const char* name) {
  RAS1_DECLARE("QYS");
  if (name != nullptr && *name != '\0') {
    schema_.assign(name, strnlen(name, 128));
    RAS1_TRACE(RAS1_FLOW, "Using input value %s as datasource schema.", schema_.c_str());
    return;
  }
  std::string schema = userId_.substr(0, 128);
  if (upperCaseIdentifiers())
    for (char& c : schema) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Every export session asks for the same schema; only a change writes the shared text.
  if (schema != schema_) schema_ = std::move(schema);
  // This schema is the connecting user's id, which stays out of the trace.
  RAS1_TRACE(RAS1_FLOW, "Using %s as datasource schema.", qfn::MaskSecret(schema_).c_str());
}

JQXCode JQDBCBase::queryLastGlobalTimestamp(void*, char out[16], JQCnxBase*) {
  memcpy(out, "0000000000000000", 16);
  return 0;
}

JQXCode JQDBCBase::notAggregationTableFilter(const char* name) {
  size_t length = name != nullptr ? strlen(name) : 0;
  if (length >= 2 && name[length - 2] == '_' && strchr("HDWMQY", name[length - 1]) != nullptr &&
      name[length - 1] != '\0')
    return QYS_AGGREGATION_TABLE;
  return 0;
}

JQXCode JQDBCBase::notOracleInternalTableFilter(const char* name) {
  return name != nullptr && strncmp(name, "BIN$", 4) == 0 ? QYS_RECYCLE_BIN_TABLE : 0;
}

JQXCode JQDBCBase::initializeDatabase(JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  std::lock_guard<std::mutex> initHold(initDbLock_);
  time_t elapsed = JQProxyNow() - dbStateTime_.load();
  if (JQProxyNow() < dbStateTime_.load()) elapsed = -1;
  int32_t wait = TheGlobalParms != nullptr ? TheGlobalParms->getCnxWait() : 10;
  bool initialized = initialized_.load();
  if (!((!initialized && elapsed > wait) || elapsed < 0)) return initialized ? 0 : QYS_INIT_NOT_DUE;

  std::unique_ptr<JQWhTable_List> fresh(new (std::nothrow) JQWhTable_List());
  if (!fresh) return QYS_NO_TABLE_LIST;
  JQWhTable_List* list = fresh.get();
  {
    std::lock_guard<std::mutex> hold(cacheLock_);
    tables_ = std::move(fresh);
  }
  JQXCode status = initInstance();
  if (status == 0) {
    status = connectDatasource(cnx);
    if (status == 0) {
      RAS1_TRACE(RAS1_FLOW, "Connection with Datasource \"%s\" successful", dataSource_.c_str());
      updateDBState(1);
      status = getDatabaseInfo(cnx);
      if (status == 0) {
        std::lock_guard<std::mutex> hold(cacheLock_);
        status = setWhDatabaseCache(list, cnx);
      }
      if (status == 0) status = createBP_TBSP8k(cnx);
      if (status == 0) {
        status = checkUTF8Encoding(cnx) != 0 ? QYS_NOT_UTF8 : 0;
        if (status == 0) RAS1_TRACE(RAS1_FLOW, "Database is UTF8 encoded... continue");
      }
      if (status == 0) status = getTypeInfo(cnx);
      if (status == 0) status = checkStatusTables(cnx);
      if (status == 0) {
        if (::qfn::RAS1_Level(&RAS1__EPB_) & RAS1_DETAIL) {
          RAS1_Printf(&RAS1__EPB_, __LINE__, "Print the warehouse table list");
          std::lock_guard<std::mutex> hold(cacheLock_);
          list->print();
        }
        initialized_.store(true);
      }
    } else {
      updateDBState(0);
    }
    if (status != 0) {
      JQXCode cause = status;
      char message[512];
      snprintf(message, sizeof message,
               "Initialization with Datasource \"%s\" failed. A retry will be attempted in %d "
               "minute(s). ",
               dataSource_.c_str(), wait);
      setError(JQX_InitializationFailed, JQX_Error, 0, "DOZ", nullptr, "N/A", nullptr, 0, nullptr,
               0, kUnit, "initializeDatabase", __LINE__, message, "initializeDatabase");
      status = QYS_CNX_CLOSED;
      if (cnx != nullptr && cnx->isNUll() == 0) {
        status = disconnectDatasource(cnx);
        if (status != QYS_CNX_CLOSED) RAS1_TRACE(RAS1_ERROR, "disconnectDatasource failed");
      }
      if (cause == JQX_NoMemory) status = JQX_NoMemory;
    }
  }
  TheDatabaseInitAttempted.store(true);
  if (status != 0 && status != JQX_NoMemory) {
    std::lock_guard<std::mutex> hold(cacheLock_);
    if (tables_.get() == list) tables_.reset();
  }
  return status;
}

JQXCode JQDBCBase::setWhDatabaseCache(JQWhTable_List* list, JQCnxBase* cnx) {
  JQXCode status = createWhTableList(list, cnx);
  if (status != 0) return status;
  for (const auto& table : list->records()) {
    status = createWhColumnList(table.get(), cnx);
    if (status != 0) return status;
  }
  return 0;
}

JQXCode JQDBCBase::createWhTableList(JQWhTable_List* list, JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  setSchemaName(nullptr);
  void* stmt = nullptr;
  if (SQL_Tables(nullptr, schema_.c_str(), &stmt, cnx) != 0 || stmt == nullptr) return 0;
  char name[129] = {};
  int64_t indicator = 0;
  if (SQL_BindCol(cnx, stmt, 3, QYS_C_CHAR, name, sizeof name, &indicator) != 0) {
    SQL_FreeStmt(stmt, cnx);
    return 0;
  }
  JQXCode status = SQL_Fetch(cnx, stmt);
  if (status == JQX_EndOfData) RAS1_TRACE(RAS1_FLOW, "Data not found.");
  while (status == 0) {
    name[sizeof name - 1] = '\0';
    if (notAggregationTableFilter(name) == 0 && notOracleInternalTableFilter(name) == 0) {
      std::unique_ptr<JQWhTable> table(new (std::nothrow) JQWhTable(schema_.c_str(), name));
      if (table) list->insert(std::move(table));
    }
    memset(name, 0, sizeof name);
    status = SQL_Fetch(cnx, stmt);
  }
  if (status != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  return status == JQX_EndOfData ? 0 : status;
}

JQXCode JQDBCBase::createWhColumnList(JQWhTable* table, JQCnxBase* cnx) {
  RAS1_DECLARE("QYS");
  void* stmt = nullptr;
  JQXCode status = SQL_Columns(table->name().c_str(), table->schema().c_str(), &stmt, cnx);
  if (status != 0) return status;
  if (stmt == nullptr) return QYS_NO_COLUMNS;
  char name[129] = {};
  char typeName[129] = {};
  int16_t dataType = 0;
  int32_t size = 0;
  int64_t indicators[4] = {};
  const int16_t kShort = 5, kLong = 4;  // SQL_C_SHORT, SQL_C_LONG
  if ((status = SQL_BindCol(cnx, stmt, 4, QYS_C_CHAR, name, sizeof name, &indicators[0])) == 0 &&
      (status = SQL_BindCol(cnx, stmt, 5, kShort, &dataType, sizeof dataType, &indicators[1])) ==
          0 &&
      (status = SQL_BindCol(cnx, stmt, 6, QYS_C_CHAR, typeName, sizeof typeName, &indicators[2])) ==
          0 &&
      (status = SQL_BindCol(cnx, stmt, 7, kLong, &size, sizeof size, &indicators[3])) == 0)
    status = SQL_Fetch(cnx, stmt);
  if (status == JQX_EndOfData) {
    RAS1_TRACE(RAS1_FLOW, "No column found.");
    status = QYS_NO_COLUMNS;
  } else if (status == 0) {
    std::unique_ptr<JQWhColumn_List> columns(new (std::nothrow) JQWhColumn_List());
    if (!columns) status = JQX_NoMemory;
    while (status == 0) {
      name[sizeof name - 1] = typeName[sizeof typeName - 1] = '\0';
      std::unique_ptr<JQWhColumn> column(new (std::nothrow)
                                             JQWhColumn(name, typeName, dataType, size));
      if (!column || columns->insert(std::move(column)) == nullptr) {
        status = JQX_NoMemory;
        break;
      }
      memset(name, 0, sizeof name);
      memset(typeName, 0, sizeof typeName);
      status = SQL_Fetch(cnx, stmt);
    }
    if (status == JQX_EndOfData) {
      table->setColumnList(std::move(columns));
      status = 0;
    }
  }
  if (status != QYS_CNX_CLOSED) SQL_FreeStmt(stmt, cnx);
  return status;
}

JQXCode JQDBCBase::addTableToCache(JQCnxBase* cnx, std::unique_ptr<JQWhTable> table) {
  JQXCode status = createWhColumnList(table.get(), cnx);
  if (status != 0) {
    table->setColumnList(nullptr);
    return status;
  }
  if (tables_ != nullptr && tables_->insert(std::move(table)) == nullptr) return JQX_NoMemory;
  return 0;
}

JQDBCBase* NewODBCDatabase();

int initDBCBase() {
  static std::once_flag once;
  std::call_once(once, [] {
    RAS1_DECLARE("QYS");
    initGlobalParms();
    if (TheGlobalParms != nullptr && TheGlobalParms->useJDBC()) {
      RAS1_TRACE(RAS1_ERROR,
                 "JDBC access to the warehouse is not available; no database object is made.");
      return;
    }
    TheDBCBase = NewODBCDatabase();
    if (TheDBCBase == nullptr)
      RAS1_TRACE(RAS1_ERROR, "Not enough memory to create the JQODBC object");
  });
  return 0;
}

int termDBCBase() {
  delete TheDBCBase;
  TheDBCBase = nullptr;
  return 0;
}
