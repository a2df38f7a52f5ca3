/*
 * Holds the event server's location and port as texts between the settings map and the dialog. The
 * constructor reads both from the map, Exchanged writes them back, and Ok trims and checks them.
 * Ok changes the texts alone, so the trimmed forms reach the map with the next Exchanged.
 */
#include "svcsrvdialogs/event_server_model.h"

#include "svccomponents/descriptor_file.h"
#include "svcsrvdialogs/field_checks.h"

namespace svcsrvdialogs {

namespace {
constexpr unsigned kLocationSetting = 47, kPortSetting = 48;
constexpr uint32_t kFirstFreePort = 1025, kLastPort = 65535;
}  // namespace

// Reads through the parameter because location and port are declared before settings_ and so are
// initialised first.
CEventServerModel::CEventServerModel(svcbase::CMalvoConfigSettings& settings)
    : location(settings.GetValue(kLocationSetting)),
      port(settings.GetValue(kPortSetting)),
      settings_(settings) {}

void CEventServerModel::Exchanged() {
  settings_.SetValue(kLocationSetting, location);
  settings_.SetValue(kPortSetting, port);
}

bool CEventServerModel::OkEnabled() const { return !location.empty() && !port.empty(); }

CEventServerModel::Outcome CEventServerModel::Ok() {
  location = svccomponents::TrimLine(location);
  port = svccomponents::TrimLine(port);
  // A port of blanks only would be taken as 0 and stored empty.
  if (port.empty() || !IsAllDigits(port)) return Outcome::kNotDigits;
  // Zero passes, 1 to 1024 are refused, and 70000 comes back as 65536 and is refused too.
  uint32_t value = PortValue(port);
  if (value != 0 && (value < kFirstFreePort || value > kLastPort)) return Outcome::kOutOfRange;
  return Outcome::kAccepted;
}

std::string CEventServerModel::Message(Outcome outcome) {
  if (outcome == Outcome::kNotDigits)
    return "Port numbers must be positive integers less than 65535.";
  if (outcome == Outcome::kOutOfRange)
    return "Port Number must be 0 or between the numbers 1025 and 65535.";
  return {};
}

}  // namespace svcsrvdialogs
