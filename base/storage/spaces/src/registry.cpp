// The process's handle registry: the saved (default) store, and the set of live control
// blocks through which a handle to a destroyed space is told from a valid one without
// reading the storage it pointed at.
#include <mutex>
#include <new>
#include <unordered_set>

#include "call_trace.h"
#include "qfn/settings.h"
#include "space.h"

namespace qbsmem {
namespace {

// Keeps one registry per process, holding the saved store handle and the set of live control
// blocks. The first request for the saved handle builds a default store from system pages unless a
// handle has been saved already. Spaces enter the set through MarkLive and leave it through
// MarkDead, and CheckHandle consults it before it reads a space. Two locks divide the work: one
// guards the saved handle, the other the set.
const qfn::IntSetting kDefaultStoreKiB = {"QBS_GMMSTORE", 128, 1, 4194303,
                                          "size limit of the default store \"DEFAULT\", in KiB"};

constexpr uint8_t kDefaultInitByte = 0x55;
constexpr uint8_t kDefaultEraseByte = 0xAA;

// Has its own mutex, so spaces can be marked or checked while the registry lock is held, as it is
// during the making of the default store.
struct LiveSpaces {
  std::mutex mutex;
  std::unordered_set<const void*> blocks;
};

struct Registry {
  BSS1_Lock lock;
  GMM1_Handle saved;
  int32_t savedSwitch;
  int32_t defaultTried;
  // Never freed: spaces may still be destroyed while the process ends.
  LiveSpaces* live;
};

void ConstructRegistry(void* block) {
  auto* registry = static_cast<Registry*>(block);
  BSS1_InitializeLock(&registry->lock);
  // A failed allocation leaves null here, which ResolveRegistry reports as having no registry at
  // all.
  registry->live = new (std::nothrow) LiveSpaces;
}

void DestructRegistry(void* block) {}

BSS1_Descriptor registryDescriptor = {sizeof(Registry), ConstructRegistry, DestructRegistry, 0,
                                      nullptr};

Registry* ResolveRegistry() {
  auto* registry =
      static_cast<Registry*>(BSS1_ResolveProcess(&registryDescriptor, __FILE__, __LINE__));
  return registry && registry->live ? registry : nullptr;
}

// Follows the callback convention DefineStore is given: 0 for success, anything else for failure.
int32_t GetSystemPages(void* context, uint32_t size, void** address) {
  *address = BSS1_GetMem(size);
  return *address ? 0 : 1;
}

int32_t FreeSystemPages(void* context, uint32_t size, void* address) {
  BSS1_FreeMem(address, size);
  return 0;
}

void MakeDefaultStore(Registry* registry) {
  // A handle saved by the program before the first request wins over the default store.
  if (registry->savedSwitch) return;
  // The setting's upper limit, 4194303 KiB, comes to 4294966272 bytes and still fits in 32 bits;
  // the default of 128 gives 131072.
  const uint32_t sizeLimit = static_cast<uint32_t>(qfn::ReadSetting(kDefaultStoreKiB) * 1024);
  GMM1_Handle store{};
  int32_t reason = 0;
  char name[8];
  StoredName("DEFAULT", 0, name);
  if (DefineStore(nullptr, GetSystemPages, FreeSystemPages, name, sizeLimit, &store, &reason) !=
      GMM1_STATUS_DONE)
    return;
  // Reached only when the store exists. After a failure the switch stays 0 and the caller reports
  // that nothing is saved.
  registry->saved = store;
  registry->savedSwitch = 1;
  GMM1_SetInitByte(store, kDefaultInitByte);
  GMM1_SetEraseByte(store, kDefaultEraseByte);
}

}  // namespace

void MarkLive(Space* space) {
  Registry* registry = ResolveRegistry();
  if (!registry) return;
  std::lock_guard<std::mutex> hold(registry->live->mutex);
  registry->live->blocks.insert(space);
}

// Has to come before the control block's storage is released, or CheckHandle could read a block
// that is gone.
void MarkDead(Space* space) {
  Registry* registry = ResolveRegistry();
  if (!registry) return;
  std::lock_guard<std::mutex> hold(registry->live->mutex);
  registry->live->blocks.erase(space);
}

Space* CheckHandle(GMM1_Handle handle) {
  if (!handle.space) return nullptr;
  Registry* registry = ResolveRegistry();
  if (!registry) return nullptr;
  std::lock_guard<std::mutex> hold(registry->live->mutex);
  // Membership is tested by address alone, before the block is read. The check value then turns
  // down an old handle whose address now belongs to a space with a different one.
  if (registry->live->blocks.count(handle.space) == 0) return nullptr;
  auto* space = static_cast<Space*>(handle.space);
  return space->check == handle.check ? space : nullptr;
}

}  // namespace qbsmem

using namespace qbsmem;

extern "C" int32_t GMM1_GetStorageHandle(GMM1_Handle* handle, int32_t* reason) {
  QBSMEM_TRACE();
  Registry* registry = ResolveRegistry();
  if (!registry) {
    if (reason) *reason = GMM1_REASON_NO_CONTROL_PAGE;
    QBSMEM_RETURN(GMM1_STATUS_NO_REGISTRY);
  }
  int32_t status = GMM1_STATUS_DONE;
  BSS1_GetLock(&registry->lock);
  // The default store is tried once per process. After a failed try, or after the saved handle was
  // forgotten, later calls report "not saved" and do not build another.
  if (!registry->defaultTried) {
    registry->defaultTried = 1;
    MakeDefaultStore(registry);
  }
  if (registry->savedSwitch) {
    if (handle) *handle = registry->saved;
    if (reason) *reason = GMM1_REASON_NONE;
  } else {
    if (reason) *reason = GMM1_REASON_NOT_SAVED;
    status = GMM1_STATUS_NOT_SAVED;
  }
  BSS1_ReleaseLock(&registry->lock);
  QBSMEM_RETURN(status);
}

extern "C" int32_t GMM1_SaveStorageHandle(GMM1_Handle handle, int32_t* reason) {
  QBSMEM_TRACE();
  Registry* registry = ResolveRegistry();
  if (!registry) {
    if (reason) *reason = GMM1_REASON_NO_REGISTRY;
    QBSMEM_RETURN(GMM1_STATUS_NO_REGISTRY);
  }
  int32_t status = GMM1_STATUS_DONE;
  BSS1_GetLock(&registry->lock);
  // A saved handle is not replaced; it has to be forgotten first. The handle is stored as given,
  // without a look at the live set.
  if (registry->savedSwitch) {
    if (reason) *reason = GMM1_REASON_ALREADY_SAVED;
    status = GMM1_STATUS_ALREADY_SAVED;
  } else {
    registry->saved = handle;
    registry->savedSwitch = 1;
    if (reason) *reason = GMM1_REASON_NONE;
  }
  BSS1_ReleaseLock(&registry->lock);
  QBSMEM_RETURN(status);
}

extern "C" int32_t GMM1_ForgetStorageHandle(int32_t* reason) {
  QBSMEM_TRACE();
  Registry* registry = ResolveRegistry();
  if (!registry) {
    if (reason) *reason = GMM1_REASON_NO_CONTROL_PAGE;
    QBSMEM_RETURN(GMM1_STATUS_NO_REGISTRY);
  }
  int32_t status = GMM1_STATUS_DONE;
  BSS1_GetLock(&registry->lock);
  if (registry->savedSwitch) {
    // Drops the handle but does not destroy the store it names, so whoever still needs to destroy
    // it must keep a copy.
    registry->savedSwitch = 0;
    registry->saved = GMM1_Handle{};
    if (reason) *reason = GMM1_REASON_NONE;
  } else {
    if (reason) *reason = GMM1_REASON_NOT_SAVED;
    status = GMM1_STATUS_NOT_SAVED;
  }
  BSS1_ReleaseLock(&registry->lock);
  QBSMEM_RETURN(status);
}
