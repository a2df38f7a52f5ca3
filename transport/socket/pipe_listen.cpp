// Listen elements of the socket pipe driver: each owns a socket monitor and
// a thread that accepts connections on the transport's listening socket and
// reports arriving data of attached channels to the pipe layer.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "event_dispatcher.h"
#include "pipe_driver.h"
#include "socket_descriptor.h"
#include "socket_monitor.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrbp;

namespace {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr uint32_t kFirstBackoff = 5;
constexpr uint32_t kLongestBackoff = 120;
constexpr uint32_t kFailureLimit = 120;

// Accepts until the listening socket has nothing more; the failure that ended it.
QTR1_stc_t accept_connections(QTRBP_tcb_t* tcb, uint32_t* backoff) {
  for (;;) {
    QTRB_asd_t* asd = nullptr;
    uint8_t address[28];
    uint32_t length = 0;
    QTR1_stc_t status = QTRB_SocketAccept(&asd, tcb->listener, address, sizeof address, &length);
    if (status != 0) return status;
    if (*backoff != kFirstBackoff) {
      QTRB_TRACE(0x100, "%s resuming new connections\n", tcb->name);
      *backoff = kFirstBackoff;
    }
    if (secure_pipe(tcb)) {
      int on = 1;
      if (asd->vector->alter(asd, &on, OPT_SECURE) != 0) {
        QTRB_SocketDestroy(asd);
        continue;
      }
    }
    // A peer that sends nothing may not hold the set-up slots: its exchange is bounded
    // in time, and so is the number its host may run at once.
    int32_t entry = take_setup(tcb, address, length);
    if (entry < 0) {
      QTRB_TRACE(0x80, "%s: pipe setup refused, peer has too many running\n", tcb->name);
      QTRB_SocketDestroy(asd);
      continue;
    }
    void* contact = nullptr;
    if (QTRP1_NewChannel(tcb->pipe_transport, &contact) != 0) {
      BSS1_GetLock(&tcb->endpoint_lock);
      give_setup(tcb, entry);
      BSS1_ReleaseLock(&tcb->endpoint_lock);
      QTRB_SocketDestroy(asd);
      continue;
    }
    auto* record = static_cast<QTRP_handle_t*>(contact);
    QTRBP_ccb_t* ccb = channel_of(record);
    std::memset(ccb, 0, sizeof *ccb);
    std::memcpy(ccb->eye, "QTRBPCCB", 8);
    ccb->socket = asd;
    ccb->setup_slot = static_cast<uint32_t>(entry) + 1;
    ccb->setup_deadline = monotonic_seconds() + setup_seconds();
    initialize_channel(record, tcb, ccb);
    QTRP1_AttachChannel(tcb->pipe_transport, contact, 0);
  }
}

void* pipe_listener(void* argument) {
  auto* element = static_cast<QTRBP_listen_t*>(argument);
  QTRBP_tcb_t* tcb = element->transport;
  uint32_t backoff = kFirstBackoff;
  uint32_t wait = kWaitForever;
  uint32_t failures = 0;
  QTR1_stc_t status = 0;
  for (;;) {
    QTRB_mse_t** results = nullptr;
    uint32_t count = 0;
    status = QTRB_SocketMonitorWait(element->monitor, wait, &results, &count);
    if (status == 0) {
      failures = 0;
      for (uint32_t i = 0; i < count; ++i) {
        QTRB_mse_t* entry = results[i];
        if (entry->context != nullptr) {
          QTRB_SocketMonitorReset(element->monitor, entry->descriptor, 1, 1, 1);
          QTRP1_PipeEvent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry->context)),
                          entry->events);
          continue;
        }
        QTR1_stc_t accepted = accept_connections(tcb, &backoff);
        if (accepted != QTR1_STC_NOTREADY) {
          QTRB_SocketReset(tcb->listener, QTRB_EVENT_READABLE);
          QTRB_SocketMonitorReset(element->monitor, tcb->listener, 1, 1, 1);
          wait = backoff;
          if (backoff < kLongestBackoff) backoff += kFirstBackoff;
          if (wait == kFirstBackoff)
            QTRB_TRACE(0x100, "%s suspending new connections: %08lX\n", tcb->name,
                       static_cast<unsigned long>(accepted));
        }
      }
    } else if (status == QTR1_STC_NOTREADY) {
      if (wait != kWaitForever) {
        wait = kWaitForever;
        QTRB_SocketMonitorReset(element->monitor, tcb->listener, 1, 1, 0);
      }
    } else {
      if (++failures > kFailureLimit) break;
      BSS1_Sleep(5);
    }
  }
  QTRB_TRACE(0x100, "%s listen thread failure: %08lX\n", tcb->name,
             static_cast<unsigned long>(status));
  return nullptr;
}

// The data of an established pipe, read on the thread that watches the socket's events:
// the pipe layer reads what the socket holds without waiting and hands it to the bound
// endpoints, leaving a longer flood to a service thread of its own.
void report_pipe_data(uint32_t pipe, uint32_t network) {
  uint32_t events = QTRB_EVENT_READABLE;
  if (network & qtrb::NET_CLOSE) events |= QTRB_EVENT_WRITABLE | QTRB_EVENT_CLOSED;
  QTRP1_PipeEvent(pipe, events);
}

// Whether the channel's arrivals can be read on the event thread: its readiness comes
// from the event thread's reports, not from a socket vector of its own.
bool read_on_event_thread(QTRB_asd_t* asd) {
  return (asd->asdFlags & ASD_MONITORABLE) && !(asd->asdFlags & ASD_VECTOR_READINESS) &&
         asd->events != nullptr && asd->socket >= 0;
}

// The pipe whose data the event thread reads directly, 0: none. It is set and cleared
// under the descriptor's stripe lock, and read without it by the pipe's own threads.
uint32_t direct_pipe_of(const QTRBP_ccb_t* ccb) {
  return __atomic_load_n(&ccb->direct_pipe, __ATOMIC_ACQUIRE);
}

void set_direct_pipe(QTRBP_ccb_t* ccb, uint32_t pipe) {
  __atomic_store_n(&ccb->direct_pipe, pipe, __ATOMIC_RELEASE);
}

// Starts the direct reading of the channel's data for the pipe; false when the channel
// cannot be read so and a listen thread watches it instead. The pipe is noted before the
// event thread can report: the report may end the pipe at once, and its stop must see it.
bool start_direct(QTRBP_ccb_t* ccb, uint32_t pipe) {
  QTRB_asd_t* asd = ccb->socket;
  if (asd == nullptr) return false;
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  if (!read_on_event_thread(asd)) return false;
  set_direct_pipe(ccb, pipe);
  qtrb::read_directly(asd->events, report_pipe_data, pipe);
  if (!asd->selected) {
    asd->selected = true;
    asd->events->signals.store(0, std::memory_order_release);
    if (!qtrb::select_events(asd->events, asd->socket)) {
      asd->selected = false;
      qtrb::stop_reading_directly(asd->events);
      set_direct_pipe(ccb, 0);
      return false;
    }
  }
  return true;
}

void stop_direct(QTRBP_ccb_t* ccb) {
  QTRB_asd_t* asd = ccb->socket;
  if (asd == nullptr) {
    set_direct_pipe(ccb, 0);
    return;
  }
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  set_direct_pipe(ccb, 0);
  if (asd->events != nullptr) qtrb::stop_reading_directly(asd->events);
}

}  // namespace

namespace qtrbp {

QTR1_stc_t pick_element(QTRBP_listen_t** out, QTRBP_tcb_t* tcb) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  BSS1_GetLock(&tcb->listen_lock);
  if (tcb->threads < tcb->limit && (tcb->threads == 0 || tcb->pipes > tcb->balance)) {
    auto* element = static_cast<QTRBP_listen_t*>(std::calloc(1, sizeof(QTRBP_listen_t)));
    if (element != nullptr) {
      std::memcpy(element->eye, "QTRBPPLE", 8);
      element->transport = tcb;
      QTR1_stc_t status = QTRB_SocketMonitorOpen(&element->monitor, 0, 0);
      if (status != 0) {
        std::free(element);
        BSS1_ReleaseLock(&tcb->listen_lock);
        return status;
      }
      qth::pthread_t thread;
      QTR0_cci_t* cci = QTR0_LocateCCI(nullptr);
      if (qth::pthread_create_6201(&thread, cci ? &cci->thread_attribute : nullptr, pipe_listener,
                                   element) != 0) {
        QTRB_SocketMonitorClose(element->monitor, 1);
        std::free(element);
      } else {
        ++tcb->threads;
        tcb->balance = tcb->threads * (tcb->threads + tcb->target + 1);
        tcb->target = tcb->balance / tcb->threads;
        if (tcb->ring != nullptr) {
          element->next = tcb->ring->next;
          tcb->ring->next = element;
        } else {
          element->next = element;
        }
        tcb->ring = element;
        qth::pthread_detach_6201(thread);
        QTRB_TRACE(0x10, "listen %u: PLE=%p, hMon=%08lX, bal=%u, thr=%u, pipes=%u\n", tcb->threads,
                   static_cast<void*>(element), static_cast<unsigned long>(element->monitor),
                   tcb->target, tcb->balance, tcb->pipes);
      }
    }
  }
  if (tcb->ring == nullptr) {
    BSS1_ReleaseLock(&tcb->listen_lock);
    return QTR1_STC_NOMEMORY;
  }
  if (tcb->ring->count > tcb->target) {
    QTRBP_listen_t* least = tcb->ring;
    QTRBP_listen_t* chosen = nullptr;
    for (QTRBP_listen_t* e = tcb->ring->next; e != tcb->ring; e = e->next) {
      if (e->count <= tcb->target) {
        chosen = e;
        break;
      }
      if (e->count < least->count) least = e;
    }
    tcb->ring = chosen ? chosen : least;
  }
  QTRB_TRACE(0x10, "pipe %u assigned: PLE=%p, count=%u, hMon=%08lX\n", tcb->pipes + 1,
             static_cast<void*>(tcb->ring), tcb->ring->count,
             static_cast<unsigned long>(tcb->ring->monitor));
  *out = tcb->ring;
  BSS1_ReleaseLock(&tcb->listen_lock);
  return 0;
}

int poll_channel(QTRP_handle_t* record, uint32_t polling) {
  QTRBP_ccb_t* ccb = channel_of(record);
  if (ccb == nullptr || ccb->socket == nullptr) return -1;
  std::lock_guard<qfn::Lock> hold(*ccb->socket->stripe);
  QTRB_asd_t* asd = ccb->socket;
  if (asd->events == nullptr) return -1;
  if (!polling) {
    qtrb::resume_events(asd->events);
    return -1;
  }
  if (direct_pipe_of(ccb) == 0 || asd->socket < 0) return -1;
  qtrb::pause_events(asd->events);
  return asd->socket;
}

QTR1_stc_t pipe_status(QTRP_handle_t* record, QTRP1_pipe_t* pipe, uint32_t operation) {
  RAS1_FUNCTION("QTR");
  switch (operation) {
    case QTRP_STATUS_START: {
      QTRBP_tcb_t* tcb = transport_of(record);
      QTRBP_ccb_t* ccb = channel_of(record);
      if (direct_pipe_of(ccb) != 0) return 0;
      if (ccb->monitor == 0) {
        BSS1_GetLock(&tcb->endpoint_lock);
        end_setup(tcb, ccb);
        BSS1_ReleaseLock(&tcb->endpoint_lock);
        if (start_direct(ccb, pipe->handle)) return 0;
      }
      QTRBP_listen_t* element = nullptr;
      QTR1_stc_t status = pick_element(&element, tcb);
      if (status != 0) return status;
      BSS1_GetLock(&tcb->endpoint_lock);
      end_setup(tcb, ccb);
      ccb->element = element;
      ccb->monitor = element->monitor;
      ++element->count;
      ++tcb->pipes;
      QTRB_mse_t entry{ccb->socket, reinterpret_cast<void*>(static_cast<uintptr_t>(pipe->handle)),
                       QTRB_EVENT_READABLE};
      status = QTRB_SocketMonitorAttach(element->monitor, &entry, 1);
      BSS1_ReleaseLock(&tcb->endpoint_lock);
      if (status != 0)
        QTRB_TRACE(0x80, "%s: channel not attached: %08lX\n", tcb->name,
                   static_cast<unsigned long>(status));
      return status;
    }
    case QTRP_STATUS_STOP: {
      QTRBP_tcb_t* tcb = transport_of(record);
      QTRBP_ccb_t* ccb = channel_of(record);
      if (ccb == nullptr || tcb == nullptr) return 0;
      if (direct_pipe_of(ccb) != 0) {
        stop_direct(ccb);
        return 0;
      }
      BSS1_GetLock(&tcb->endpoint_lock);
      if (ccb->monitor != 0) {
        QTRB_mse_t entry{ccb->socket, nullptr, 0};
        QTRB_SocketMonitorDetach(ccb->monitor, &entry, 1);
        --ccb->element->count;
        --tcb->pipes;
        ccb->monitor = 0;
        ccb->element = nullptr;
      }
      BSS1_ReleaseLock(&tcb->endpoint_lock);
      return 0;
    }
    case QTRP_STATUS_REARM: {
      QTRBP_ccb_t* ccb = channel_of(record);
      if (ccb->monitor != 0) QTRB_SocketMonitorReset(ccb->monitor, ccb->socket, 1, 1, 0);
      // Data a receive left queued is reported anew; after one that ran dry the next
      // arrival is reported by itself.
      if (direct_pipe_of(ccb) != 0 && ccb->socket != nullptr && ccb->socket->events != nullptr)
        qtrb::rearm_before_wait(ccb->socket->events);
      return 0;
    }
    case QTRP_STATUS_PROBE: {
      QTRBP_ccb_t* ccb = channel_of(record);
      if (ccb->socket != nullptr) ccb->socket->vector->shutdown(ccb->socket, SHUT_WR);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace qtrbp
