#include "gnxhost/sampling_resources.h"

#include <mutex>

namespace gnxhost {

namespace {
std::mutex resources_mutex;
SamplingResources resources;  // the loader's, read by every sample
}  // namespace

void setSamplingResources(const SamplingResources& given) {
  std::lock_guard<std::mutex> hold(resources_mutex);
  resources = given;
}

SamplingResources samplingResources() {
  std::lock_guard<std::mutex> hold(resources_mutex);
  return resources;
}

}  // namespace gnxhost
