// The provider's worker: it takes the first snapshots and builds the object list, keeps
// the ready samples in scheduling groups, wakes when a group is due, takes one snapshot of
// exactly the objects the due samples need and applies it to them. Client threads reach
// it through requests: a requester hands its request over under a short lock and waits
// for its own completion without holding that lock, and the worker takes the lock only
// briefly, so neither can block the other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/hresult.h"
#include "src/perf_object_list.h"
#include "src/sample_schedule.h"
#include "src/sampler_timing.h"

namespace qwdc {

class CQwdKounterThread {
 public:
  static constexpr uint32_t kFirstSnapshotSize = 102400;
  static constexpr uint32_t kFirstSnapshotGrowth = 30720;
  static constexpr uint32_t kWorkingSnapshotSize = 65536;
  static constexpr uint32_t kWorkingSnapshotGrowth = 12288;

  // Starts the worker and waits until it has taken its first snapshots (started()) or
  // ended (it could not).
  CQwdKounterThread(const CPerfName& names, uint32_t globalIntervalSeconds, bool costly,
                    const char* machine, RegistryCalls& registry = SystemRegistry(),
                    SamplerTiming& timing = SystemTiming());
  CQwdKounterThread(const CQwdKounterThread&) = delete;
  CQwdKounterThread& operator=(const CQwdKounterThread&) = delete;
  // Stops and joins the worker.
  ~CQwdKounterThread();

  bool started() const { return started_; }
  bool Running() const { return running_; }

  // Hands a ready sample over; it is placed at the worker's next wake. 0, or -1 when it
  // cannot be kept.
  int Add(std::unique_ptr<CSample> sample);
  // Takes the sample out and deletes it; E_FAIL for one not handed over.
  HRESULT Remove(CSample* sample);
  HRESULT ChangeInterval(CSample* sample, uint32_t seconds);
  HRESULT ChangeGlobalInterval(uint32_t seconds);
  // The sample when it was handed over and not removed, else null.
  CSample* Find(CSample* sample);
  void Pause() { paused_ = true; }
  void Resume();
  bool paused() const { return paused_; }
  int64_t GlobalIntervalMs() const { return globalIntervalMs_; }
  size_t PlacedCount();
  // Removes every sample and ends the worker.
  void Stop();

  // The object list, with the lock that serialises its merges and reads.
  CPerfObjectList& objects() { return *objects_; }
  std::mutex& objectsMutex() { return objectsMutex_; }
  uint32_t firstDataSize() const { return firstDataSize_; }
  const CPerfName& names() const { return names_; }

 private:
  enum class Kind { kRemove, kChangeInterval, kChangeGlobalInterval };
  struct Request {
    Kind kind;
    CSample* sample = nullptr;
    uint32_t seconds = 0;
    bool done = false;
    HRESULT status = S_OK;
  };

  void Work();
  bool TakeFirstSnapshots();
  void Loop();
  void PlacePending(int64_t now);
  void Handle(Request* request, int64_t now);
  void Sample();
  HRESULT Submit(Kind kind, CSample* sample, uint32_t seconds);

  const CPerfName& names_;
  RegistryCalls& registry_;
  SamplerTiming& timing_;
  std::string machine_;
  bool costly_;
  std::string itemName_;

  std::mutex mutex_;  // pending samples, requests and the signals below
  std::condition_variable wake_;
  std::condition_variable done_;
  std::condition_variable startedSignal_;
  bool terminate_ = false;
  bool addSignal_ = false;
  bool reported_ = false;  // started or ended
  std::deque<Request*> requests_;
  std::vector<std::unique_ptr<CSample>> pending_;
  size_t placed_ = 0;

  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int64_t> globalIntervalMs_;

  std::mutex objectsMutex_;
  std::unique_ptr<CPerfObjectList> objects_;
  std::unique_ptr<Perfsnap> working_;
  uint32_t firstDataSize_ = 0;
  SampleSchedule schedule_;  // the worker's alone

  std::thread worker_;
};

}  // namespace qwdc
