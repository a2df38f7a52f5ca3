#include "svcbase/component_hooks.h"

#include "svcbase/log.h"

namespace svcbase {

namespace {

bool NotAvailable(const char* what) {
  LogWrite(std::string(what) + ": not available yet\n");
  return false;
}

}  // namespace

ComponentHooks& TheComponentHooks() {
  static ComponentHooks* hooks = new ComponentHooks;  // kept to process end
  return *hooks;
}

bool BuildComponentList(const std::vector<ListDirectory>& directories,
                        std::vector<ComponentView>* list) {
  if (!TheComponentHooks().buildList) return NotAvailable("Component list");
  return TheComponentHooks().buildList(directories, list);
}

bool StopService(ComponentView& component) {
  if (!TheComponentHooks().stopService) return NotAvailable("Service stop");
  return TheComponentHooks().stopService(component);
}

bool StartService(ComponentView& component, bool wait) {
  if (!TheComponentHooks().startService) return NotAvailable("Service start");
  return TheComponentHooks().startService(component, wait);
}

bool CreateInstance(ComponentView& component, const std::string& instanceName) {
  if (!TheComponentHooks().createInstance) return NotAvailable("Instance creation");
  return TheComponentHooks().createInstance(component, instanceName);
}

}  // namespace svcbase
