// The registry of class providers by namespace and class.
#include <map>
#include <mutex>

#include "src/internal.h"
#include "wbem/provider.h"

namespace qwbem {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, std::shared_ptr<ClassProvider>>> namespaces;
};

Registry& registry() {
  static Registry* r = new Registry;  // providers may be asked while the process ends
  return *r;
}

void Put(const std::string& name_space, const std::string& class_name,
         std::shared_ptr<ClassProvider> provider) {
  std::lock_guard<std::mutex> hold(registry().mutex);
  registry().namespaces[internal::Lower(name_space)][internal::Lower(class_name)] =
      std::move(provider);
}

// The built-in providers come first, so that a later registration replaces them.
void EnsureSystemProviders() {
  static std::once_flag once;
  std::call_once(once, [] { internal::RegisterSystemProviders(); });
}

}  // namespace

void RegisterProvider(const std::string& name_space, const std::string& class_name,
                      std::shared_ptr<ClassProvider> provider) {
  EnsureSystemProviders();
  Put(name_space, class_name, std::move(provider));
}

void UnregisterProvider(const std::string& name_space, const std::string& class_name) {
  EnsureSystemProviders();
  std::lock_guard<std::mutex> hold(registry().mutex);
  auto it = registry().namespaces.find(internal::Lower(name_space));
  if (it == registry().namespaces.end()) return;
  it->second.erase(internal::Lower(class_name));
  if (it->second.empty()) registry().namespaces.erase(it);
}

namespace internal {

void RegisterBuiltIn(const std::string& name_space, const std::string& class_name,
                     std::shared_ptr<ClassProvider> provider) {
  Put(name_space, class_name, std::move(provider));
}

std::shared_ptr<ClassProvider> FindProvider(const std::string& name_space,
                                            const std::string& class_name) {
  EnsureSystemProviders();
  std::lock_guard<std::mutex> hold(registry().mutex);
  auto it = registry().namespaces.find(Lower(name_space));
  if (it == registry().namespaces.end()) return nullptr;
  auto found = it->second.find(Lower(class_name));
  return found == it->second.end() ? nullptr : found->second;
}

bool NamespaceExists(const std::string& name_space) {
  EnsureSystemProviders();
  std::lock_guard<std::mutex> hold(registry().mutex);
  return registry().namespaces.count(Lower(name_space)) > 0;
}

}  // namespace internal

}  // namespace qwbem
