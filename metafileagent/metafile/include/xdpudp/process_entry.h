// Process entries: one per thread a data provider runs, chained to its anchor and
// counted in ProcessCount, which shutdown waits on.
#pragma once

#include <cstdint>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/atomic_field.h"
#include "xdpudp/exports.h"

struct DP_Anchor;
struct SourceEntry;
struct ProcessEntry;

// What a provider thread runs; each routine ends by releasing its own entry.
typedef void (*QAVP_TaskRoutine)(ProcessEntry* entry);

// ThreadControl values.
enum { QAVP_RUN_PROCESS = 0, QAVP_SHUTDOWN_PROCESS = 1 };

struct ProcessEntry {
  ProcessEntry* pNext;
  DP_Anchor* pDPAB;
  SourceEntry* pIOqueue;  // sources this task queued to the data-collector link
  QAVP_TaskRoutine TaskRoutine;
  void* TaskParm;  // the monitored source of a file, script or ODBC server
  qth::pthread_mutex_t TaskMutex;
  qth::pthread_cond_t TaskCondition;
  BSS1_Lock IOqueueLock;
  BSS1_Lock SignalLock;  // only while SignalLockActive
  BSS1_Lock TerminationLock;
  xdpudp::AtomicField<uint32_t> ThreadID;
  int16_t TaskDPtype;  // -1 for a task the whole provider shares
  xdpudp::AtomicField<int16_t> ThreadControl;
  int16_t SignalLockActive;
  // Set by a task while it may sleep on its TaskCondition for work queued to it (the
  // data-collector link): a queuer signals only then.
  xdpudp::AtomicField<int16_t> WaitsForWork;
  // The last source of pIOqueue (null when it is empty), under IOqueueLock: a queuer links
  // its source behind it without walking a queue that a hundred busy sources make long.
  SourceEntry* pIOqueueLast;
};

// A new entry, not chained, or null.
QAVENGINE_ENTRY ProcessEntry* QAVP_InitializeProcessEntry(DP_Anchor* anchor);
// Starts a detached thread that runs routine with a new entry appended to the anchor's
// process chain; with lockFirst the entry's TaskMutex is locked before the thread exists.
// 1 when the thread runs (*entryOut, when given, gets the entry), else 0 (*entryOut null).
QAVENGINE_ENTRY int QAVP_CreateProcess(DP_Anchor* anchor, int taskType, void* parm,
                                       QAVP_TaskRoutine routine, int lockFirst,
                                       ProcessEntry** entryOut);
// The thread body: records the thread's id in the entry and runs its routine.
void* QAVP_Task(void* entry);
// The chained entry of the calling thread, or null.
ProcessEntry* QAVP_LocateOwnProcessEntry(DP_Anchor* anchor);
// Unchains (when chained) and frees the entry and lowers ProcessCount.
QAVENGINE_ENTRY void QAVP_ReleaseProcessResources(DP_Anchor* anchor, ProcessEntry* entry);
