// Reading the agent framework's settings. Each part of the framework keeps one table of
// its settings (qfn::IntSetting, qfn::TextSetting) and reads them through qfn::ReadSetting;
// numbers that are not numbers are refused with a trace and the default is used.
#pragma once

#include "qfn/settings.h"

namespace qgn {

// A text setting, null when it is unset or set to an empty text: the framework's text
// settings name something (a host, a list, a file), and an empty one names nothing.
inline const char* ReadNonEmpty(const qfn::TextSetting& setting) {
  const char* value = qfn::ReadSetting(setting);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace qgn
