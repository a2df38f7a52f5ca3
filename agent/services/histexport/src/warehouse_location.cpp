// The process-wide warehouse location, set by the agent command and read by every
// export. A mutex keeps a reader from seeing half of a new location.
#include <cstring>
#include <mutex>
#include <string>

#include "qfn/ras1.h"
#include "qgn/historical_exporter.h"

namespace {

// The location travels in a 200-byte field: 199 characters at most.
constexpr size_t kMaxLocation = 199;

std::mutex g_locationMutex;
std::string& Location() {
  static std::string* location = new std::string();  // lives as long as the process
  return *location;
}

}  // namespace

void HistoricalExporter::SetNewWarehouseAddress(const char* location) {
  RAS1_DECLARE("QGN");
  if (location == nullptr || location[0] == '\0') {
    RAS1_TRACE(RAS1_ERROR, "Input warehouse location string is invalid");
    return;
  }
  if (strlen(location) > kMaxLocation) {
    RAS1_TRACE(RAS1_ERROR, "Warehouse location of %zu characters refused, the limit is %zu",
               strlen(location), kMaxLocation);
    return;
  }
  std::lock_guard<std::mutex> lock(g_locationMutex);
  if (Location() == location) {
    RAS1_TRACE(RAS1_DETAIL, "Warehouse address <%s> has not changed", location);
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "Setting new warehouse location to <%s>, previous location was <%s>",
             location, Location().c_str());
  Location() = location;
}

std::string HistoricalExporter::WarehouseLocation() {
  std::lock_guard<std::mutex> lock(g_locationMutex);
  return Location();
}
