// The module list: one path block per module path (newest first), each with
// its entry blocks (newest first). Every search and update holds the list's
// lock, so concurrent loads of one entry make one block and one user area.
#include <cstddef>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "cnt1_system.h"
#include "qbs_trace.h"
#include "qbscore/cnt1.h"
#include "qfn/bss1.h"
#include "qfn/pfm1.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace {

// One loaded entry. An area_size of 0 means that no user area exists yet. handle is the path's
// handle, null when the entry comes from a registered component. type holds four characters with
// no terminator.
struct EntryBlock {
  char name[33] = {};
  int32_t use_count = 0;
  void* address = nullptr;
  void* handle = nullptr;
  char type[4] = {};
  uint32_t area_size = 0;
  void* area = nullptr;
};

// The std::list keeps an entry block at its address while others come and go, which matters
// because CNT1_LoadMod hands out pointers to the type field.
struct PathBlock {
  char name[256] = {};
  std::list<EntryBlock> entries;  // newest first
  void* handle = nullptr;
};

struct ModuleList {
  std::mutex lock;
  std::list<PathBlock> paths;  // newest first
};

// Null until InitCNT1 stores a list. Nothing sets it back, so after CNT1_Terminate callers find an
// empty list rather than none.
std::atomic<ModuleList*> g_modules{nullptr};

// Copies a caller's name into a field, cut at the first blank and to fit.
void copy_name(char* field, std::size_t size, const char* text) {
  std::size_t n = 0;
  // One byte is kept for the terminator, so a 33-byte field takes at most 32 characters. A null
  // text, or one that begins with a blank, gives an empty name.
  while (text && n + 1 < size && text[n] && text[n] != ' ') {
    field[n] = text[n];
    ++n;
  }
  field[n] = '\0';
}

PathBlock* find_path(ModuleList& modules, const char* name) {
  for (auto& path : modules.paths)
    if (std::strcmp(path.name, name) == 0) return &path;
  return nullptr;
}

std::list<EntryBlock>::iterator find_entry(PathBlock& path, const char* name) {
  for (auto it = path.entries.begin(); it != path.entries.end(); ++it)
    if (std::strcmp(it->name, name) == 0) return it;
  return path.entries.end();
}

uint32_t DeleteEntry(PathBlock& path, std::list<EntryBlock>::iterator entry, int32_t* reason) {
  // The unload comes first, so that a failure leaves the block in the list with its area intact.
  uint32_t rc = unloadEntry(entry->handle, entry->name);
  if (rc != 0) {
    *reason = CNT1_REASON_SYSTEM;
    return rc;
  }
  // The area belongs to the entry block and goes with it, whoever still holds its address. The
  // size must be the one it was allocated with.
  if (entry->area_size > 0 && entry->area) BSS1_FreeMem(entry->area, entry->area_size);
  path.entries.erase(entry);
  *reason = CNT1_REASON_RELEASED;
  return 0;
}

uint32_t DeletePath(ModuleList& modules, std::list<PathBlock>::iterator path, int32_t* reason) {
  if (path->name[0] && path->name[0] != ' ') {
    if (uint32_t rc = ClosePath(path->handle)) {
      *reason = CNT1_REASON_CLOSE_FAILED;
      return rc;
    }
  }
  modules.paths.erase(path);
  *reason = CNT1_REASON_RELEASED;
  return 0;
}

// find_path gives a pointer but std::list::erase needs an iterator; comparing addresses finds the
// matching one.
std::list<PathBlock>::iterator iterator_of(ModuleList& modules, PathBlock* block) {
  for (auto it = modules.paths.begin(); it != modules.paths.end(); ++it)
    if (&*it == block) return it;
  return modules.paths.end();
}

// The nothrow form leaves g_modules null when storage runs out, and CNT1_Initialize reports that
// as CNT1_EXCEPTION.
void InitCNT1(void*) { g_modules = new (std::nothrow) ModuleList; }

int32_t g_init_gate = 0;

}  // namespace

extern "C" {

uint32_t CNT1_Initialize() {
  if (g_modules) return CNT1_EXISTS;
  BSS1_InitializeOnce(&g_init_gate, InitCNT1, nullptr, __FILE__, __LINE__);
  return g_modules ? CNT1_OK : CNT1_EXCEPTION;
}

// Finds or opens the path, finds or loads the entry, counts the use, then makes or shares the user
// area. A successful call adds one use, to be given back with CNT1_Delete. type is read when the
// area is made and redirected to the stored type when the area exists already.
uint32_t CNT1_LoadMod(const char* path_name, const char* entry_name, void** address, char** type, uint32_t size,
                      void** area, CNT1_area_init_t init, int32_t* reason) {
  int32_t ignored = 0;
  if (!reason) reason = &ignored;
  char entry_text[33];
  char path_text[256];
  copy_name(entry_text, sizeof entry_text, entry_name);
  copy_name(path_text, sizeof path_text, path_name);
  QBS_TRACE(kTraceFlow, "Loading path: %s, entry: %s", path_text, entry_text);
  if (!g_modules) {
    *reason = CNT1_REASON_NOT_FOUND;
    return CNT1_NOT_FOUND;
  }
  ModuleList& modules = *g_modules;
  uint32_t result = CNT1_OK;
  // A return in here leaves just the lambda, so outcomes travel through result and reason. A
  // non-zero value from PFM1_Run overrides both further down.
  uint32_t fault = PFM1_Run([&] {
    std::lock_guard guard(modules.lock);
    PathBlock* path = find_path(modules, path_text);
    if (!path) {
      modules.paths.emplace_front();
      path = &modules.paths.front();
      std::memcpy(path->name, path_text, sizeof path_text);
      uint32_t rc = OpenPath(path->name, &path->handle);
      if (rc != 0) {
        // The block was put in front before the open; taking it off again keeps a path that failed
        // to open out of the list.
        modules.paths.pop_front();
        *reason = CNT1_REASON_SYSTEM;
        result = rc;
        return;
      }
    }
    auto entry = find_entry(*path, entry_text);
    if (entry == path->entries.end()) {
      void* found = nullptr;
      // The look-up precedes the new block, so a failure leaves no entry behind. The path stays in
      // the list, open for the next load.
      uint32_t rc = LoadEntry(path->handle, path->name, entry_text, &found);
      if (rc != 0) {
        *reason = CNT1_REASON_SYSTEM;
        result = rc;
        return;
      }
      path->entries.emplace_front();
      entry = path->entries.begin();
      std::memcpy(entry->name, entry_text, sizeof entry_text);
      entry->address = found;
      entry->handle = path->handle;
      *reason = 0;
    }
    // Counted before the area is made, so that the failure branches below can take this use back
    // and drop an entry that nobody else uses.
    ++entry->use_count;
    if (address) *address = entry->address;

    // The first load that asks for an area fixes its size and type. If that was 224 bytes, a later
    // call asking for 16 gets the same 224-byte area and its init is not run.
    if (entry->area_size == 0) {
      if (size > 0 && area) {
        void* fresh = BSS1_GetMem(size);
        if (!fresh) {
          QBS_TRACE(kTraceError, "Error allocating user area for %1.8s. Status %d", entry->name, CNT1_NO_STORAGE);
          if (--entry->use_count == 0) DeleteEntry(*path, entry, reason);
          result = CNT1_NO_STORAGE;
          return;
        }
        entry->area = fresh;
        entry->area_size = size;
        if (type && *type) std::memcpy(entry->type, *type, 4);
        if (init) {
          // init runs with the list's lock held, so it must not call back into loader functions
          // that take this lock: std::mutex cannot be locked twice by one thread.
          if (int rc = init(fresh)) {
            QBS_TRACE(kTraceError, "Error initializing user area for %1.8s. Status %d", entry->name, rc);
            // The entry this area was made for goes with it.
            if (--entry->use_count == 0) DeleteEntry(*path, entry, reason);
            result = static_cast<uint32_t>(rc);
            return;
          }
        }
        *area = fresh;
        QBS_TRACE(kTraceFlow, "Allocated user area for %1.8s at %p of type %.4s", entry->name, fresh, entry->type);
      }
    } else {
      // This points into the entry block, so it is good until the entry is deleted, and it has
      // four characters without a terminator.
      if (type) *type = entry->type;
      if (area) *area = entry->area;
    }
  });
  if (fault != 0) {
    *reason = CNT1_REASON_SYSTEM;
    result = CNT1_EXCEPTION;
  }
  if (result != CNT1_OK) QBS_TRACE(kTraceError, "Load failed for %1.8s", entry_text);
  return result;
}

uint32_t CNT1_Load(const char* path, const char* entry, void** address, int32_t* reason) {
  // With size 0 and no area pointer the area step is skipped, and a later CNT1_LoadMod can still
  // make one for the entry.
  return CNT1_LoadMod(path, entry, address, nullptr, 0, nullptr, nullptr, reason);
}

uint32_t CNT1_Delete(const char* path_name, const char* entry_name, int32_t* reason) {
  int32_t ignored = 0;
  if (!reason) reason = &ignored;
  char entry_text[33];
  char path_text[256];
  copy_name(entry_text, sizeof entry_text, entry_name);
  copy_name(path_text, sizeof path_text, path_name);
  if (!g_modules) {
    *reason = CNT1_REASON_NOT_FOUND;
    return CNT1_NOT_FOUND;
  }
  ModuleList& modules = *g_modules;
  uint32_t result = CNT1_OK;
  uint32_t fault = PFM1_Run([&] {
    std::lock_guard guard(modules.lock);
    PathBlock* path = find_path(modules, path_text);
    if (!path) {
      *reason = CNT1_REASON_NOT_FOUND;
      result = CNT1_NOT_FOUND;
      return;
    }
    auto entry = find_entry(*path, entry_text);
    // After three loads the count goes 2, 1, 0, and the third delete drops the block. A name not
    // found under a known path is no error: result stays 0.
    if (entry != path->entries.end() && --entry->use_count <= 0) result = DeleteEntry(*path, entry, reason);
    // The path goes with its last entry. This also releases a path that was opened but holds no
    // entries, whatever entry name was given.
    if (result == 0 && path->entries.empty()) result = DeletePath(modules, iterator_of(modules, path), reason);
  });
  if (fault != 0) {
    *reason = CNT1_REASON_SYSTEM;
    result = CNT1_EXCEPTION;
  }
  return result;
}

uint32_t CNT1_ListModules(const char* path_name, CNT1_module_list_t** list, int32_t* reason) {
  int32_t ignored = 0;
  if (!reason) reason = &ignored;
  if (!g_modules || !list) {
    *reason = CNT1_REASON_NOT_FOUND;
    return CNT1_NOT_FOUND;
  }
  char path_text[256];
  copy_name(path_text, sizeof path_text, path_name ? path_name : "");
  ModuleList& modules = *g_modules;
  // The lock spans both passes over the list, so the count taken first matches the records filled
  // in later.
  std::lock_guard guard(modules.lock);
  int32_t count = 0;
  for (const auto& path : modules.paths)
    if (!path_text[0] || std::strcmp(path.name, path_text) == 0) count += static_cast<int32_t>(path.entries.size());
  if (count < 1) {
    *reason = CNT1_REASON_NOT_FOUND;
    return CNT1_NOT_FOUND;
  }
  // The struct already declares one record, so the size is taken from the offset of module: three
  // entries need the header and three records.
  std::size_t bytes = offsetof(CNT1_module_list_t, module) + sizeof(CNT1_module_t) * count;
  auto* copy = static_cast<CNT1_module_list_t*>(BSS1_GetMem(bytes));
  if (!copy) {
    *reason = CNT1_REASON_NO_STORAGE;
    return CNT1_NO_STORAGE;
  }
  copy->count = count;
  int32_t n = 0;
  for (const auto& path : modules.paths) {
    if (path_text[0] && std::strcmp(path.name, path_text) != 0) continue;
    for (const auto& entry : path.entries) {
      CNT1_module_t& record = copy->module[n++];
      std::memcpy(record.entry, entry.name, sizeof record.entry);
      record.address = entry.address;
      std::memcpy(record.type, entry.type, sizeof record.type);
      record.size = entry.area_size;
      // Address and area are the loader's own pointers; the copy does not keep the entry alive,
      // and freeing the list leaves them alone.
      record.area = entry.area;
      QBS_TRACE(kTraceFlow, "Path: %s, Entry: %s, entry pt: %p, data: %p", path.name, entry.name, entry.address,
                entry.area);
    }
  }
  *list = copy;
  *reason = 0;
  return CNT1_OK;
}

uint32_t CNT1_FreeList(CNT1_module_list_t* list, int32_t* reason) {
  if (reason) *reason = 0;
  if (!list) return CNT1_OK;
  // The size is worked out again from count, so the caller must hand the list back with count
  // unchanged.
  BSS1_FreeMem(list, offsetof(CNT1_module_list_t, module) + sizeof(CNT1_module_t) * list->count);
  return CNT1_OK;
}

uint32_t CNT1_DisplayModules() {
  if (!g_modules) return CNT1_OK;
  ModuleList& modules = *g_modules;
  std::lock_guard guard(modules.lock);
  // Written whatever the trace level asks for.
  const uint32_t all = 0xFFFFFFFFu;
  if (modules.paths.empty()) {
    QBS_TRACE(all, "No Modules are loaded");
    return CNT1_OK;
  }
  QBS_TRACE(all, "DSP001 - MODULE      DDNAME      ENTRY PT    USE COUNT");
  for (const auto& path : modules.paths) {
    const char* ddname = (!path.name[0] || path.name[0] == ' ') ? "QHSLOAD " : path.name;
    // A path without entries gets no line of its own.
    for (const auto& entry : path.entries)
      QBS_TRACE(all, "DSP002 - %8.8s    %8.8s    %p    %8.1d", entry.name, ddname, entry.address, entry.use_count);
  }
  return CNT1_OK;
}

// Empties the list whatever the use counts are, which frees the user areas too. The list object
// stays, so a later CNT1_Initialize answers CNT1_EXISTS.
uint32_t CNT1_Terminate() {
  if (!g_modules) return CNT1_NOT_FOUND;
  ModuleList& modules = *g_modules;
  std::lock_guard guard(modules.lock);
  int32_t reason = 0;
  while (!modules.paths.empty()) {
    PathBlock& path = modules.paths.front();
    // A block that could not be released would stay in front and keep the loop going for ever, so
    // the first failure ends the call.
    while (!path.entries.empty())
      if (DeleteEntry(path, path.entries.begin(), &reason) != 0) return CNT1_OK;
    if (DeletePath(modules, modules.paths.begin(), &reason) != 0) return CNT1_OK;
  }
  return CNT1_OK;
}

}  // extern "C"
