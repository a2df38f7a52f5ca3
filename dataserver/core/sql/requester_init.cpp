// Initialising and ending the SQL requester: the context block, the global store with its
// heap, the client node identity and the requester's build.
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "../common/heap_size.h"
#include "qfn/anc1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/host.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/requester.h"
#include "qrp/qrp.h"

namespace {

// Serves both as the name of the anchor and as the name of the heap whose handle the anchor keeps.
constexpr char kHeapAnchor[] = "JQDSHEAP";
constexpr uint32_t kStoreHeapSize = 16394;
constexpr uint32_t kProcessStoreLimit = 1048576;

// State that must outlast any single global store. The mutex covers creating the store, counting
// its initialisations and tearing it down, so it can't be a member of the store itself.
struct RequesterAnchors {
  std::mutex mutex;  // the SQL requester mutex
  int32_t gate = 0;  // runs InitSQL1 once
  // The context block is given this field's address, not its value, so it must stay in place when
  // a store is freed.
  uint32_t localRepresentation = 0;
};
RequesterAnchors& Anchors() {
  // A function-local static is built on first use, and the language guarantees this happens once
  // even when threads race for it.
  static RequesterAnchors anchors;
  return anchors;
}

void** ContextBlock() { return _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr; }

// Both fields must be zero; this is how an anchor that exists but holds no heap is recognised.
bool EmptyHandle(const GMM1_Handle& handle) { return handle.check == 0 && handle.space == nullptr; }

// Makes the process's store when none is saved.
void MakeProcessStore() {
  // Reports no status: callers find out by asking for the saved handle again, as CreateGlobalStore
  // does.
  GMM1_Handle store{};
  int32_t reason = 0;
  if (GMM1_GetStorageHandle(&store, &reason) == 0) return;
  if (GMM1_CreateStore(0, "VDM1", 0, kProcessStoreLimit, &store, &reason) != 0) return;
  // A store whose handle can't be saved could not be found by anyone later, so it is destroyed at
  // once.
  if (GMM1_SaveStorageHandle(store, &reason) != 0) GMM1_DestroySpace(store);
}

// Fits the routine to the signature BSS1_InitializeOnce expects; the argument is not used.
void InitSQL1(void*) { MakeProcessStore(); }

// The requester heap, when this initialisation is the first to ask for it (or a previous
// tear-down left its anchor empty).
int32_t MakeRequesterHeap(RAS1_EPB* trace, GMM1_Handle processStore) {
  void* anchor = nullptr;
  const int located = ANC1_LocateCreateAnchor(kHeapAnchor, 8, sizeof(GMM1_Handle), &anchor);
  // Any outcome other than created or existed is handed back as the status, and the anchor is not
  // touched.
  if (located != ANC1_STATUS_CREATED && located != ANC1_STATUS_EXISTED) return located;
  auto* handle = static_cast<GMM1_Handle*>(anchor);
  // The heap of an earlier initialisation is still there and is used again; a second one would
  // replace its handle.
  if (located == ANC1_STATUS_EXISTED && !EmptyHandle(*handle)) return 0;
  // Created into a local, so that a failure leaves the anchor as it was and a later initialisation
  // can try again.
  GMM1_Handle heap{};
  const int32_t status = GMM1_CreateHeap(processStore, kHeapAnchor, 0,
                                         qlbcore::RequesterHeapSizeAtInitialisation(), &heap);
  if (status != 0) {
    if (qfn::RAS1_Level(trace) & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "JQDSHEAP GMM1_CreateHeap failed - %d", status);
    return status;
  }
  *handle = heap;
  return 0;
}

// Clears the whole field before copying, so a shorter name leaves nothing of a longer one behind.
// Longer text is cut at SQL1_NODE_IDENTITY_SIZE. A name of full size need not end in a zero byte,
// which is why the traces print it with an explicit length.
void CopyIdentity(SQL1_GlobalStore* store, const char* text, size_t length) {
  std::memset(store->clientNode, 0, sizeof store->clientNode);
  std::memcpy(store->clientNode, text,
              length < SQL1_NODE_IDENTITY_SIZE ? length : SQL1_NODE_IDENTITY_SIZE);
}

// Inside the host the identity comes from the server or, while that is not ready, provisionally
// from NODEID. Outside, it comes from the client's setting, with the default identity as fallback.
// Only a failed server query or a failed requester heap makes this fail; an unusable setting does
// not.
int32_t SetNodeIdentity(RAS1_EPB* trace, SQL1_GlobalStore* store, GMM1_Handle processStore) {
  const uint32_t level = qfn::RAS1_Level(trace);
  const bool inside = (store->flags & SQL1_GCS_INSIDE_HOST) != 0;
  const char* nodeText = nullptr;
  if (inside) {
    SQL1_HostServerInfo* info = nullptr;
    const int32_t status = qlbcore::HostServerInformation(nullptr, &info);
    if (status != 0 || info == nullptr) {
      if (level & RAS1_REPORT)
        RAS1_Printf(trace, __LINE__, "OPER_QueryInfo: 'Server' error status %d.", status);
      // A query that succeeds but yields no information is turned into 1, because the caller takes
      // 0 as success.
      return status != 0 ? status : 1;
    }
    if (info->count < 1) {
      // Leaves a mark for later initialisations, which ask the server again through
      // RefreshHostIdentity.
      store->flags |= SQL1_GCS_ASK_HOST_IDENTITY;
      const int32_t env = qlbcore::HostEnvironment("NODEID", &nodeText);
      if (env != 0) {
        // Set back to null so that the resolving step below is skipped.
        nodeText = nullptr;
        if (level & RAS1_REPORT)
          RAS1_Printf(trace, __LINE__, "OPER_GetEnv: 'NODEID' error status %d.", env);
      }
    } else {
      // nodeText stays null here, so neither the resolving step nor the default overwrites the
      // server's identity.
      CopyIdentity(store, info->nodeIdentity, SQL1_NODE_IDENTITY_SIZE);
    }
  } else {
    // The heap is made on this branch only; a requester inside the host does without this step.
    if (int32_t status = MakeRequesterHeap(trace, processStore)) return status;
    nodeText = qlbcore::ClientNodeSetting();
  }
  if (nodeText != nullptr) {
    char resolved[SQL1_NODE_IDENTITY_SIZE] = {};
    uint32_t length = 0;
    const int32_t status = qlbdsrnn(nodeText, static_cast<uint32_t>(std::strlen(nodeText)),
                                    resolved, sizeof resolved, &length);
    if (status == 0) {
      CopyIdentity(store, resolved, length);
    } else {
      if (level & RAS1_REPORT)
        RAS1_Printf(trace, __LINE__, "Resolve env NODEID: %s error status %d.", nodeText, status);
      // Marks the setting as unusable, so that outside the host the default below takes over.
      // Inside, the identity stays empty for now.
      nodeText = nullptr;
    }
  }
  if (nodeText == nullptr && !inside) {
    const std::string identity = qlbcore::DefaultNodeIdentity();
    CopyIdentity(store, identity.data(), identity.size());
  }
  return 0;
}

// Runs after SetNodeIdentity because its trace line prints the node identity. Without a build
// record, the compile date and time of this source stand in for the record's.
void IdentifyRequester(RAS1_EPB* trace, SQL1_GlobalStore* store) {
  const QLB_BuildInfo* record = QLB_BuildInformation();
  const qlbcore::BuildIdentity identity = qlbcore::IdentifyBuild(record);
  store->build = identity.build;
  std::memset(store->driver, 0, sizeof store->driver);
  std::memcpy(store->driver, identity.driver.data(), identity.driver.size());
  if (qfn::RAS1_Level(trace) & RAS1_STATE)
    RAS1_Printf(trace, __LINE__,
                "\n  QLB Requester   Version: %d  Build: %.5d  Driver: '%.16s'\n"
                "                  Date: %.12s  Time: %.8s  %.64s\n                  Id: '%.*s'\n",
                static_cast<int>(store->version), static_cast<int>(store->build), store->driver,
                record != nullptr ? record->date : __DATE__,
                record != nullptr ? record->time : __TIME__, identity.description.c_str(),
                SQL1_NODE_IDENTITY_SIZE, store->clientNode);
}

// Fills a newly constructed store. On failure it destroys the heap it made, but the store's own
// memory remains the caller's to free.
int32_t InitGCS(RAS1_EPB* trace, SQL1_GlobalStore* store, GMM1_Handle processStore, uint32_t word) {
  const uint32_t level = qfn::RAS1_Level(trace);
  int32_t status = GMM1_CreateHeap(processStore, "VDMSQL", 0, kStoreHeapSize, &store->heap);
  if (status != 0) {
    if (level & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "Cannot allocate storage for %s. Status = %d", "VDMSQL", status);
    return status;
  }
  store->version = SQL1_REQUESTER_VERSION;
  // The word is only widened to pointer size for keeping; it is not an address.
  store->firstArgument = reinterpret_cast<void*>(static_cast<uintptr_t>(word));
  // sql1term checks these four bytes before it touches the count, and TearDown clears them.
  std::memcpy(store->eyeCatcher, "VGCS", 4);
  BSS1_Time now{};
  BSS1_GetTime(&now);
  store->created = now.seconds;
  struct Record {
    const char* name;
    uint32_t size;
    void** place;
  };
  const Record records[] = {
      {"SQLMONITORDATA", sizeof(SQL1_MonitorData), reinterpret_cast<void**>(&store->monitorData)},
      {"SQLSERVERDATA", sizeof(SQL1_ServerData), reinterpret_cast<void**>(&store->serverData)}};
  for (const Record& record : records) {
    status = GMM1_AllocateStorage(store->heap, record.size, record.place);
    if (status != 0) {
      if (level & RAS1_ERROR)
        RAS1_Printf(trace, __LINE__, "Cannot allocate storage for %s. Status = %d", record.name,
                    status);
      // Destroying the heap also frees records already allocated: if SQLSERVERDATA fails,
      // SQLMONITORDATA goes with it.
      GMM1_DestroySpace(store->heap);
      return status;
    }
    // TearDown relies on the zeros: a null sockets pointer means there is nothing to free.
    std::memset(*record.place, 0, record.size);
  }
  if ((status = SetNodeIdentity(trace, store, processStore)) != 0) {
    GMM1_DestroySpace(store->heap);
    return status;
  }
  IdentifyRequester(trace, store);
  return 0;
}

SQL1_GlobalStore* CreateGlobalStore(RAS1_EPB* trace, uint32_t word, SQL1_TermRoutine terminate,
                                    void** block) {
  const uint32_t level = qfn::RAS1_Level(trace);
  GMM1_Handle processStore{};
  int32_t reason = 0;
  // Someone may have forgotten the process's saved store: it is made again.
  if (GMM1_GetStorageHandle(&processStore, &reason) != 0) MakeProcessStore();
  // Asked again because MakeProcessStore returns nothing; this second answer shows whether a store
  // now exists.
  if (GMM1_GetStorageHandle(&processStore, &reason) != 0) {
    if (level & RAS1_ERROR) RAS1_Printf(trace, __LINE__, "Unable to locate global store");
    return nullptr;
  }
  // Taken outside the store's own heap, because TearDown destroys that heap while the store's lock
  // is still held.
  void* storage = BSS1_GetMem(sizeof(SQL1_GlobalStore));
  if (storage == nullptr) {
    if (level & RAS1_ERROR)
      RAS1_Printf(trace, __LINE__, "Unable to allocate %d bytes for SQL1GCS",
                  static_cast<int>(sizeof(SQL1_GlobalStore)));
    return nullptr;
  }
  auto* store = new (storage) SQL1_GlobalStore{};
  // Must come before InitGCS, where SetNodeIdentity chooses its branch by this flag.
  if (block[SQL1_SLOT_HOST_SERVICES] != nullptr) store->flags |= SQL1_GCS_INSIDE_HOST;
  if (InitGCS(trace, store, processStore, word) != 0) {
    // Built by placement new, so the destructor is called by hand before the memory goes back.
    // Nothing has been entered in the context block yet.
    store->~SQL1_GlobalStore();
    BSS1_FreeMem(storage, sizeof(SQL1_GlobalStore));
    return nullptr;
  }
  // Kept under a general function type; TearDown casts it back to SQL1_TermRoutine before the
  // call, as the language requires.
  store->terminate = reinterpret_cast<void (*)()>(terminate);
  // Entered only once the store is complete, so a failed initialisation leaves the slot as it was.
  block[SQL1_SLOT_GLOBAL_STORE] = store;
  Anchors().localRepresentation = QRPR1_StaticData()->drep;
  block[SQL1_SLOT_LOCAL_REPRESENTATION] = &Anchors().localRepresentation;
  return store;
}

// A later initialisation inside the host asks again for the server's identity while it is
// still to come.
void RefreshHostIdentity(RAS1_EPB* trace, SQL1_GlobalStore* store) {
  SQL1_HostServerInfo* info = nullptr;
  const int32_t status = qlbcore::HostServerInformation(nullptr, &info);
  // The flag is left on, so each later initialisation asks again until the server reports a count
  // of at least 1.
  if (status != 0 || info == nullptr || info->count < 1) {
    if (qfn::RAS1_Level(trace) & RAS1_REPORT) {
      if (status != 0 || info == nullptr)
        RAS1_Printf(trace, __LINE__, "Query Server Nodeid %s %d. default: %.*s", "status", status,
                    SQL1_NODE_IDENTITY_SIZE, store->clientNode);
      else
        RAS1_Printf(trace, __LINE__, "Query Server Nodeid %s %d. default: %.*s",
                    "not Initialized len = ", info->count, SQL1_NODE_IDENTITY_SIZE,
                    store->clientNode);
    }
    return;
  }
  store->flags &= ~SQL1_GCS_ASK_HOST_IDENTITY;
  // Compares the full field, padding included. The trace comes before the copy because it prints
  // the old name beside the new one.
  if (std::memcmp(info->nodeIdentity, store->clientNode, SQL1_NODE_IDENTITY_SIZE) != 0) {
    if (qfn::RAS1_Level(trace) & RAS1_DETAIL)
      RAS1_Printf(trace, __LINE__, "Reset Client Node Name: %.*s To: %.*s flags 0x%.08x",
                  SQL1_NODE_IDENTITY_SIZE, store->clientNode, SQL1_NODE_IDENTITY_SIZE,
                  info->nodeIdentity, store->flags);
    CopyIdentity(store, info->nodeIdentity, SQL1_NODE_IDENTITY_SIZE);
  }
}

// Called with the requester mutex and the store's lock held, so the terminate routine must not
// call qlbsqini or sql1term. Inside the host neither that routine nor the freeing of sockets runs,
// just as qlbsqini skips the initialise routine there.
void TearDown(SQL1_GlobalStore* store) {
  const bool inside = (store->flags & SQL1_GCS_INSIDE_HOST) != 0;
  std::memset(store->eyeCatcher, 0, sizeof store->eyeCatcher);
  if (!inside && store->terminate != nullptr)
    reinterpret_cast<SQL1_TermRoutine>(store->terminate)(store);
  void** block = ContextBlock();
  if (block != nullptr) block[SQL1_SLOT_GLOBAL_STORE] = nullptr;
  qlbcxtrm(nullptr);
  if (!inside) {
    // The sockets pointer lives in the store's heap, so it has to be read and freed before that
    // heap is destroyed.
    if (store->serverData != nullptr && store->serverData->sockets != nullptr)
      qlbdsfre(store->serverData->sockets, __FILE__, __LINE__);
  }
  GMM1_DestroySpace(store->heap);  // SQLMONITORDATA and SQLSERVERDATA go with it
}

}  // namespace

namespace qlbcore {

// Gives back one initialisation without tearing anything down, even when the count reaches 0. The
// store stays in place, and the next qlbsqini raises the count to 1 again.
void ReleaseInitialisation() {
  std::lock_guard<std::mutex> requester(Anchors().mutex);
  SQL1_GlobalStore* store = GlobalStore();
  if (store != nullptr && store->initCount > 0) --store->initCount;
}

}  // namespace qlbcore

extern "C" {

int32_t qlbsqini(uint32_t word, SQL1_InitRoutine initialise, SQL1_TermRoutine terminate) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  try {
    RequesterAnchors& anchors = Anchors();
    // Comes before the mutex; the gate alone makes sure InitSQL1 runs once when several threads
    // arrive together.
    BSS1_InitializeOnce(&anchors.gate, &InitSQL1, nullptr, __FILE__, __LINE__);
    std::lock_guard<std::mutex> requester(anchors.mutex);
    if (*_ctx1ab == nullptr) {
      void* previous = nullptr;
      // A failure is only traced here. If there is then neither a block nor a store, the call ends
      // below with SQL1_ABEND.
      if (int32_t status = qlbcxini(&previous); status != 0 && (flow.Level() & RAS1_ERROR))
        RAS1_Printf(&trace, __LINE__, "Unable to Initialize context. status %d", status);
    }
    void** block = ContextBlock();
    SQL1_GlobalStore* store = qlbcore::GlobalStore();
    if (block != nullptr && store == nullptr)
      store = CreateGlobalStore(&trace, word, terminate, block);
    if (store == nullptr) {
      if (flow.Level() & RAS1_ERROR) RAS1_Printf(&trace, __LINE__, "Cannot Create SQL1GCS");
      return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_ABEND));
    }
    int32_t result = 0;
    // A count of 1 does not prove a new store: ReleaseInitialisation may have brought it down to
    // 0. SQL1_GCS_INITIALISED tells the two apart, so the initialise routine is not run a second
    // time on the same store.
    if (++store->initCount == 1) {
      if ((store->flags & (SQL1_GCS_INSIDE_HOST | SQL1_GCS_INITIALISED)) == 0 &&
          initialise != nullptr)
        result = initialise(store);
      if ((store->flags & SQL1_GCS_INITIALISED) == 0) {
        store->flags |= SQL1_GCS_NLS;
        if (flow.Level() & RAS1_FLOW)
          RAS1_Printf(&trace, __LINE__, "DS Requester National Language Support is Enabled");
      }
      store->flags |= SQL1_GCS_INITIALISED;
    }
    // On a count of 1 for a new store the server was asked moments ago in SetNodeIdentity, so only
    // later initialisations repeat the question.
    if ((store->flags & SQL1_GCS_ASK_HOST_IDENTITY) != 0 && store->initCount > 1)
      RefreshHostIdentity(&trace, store);
    // The initialise routine's status goes to the caller, but the count includes this call
    // whatever that status is.
    return flow.Exit(__LINE__, result);
  } catch (...) {
    return flow.Exit(__LINE__, static_cast<int32_t>(SQL1_INIT_ABEND));
  }
}

// Undoes one qlbsqini, and only the call that brings the count to 0 takes the store down. With two
// initialisations, the first call returns after lowering the count to 1. Every path returns 0,
// also when there is no store.
int32_t sql1term(void) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  std::lock_guard<std::mutex> requester(Anchors().mutex);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  if (store == nullptr) return flow.Exit(__LINE__, 0);
  {
    // Lives in an inner block so that it is unlocked before the store is destroyed, as a mutex
    // must not be destroyed while held. The requester mutex is outside the store and stays held to
    // the end.
    std::unique_lock<std::mutex> lock(store->lock);
    if (std::memcmp(store->eyeCatcher, "VGCS", 4) != 0) return flow.Exit(__LINE__, 0);
    if (--store->initCount != 0) return flow.Exit(__LINE__, 0);
    // Access plans are ended while the store and its heap still exist.
    qlbcore::DestroyAccessPlans(store);
    TearDown(store);
  }
  // The process's store and the requester heap in it stay: the timer service, the
  // keyed-file service, the probe services and the catalog keep their storage there, and
  // the requester's next initialisation uses them again.
  store->~SQL1_GlobalStore();
  // The size must match the one CreateGlobalStore passed to BSS1_GetMem.
  BSS1_FreeMem(store, sizeof(SQL1_GlobalStore));
  return flow.Exit(__LINE__, 0);
}

}  // extern "C"
