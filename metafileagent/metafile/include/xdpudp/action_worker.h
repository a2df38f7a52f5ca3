// The action worker task that serves an SNMP source, as application deletion reads it;
// the runtime's action code adds the members it works with.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qth/pthread.h"

// Status of a worker asked to end; the worker loops until it reads it.
enum { QAVP_ACTION_WORKER_SHUTDOWN = 5 };

struct SNMPWorkerTaskExtension;

struct ActionWorkerTaskEntry {
  BSS1_Lock EntryLock;  // guards Status
  int32_t Status;
  qth::pthread_mutex_t TaskMutex;
  qth::pthread_cond_t TaskCondition;
  ActionWorkerTaskEntry* pNext;                   // the anchor's chain pFirstAWTE
  SNMPWorkerTaskExtension* pWorkerTaskExtension;  // of an SNMP worker, else null
};
