// Module loading over dlopen, and components identified by their entry tables.
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"
#include "qfn/csv1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"

using namespace qfn::detail;

namespace {

// A handle is one of these: a dlopen handle or an identified component.
struct Module {
  void* library;                             // null for an identified component
  const CSV1_Identification* identification;  // null for a library
};

std::mutex& IdentifiedLock() {
  static std::mutex lock;
  return lock;
}
std::vector<const CSV1_Identification*>& Identified() {
  static auto* list = new std::vector<const CSV1_Identification*>;
  return *list;
}

// lib<name>.so for a ".dll" name or a name without an extension (which the system's
// loader takes as a ".dll" name), the name itself otherwise; relative names in the
// product's library directory.
std::string ModulePath(std::string name) {
  if (name.find_first_of("./\\") == std::string::npos) name += ".dll";
  if (name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".dll"))
    name = "lib" + name.substr(0, name.size() - 4) + ".so";
  name = qfn::NativePath(name);
  if (!name.empty() && name[0] == '/') return name;
  return qfn::LibraryDirectory() + "/" + name;
}

}  // namespace

std::string qfn::ModuleFilePath(const char* name) { return ModulePath(name); }

extern "C" int CSV1_Load(CSV1_Handle* handle, const char* name) {
  RAS1_FUNCTION("QFN");
  if (!handle || !name || !*name) RAS1_RETURN(CSV1_STATUS_BADARG);
  *handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(IdentifiedLock());
    for (const CSV1_Identification* record : Identified()) {
      if (std::string_view(record->name, record->nameLength) == name) {
        *handle = new Module{nullptr, record};
        RAS1_RETURN(0);
      }
    }
  }
  std::string path = ModulePath(name);
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    RAS1_TRACE(RAS1_ERROR, "cannot load %s: %s\n", path.c_str(), reason ? reason : "?");
    RAS1_RETURN(CSV1_STATUS_NOTFOUND);
  }
  *handle = new Module{library, nullptr};
  RAS1_RETURN(0);
}

extern "C" int CSV1_Entry(CSV1_Handle handle, const char* name, void** routine) {
  if (!handle || !name || !routine) return CSV1_STATUS_BADARG;
  *routine = nullptr;
  auto* module = static_cast<Module*>(handle);
  if (module->identification) {
    for (uint32_t i = 0; i < module->identification->count; ++i) {
      if (std::strcmp(module->identification->entries[i].name, name) == 0) {
        *routine = module->identification->entries[i].routine;
        return 0;
      }
    }
    return CSV1_STATUS_NOENTRY;
  }
  dlerror();
  void* address = dlsym(module->library, name);
  if (!address) return CSV1_STATUS_NOENTRY;
  *routine = address;
  return 0;
}

extern "C" int CSV1_Unload(CSV1_Handle handle) {
  if (!handle) return CSV1_STATUS_BADARG;
  auto* module = static_cast<Module*>(handle);
  if (module->library) dlclose(module->library);
  delete module;
  return 0;
}

extern "C" int CSV1_Identify(const CSV1_Identification* record) {
  if (!record || !record->name || (record->count && !record->entries)) return CSV1_STATUS_BADARG;
  std::lock_guard<std::mutex> hold(IdentifiedLock());
  for (const CSV1_Identification*& known : Identified()) {
    if (std::string_view(known->name, known->nameLength) == std::string_view(record->name, record->nameLength)) {
      known = record;  // a component identifying itself again replaces its table
      return 0;
    }
  }
  Identified().push_back(record);
  return 0;
}

void* qfn::ModuleEntryBesideBaseLibrary(const char* file, const char* entry, std::string* path) {
  std::string directory = LoadedLibraryDirectory();
  *path = directory.empty() ? std::string(file) : directory + "/" + file;
  CSV1_Handle module = nullptr;
  void* routine = nullptr;
  if (directory.empty() || CSV1_Load(&module, path->c_str()) != 0) return nullptr;
  {
    // Kept for the rest of the process, where the routine may be called at any time.
    // (never destroyed, so that they stay reachable at the process's end too).
    static std::mutex kept_lock;
    static auto* kept = new std::vector<CSV1_Handle>;
    std::lock_guard<std::mutex> hold(kept_lock);
    kept->push_back(module);
  }
  if (CSV1_Entry(module, entry, &routine) != 0) return nullptr;
  return routine;
}
