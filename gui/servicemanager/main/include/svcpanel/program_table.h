// The program's composition root: the one table of the kinds of component it lists and
// configures, and every hook of the core and the shell filled from it. The program wires
// them once at its start, before the command line runs; its tests wire them the same way.
// Free of the window system: the window hands in its dialogs.
#pragma once

#include "svcagents/java_app_object.h"
#include "svcbase/config_app.h"
#include "svcbrowser/browser_object.h"
#include "svccomponents/service_config_array.h"

namespace svcpanel {

// The dialogs the window gives the component objects; none in a batch run, which opens
// none.
struct WindowDialogs {
  svcagents::InstanceDialog javaAppInstance;  // dialog 114 of a Java application's instances
  svcbrowser::BrowserDialog browserClient;    // dialog 141 of the browser client
};

// Agents (from their descriptors and services), the monitoring server (from its directory
// and service), Java applications and the browser client.
svccomponents::ComponentConstructors ComponentTable(const WindowDialogs& window = {});

// From the table: the core's component hooks (list, start, stop, instance creation), the
// shell's lists, and the shell's hand-offs of the monitoring server's and the portal clients'
// configuration. Without a window entry for the command-line help (dialog 182), the help
// goes to standard output.
void WireProgram(svcbase::CQvrConfigApp& app, const svccomponents::ComponentConstructors& table);

}  // namespace svcpanel
