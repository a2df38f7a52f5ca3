// The kernel's capability names, the privilege names of the token report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvrlogin {

// The highest capability number the table names.
int LastKnownCapability();
// "cap_chown" and so on; nullopt for a number the table does not know.
std::optional<std::string> CapabilityName(int capability);

}  // namespace qvrlogin
