// The anchor "TMR1": Initiate, Terminate and the look-up every call starts with.
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "qbscore/qbstr.h"
#include "qbsmem/gmm1.h"
#include "qfn/anc1.h"
#include "qfn/ras1.h"
#include "timer_object.h"
#include "timer_operations.h"
#include "timer_service.h"

namespace qbsmem {
namespace {

constexpr char kAnchorName[] = "TMR1";
constexpr uint16_t kAnchorNameLength = 4;

// The anchor's block: the given head, then the service it owns. Anchor blocks are never
// freed, so a block found before a Terminate stays readable after it.
struct TimerAnchor {
  TMR1_AnchorHead head;
  std::shared_ptr<TimerService> service;
};

// Serialises the anchor's life (Initiate, Terminate) with the look-ups of its service.
std::mutex& AnchorLock() {
  static std::mutex lock;
  return lock;
}

TimerAnchor* FindAnchor() {
  void* address = nullptr;
  if (ANC1_LocateAnchorAddress(kAnchorName, kAnchorNameLength, &address) != 0) return nullptr;
  return static_cast<TimerAnchor*>(address);
}

// Anchor lock held.
int32_t InitiateLocked(TimerClock& clock) {
  RAS1_DECLARE("TMR1");
  GMM1_Handle store{};
  int32_t reason = 0;
  if (GMM1_GetStorageHandle(&store, &reason) != GMM1_STATUS_DONE) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Global Memory Manager storage not available");
    return TMR1_STATUS_FAILED;
  }
  void* address = nullptr;
  const int created =
      ANC1_LocateCreateAnchor(kAnchorName, kAnchorNameLength, sizeof(TimerAnchor), &address);
  if (created == ANC1_STATUS_EXISTED) {
    RAS1_TRACE(RAS1_FLOW, "TMR1 already initialized");
    return TMR1_STATUS_FAILED;
  }
  if (created != ANC1_STATUS_CREATED) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Could not allocate storage for timer anchor");
    return TMR1_STATUS_FAILED;
  }
  auto* anchor = new (address) TimerAnchor;
  std::memcpy(anchor->head.eye, "TMR1TSAB", 8);
  anchor->head.vector = kTimerVector;
  GMM1_Handle area{};
  // Space names have at most 8 characters: the area "TMR1TIMER" is made under its first 8.
  if (GMM1_CreateArea(store, "TMR1TIMER", 8, 1, sizeof(PulsarObject), &area) != GMM1_STATUS_DONE) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Could not allocate storage for timer");
    qbstrerr(&RAS1__EPB_, __LINE__, "Error initializing timer services");
    ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
    return TMR1_STATUS_FAILED;
  }
  auto service = std::make_shared<TimerService>(clock, area, &anchor->head.vector);
  if (int error = service->Start(); error != 0) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Thread create failed. status = %d errno = %d", -1, error);
    qbstrerr(&RAS1__EPB_, __LINE__, "Error initializing timer services");
    ANC1_ForgetAnchorAddress(kAnchorName, kAnchorNameLength);
    return TMR1_STATUS_FAILED;  // the service's destructor destroys the area
  }
  anchor->service = std::move(service);
  return TMR1_STATUS_DONE;
}

}  // namespace

std::shared_ptr<TimerService> LocateService() {
  std::lock_guard<std::mutex> lock(AnchorLock());
  TimerAnchor* anchor = FindAnchor();
  return anchor ? anchor->service : nullptr;
}

std::shared_ptr<TimerService> LocateOrInitiate() {
  std::lock_guard<std::mutex> lock(AnchorLock());
  TimerAnchor* anchor = FindAnchor();
  if (!anchor) {
    if (InitiateLocked(SystemTimerClock()) != TMR1_STATUS_DONE) return nullptr;
    anchor = FindAnchor();
  }
  return anchor ? anchor->service : nullptr;
}

int32_t InitiateTimers(TimerClock& clock) {
  std::lock_guard<std::mutex> lock(AnchorLock());
  return InitiateLocked(clock);
}

}  // namespace qbsmem

extern "C" int32_t qbstmini() { return qbsmem::InitiateTimers(qbsmem::SystemTimerClock()); }

extern "C" int32_t qbstmtrm() {
  std::shared_ptr<qbsmem::TimerService> service;
  {
    std::lock_guard<std::mutex> lock(qbsmem::AnchorLock());
    qbsmem::TimerAnchor* anchor = qbsmem::FindAnchor();
    if (!anchor || !anchor->service) return TMR1_STATUS_FAILED;
    // An exit routine cannot wait for its own thread to end.
    if (anchor->service->OnMonitorThread()) return TMR1_STATUS_FAILED;
    service = std::move(anchor->service);
    ANC1_ForgetAnchorAddress(qbsmem::kAnchorName, qbsmem::kAnchorNameLength);
  }
  service->Shutdown();
  return TMR1_STATUS_DONE;  // the area goes with the last call still holding the service
}
