// The link's sign-off at its end: offline and unregister requests within one deadline.
#include "xdpudp/link_sign_off.h"

#include <chrono>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB sign_off_trace = {"link_sign_off", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kEnableDPlogEntry = 14;  // ENABLE_DPLOG of the product profile

using Clock = std::chrono::steady_clock;

bool Registered(const SourceEntry* source) {
  return QAVP_CheckSourceState(source, QAVP_Pending) == 0 &&
         QAVP_CheckSourceState(source, QAVP_Initial) == 0;
}

// Sets the request deadline for its scope; requests past it are not begun.
class SignOffScope {
 public:
  explicit SignOffScope(DCHcomm* comm) : comm_(comm) {
    comm_->RequestDeadline = Clock::now() + std::chrono::seconds(xdpudp::kSignOffSeconds);
  }
  ~SignOffScope() { comm_->RequestDeadline = Clock::time_point{}; }
  SignOffScope(const SignOffScope&) = delete;
  SignOffScope& operator=(const SignOffScope&) = delete;

  bool Left(const char* what, const SourceEntry* source) {
    if (Clock::now() < comm_->RequestDeadline) return true;
    RUNTIME_ERROR(sign_off_trace, "*** %s for SEptr @%p left out: the %d s sign-off is over\n",
                  what, static_cast<const void*>(source), xdpudp::kSignOffSeconds);
    return false;
  }
  void Pause(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    if (end > comm_->RequestDeadline) end = comm_->RequestDeadline;
    std::this_thread::sleep_until(end);
  }

 private:
  DCHcomm* comm_;
};

bool ConnectionUp(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  bool up = comm->socket > 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  return up;
}

void Offline(DCHcomm* comm, SignOffScope& scope, SourceEntry* source) {
  if (!scope.Left("dp_offline", source)) return;
  QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  QAVP_DoDPoffline(source, comm);
}

}  // namespace

namespace xdpudp {

void SignOffFromCollector(DCHcomm* comm) {
  if (comm == nullptr || !ConnectionUp(comm)) return;
  DP_Anchor* anchor = comm->pDPAB;
  SignOffScope scope(comm);
  SourceEntry* log = anchor->dpLogSE;
  if (log != nullptr && QAV0_QueryProductSpec(kEnableDPlogEntry) != nullptr && Registered(log)) {
    Offline(comm, scope, log);
    scope.Pause(kLogOfflinePauseMs);
  }
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    if (anchor->DPtype == QAVP_DP_SNMP && application->SNMPappl != 0)
      for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext)
        if (table->pSE != nullptr) Offline(comm, scope, table->pSE);
    SourceEntry* first = application->pTE != nullptr ? application->pTE->pSE : nullptr;
    if (first == nullptr || first == log || !Registered(first)) continue;
    if (scope.Left("dp_unregister", first)) QAVP_DoDPunregister(first, comm);
  }
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
}

}  // namespace xdpudp
