// What request samples use of the loader's process-wide objects: the thread pool, the
// impatient-collector time-out and the clock the time-out is measured on.
#pragma once

#include <cstdint>
#include <shared_mutex>

#include "gnxhost_runtime/clock.h"

namespace gnxhost {

class ThreadPool;

struct SamplingResources {
  ThreadPool* pool = nullptr;     // not owned; null: no pool
  int32_t impatient_timeout = 0;  // seconds; 0: samples never wait
  const Clock* clock = &Clock::system();
  int32_t wait_step_millis = 1000;  // pause between two passes of a waiting sample
};

// Set by the agent loader (and by tests) before requests run; setting them also lets
// samples run again after endSampling.
void setSamplingResources(const SamplingResources& resources);
SamplingResources samplingResources();

// Held by a sample while it uses the query classes. The framework's timer may still start
// a sample while the loader ends; such a sample finds ended() true and must leave the
// classes alone, since they may be gone.
class SampleScope {
 public:
  SampleScope();
  bool ended() const { return ended_; }

 private:
  std::shared_lock<std::shared_mutex> hold_;
  bool ended_;
};

// Waits for the samples in flight and makes every later one end at once. The loader calls
// it before it frees the query classes.
void endSampling();

}  // namespace gnxhost
