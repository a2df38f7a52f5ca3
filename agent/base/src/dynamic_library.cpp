// Dynamic libraries over the module loader, and the threshold-override plug-in.
#include "qgn/dynamic_library.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "base_settings.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"

namespace {

// A bare library name is a ".dll" name to the module loader (lib<name>.so).
std::string ModuleName(const char* name) {
  std::string module(name);
  if (module.find('.') == std::string::npos && module.find('/') == std::string::npos) {
    module += ".dll";
  }
  return module;
}

}  // namespace

QRM_DynamicLibraryNT::~QRM_DynamicLibraryNT() {
  RAS1_DECLARE("QGN");
  if (module_ != nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Library %s[%p] will never be unloaded.", name_, module_);
  }
}

int QRM_DynamicLibraryNT::LoadLibrary(const char* name) {
  RAS1_FUNCTION("QGN");
  if (module_ != nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Must unload current library %s, before loading a new one!", name_);
    RAS1_RETURN(3);
  }
  strncpy(name_, name, sizeof name_ - 1);
  name_[sizeof name_ - 1] = '\0';
  CSV1_Handle module = nullptr;
  int status = CSV1_Load(&module, ModuleName(name).c_str());
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to load %s: ErrorCode = %x", name_, status);
    RAS1_RETURN(status);
  }
  module_ = module;
  RAS1_RETURN(0);
}

int QRM_DynamicLibraryNT::UnloadLibrary() {
  RAS1_FUNCTION("QGN");
  if (module_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Can't unload library, no library has been loaded!");
    RAS1_RETURN(2);
  }
  int status = CSV1_Unload(module_);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to unload library %s[%p], st=%x", name_, module_, status);
    RAS1_RETURN(status);
  }
  module_ = nullptr;
  RAS1_RETURN(0);
}

void* QRM_DynamicLibraryNT::GetSymbol(const char* name) {
  RAS1_DECLARE("QGN");
  if (module_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Must load a library first!");
    return nullptr;
  }
  void* routine = nullptr;
  int status = CSV1_Entry(module_, name, &routine);
  if (status != 0 || routine == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to load symbol %s.%s: status %d", name_, name, status);
    return nullptr;
  }
  return routine;
}

QRM_DynamicLibrary* CreateDynamicLibrary() { return new (std::nothrow) QRM_DynamicLibraryNT(); }

// ---- Threshold-override plug-in ---------------------------------------------------------------

namespace {

std::atomic<Novem_ThresholdHook> g_hook{nullptr};
QRM_DynamicLibrary* g_plugin = nullptr;  // kept, with its library, for the process's life
std::atomic<void (*)()> g_attrInitialize{nullptr};
int32_t g_thresholdGate = 0;

void BindPlugin(void*) {
  RAS1_FUNCTION("QGN");
  if (qfn::ReadSetting(qgn_base_settings::kThresholds) != nullptr) {
    if (void (*initialize)() = g_attrInitialize.load()) initialize();
    // The library stays loaded for the life of the process.
    QRM_DynamicLibrary* library = CreateDynamicLibrary();
    g_plugin = library;
    if (library != nullptr && library->LoadLibrary("qgnlimits") == 0) {
      auto parser = reinterpret_cast<int (*)()>(library->GetSymbol("QGN_InitializePredicateParser"));
      if (parser != nullptr) {
        auto hook = reinterpret_cast<Novem_ThresholdHook>(library->GetSymbol("QGN_GetPredicate"));
        if (hook != nullptr) {
          g_hook = hook;
          if (parser() != 0) g_hook = nullptr;
        }
      }
    }
  }
  if (g_hook.load() == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "*P-INFO:User defined threshold overrides are unavailable.");
  }
}

}  // namespace

void Novem_InitializeThresholdConfiguration() {
  BSS1_InitializeOnce(&g_thresholdGate, BindPlugin, nullptr, __FILE__, __LINE__);
}

Novem_ThresholdHook Novem_GetThresholdHook() { return g_hook.load(); }

void Novem_SetAttrInitialize(void (*initialize)()) { g_attrInitialize = initialize; }
