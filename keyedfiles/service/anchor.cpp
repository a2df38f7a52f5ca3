#include <cstring>

#include "files/trace.h"
#include "qfn/anc1.h"
#include "service/objects.h"

namespace qbsfiles::service {

namespace {

constexpr char kAnchorName[] = "KEY1";
constexpr uint16_t kAnchorNameLength = 4;

ServiceAnchor** AnchorCell(bool create, int* status) {
  void* block = nullptr;
  *status = create ? ANC1_LocateCreateAnchor(kAnchorName, kAnchorNameLength, sizeof(ServiceAnchor*),
                                             &block)
                   : ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &block);
  return static_cast<ServiceAnchor**>(block);
}

// Makes the anchor and its areas. 0, or the status of the failed step.
int32_t Initialize(ServiceAnchor** out) {
  int status = 0;
  ServiceAnchor** cell = AnchorCell(true, &status);
  if (status != ANC1_STATUS_CREATED) {
    // Created by another thread meanwhile, or not at all.
    if (status == ANC1_STATUS_EXISTED) status = 4;
    KF_ERROR("LocateCreateAnchor failed, status = %d", status);
    return status;
  }
  *cell = new ServiceAnchor;
  *out = *cell;
  return 0;
}

std::mutex& InitializeLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int32_t Area::Allocate() {
  std::lock_guard<std::mutex> hold(lock_);
  if (in_use_ >= limit_) {
    KF_ERROR("No cell of %d bytes left in area %s", static_cast<int>(cell_size_), name_);
    return KEY1_NO_STORAGE;
  }
  ++in_use_;
  return 0;
}

void Area::Free() {
  std::lock_guard<std::mutex> hold(lock_);
  if (in_use_ > 0) --in_use_;
}

size_t Area::in_use() const {
  std::lock_guard<std::mutex> hold(lock_);
  return in_use_;
}

ServiceAnchor* AnchorIfMade() {
  int status = 0;
  ServiceAnchor** cell = AnchorCell(false, &status);
  return status == 0 && cell != nullptr ? *cell : nullptr;
}

ServiceAnchor* AnchorForUse(int32_t* status, int32_t* reason) {
  *status = 0;
  if (ServiceAnchor* anchor = AnchorIfMade()) return anchor;
  std::lock_guard<std::mutex> hold(InitializeLock());
  if (ServiceAnchor* anchor = AnchorIfMade()) return anchor;
  ServiceAnchor* made = nullptr;
  *status = Initialize(&made);
  if (made == nullptr) {
    *status = KEY1_INTERNAL;
    if (reason != nullptr) *reason = kReasonNoAnchor;
  }
  return made;
}

Pinned Pin(const KEY1_Object* object, uint32_t word, const char* eye) {
  ServiceAnchor* anchor = AnchorIfMade();
  if (anchor == nullptr || object == nullptr) return {};
  std::lock_guard<std::mutex> hold(anchor->lock);
  auto found = anchor->live.find(object);
  if (found == anchor->live.end()) return {};
  if ((eye != nullptr && std::memcmp(object->eye, eye, 4) != 0) || object->number != NumberOf(word))
    return {};
  return found->second;
}

void AddLive(const KEY1_Object* object, Pinned pinned) {
  ServiceAnchor* anchor = AnchorIfMade();
  std::lock_guard<std::mutex> hold(anchor->lock);
  anchor->live[object] = std::move(pinned);
}

void RemoveLive(const KEY1_Object* object) {
  ServiceAnchor* anchor = AnchorIfMade();
  if (anchor == nullptr) return;
  std::lock_guard<std::mutex> hold(anchor->lock);
  anchor->live.erase(object);
}

int16_t NextNumber(uint16_t* counter) {
  do {
    ++*counter;
  } while (*counter == 0 || *counter == 0xFFFF);
  return static_cast<int16_t>(*counter);
}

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
  ServiceAnchor* anchor = *static_cast<ServiceAnchor**>(block);
  try {
    for (;;) {
      std::shared_ptr<FileObject> file;
      {
        std::lock_guard<std::mutex> hold(anchor->lock);
        if (anchor->open_files.empty()) break;
        file = anchor->open_files.front();
      }
      int32_t reason = 0;
      const size_t before = anchor->open_files.size();
      CloseFileObject(KEY1_Word({file->header.number, 0, &file->header}), &file->header, &reason);
      std::lock_guard<std::mutex> hold(anchor->lock);
      if (anchor->open_files.size() == before) anchor->open_files.pop_front();
    }
    ANC1_ForgetAnchorAddress("KEY1", 4);
    delete anchor;
  } catch (...) {
  }
  return 0;
}

}  // extern "C"
