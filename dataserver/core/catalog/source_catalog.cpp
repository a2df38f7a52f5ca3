// Source-catalog updaters: turns handed out by ticket, one updater at a time in the order
// of asking; the last of the queued updaters to end its turn with a refresh applies the
// install library and rebuilds the cache once for all of them. Turns and deferred
// refreshes wait on the anchor's condition variable. An updater that never ends its turn
// holds every later one, as there is no time limit on a turn.
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "catalog_objects.h"
#include "trace.h"

namespace qlbcore::catalog {
namespace {

enum RefreshState : uint32_t { kIdle = 0, kDeferred = 1, kEnding = 2 };

bool HoldsTurn(const CatalogAnchor* anchor, uint32_t word) {
  return static_cast<uint16_t>(anchor->ticketsServed + 1) == static_cast<uint16_t>(word & 0xFFFF);
}

// Applies the install library and brings the cache or the file back; the refresh result.
int32_t Refresh(CatalogAnchor* anchor) {
  if (int32_t status = UpdateCatalog(anchor)) {
    CAT_ERROR("JQ/DS Catalog run-time file update failed");
    return status;
  }
  if (anchor->cacheState != kCachingOff) return RefreshCatalogCache();
  std::unique_lock<std::shared_mutex> exclusive(anchor->fileLock);
  if (anchor->file.object != nullptr) return 0;
  int32_t reason = 0;
  const int32_t status = OpenCatalogFile(anchor, 0, &anchor->file, &reason);
  if (status != 0)
    CAT_ERROR("KEY1_OpenFile abnormal return: status = %d reason = %d", status, reason);
  return status;
}

}  // namespace

int32_t LockSourceCatalog(VDC_Handle* updater) {
  static RAS1_EPB trace = {"LockSourceCatalog", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) {
    CAT_ERROR("Catalog has no CTX1 anchor");
    return flow.Exit(__LINE__, 5);
  }
  if (updater == nullptr) return flow.Exit(__LINE__, 1);
  std::unique_lock<std::mutex> hold(anchor->refreshLock);
  const uint32_t ticket = ++anchor->ticketsIssued;
  anchor->turnChanged.wait(
      hold, [&] { return anchor->refreshState != kEnding && anchor->ticketsServed + 1 >= ticket; });
  *updater = {static_cast<int16_t>(ticket), VDC_VERSION, anchor};
  anchor->holderTicket = static_cast<uint16_t>(ticket);
  CAT_NOTICE(QBSTR_WARNING, "JQ/DS Source Catalog now reserved for updater %d.",
             static_cast<int>(ticket));
  return flow.Exit(__LINE__, 0);
}

int32_t RefreshCatalogData(uint32_t word, void* object) {
  static RAS1_EPB trace = {"RefreshCatalogData", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) {
    CAT_ERROR("No JQ/DS Catalog anchor");
    return flow.Exit(__LINE__, 5);
  }
  if (object != anchor) {
    CAT_ERROR("Address in updater's handle is invalid");
    return flow.Exit(__LINE__, 2);
  }
  std::unique_lock<std::mutex> hold(anchor->refreshLock);
  if (!HoldsTurn(anchor, word)) {
    CAT_ERROR("Refresh requester did not first lock the Catalog");
    return flow.Exit(__LINE__, 6);
  }
  anchor->refreshState = kEnding;
  CAT_NOTICE(QBSTR_WARNING, "JQ/DS Source Catalog update completed by updater %d.",
             static_cast<int>(word & 0xFFFF));
  ++anchor->ticketsServed;
  int32_t result = 9;
  if (anchor->ticketsServed == anchor->ticketsIssued) {
    CAT_NOTICE(QBSTR_WARNING, "JQ/DS Catalog data refresh proceeding ... ");
    anchor->reportFlag = 0;
    // Updaters asking for a turn meanwhile wait for the end state to go.
    hold.unlock();
    result = Refresh(anchor);
    hold.lock();
    anchor->refreshResult = result;
    anchor->refreshState = kIdle;
  } else {
    anchor->refreshState = kDeferred;
    CAT_NOTICE(QBSTR_WARNING, "JQ/DS Catalog data refresh deferred: waiting for");
    CAT_NOTICE(QBSTR_WARNING, "%d queued Source Catalog updaters.",
               static_cast<int>(anchor->ticketsIssued - anchor->ticketsServed));
    anchor->turnChanged.notify_all();
    anchor->turnChanged.wait(hold, [&] { return anchor->refreshState == kIdle; });
    result = anchor->refreshResult;
  }
  anchor->turnChanged.notify_all();
  if (anchor->reportFlag++ == 0)
    CAT_NOTICE(
        QBSTR_WARNING, "%s",
        result == 0 ? "Catalog data was successfully refreshed" : "Catalog data refresh failed");
  return flow.Exit(__LINE__, 0);
}

int32_t UnlockSourceCatalog(uint32_t word, void* object) {
  static RAS1_EPB trace = {"UnlockSourceCatalog", __FILE__, "QLB", 0, 0};
  qfn::TraceFlow flow(&trace, __LINE__);
  CatalogAnchor* anchor = Anchor();
  if (anchor == nullptr) {
    CAT_ERROR("Catalog has no CTX1 anchor");
    return flow.Exit(__LINE__, 5);
  }
  if (object != anchor) {
    CAT_ERROR("Address in caller's handle is invalid");
    return flow.Exit(__LINE__, 2);
  }
  std::lock_guard<std::mutex> hold(anchor->refreshLock);
  if (!HoldsTurn(anchor, word)) {
    CAT_ERROR("Refresh requester did not first lock the Catalog");
    return flow.Exit(__LINE__, 6);
  }
  ++anchor->ticketsServed;
  ++anchor->holderTicket;
  CAT_NOTICE(QBSTR_WARNING, "JQ/DS Source Catalog released by updater %d.",
             static_cast<int>(word & 0xFFFF));
  anchor->turnChanged.notify_all();
  return flow.Exit(__LINE__, 0);
}

}  // namespace qlbcore::catalog
