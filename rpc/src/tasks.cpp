// Tasks and mutexes: runtime tasks over the threads layer, run inside a fault
// frame, and the two numbered runtime locks.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace {

// Starts threads that run a caller's function inside a fault frame, and wraps the mutexes the
// runtime uses. A creator fills one allocated record and hands it to the new thread, which stores
// it under a thread-specific key whose destructor frees it at thread exit. The key and the initial
// thread's handle live in a process-wide block reached through Tasks(). QRPR0_Lock and
// QRPR0_Unlock map a number to the client or server mutex and must be paired with the same number.
struct TaskRecord {
  void (*function)(void*);
  void* argument;
  uint32_t size;
  uint32_t stack;
  uint32_t started;
  // the argument copy follows
};

// Shared by the process and filled once by NewTaskPAB; initial is the thread that ran that
// initializer.
struct TaskPAB {
  qrp::Defaults** defaults;
  qth::pthread_key_t key;
  qth::pthread_t initial;
};

void TaskFree(void* value) { free(value); }

void NewTaskPAB(void* block) {
  auto* pab = static_cast<TaskPAB*>(block);
  pab->defaults = QRP0_Defaults();
  // Registering TaskFree as the destructor is what releases a task's record, so nothing else may
  // free it once the task has stored it.
  qth::pthread_key_create(&pab->key, TaskFree);
  pab->initial = qth::pthread_self();
}

BSS1_Descriptor g_tasks = {sizeof(TaskPAB), NewTaskPAB, nullptr, 0, nullptr};

TaskPAB* Tasks() {
  return static_cast<TaskPAB*>(BSS1_ResolveProcess(&g_tasks, __FILE__, __LINE__));
}

void* Task(void* argument) {
  RAS1_DECLARE("QRP");
  auto* record = static_cast<TaskRecord*>(argument);
  // Stored before the function runs, so the record is released at thread exit whichever way the
  // function ends.
  qth::pthread_setspecific(Tasks()->key, record);
  record->started = 0;
  // A fault ends this task only.
  status__t st = PFM1_Run([&] { record->function(record->argument); });
  // A fault is traced and then swallowed: the thread returns normally and its creator is not told.
  if (st != 0) RAS1_TRACE(RAS1_STATE, "task ended by fault %08lX\n", static_cast<unsigned long>(st));
  return nullptr;
}

}  // namespace

extern "C" qth::pthread_t QRPT0_InitialThread(void) { return Tasks()->initial; }

// Creates a task and returns its handle, or 0 with a status on failure. With a nonzero size the
// argument is copied; with size 0 the pointer is passed on, and what it refers to must stay valid
// while the task uses it.
extern "C" qth::pthread_t QRPT0_TaskCreate(void (*function)(void*), void* argument, uint32_t size,
                                           uint32_t stack, uint32_t, uint32_t, void*,
                                           status__t* status) {
  RAS1_DECLARE("QRP");
  // Called for its effect: the process block is resolved by the creating thread, before the new
  // task needs its key.
  Tasks();
  // The record and the argument copy share one allocation, so a single free releases both.
  auto* record = static_cast<TaskRecord*>(calloc(1, sizeof(TaskRecord) + size));
  if (record == nullptr) {
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, 0x030A0001);
    return 0;
  }
  record->size = size;
  if (size != 0) {
    // Adding 1 to the record pointer gives the first byte after the record, where the copy is
    // kept.
    memcpy(record + 1, argument, size);
    record->argument = record + 1;
  } else {
    record->argument = argument;
  }
  record->function = function;
  record->stack = stack;
  // The task runs detached on the stack its creator asked for; a size the threads layer
  // cannot give (0, or below its minimum) leaves the layer's own.
  qth::pthread_t thread = 0;
  qth::pthread_attr_t attributes = 0;
  int rc = qth::pthread_attr_init(&attributes);
  // Each step runs only if the previous one succeeded, so rc ends up holding the first failure.
  if (rc == 0 && stack >= qth::kMinimumStackSize)
    rc = qth::pthread_attr_setstacksize(&attributes, stack);
  // From a successful create onward the record belongs to the new thread, which may already have
  // finished and freed it, so it is not touched here again.
  if (rc == 0) rc = qth::pthread_create_6201(&thread, &attributes, Task, record);
  qth::pthread_attr_destroy(&attributes);
  if (rc != 0) {
    RAS1_TRACE(RAS1_DETAIL, "pthread_create failed: status=%d, errno=%d\n", rc, errno);
    *status = QRP0_Code(&RAS1__EPB_, __LINE__, 0x030A000D);
    // No thread took over the record, so the creator still owns it.
    free(record);
    return 0;
  }
  *status = 0;
  return thread;
}

// Raises a fault when creation fails, so callers need no status check. The argument goes through
// with size 0 and is therefore not copied; the name is ignored.
extern "C" qth::pthread_t QRPR0_CreateTask(void (*function)(void*), const char*, void* argument) {
  status__t st = 0;
  qth::pthread_t task =
      QRPT0_TaskCreate(function, argument, 0, qrp::PacketBlock()->settings->stack_size, 0, 0,
                       nullptr, &st);
  if (st != 0) PFM1__Raise(st);
  return task;
}

extern "C" uint8_t QRPT0_TaskEqual(qth::pthread_t a, qth::pthread_t b) { return a == b ? 0xFF : 0; }
extern "C" qth::pthread_t QRPT0_TaskHandle(void) { return qth::pthread_self(); }
extern "C" void QRPT0_TaskSignal(void) {}
extern "C" void QRPT0_TaskName(qth::pthread_t, const char*, uint32_t) {}

extern "C" void QRPT0_MutexInit(qth::pthread_mutex_t* mutex) {
  qth::pthread_mutex_init(mutex, nullptr);
}
// Turns the threads layer's result around: 1 means the lock was taken and 0 means it failed.
extern "C" int QRPT0_MutexLock(qth::pthread_mutex_t* mutex) {
  return qth::pthread_mutex_lock(mutex) == 0 ? 1 : 0;
}
extern "C" void QRPT0_MutexUnlock(qth::pthread_mutex_t* mutex) { qth::pthread_mutex_unlock(mutex); }

extern "C" void QRPR0_Lock(int number, const char* file, int line) {
  RAS1_DECLARE("QRP");
  qrp::PacketPAB* pab = qrp::PacketBlock();
  // Zero selects the client mutex and every other number the server mutex; QRPR0_Unlock makes the
  // same choice.
  qth::pthread_mutex_t* mutex = number == 0 ? &pab->client_mutex : &pab->server_mutex;
  // The message appears only when all eight low trace bits are set.
  if ((RAS1_Sync(&RAS1__EPB_) & 0xFF) == 0xFF)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Locking mutex at %p\n       called from %s(%i)\n",
                static_cast<void*>(mutex), file, line);
  // The function has no result through which to report failure, so it aborts before a caller can
  // enter the guarded section without the lock.
  if (!QRPT0_MutexLock(mutex)) {
    RAS1_TRACE(RAS1_ERROR, "Can't get lock %d at %s\\%d\n", number, file, line);
    QRP0_Abort(&RAS1__EPB_, __LINE__, "Can't lock a mutex");
  }
}

extern "C" void QRPR0_Unlock(int number) {
  RAS1_DECLARE("QRP");
  qrp::PacketPAB* pab = qrp::PacketBlock();
  qth::pthread_mutex_t* mutex = number == 0 ? &pab->client_mutex : &pab->server_mutex;
  if ((RAS1_Sync(&RAS1__EPB_) & 0xFF) == 0xFF)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Unlocking mutex at %p\n", static_cast<void*>(mutex));
  QRPT0_MutexUnlock(mutex);
}

// Separates the three statuses that ask for an end (quit, stop and interrupt) from other faults.
extern "C" uint8_t QRPR0_TerminationFault(status__t status) {
  return (status == QRP1_STC_QUIT || status == QRP1_STC_STOP || status == QRP1_STC_INTERRUPT)
             ? 0xFF
             : 0;
}
