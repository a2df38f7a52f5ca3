// Invalidation of paths to a failing server, their re-validation, and the removal of
// deactivated paths when a path to the same server is made again. path_flags and
// invalidate_count change under the anchor lock only; no server call is made while it is
// held.
#include <cstdio>
#include <cstring>
#include <vector>

#include "qlbcore/host.h"
#include "remote_path.h"

namespace qlbreq::paths {
namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

bool Detail() { return (qfn::RAS1_Level(&trace) & RAS1_FLOW) != 0; }

bool IsPath(const RemotePath* path) { return std::memcmp(path->eyeCatcher, "RPXP", 4) == 0; }

bool SameOwner(const RemotePath* a, const RemotePath* b) {
  return std::strncmp(a->ownerId, b->ownerId, kOwnerIdWidth) == 0;
}
bool SameUser(const RemotePath* a, const RemotePath* b) {
  return std::strncmp(a->userId, b->userId, kUserIdWidth) == 0;
}

// Whether a policy path falls under the scope the options name.
bool InScope(const RemotePath* path, const RemotePath* reference, uint32_t options) {
  if ((options & 0x0C000000) == 0x0C000000) return true;
  if ((options & 0x0B000000) == 0x0B000000)
    return SameOwner(path, reference) && SameUser(path, reference);
  if ((options & 0x0A000000) == 0x0A000000) return SameOwner(path, reference);
  if ((options & 0x09000000) == 0x09000000) return SameUser(path, reference);
  return false;
}

// The same server, exactly or by the host part of the address.
bool SameAddress(const RemotePath* a, const RemotePath* b, bool* exact) {
  *exact = std::strcmp(a->netAddress, b->netAddress) == 0;
  if (*exact) return true;
  return a->hostLength > 0 && a->hostLength == b->hostLength &&
         std::strncmp(a->netAddress, b->netAddress, a->hostLength) == 0;
}

const char* ServerName(const RemotePath* path) { return path->serverIdentity.owner; }

bool DestroysOnServer(const RemotePath* fresh) {
  const SQL1_InfoBlock& id = fresh->serverIdentity;
  return id.version > 350 || (id.version == 350 && id.build > 1112) ||
         (id.version == 300 && id.build > 1106);
}

}  // namespace

uint32_t FlagsOf(const RemotePath* path) {
  RemoteAnchor* anchor = Anchor();
  if (anchor != nullptr) BSS1_GetLock(&anchor->lock);
  const uint32_t flags = path->pathFlags;
  if (anchor != nullptr) BSS1_ReleaseLock(&anchor->lock);
  return flags;
}

bool AnswerInvalidated(RemotePath* path, RAS1_EPB* handlerTrace) {
  RemoteAnchor* anchor = Anchor();
  if (anchor != nullptr) BSS1_GetLock(&anchor->lock);
  const bool invalidated = (path->pathFlags & kPathInvalidated) != 0;
  if (anchor != nullptr) BSS1_ReleaseLock(&anchor->lock);
  if (!invalidated) return false;
  if (qfn::RAS1_Level(handlerTrace) & RAS1_FLOW) {
    RAS1_Printf(handlerTrace, __LINE__,
                "Invalidated path %p user %.16s owner %.*s. Generated status %d server %.*s\n",
                static_cast<void*>(path), path->userId, 32, path->ownerId, kStatusInvalidated, 32,
                ServerName(path));
    TraceServerLine(handlerTrace, __LINE__, path);
  }
  return true;
}

void PostCallCheck(RemotePath* path, int32_t status) {
  if (IsCommunicationFailure(status) && qlbcore::HostServices() != nullptr && HostRole() != 2) {
    Invalidate_PathObject(path->netAddress, path, kPathScopeAll);
    return;
  }
  if ((FlagsOf(path) & kPathPolicy) && IsPath(path)) Validate_ClientPath(path, status);
}

}  // namespace qlbreq::paths

using namespace qlbreq::paths;

extern "C" {

void Invalidate_PathObject(const char* netAddress, RemotePath* reference, uint32_t options) {
  RemoteAnchor* anchor = Anchor();
  if (anchor == nullptr) return;
  BSS1_GetLock(&anchor->lock);
  for (RemotePath* path = anchor->livePaths.first; path != nullptr; path = path->next) {
    if (!IsPath(path) || std::strcmp(path->netAddress, netAddress) != 0) continue;
    bool invalidate = false;
    if (!(options & kPathPolicy))
      invalidate = (options & kPathScopeAll) != 0;
    else
      invalidate = (path->pathFlags & kPathPolicy) && InScope(path, reference, options);
    if (!invalidate) continue;
    path->pathFlags |= kPathInvalidated;
    if (Detail())
      RAS1_Printf(&trace, __LINE__,
                  "Invalidated path %p. user %.16s owner %.*s To net addr = %s server %.*s\n",
                  static_cast<void*>(path), path->userId, 32, path->ownerId, path->netAddress, 32,
                  ServerName(path));
  }
  BSS1_ReleaseLock(&anchor->lock);
}

void Validate_ClientPath(RemotePath* path, int32_t status) {
  RemoteAnchor* anchor = Anchor();
  auto lock = [&] {
    if (anchor != nullptr) BSS1_GetLock(&anchor->lock);
  };
  auto unlock = [&] {
    if (anchor != nullptr) BSS1_ReleaseLock(&anchor->lock);
  };
  lock();
  const uint32_t flags = path->pathFlags;
  if (IsCommunicationFailure(status)) {
    if (flags & kPathScopes) {
      path->pathFlags |= kPathInvalidated;
      unlock();
      if (Detail()) {
        char scope[64];
        if (flags & kPathScopeAll)
          std::snprintf(scope, sizeof scope, "ALL");
        else if ((flags & (kPathScopeUser | kPathScopeOwner)) == (kPathScopeUser | kPathScopeOwner))
          std::snprintf(scope, sizeof scope, "user %.16s owner %.32s", path->userId, path->ownerId);
        else if (flags & kPathScopeOwner)
          std::snprintf(scope, sizeof scope, "owner %.32s", path->ownerId);
        else
          std::snprintf(scope, sizeof scope, "user %.16s", path->userId);
        RAS1_Printf(&trace, __LINE__,
                    "Invalidating %s paths. status = %d opts 0x%.08x To net addr = %s server "
                    "%.32s\n",
                    scope, status, flags, path->netAddress, ServerName(path));
      }
      Invalidate_PathObject(path->netAddress, path, flags);
      return;
    }
    if (flags & kPathPolicy) {
      ++path->invalidateCount;
      const bool reached = path->invalidateCount >= path->invalidateLimit;
      if (reached) path->pathFlags |= kPathInvalidated;
      const uint16_t count = path->invalidateCount;
      unlock();
      if (Detail() && reached)
        RAS1_Printf(&trace, __LINE__,
                    "Invalidated path %p status = %d user %.16s owner %.*s To net addr = %s "
                    "server %.*s\n",
                    static_cast<void*>(path), status, path->userId, 32, path->ownerId,
                    path->netAddress, 32, ServerName(path));
      else if (Detail())
        RAS1_Printf(&trace, __LINE__,
                    "Invalidate count %d/%d path %p status = %d user %.16s owner %.*s To net "
                    "addr = %s server %.*s\n",
                    count, path->invalidateLimit, static_cast<void*>(path), status, path->userId,
                    32, path->ownerId, path->netAddress, 32, ServerName(path));
      return;
    }
    unlock();
    return;
  }
  const bool revalidate =
      (flags & kPathPolicy) && ((flags & kPathInvalidated) || path->invalidateCount > 0);
  const uint16_t count = path->invalidateCount;
  if (revalidate) {
    path->invalidateCount = 0;
    path->pathFlags &= ~kPathInvalidated;
  }
  unlock();
  if (revalidate && Detail())
    RAS1_Printf(&trace, __LINE__,
                "Re-validated [%d/%d] path %p status = %d user %.16s owner %.*s To net addr = %s "
                "server %.*s\n",
                count, path->invalidateLimit, static_cast<void*>(path), status, path->userId, 32,
                path->ownerId, path->netAddress, 32, ServerName(path));
}

int32_t Invalidated_Paths(RemotePath* fresh) {
  RemoteAnchor* anchor = Anchor();
  if (anchor == nullptr) return 0;
  BSS1_GetLock(&anchor->lock);
  for (RemotePath* path = anchor->deactivatedPaths.first; path != nullptr; path = path->next) {
    if (!IsPath(path)) continue;
    bool exact = false;
    if (!SameAddress(fresh, path, &exact)) continue;
    if (Detail())
      RAS1_Printf(&trace, __LINE__,
                  exact ? "Reconnect: Attempt detected to invalidated path %p user %.16s owner "
                          "%.*s net addr %.*s server %.*s\n"
                        : "Reconnect: Attempt detected to invalidated path %p user %.16s owner "
                          "%.*s host addr %.*s server %.*s\n",
                  static_cast<void*>(path), path->userId, 32, path->ownerId,
                  exact ? static_cast<int>(kNetAddressSize) : static_cast<int>(fresh->hostLength),
                  path->netAddress, 32, ServerName(path));
    fresh->pathFlags |= kPathReconnect;
  }
  BSS1_ReleaseLock(&anchor->lock);
  return 0;
}

int32_t Remove_Invalidated_Paths(RemotePath* fresh, int32_t status) {
  RemoteAnchor* anchor = Anchor();
  if (anchor != nullptr && IsCommunicationFailure(status)) {
    if (Detail())
      RAS1_Printf(&trace, __LINE__,
                  "Reconnect:   Attempt failed path %p user %.16s owner %.*s rc=%d to net addr %s "
                  "server %.*s\n",
                  static_cast<void*>(fresh), fresh->userId, 32, fresh->ownerId, status,
                  fresh->netAddress, 32, ServerName(fresh));
  } else if (anchor != nullptr) {
    std::vector<RemotePath*> taken;
    BSS1_GetLock(&anchor->lock);
    for (RemotePath* path = anchor->deactivatedPaths.first; path != nullptr;) {
      bool exact = false;
      if (IsPath(path) && SameAddress(fresh, path, &exact) &&
          std::strncmp(ServerName(path), ServerName(fresh), 32) == 0) {
        Unlink(anchor->deactivatedPaths, path);
        --anchor->deactivatedCount;
        taken.push_back(path);
        path = anchor->deactivatedPaths.first;
      } else {
        path = path->next;
      }
    }
    BSS1_ReleaseLock(&anchor->lock);
    for (RemotePath* path : taken) {
      const bool exact = std::strcmp(path->netAddress, fresh->netAddress) == 0;
      if (DestroysOnServer(fresh) && path->serverIdentity.extra == fresh->serverIdentity.extra &&
          exact) {
        int32_t rc = 0;
        if (path->binding != nullptr) {
          rc = static_cast<int32_t>(JQDSIP_DestroyPath(path->binding, path->remotePathId));
          path->binding = nullptr;  // the call frees the binding in every outcome
        }
        if (Detail()) {
          RAS1_Printf(&trace, __LINE__,
                      "Reconnect:   Destroy Invalidated path %p user %.16s owner %.*s rc=%d to "
                      "%.*s \n",
                      static_cast<void*>(path), path->userId, 32, path->ownerId, rc, 32,
                      ServerName(path));
          TraceServerLine(&trace, __LINE__, path);
        }
      } else if (Detail()) {
        RAS1_Printf(&trace, __LINE__,
                    "New Connect: Removed Invalidated path %p user %.16s owner %.*s to %.*s\n",
                    static_cast<void*>(path), path->userId, 32, path->ownerId, 32,
                    ServerName(path));
        TraceServerLine(&trace, __LINE__, path);
        RAS1_Printf(&trace, __LINE__,
                    "             New path            path %p user %.16s owner %.*s to %.*s\n",
                    static_cast<void*>(fresh), fresh->userId, 32, fresh->ownerId, 32,
                    ServerName(fresh));
        TraceServerLine(&trace, __LINE__, fresh);
      }
      if (path->binding != nullptr) JQDSIP_FreeServerHandle(path->binding);
      FreePath(path);
    }
  }
  if (anchor != nullptr) BSS1_GetLock(&anchor->lock);
  fresh->pathFlags &= ~kPathReconnect;
  if (anchor != nullptr) BSS1_ReleaseLock(&anchor->lock);
  return 0;
}

}  // extern "C"
