// Loading code at run time, and the threshold-override plug-in bound through it.
#pragma once

#include "qfn/csv1.h"

// Load a library, unload it, look up a symbol.
class QRM_DynamicLibrary {
 public:
  virtual ~QRM_DynamicLibrary() = default;
  virtual int LoadLibrary(const char* name) = 0;  // 0; 3 one is loaded; else the error
  virtual int UnloadLibrary() = 0;                // 0; 2 none loaded; else the error
  virtual void* GetSymbol(const char* name) = 0;  // null when absent or nothing loaded
};

class QRM_DynamicLibraryNT : public QRM_DynamicLibrary {
 public:
  QRM_DynamicLibraryNT() = default;
  // Does not unload: a library still loaded stays loaded.
  ~QRM_DynamicLibraryNT() override;
  int LoadLibrary(const char* name) override;
  int UnloadLibrary() override;
  void* GetSymbol(const char* name) override;
  const char* Name() const { return name_; }

 private:
  CSV1_Handle module_ = nullptr;
  char name_[32] = {};
};

// A library object with nothing loaded; null without storage.
QRM_DynamicLibrary* CreateDynamicLibrary();

class Novem_Predicate;
// The plug-in's QGN_GetPredicate: the predicate to use for a request.
using Novem_ThresholdHook = Novem_Predicate* (*)(void* request, Novem_Predicate* predicate);

// Binds the threshold-override plug-in when VEXO_THRESHOLDS is set; runs once.
void Novem_InitializeThresholdConfiguration();
// The bound hook, or null.
Novem_ThresholdHook Novem_GetThresholdHook();
// The history client's attribute-file initialisation, called before the plug-in loads.
void Novem_SetAttrInitialize(void (*initialize)());
