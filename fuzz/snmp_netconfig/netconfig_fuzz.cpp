// Fuzz entry of the discovery file readers: the input is read as a seed file, as a
// network configuration file and as a router configuration file by one provider block;
// what they restored is then written again, and every written network record must stay
// within the length the readers take.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "discovery_fixture.h"
#include "qfuzz/silent_trace.h"
#include "state_file.h"

namespace {

void ReadAs(int (*reader)(NetworkConfigurationBlock*, FILE*), NetworkConfigurationBlock* block,
            const uint8_t* data, size_t size) {
  if (size == 0) return;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (file == nullptr) return;
  reader(block, file);
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  qavsnmp::testing::DiscoveryFixture fixture;
  ReadAs(qavsnmp::ReadSeedNetworks, fixture.block, data, size);
  ReadAs(qavsnmp::ReadNetworkConfig, fixture.block, data, size);
  ReadAs(qavsnmp::ReadRouterConfig, fixture.block, data, size);
  std::string written = qavsnmp::FormatNetworkConfig(fixture.block);
  size_t start = 0;
  while (start < written.size()) {
    size_t end = written.find('\n', start);
    if (end == std::string::npos || end - start > qavsnmp::kNetworkRecordLimit) std::abort();
    start = end + 1;
  }
  qavsnmp::FormatRouterConfig(fixture.block);
  return 0;
}
