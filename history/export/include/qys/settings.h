// Process-wide settings of the export framework (QYS_* and friends), read once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "qfn/settings.h"
#include "qys/base.h"

// Environment flag bits.
inline constexpr uint32_t QYS_ENV_WELLKNOWNPORT = 1u << 31;
inline constexpr uint32_t QYS_ENV_USETEMPFILE = 1u << 30;
inline constexpr uint32_t QYS_ENV_YOZEMAIL = 1u << 29;
inline constexpr uint32_t QYS_ENV_VALIDATEODBCDRIVER = 1u << 28;
inline constexpr uint32_t QYS_ENV_EXPORT_DEBUG = 1u << 27;
inline constexpr uint32_t QYS_ENV_DUMP_DATA = 1u << 26;
inline constexpr uint32_t QYS_ENV_ALWAYS_DISCONNECT = 1u << 25;
inline constexpr uint32_t QYS_ENV_BATCH_USE = 1u << 24;
inline constexpr uint32_t QYS_ENV_CNX_WAIT_ENABLE = 1u << 23;
inline constexpr uint32_t QYS_ENV_WHLOG_ENABLE = 1u << 22;

// Program-kind bits.
inline constexpr uint32_t QYS_PGM_USE_JDBC = 1u << 30;
inline constexpr uint32_t QYS_PGM_EXPORT_SERVER = 1u << 29;
inline constexpr uint32_t QYS_PGM_REGWITHGLB = 1u << 28;
inline constexpr uint32_t QYS_PGM_AGENT_MODE = 1u << 27;
inline constexpr uint32_t QYS_PGM_POP3_CLIENT = 1u << 26;

// 0 when the variable's value (or the default) is "Y" or "YES" in any case, else 59.
int getEnvFlag(const char* name, const char* dflt);
// The setting's whole number; unset or 0 gives the default, and a text that is no whole
// number in the setting's range is refused with a trace and the default used.
int32_t getEnvInteger(const qfn::IntSetting& setting);
const char* getEnvString(const char* name, const char* dflt);

class JQGlobalParameters : public JQStorage {
 public:
  explicit JQGlobalParameters(const char* program);
  virtual ~JQGlobalParameters();
  JQGlobalParameters(const JQGlobalParameters&) = delete;
  JQGlobalParameters& operator=(const JQGlobalParameters&) = delete;

  bool needDumpData(const char* object) const;
  int waitForTermination();
  int postTerminationNotice(uint32_t code);

  const char* getNodeName() const { return nodeName_.c_str(); }
  void setNodeName(const char* name) { nodeName_ = name ? name : ""; }
  time_t getStartTime() const { return startTime_; }
  uint32_t getEnvFlags() const { return envFlags_; }
  uint32_t getProgramFlags() const { return programFlags_; }
  int32_t getClientStatusTimeout() const { return clientStatusTimeout_; }
  int32_t getServerStatusTimeout() const { return serverStatusTimeout_; }
  int32_t getErrorValidTime() const { return errorValidTime_; }
  int32_t getMaxErrors() const { return maxErrors_; }
  int32_t getMaxNodes() const { return maxNodes_; }
  int32_t getQueueLength() const { return queueLength_; }
  int32_t getExportThreads() const { return exportThreads_; }
  int32_t getCnxPoolSize() const { return cnxPoolSize_; }
  int32_t getCnxWait() const { return cnxWait_; }
  int32_t getRegChkInitWait() const { return regChkInitWait_; }
  int32_t getRegChkWait() const { return regChkWait_; }
  int32_t getStatusCheck() const { return statusCheck_; }
  int32_t getWellKnownPort() const { return wellKnownPort_; }
  const char* getWellKnownHostName() const { return wellKnownHostName_; }
  const char* getDataSourceName() const { return dataSourceName_; }
  const char* getDbAtHost() const { return dbAtHost_; }
  const char* getDbms() const { return dbms_; }
  const char* getQuarbaseCodePage() const { return dbCodePage_; }
  const char* getNLSLang() const { return nlsLang_; }
  const char* getWarehouseServerList() const { return warehouseServerList_; }
  const char* getSignalSetting() const { return signalSetting_; }
  const char* getJavaArgs() const { return javaArgs_; }
  const char* getClassPath() const { return classPath_; }
  const char* getJniVerbose() const { return jniVerbose_; }
  const char* getJniCheck() const { return jniCheck_; }
  const char* getJdbcDriver() const { return jdbcDriver_; }
  const char* getJdbcUrlPrefix() const { return jdbcUrlPrefix_; }
  const char* getJdbcUrl() const { return jdbcUrl_; }
  const char* getDbServer() const { return dbServer_; }
  const char* getDbPort() const { return dbPort_; }
  int32_t getCleanupWait() const { return cleanupWait_; }
  int32_t getRateWait() const { return rateWait_; }
  int32_t getExportLimit() const { return exportLimit_; }
  int32_t getYozInterval() const { return yozInterval_; }
  int32_t getPop3Interval() const { return pop3Interval_; }
  int32_t getYozHour() const { return yozHour_; }
  const char* getYozEmailAddress() const { return yozEmailAddress_; }
  const char* getSmtpServer() const { return smtpServer_; }
  const char* getYozCustomerId() const { return yozCustomerId_; }
  const char* getPop3UserId() const { return pop3UserId_; }
  // Never traced.
  const char* getPop3Password() const { return pop3Password_; }
  int32_t getHistRetention() const { return histRetention_; }
  int32_t getTotalHistMaxSize() const { return totalHistMaxSize_; }
  int32_t getHistSizeEvalInterval() const { return histSizeEvalInterval_; }
  const char* getDebugObjectName() const { return debugObjectName_; }
  const char* getHistDir() const { return histDir_; }
  // Seconds a line-protocol conversation waits for its peer.
  int32_t getSocketTimeout() const { return socketTimeout_; }

  // QYS_YOZEMAIL: every export request leaves as a notification mail.
  bool isYOZEMailMode() const { return envFlags_ & QYS_ENV_YOZEMAIL; }
  bool alwaysDisconnect() const { return envFlags_ & QYS_ENV_ALWAYS_DISCONNECT; }
  bool isBatchUse() const { return envFlags_ & QYS_ENV_BATCH_USE; }
  bool useJDBC() const { return programFlags_ & QYS_PGM_USE_JDBC; }
  bool isExportServer() const { return programFlags_ & QYS_PGM_EXPORT_SERVER; }
  bool isAgentMode() const { return programFlags_ & QYS_PGM_AGENT_MODE; }
  bool isRegWithGLB() const { return programFlags_ & QYS_PGM_REGWITHGLB; }
  bool isPop3Client() const { return programFlags_ & QYS_PGM_POP3_CLIENT; }
  void setUseJDBC() { programFlags_ |= QYS_PGM_USE_JDBC; }
  void setWarehouseServer() { programFlags_ |= QYS_PGM_EXPORT_SERVER; }
  void setRegWithGLB() { programFlags_ |= QYS_PGM_REGWITHGLB; }
  void setAgentMode() { programFlags_ |= QYS_PGM_AGENT_MODE; }
  void setPop3Client() { programFlags_ |= QYS_PGM_POP3_CLIENT; }

 private:
  void readJdbcSettings();

  std::string nodeName_;
  time_t startTime_ = 0;
  uint32_t envFlags_ = 0;
  uint32_t programFlags_ = 0;
  int32_t clientStatusTimeout_ = 0, errorValidTime_ = 0, maxErrors_ = 0, maxNodes_ = 0;
  int32_t queueLength_ = 0, exportThreads_ = 0, cnxPoolSize_ = 0, cnxWait_ = 0;
  int32_t regChkInitWait_ = 0, regChkWait_ = 0, statusCheck_ = 0, wellKnownPort_ = 0;
  const char* wellKnownHostName_ = nullptr;
  const char* dataSourceName_ = nullptr;
  const char* dbAtHost_ = nullptr;
  const char* dbms_ = nullptr;
  const char* dbCodePage_ = nullptr;
  const char* nlsLang_ = nullptr;
  const char* warehouseServerList_ = nullptr;
  const char* signalSetting_ = nullptr;
  const char* javaArgs_ = nullptr;
  const char* classPath_ = nullptr;
  const char* jniVerbose_ = nullptr;
  const char* jniCheck_ = nullptr;
  const char* jdbcDriver_ = nullptr;
  const char* jdbcUrlPrefix_ = nullptr;
  const char* jdbcUrl_ = nullptr;
  const char* dbServer_ = nullptr;
  const char* dbPort_ = nullptr;
  int32_t serverStatusTimeout_ = 0, cleanupWait_ = 0, rateWait_ = 0;
  std::string ownedString_;
  int32_t exportLimit_ = 0, yozInterval_ = 0, pop3Interval_ = 0, yozHour_ = 0;
  const char* yozEmailAddress_ = nullptr;
  const char* smtpServer_ = nullptr;
  const char* yozCustomerId_ = nullptr;
  const char* pop3UserId_ = nullptr;
  const char* pop3Password_ = nullptr;
  std::mutex termMutex_;
  std::condition_variable termCondition_;
  uint32_t termCode_ = 0;
  uint32_t termPosted_ = 0;
  int32_t histRetention_ = 0, totalHistMaxSize_ = 0, histSizeEvalInterval_ = 0;
  char debugObjectName_[64] = {};
  const char* histDir_ = nullptr;
  std::string jdbcUrlText_;
  int32_t socketTimeout_ = 0;
};

extern JQGlobalParameters* TheGlobalParms;
int initGlobalParms(const char* program = nullptr);
int termGlobalParms();
