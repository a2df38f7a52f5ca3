// Holds of the console control area: taken and counted under the anchor's console lock,
// the lock the withdrawal takes to unpublish the area and to look at the count.
#include "xdpudp/console_area_hold.h"

#include <chrono>
#include <thread>

#include "qfn/bss1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_commands.h"

namespace {

// How often a withdrawal looks whether the last hold has gone.
constexpr std::chrono::milliseconds kHoldPollStep{10};

}  // namespace

namespace xdpudp {

ConsoleAreaHold::ConsoleAreaHold(DP_Anchor* anchor) : anchor_(anchor) {
  BSS1_GetLock(&anchor_->GlobalConsoleLock);
  area_ = anchor_->pCCA;
  if (area_ != nullptr) ++area_->Holds;
  BSS1_ReleaseLock(&anchor_->GlobalConsoleLock);
}

ConsoleAreaHold::~ConsoleAreaHold() {
  if (area_ == nullptr) return;
  BSS1_GetLock(&anchor_->GlobalConsoleLock);
  --area_->Holds;
  BSS1_ReleaseLock(&anchor_->GlobalConsoleLock);
}

void PublishConsoleControlArea(DP_Anchor* anchor, ConsoleControlArea* area) {
  BSS1_GetLock(&anchor->GlobalConsoleLock);
  anchor->pCCA = area;
  BSS1_ReleaseLock(&anchor->GlobalConsoleLock);
}

void WithdrawConsoleControlArea(DP_Anchor* anchor, ConsoleControlArea* area) {
  BSS1_GetLock(&anchor->GlobalConsoleLock);
  if (anchor->pCCA == area) anchor->pCCA = nullptr;
  while (area != nullptr && area->Holds > 0) {
    BSS1_ReleaseLock(&anchor->GlobalConsoleLock);
    std::this_thread::sleep_for(kHoldPollStep);
    BSS1_GetLock(&anchor->GlobalConsoleLock);
  }
  BSS1_ReleaseLock(&anchor->GlobalConsoleLock);
}

}  // namespace xdpudp
