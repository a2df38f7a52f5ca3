// The seam between the service manager's members and the component list with its service
// control: what the members read of a component, and the hooks the component objects fill.
// An unfilled hook logs "not available yet" and fails.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace svcbase {

struct ComponentView {
  std::string productCode;
  std::string iniFile;  // the descriptor's path
  std::string description;
  std::string task;
  std::string serviceStateName;
  std::string version;  // a letter and the release, "V620"
  bool started = false;
  bool templateInstance = false;
  bool canCreateInstance = false;
};

// One directory the list is built from, and whether servers are looked for in it.
struct ListDirectory {
  std::string directory;
  bool scanServers;
};

struct ComponentHooks {
  std::function<bool(const std::vector<ListDirectory>&, std::vector<ComponentView>*)> buildList;
  std::function<bool(ComponentView&)> stopService;
  std::function<bool(ComponentView&, bool wait)> startService;
  // True when the instance was made, false when one of that name exists.
  std::function<bool(ComponentView&, const std::string& instanceName)> createInstance;
};

// The program's hooks.
ComponentHooks& TheComponentHooks();

bool BuildComponentList(const std::vector<ListDirectory>& directories,
                        std::vector<ComponentView>* list);
bool StopService(ComponentView& component);
bool StartService(ComponentView& component, bool wait);
bool CreateInstance(ComponentView& component, const std::string& instanceName);

}  // namespace svcbase
