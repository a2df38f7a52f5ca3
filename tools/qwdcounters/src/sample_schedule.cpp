#include "src/sample_schedule.h"

#include <algorithm>
#include <set>

#include "src/text_convert.h"

namespace qwdc {

SampleGroup* SampleSchedule::GroupOf(int64_t intervalMs) {
  for (auto& group : groups_)
    if (intervalMs == 0 ? group.global : (!group.global && group.intervalMs == intervalMs))
      return &group;
  return nullptr;
}

void SampleSchedule::AddToGroup(CSample* sample, int64_t intervalMs, int64_t now) {
  if (SampleGroup* group = GroupOf(intervalMs)) {
    group->slots.push_back(sample);
    ++group->live;
    return;
  }
  SampleGroup group;
  group.global = intervalMs == 0;
  group.intervalMs = group.global ? globalIntervalMs_ : intervalMs;
  group.slots.push_back(sample);
  group.live = 1;
  auto at = std::find_if(groups_.begin(), groups_.end(), [&](const SampleGroup& other) {
    return other.intervalMs >= group.intervalMs;
  });
  size_t position = static_cast<size_t>(at - groups_.begin());
  groups_.insert(at, std::move(group));
  Align(position, now);
}

void SampleSchedule::Place(CSample* sample, int64_t now) {
  AddToGroup(sample, static_cast<int64_t>(sample->interval()) * 1000, now);
}

void SampleSchedule::Align(size_t position, int64_t now) {
  SampleGroup& group = groups_[position];
  int64_t a = group.intervalMs;
  const SampleGroup* multiple = nullptr;
  const SampleGroup* divisor = nullptr;
  for (size_t i = groups_.size(); i-- > 0;) {
    if (i == position) continue;
    const SampleGroup& other = groups_[i];
    if (other.intervalMs >= a) {
      if (a > 0 && other.intervalMs % a == 0) multiple = &other;
      continue;
    }
    if (multiple) break;
    if (other.intervalMs > 0 && a % other.intervalMs == 0) {
      divisor = &other;
      break;
    }
  }
  group.due = multiple ? multiple->due : divisor ? divisor->due : now;
}

bool SampleSchedule::TakeOut(CSample* sample, int64_t intervalMs) {
  SampleGroup* group = GroupOf(intervalMs);
  if (!group) return false;
  auto slot = std::find(group->slots.begin(), group->slots.end(), sample);
  if (slot == group->slots.end()) return false;
  *slot = nullptr;
  if (--group->live == 0) groups_.erase(groups_.begin() + (group - groups_.data()));
  return true;
}

bool SampleSchedule::Remove(CSample* sample) {
  return TakeOut(sample, static_cast<int64_t>(sample->interval()) * 1000);
}

HRESULT SampleSchedule::ChangeInterval(CSample* sample, uint32_t seconds, int64_t now) {
  if (!TakeOut(sample, static_cast<int64_t>(sample->interval()) * 1000)) return E_FAIL;
  AddToGroup(sample, static_cast<int64_t>(seconds) * 1000, now);
  sample->setInterval(seconds);
  return S_OK;
}

void SampleSchedule::ChangeGlobalInterval(int64_t intervalMs, int64_t now) {
  globalIntervalMs_ = intervalMs;
  auto global = std::find_if(groups_.begin(), groups_.end(),
                             [](const SampleGroup& group) { return group.global; });
  if (global == groups_.end()) return;
  SampleGroup moved = std::move(*global);
  groups_.erase(global);
  moved.intervalMs = intervalMs;
  auto at = std::find_if(groups_.begin(), groups_.end(),
                         [&](const SampleGroup& other) { return other.intervalMs >= intervalMs; });
  size_t position = static_cast<size_t>(at - groups_.begin());
  groups_.insert(at, std::move(moved));
  Align(position, now);
}

void SampleSchedule::ShiftAll(int64_t delta) {
  for (auto& group : groups_) group.due += delta;
  lastSampling_ += delta;
}

int64_t SampleSchedule::ComputeWait(int64_t now, bool paused) {
  int64_t wait = kUnlimited;
  if (!groups_.empty() && !paused) {
    if (now < lastWaitComputation_) ShiftAll(now - lastWaitComputation_);
    int64_t earliest = now + 86400000;
    int64_t smallest = INT32_MAX;
    for (auto& group : groups_) {
      smallest = std::min(smallest, group.intervalMs);
      earliest = std::min(earliest, group.due);
      if (now > group.due && group.intervalMs > 0) {
        group.dueMark = true;
        group.due += ((now - group.due) / group.intervalMs + 1) * group.intervalMs;
      }
    }
    lastWaitComputation_ = now;
    wait = std::max<int64_t>(earliest - now, 0);
    smallestInterval_ = smallest;
  }
  int64_t half = smallestInterval_ / 2;
  if (wait != kUnlimited && now - lastSampling_ < half) wait = std::max(wait, half);
  return wait;
}

std::vector<CSample*> SampleSchedule::CollectDue(int64_t samplingTime) {
  if (samplingTime < lastWaitComputation_) {
    ShiftAll(samplingTime - lastWaitComputation_);
    lastWaitComputation_ = samplingTime;
  }
  std::vector<CSample*> due;
  for (auto& group : groups_) {
    bool isDue = group.dueMark || group.due <= samplingTime + kTolerance;
    if (!isDue) continue;
    for (CSample* sample : group.slots)
      if (sample) due.push_back(sample);
    group.dueMark = false;
    // A group taken early, within the tolerance, is next due a period later, not again
    // at once.
    if (group.due <= samplingTime + kTolerance && group.intervalMs > 0)
      group.due +=
          ((samplingTime + kTolerance - group.due) / group.intervalMs + 1) * group.intervalMs;
  }
  lastSampling_ = samplingTime;
  return due;
}

std::string SnapshotItems(const std::vector<CSample*>& samples, bool costly) {
  std::string items;
  std::set<uint32_t> listed;
  for (CSample* sample : samples) {
    if (!sample->valid() || sample->ObjectIndexForQuerying() == 0) continue;
    if (!listed.insert(sample->ObjectIndexForQuerying()).second) continue;
    if (!items.empty()) items += ' ';
    items += WideToAscii(sample->objectIndexText());
  }
  if (costly) items += " Costly";
  return items;
}

}  // namespace qwdc
