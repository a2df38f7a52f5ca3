// Sessions: a copy of the agent's entry, what reports taught the manager about the agent,
// and the mutex and condition its waiter sleeps on.
#include <cstdlib>
#include <cstring>
#include <new>

#include "call_trace.h"
#include "gnxhost_manager/snmp_mgr_queue.h"
#include "gnxhost_manager/snmp_mgr_session.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "manager_state.h"

namespace gnxhost {

int32_t snmpBuildSession(const snmpConfigEntry* configEntry, snmpSession* session, void*) {
  CallTrace trace("snmpBuildSession");
  int32_t rc = SNMP_MGR_OK;
  if (!configEntry)
    rc = LogResult(SNMP_LOG_ERROR, "configEntry is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!session) rc = LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  const int32_t started = snmpStartReceiver();
  if (rc != SNMP_MGR_OK) return rc;
  if (started != SNMP_MGR_OK) return started;
  auto* record = new (std::nothrow) snmpSessionRecord{};
  auto** handle = record ? new (std::nothrow) snmpSessionRecord*(record) : nullptr;
  if (!handle) {
    delete record;
    return LogResult(SNMP_LOG_ERROR, "Could not allocate storage for the session",
                     SNMP_MGR_NO_MEMORY);
  }
  record->responseMutex.reset(new (std::nothrow) std::mutex);
  if (!record->responseMutex) {
    delete record;
    delete handle;
    return LogResult(SNMP_LOG_ERROR, "snmpDataResponseMutex malloc failure",
                     SNMP_MGR_MISSING_ARGUMENT);
  }
  record->responseCond.reset(new (std::nothrow) std::condition_variable);
  if (!record->responseCond) {
    delete record;
    delete handle;
    return LogResult(SNMP_LOG_ERROR, "snmpDataResponseCond malloc failure",
                     SNMP_MGR_MISSING_ARGUMENT);
  }
  std::memcpy(&record->entry, configEntry, sizeof record->entry);
  record->entry.previous = record->entry.next = nullptr;
  const ManagerSockets& sockets = Sockets();
  record->socketFamily = sockets.preferredFamily.load();
  record->socket =
      record->socketFamily == SNMP_MGR_SOCKET_IPV4 ? sockets.ipv4.load() : sockets.ipv6.load();
  *session = handle;
  const int level = plfmSnmpLogLevel();
  if (level == 4 || level == 7) dumpSession(handle);
  return SNMP_MGR_OK;
}

int32_t snmpTerminateSession(snmpSession session) {
  CallTrace trace("snmpTerminateSession");
  if (!session) return LogResult(SNMP_LOG_ERROR, "snmpSession is NULL", SNMP_MGR_MISSING_ARGUMENT);
  snmpSessionRecord* record = *session;
  if (record) {
    std::free(record->engineId);
    // The copied entry may hold passwords and keys.
    volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(&record->entry);
    for (size_t i = 0; i < sizeof record->entry; ++i) bytes[i] = 0;
  }
  delete record;
  delete session;
  return SNMP_MGR_OK;
}

int snmpGetSockFd(snmpSession session) {
  if (!session || !*session) {
    plfmSnmpLogMessage(SNMP_LOG_ERROR, "snmpSession is NULL");
    return -1;
  }
  return (*session)->socket;
}

}  // namespace gnxhost
