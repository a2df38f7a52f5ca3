#include "src/sampler_thread.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "src/perf_views.h"
#include "src/report.h"

namespace qwdc {

CQwdKounterThread::CQwdKounterThread(const CPerfName& names, uint32_t globalIntervalSeconds,
                                     bool costly, const char* machine, RegistryCalls& registry,
                                     SamplerTiming& timing)
    : names_(names),
      registry_(registry),
      timing_(timing),
      machine_(machine ? std::string(machine).substr(0, 15) : std::string()),
      costly_(costly),
      itemName_(costly ? "Costly" : "Global"),
      globalIntervalMs_(static_cast<int64_t>(globalIntervalSeconds) * 1000),
      schedule_(static_cast<int64_t>(globalIntervalSeconds) * 1000) {
  try {
    running_ = true;
    worker_ = std::thread([this] { Work(); });
  } catch (const std::system_error& error) {
    running_ = false;
    std::fprintf(stderr, "Create Thread Error! RC:%d %s\n", error.code().value(), error.what());
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  startedSignal_.wait(lock, [this] { return reported_; });
  if (!started_) std::fprintf(stderr, "Support thread did not start\n");
}

CQwdKounterThread::~CQwdKounterThread() {
  Stop();
  if (worker_.joinable()) worker_.join();
}

void CQwdKounterThread::Work() {
  bool ok = TakeFirstSnapshots();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = ok;
    reported_ = true;
  }
  startedSignal_.notify_all();
  if (ok) Loop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  done_.notify_all();
}

bool CQwdKounterThread::TakeFirstSnapshots() {
  try {
    auto first = std::make_unique<Perfsnap>(names_, machine_.c_str(), kFirstSnapshotSize,
                                            kFirstSnapshotGrowth, registry_);
    if (!first->Snapshot(itemName_.c_str()) || !first->Snapshot(itemName_.c_str())) {
      Report("CQwdKounterThread", "First snap failed. Gotta quit!", 0);
      return false;
    }
    firstDataSize_ = first->size();
    objects_ = std::make_unique<CPerfObjectList>(names_);
    objects_->Build(*first);
    first.reset();
    working_ = std::make_unique<Perfsnap>(names_, machine_.c_str(), kWorkingSnapshotSize,
                                          kWorkingSnapshotGrowth, registry_);
    working_->Snapshot(itemName_.c_str());
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception raised: %s\n", error.what());
    return false;
  }
}

void CQwdKounterThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!terminate_) {
    int64_t wait = schedule_.ComputeWait(timing_.NowMs(), paused_);
    bool woken = timing_.Wait(lock, wake_, wait,
                              [this] { return terminate_ || addSignal_ || !requests_.empty(); });
    if (terminate_) break;
    if (addSignal_) {
      addSignal_ = false;
      PlacePending(timing_.NowMs());
      continue;
    }
    if (!requests_.empty()) {
      Request* request = requests_.front();
      requests_.pop_front();
      Handle(request, timing_.NowMs());
      request->done = true;
      done_.notify_all();
      continue;
    }
    if (!woken) {
      // The snapshot takes a while: requests and additions queue meanwhile.
      lock.unlock();
      Sample();
      lock.lock();
    }
  }
}

void CQwdKounterThread::PlacePending(int64_t now) {
  for (; placed_ < pending_.size(); ++placed_) schedule_.Place(pending_[placed_].get(), now);
}

void CQwdKounterThread::Handle(Request* request, int64_t now) {
  auto found = std::find_if(
      pending_.begin(), pending_.end(),
      [&](const std::unique_ptr<CSample>& one) { return one.get() == request->sample; });
  switch (request->kind) {
    case Kind::kRemove: {
      if (found == pending_.end()) {
        request->status = E_FAIL;
        return;
      }
      size_t position = static_cast<size_t>(found - pending_.begin());
      if (position < placed_) {
        schedule_.Remove(found->get());
        --placed_;
      }
      pending_.erase(found);
      request->status = S_OK;
      return;
    }
    case Kind::kChangeInterval: {
      if (found == pending_.end()) {
        request->status = E_FAIL;
        return;
      }
      // One not placed yet takes its new interval into its first group.
      if (static_cast<size_t>(found - pending_.begin()) >= placed_) {
        (*found)->setInterval(request->seconds);
        request->status = S_OK;
        return;
      }
      try {
        request->status = schedule_.ChangeInterval(found->get(), request->seconds, now);
      } catch (const std::bad_alloc&) {
        request->status = E_OUTOFMEMORY;
      }
      return;
    }
    case Kind::kChangeGlobalInterval:
      try {
        schedule_.ChangeGlobalInterval(globalIntervalMs_, now);
        request->status = S_OK;
      } catch (const std::bad_alloc&) {
        request->status = E_OUTOFMEMORY;
      }
      return;
  }
}

void CQwdKounterThread::Sample() {
  try {
    std::vector<CSample*> due = schedule_.CollectDue(timing_.NowMs());
    if (due.empty()) return;
    std::string items = SnapshotItems(due, costly_);
    std::set<CSample*> processed;
    if (working_->Snapshot(items.c_str())) {
      PerfObjectIterator objects(*working_);
      for (auto object = objects.First(); object; object = objects.Next()) {
        for (CSample* sample : due) {
          if (sample->valid() && sample->ObjectIndexForQuerying() == object->index()) {
            sample->Process(*object, *working_);
            processed.insert(sample);
          }
        }
      }
    }
    for (CSample* sample : due) {
      if (processed.count(sample)) continue;
      sample->ClearInstances();
      // Its client's first request would otherwise wait until the object comes back.
      sample->GiveFirstData();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception raised:%s\n", error.what());
  }
}

int CQwdKounterThread::Add(std::unique_ptr<CSample> sample) {
  if (!sample) return -1;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(sample));
    addSignal_ = true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception raised: %s\n", error.what());
    return -1;
  }
  wake_.notify_all();
  return 0;
}

HRESULT CQwdKounterThread::Submit(Kind kind, CSample* sample, uint32_t seconds) {
  Request request{kind, sample, seconds};
  std::unique_lock<std::mutex> lock(mutex_);
  if (!running_ || terminate_) return E_FAIL;
  requests_.push_back(&request);
  wake_.notify_all();
  // The wait releases the lock: the worker takes it to pick the request up and to answer.
  done_.wait(lock, [&] { return request.done || !running_; });
  if (!request.done) {
    requests_.erase(std::remove(requests_.begin(), requests_.end(), &request), requests_.end());
    return E_FAIL;
  }
  return request.status;
}

HRESULT CQwdKounterThread::Remove(CSample* sample) { return Submit(Kind::kRemove, sample, 0); }

HRESULT CQwdKounterThread::ChangeInterval(CSample* sample, uint32_t seconds) {
  return Submit(Kind::kChangeInterval, sample, seconds);
}

HRESULT CQwdKounterThread::ChangeGlobalInterval(uint32_t seconds) {
  globalIntervalMs_ = static_cast<int64_t>(seconds) * 1000;
  return Submit(Kind::kChangeGlobalInterval, nullptr, seconds);
}

CSample* CQwdKounterThread::Find(CSample* sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& one : pending_)
    if (one.get() == sample) return sample;
  return nullptr;
}

void CQwdKounterThread::Resume() {
  paused_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    addSignal_ = true;
  }
  wake_.notify_all();
}

size_t CQwdKounterThread::PlacedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return placed_;
}

void CQwdKounterThread::Stop() {
  if (!worker_.joinable()) return;
  if (running_) {
    std::vector<CSample*> samples;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& one : pending_) samples.push_back(one.get());
    }
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) Remove(*it);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    terminate_ = true;
  }
  wake_.notify_all();
  worker_.join();
  done_.notify_all();
  started_ = false;
  pending_.clear();
}

}  // namespace qwdc
