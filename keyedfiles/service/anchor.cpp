/*
 * Makes, finds and ends the single anchor of the keyed file service, and checks object handles
 * against its table of live objects. The registry of anchors holds only a cell with a pointer; the
 * anchor itself is on the heap. AnchorForUse makes it on first need, AnchorIfMade finds it through
 * the remembered cell, and qbskytrm closes the open files before it frees it. Pin, AddLive and
 * RemoveLive share the live table under the anchor's lock, and AddLive needs the anchor to exist
 * already.
 */
#include <atomic>
#include <cstring>
#include <memory>
#include <shared_mutex>

#include "files/trace.h"
#include "qfn/anc1.h"
#include "service/objects.h"

namespace qbsfiles::service {

namespace {

constexpr char kAnchorName[] = "KEY1";
constexpr uint16_t kAnchorNameLength = 4;

// The registered block is only as large as one pointer. On failure the status tells why, and the
// caller must look at it before using the cell.
ServiceAnchor** AnchorCell(bool create, int* status) {
  void* block = nullptr;
  *status = create ? ANC1_LocateCreateAnchor(kAnchorName, kAnchorNameLength, sizeof(ServiceAnchor*),
                                             &block)
                   : ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &block);
  return static_cast<ServiceAnchor**>(block);
}

// The anchor a cell of the registry holds (null once its service ended).
ServiceAnchor* InCell(ServiceAnchor** cell) {
  // The acquire pairs with the release store in Initialize: a thread that sees the pointer also
  // sees the areas filled in before it.
  return std::atomic_ref<ServiceAnchor*>(*cell).load(std::memory_order_acquire);
}

// Makes the anchor and its areas. 0, or the status of the failed step.
int32_t Initialize(ServiceAnchor** out) {
  GMM1_Handle store{};
  int32_t storage_reason = 0;
  if (GMM1_GetStorageHandle(&store, &storage_reason) != GMM1_STATUS_DONE) return KEY1_NO_STORAGE;
  int status = 0;
  ServiceAnchor** cell = AnchorCell(true, &status);
  if (status != ANC1_STATUS_CREATED) {
    // Created by another thread meanwhile, or not at all.
    if (status == ANC1_STATUS_EXISTED) status = 4;
    KF_ERROR("LocateCreateAnchor failed, status = %d", status);
    return status;
  }
  GMM1_Handle file_area{};
  status =
      GMM1_CreateArea(store, "KEY1FILE", 0, sizeof(FileObject), sizeof(FileObject), &file_area);
  if (status != GMM1_STATUS_DONE) {
    // Each failure from here on undoes the steps before it, newest first, so that a later call
    // does not find a cell without an anchor.
    ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
    return status;
  }
  GMM1_Handle cursor_area{};
  status = GMM1_CreateArea(store, "KEY1CRSR", 0, sizeof(CursorObject), sizeof(CursorObject),
                           &cursor_area);
  if (status != GMM1_STATUS_DONE) {
    GMM1_DestroySpace(file_area);
    ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
    return status;
  }
  try {
    auto anchor = std::make_unique<ServiceAnchor>();
    // Both areas are set before the pointer is stored in the cell, since other threads may use the
    // anchor from that moment.
    anchor->file_area = file_area;
    anchor->cursor_area = cursor_area;
    std::atomic_ref<ServiceAnchor*>(*cell).store(anchor.release(), std::memory_order_release);
  } catch (...) {
    GMM1_DestroySpace(cursor_area);
    GMM1_DestroySpace(file_area);
    ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
    throw;
  }
  *out = InCell(cell);
  return 0;
}

std::mutex& InitializeLock() {
  static std::mutex lock;
  return lock;
}

// The anchor's cell once found: every call of the service looks its anchor up, and the
// registry of anchors does that under one lock of the process. The registry keeps a cell
// for ever once made; qbskytrm empties the cell of the anchor it ends.
std::atomic<ServiceAnchor**>& KnownCell() {
  static std::atomic<ServiceAnchor**> cell{nullptr};
  return cell;
}

}  // namespace

ServiceAnchor* AnchorIfMade() {
  // The usual path takes no lock. An empty cell, left by an ended service, falls through to the
  // registry.
  if (ServiceAnchor** known = KnownCell().load(std::memory_order_acquire)) {
    if (ServiceAnchor* anchor = InCell(known)) return anchor;
  }
  int status = 0;
  ServiceAnchor** cell = AnchorCell(false, &status);
  if (status != 0 || cell == nullptr) return nullptr;
  KnownCell().store(cell, std::memory_order_release);
  return InCell(cell);
}

ServiceAnchor* AnchorForUse(int32_t* status, int32_t* reason) {
  *status = 0;
  if (ServiceAnchor* anchor = AnchorIfMade()) return anchor;
  std::lock_guard<std::mutex> hold(InitializeLock());
  // Looks again under the lock: of two threads that both found nothing above, the second finds
  // here what the first has made, instead of making another.
  if (ServiceAnchor* anchor = AnchorIfMade()) return anchor;
  ServiceAnchor* made = nullptr;
  *status = Initialize(&made);
  if (made == nullptr && reason != nullptr) *reason = kReasonNoAnchor;
  return made;
}

// Turns a caller's handle into a hold on the object, or an empty one when it names no live object.
// The entry is copied while the shared lock is held.
Pinned Pin(const KEY1_Object* object, uint32_t word, const char* eye) {
  ServiceAnchor* anchor = AnchorIfMade();
  if (anchor == nullptr || object == nullptr) return {};
  std::shared_lock<SharedLock> hold(anchor->lock);
  // The address is looked up before anything is read through it, so a stale pointer is not
  // followed.
  auto found = anchor->live.find(object);
  if (found == anchor->live.end()) return {};
  // The number tells a new object from an ended one that had the same address. A null eye takes
  // any kind of object.
  if ((eye != nullptr && std::memcmp(object->eye, eye, 4) != 0) || object->number != NumberOf(word))
    return {};
  return found->second;
}

void AddLive(const KEY1_Object* object, Pinned pinned) {
  ServiceAnchor* anchor = AnchorIfMade();
  std::lock_guard<SharedLock> hold(anchor->lock);
  anchor->live[object] = std::move(pinned);
}

// Without an anchor, or for an object not in the table, this does nothing.
void RemoveLive(const KEY1_Object* object) {
  ServiceAnchor* anchor = AnchorIfMade();
  if (anchor == nullptr) return;
  std::lock_guard<SharedLock> hold(anchor->lock);
  anchor->live.erase(object);
}

// Steps past 0 and 0xFFFF: after 0xFFFE the counter runs through both and gives 1. The counter is
// changed without a lock here.
int16_t NextNumber(uint16_t* counter) {
  do {
    ++*counter;
  } while (*counter == 0 || *counter == 0xFFFF);
  return static_cast<int16_t>(*counter);
}

// Takes the low half with the same cast as NextNumber, so the two compare equal above 0x7FFF as
// well: 0x8001 is -32767 in both.
int16_t NumberOf(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }

}  // namespace qbsfiles::service

using namespace qbsfiles::service;

extern "C" {

int32_t qbskyini(void) {
  try {
    if (AnchorIfMade() != nullptr) return 0;
    int32_t status = 0;
    AnchorForUse(&status, nullptr);
    return status;
  } catch (...) {
    return KEY1_INTERNAL;
  }
}

int32_t qbskytrm(void) {
  void* block = nullptr;
  int status = ANC1_LocateAnchorAddress("KEY1", 4, &block);
  if (status != 0) return status;
  ServiceAnchor* anchor = InCell(static_cast<ServiceAnchor**>(block));
  if (anchor == nullptr) return 0;
  try {
    for (;;) {
      std::shared_ptr<FileObject> file;
      {
        std::lock_guard<qbsfiles::SharedLock> hold(anchor->lock);
        if (anchor->open_files.empty()) break;
        // The shared pointer keeps the file object alive through its close, which runs outside
        // this lock.
        file = anchor->open_files.front();
      }
      int32_t reason = 0;
      const size_t before = anchor->open_files.size();
      CloseFileObject(KEY1_Word({file->header.number, 0, &file->header}), &file->header, &reason);
      std::lock_guard<qbsfiles::SharedLock> hold(anchor->lock);
      // A close that did not take its file off the list would make this loop endless, so the front
      // entry is dropped here.
      if (anchor->open_files.size() == before) anchor->open_files.pop_front();
    }
    GMM1_DestroySpace(anchor->cursor_area);
    GMM1_DestroySpace(anchor->file_area);
    // The cell is emptied before the delete, because AnchorIfMade reaches it through the
    // remembered address and would otherwise return a freed anchor.
    std::atomic_ref<ServiceAnchor*>(*static_cast<ServiceAnchor**>(block))
        .store(nullptr, std::memory_order_release);
    ANC1_ForgetAnchorAddress("KEY1", 4);
    delete anchor;
  } catch (...) {
  }
  return 0;
}

}  // extern "C"
