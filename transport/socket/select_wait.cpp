// The select wait vector: the socket transports' part of a transport wait.
//
// Each wait opens a private socket monitor over the waited endpoints'
// sockets. A synchronous wait runs the monitor wait in the calling thread;
// so does a wakeable one (a listener's), which its wakers end by signalling
// the monitor; an asynchronous one hands it to a service thread of the
// "waitq" queue and returns at once. Results go into the caller's wait block
// either way.

#include "select_wait.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "qtr/qtrb.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_monitor.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrb;

namespace {

constexpr uint32_t WAIT_THREADS = 8;

// Private area of one wait: the monitor of a scheduled wait, then one
// monitor entry per waited endpoint.
struct WaitPrivate {
  uint32_t monitor;
  uint32_t woken;  // a wakeable wait was woken (read and written atomically)
  QTRB_mse_t entries[1];
};

// The status a wake signals to the monitor of a wakeable wait.
constexpr QTR1_stc_t WOKEN = QTR1_STC_OPERATIONCANCELLED;

struct ScheduledWait {
  QTR1_wb_t* block;
  uint32_t monitor;
  uint32_t generation;
};

// Waits on the monitor and posts what it reports to the wait block. With
// close_first (a scheduled wait) the service thread's close of the monitor
// comes before the post, so that the woken waiter, which closes the monitor
// in its turn, does not wait for this thread to let go of it.
QTR1_stc_t reap_events(QTR1_wb_t* block, uint32_t monitor, uint32_t generation, bool close_first) {
  RAS1_FUNCTION("QTR");
  uint32_t timeout = block->timeout != 0 ? block->timeout : QTRB_WAIT_DEFAULT;
  QTRB_mse_t** results;
  uint32_t count;
  QTR1_stc_t status = QTRB_SocketMonitorWait(monitor, timeout, &results, &count);
  std::vector<QTR1_wresult_t> posted;
  if (status == 0) {
    posted.resize(count);
    for (uint32_t i = 0; i < count; ++i)
      posted[i] = QTR1_wresult_t{static_cast<QTR1_bcb_t*>(results[i]->context), results[i]->events};
  }
  if (close_first) QTRB_SocketMonitorClose(monitor, 1);
  if (status == 0) QTR1_WaitPost(block, generation, posted.data(), count);
  return status == QTR1_STC_MONITORCLOSING ? QTR1_STC_NOTREADY : status;
}

uint32_t scheduled_wait(void*, void* data) {
  RAS1_FUNCTION("QTR");
  ScheduledWait request;
  std::memcpy(&request, data, sizeof request);
  reap_events(request.block, request.monitor, request.generation, true);
  return 0;
}

QTR1_stc_t wait(uint32_t count, QTR1_wentry_t* entries, uint32_t, QTR1_wb_t* block,
                void* private_data) {
  RAS1_FUNCTION("QTR");
  auto* area = static_cast<WaitPrivate*>(private_data);
  std::atomic_ref<uint32_t>(area->monitor).store(0, std::memory_order_seq_cst);
  if (count == 0) return 0;
  const bool asynchronous = block->flags & QTR1_WB_ASYNCHRONOUS;
  uint32_t monitor;
  QTR1_stc_t status = QTRB_SocketMonitorOpen(&monitor, 0, asynchronous ? 1 : 0);
  if (status != 0) return status;
  for (uint32_t i = 0; i < count; ++i) {
    QTRB_asd_t* asd;
    std::memcpy(&asd, entries[i].wait_data, sizeof asd);
    area->entries[i] = QTRB_mse_t{asd, entries[i].endpoint, entries[i].mask};
  }
  QTRB_SocketMonitorAttach(monitor, area->entries, count);

  const uint32_t generation = block->generation;
  if (block->flags & QTR1_WB_WAKEABLE) {
    // Either the waker sees the monitor and signals it, or this test sees its mark.
    std::atomic_ref<uint32_t>(area->monitor).store(monitor, std::memory_order_seq_cst);
    status = 0;
    if (std::atomic_ref<uint32_t>(area->woken).load(std::memory_order_seq_cst) == 0) {
      status = reap_events(block, monitor, generation, false);
      if (status == WOKEN) status = 0;
    }
    std::atomic_ref<uint32_t>(area->monitor).store(0, std::memory_order_seq_cst);
    QTRB_SocketMonitorClose(monitor, 0);
    return status;
  }
  if (!asynchronous) {
    status = reap_events(block, monitor, generation, false);
    QTRB_SocketMonitorClose(monitor, 0);
    return status;
  }
  area->monitor = monitor;
  QTRB_TRACE(0x10, "scheduling monitor=%08lX for wait, context=%p\n",
             static_cast<unsigned long>(monitor), static_cast<void*>(block));
  ScheduledWait request{block, monitor, generation};
  QTR0_sqa_t* queue = anchor().wait_queue;
  status = queue != nullptr ? QTR0_ServiceRequest(queue, &request) : QTR1_STC_NOMEMORY;
  if (status != 0) {
    // No service thread will ever take this wait: close the monitor for
    // both parties and fail the wait rather than leave it hanging.
    area->monitor = 0;
    QTRB_SocketMonitorClose(monitor, 1);
    QTRB_SocketMonitorClose(monitor, 0);
    return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
  }
  return 0;
}

void use(void* wait_data, void* endpoint_data) {
  RAS1_FUNCTION("QTR");
  std::memcpy(wait_data, endpoint_data, sizeof(QTRB_asd_t*));
  QTRB_anchor_t& a = anchor();
  std::lock_guard<std::mutex> hold(a.lock);
  if (a.flags & ANCHOR_WAIT_QUEUE) return;
  if (QTR0_NewServiceQueue(&a.wait_queue, scheduled_wait, nullptr, WAIT_THREADS, "waitq",
                           sizeof(ScheduledWait)) == 0)
    a.flags |= ANCHOR_WAIT_QUEUE;
}

QTR1_stc_t end_wait(QTR1_wb_t* block, void* private_data, uint32_t) {
  RAS1_FUNCTION("QTR");
  auto* area = static_cast<WaitPrivate*>(private_data);
  QTRB_TRACE(0x10, "cancelling monitor=%08lX for wait, context=%p\n",
             static_cast<unsigned long>(area->monitor), static_cast<void*>(block));
  if (area->monitor != 0) {
    QTRB_SocketMonitorClose(area->monitor, 0);
    area->monitor = 0;
  }
  return 0;
}

// A waker of a wakeable wait; the waiter is inside `wait` while this runs (the core
// calls it only for the registered waiter, under the server's lock).
void wake(QTR1_wb_t*, void* private_data) {
  auto* area = static_cast<WaitPrivate*>(private_data);
  std::atomic_ref<uint32_t>(area->woken).store(1, std::memory_order_seq_cst);
  const uint32_t monitor = std::atomic_ref<uint32_t>(area->monitor).load(std::memory_order_seq_cst);
  // A monitor closed meanwhile has an invalid handle: the signal is then refused.
  if (monitor != 0) QTRB_SocketMonitorSignal(monitor, WOKEN);
}

const QTR1_wvt_t SELECT_WAIT = {
    sizeof(QTRB_asd_t*),
    offsetof(WaitPrivate, entries),
    sizeof(QTRB_mse_t),
    wait,
    use,
    nullptr,
    nullptr,
    end_wait,
    wake,
};

}  // namespace

const QTR1_wvt_t* QTRB_SelectWait() { return &SELECT_WAIT; }
