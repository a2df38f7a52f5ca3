// Dialog 170, "Event Server: Location and Port Number", without widgets: the event
// server's host and port over settings 47 and 48 of the monitoring server's map.
#pragma once

#include <string>

#include "svcbase/malvo_config_settings.h"

namespace svcsrvdialogs {

inline constexpr size_t kEventServerFieldCap = 255;

class CEventServerModel {
 public:
  // The map is used, not owned, and outlives the model; the texts start from it.
  explicit CEventServerModel(svcbase::CMalvoConfigSettings& settings);

  // Every data exchange, whichever way it goes, leaves the texts in settings 47 and 48.
  void Exchanged();
  // OK's state: both texts non-empty.
  bool OkEnabled() const;

  enum class Outcome { kAccepted, kNotDigits, kOutOfRange };
  // OK: both texts trimmed, then the port's checks.
  Outcome Ok();
  // The message of a refusal, titled "Invalid Port Number".
  static std::string Message(Outcome outcome);

  std::string location, port;

 private:
  svcbase::CMalvoConfigSettings& settings_;
};

}  // namespace svcsrvdialogs
