// The sampler's scheduling groups: samples of one interval share a group, groups are kept
// in ascending order of interval, and groups of commensurate intervals share due times so
// that one snapshot serves them all. Times are milliseconds of the time-of-day clock,
// handed in by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/hresult.h"
#include "src/sample.h"

namespace qwdc {

struct SampleGroup {
  std::vector<CSample*> slots;  // null where a sample left
  size_t live = 0;
  int64_t intervalMs = 0;
  int64_t due = 0;
  bool dueMark = false;
  bool global = false;  // follows the global interval
};

class SampleSchedule {
 public:
  static constexpr int64_t kUnlimited = -1;
  static constexpr int64_t kTolerance = 100;  // ms a group may be early and still join

  explicit SampleSchedule(int64_t globalIntervalMs) : globalIntervalMs_(globalIntervalMs) {}

  // Puts the sample into the group of its interval (0: the global group), a new group
  // placed in order and aligned with the others when there is none.
  void Place(CSample* sample, int64_t now);
  // Takes the sample out of its group, deleting a group left empty; false when it is in
  // none.
  bool Remove(CSample* sample);
  // Moves the sample to the group of seconds and sets its interval; E_FAIL when it is in
  // no group.
  HRESULT ChangeInterval(CSample* sample, uint32_t seconds, int64_t now);
  // The global group follows the new interval, moved to keep the order and aligned.
  void ChangeGlobalInterval(int64_t intervalMs, int64_t now);

  // The time to wait until the next group is due (kUnlimited without groups or while
  // paused). Groups past due are marked due and their due times moved to the first period
  // boundary after now, skipping missed periods. A clock set back moves every due time by
  // as much, so that groups stay due at the same distances. A wait that would wake less
  // than half the smallest interval after the last sampling is that half at least.
  int64_t ComputeWait(int64_t now, bool paused);
  // The samples of the due groups (marked, or due within the tolerance), in group and
  // slot order, their processed marks cleared; the groups' next due times follow.
  std::vector<CSample*> CollectDue(int64_t samplingTime);

  const std::vector<SampleGroup>& groups() const { return groups_; }
  int64_t globalIntervalMs() const { return globalIntervalMs_; }

 private:
  SampleGroup* GroupOf(int64_t intervalMs);
  void AddToGroup(CSample* sample, int64_t intervalMs, int64_t now);
  bool TakeOut(CSample* sample, int64_t intervalMs);
  void Align(size_t position, int64_t now);
  void ShiftAll(int64_t delta);

  std::vector<SampleGroup> groups_;
  int64_t globalIntervalMs_;
  int64_t smallestInterval_ = 0;
  int64_t lastSampling_ = INT64_MIN / 2;
  int64_t lastWaitComputation_ = INT64_MIN / 2;
};

// The snapshot's item list for the due samples: the distinct object indexes of the valid
// samples that collect, in order, separated by blanks; " Costly" after them with costly.
std::string SnapshotItems(const std::vector<CSample*>& samples, bool costly);

}  // namespace qwdc
