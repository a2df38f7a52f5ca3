// A hold on an SNMP worker that a start or stop handled on another worker's thread is
// using: the worker's end frees neither the worker entry nor its extension while a hold
// is out, so a start that joins a serving worker, or a stop of its collection, may meet
// that worker's end.
#pragma once

struct DP_Anchor;
struct ActionWorkerTaskEntry;
struct SNMPWorkerTaskExtension;

namespace xdpudp::snmp {

class WorkerUse {
 public:
  WorkerUse() = default;
  ~WorkerUse() { Release(); }
  WorkerUse(const WorkerUse&) = delete;
  WorkerUse& operator=(const WorkerUse&) = delete;

  // Takes the hold on a worker of the anchor's chain; the caller holds
  // GlobalActionTaskLock. false, and no hold, for a worker without its extension.
  bool Take(DP_Anchor* anchor, ActionWorkerTaskEntry* worker);
  // Gives the hold back. It takes GlobalActionTaskLock: the caller holds none of the
  // locks that come after it.
  void Release();
  // The worker's extension as it was when the hold was taken (the worker may have let
  // go of it since, on its way out).
  SNMPWorkerTaskExtension* extension() const { return extension_; }

 private:
  DP_Anchor* anchor_ = nullptr;
  SNMPWorkerTaskExtension* extension_ = nullptr;
};

// The worker after `after` in the anchor's chain (the first for null) and, in *extension,
// its extension as it is then, both read under GlobalActionTaskLock, which the caller does
// not hold. A walk that uses the extensions holds GlobalNodeInterestLock throughout: a
// worker's end frees its agents under that lock, and the worker and extension after them.
ActionWorkerTaskEntry* NextWorker(DP_Anchor* anchor, const ActionWorkerTaskEntry* after,
                                  SNMPWorkerTaskExtension** extension);

// true when the worker is in the anchor's chain; the caller holds GlobalActionTaskLock.
bool IsChained(const DP_Anchor* anchor, const ActionWorkerTaskEntry* worker);

// The worker's end, once it is out of the chain (no new hold can be taken): returns when
// the holds taken before are all given back.
void WaitForWorkerUses(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension);

}  // namespace xdpudp::snmp
