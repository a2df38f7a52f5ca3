// The data-collector communication handle of a provider.
#include "xdpudp/dch_comm.h"

#include <new>

#include "xdpudp/anchor.h"

DCHcomm::DCHcomm() {
  BSS1_InitializeLock(&HandleLock);
  qth::pthread_mutex_init(&DCHClientSignalMutex, nullptr);
  qth::pthread_cond_init(&DCHClientSignalCondition, nullptr);
  qth::pthread_mutex_init(&ReceiveTaskMutex, nullptr);
}

DCHcomm::~DCHcomm() {
  qth::pthread_mutex_destroy(&ReceiveTaskMutex);
  qth::pthread_cond_destroy(&DCHClientSignalCondition);
  qth::pthread_mutex_destroy(&DCHClientSignalMutex);
  BSS1_DestroyLock(&HandleLock);
}

namespace xdpudp {

void ReleaseCommHandle(DP_Anchor* anchor) {
  DCHcomm* comm = anchor->CommHandle.Exchange(nullptr);
  delete comm;
}

}  // namespace xdpudp
