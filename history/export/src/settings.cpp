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
#include "qfn/settings.h"

// Builds one JQGlobalParameters from the environment and publishes it through TheGlobalParms.
// initGlobalParms passes the program name through a once-only gate to CreateGlobalParms; the
// constructor then reads flags, debug options, numbers and strings, and lastly picks the database
// settings by program name. Numbers travel from the IntegerSetting table through ClampedInteger
// and getEnvInteger. The same object carries the termination notice, on which waitForTermination
// blocks until postTerminationNotice is called. The pointer is null until initGlobalParms has run
// and again after termGlobalParms.
JQGlobalParameters* TheGlobalParms = nullptr;

namespace {

int32_t g_gate = 0;
// Stays 0 unless the allocation in CreateGlobalParms fails; both initGlobalParms and
// termGlobalParms return it.
int g_creationStatus = 0;

// Null counts as no, and so does any text other than Y or YES in either case, such as "1" or
// "true".
bool IsYes(const char* text) {
  return text != nullptr && (strcasecmp(text, "Y") == 0 || strcasecmp(text, "YES") == 0);
}

// Runs as the gate's callback, which can return nothing, so a failed allocation is reported
// through g_creationStatus.
void CreateGlobalParms(void* program) {
  RAS1_DECLARE("QYS");
  TheGlobalParms = new (std::nothrow) JQGlobalParameters(static_cast<const char*>(program));
  if (TheGlobalParms == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "JQCNEW failed on TheGlobalParms");
    g_creationStatus = JQX_NoMemory;
  }
}

// The integer settings, one table. A setting with a floor the operators were told of
// raises a number below it to it, with the trace they know; the others refuse a number
// outside their range. Either way a text that is no whole number (or past the range's top)
// is refused with a trace and the default used; unset or 0 gives the default.
struct IntegerSetting {
  qfn::IntSetting setting;
  // A nonzero floor goes with kRaised as the range's bottom: the range check must let the low
  // number through so that ClampedInteger can lift it.
  int32_t floor;  // 0: none
};

constexpr int64_t kAny = INT32_MAX;
constexpr int64_t kYearOfSeconds = 86400 * 365;
constexpr int64_t kYearOfMinutes = 60 * 24 * 365;
// With this bottom, QYS_CLEANUP_WAIT=60 is accepted as a number and then raised to 1800; with a
// bottom of 1800 it would be refused and become the default, 3600.
constexpr int64_t kRaised = INT32_MIN;  // the range's bottom when a floor raises the number

constexpr IntegerSetting kStatusCheck{{"QYS_STATUSCHECK", 5, 1, kAny, "status check"}, 0};
constexpr IntegerSetting kExportLimit{
    {"QYS_EXPORTLIMIT", 1000, 1, kAny, "rows one export session passes"}, 0};
constexpr IntegerSetting kYozInterval{
    {"QYS_YOZINTERVAL", 86400, 1, kYearOfSeconds, "seconds between the mailer's passes"}, 0};
constexpr IntegerSetting kPop3Interval{
    {"QYS_POP3INTERVAL", 300, 1, kYearOfSeconds, "seconds between mailbox polls"}, 0};
constexpr IntegerSetting kYozHour{
    {"QYS_YOZHOUR", 2, 0, 23, "local hour of the mailer's first pass"}, 0};
constexpr IntegerSetting kWellKnownPort{
    {"QYS_WELLKNOWNPORT", 34543, 1, 65535, "the proxy's well-known port"}, 0};
constexpr IntegerSetting kHistRetention{{"QYS_HISTRETENTION", 24, 1, kAny, "hours of history kept"},
                                        0};
// Megabytes, stored in kilobytes as 32 bits; a larger number is held at the largest.
constexpr IntegerSetting kTotalHistMaxSize{
    {"QYS_TOTAL_HIST_MAXSIZE", 0, 0, INT32_MAX / 1024, "megabytes of history in all; 0: no limit",
     qfn::OutOfRange::kClamp},
    0};
// Accepts anything from 1 second, but the size guard replaces an interval below 60 with 900.
constexpr IntegerSetting kHistSizeEvalInterval{
    {"QYS_HISTSIZE_EVAL_INTERVAL", 900, 1, kYearOfSeconds,
     "seconds between history size evaluations"},
    0};
// Default and floor are the same here, as for the client time-out and the rate wait, so the
// environment can only lengthen these times.
constexpr IntegerSetting kServerStatusTimeout{
    {"QYS_SRV_STATUSTIMEOUT", 600, kRaised, kYearOfSeconds, "server status time-out, seconds"},
    600};
constexpr IntegerSetting kClientStatusTimeout{
    {"QYS_STATUSTIMEOUT", 900, kRaised, kYearOfSeconds, "client status time-out, seconds"}, 900};
constexpr IntegerSetting kCleanupWait{
    {"QYS_CLEANUP_WAIT", 3600, kRaised, kYearOfSeconds, "seconds between clean-ups"}, 1800};
constexpr IntegerSetting kRateWait{
    {"QYS_RATE_WAIT", 30, kRaised, kYearOfSeconds, "seconds of the rate wait"}, 30};
constexpr IntegerSetting kErrorValidTime{{"QYS_VOZOZE_ERROR_VALID_TIME", 1440, kRaised,
                                          kYearOfMinutes, "minutes a recorded error stays valid"},
                                         720};
constexpr IntegerSetting kMaxErrors{
    {"QYS_VOZOZE_MAX_ERROR", 10, kRaised, 1000000, "errors the self-statistics keep"}, 1};
constexpr IntegerSetting kMaxNodes{
    {"QYS_VOZOZE_MAX_NODE", 10, kRaised, 1000000, "nodes the self-statistics keep"}, 1};
constexpr IntegerSetting kQueueLength{
    {"QYS_QUEUE_LENGTH", 1000, kRaised, 1000000, "requests the work queue holds"}, 1};
// The top is not a clamp: 2000 threads are refused and give the default 10, not 1024, while -3 is
// raised to 1.
constexpr IntegerSetting kExportThreads{
    {"QYS_EXPORT_THREADS", 10, kRaised, 1024, "threads of the work queue"}, 1};
constexpr IntegerSetting kCnxPoolSize{
    {"QYS_CNX_POOL_SIZE", 10, kRaised, 1024, "pooled database connections"}, 1};
constexpr IntegerSetting kCnxWait{
    {"QYS_CNX_WAIT", 10, kRaised, kYearOfMinutes, "minutes to wait for a pooled connection"}, 1};
constexpr IntegerSetting kRegChkInitWait{
    {"QYS_REGCHK_INIT_WAIT", 5, kRaised, kYearOfMinutes, "first wait of the registration check"},
    1};
constexpr IntegerSetting kRegChkWait{
    {"QYS_REGCHK_WAIT", 15, kRaised, kYearOfMinutes, "later waits of the registration check"}, 1};
// A stalled mail or mailbox server must not hold an export thread for ever.
constexpr IntegerSetting kSocketTimeout{
    {"QYS_SOCKET_TIMEOUT", 60, kRaised, kYearOfSeconds, "seconds a mail socket waits"}, 1};

// Applies the floor after getEnvInteger has settled the range and the default. Every default in
// the table is at or above its floor, so the trace below appears only for a number the operator
// set.
int32_t ClampedInteger(const IntegerSetting& entry) {
  RAS1_DECLARE("QYS");
  int32_t value = getEnvInteger(entry.setting);
  if (entry.floor != 0 && value < entry.floor) {
    value = entry.floor;
    RAS1_TRACE(RAS1_ERROR, "%s has been set below the minimum, variable has been reset to %d",
               entry.setting.name, value);
  }
  return value;
}

}  // namespace

// Returns 0 for yes and 59 for no, so callers must compare with 0; used directly as a condition it
// would read the wrong way round. A null default leaves the flag off when the variable is unset, a
// "Y" default leaves it on.
int getEnvFlag(const char* name, const char* dflt) {
  const char* value = BSS1_GetEnv(name, dflt);
  return IsYes(value) ? 0 : 59;
}

int32_t getEnvInteger(const qfn::IntSetting& setting) {
  const char* value = BSS1_GetEnv(setting.name, nullptr);
  // Zero is caught before the range check, so it takes the default silently instead of being
  // refused by a range that starts at 1.
  if (value == nullptr || qfn::ParseInteger(value, 0, 0)) return static_cast<int32_t>(setting.dflt);
  // The narrowing loses nothing for the table above, as all its bounds and defaults fit in 32
  // bits.
  return static_cast<int32_t>(qfn::ReadSetting(setting, value));
}

// A null default lets callers tell an unset variable from a set one, as the tests on QYS_DBMS and
// QYS_ODBCDATASOURCE do.
const char* getEnvString(const char* name, const char* dflt) { return BSS1_GetEnv(name, dflt); }

// The program name is looked at last, because its branches add to flags and choose names on top of
// what the environment gave. A null name skips those branches and just takes the default data
// source.
JQGlobalParameters::JQGlobalParameters(const char* program) {
  RAS1_DECLARE("QYS");
  startTime_ = std::time(nullptr);

  if (getEnvFlag("QYS_WELLKNOWNPORT", nullptr) == 0) envFlags_ |= QYS_ENV_WELLKNOWNPORT;
  if (getEnvFlag("QYS_USETEMPFILE", nullptr) == 0) envFlags_ |= QYS_ENV_USETEMPFILE;
  if (getEnvFlag("QYS_YOZEMAIL", nullptr) == 0) envFlags_ |= QYS_ENV_YOZEMAIL;
  // Kept with the program flags because the export server branches below set the same bit,
  // whatever this variable says.
  if (getEnvFlag("QYS_REGWITHGLB", nullptr) == 0) programFlags_ |= QYS_PGM_REGWITHGLB;
  if (getEnvFlag("QYS_VALIDATEODBCDRIVER", "Y") == 0) envFlags_ |= QYS_ENV_VALIDATEODBCDRIVER;
  if (getEnvFlag("QYS_ALWAYS_DISCONNECT", nullptr) == 0) envFlags_ |= QYS_ENV_ALWAYS_DISCONNECT;

  // N turns nothing on, Y turns on debugging alone, and D adds data dumps for every object. Other
  // text is taken as the name of the one object to dump.
  const char* debug = BSS1_GetEnv("QYS_EXPORT_DEBUG", "N");
  if (strcasecmp(debug, "Y") == 0) {
    envFlags_ |= QYS_ENV_EXPORT_DEBUG;
  } else if (strcasecmp(debug, "D") == 0) {
    envFlags_ |= QYS_ENV_EXPORT_DEBUG | QYS_ENV_DUMP_DATA;
  } else if (strcasecmp(debug, "N") != 0) {
    // At most one character less than the buffer is copied, so a longer name is cut and
    // needDumpData compares with the cut form.
    std::strncpy(debugObjectName_, debug, sizeof debugObjectName_ - 1);
    envFlags_ |= QYS_ENV_EXPORT_DEBUG | QYS_ENV_DUMP_DATA;
    RAS1_TRACE(RAS1_FLOW, "Setting QYS_EXPORT_DEBUG object name %s.", debugObjectName_);
  }

  statusCheck_ = ClampedInteger(kStatusCheck);
  exportLimit_ = ClampedInteger(kExportLimit);
  yozInterval_ = ClampedInteger(kYozInterval);
  pop3Interval_ = ClampedInteger(kPop3Interval);
  yozHour_ = ClampedInteger(kYozHour);
  wellKnownPort_ = ClampedInteger(kWellKnownPort);
  histRetention_ = ClampedInteger(kHistRetention);
  // Megabytes become kilobytes. The table holds the number at 2097151, and 2097151 * 1024 =
  // 2147482624 still fits in 32 bits; a higher top would overflow here.
  totalHistMaxSize_ = ClampedInteger(kTotalHistMaxSize) * 1024;
  histSizeEvalInterval_ = ClampedInteger(kHistSizeEvalInterval);
  serverStatusTimeout_ = ClampedInteger(kServerStatusTimeout);
  clientStatusTimeout_ = ClampedInteger(kClientStatusTimeout);
  cleanupWait_ = ClampedInteger(kCleanupWait);
  rateWait_ = ClampedInteger(kRateWait);
  errorValidTime_ = ClampedInteger(kErrorValidTime);
  maxErrors_ = ClampedInteger(kMaxErrors);
  maxNodes_ = ClampedInteger(kMaxNodes);
  queueLength_ = ClampedInteger(kQueueLength);
  exportThreads_ = ClampedInteger(kExportThreads);
  cnxPoolSize_ = ClampedInteger(kCnxPoolSize);
  cnxWait_ = ClampedInteger(kCnxWait);
  regChkInitWait_ = ClampedInteger(kRegChkInitWait);
  regChkWait_ = ClampedInteger(kRegChkWait);
  socketTimeout_ = ClampedInteger(kSocketTimeout);

  wellKnownHostName_ = getEnvString("QYS_WELLKNOWNHOSTNAME", "quendal-warehouse-proxy");
  smtpServer_ = getEnvString("QYS_SMTPSERVER", "quendal-mail");
  yozEmailAddress_ = getEnvString("QYS_YOZEMAILADDRESS", nullptr);
  yozCustomerId_ = getEnvString("QYS_YOZCUSTOMERID", nullptr);
  pop3UserId_ = getEnvString("QYS_POP3USERID", "MovantaUser");
  pop3Password_ = getEnvString("QYS_POP3PASSWORD", nullptr);
  // Stays null when unset; the size guard then uses the current directory.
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
    // The cast to unsigned char is needed because toupper is undefined for negative char values
    // other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name tests differ in strictness. This one finds the text anywhere and in any case, so
    // "/opt/bin/qysxprtj" matches; the QYSXPRTP test wants the whole name in any case; the
    // qysxprto test searches the original text and wants lower case.
    if (upper.find("QYSXPRTJ") != std::string::npos) {
      programFlags_ |= QYS_PGM_USE_JDBC | QYS_PGM_EXPORT_SERVER | QYS_PGM_REGWITHGLB | QYS_PGM_AGENT_MODE;
      dbms_ = getEnvString("QYS_DBMS", nullptr);
      if (dbms_ == nullptr) {
        RAS1_TRACE(RAS1_ERROR, "QYS_DBMS is not set.");
        // readJdbcSettings hands dbms_ to strcasecmp, which must not get a null pointer, so
        // construction ends before that call.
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
  // Comes after the branches so that an explicit data source replaces the name they chose.
  if (const char* odbc = getEnvString("QYS_ODBCDATASOURCE", nullptr)) dataSourceName_ = odbc;
}

// Needs dbms_ to be non-null. A name that matches no branch leaves the driver and URL untouched,
// and only the traces below show it.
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
    // Unlike the other databases, this one takes fixed values and ignores QYS_JDBCDRIVER and
    // QYS_JDBCURL; it fills a URL prefix and a host part instead of jdbcUrl_.
    jdbcDriver_ = "weblogic.jdbc.mssqlserver4.Driver";
    jdbcUrlPrefix_ = "jdbc:weblogic:mssqlserver4";
    dbAtHost_ = "master@localhost";
    programFlags_ |= QYS_PGM_USE_JDBC;
  }
  // Null is replaced because passing it to %s is undefined.
  RAS1_TRACE(RAS1_FLOW, "Using JDBC Driver    :\"%s\"", jdbcDriver_ ? jdbcDriver_ : "");
  RAS1_TRACE(RAS1_FLOW, "Using URL            :\"%s\"", jdbcUrl_ ? jdbcUrl_ : "");
  if (const char* odbc = getEnvString("QYS_ODBCDATASOURCE", nullptr)) dataSourceName_ = odbc;
  else dataSourceName_ = "Movanta Warehouse";
}

JQGlobalParameters::~JQGlobalParameters() = default;

// The dump flag is tested first, then the name filter. With QYS_EXPORT_DEBUG=D there is no filter,
// so even a null object gives true; with a name set, only that object matches, ignoring case.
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
  // The predicate covers a notice posted before the wait began and wake-ups without a notice.
  termCondition_.wait(guard, [this] { return termPosted_ != 0; });
  // Clearing the notice makes the next wait block again. If several threads wait, the first to get
  // the mutex uses the notice up and the rest go back to waiting.
  termPosted_ = 0;
  termCode_ = 0;
  return 0;
}

// Code and flag change under the mutex, so a waiter cannot miss the notice between testing the
// flag and going to sleep. Notifying after the unlock spares the woken thread a wait for the
// mutex. Two posts before a wait count as one, with the later code.
int JQGlobalParameters::postTerminationNotice(uint32_t code) {
  {
    std::lock_guard<std::mutex> guard(termMutex_);
    termCode_ = code;
    termPosted_ = 1;
  }
  termCondition_.notify_all();
  return 0;
}

// Only the call that passes the gate has its program name used, so the one with the real name
// should come first. The const_cast merely fits the callback's void* parameter; CreateGlobalParms
// restores the const.
int initGlobalParms(const char* program) {
  BSS1_InitializeOnce(&g_gate, CreateGlobalParms, const_cast<char*>(program), __FILE__, __LINE__);
  return g_creationStatus;
}

int termGlobalParms() {
  if (TheGlobalParms != nullptr) {
    TheGlobalParms->postTerminationNotice(0);
    delete TheGlobalParms;
    // The null lets a second call skip the block, and lets code that tests the pointer see that
    // the settings are gone.
    TheGlobalParms = nullptr;
  }
  return g_creationStatus;
}
