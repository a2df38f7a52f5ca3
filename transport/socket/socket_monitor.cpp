// The socket monitor.
//
// Locks: the monitor mutex first; inside it at most one stripe lock at a time
// (a descriptor's or the monitor's own). Notify and signal take only the
// monitor's stripe lock, so they never wait for a sleeping waiter.
//
// Attached sockets sit in a ring of ring blocks. A wait scans the ring once
// per pass: sockets with wanted, latched and ready events are reported; the
// others either own their socket's event block (reap list: the waiter reads
// the socket's network events after it wakes) or wait as proxies of the
// monitor that owns it.

#include "socket_monitor.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "qfn/res1.h"
#include "socket_anchor.h"
#include "socket_descriptor.h"
#include "socket_trace.h"

QTRB_TRACE_UNIT();

using namespace qtrb;

namespace {

constexpr uint16_t MCB_OPEN = 0x1;
constexpr uint16_t MCB_CLOSING = 0x2;
constexpr uint16_t STATE_SLEEPING = 0x1;
constexpr uint16_t STATE_NOTIFIED = 0x2;
constexpr uint8_t MRB_DETACH_PENDING = 0x1;
constexpr uint32_t ALL_ONES = 0xFFFFFFFFu;
constexpr int16_t NONE = -1;

}  // namespace

struct QTRB_mrb_t {
  uint32_t mrbMask;
  uint32_t msbLatch;
  int16_t own;
  int16_t prev;
  int16_t next;
  int16_t link;
  uint16_t epoch;
  uint8_t msbMaskMRB;
  QTRB_mse_t entry;
};

struct QTRB_mcb_t {
  std::mutex mutex;
  std::condition_variable destroyed;
  ManualEvent event;
  qfn::Lock* stripe = nullptr;
  QTRB_mcb_t* free_link = nullptr;
  std::vector<QTRB_mrb_t> ring;
  QTRB_msb_t* pending = nullptr;
  std::vector<QTRB_mse_t*> results;
  uint32_t handle = 0;
  uint32_t detach_counter = 0;
  uint32_t detach_snapshot = 0;
  uint32_t extra_closes = 0;
  QTR1_stc_t postStatus = 0;
  uint16_t mcbState = 0;
  int16_t free_head = NONE;
  int16_t ring_head = NONE;
  int16_t deferred_head = NONE;
  uint16_t flags = 0;
  uint16_t pending_count = 0;
  uint16_t attached_count = 0;
  uint16_t epoch = 0;
};

namespace {

RES1_Class monitor_class();

// A use of a monitor handle, let go when it leaves scope.
class MonitorUse {
 public:
  explicit MonitorUse(uint32_t handle) : handle_(handle) {
    void* object = nullptr;
    if (handle != 0 && RES1_Use(handle, monitor_class(), &object) == 0)
      mcb_ = static_cast<QTRB_mcb_t*>(object);
  }
  ~MonitorUse() {
    if (mcb_ != nullptr) RES1_Drop(handle_);
  }
  MonitorUse(const MonitorUse&) = delete;
  MonitorUse& operator=(const MonitorUse&) = delete;
  QTRB_mcb_t* get() const { return mcb_; }

 private:
  uint32_t handle_;
  QTRB_mcb_t* mcb_ = nullptr;
};

QTRB_asd_t* descriptor_of(QTRB_msb_t* slot) {
  // The three slot blocks open the descriptor.
  return reinterpret_cast<QTRB_asd_t*>(slot - slot_of_bit(slot->slotBit));
}

QTRB_msb_t& slot_for(QTRB_asd_t* asd, uint8_t bit) { return asd->slots[slot_of_bit(bit)]; }

void push(int16_t& head, QTRB_mcb_t* mcb, int16_t index) {
  mcb->ring[index].next = head;
  head = index;
}

void ring_insert(QTRB_mcb_t* mcb, int16_t index) {
  QTRB_mrb_t& block = mcb->ring[index];
  if (mcb->ring_head == NONE) {
    block.prev = block.next = index;
    mcb->ring_head = index;
    return;
  }
  int16_t head = mcb->ring_head;
  int16_t tail = mcb->ring[head].prev;
  block.prev = tail;
  block.next = head;
  mcb->ring[tail].next = index;
  mcb->ring[head].prev = index;
}

void ring_unlink(QTRB_mcb_t* mcb, int16_t index) {
  QTRB_mrb_t& block = mcb->ring[index];
  if (block.next == index) {
    mcb->ring_head = NONE;
  } else {
    mcb->ring[block.prev].next = block.next;
    mcb->ring[block.next].prev = block.prev;
    mcb->ring_head = block.next;
  }
  block.prev = block.next = NONE;
}

// Puts every ring block on the free list, highest index first out.
void reset_free_list(QTRB_mcb_t* mcb) {
  mcb->free_head = NONE;
  for (size_t i = 0; i < mcb->ring.size(); ++i) {
    mcb->ring[i].own = static_cast<int16_t>(i);
    push(mcb->free_head, mcb, static_cast<int16_t>(i));
  }
}

QTR1_stc_t grow(QTRB_mcb_t* mcb) {
  size_t capacity = (mcb->ring.size() + mcb->pending_count + 1 + 63) / 64 * 64;
  if (capacity >= 32767) return QTRB_CODE(QTR1_STC_TOOMANY, 0);
  size_t old = mcb->ring.size();
  try {
    mcb->ring.resize(capacity);
    mcb->results.resize(capacity);
  } catch (const std::bad_alloc&) {
    return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
  }
  for (size_t i = old; i < capacity; ++i) {
    mcb->ring[i].own = static_cast<int16_t>(i);
    push(mcb->free_head, mcb, static_cast<int16_t>(i));
  }
  return 0;
}

QTR1_stc_t notify(QTRB_mcb_t* mcb, QTR1_stc_t status) {
  RAS1_FUNCTION("QTR");
  std::lock_guard<qfn::Lock> hold(*mcb->stripe);
  QTR1_stc_t result = 0;
  mcb->mcbState |= STATE_NOTIFIED;
  if (status != 0) {
    result = mcb->postStatus;
    mcb->postStatus = status;
  }
  if (mcb->mcbState & STATE_SLEEPING) mcb->event.set();
  QTRB_TRACE(0x10 | 0x01, "MCB=%p: notify, mcbState=%04X, postStatus=%08lX\n, stCode=%08lX",
             static_cast<void*>(mcb), mcb->mcbState, static_cast<unsigned long>(mcb->postStatus),
             static_cast<unsigned long>(status));
  return result;
}

// Ends the deferred uses of blocks reported by the previous wait.
void defer(QTRB_mcb_t* mcb) {
  RAS1_FUNCTION("QTR");
  while (mcb->deferred_head != NONE) {
    int16_t index = mcb->deferred_head;
    QTRB_mrb_t& block = mcb->ring[index];
    mcb->deferred_head = block.next;
    QTRB_SocketDropASD(block.entry.descriptor, ALL_ONES);
    push(mcb->free_head, mcb, index);
  }
}

QTR1_stc_t commit(QTRB_mcb_t* mcb) {
  RAS1_FUNCTION("QTR");
  while (mcb->pending != nullptr) {
    if (mcb->free_head == NONE) {
      QTR1_stc_t status = grow(mcb);
      if (status != 0) return status;
    }
    QTRB_msb_t* slot = mcb->pending;
    mcb->pending = slot->link;
    slot->link = nullptr;
    --mcb->pending_count;
    int16_t index = mcb->free_head;
    QTRB_mrb_t& block = mcb->ring[index];
    mcb->free_head = block.next;

    QTRB_asd_t* asd = descriptor_of(slot);
    block.msbMaskMRB = slot->slotBit;
    block.entry.context = slot->context;
    block.entry.descriptor = asd;
    block.entry.events = 0;
    block.mrbMask = slot->mask;
    block.msbLatch = ALL_ONES;
    block.epoch = 0;
    block.link = NONE;
    {
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      slot->ring = index;
      slot->msbPosted = ALL_ONES;
      slot->mrbBlock = ALL_ONES;
    }
    ring_insert(mcb, index);
  }
  return 0;
}

QTR1_stc_t attach_one(QTRB_mcb_t* mcb, QTRB_asd_t* asd, void* context, uint32_t wanted) {
  RAS1_FUNCTION("QTR");
  std::lock_guard<qfn::Lock> hold(*asd->stripe);
  uint8_t bit = free_slot_bit(asd->asdAlloc);
  if (bit == 0) return QTRB_CODE(QTR1_STC_TOOMANYWAITS, 0);
  asd->asdAlloc |= bit;
  QTRB_msb_t& slot = slot_for(asd, bit);
  slot.monitor = mcb->handle;
  slot.slotBit = bit;
  slot.ring = NONE;
  slot.context = context;
  slot.mask = wanted;
  slot.link = mcb->pending;
  mcb->pending = &slot;
  ++mcb->pending_count;
  ++mcb->attached_count;
  if ((asd->asdFlags & ASD_MONITORABLE) && !asd->selected && asd->events != nullptr) {
    asd->selected = true;
    asd->events->signals.store(0, std::memory_order_release);
    select_events(asd->events, asd->socket);
  }
  return 0;
}

QTR1_stc_t detach_one(QTRB_mcb_t* mcb, QTRB_asd_t* asd, bool wake) {
  RAS1_FUNCTION("QTR");
  uint8_t found = 0;
  int uses = 0;
  bool wake_waiter = false;
  QTR1_stc_t status = 0;
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    bool monitorable = asd->asdFlags & ASD_MONITORABLE;
    for (uint8_t used = asd->asdAlloc; uint8_t bit = lowest_slot_bit(used); used &= ~bit) {
      QTRB_msb_t& slot = slot_for(asd, bit);
      if (slot.monitor != mcb->handle) continue;
      if (slot.ring != NONE) {
        int16_t index = slot.ring;
        QTRB_mrb_t& block = mcb->ring[index];
        QTRB_TRACE(
            0x10,
            "MCB=%p ASD=%p MRB=%p MSB=%p: detaching bitMask=%02X, asdAlloc=%02X, msbMaskMRB=%02X\n",
            static_cast<void*>(mcb), static_cast<void*>(asd), static_cast<void*>(&block),
            static_cast<void*>(&slot), bit, asd->asdAlloc, block.msbMaskMRB);
        ring_unlink(mcb, index);
        if (bit & (asd->asdWait | asd->asdProxy)) {
          // A wait holds the block; the waiter frees it.
          block.msbMaskMRB |= MRB_DETACH_PENDING;
          wake_waiter = wake_waiter || wake;
        } else {
          if (block.epoch == mcb->epoch) {
            ++asd->asdUses;
            push(mcb->deferred_head, mcb, index);
          } else {
            push(mcb->free_head, mcb, index);
          }
          if (monitorable) ++uses;
          found |= bit;
        }
        slot.ring = NONE;
      } else {
        QTRB_msb_t** link = &mcb->pending;
        while (*link != nullptr && *link != &slot) link = &(*link)->link;
        if (*link == nullptr) {
          status = QTRB_CODE(QTR1_STC_MONITORDETACHERROR, 0);
          break;
        }
        *link = slot.link;
        slot.link = nullptr;
        --mcb->pending_count;
        if (monitorable) ++uses;
        found |= bit;
      }
      --mcb->attached_count;
      ++mcb->detach_counter;
      slot.monitor = 0;
    }
  }
  if (wake_waiter) notify(mcb, 0);
  if (found != 0) {
    QTR1_stc_t dropped = QTRB_SocketDropASD(asd, found);
    if (status == 0) status = dropped;
  }
  while (uses-- > 0) RES1_Drop(mcb->handle);
  return status;
}

// Destructor of the monitor resource: runs once the handle is destroyed
// and its last use is let go.
void QTRB_MonitorClose(void* object) {
  auto* mcb = static_cast<QTRB_mcb_t*>(object);
  QTRB_TRACE(0x10, "MCB:%p/%08lX: closing\n", static_cast<void*>(mcb),
             static_cast<unsigned long>(mcb->handle));
  {
    std::lock_guard<std::mutex> hold(mcb->mutex);
    if (mcb->deferred_head != NONE) defer(mcb);
    mcb->flags &= ~MCB_OPEN;
    mcb->mcbState = 0;
    mcb->pending_count = 0;
    mcb->attached_count = 0;
    mcb->handle = 0;
    mcb->pending = nullptr;
    mcb->ring_head = NONE;
    reset_free_list(mcb);
    mcb->destroyed.notify_all();
  }
  QTRB_anchor_t& a = anchor();
  std::lock_guard<std::mutex> hold(a.lock);
  mcb->free_link = a.free_monitors;
  a.free_monitors = mcb;
}

RES1_Class monitor_class() {
  static const RES1_Class cls = [] {
    RES1_Class registered = 0;
    RES1_Register(&registered, QTRB_MonitorClose, "QTRB_mcb_t", 10);
    return registered;
  }();
  return cls;
}

}  // namespace

QTR1_stc_t QTRB_SocketMonitorOpen(uint32_t* handle, uint32_t, uint32_t extra_closes) {
  RAS1_FUNCTION("QTR");
  QTRB_anchor_t& a = anchor();
  QTRB_mcb_t* mcb;
  {
    std::lock_guard<std::mutex> hold(a.lock);
    mcb = a.free_monitors;
    if (mcb != nullptr) a.free_monitors = mcb->free_link;
  }
  if (mcb == nullptr) {
    mcb = new (std::nothrow) QTRB_mcb_t;
    if (mcb == nullptr) return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
    mcb->stripe = next_stripe();
  }
  mcb->free_link = nullptr;
  RES1_Handle created = 0;
  if (RES1_Create(&created, monitor_class(), 0, mcb) != 0) {
    std::lock_guard<std::mutex> hold(a.lock);
    mcb->free_link = a.free_monitors;
    a.free_monitors = mcb;
    return QTRB_CODE(QTR1_STC_NOMEMORY, 0);
  }
  {
    std::lock_guard<std::mutex> hold(mcb->mutex);
    mcb->handle = created;
    mcb->extra_closes = extra_closes;
    mcb->detach_snapshot = mcb->detach_counter;
    mcb->flags = MCB_OPEN;
    mcb->mcbState = 0;
    mcb->postStatus = 0;
    mcb->deferred_head = NONE;
    mcb->epoch = 1;
  }
  *handle = created;
  QTRB_TRACE(0x10, "MCB:%p/%08lX: open\n", static_cast<void*>(mcb),
             static_cast<unsigned long>(created));
  return 0;
}

QTR1_stc_t QTRB_SocketMonitorAttach(uint32_t handle, QTRB_mse_t* entries, uint32_t count) {
  RAS1_FUNCTION("QTR");
  MonitorUse use(handle);
  QTRB_mcb_t* mcb = use.get();
  if (mcb == nullptr) return QTRB_CODE(QTR1_STC_MONITORHANDLEINVALID, 0);
  std::lock_guard<std::mutex> hold(mcb->mutex);
  if (mcb->flags & MCB_CLOSING) return QTRB_CODE(QTR1_STC_MONITORCLOSING, 0);
  QTR1_stc_t status = 0;
  for (uint32_t i = 0; i < count; ++i) {
    status = attach_one(mcb, entries[i].descriptor, entries[i].context, entries[i].events);
    if (status != 0) break;
    void* object;
    RES1_Use(handle, monitor_class(), &object);  // held by the attached socket
  }
  notify(mcb, 0);
  return status;
}

QTR1_stc_t QTRB_SocketMonitorDetach(uint32_t handle, QTRB_mse_t* entries, uint32_t count) {
  RAS1_FUNCTION("QTR");
  MonitorUse use(handle);
  QTRB_mcb_t* mcb = use.get();
  if (mcb == nullptr) return QTRB_CODE(QTR1_STC_MONITORHANDLEINVALID, 0);
  std::lock_guard<std::mutex> hold(mcb->mutex);
  QTR1_stc_t status = 0;
  for (uint32_t i = 0; i < count; ++i) {
    status = detach_one(mcb, entries[i].descriptor, true);
    if (status != 0 && status != QTR1_STC_NOTREADY) break;
  }
  notify(mcb, 0);
  return status;
}

namespace {

uint32_t events_of(uint32_t network) {
  uint32_t events = 0;
  if (network & (NET_READ | NET_CLOSE)) events |= QTRB_EVENT_READABLE;
  if (network & (NET_WRITE | NET_CLOSE)) events |= QTRB_EVENT_WRITABLE;
  if (network & NET_CLOSE) events |= QTRB_EVENT_CLOSED;
  return events;
}

// One call of QTRB_SocketMonitorWait: its passes over the ring, each in four steps
// (scan, sleep, proxies, reap), share the state below.
struct MonitorWait {
  QTRB_mcb_t* mcb;
  uint32_t handle;
  uint32_t timeout;
  bool polling;
  bool chatty;
  QTR1_stc_t status = 0;
  int16_t ready_head = NONE;
  int16_t reap_head = NONE;
  int16_t proxy_head = NONE;
  uint32_t rest = 0;
  bool woken = false;

  // Scans the ring once: ready sockets go to the ready list, sockets this monitor waits
  // on itself to the reap list, sockets another monitor waits on to the proxy list.
  void scan() {
    const int16_t start = mcb->ring_head;
    int16_t index = start;
    do {
      QTRB_mrb_t& block = mcb->ring[index];
      const int16_t next = block.next;
      QTRB_asd_t* asd = block.entry.descriptor;
      const uint8_t bit = block.msbMaskMRB & 0xE;
      QTRB_msb_t& slot = slot_for(asd, bit);
      std::lock_guard<qfn::Lock> hold(*asd->stripe);
      if (polling) slot.msbPosted |= block.mrbMask;
      if (chatty)
        RAS1_Printf(&qtrb_unit_, __LINE__,
                    "MCB=%p.%04X ASD=%p-%02x-%02x-%02x, msbMaskMRB=%02X, asdReady=%02x, "
                    "msbLatch=%02X, mrbBlock=%02X\n",
                    static_cast<void*>(mcb), mcb->epoch, static_cast<void*>(asd), asd->asdAlloc,
                    asd->asdWait, asd->asdProxy, block.msbMaskMRB, asd->asdReady, block.msbLatch,
                    slot.mrbBlock);
      block.msbLatch |= slot.msbPosted;
      slot.msbPosted = 0;
      uint32_t ready = block.mrbMask & block.msbLatch & slot.mrbBlock & asd->asdReady;
      if (ready != 0) {
        mcb->ring_head = next;
        block.entry.events = ready;
        block.link = ready_head;
        ready_head = index;
        rest = 0;
      } else if (uint32_t pending = asd->asdMask & ~asd->asdReady) {
        block.entry.events = pending;
        if (asd->asdWait == 0 && !(asd->asdFlags & ASD_VECTOR_READINESS)) {
          if (asd->events != nullptr) {
            // Either this load sees the dispatcher's count, or the
            // dispatcher sees this target: both sequentially consistent.
            asd->events->target.store(&mcb->event, std::memory_order_seq_cst);
            // Data left queued by a receive is reported anew.
            rearm_before_wait(asd->events);
            if (asd->events->signals.load(std::memory_order_seq_cst) != 0) rest = 0;
            block.link = reap_head;
            reap_head = index;
            asd->asdWait |= bit;
            if (chatty)
              RAS1_Printf(
                  &qtrb_unit_, __LINE__,
                  "MCB=%p ASD=%p MSB=%p-%02X: waiting, msbEvent=%04X asdWait=%02X asdProxy=%02X\n",
                  static_cast<void*>(mcb), static_cast<void*>(asd), static_cast<void*>(&slot), bit,
                  pending, asd->asdWait, asd->asdProxy);
          }
        } else if (asd->asdWait == 0) {
          uint32_t now = asd->vector->monitor_use(asd, handle, pending) & asd->asdMask;
          if (now != 0 && (now & ~asd->asdReady) != 0) {
            asd->asdReady |= now;
            rest = 0;
          }
        } else {
          if (chatty)
            RAS1_Printf(&qtrb_unit_, __LINE__,
                        "MCB=%p ASD=%p: proxy wait, msbMaskMRB=%02X asdWait=%02X asdProxy=%02X\n",
                        static_cast<void*>(mcb), static_cast<void*>(asd), block.msbMaskMRB,
                        asd->asdWait, asd->asdProxy);
          if (rest != 0) {
            asd->asdProxy |= bit;
            block.link = proxy_head;
            proxy_head = index;
          }
        }
      }
      index = next;
    } while (index != start);
  }

  // Sleeps unless something is ready or a notification came; lock is the monitor's.
  void sleep(std::unique_lock<std::mutex>& lock) {
    std::unique_lock<qfn::Lock> state(*mcb->stripe);
    if (mcb->mcbState & STATE_NOTIFIED) {
      mcb->mcbState &= ~STATE_NOTIFIED;
      if (mcb->postStatus != 0) {
        status = mcb->postStatus;
        mcb->postStatus = 0;
      } else {
        woken = true;
        rest = 0;
      }
    } else if ((mcb->attached_count != 0 || mcb->detach_counter == mcb->detach_snapshot) &&
               rest != 0) {
      mcb->mcbState |= STATE_SLEEPING;
      state.unlock();
      lock.unlock();
      bool signalled = mcb->event.wait(rest == ALL_ONES ? -1 : static_cast<int64_t>(rest) * 1000);
      lock.lock();
      state.lock();
      mcb->mcbState &= ~STATE_SLEEPING;
      if (signalled || timeout == ALL_ONES)
        woken = true;
      else
        status = QTR1_STC_NOTREADY;
    }
  }

  // Proxies: this monitor waited through another one.
  void release_proxies() {
    while (proxy_head != NONE) {
      int16_t index = proxy_head;
      QTRB_mrb_t& block = mcb->ring[index];
      proxy_head = block.link;
      QTRB_asd_t* asd = block.entry.descriptor;
      {
        std::lock_guard<qfn::Lock> hold(*asd->stripe);
        asd->asdProxy &= ~(block.msbMaskMRB & 0xE);
        if (chatty)
          RAS1_Printf(&qtrb_unit_, __LINE__, "MCB=%p ASD=%p MSB=%p: proxied, proxy=%hd\n",
                      static_cast<void*>(mcb), static_cast<void*>(asd),
                      static_cast<void*>(&slot_for(asd, block.msbMaskMRB & 0xE)), index);
      }
      if (block.msbMaskMRB & MRB_DETACH_PENDING) {
        uint8_t bit = block.msbMaskMRB & 0xE;
        push(mcb->free_head, mcb, index);
        QTRB_SocketDropASD(asd, bit);
        RES1_Drop(handle);
      }
    }
  }

  // Reap: read the events of the sockets this monitor drives.
  void reap() {
    while (reap_head != NONE) {
      int16_t index = reap_head;
      QTRB_mrb_t& block = mcb->ring[index];
      reap_head = block.link;
      QTRB_asd_t* asd = block.entry.descriptor;
      const uint8_t bit = block.msbMaskMRB & 0xE;
      uint32_t posted = 0;
      if (!(asd->asdFlags & ASD_VECTOR_READINESS)) {
        EventBlock* events = asd->events;
        events->target.store(nullptr, std::memory_order_release);
        for (;;) {
          uint32_t signals = events->signals.load(std::memory_order_acquire);
          if (signals == 0) break;
          if (!events->signals.compare_exchange_strong(signals, 0, std::memory_order_acq_rel))
            continue;
          woken = true;
          uint32_t added = events_of(events->network.exchange(0, std::memory_order_acq_rel));
          if (added != 0) status = 0;
          posted |= added;
        }
      } else {
        posted = asd->vector->monitor_drop(asd, handle);
      }
      if (chatty)
        RAS1_Printf(&qtrb_unit_, __LINE__, "MCB=%p ASD=%p: reaping, iWait=%hd, pMask=%04X\n",
                    static_cast<void*>(mcb), static_cast<void*>(asd), index, posted);
      uint32_t ready = 0;
      uint32_t proxies[3];
      QTRB_mcb_t* proxy_blocks[3];
      int proxy_count = 0;
      {
        std::lock_guard<qfn::Lock> hold(*asd->stripe);
        asd->asdWait &= ~bit;
        if (asd->asdFlags & ASD_MONITORABLE) {
          if (chatty)
            RAS1_Printf(&qtrb_unit_, __LINE__,
                        "MCB=%p ASD=%p: post, asdWait=%02X asdProxy=%02X asdReady=%04X "
                        "msbLatch=%04X pMask=%04X\n",
                        static_cast<void*>(mcb), static_cast<void*>(asd), asd->asdWait,
                        asd->asdProxy, asd->asdReady, block.msbLatch, posted);
          asd->asdReady |= posted;
          asd->asdArmed &= ~posted;
          // The other monitors on the socket take the posting at their
          // next scan; this one latches it now (and only once).
          for (QTRB_msb_t& other : asd->slots)
            if (&other != &slot_for(asd, bit)) other.msbPosted |= posted;
          block.msbLatch |= posted;
          for (uint8_t waiting = asd->asdProxy; uint8_t proxy = lowest_slot_bit(waiting);
               waiting &= ~proxy) {
            uint32_t other = slot_for(asd, proxy).monitor;
            void* object;
            if (other != 0 && RES1_Use(other, monitor_class(), &object) == 0) {
              proxies[proxy_count] = other;
              proxy_blocks[proxy_count++] = static_cast<QTRB_mcb_t*>(object);
            }
          }
          ready = asd->asdReady & block.mrbMask & block.msbLatch & slot_for(asd, bit).mrbBlock;
        }
      }
      while (proxy_count > 0) {
        --proxy_count;
        notify(proxy_blocks[proxy_count], 0);
        if (chatty)
          RAS1_Printf(&qtrb_unit_, __LINE__, "MCB=%p ASD=%p: proxy signal, ProxyMCB=%p\n",
                      static_cast<void*>(mcb), static_cast<void*>(asd),
                      static_cast<void*>(proxy_blocks[proxy_count]));
        RES1_Drop(proxies[proxy_count]);
      }
      if (block.msbMaskMRB & MRB_DETACH_PENDING) {
        push(mcb->free_head, mcb, index);
        QTRB_SocketDropASD(asd, bit);
        RES1_Drop(handle);
      } else if (ready != 0) {
        block.entry.events = ready;
        block.link = ready_head;
        ready_head = index;
        if (status == QTR1_STC_NOTREADY) status = 0;
      }
    }
  }
};

}  // namespace

QTR1_stc_t QTRB_SocketMonitorWait(uint32_t handle, uint32_t timeout, QTRB_mse_t*** results,
                                  uint32_t* count) {
  RAS1_FUNCTION("QTR");
  QTRB_anchor_t& a = anchor();
  const uint32_t limit = timeout == ALL_ONES ? a.wait_limit : timeout;
  const bool polling = timeout == 0;
  MonitorUse use(handle);
  QTRB_mcb_t* mcb = use.get();
  if (mcb == nullptr) return QTRB_CODE(QTR1_STC_MONITORHANDLEINVALID, 0);
  const bool chatty = QTRB_TRACED(0x10 | 0x01);
  if (chatty)
    RAS1_Printf(&qtrb_unit_, __LINE__, "MCB:%p/%08lX: waiting\n", static_cast<void*>(mcb),
                static_cast<unsigned long>(handle));

  std::unique_lock<std::mutex> lock(mcb->mutex);
  mcb->epoch = static_cast<uint16_t>(mcb->epoch + 2);
  if (mcb->deferred_head != NONE) defer(mcb);

  MonitorWait w{mcb, handle, timeout, polling, chatty};
  for (;;) {
    // Pass: commit new sockets, then scan the ring once.
    if (mcb->pending_count != 0) {
      w.status = commit(mcb);
      if (w.status != 0) break;
    }
    w.rest = limit;
    w.reap_head = NONE;
    w.proxy_head = NONE;
    w.ready_head = NONE;
    w.woken = false;
    mcb->event.reset();
    if (mcb->flags & MCB_CLOSING) {
      w.status = QTR1_STC_MONITORCLOSING;
      break;
    }
    if (mcb->ring_head != NONE) w.scan();
    w.sleep(lock);
    w.release_proxies();
    w.reap();
    if (w.status != 0 || !w.woken || w.ready_head != NONE) break;
  }

  QTR1_stc_t status = w.status;
  uint32_t reported = 0;
  if (status == 0 && w.ready_head != NONE) {
    for (int16_t index = w.ready_head; index != NONE; index = mcb->ring[index].link) {
      QTRB_mrb_t& block = mcb->ring[index];
      mcb->results[reported++] = &block.entry;
      block.msbLatch &= ~block.entry.events;
      block.epoch = mcb->epoch;
    }
    *results = mcb->results.data();
    *count = reported;
  } else {
    *results = nullptr;
    *count = 0;
    if (status == 0) status = QTR1_STC_NOTREADY;
  }
  mcb->detach_snapshot = mcb->detach_counter;
  return status;
}

QTR1_stc_t QTRB_SocketMonitorReset(uint32_t handle, QTRB_asd_t* asd, int selector, uint32_t set,
                                   uint32_t flip) {
  RAS1_FUNCTION("QTR");
  MonitorUse use(handle);
  QTRB_mcb_t* mcb = use.get();
  if (mcb == nullptr) return QTRB_CODE(QTR1_STC_MONITORHANDLEINVALID, 0);
  bool wake = false;
  {
    std::lock_guard<qfn::Lock> hold(*asd->stripe);
    for (uint8_t used = asd->asdAlloc; uint8_t bit = lowest_slot_bit(used); used &= ~bit) {
      QTRB_msb_t& slot = slot_for(asd, bit);
      if (slot.monitor != handle) continue;
      if (selector == 0) {
        slot.msbPosted = (slot.msbPosted | set) ^ flip;
      } else {
        uint32_t before = slot.mrbBlock;
        slot.mrbBlock = (slot.mrbBlock | set) ^ flip;
        wake = (slot.mrbBlock & ~before) != 0;
      }
      break;
    }
  }
  if (wake) notify(mcb, 0);
  return 0;
}

QTR1_stc_t QTRB_SocketMonitorSignal(uint32_t handle, QTR1_stc_t status) {
  RAS1_FUNCTION("QTR");
  MonitorUse use(handle);
  QTRB_mcb_t* mcb = use.get();
  if (mcb == nullptr) return QTR1_STC_MONITORHANDLEINVALID;
  return notify(mcb, status);
}

QTR1_stc_t QTRB_SocketMonitorClose(uint32_t handle, int no_wait) {
  RAS1_FUNCTION("QTR");
  QTRB_mcb_t* mcb;
  {
    MonitorUse use(handle);
    mcb = use.get();
    if (mcb == nullptr) return QTRB_CODE(QTR1_STC_MONITORHANDLEINVALID, 0);
    std::lock_guard<std::mutex> hold(mcb->mutex);
    mcb->flags |= MCB_CLOSING;
    if (mcb->extra_closes == 0 && (mcb->flags & MCB_OPEN)) {
      mcb->flags &= ~MCB_OPEN;
      while (mcb->pending != nullptr) {
        QTRB_msb_t* slot = mcb->pending;
        QTR1_stc_t status = detach_one(mcb, descriptor_of(slot), false);
        if ((status != 0 && status != QTR1_STC_NOTREADY) || mcb->pending == slot) break;
      }
      uint32_t skipped = 0;
      while (mcb->ring_head != NONE) {
        int16_t head = mcb->ring_head;
        QTRB_asd_t* asd = mcb->ring[head].entry.descriptor;
        if (!(asd->asdFlags & ASD_MONITORABLE)) {
          if (mcb->ring[head].next == head || ++skipped > mcb->attached_count) break;
          mcb->ring_head = mcb->ring[head].next;
          continue;
        }
        detach_one(mcb, asd, false);
        if (mcb->ring_head == head) {
          RAS1_Printf(&qtrb_unit_, __LINE__, "MSB ring integrity lost: MCB=%p\n",
                      static_cast<void*>(mcb));
          break;
        }
      }
      RES1_Destroy(handle);
      RES1_Drop(handle);  // the use that open made
    } else if (mcb->extra_closes != 0) {
      --mcb->extra_closes;
    }
    notify(mcb, QTR1_STC_MONITORCLOSING);
  }
  if (no_wait == 0) {
    std::unique_lock<std::mutex> hold(mcb->mutex);
    mcb->destroyed.wait(hold, [&] { return mcb->handle != handle; });
  }
  return 0;
}

QTR1_stc_t QTRB_SocketWait(QTRB_asd_t* asd, uint32_t timeout, uint32_t wanted, uint32_t* events) {
  RAS1_FUNCTION("QTR");
  uint32_t handle;
  QTR1_stc_t status = QTRB_SocketMonitorOpen(&handle, 1, 0);
  if (status != 0) return status;
  QTRB_mse_t entry{asd, nullptr, wanted};
  status = QTRB_SocketMonitorAttach(handle, &entry, 1);
  if (status == 0) {
    QTRB_mse_t** results;
    uint32_t count;
    status = QTRB_SocketMonitorWait(handle, timeout, &results, &count);
    if (status == 0 && count > 0 && events != nullptr) *events = results[0]->events;
  }
  QTRB_SocketMonitorClose(handle, 0);
  return status;
}
