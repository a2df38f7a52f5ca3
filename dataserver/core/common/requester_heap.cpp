// The requester heap JQDSHEAP: one storage heap per process, made at the first allocation.
#include <cstring>

#include "heap_size.h"
#include "qbsmem/gmm1.h"
#include "qfn/anc1.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qlbcore/host.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sql1.h"

namespace {

constexpr char kAnchorName[] = "JQDSHEAP";
constexpr uint16_t kAnchorNameLength = 8;

bool insideHost() { return qlbcore::HostServices() != nullptr; }

int32_t createHeap(RAS1_EPB* trace, GMM1_Handle* anchored) {
  GMM1_Handle storage{};
  int32_t reason = 0;
  int32_t status = GMM1_GetStorageHandle(&storage, &reason);
  uint32_t largest = 0;
  if (status == 0) status = GMM1_QueryLargest(storage, &largest);
  if (status == 0) {
    GMM1_Handle heap{};
    status = GMM1_CreateHeap(storage, kAnchorName, 0,
                             qlbcore::RequesterHeapSize(insideHost(), largest), &heap);
    if (status == 0) *anchored = heap;
  }
  if (status != 0 && (qfn::RAS1_Level(trace) & RAS1_ERROR))
    RAS1_Printf(trace, __LINE__, "GMM1_CreateHeap failed - %d", status);
  return status;
}

// What the gate's one pass found; only the thread that made the pass sees it.
struct FirstUse {
  RAS1_EPB* trace;
  int32_t status = 0;
  bool created = false;
  GMM1_Handle heap{};
};

// The thread whose lookup creates the anchor makes the heap before any other thread
// passes the gate and reads the anchor's handle.
void MakeHeapOnFirstUse(void* argument) {
  auto* first = static_cast<FirstUse*>(argument);
  void* anchor = nullptr;
  const int located =
      ANC1_LocateCreateAnchor(kAnchorName, kAnchorNameLength, sizeof(GMM1_Handle), &anchor);
  if (located == ANC1_STATUS_CREATED) {
    first->status = createHeap(first->trace, static_cast<GMM1_Handle*>(anchor));
    first->created = first->status == 0;
    if (first->created) std::memcpy(&first->heap, anchor, sizeof first->heap);
  } else if (located != ANC1_STATUS_EXISTED) {
    first->status = located;
  }
}

int32_t passFirstUseGate(RAS1_EPB* trace) {
  static int32_t gate = 0;
  FirstUse first{trace};
  BSS1_InitializeOnce(&gate, &MakeHeapOnFirstUse, &first, __FILE__, __LINE__);
  // The host accounts for the storage of every heap made inside it; it is told after the
  // gate, which is never held across a call into the host.
  if (first.created) qlbcore::HostAccountHeap(first.heap);
  return first.status;
}

}  // namespace

extern "C" {

void* qlbdsmal(uint32_t size, const char* file, int line) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  void* address = nullptr;
  int32_t status = passFirstUseGate(&trace);
  void* anchor = nullptr;
  if (status == 0) status = ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &anchor);
  if (status == 0) {
    GMM1_Handle heap;
    std::memcpy(&heap, anchor, sizeof heap);
    status = GMM1_AllocateStorage(heap, size, &address);
    if (status != 0 && (flow.Level() & RAS1_ERROR))
      RAS1_Printf(&trace, __LINE__, "GMM1_AllocateStorage failed - %d", status);
  }
  if (address == nullptr) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Could not acquire %d bytes for %s line %d, status = %d",
                  static_cast<int>(size), file != nullptr ? file : "", line, status);
  } else if (flow.Level() & RAS1_REPORT) {
    RAS1_Printf(&trace, __LINE__, "Acquired %d bytes at %p for %s line %d", static_cast<int>(size),
                address, file != nullptr ? file : "", line);
  }
  return flow.Exit(__LINE__, address);
}

void qlbdsfre(void* address, const char* file, int line) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  void* anchor = nullptr;
  int32_t status = ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &anchor);
  if (status == 0) {
    GMM1_Handle heap;
    std::memcpy(&heap, anchor, sizeof heap);
    status = GMM1_FreeStorage(heap, address);
  }
  if (status != 0) {
    if (flow.Level() & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Error Freeing storage at %p for %s line %d, status = %d",
                  address, file != nullptr ? file : "", line, status);
  } else if (flow.Level() & RAS1_REPORT) {
    RAS1_Printf(&trace, __LINE__, "Freed storage at %p for %s line %d", address,
                file != nullptr ? file : "", line);
  }
}

}  // extern "C"
