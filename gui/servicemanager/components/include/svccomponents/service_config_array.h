// The component list: the component objects of one machine, found from the descriptor
// files of the install tree's component directories, or, for another machine, from its
// services. The kinds of component are made through a table of constructors that the
// program fills; this library knows only the base class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "svccomponents/service_config_object.h"

namespace svccomponents {

using ComponentPointer = std::unique_ptr<CServiceConfigObject>;

// One constructor per kind; a constructor may throw when its descriptor is unusable. An
// empty slot skips the descriptors or services of its kind, logged.
struct ComponentConstructors {
  std::function<ComponentPointer(const std::string& descriptor)> agentFile;
  std::function<ComponentPointer(std::unique_ptr<CServiceNT> service)> agentService;
  std::function<ComponentPointer(const std::string& directory)> malvoDirectory;
  std::function<ComponentPointer(std::unique_ptr<CServiceNT> service)> malvoService;
  std::function<ComponentPointer(const std::string& descriptor)> javaApp;
  std::function<ComponentPointer(const std::string& descriptor)> browserClient;
};

// Upper bounds of one list: the names one wildcard search takes, the services of a machine.
inline constexpr size_t kSearchNamesCap = 65536;
inline constexpr size_t kMachineServicesCap = 256;

class CServiceConfigArray {
 public:
  explicit CServiceConfigArray(ComponentConstructors constructors);

  // Appends the components of one directory; false when a constructor threw (what was
  // appended stays).
  bool BuildArray(const std::string& directory, bool scanServerDirectory,
                  bool allServerDescriptors);
  // Appends the suite's services of a machine; false when they cannot be listed (only
  // this host's can: "" or its name); error, when given, gets the system's error number.
  bool AddToArray(const std::string& machine, uint32_t* error = nullptr);
  // The object taken out, the caller's from now on; null when it is not in the list.
  ComponentPointer RemoveObject(const CServiceConfigObject* object);
  CServiceConfigObject* FindByProductCode(const std::string& productCode) const;
  static bool IsListed(const std::string& descriptor);

  size_t size() const { return objects_.size(); }
  bool empty() const { return objects_.empty(); }
  CServiceConfigObject& operator[](size_t index) const { return *objects_[index]; }
  std::vector<ComponentPointer>& objects() { return objects_; }

 private:
  void AppendFile(const std::function<ComponentPointer(const std::string&)>& make, const char* kind,
                  const std::string& descriptor);
  void Append(ComponentPointer object, const char* kind, const std::string& from);
  bool Listed(const std::string& descriptor) const;

  ComponentConstructors constructors_;
  std::vector<ComponentPointer> objects_;
};

// The names in directory that match pattern without regard to case, sorted the same way;
// at most kSearchNamesCap, the rest logged.
std::vector<std::string> SearchFiles(const std::string& directory, const std::string& pattern);
// The path of the file in directory named name without regard to case; the name as
// given when there is none.
std::string FindFileNoCase(const std::string& directory, const std::string& name);
// Whether a service of another machine, by its key and display name, is one of the suite's.
bool IsSuiteService(const std::string& keyName, const std::string& displayName);

}  // namespace svccomponents
