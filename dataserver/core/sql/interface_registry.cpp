// The data-manager interface registry of the process, in slot 47 of the context block.
#include <cstring>
#include <new>

#include "qfn/bss1.h"
#include "qlbcore/interfaces.h"

namespace {

// Keeps a list of named interfaces with use counts and, for each, a list of the data-manager paths
// made through it. GetInterface finds or creates an interface by name and ReleaseInterface gives a
// use back; CreateInterfacePath passes a request on to the registered data manager and links the
// resulting path, which RemoveInterfacePath unlinks. The registry's lock guards the interface
// list, each interface's own lock its path list. vpi11int must have run first, and vpi11trm
// releases whatever is still held.
constexpr SQL1_GetInterfaceEntry kRegistryOperations[1] = {&GetInterface};

// Brings functions of different signatures to one table type; a caller has to cast an entry back
// to its true signature before calling it.
template <typename F>
SQL1_Entry Entry(F function) {
  return reinterpret_cast<SQL1_Entry>(function);
}
// Callers reach these by position, so the order is part of the interface.
const SQL1_Entry kInterfaceOperations[4] = {Entry(&RejectInterfaceRequest),
                                            Entry(&ReleaseInterface), Entry(&CreateInterfacePath),
                                            Entry(&RemoveInterfacePath)};

void** ContextBlock() { return _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr; }

// Null without a context block and also before vpi11int or after vpi11trm.
SQL1_InterfaceRegistry* Registry() {
  void** block = ContextBlock();
  return block != nullptr ? static_cast<SQL1_InterfaceRegistry*>(block[SQL1_SLOT_DM_INTERFACES])
                          : nullptr;
}

// The caller holds the registry's lock. Each conditional selects the neighbour's link or, at an
// end of the list, the registry's own.
void Unlink(SQL1_InterfaceRegistry* registry, SQL1_Interface* interface) {
  (interface->previous != nullptr ? interface->previous->next : registry->first) = interface->next;
  (interface->next != nullptr ? interface->next->previous : registry->last) = interface->previous;
}

// The registered data manager's path vector (slot 48 holds the address of a word that
// holds it), or null.
const SQL1_Vector* DataManagerPathVector() {
  void** block = ContextBlock();
  if (block == nullptr || block[SQL1_SLOT_DATA_MANAGER] == nullptr) return nullptr;
  return *static_cast<const SQL1_Vector* const*>(block[SQL1_SLOT_DATA_MANAGER]);
}

}  // namespace

extern "C" {

int32_t vpi11int(void) {
  void** block = ContextBlock();
  if (block == nullptr) return SQL1_STALE_HELD_HANDLE;
  // A second start leaves the existing registry as it is and answers 4.
  if (block[SQL1_SLOT_DM_INTERFACES] != nullptr) return 4;
  GMM1_Handle store{};
  int32_t reason = 0;
  if (int32_t status = GMM1_GetStorageHandle(&store, &reason)) return status;
  GMM1_Handle area{};
  const uint32_t cell = sizeof(SQL1_Interface);
  if (int32_t status = GMM1_CreateArea(store, "VPII", 4, cell, cell, &area)) return status;
  try {
    void* storage = BSS1_GetMem(sizeof(SQL1_InterfaceRegistry));
    if (storage == nullptr) return SQL1_NO_STORAGE;
    auto* registry = new (storage) SQL1_InterfaceRegistry{};
    registry->operations = kRegistryOperations;
    registry->area = area;
    registry->kind = 2;
    // Published last, when the operations and the area are in place.
    block[SQL1_SLOT_DM_INTERFACES] = registry;
    return 0;
  } catch (...) {
    GMM1_DestroySpace(area);
    return SQL1_NO_STORAGE;
  }
}

int32_t vpi11trm(void) {
  SQL1_InterfaceRegistry* registry = Registry();
  if (registry == nullptr) return 0;
  // Every interface is released as often as it is held.
  while (SQL1_Interface* interface = registry->first)
    ReleaseInterface(static_cast<uint16_t>(interface->number), interface);
  // The slot is cleared before the area and the registry go, so that later calls find no registry.
  ContextBlock()[SQL1_SLOT_DM_INTERFACES] = nullptr;
  GMM1_DestroySpace(registry->area);
  // The object was built by placement new in storage from BSS1_GetMem, so it is destroyed by hand
  // and then freed with the size it was requested with.
  registry->~SQL1_InterfaceRegistry();
  BSS1_FreeMem(registry, sizeof(SQL1_InterfaceRegistry));
  return 0;
}

// Search and creation happen under one hold of the registry's lock, so two callers asking for the
// same new name share one interface. Names are matched by length and bytes and need no terminator.
int32_t GetInterface(const char* name, uint16_t length, SQL1_HANDLE* handle) {
  SQL1_InterfaceRegistry* registry = Registry();
  if (registry == nullptr || name == nullptr || handle == nullptr) return SQL1_BAD_ARGUMENT;
  std::lock_guard<std::mutex> guard(registry->lock);
  SQL1_Interface* found = registry->first;
  while (found != nullptr &&
         !(found->nameLength == length && std::memcmp(found->name, name, length) == 0))
    found = found->next;
  if (found != nullptr) {
    // Taken inside the registry's lock; code that needs both must keep this order to avoid a
    // deadlock.
    std::lock_guard<std::mutex> use(found->lock);
    ++found->useCount;
  } else {
    void* cell = nullptr;
    if (int32_t status = GMM1_AllocateStorage(registry->area, sizeof(SQL1_Interface), &cell))
      return status;
    std::memset(cell, 0, sizeof(SQL1_Interface));
    found = new (cell) SQL1_Interface{};
    std::memcpy(found->eyeCatcher, "VPI1", 4);
    found->number = static_cast<int16_t>(++registry->counter);
    found->version = SQL1_INTERFACE_VERSION;
    found->descriptor = kInterfaceOperations;
    found->parent = registry;
    found->self = found;
    found->nameLength = length < SQL1_INTERFACE_NAME_SIZE ? length : SQL1_INTERFACE_NAME_SIZE;
    std::memcpy(found->name, name, found->nameLength);
    found->area = registry->area;
    // Counts the creator's own use, to be returned through ReleaseInterface like any later one.
    found->useCount = 1;
    // New interfaces go to the front of the list, so vpi11trm releases the newest first.
    found->next = registry->first;
    if (registry->first != nullptr)
      registry->first->previous = found;
    else
      registry->last = found;
    registry->first = found;
  }
  *handle = SQL1_HANDLE{found->number, SQL1_INTERFACE_VERSION,
                        reinterpret_cast<SQL1_ObjectHeader*>(found)};
  return 0;
}

// Fills position 0 of the operations with a fixed refusal.
int32_t RejectInterfaceRequest(void) { return 105; }

// The handle word is not looked at. Only the release of the last use unlinks and destroys the
// interface, after which the pointer must not be used.
int32_t ReleaseInterface(uint32_t, SQL1_Interface* interface) {
  if (interface == nullptr) return SQL1_BAD_ARGUMENT;
  // Kept in a local because the registry is still needed after the interface has been destroyed.
  SQL1_InterfaceRegistry* registry = interface->parent;
  std::lock_guard<std::mutex> guard(registry->lock);
  if (interface->useCount > 1) {
    --interface->useCount;
    return 0;
  }
  Unlink(registry, interface);
  interface->~SQL1_Interface();
  GMM1_FreeStorage(registry->area, interface);
  return 0;
}

// Passes its arguments unchanged to entry 6 of the data manager's path vector, which is looked up
// at each call. The data manager's status is returned as it is.
int32_t CreateInterfacePath(uint32_t handleWord, SQL1_Interface* interface, int64_t created,
                            uint32_t zero1, const char* userId, const char* password,
                            uint32_t zero2, const char* resource, const char* empty,
                            const char* notifyAddress, void* requesterInfo, const char* pathText,
                            void* serverInfo, SQL1_HANDLE* path) {
  const SQL1_Vector* vector = DataManagerPathVector();
  // Entry 6 exists only if the vector counts at least 7 entries.
  if (vector == nullptr || vector->count <= 6 || vector->entries[6] == nullptr)
    return SQL1_STALE_HELD_HANDLE;
  auto create = reinterpret_cast<SQL1_CreatePathEntry>(vector->entries[6]);
  const int32_t status =
      create(handleWord, interface, created, zero1, userId, password, zero2, resource, empty,
             notifyAddress, requesterInfo, pathText, serverInfo, path);
  // Only an object of this interface version is treated as a SQL1_DataManagerPath and linked; any
  // other still goes back to the caller, but unlisted.
  if (status == 0 && path != nullptr && path->object != nullptr &&
      path->object->version == SQL1_INTERFACE_VERSION) {
    auto* made = reinterpret_cast<SQL1_DataManagerPath*>(path->object);
    // Locked only now, so the data manager's create call runs without the interface's lock.
    std::lock_guard<std::mutex> guard(interface->lock);
    made->next = nullptr;
    made->previous = interface->lastPath;
    if (interface->lastPath != nullptr)
      interface->lastPath->next = made;
    else
      interface->firstPath = made;
    interface->lastPath = made;
  }
  return status;
}

// Takes the path out of the list without freeing it. A path that is not listed is no error and
// gives 0.
int32_t RemoveInterfacePath(uint32_t, SQL1_Interface* interface, SQL1_DataManagerPath* path) {
  if (interface == nullptr || path == nullptr) return SQL1_BAD_ARGUMENT;
  std::lock_guard<std::mutex> guard(interface->lock);
  if (path->previous == nullptr && interface->firstPath != path) return 0;  // not listed
  (path->previous != nullptr ? path->previous->next : interface->firstPath) = path->next;
  (path->next != nullptr ? path->next->previous : interface->lastPath) = path->previous;
  // Cleared links are what lets a second removal of the same path be recognised as not listed.
  path->previous = path->next = nullptr;
  return 0;
}

}  // extern "C"
