// The warehouse option of a history request.
#include "qgn/warehouse_options.h"

#include <cstring>
#include <new>
#include <optional>

#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qgn/request.h"
#include "qgn/status.h"

namespace {

constexpr qfn::TextSetting kExportDebug{"QYS_EXPORT_DEBUG", "N",
                                        "any value but N exports after every sample"};

// The trigger: the decimal number inside TRIGGER( ); anything else is 0, no upload.
uint32_t ReadTrigger(const char* trigger) {
  char text[21] = {};
  if (vexo::ExtractOption(trigger, text, sizeof(text), nullptr) != 0) return 0;
  std::optional<int64_t> value = qfn::ParseInteger(text, 0, 0xffffffffLL);
  return value.has_value() ? static_cast<uint32_t>(*value) : 0;
}

}  // namespace

int ParseWarehouseOptions(const char* warehouse, int64_t now, WarehouseOptions* out) {
  RAS1_DECLARE("QGN");
  if (warehouse == nullptr || warehouse[0] != '(') return 1;
  char parms[129] = {};
  if (int status = vexo::ExtractOption(warehouse + 1, parms, sizeof(parms), nullptr)) return status;
  if (const char* trigger = strstr(warehouse, "TRIGGER(")) {
    const char* debug = qfn::ReadSetting(kExportDebug);
    if (debug == nullptr || strcmp(debug, "N") == 0 || strcmp(debug, "n") == 0) {
      out->trigger = ReadTrigger(trigger + strlen("TRIGGER("));
    } else {
      out->trigger = 1;
      RAS1_TRACE(RAS1_DETAIL, "Overridding warehouse TRIGGER to (1)");
    }
    // A trigger of 0 never uploads, so it has no phase.
    out->counter = out->trigger != 0 ? static_cast<uint32_t>(now % out->trigger) : 0;
  }
  const size_t length = strlen(parms) + 1;
  out->parms.reset(new (std::nothrow) char[length]);
  if (out->parms == nullptr) return static_cast<int>(VEXO_ST_NO_TABLE_STORAGE);
  memcpy(out->parms.get(), parms, length);
  return 0;
}
