// Whether the hosts typed for a monitoring server point the right way: a hub names this
// machine, a remote server's hub and every hot-standby partner another one. A host that
// points the wrong way draws a warning with the findings and this machine's addresses,
// and the user continues or goes back to correct it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "svccomponents/network_adapter_list.h"

namespace svccomponents {

enum class HostCheckKind {
  kHub = 0,            // the hub's own hosts must point here
  kRemote = 1,         // a remote server's hub must not
  kRemoteStandby = 2,  // nor a remote server's hot-standby hub
  kHubStandby = 3,     // nor a hub's hot-standby server
};

struct HostCheckRequest {
  bool silentMode = false;
  HostCheckKind kind = HostCheckKind::kHub;
  bool udpUsed = false, pipeUsed = false, spipeUsed = false;
  std::string udpHost, pipeHost, spipeHost;
};

// Asks the user about the report: true to go on (OK), false to correct the values. The
// window side shows a warning box without an owner, OK and Cancel, Cancel the default.
using HostCheckConfirm = std::function<bool(const std::string& caption, const std::string& text)>;

// The report's lines for the problems found against the adapters; empty without problems.
std::vector<std::string> HostCheckReport(const HostCheckRequest& request,
                                         const CNetworkAdapterList& adapters);

// True when the configuration may go on. The adapter list is scanned anew for each check.
bool CheckHostSelfReference(const HostCheckRequest& request, const HostCheckConfirm& confirm);

}  // namespace svccomponents
