// Module loading over dlopen.
//
// CSV1_Load takes a module name: an absolute path is used as it stands; a name ending in
// ".dll" (any case), or a bare name without a directory or extension, becomes
// lib<name>.so; other names are used as given. Relative names are
// looked for in the product's library directory: QUENDAL_LIB_DIR, else $QUENDAL_HOME/lib.
// A name given to CSV1_Identify is found without loading anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef void* CSV1_Handle;

// A component's table of named entries.
struct CSV1_Entrypoint {
  const char* name;
  void* routine;
};
struct CSV1_Identification {
  uint32_t level;        // record level, e.g. 4000
  uint32_t size;         // record size
  uint32_t nameLength;   // characters of name
  const char* name;      // component name, e.g. "__qtr1__"
  const CSV1_Entrypoint* entries;
  uint32_t count;        // number of entries
};

inline constexpr int CSV1_STATUS_NOTFOUND = 1;   // module cannot be loaded
inline constexpr int CSV1_STATUS_NOENTRY = 2;    // no such entry
inline constexpr int CSV1_STATUS_BADARG = 3;

extern "C" {

// The module's handle; 0 when loaded (the dynamic loader's message goes to the trace).
int CSV1_Load(CSV1_Handle* handle, const char* name);
// The routine named name in the module (entries are extern "C").
int CSV1_Entry(CSV1_Handle handle, const char* name, void** routine);
int CSV1_Unload(CSV1_Handle handle);
// Makes the record's named entries known under its name. The record must stay valid.
int CSV1_Identify(const CSV1_Identification* record);

}  // extern "C"

namespace qfn {

// The routine named entry of the module file that lies beside this base library (its
// LoadedLibraryDirectory, never a directory a setting names), loaded for the rest of the
// process; null when the module or the entry cannot be had. *path takes what was tried
// (file alone when the directory is not known), for the caller's trace.
void* ModuleEntryBesideBaseLibrary(const char* file, const char* entry, std::string* path);

// The file CSV1_Load would open for name, by the rule above.
std::string ModuleFilePath(const char* name);

}  // namespace qfn
