// The service anchor and the entry points that start the service and size its pool.
#include <algorithm>
#include <atomic>

#include "btree/tree.h"
#include "files/trace.h"

namespace qbsfiles::btree {

namespace {

// Holds the one process-wide anchor and the C entry points that start the service and report, grow
// or shrink its buffer pool. TheAnchor makes the anchor on first use, and AnchorIfMade lets other
// code look for it without making it. The entry points take the anchor's lock, because the pool,
// its counts and the use count change together. qbscbini has to succeed before buffers can be
// added or removed.
std::atomic<Anchor*> made_anchor{nullptr};

Anchor* MakeAnchor() {
  auto* anchor = new Anchor;
  // An empty ring: the head points at itself both ways, so linking and unlinking need no null
  // checks.
  anchor->ctl_head.next = anchor->ctl_head.prev = &anchor->ctl_head;
  KF_TRACE(kLevelDetail, "cbt_anchor = %p", static_cast<void*>(anchor));
  return anchor;
}

}  // namespace

Anchor& TheAnchor() {
  // Made once and kept for the life of the process (InitGlobals).
  static Anchor* anchor = [] {
    Anchor* made = MakeAnchor();
    // The release store pairs with the acquire load in AnchorIfMade: a thread that sees the
    // pointer also sees the ring head already linked.
    made_anchor.store(made, std::memory_order_release);
    return made;
  }();
  return *anchor;
}

// The anchor when some call made it already, else null.
Anchor* AnchorIfMade() { return made_anchor.load(std::memory_order_acquire); }

}  // namespace qbsfiles::btree

using namespace qbsfiles;
using namespace qbsfiles::btree;

extern "C" {

// Returns 1 on success and -1 on failure. Only the call that raises the use count to 1 makes the
// pool; while the count is higher, count and size are ignored.
int qbscbini(int count, int size) {
  Anchor& anchor = TheAnchor();
  SetFunction(kFnInit);
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (++anchor.use_count == 1) {
    if (anchor.pool != nullptr) {
      KF_ERROR("Buffer pool already exists!");
      Fail(QBSCB_POOL_ERROR, kCxAllocPool);
      return -1;
    }
    // Zero asks for the default of 5 buffers; 1 to 3 and negative counts are raised to 4, the
    // minimum that qbscbrmb also keeps.
    if (count == 0) count = 5;
    if (count < 4) count = 4;
    // Zero gives 8192 bytes, and a size below 36 gives 512, so 35 becomes 512 while 36 stays 36.
    if (size == 0) size = 8192;
    if (size < 36) size = 512;
    int32_t status = 0;
    anchor.pool = mk_pool(static_cast<uint32_t>(size), count, &status);
    if (anchor.pool == nullptr) {
      KF_ERROR("Cannot create buffer pool");
      Fail(QBSCB_NO_MEMORY, kCxAllocPool);
      // The service did not start: the next call tries again.
      --anchor.use_count;
      return -1;
    }
    anchor.buffer_size = static_cast<uint32_t>(size);
    anchor.buffer_count = count;
  }
  KF_TRACE(kLevelDetail, "cbt_anchor = %p, bufsize = %d, bufcnt = %d", static_cast<void*>(&anchor),
           static_cast<int>(anchor.buffer_size), anchor.buffer_count);
  return 1;
}

int qbscbbus(void) {
  Anchor& anchor = TheAnchor();
  SetFunction(kFnBufSize);
  std::lock_guard<std::mutex> hold(anchor.lock);
  return static_cast<int>(anchor.buffer_size);
}

int qbscbbcn(void) {
  Anchor& anchor = TheAnchor();
  SetFunction(kFnBufCnt);
  std::lock_guard<std::mutex> hold(anchor.lock);
  return anchor.buffer_count;
}

int qbscbadb(int count) {
  Anchor& anchor = TheAnchor();
  SetFunction(kFnAddBufs);
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (anchor.pool == nullptr) {
    Fail(QBSCB_NO_POOL, kCxAllocPool);
    return 0;
  }
  int added = expand_pool(anchor.pool, count);
  // A partial growth is reported as an error, yet the buffers that were added stay and are
  // counted.
  if (added < count) Fail(QBSCB_NO_MEMORY, kCxAllocPool);
  anchor.buffer_count += added;
  return added;
}

int qbscbrmb(int count) {
  Anchor& anchor = TheAnchor();
  SetFunction(kFnRmBufs);
  std::lock_guard<std::mutex> hold(anchor.lock);
  if (anchor.pool == nullptr) {
    Fail(QBSCB_NO_POOL, kCxAllocPool);
    return 0;
  }
  // At least four buffers remain: with 5 in the pool, a request for 3 is cut to 1. The lower bound
  // turns a negative request into 0.
  count = std::max(0, std::min(count, anchor.buffer_count - 4));
  int removed = shrink_pool(anchor.pool, count);
  // The count falls by what shrink_pool reports as removed, not by what was asked for.
  anchor.buffer_count -= removed;
  return removed;
}

}  // extern "C"
