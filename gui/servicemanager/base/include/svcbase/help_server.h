// The help server and the portal server: from release 620 on the portal server needs the
// help server, so it is started for the portal, and not stopped or reconfigured under it.
#pragma once

#include <functional>
#include <vector>

#include "svcbase/component_hooks.h"

namespace svcbase {

// The question or warning of a string number, shown by the GUI; true for Yes.
using AskYesNo = std::function<bool(int stringNumber)>;
using Warn = std::function<void(int stringNumber)>;

inline constexpr int kReconfigureHelpServerQuestion = 6377;
inline constexpr int kHelpServerNeededWarning = 6376;

// The version without its first character, its leading digits as a number (0 without).
int ReleaseNumber(const ComponentView& component);
bool IsReleaseAtLeast(const ComponentView& component, int number);
bool IsHelpServer(const ComponentView& component);

void StopPortalServerForHelpServer(const ComponentView& component, ComponentView* portalServer);
bool StartHelpServerForPortal(const ComponentView* portalServer, std::vector<ComponentView>& list,
                              bool wait);
bool ConfirmHelpServerReconfigure(const ComponentView& component, const ComponentView* portalServer,
                                  bool doNotAsk, const AskYesNo& ask);
bool CanStopHelpServer(const ComponentView& component, const std::vector<ComponentView>& list,
                       bool quiet, const Warn& warn);

}  // namespace svcbase
