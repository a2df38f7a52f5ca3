/*
 * Resolves a module path and an entry name to an address, either from the registry of components
 * or from a loaded library. OpenPath decides which: a null handle with result 0 sends LoadEntry to
 * the registry, another handle sends it to the library. OpenPath must therefore come before
 * LoadEntry, with the same path name given to both. The release functions do nothing, so addresses
 * handed out stay usable.
 */
#include "cnt1_system.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "cnt1_registry.h"
#include "qbs_anchor.h"
#include "qbs_trace.h"
#include "qfn/csv1.h"

using qbs::kTraceDetail;

namespace {

// Every module opened stays loaded until the process ends; its handle is kept
// here for that time.
void keep_loaded(CSV1_Handle module) {
  static std::mutex lock;
  // Allocated and not deleted, so the vector has no destructor run at process exit.
  static auto* loaded = new std::vector<CSV1_Handle>;
  std::lock_guard guard(lock);
  loaded->push_back(module);
}

cnt1_component_block_t* find_component(const char* path) {
  void* address = nullptr;
  // Looks without creating: while nothing has been registered there is no anchor, and the path
  // counts as unknown.
  if (qbs::anchor_locate(kCnt1RegistryAnchor, &address) != qbs::kAnchorExisted) return nullptr;
  for (auto* block = static_cast<cnt1_registry_t*>(address)->first; block; block = block->next)
    if (std::strcmp(block->name, path) == 0) return block;
  return nullptr;
}

}  // namespace

uint32_t LocatePath(const char* path, cnt1_component_block_t** component) {
  cnt1_component_block_t* block = find_component(path);
  if (component) *component = block;
  return block ? 0 : 5;
}

uint32_t OpenPath(const char* path, void** handle) {
  *handle = nullptr;
  if (LocatePath(path, nullptr) == 0) return 0;
  CSV1_Handle module = nullptr;
  int rc = CSV1_Load(&module, path);
  if (rc != 0) {
    QBS_TRACE(kTraceDetail, "DosLoadModule failed for %s, %d", path, rc);
    return 5;
  }
  keep_loaded(module);
  void* self_register = nullptr;
  // A library that exports this entry fills the registry when called. The handle stays null, so
  // its entries are found just when it registers a component under the very path name used here.
  if (CSV1_Entry(module, "cnt1entd", &self_register) == 0 && self_register) {
    // The module registers its components itself; its entries come from the
    // registry from now on.
    int32_t status = 0;
    reinterpret_cast<void (*)(int32_t*)>(self_register)(&status);
    return 0;
  }
  *handle = module;
  return 0;
}

uint32_t LocateEntry(const char* path, const char* entry, void** address) {
  cnt1_component_block_t* component = find_component(path);
  if (!component) {
    QBS_TRACE(kTraceDetail, "Unable to locate path %s.", path);
    return 10;
  }
  for (cnt1_entry_node_t* node = component->entries; node; node = node->next) {
    if (std::strcmp(node->name, entry) != 0) continue;
    // init runs at each successful look-up, before the address is given out. The loader keeps the
    // address in its entry block, so repeated loads do not come here again.
    if (node->init) node->init();
    *address = node->address;
    return 0;
  }
  QBS_TRACE(kTraceDetail, "Unable to locate entry %s.", entry);
  return 5;
}

uint32_t LoadEntry(void* handle, const char* path, const char* entry, void** address) {
  if (!handle) return LocateEntry(path, entry, address);
  int rc = CSV1_Entry(handle, entry, address);
  // A look-up that succeeds but yields a null address is a failure too, just without a trace line.
  if (rc != 0 || !*address) {
    if (rc != 0) QBS_TRACE(kTraceDetail, "Load failed for %s in %s, %d", entry, path, rc);
    return 5;
  }
  return 0;
}

uint32_t unloadEntry(void* /*handle*/, const char* /*entry*/) { return 0; }

uint32_t ClosePath(void* /*handle*/) { return 0; }
