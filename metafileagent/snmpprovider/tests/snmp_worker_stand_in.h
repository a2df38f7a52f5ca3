// A stand-in for the SNMP worker routine (action worker type 3) while the provider has no
// worker task of its own: a started worker goes idle, takes the one request it is given,
// stays busy with it (as a collecting worker does) and ends when told to stop, leaving
// the anchor's worker chain. The requests it took are kept for the test, with their
// parameters copied at the time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/storage.h"

namespace snmp_test {

struct TakenRequest {
  ActionEntry* entry;
  std::string name;
  std::string owner;
  std::string parameter;
  bool autoStart;
};

class WorkerStandIn {
 public:
  WorkerStandIn() {
    std::lock_guard<std::mutex> hold(Lock());
    Taken().clear();
    QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
    hooks.SNMPWorkerTask = &WorkerStandIn::Run;
    QAVP_RegisterActionHooks(&hooks);
  }
  // The workers' threads outlive their chain entries for a moment (they free their entry
  // and their process entry last): they are waited for, so that none touches the anchor
  // once the test has released it.
  ~WorkerStandIn() {
    QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
    hooks.SNMPWorkerTask = nullptr;
    QAVP_RegisterActionHooks(&hooks);
    if (!WaitUntilAllEnded(30000)) {
      std::fprintf(stderr, "a stand-in SNMP worker did not end\n");
      std::abort();
    }
  }
  WorkerStandIn(const WorkerStandIn&) = delete;
  WorkerStandIn& operator=(const WorkerStandIn&) = delete;

  std::vector<TakenRequest> taken() {
    std::lock_guard<std::mutex> hold(Lock());
    return Taken();
  }

  // True once every worker that started has returned from its routine, its process entry
  // released; false when one still runs after ms.
  static bool WaitUntilAllEnded(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Running().load() > 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<TakenRequest>& Taken() {
    static std::vector<TakenRequest> taken;
    return taken;
  }
  static void SetStatus(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, int status) {
    BSS1_GetLock(&anchor->GlobalActionTaskLock);
    if (worker->ActionWorkerStatus != AWshutdown) worker->ActionWorkerStatus = status;
    BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  }

  static std::atomic<int>& Running() {
    static std::atomic<int> running{0};
    return running;
  }

  static void Run(ProcessEntry* self) {
    ++Running();
    auto* worker = static_cast<ActionWorkerTaskEntry*>(self->TaskParm);
    DP_Anchor* anchor = self->pDPAB;
    qth::pthread_mutex_lock(&worker->WorkerMutex);
    SetStatus(anchor, worker, AWidle);
    bool took = false;
    while (worker->ActionWorkerStatus != AWshutdown && anchor->ShutdownInProgress == 0 &&
           self->ThreadControl != QAVP_SHUTDOWN_PROCESS) {
      if (!took && worker->CurrentAction != nullptr) {
        ActionEntry* entry = worker->CurrentAction;
        {
          std::lock_guard<std::mutex> hold(Lock());
          Taken().push_back({entry, entry->ActionName != nullptr ? entry->ActionName : "",
                             entry->ActionOwner != nullptr ? entry->ActionOwner : "",
                             entry->ActionParm != nullptr ? entry->ActionParm : "",
                             entry->AutoStartEntry != 0});
        }
        SetStatus(anchor, worker, AWbusy);
        took = true;
      }
      QAV0_ConditionTimedWait(&worker->WorkerCondition, &worker->WorkerMutex, 1);
    }
    qth::pthread_mutex_unlock(&worker->WorkerMutex);
    bool chained = false;
    BSS1_GetLock(&anchor->GlobalActionTaskLock);
    for (ActionWorkerTaskEntry** link = &anchor->pAW; *link != nullptr; link = &(*link)->pNext)
      if (*link == worker) {
        *link = worker->pNext;
        chained = true;
        break;
      }
    BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
    if (chained || worker->ActionWorkerStatus == AWshutdown) {
      qth::pthread_cond_destroy(&worker->WorkerCondition);
      qth::pthread_mutex_destroy(&worker->WorkerMutex);
      BSS1_DestroyLock(&worker->WorkerLock);
      QAV0_FreeStorage(&worker);
    }
    QAVP_ReleaseProcessResources(anchor, self);
    --Running();
  }
};

}  // namespace snmp_test
