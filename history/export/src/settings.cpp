// The process-wide settings object: every QYS_* setting read once, with its default and
// minimum. Password settings are kept but never traced.
#include "qys/settings.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qfn/bss1.h"
#include "qfn/ras1.h"

JQGlobalParameters* TheGlobalParms = nullptr;

namespace {

int32_t g_gate = 0;
int g_creationStatus = 0;

bool IsYes(const char* text) {
  return text != nullptr && (strcasecmp(text, "Y") == 0 || strcasecmp(text, "YES") == 0);
}

void CreateGlobalParms(void* program) {
  RAS1_DECLARE("QYS");
  TheGlobalParms = new (std::nothrow) JQGlobalParameters(static_cast<const char*>(program));
  if (TheGlobalParms == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "JQCNEW failed on TheGlobalParms");
    g_creationStatus = JQX_NoMemory;
  }
}

// An integer setting with an optional minimum (0: none).
int32_t ClampedInteger(const char* name, int32_t dflt, int32_t minimum) {
  RAS1_DECLARE("QYS");
  int32_t value = getEnvInteger(name, dflt);
  if (minimum != 0 && value < minimum) {
    value = minimum;
    RAS1_TRACE(RAS1_ERROR, "%s has been set below the minimum, variable has been reset to %d", name, value);
  }
  return value;
}

}  // namespace

int getEnvFlag(const char* name, const char* dflt) {
  const char* value = BSS1_GetEnv(name, dflt);
  return IsYes(value) ? 0 : 59;
}

int32_t getEnvInteger(const char* name, int32_t dflt) {
  const char* value = BSS1_GetEnv(name, nullptr);
  if (value == nullptr) return dflt;
  char* end = nullptr;
  long parsed = std::strtol(value, &end, 10);
  if (end == value || parsed == 0) return dflt;
  if (parsed > INT32_MAX) parsed = INT32_MAX;
  if (parsed < INT32_MIN) parsed = INT32_MIN;
  return static_cast<int32_t>(parsed);
}

const char* getEnvString(const char* name, const char* dflt) { return BSS1_GetEnv(name, dflt); }

JQGlobalParameters::JQGlobalParameters(const char* program) {
  RAS1_DECLARE("QYS");
  startTime_ = std::time(nullptr);

  if (getEnvFlag("QYS_WELLKNOWNPORT", nullptr) == 0) envFlags_ |= QYS_ENV_WELLKNOWNPORT;
  if (getEnvFlag("QYS_USETEMPFILE", nullptr) == 0) envFlags_ |= QYS_ENV_USETEMPFILE;
  if (getEnvFlag("QYS_YOZEMAIL", nullptr) == 0) envFlags_ |= QYS_ENV_YOZEMAIL;
  if (getEnvFlag("QYS_REGWITHGLB", nullptr) == 0) programFlags_ |= QYS_PGM_REGWITHGLB;
  if (getEnvFlag("QYS_VALIDATEODBCDRIVER", "Y") == 0) envFlags_ |= QYS_ENV_VALIDATEODBCDRIVER;
  if (getEnvFlag("QYS_ALWAYS_DISCONNECT", nullptr) == 0) envFlags_ |= QYS_ENV_ALWAYS_DISCONNECT;

  const char* debug = BSS1_GetEnv("QYS_EXPORT_DEBUG", "N");
  if (strcasecmp(debug, "Y") == 0) {
    envFlags_ |= QYS_ENV_EXPORT_DEBUG;
  } else if (strcasecmp(debug, "D") == 0) {
    envFlags_ |= QYS_ENV_EXPORT_DEBUG | QYS_ENV_DUMP_DATA;
  } else if (strcasecmp(debug, "N") != 0) {
    std::strncpy(debugObjectName_, debug, sizeof debugObjectName_ - 1);
    envFlags_ |= QYS_ENV_EXPORT_DEBUG | QYS_ENV_DUMP_DATA;
    RAS1_TRACE(RAS1_FLOW, "Setting QYS_EXPORT_DEBUG object name %s.", debugObjectName_);
  }

  statusCheck_ = ClampedInteger("QYS_STATUSCHECK", 5, 0);
  exportLimit_ = ClampedInteger("QYS_EXPORTLIMIT", 1000, 0);
  yozInterval_ = ClampedInteger("QYS_YOZINTERVAL", 86400, 0);
  pop3Interval_ = ClampedInteger("QYS_POP3INTERVAL", 300, 0);
  yozHour_ = ClampedInteger("QYS_YOZHOUR", 2, 0);
  wellKnownPort_ = ClampedInteger("QYS_WELLKNOWNPORT", 34543, 0);
  histRetention_ = ClampedInteger("QYS_HISTRETENTION", 24, 0);
  int32_t megabytes = ClampedInteger("QYS_TOTAL_HIST_MAXSIZE", 0, 0);
  totalHistMaxSize_ = megabytes > INT32_MAX / 1024   ? INT32_MAX
                      : megabytes < INT32_MIN / 1024 ? INT32_MIN
                                                     : megabytes * 1024;
  histSizeEvalInterval_ = ClampedInteger("QYS_HISTSIZE_EVAL_INTERVAL", 900, 0);
  serverStatusTimeout_ = ClampedInteger("QYS_SRV_STATUSTIMEOUT", 600, 600);
  clientStatusTimeout_ = ClampedInteger("QYS_STATUSTIMEOUT", 900, 900);
  cleanupWait_ = ClampedInteger("QYS_CLEANUP_WAIT", 3600, 1800);
  rateWait_ = ClampedInteger("QYS_RATE_WAIT", 30, 30);
  errorValidTime_ = ClampedInteger("QYS_VOZOZE_ERROR_VALID_TIME", 1440, 720);
  maxErrors_ = ClampedInteger("QYS_VOZOZE_MAX_ERROR", 10, 1);
  maxNodes_ = ClampedInteger("QYS_VOZOZE_MAX_NODE", 10, 1);
  queueLength_ = ClampedInteger("QYS_QUEUE_LENGTH", 1000, 1);
  exportThreads_ = ClampedInteger("QYS_EXPORT_THREADS", 10, 1);
  cnxPoolSize_ = ClampedInteger("QYS_CNX_POOL_SIZE", 10, 1);
  cnxWait_ = ClampedInteger("QYS_CNX_WAIT", 10, 1);
  regChkInitWait_ = ClampedInteger("QYS_REGCHK_INIT_WAIT", 5, 1);
  regChkWait_ = ClampedInteger("QYS_REGCHK_WAIT", 15, 1);
  // A stalled mail or mailbox server must not hold an export thread for ever.
  socketTimeout_ = ClampedInteger("QYS_SOCKET_TIMEOUT", 60, 1);

  wellKnownHostName_ = getEnvString("QYS_WELLKNOWNHOSTNAME", "quendal-warehouse-proxy");
  smtpServer_ = getEnvString("QYS_SMTPSERVER", "quendal-mail");
  yozEmailAddress_ = getEnvString("QYS_YOZEMAILADDRESS", nullptr);
  yozCustomerId_ = getEnvString("QYS_YOZCUSTOMERID", nullptr);
  pop3UserId_ = getEnvString("QYS_POP3USERID", "MovantaUser");
  pop3Password_ = getEnvString("QYS_POP3PASSWORD", nullptr);
  histDir_ = getEnvString("VEXO_HIST_DIR", nullptr);
  dbCodePage_ = getEnvString("QUARBASECODEPAGE", nullptr);
  nlsLang_ = getEnvString("NLS_LANG", nullptr);
  warehouseServerList_ = getEnvString("QYS_WAREHOUSE_HALVEX_LIST", nullptr);
  signalSetting_ = getEnvString("QFN_SIG1", nullptr);
  classPath_ = getEnvString("QYS_CLASSPATH", ".");
  javaArgs_ = getEnvString("QYS_JAVA_ARGS", nullptr);
  if (getEnvFlag("QYS_BATCH_USE", nullptr) == 0) envFlags_ |= QYS_ENV_BATCH_USE;
  if (getEnvFlag("QYS_CNX_WAIT_ENABLE", "Y") == 0) envFlags_ |= QYS_ENV_CNX_WAIT_ENABLE;
  if (getEnvFlag("QYS_WHLOG_ENABLE", "Y") == 0) envFlags_ |= QYS_ENV_WHLOG_ENABLE;
  RAS1_TRACE(RAS1_FLOW, "Client timeout set to %d seconds", clientStatusTimeout_);
  RAS1_TRACE(RAS1_FLOW, "Server timeout set to %d seconds", serverStatusTimeout_);
  RAS1_TRACE(RAS1_FLOW, "QYS_BATCH_USE is set to %s", isBatchUse() ? "Y" : "N");

  constexpr const char* kWarehouse = "Movanta Warehouse";
  if (program != nullptr) {
    std::string upper(program);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("QYSXPRTJ") != std::string::npos) {
      programFlags_ |= QYS_PGM_USE_JDBC | QYS_PGM_EXPORT_SERVER | QYS_PGM_REGWITHGLB | QYS_PGM_AGENT_MODE;
      dbms_ = getEnvString("QYS_DBMS", nullptr);
      if (dbms_ == nullptr) {
        RAS1_TRACE(RAS1_ERROR, "QYS_DBMS is not set.");
        return;
      }
      readJdbcSettings();
    } else if (upper == "QYSXPRTP") {
      programFlags_ |= QYS_PGM_POP3_CLIENT;
      dataSourceName_ = kWarehouse;
    } else if (std::strstr(program, "qysxprto") != nullptr) {
      programFlags_ |= QYS_PGM_EXPORT_SERVER | QYS_PGM_REGWITHGLB | QYS_PGM_AGENT_MODE;
      dataSourceName_ = kWarehouse;
    } else {
      dataSourceName_ = kWarehouse;
    }
  } else {
    dataSourceName_ = kWarehouse;
  }
  if (const char* odbc = getEnvString("QYS_ODBCDATASOURCE", nullptr)) dataSourceName_ = odbc;
}

void JQGlobalParameters::readJdbcSettings() {
  RAS1_DECLARE("QYS");
  jniVerbose_ = getEnvString("QYS_JNI_VERBOSE", "N");
  jniCheck_ = getEnvString("QYS_JNI_CHECK", "N");
  if (strcasecmp(dbms_, "QUARBASE") == 0) {
    jdbcDriver_ = getEnvString("QYS_JDBCDRIVER", "com.helmora.quarbase.jcc.app.QuarbaseDriver");
    jdbcUrl_ = getEnvString("QYS_JDBCURL", "jdbc:quarbase://localhost:60000/WAREHOUS");
    programFlags_ |= QYS_PGM_USE_JDBC;
  } else if (strcasecmp(dbms_, "ORACLE") == 0) {
    jdbcDriver_ = getEnvString("QYS_JDBCDRIVER", "oracle.jdbc.driver.OracleDriver");
    jdbcUrl_ = getEnvString("QYS_JDBCURL", "jdbc:oracle:thin://localhost:1521:WAREHOUS");
    dbServer_ = getEnvString("QYS_DB_SERVER", "");
    dbPort_ = getEnvString("QYS_DB_PORT", "1521");
    programFlags_ |= QYS_PGM_USE_JDBC;
  } else if (strcasecmp(dbms_, "MSSQL") == 0) {
    jdbcDriver_ = getEnvString("QYS_JDBCDRIVER", "com.microsoft.jdbc.sqlserver.SQLServerDriver");
    jdbcUrl_ = getEnvString("QYS_JDBCURL", "jdbc:microsoft:sqlserver://localhost:1433:DatabaseName=WAREHOUS");
    dbServer_ = getEnvString("QYS_DB_SERVER", "");
    dbPort_ = getEnvString("QYS_DB_PORT", "1433");
    programFlags_ |= QYS_PGM_USE_JDBC;
  } else if (strcasecmp(dbms_, "WEBLOGICSQLSERVER") == 0) {
    jdbcDriver_ = "weblogic.jdbc.mssqlserver4.Driver";
    jdbcUrlPrefix_ = "jdbc:weblogic:mssqlserver4";
    dbAtHost_ = "master@localhost";
    programFlags_ |= QYS_PGM_USE_JDBC;
  }
  RAS1_TRACE(RAS1_FLOW, "Using JDBC Driver    :\"%s\"", jdbcDriver_ ? jdbcDriver_ : "");
  RAS1_TRACE(RAS1_FLOW, "Using URL            :\"%s\"", jdbcUrl_ ? jdbcUrl_ : "");
  if (const char* odbc = getEnvString("QYS_ODBCDATASOURCE", nullptr)) dataSourceName_ = odbc;
  else dataSourceName_ = "Movanta Warehouse";
}

JQGlobalParameters::~JQGlobalParameters() = default;

bool JQGlobalParameters::needDumpData(const char* object) const {
  RAS1_DECLARE("QYS");
  if (!(envFlags_ & QYS_ENV_DUMP_DATA)) return false;
  if (debugObjectName_[0] == '\0') return true;
  if (object == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Expected input object_name is NULL!");
    return false;
  }
  return strcasecmp(debugObjectName_, object) == 0;
}

int JQGlobalParameters::waitForTermination() {
  std::unique_lock<std::mutex> guard(termMutex_);
  termCondition_.wait(guard, [this] { return termPosted_ != 0; });
  termPosted_ = 0;
  termCode_ = 0;
  return 0;
}

int JQGlobalParameters::postTerminationNotice(uint32_t code) {
  {
    std::lock_guard<std::mutex> guard(termMutex_);
    termCode_ = code;
    termPosted_ = 1;
  }
  termCondition_.notify_all();
  return 0;
}

int initGlobalParms(const char* program) {
  BSS1_InitializeOnce(&g_gate, CreateGlobalParms, const_cast<char*>(program), __FILE__, __LINE__);
  return g_creationStatus;
}

int termGlobalParms() {
  if (TheGlobalParms != nullptr) {
    TheGlobalParms->postTerminationNotice(0);
    delete TheGlobalParms;
    TheGlobalParms = nullptr;
  }
  return g_creationStatus;
}
