// Composition of the host information text from the system's type and
// version, kept apart so its rules can be checked with any values.
#pragma once
#include <string>

namespace qbs {

// "type~version" when it fits 16 characters, "type~" when only that fits,
// else empty.
std::string compose_host_info(const std::string& type, const std::string& version);

}  // namespace qbs
