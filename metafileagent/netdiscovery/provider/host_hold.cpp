// The published engine instance of the hosted provider.
#include "host_hold.h"

#include <condition_variable>
#include <mutex>

#include "xdpudp/anchor.h"
#include "xdpudp/shutdown.h"

namespace qavsnmp {

namespace {

struct HostHold {
  std::mutex lock;
  std::condition_variable stopped;
  DP_Anchor* anchor = nullptr;
  bool hostStopped = false;
};

HostHold& Hold() {
  static HostHold* hold = new HostHold;  // threads of the provider may outlive exit
  return *hold;
}

}  // namespace

void PublishForHost(DP_Anchor* anchor) {
  HostHold& hold = Hold();
  std::lock_guard<std::mutex> guard(hold.lock);
  hold.anchor = anchor;
  hold.hostStopped = false;
}

DP_Anchor* AnchorForHost() {
  HostHold& hold = Hold();
  std::lock_guard<std::mutex> guard(hold.lock);
  return hold.anchor;
}

bool StopForHost() {
  HostHold& hold = Hold();
  DP_Anchor* anchor = nullptr;
  {
    std::lock_guard<std::mutex> guard(hold.lock);
    anchor = hold.anchor;
  }
  if (anchor == nullptr) return false;
  // The anchor is released only after hostStopped is set below, so it is still valid.
  if (QAVP_ShutdownCleanUp(anchor, 1) == 0) QAVP_ForgetHostRoutines(anchor);
  anchor->JobTermination = 1;
  std::lock_guard<std::mutex> guard(hold.lock);
  hold.hostStopped = true;
  hold.stopped.notify_all();
  return true;
}

void WithdrawForHost(bool commonProvider) {
  HostHold& hold = Hold();
  std::unique_lock<std::mutex> guard(hold.lock);
  if (commonProvider && hold.anchor != nullptr)
    hold.stopped.wait(guard, [&hold] { return hold.hostStopped; });
  hold.anchor = nullptr;
}

}  // namespace qavsnmp
