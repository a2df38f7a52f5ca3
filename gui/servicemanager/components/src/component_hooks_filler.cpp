#include "svccomponents/component_hooks_filler.h"

#include <memory>
#include <mutex>
#include <utility>

#include "svcbase/log.h"

namespace svccomponents {

namespace {

// The last list, which the start and stop hooks work on.
struct HookedList {
  explicit HookedList(ComponentConstructors table) : constructors(std::move(table)) {}

  CServiceConfigObject* Find(const svcbase::ComponentView& view) {
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
      CServiceConfigObject& object = (*list)[i];
      if (view.iniFile.empty()
              ? object.GetINIFile().empty() && object.GetDescription() == view.description
              : object.GetINIFile() == view.iniFile)
        return &object;
    }
    svcbase::LogWrite("Component " + view.iniFile + " " + view.description + " not listed\n");
    return nullptr;
  }

  const ComponentConstructors constructors;
  std::mutex lock;  // guards list: the window thread and the service worker both come here
  std::unique_ptr<CServiceConfigArray> list;
};

void Refresh(const CServiceConfigObject& object, svcbase::ComponentView* view) {
  view->serviceStateName = object.GetServiceStateName();
  view->started = object.IsStarted();
}

}  // namespace

svcbase::ComponentView ViewOf(const CServiceConfigObject& object) {
  svcbase::ComponentView view;
  view.productCode = object.GetProductCode();
  view.iniFile = object.GetINIFile();
  view.description = object.GetDescription();
  view.task = object.GetTask();
  view.version = object.GetVersion();
  view.templateInstance = object.IsInstance();
  view.canCreateInstance = object.SupportsInstances();
  Refresh(object, &view);
  return view;
}

void FillComponentHooks(ComponentConstructors constructors, svcbase::ComponentHooks* hooks) {
  auto held = std::make_shared<HookedList>(std::move(constructors));
  hooks->buildList = [held](const std::vector<svcbase::ListDirectory>& directories,
                            std::vector<svcbase::ComponentView>* views) {
    auto list = std::make_unique<CServiceConfigArray>(held->constructors);
    bool whole = true;
    for (const svcbase::ListDirectory& directory : directories) {
      if (directory.directory.empty()) continue;
      whole = list->BuildArray(directory.directory, directory.scanServers, directory.scanServers) &&
              whole;
    }
    views->clear();
    for (size_t i = 0; i < list->size(); ++i) views->push_back(ViewOf((*list)[i]));
    std::lock_guard<std::mutex> guard(held->lock);
    held->list = std::move(list);
    return whole;
  };
  hooks->stopService = [held](svcbase::ComponentView& view) {
    std::lock_guard<std::mutex> guard(held->lock);
    CServiceConfigObject* object = held->Find(view);
    if (object == nullptr) return false;
    bool stopped = object->StopService();
    Refresh(*object, &view);
    return stopped;
  };
  hooks->startService = [held](svcbase::ComponentView& view, bool wait) {
    std::lock_guard<std::mutex> guard(held->lock);
    CServiceConfigObject* object = held->Find(view);
    if (object == nullptr) return false;
    bool started = object->StartService(wait);
    Refresh(*object, &view);
    return started;
  };
}

}  // namespace svccomponents
