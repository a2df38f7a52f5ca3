// Access plans: made through a path, kept by the global store, so that a request on any
// path may use them.
#include "qlbcore/access_plan.h"

#include <cstring>
#include <new>
#include <string>

#include "ebcdic_text.h"
#include "qfn/ras1.h"

namespace {

// Turns a statement into a plan object that belongs to the global store, and drops it again by
// handle. Prepare holds the path busy, takes the store from it and lets MakePlan allocate, number
// and link the plan under the store's lock; DropPrepare finds the store through the plan's owner
// field and needs no path. A handle is accepted only while its low 16 bits equal the object's
// number, and the number -1 marks an object that is gone. The plan list, its count and the number
// counter are shared by all paths and change under the store's lock, except in DestroyAccessPlans,
// which takes none.
constexpr size_t kEbcdicPiece = 68;

// Traces and returns the status in one call, so that each rejecting branch can pass it straight to
// its exit.
int32_t InvalidHandle(RAS1_EPB* trace) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, "The supplied object handle is not valid");
  return SQL1_INVALID_HANDLE;
}

bool IsStore(const SQL1_GlobalStore* store) {
  return store != nullptr && std::memcmp(store->eyeCatcher, "VGCS", 4) == 0;
}

// Holds the path busy for the whole call, so that it is not destroyed under it.
class PathBusy {
 public:
  // The number is compared under the path's lock, in the same step that raises the busy count, so
  // a path cannot become invalid between the test and the count. The path pointer itself must not
  // be null.
  PathBusy(SQL1_Path* path, uint32_t handleWord) : path_(path) {
    std::lock_guard<std::mutex> guard(path->lock);
    valid_ = static_cast<int16_t>(handleWord & 0xFFFF) == path->header.number &&
             path->header.number != -1;
    if (valid_) ++path->busy;
  }
  ~PathBusy() {
    // A rejected handle raised no count, so there is none to take back.
    if (!valid_) return;
    std::lock_guard<std::mutex> guard(path_->lock);
    --path_->busy;
    // Notified with the lock still held: a thread waiting on idle with this lock cannot go on
    // until the guard has released it.
    path_->idle.notify_all();
  }
  PathBusy(const PathBusy&) = delete;
  PathBusy& operator=(const PathBusy&) = delete;
  bool valid() const { return valid_; }

 private:
  SQL1_Path* path_;
  bool valid_ = false;
};

// The next object number; the caller holds the store's lock.
int16_t NextNumber(SQL1_GlobalStore* store) {
  // The addition is done unsigned so that 32767 wraps to -32768 without signed overflow. Numbers
  // then climb through the negative range to -2, and the next one is 1, because -1 means a dead
  // object and 0 is not given out.
  store->counter = static_cast<int16_t>(static_cast<uint16_t>(store->counter) + 1U);
  if (store->counter == -1 || store->counter == 0) store->counter = 1;
  return store->counter;
}

// The length excludes the terminator. EBCDIC text cannot be printed as it stands, so it is
// translated and traced in pieces: 150 bytes give pieces of 68, 68 and 14.
void TracePrepared(RAS1_EPB* trace, const SQL1_AccessPlan* plan, size_t length) {
  if (!(qfn::RAS1_Level(trace) & RAS1_FLOW)) return;
  if (!(plan->flags & SQL1_PLAN_EBCDIC)) {
    RAS1_Printf(trace, __LINE__, "Prepare address = %p, len = %d, SQL = %s",
                static_cast<const void*>(plan), static_cast<int>(length), plan->text);
    return;
  }
  RAS1_Printf(trace, __LINE__,
              "Prepare address = %p, SQL is %s len = %d stmt = ", static_cast<const void*>(plan),
              "ebcdic ", static_cast<int>(length));
  for (size_t at = 0; at < length; at += kEbcdicPiece) {
    const size_t piece = length - at < kEbcdicPiece ? length - at : kEbcdicPiece;
    RAS1_Printf(trace, __LINE__, "%s", qlbcore::EbcdicForTrace(plan->text + at, piece).c_str());
  }
}

// Each conditional picks the link to rewrite: the neighbour's, or the store's own end of the list
// when there is no neighbour. Removing the only plan therefore leaves both ends null. The caller
// sees to exclusive use of the store.
void Unlink(SQL1_GlobalStore* store, SQL1_AccessPlan* plan) {
  (plan->previous != nullptr ? plan->previous->next
                             : *reinterpret_cast<SQL1_AccessPlan**>(&store->firstPlan)) =
      plan->next;
  (plan->next != nullptr ? plan->next->previous
                         : *reinterpret_cast<SQL1_AccessPlan**>(&store->lastPlan)) = plan->previous;
  --store->planCount;
}

// The number and eye catcher are spoilt and the links undone before the storage is given back, as
// the plan must not be touched afterwards.
void Forget(SQL1_GlobalStore* store, SQL1_AccessPlan* plan) {
  plan->header.number = -1;
  std::memset(plan->header.eyeCatcher, 0, sizeof plan->header.eyeCatcher);
  Unlink(store, plan);
  GMM1_FreeStorage(store->heap, plan);
}

// One allocation holds the plan, its text and room for a normalised text of the same length, so a
// single free releases all three. A statement of 8 characters needs 18 bytes behind the plan: the
// text with its terminator at 0 to 8, the normalised text from 9.
int32_t MakePlan(RAS1_EPB* trace, SQL1_GlobalStore* store, const char* statement,
                 SQL1_HANDLE* handle) {
  const size_t length = std::strlen(statement);
  std::unique_lock<std::mutex> lock(store->lock);
  // Tested here as well as in Prepare, because the store may have changed before the lock was
  // obtained.
  if (!IsStore(store)) return InvalidHandle(trace);
  void* storage = nullptr;
  if (int32_t status =
          GMM1_AllocateStorage(store->heap, sizeof(SQL1_AccessPlan) + 2 * length + 2, &storage)) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "Cannot allocate storage Status = %d", status);
    return status;
  }
  std::memset(storage, 0, sizeof(SQL1_AccessPlan));
  auto* plan = new (storage) SQL1_AccessPlan{};
  std::memcpy(plan->header.eyeCatcher, "VPRP", 4);
  plan->header.owner = store;
  plan->header.statusArea = plan->statusArea;
  plan->header.number = NextNumber(store);
  plan->header.vector = &SQL1_AccessPlanVectorDescriptor;
  plan->text = reinterpret_cast<char*>(plan + 1);
  plan->normalised = plan->text + length + 1;
  std::memcpy(plan->text, statement, length + 1);
  DetermineSqlType(plan);  // an unrecognised statement still makes a plan
  plan->previous = static_cast<SQL1_AccessPlan*>(store->lastPlan);
  (plan->previous != nullptr ? plan->previous->next
                             : *reinterpret_cast<SQL1_AccessPlan**>(&store->firstPlan)) = plan;
  store->lastPlan = plan;
  ++store->planCount;
  *handle = SQL1_HANDLE{plan->header.number, plan->header.version, &plan->header};
  // The handle is filled in while the lock is held; tracing, which can take many calls for a long
  // statement, comes after it so that others need not wait.
  lock.unlock();
  TracePrepared(trace, plan, length);
  return 0;
}

}  // namespace

extern "C" {

// The handle is judged before the other arguments, so a stale path gives SQL1_INVALID_HANDLE even
// with a null statement. Exceptions are turned into SQL1_ABEND and do not cross the C interface.
int32_t Prepare(uint32_t handleWord, SQL1_Path* path, const char* statement, SQL1_HANDLE* handle) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  // Must come before PathBusy, whose constructor locks the path at once.
  if (path == nullptr) return flow.Exit(__LINE__, InvalidHandle(&trace));
  PathBusy busy(path, handleWord);
  if (!busy.valid()) return flow.Exit(__LINE__, InvalidHandle(&trace));
  if (statement == nullptr || handle == nullptr)
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_BAD_ARGUMENT));
  try {
    SQL1_GlobalStore* store = path->store;
    if (!IsStore(store)) return flow.Exit(__LINE__, InvalidHandle(&trace));
    return flow.Exit(__LINE__, MakePlan(&trace, store, statement, handle));
  } catch (...) {
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
  }
}

// The first test runs without the lock because the lock belongs to the store, which is known only
// from the plan's owner field.
int32_t DropPrepare(uint32_t handleWord, SQL1_AccessPlan* plan) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  try {
    if (plan == nullptr || static_cast<int16_t>(handleWord & 0xFFFF) != plan->header.number ||
        plan->header.number == -1 || std::memcmp(plan->header.eyeCatcher, "VPRP", 4) != 0)
      return flow.Exit(__LINE__, InvalidHandle(&trace));
    auto* store = static_cast<SQL1_GlobalStore*>(plan->header.owner);
    if (!IsStore(store)) return flow.Exit(__LINE__, InvalidHandle(&trace));
    std::lock_guard<std::mutex> guard(store->lock);
    // Checked again under the lock: a second caller may have dropped it meanwhile.
    if (!IsStore(store) || static_cast<int16_t>(handleWord & 0xFFFF) != plan->header.number ||
        std::memcmp(plan->header.eyeCatcher, "VPRP", 4) != 0)
      return flow.Exit(__LINE__, InvalidHandle(&trace));
    Forget(store, plan);
    return flow.Exit(__LINE__, 0);
  } catch (...) {
    return flow.Exit(__LINE__, InvalidHandle(&trace));
  }
}

}  // extern "C"

namespace qlbcore {

// Forget moves firstPlan on to the next plan, which ends the loop. No lock is taken, so no other
// thread may be using the store's plans.
void DestroyAccessPlans(SQL1_GlobalStore* store) {
  while (store->firstPlan != nullptr)
    Forget(store, static_cast<SQL1_AccessPlan*>(store->firstPlan));
}

}  // namespace qlbcore
