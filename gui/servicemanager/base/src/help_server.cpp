#include "svcbase/help_server.h"

#include <strings.h>

#include <cctype>

#include "svcbase/log.h"

namespace svcbase {

namespace {

constexpr int kPortalNeedsHelpServer = 620;

bool HasCode(const ComponentView& component, const char* code) {
  return strcasecmp(component.productCode.c_str(), code) == 0;
}

bool TiedToHelpServer(const ComponentView* portalServer) {
  return portalServer != nullptr && IsReleaseAtLeast(*portalServer, kPortalNeedsHelpServer);
}

}  // namespace

int ReleaseNumber(const ComponentView& component) {
  int number = 0;
  for (size_t i = 1; i < component.version.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(component.version[i]);
    if (!std::isdigit(c) || number > 100000000) break;
    number = number * 10 + (c - '0');
  }
  return number;
}

bool IsReleaseAtLeast(const ComponentView& component, int number) {
  return ReleaseNumber(component) >= number;
}

bool IsHelpServer(const ComponentView& component) { return HasCode(component, "QDY"); }

void StopPortalServerForHelpServer(const ComponentView& component, ComponentView* portalServer) {
  if (IsHelpServer(component) && TiedToHelpServer(portalServer) && portalServer->started)
    StopService(*portalServer);
}

bool StartHelpServerForPortal(const ComponentView* portalServer, std::vector<ComponentView>& list,
                              bool wait) {
  if (!TiedToHelpServer(portalServer)) return false;
  LogWrite(
      "Eclipse Help Server is required by Sarvik Enterprise Portal Server (PORTAVA) and will be "
      "started... \n");
  for (ComponentView& component : list) {
    if (!IsHelpServer(component)) continue;
    if (component.started) {
      LogWrite("Eclipse Help Server is already started.\n\n");
      return true;
    }
    bool started = StartService(component, wait);
    LogWrite(started ? "Eclipse Help Server was successfully started.\n\n"
                     : "Eclipse Help Server could not be started.\n\n");
    return started;
  }
  LogWrite("Eclipse Help Server could not be started.\n\n");
  return false;
}

bool ConfirmHelpServerReconfigure(const ComponentView& component, const ComponentView* portalServer,
                                  bool doNotAsk, const AskYesNo& ask) {
  if (doNotAsk || !TiedToHelpServer(portalServer) || !portalServer->started ||
      !IsHelpServer(component))
    return true;
  return ask && ask(kReconfigureHelpServerQuestion);
}

bool CanStopHelpServer(const ComponentView& component, const std::vector<ComponentView>& list,
                       bool quiet, const Warn& warn) {
  if (!IsHelpServer(component)) return true;
  bool portalRuns = false;
  for (const ComponentView& other : list)
    if (HasCode(other, "QPS") && other.started) portalRuns = true;
  if (!portalRuns) return true;
  if (!quiet && warn) warn(kHelpServerNeededWarning);
  LogWrite(
      "Eclipse Help Server cannot be stopped because Sarvik Enterprise Portal Server (PORTAVA) "
      "requires it for proper functioning.\n");
  LogWrite("Stop PORTAVA first to be able to stop Eclipse Help Server.\n\n");
  return false;
}

}  // namespace svcbase
