// The remote anchor: made by the package's start-up routine, destroyed by its end.
#include <cctype>
#include <cstring>
#include <new>

#include "qfn/ras1.h"
#include "qlbcore/host.h"
#include "remote_path.h"
#include "settings.h"

namespace qlbreq::paths {
namespace {

void** ContextBlock() { return _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr; }

bool AllDigits(const char* text) {
  for (; *text != '\0'; ++text)
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

}  // namespace

RemoteAnchor* Anchor() {
  void** block = ContextBlock();
  return block != nullptr ? static_cast<RemoteAnchor*>(block[SQL1_SLOT_DATA_MANAGER]) : nullptr;
}

int32_t HostRole() {
  const SQL1_HostServices* host = qlbcore::HostServices();
  if (host == nullptr || host->serviceTable == nullptr) return -1;
  auto entry = reinterpret_cast<SQL1_HostRoleEntry>(host->serviceTable[SQL1_HOST_ROLE]);
  return entry != nullptr ? entry() : -1;
}

InvalidateSetting ParseInvalidateSetting(const char* value) {
  if (value == nullptr) return {0, 0};
  if (AllDigits(value)) {
    unsigned long number = 0;
    for (const char* c = value; *c != '\0' && number <= 0xFFFF; ++c)
      number = number * 10 + (*c - '0');
    return {kInvalidateUserOwner, static_cast<uint16_t>(number > 0xFFFF ? 0xFFFF : number)};
  }
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  const char second = static_cast<char>(std::toupper(static_cast<unsigned char>(value[1])));
  if (first == 'Y') return {kInvalidateUserOwner, 1};
  if (first == 'U') return {second == 'O' ? kInvalidateUserOwner : kInvalidateUser, 1};
  if (first == 'O') return {kInvalidateOwner, 1};
  if (first == 'A') return {kInvalidateAll, 1};
  return {0, 1};
}

bool Empty(const RemotePathList& list) { return list.first == list.end; }

void InsertHead(RemotePathList& list, RemotePath* path) {
  path->prev = nullptr;
  path->next = list.first;
  if (list.first != nullptr)
    list.first->prev = path;
  else
    list.last = path;
  list.first = path;
}

void Unlink(RemotePathList& list, RemotePath* path) {
  (path->prev != nullptr ? path->prev->next : list.first) = path->next;
  (path->next != nullptr ? path->next->prev : list.last) = path->prev;
  path->next = path->prev = nullptr;
}

void FreePath(RemotePath* path) {
  std::memset(path, 0, offsetof(RemotePath, next));
  path->next = path->prev = nullptr;
  GMM1_FreeStorage(path->area, path);
}

void TraceServerLine(RAS1_EPB* trace, int line, const RemotePath* path) {
  RAS1_Printf(trace, line, " server init %d version: %d build: %d socket: %s",
              static_cast<int>(path->serverIdentity.extra),
              static_cast<int>(path->serverIdentity.version),
              static_cast<int>(path->serverIdentity.build), path->netAddress);
}

}  // namespace qlbreq::paths

using namespace qlbreq::paths;

extern "C" {

int32_t vpa11int(void) {
  void** block = ContextBlock();
  if (block == nullptr) return SQL1_STALE_HELD_HANDLE;
  if (block[SQL1_SLOT_DATA_MANAGER] != nullptr) return 4;
  GMM1_Handle store{};
  int32_t reason = 0;
  if (int32_t status = GMM1_GetStorageHandle(&store, &reason)) return status;
  GMM1_Handle area{};
  const uint32_t cell = sizeof(RemotePath);
  if (int32_t status = GMM1_CreateArea(store, "RPXP", 4, cell, cell, &area)) return status;
  try {
    void* storage = BSS1_GetMem(sizeof(RemoteAnchor));
    if (storage == nullptr) {
      GMM1_DestroySpace(area);
      return SQL1_NO_STORAGE;
    }
    std::memset(storage, 0, sizeof(RemoteAnchor));
    auto* anchor = static_cast<RemoteAnchor*>(storage);
    anchor->pathTable = &RemotePathTable;
    anchor->store = store;
    anchor->area = area;
    BSS1_InitializeLock(&anchor->lock);
    const char* value = nullptr;
    if (qlbcore::HostServices() != nullptr) {
      if (qlbcore::HostEnvironment(kInvalidatePathSetting.name, &value) != 0) value = nullptr;
    } else {
      value = qfn::ReadSetting(kInvalidatePathSetting);
    }
    const InvalidateSetting setting = ParseInvalidateSetting(value);
    anchor->invalidateSetting = setting.setting;
    anchor->invalidateLimit = setting.limit;
    block[SQL1_SLOT_DATA_MANAGER] = anchor;
    return 0;
  } catch (...) {
    GMM1_DestroySpace(area);
    return 7;
  }
}

int32_t vpa11trm(void) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");
  RemoteAnchor* anchor = Anchor();
  if (anchor == nullptr) return 0;
  // Each live path gets one destroy; one its destroy left live is freed after it.
  while (!Empty(anchor->livePaths)) {
    RemotePath* path = anchor->livePaths.first;
    vdm1ndp(path->aliasNumber, path);
    BSS1_GetLock(&anchor->lock);
    const bool stayed = anchor->livePaths.first == path;
    if (stayed) Unlink(anchor->livePaths, path);
    BSS1_ReleaseLock(&anchor->lock);
    if (stayed) {
      if (qfn::RAS1_Level(&trace) & RAS1_ERROR)
        RAS1_Printf(&trace, __LINE__, "Path %p left live by its destroy: freed at termination\n",
                    static_cast<void*>(path));
      if (path->binding != nullptr) JQDSIP_FreeServerHandle(path->binding);
      BSS1_DestroyLock(&path->pathLock);
      FreePath(path);
    }
  }
  BSS1_GetLock(&anchor->lock);
  while (RemotePath* path = anchor->deactivatedPaths.first) {
    Unlink(anchor->deactivatedPaths, path);
    --anchor->deactivatedCount;
    if (path->binding != nullptr) JQDSIP_FreeServerHandle(path->binding);
    FreePath(path);
  }
  BSS1_ReleaseLock(&anchor->lock);
  GMM1_DestroySpace(anchor->area);
  ContextBlock()[SQL1_SLOT_DATA_MANAGER] = nullptr;
  BSS1_DestroyLock(&anchor->lock);
  BSS1_FreeMem(anchor, sizeof(RemoteAnchor));
  return 0;
}

}  // extern "C"
