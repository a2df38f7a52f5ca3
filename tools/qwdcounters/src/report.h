// The provider's diagnostic lines on standard output, and its local time stamps.
#pragma once

#include <cstdint>
#include <string>

namespace qwdc {

// "source: \tmessage\tRC:(code in hex)"; for a negative code a second line with the
// system's text for it.
void Report(const char* source, const std::string& message, int64_t code);

// "2007.07.27.15.32.54.123" of the local time now.
std::string LocalTimeStamp();

}  // namespace qwdc
