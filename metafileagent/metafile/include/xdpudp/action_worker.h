// An action worker: one thread that carries out action requests of one type (the
// runtime's xdpudp/action_workers.h runs it). Application deletion tells the SNMP
// worker of an SNMP source to end through it.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/atomic_field.h"

struct DCHcomm;
struct DP_Anchor;
struct ActionEntry;
struct SNMPWorkerTaskExtension;

// ActionWorkerStatus values.
enum {
  AWstarting = 0,
  AWidle = 1,
  AWassigned = 2,
  AWbusy = 3,
  AWshutdown = 5,
  AWerror = 6,
};
// Status of a worker asked to end; the worker loops until it reads it.
enum { QAVP_ACTION_WORKER_SHUTDOWN = AWshutdown };

struct ActionWorkerTaskEntry {
  ActionWorkerTaskEntry* pNext;  // next worker of the anchor's chain pAW
  DCHcomm* pDCHcomm;
  DP_Anchor* pDPAB;
  ActionEntry* CurrentAction;
  // The worker holds the mutex except while it waits for work on the condition.
  qth::pthread_mutex_t WorkerMutex;
  qth::pthread_cond_t WorkerCondition;
  BSS1_Lock WorkerLock;
  xdpudp::AtomicField<int32_t> ActionWorkerStatus;
  int32_t ActionWorkerType;
  xdpudp::AtomicField<int16_t> EnableActionLogging;
  int16_t TrapMisses;  // TRAPEMIT requests of this worker that matched no source
  // An SNMP worker's extension (the SNMP provider's xdpudp/snmp_agents.h), else null.
  SNMPWorkerTaskExtension* pWorkerTaskExtension;
};
