// The manager's start: log settings each time, the engine set up once per process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gnxhost/snmp_comm.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost_manager/snmp_mgr_init.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "qfn/settings.h"

namespace gnxhost {
namespace {

const qfn::TextSetting kLogLevel{"SNMP_MGR_LOG_LEVEL", nullptr,
                                 "SNMP manager log categories: 1 error, 2 trace, 4 dump"};
const qfn::TextSetting kLogFile{"SNMP_MGR_LOG_FILE", nullptr, "SNMP manager log file"};

void LogFormatted(int type, const char* format, int32_t value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value);
  plfmSnmpLogMessage(type, text);
}

void HostLog(int level, const char* text) { plfmSnmpLogMessage(level, text); }

// The manager names OIDs only by their numbers.
char* NumericName(const snmpContainer* oid) {
  char* text = snmp_oid_to_string(oid);
  if (!text) return nullptr;
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  if (copy) std::strcpy(copy, text);
  snmp_free_text(text);
  return copy;
}

// The manager holds no MIB of its own.
int32_t NoObjectInfo(const snmpContainer*, snmpObjectInfo*) { return SNMP_MGR_MISMATCH; }

void ReadLogSettings() {
  if (const char* level = qfn::ReadSetting(kLogLevel)) {
    const auto number = qfn::ParseInteger(level, INT32_MIN, INT32_MAX);
    const int32_t value = number ? static_cast<int32_t>(*number) : 0;
    if (value < 0 || value > 7) {
      plfmSnmpLogMessage(SNMP_LOG_ERROR,
                         "Invalid value for SNMP_MGR_LOG_LEVEL env var, using default: "
                         "SNMP_LOG_NONE");
      plfmSnmpForceLogLevel(0);
    } else {
      plfmSnmpForceLogLevel(value);
    }
    LogFormatted(SNMP_LOG_TRACE, "SNMP_MGR_LOG_LEVEL set to %d", value);
  }
  if (const char* file = qfn::ReadSetting(kLogFile)) {
    plfmSnmpSetLogFile(file);
    char text[4200];
    std::snprintf(text, sizeof text, "SNMP_MGR_LOG_FILE set to '%s'", file);
    plfmSnmpLogMessage(SNMP_LOG_TRACE, text);
  }
}

int32_t SetUpEngine() {
  snmpHostCallbacks host{};
  host.plfmSnmpLogMessage = HostLog;
  host.snmp_oid_to_name_string = NumericName;
  host.snmp_mib_get_object_info = NoObjectInfo;
  snmp_register_host(&host);
  int32_t rc = snmp_init_vortrap();
  if (rc != 0) {
    LogFormatted(SNMP_LOG_ERROR, "Error initializing SNMP engine. RC is %d\n", rc);
    return SNMP_MGR_ENGINE_FAILED;
  }
  if ((rc = snmp_init_framework_mib()) != 0) {
    LogFormatted(SNMP_LOG_ERROR, "Error initializing SNMP framework MIB. RC is %d\n", rc);
    return SNMP_MGR_ENGINE_FAILED;
  }
  if ((rc = snmp_comm_init(3)) != 0) {
    LogFormatted(SNMP_LOG_ERROR, "Error initializing SNMP communication. RC is %d\n", rc);
    return SNMP_MGR_ENGINE_FAILED;
  }
  snmpEngineConfig config{};
  if ((rc = get_my_engineID(config.engine_id, &config.engine_id_length)) != 0) {
    LogFormatted(SNMP_LOG_ERROR, "Error obtaining local engineID: RC = %d", rc);
    return snmpReturnCodeCheck(rc);
  }
  config.flags = 3;
  config.learning = 1;
  config.max_message_size = 8192;
  config.boots = 1;
  if ((rc = snmp_engine_configure(&config)) != 0) {
    LogFormatted(SNMP_LOG_ERROR, "Error setting local engine data: RC = %d", rc);
    return snmpReturnCodeCheck(rc);
  }
  return SNMP_MGR_OK;
}

// Once per process; a failed set-up is tried again by the next call.
int32_t SetUpEngineOnce() {
  static std::mutex lock;
  static bool done = false;
  std::lock_guard<std::mutex> guard(lock);
  if (done) return SNMP_MGR_OK;
  const int32_t rc = SetUpEngine();
  done = rc == SNMP_MGR_OK;
  return rc;
}

}  // namespace

int32_t snmpInitialize(int32_t functionsRequested, const char* configFileName,
                       snmpConfigEntry** configList) {
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "Entering snmpInitialize");
  ReadLogSettings();
  int32_t rc = SNMP_MGR_OK;
  if (functionsRequested != 0) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "functionsRequested is not zero");
    rc = SNMP_MGR_OUT_OF_RANGE;
  } else if (!configFileName) {
    plfmSnmpLogMessage(SNMP_LOG_TRACE,
                       "configFileName is NULL, so no config file processing will be performed");
  } else if (!configList) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "configList is required when configFileName is not NULL");
    rc = SNMP_MGR_MISSING_ARGUMENT;
  } else {
    rc = plfmSnmpSetupConfiguration(configFileName, configList);
  }
  if (rc == SNMP_MGR_OK) rc = SetUpEngineOnce();
  if (rc != SNMP_MGR_OK && configList && configFileName) {
    // A failed start hands out no list.
    plfmSnmpReleaseConfiguration(*configList);
    *configList = nullptr;
  }
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "Exiting snmpInitialize");
  return rc;
}

int32_t snmpTerminate(snmpConfigEntry* headEntry) {
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "Entering snmpTerminate");
  int32_t rc = SNMP_MGR_OK;
  if (!headEntry) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "headEntry is NULL");
    rc = SNMP_MGR_MISSING_ARGUMENT;
  }
  plfmSnmpReleaseConfiguration(headEntry);
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "Exiting snmpTerminate");
  plfmSnmpSetLogFile(nullptr);
  return rc;
}

}  // namespace gnxhost
