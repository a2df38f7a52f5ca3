/*
 * Counts the holds on a worker's extension so that the worker's end can wait for them. Take adds
 * one under the caller's GlobalActionTaskLock, Release takes that lock itself to subtract one, and
 * WaitForWorkerUses polls the same count until it is zero.
 */
#include "worker_use.h"

#include <chrono>
#include <thread>

#include "lock_hold.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_agents.h"

namespace xdpudp::snmp {

bool WorkerUse::Take(DP_Anchor* anchor, ActionWorkerTaskEntry* worker) {
  Release();
  SNMPWorkerTaskExtension* extension = worker != nullptr ? worker->pWorkerTaskExtension : nullptr;
  if (extension == nullptr) return false;
  ++extension->Users;
  anchor_ = anchor;
  extension_ = extension;
  return true;
}

void WorkerUse::Release() {
  // Lets the destructor follow an explicit Release without subtracting twice.
  if (extension_ == nullptr) return;
  Hold hold(&anchor_->GlobalActionTaskLock);
  --extension_->Users;
  extension_ = nullptr;
}

ActionWorkerTaskEntry* NextWorker(DP_Anchor* anchor, const ActionWorkerTaskEntry* after,
                                  SNMPWorkerTaskExtension** extension) {
  Hold hold(&anchor->GlobalActionTaskLock);
  ActionWorkerTaskEntry* next = after == nullptr ? anchor->pAW : after->pNext;
  *extension = next != nullptr ? next->pWorkerTaskExtension : nullptr;
  return next;
}

bool IsChained(const DP_Anchor* anchor, const ActionWorkerTaskEntry* worker) {
  for (const ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext)
    if (w == worker) return true;
  return false;
}

void WaitForWorkerUses(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  // A hold lasts one start or stop, so a short poll is enough.
  for (;;) {
    {
      Hold hold(&anchor->GlobalActionTaskLock);
      // The lock is given up before the sleep; otherwise Release could never get in to lower the
      // count.
      if (extension->Users == 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace xdpudp::snmp
