// What the stand-in runtime does with a run or a removal: the generated ini and its
// settings file read under caps, checked, and turned into registry keys and services.
#pragma once

#include <functional>
#include <string>

namespace setuprt {

// A line for the caller's log: progress, or a failure naming what was refused.
using Report = std::function<void(const std::string& text, bool failure)>;

inline constexpr size_t kFileCap = 4 * 1024 * 1024;
inline constexpr size_t kLineCap = 64 * 1024;
inline constexpr size_t kValueCap = 4096;

// The generated ini with "qvr.ini" beside it: 0, or nonzero after reporting the refusal.
int RunInstall(const std::string& ini, const std::string& settingsFile, const Report& report);
// The component's keys, and with removeServices its services; 0 or nonzero.
int RunRemoval(const std::string& ini, bool removeServices, const Report& report);

}  // namespace setuprt
