// Sessions of the SNMP manager: one agent each, with what its reports taught the manager
// (engine id, boots and time), the socket requests go out on, and the mutex and condition
// its waiting thread sleeps on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gnxhost_manager/snmp_mgr_config.h"

namespace gnxhost {

// Socket families as sessions record them.
enum : int32_t { SNMP_MGR_SOCKET_IPV4 = 2, SNMP_MGR_SOCKET_IPV6 = 23 };

struct snmpSessionRecord {
  snmpConfigEntry entry;  // a copy; its links are cleared
  uint32_t engineIdLength;
  uint8_t* engineId;  // owned; none until a discovery report
  int32_t engineBoots;
  int32_t engineTime;
  int socket;
  int32_t socketFamily;  // SNMP_MGR_SOCKET_IPV4 or SNMP_MGR_SOCKET_IPV6
  std::shared_ptr<std::condition_variable> responseCond;  // a notifier may hold it a moment longer
  std::unique_ptr<std::mutex> responseMutex;  // also guards engineId, boots and time
};

// Holds the session's response mutex (when it has one) while its engine fields are read or
// changed: requests of one session are built on many threads and reports change it on
// the receiver thread.
class snmpSessionEngineLock {
 public:
  explicit snmpSessionEngineLock(snmpSessionRecord& s) : mutex_(s.responseMutex.get()) {
    if (mutex_) mutex_->lock();
  }
  ~snmpSessionEngineLock() {
    if (mutex_) mutex_->unlock();
  }
  snmpSessionEngineLock(const snmpSessionEngineLock&) = delete;
  snmpSessionEngineLock& operator=(const snmpSessionEngineLock&) = delete;

 private:
  std::mutex* mutex_;
};

// A session handle refers to a reference to the record.
using snmpSession = snmpSessionRecord**;

// Builds a session from an entry (the third argument is ignored); starts the receiver
// thread once per process and waits until it has bound its sockets.
int32_t snmpBuildSession(const snmpConfigEntry* configEntry, snmpSession* session, void* unused);
int32_t snmpTerminateSession(snmpSession session);

// The socket the session's requests go out on, or -1.
int snmpGetSockFd(snmpSession session);

// Appends the engine id's text; logs the session as one dump.
void dumpEngineID(const uint8_t* engineId, uint32_t length, char* buffer, size_t size);
void dumpSession(snmpSession session);

}  // namespace gnxhost
