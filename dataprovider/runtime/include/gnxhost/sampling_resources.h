// What request samples use of the loader's process-wide objects: the thread pool, the
// impatient-collector time-out and the clock the time-out is measured on.
#pragma once

#include <cstdint>

#include "gnxhost/clock.h"

namespace gnxhost {

class ThreadPool;

struct SamplingResources {
  ThreadPool* pool = nullptr;     // not owned; null: no pool
  int32_t impatient_timeout = 0;  // seconds; 0: samples never wait
  const Clock* clock = &Clock::system();
  int32_t wait_step_millis = 1000;  // pause between two passes of a waiting sample
};

// Set by the agent loader (and by tests) before requests run.
void setSamplingResources(const SamplingResources& resources);
SamplingResources samplingResources();

}  // namespace gnxhost
