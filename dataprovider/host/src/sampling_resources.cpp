#include "gnxhost_host/sampling_resources.h"

#include <mutex>

namespace gnxhost {

namespace {
std::mutex resources_mutex;
SamplingResources resources;    // the loader's, read by every sample
std::shared_mutex sample_gate;  // shared by the samples in flight
bool sampling_ended = false;    // guarded by sample_gate
}  // namespace

void setSamplingResources(const SamplingResources& given) {
  {
    std::lock_guard<std::mutex> hold(resources_mutex);
    resources = given;
  }
  std::unique_lock<std::shared_mutex> gate(sample_gate);
  sampling_ended = false;
}

SampleScope::SampleScope() : hold_(sample_gate), ended_(sampling_ended) {}

void endSampling() {
  std::unique_lock<std::shared_mutex> gate(sample_gate);
  sampling_ended = true;
}

SamplingResources samplingResources() {
  std::lock_guard<std::mutex> hold(resources_mutex);
  return resources;
}

}  // namespace gnxhost
