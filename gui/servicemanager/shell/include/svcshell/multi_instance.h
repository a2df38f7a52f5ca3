// Several instances of one agent created at once: an install plug-in discovers the
// instances that can exist (the "discovery" call point writes their names into a
// properties file), dialog 183 offers them, and each chosen name becomes an instance that
// a child run of the service manager configures (OptionCreateInstance).
#pragma once

#include <string>

#include "svcbase/config_app.h"
#include "svccomponents/service_config_object.h"

namespace svcshell {

// The file the discovery call point writes below the install root:
// "InstallMovanta/plugin/executionEvents/logs/install_plugin_args_discovery.properties".
std::string DiscoveryPropertiesFile(const std::string& installRoot);

// The discovery call point of the component's product code, then dialog 183 (through the
// application's dialog launchers) over its properties file, and an instance for each name
// chosen, in the dialog's order, each configured to its end before the next. True after
// OK; false after Cancel or when the install root is unknown. A name outside the suite's
// instance-name rule is refused before it names a file or an argument.
bool CreateMulti(svcbase::CQvrConfigApp& app, const svccomponents::CServiceConfigObject& component);

// CreateMulti for the component of the product code (or descriptor base name) in the full
// directory set, when it can have instances; false otherwise.
bool CreateMultiInstance(svcbase::CQvrConfigApp& app, const std::string& productCode);

}  // namespace svcshell
