// The batch start, stop and unconfiguration of the components of a product code or of one
// agent instance, with one result line per component in the log.
#pragma once

#include <string>

#include "svcbase/config_app.h"

namespace svcshell {

// Every component of the product code (or whose descriptor is the code + ".ini"), both
// without case; for the code "XRY" exactly only the one of the task "Primary". A portal
// server is started after the help server; a help server is not stopped under a started
// portal server. The answer of the last successful start (false when the help server it
// needed did not start), or true after a successful stop; false when nothing was acted on.
bool StartStopProduct(const svcbase::CQvrConfigApp& app, const std::string& productCode, bool start,
                      bool wait);
// The components whose upper-cased descriptor name is the code's three letters and from its
// eighth character the instance + ".INI" (without case), or for "Primary" the descriptors
// without instance suffix ("QWDRZD.INI"). True when one was started or stopped.
bool LaunchProbeInstance(const svcbase::CQvrConfigApp& app, const std::string& productCode,
                         const std::string& instance, bool start, bool wait);
// Unconfigures every configured component of the product code (without case; QHB in the
// server directory); "Product not found" when none has the code.
void UnconfigureProduct(const svcbase::CQvrConfigApp& app, const std::string& productCode);
// As UnconfigureProduct for the instance, matched with case in the upper-cased descriptor
// name (so a lower-case code matches nothing).
void UnconfigureProductInstance(const svcbase::CQvrConfigApp& app, const std::string& productCode,
                                const std::string& instance);

}  // namespace svcshell
