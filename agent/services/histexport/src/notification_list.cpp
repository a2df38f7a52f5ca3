// The notification list of the exports: where the warehouse proxy posts an export's
// outcome. Built once from the agent's registered socket addresses.
#include <mutex>
#include <string>

#include "qfn/ras1.h"
#include "qgn/historical_exporter.h"
#include "qgn/registration.h"
#include "qrp/qrp.h"

namespace {

std::string BuildNotificationList() {
  RAS1_DECLARE("QGN");
  uint32_t count = 128;
  uint16_t families[128] = {};
  status__t st = 0;
  socket__valid_families(&count, families, &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "Call to socket__valid_families() failed, status=%x\n", st);
    RAS1_TRACE(RAS1_ERROR, "Unable to generate notification address.\n");
    return {};
  }
  if (count > 128) count = 128;
  RAS1_TRACE(RAS1_DETAIL, "Found <%d> valid families", static_cast<int>(count));
  std::string list;
  for (uint32_t i = 0; i < count; ++i) {
    const char* socket = JQRA_reg_get_socket(families[i]);
    if (socket == nullptr || socket[0] == '\0') {
      RAS1_TRACE(RAS1_DETAIL, "Unable to get socket for valid family <%d>", families[i]);
      continue;
    }
    list += socket;
    list += ';';
  }
  if (list.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Unable to generate notification address. No addresses found.\n");
    return {};
  }
  RAS1_TRACE(RAS1_DETAIL, "Notification list set to <%s>", list.c_str());
  return list;
}

}  // namespace

const char* HistoricalExporter_init() {
  static std::once_flag once;
  static std::string* list = new std::string();  // lives as long as the process
  std::call_once(once, [] { *list = BuildNotificationList(); });
  return list->empty() ? nullptr : list->c_str();
}
