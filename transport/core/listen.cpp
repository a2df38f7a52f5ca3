// Listen sets, waits across wait vectors, and receiving one message from a
// binding with the circuit of its sender.
#include <cstdlib>
#include <cstring>
#include <new>

#include "server.h"

namespace qtr {

namespace {

uint32_t RoundUp32(uint32_t n) { return (n + 31u) & ~31u; }

bool SameNative(const QTR1_ad_t& a, const QTR1_ad_t& b) {
  return a.length == b.length && memcmp(a.bytes, b.bytes, a.length) == 0;
}

// The circuit of the binding's remote address, with the index slot that address hashes to.
CCB* FindCircuit(BCB* bcb, uint16_t* slot_out) {
  uint16_t slot = SlotOf(bcb->tcb, &bcb->remote);
  *slot_out = slot;
  for (CCB* ccb = bcb->slots[slot]; ccb; ccb = ccb->slot_next)
    if (SameNative(ccb->native, bcb->remote)) return ccb;
  return nullptr;
}

}  // namespace

namespace {

void WakeContext(CancelRecord& cancel, QTR1_stc_t wake) {
  // New work never hides a cancel that the listener has not seen yet.
  QTR1_stc_t seen = cancel.wake.load();
  while (seen != QTR1_STC_OPERATIONCANCELLED && !cancel.wake.compare_exchange_weak(seen, wake)) {
  }
  if (WaitBlock* waiter = cancel.waiter) {
    if (WorkArea* home = waiter->home) {
      // The waiter blocks inside its home wait vector, not on the block's condition.
      home->wvt->wake(waiter, home->private_data);
      return;
    }
    // Taking the mutex orders the new wake word before the waiter's test of it.
    qth::pthread_mutex_lock(&waiter->mutex);
    qth::pthread_mutex_unlock(&waiter->mutex);
    qth::pthread_cond_signal(&waiter->condition);
  }
}

}  // namespace

void WakeListener(Server* server, QTR1_stc_t wake) {
  if (!server->per_thread) {
    WakeContext(server->cancel, wake);
    return;
  }
  bool listening = server->shared.active;
  if (listening) WakeContext(server->cancel, wake);
  for (ListenContext* context = server->contexts; context; context = context->next) {
    if (!context->active) continue;
    listening = true;
    WakeContext(*context->cancel, wake);
  }
  if (!listening && wake == QTR1_STC_OPERATIONCANCELLED) server->cancel_pending = true;
}

QTR1_stc_t Invite(Server* server, BCB* bcb) {
  TRACE_FUNCTION();
  if ((bcb->flags & kBindingListen) && bcb->tcb->tvt->invite) {
    QTR1_cr_t record = bcb->record;
    QTR1_stc_t status = bcb->tcb->tvt->invite(&record, &bcb->accept);
    if (status != QTR1_STC_OK) return status;
  }
  if (server->listen_count == server->listen_capacity) {
    uint32_t capacity = server->listen_capacity + 16;
    auto* listen = static_cast<ListenEntry*>(calloc(capacity, sizeof(ListenEntry)));
    if (listen == nullptr) return QTR1_STC_NOMEMORY;
    if (server->listen_count)
      memcpy(listen, server->listen, server->listen_count * sizeof(ListenEntry));
    free(server->listen);
    server->listen = listen;
    server->listen_capacity = capacity;
  }
  uint32_t mask = (bcb->flags & kBindingHeld) ? QTR1_WAIT_SEND : QTR1_WAIT_RECEIVE | QTR1_WAIT_SEND;
  server->listen[server->listen_count++] = ListenEntry{bcb, mask};
  bcb->listen_index.store(server->listen_count, std::memory_order_relaxed);
  ++bcb->use_count;
  if (TraceLevel() & kTraceFlow)
    TracePrintf(__LINE__, "added BCB:%p to listen at index %u\n", static_cast<void*>(bcb),
                bcb->listen_index.load());
  return QTR1_STC_OK;
}

QTR1_stc_t EndListen(Server* server, BCB* bcb) {
  TRACE_FUNCTION();
  if (bcb->listen_index == 0) {
    if (TraceBoth(kTraceError, kTraceReport)) return TraceCode(__LINE__, QTR1_STC_NOTLISTENING);
    return QTR1_STC_NOTLISTENING;
  }
  if (TraceLevel() & kTraceFlow)
    TracePrintf(__LINE__, "deleted BCB:%p from listen at index %u\n", static_cast<void*>(bcb),
                bcb->listen_index.load());
  uint32_t place = bcb->listen_index - 1;
  if (place != server->listen_count - 1) {
    server->listen[place] = server->listen[server->listen_count - 1];
    server->listen[place].binding->listen_index.store(place + 1, std::memory_order_relaxed);
  }
  --server->listen_count;
  bcb->listen_index.store(0, std::memory_order_relaxed);
  --bcb->use_count;
  WakeListener(server, QTR1_STC_NOTREADY);
  return QTR1_STC_OK;
}

void QueueClosed(CCB* ccb) {
  Server* server = ccb->binding->owner;
  ccb->event_next = server->closed;
  server->closed = ccb;
  UseCircuit(ccb);
}

namespace {

// A wait block made ready for its first wait.
WaitBlock* NewWaitBlock(SDB* sdb) {
  void* raw = calloc(1, sizeof(WaitBlock));
  if (raw == nullptr) return nullptr;
  auto* block = new (raw) WaitBlock{};
  block->sdb = sdb;
  QTR0_cci_t* cci = QTR0_LocateCCI(nullptr);
  qth::pthread_mutex_init(&block->mutex, cci->mutex_attribute);
  qth::pthread_cond_init(&block->condition, cci->condition_attribute);
  return block;
}

void FreeWaitBlock(SDB* sdb, WaitBlock* block) {
  LockGuard guard(sdb->registry_lock);
  block->free_next = sdb->free_waits;
  sdb->free_waits = block;
}

// The wait block a thread keeps between its waits, so that a wait opens and closes
// without the registry lock. A wait opened while the thread's block is in use (a wait
// inside a wait) takes one of the process's free list. When the thread ends its block
// goes to that list: blocks are never freed, since a late post may still reach one.
// The block is held in plain thread-local words, initial-exec as the library is loaded
// with the program, so that a wait reaches them without a call; the owner that hands the
// block back is touched once per thread.
__attribute__((tls_model("initial-exec"))) thread_local WaitBlock* thread_kept_block = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool thread_return_armed = false;

class ThreadBlockReturn {
 public:
  ~ThreadBlockReturn() {
    if (thread_kept_block != nullptr) FreeWaitBlock(LocateSDB(false), thread_kept_block);
    thread_kept_block = nullptr;
  }
  void Arm() { thread_return_armed = true; }
};

thread_local ThreadBlockReturn thread_block_return;

// The block whose wait vectors the thread runs now: a post to it from inside them is made
// while its waiter is awake.
__attribute__((tls_model("initial-exec"))) thread_local const QTR1_wb_t* thread_vectors_block =
    nullptr;

WaitBlock* TakeThreadBlock() {
  WaitBlock* block = thread_kept_block;
  thread_kept_block = nullptr;
  return block;
}

// False when the thread keeps another block already.
bool KeepThreadBlock(WaitBlock* block) {
  if (thread_kept_block != nullptr) return false;
  if (!thread_return_armed) thread_block_return.Arm();
  thread_kept_block = block;
  return true;
}

}  // namespace

QTR1_stc_t WaitOpen(WaitBlock** out, const ListenEntry* entries, uint32_t count) {
  *out = nullptr;
  if (count == 0) return QTR1_STC_INTERNALERROR;
  WaitBlock* block = TakeThreadBlock();
  // A block keeps the process's service data it was made with, which lives as long as
  // the process.
  SDB* sdb = block != nullptr ? block->sdb : LocateSDB(false);
  if (block == nullptr) {
    LockGuard guard(sdb->registry_lock);
    block = sdb->free_waits;
    if (block) sdb->free_waits = block->free_next;
  }
  if (block == nullptr) {
    block = NewWaitBlock(sdb);
    if (block == nullptr) return QTR1_STC_NOMEMORY;
  }
  // Only the areas of the block's last wait carry a mark of use.
  for (WorkArea* area = block->in_use; area; area = area->next_in_use) area->in_use = false;
  uint32_t capacity = RoundUp32(count);
  block->in_use = nullptr;
  block->result_capacity = capacity;
  block->result_count = 0;
  block->flags = 0;
  block->listening_only = false;
  // The areas in use, in the order of their first entries, with their entry counts.
  uint32_t vectors = 0;
  WorkArea* last = nullptr;
  bool listening = false;
  for (uint32_t i = 0; i < count; ++i) {
    BCB* bcb = entries[i].binding;
    if (entries[i].mask == 0) continue;
    if (bcb->listen_index.load(std::memory_order_relaxed) != 0) {
      block->flags |= QTR1_WB_ASYNCHRONOUS;
      listening = true;
    }
    WorkArea& area = block->areas[bcb->tcb->wvt_index];
    if (!area.in_use) {
      area = WorkArea{};
      area.in_use = true;
      area.wvt = bcb->tcb->wvt;
      if (block->in_use != nullptr) block->flags |= QTR1_WB_ASYNCHRONOUS;
      if (last) last->next_in_use = &area;
      else block->in_use = &area;
      last = &area;
      ++vectors;
    }
    ++area.count;
    area.mask_union |= entries[i].mask;
  }
  // Sizes: results, then per wait vector its entries and private data.
  size_t per_area = RoundUp8(capacity * sizeof(QTR1_wentry_t)) +
                    static_cast<size_t>(capacity) * sdb->max_entry_private + sdb->max_fixed_private;
  size_t needed = capacity * sizeof(QTR1_wresult_t) + vectors * per_area;
  if (block->data_capacity < needed) {
    auto* data = static_cast<uint8_t*>(malloc(needed));
    if (data == nullptr) {
      WaitClose(block);
      return QTR1_STC_NOMEMORY;
    }
    free(block->data);
    block->data = data;
    block->data_capacity = needed;
  }
  block->results = reinterpret_cast<QTR1_wresult_t*>(block->data);
  uint8_t* cursor = block->data + capacity * sizeof(QTR1_wresult_t);
  // Each vector finds its private data clear, as at the block's first wait; the entries
  // and results are written before they are read, and only as far as they are written.
  for (WorkArea* area = block->in_use; area; area = area->next_in_use) {
    area->entries = reinterpret_cast<QTR1_wentry_t*>(cursor);
    cursor += RoundUp8(capacity * sizeof(QTR1_wentry_t));
    area->private_data = cursor;
    cursor += static_cast<size_t>(capacity) * sdb->max_entry_private + sdb->max_fixed_private;
    memset(area->private_data, 0,
           sdb->max_fixed_private + static_cast<size_t>(area->count) * sdb->max_entry_private);
    area->count = 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    BCB* bcb = entries[i].binding;
    if (entries[i].mask == 0) continue;
    WorkArea& area = block->areas[bcb->tcb->wvt_index];
    area.entries[area.count++] = QTR1_wentry_t{bcb->wait_data, bcb, entries[i].mask};
  }
  block->listening_only = listening && vectors == 1;
  block->listening = listening;
  *out = block;
  return QTR1_STC_OK;
}

namespace {

// The wait of Wait, traced under Wait's block.
QTR1_stc_t WaitOnVectors(RAS1_EPB& RAS1__EPB_, WaitBlock* block, QTR1_wresult_t* results,
                         uint32_t* count, uint32_t timeout, CancelRecord* cancel) {
  constexpr uint32_t kWaitTrace = kTraceError | kTraceFlow | kTraceReport | kTraceDetail;
  uint32_t capacity = *count;
  *count = 0;
  block->result_count = 0;
  // A listener's wait runs in its thread on the first of its vectors that can be woken
  // there: its wakers (QTR1I_EndListen, new work, a cancel) reach it through the vector, so
  // it need not be handed to a service thread. The waiter is known to them before it
  // blocks. The other vectors of a wait over several, if any, wait asynchronously (a
  // service thread of theirs posts), and a post wakes the home vector too: so a listen on
  // datagram sockets and pipes alike waits for its datagrams in its own thread.
  WorkArea* home = nullptr;
  if (cancel != nullptr && block->listening)
    for (WorkArea* area = block->in_use; area != nullptr && home == nullptr;
         area = area->next_in_use)
      if (area->wvt->wake != nullptr) home = area;
  const bool wakeable = home != nullptr;
  const bool beside_others = wakeable && !block->listening_only;
  // Only a wait on the block's condition needs the deadline: a wakeable one never sleeps
  // there, and its vector keeps the time.
  BSS1_Time deadline{};
  if (timeout != 0 && !wakeable) {
    BSS1_GetTime(&deadline);
    deadline.seconds += static_cast<int32_t>(timeout);
  }
  if (wakeable) {
    block->home = home;
    if (beside_others) {
      qth::pthread_mutex_lock(&block->mutex);
      block->post_wakes_waiter = 1;
      qth::pthread_mutex_unlock(&block->mutex);
    } else {
      block->flags = (block->flags & ~QTR1_WB_ASYNCHRONOUS) | QTR1_WB_WAKEABLE;
    }
    LockGuard guard(*cancel->lock);
    cancel->waiter = block;
  }
  // Only a service thread posts to a wait after its vectors return, and only to an
  // asynchronous one. Any other late post finds its events kept for the next wait, so
  // such a wait ends its generation in the same hold of the mutex that finds it done.
  const bool closes_at_once = !(block->flags & QTR1_WB_ASYNCHRONOUS);
  bool closed = false;
  uint32_t posted = 0;
  QTR1_stc_t status;
  for (;;) {
    status = QTR1_STC_OK;
    if (wakeable && cancel->wake.load() != 0) {
      status = cancel->wake.load();
      break;
    }
    WorkArea* ending[kMaxWaitVectors];
    uint32_t endings = 0;
    auto run = [&](WorkArea* area) {
      block->timeout = timeout;
      if (TraceAll(kWaitTrace))
        TracePrintf(__LINE__, "wait call: wvt=%p wwa=%p, sockets %u, mask 0x%08x, timeout %u\n",
                    static_cast<const void*>(area->wvt), static_cast<void*>(area), area->count,
                    area->mask_union, timeout);
      const QTR1_wb_t* outer = thread_vectors_block;
      thread_vectors_block = block;
      status = area->wvt->wait(area->count, area->entries, area->mask_union, block,
                               area->private_data);
      thread_vectors_block = outer;
      if (area->wvt->end_wait) ending[endings++] = area;
      if (TraceAll(kWaitTrace))
        TracePrintf(__LINE__, "wait return: wvt=%p wwa=%p, sockets %u, mask 0x%08x, timeout %u\n",
                    static_cast<const void*>(area->wvt), static_cast<void*>(area), area->count,
                    area->mask_union, timeout);
      return status == QTR1_STC_OK;
    };
    if (beside_others) {
      // The others first, asynchronously; then the home vector, unless they found events
      // at once.
      block->flags = (block->flags & ~QTR1_WB_WAKEABLE) | QTR1_WB_ASYNCHRONOUS;
      bool going = true;
      for (WorkArea* area = block->in_use; area && going; area = area->next_in_use)
        if (area != home) going = run(area);
      block->flags = (block->flags & ~QTR1_WB_ASYNCHRONOUS) | QTR1_WB_WAKEABLE;
      qth::pthread_mutex_lock(&block->mutex);
      const bool found = block->result_count != 0;
      qth::pthread_mutex_unlock(&block->mutex);
      if (going && !found) run(home);
    } else {
      for (WorkArea* area = block->in_use; area; area = area->next_in_use)
        if (!run(area)) break;
    }
    // A wakeable wait was known to its wakers before its vector ran.
    if (cancel && !wakeable) {
      LockGuard guard(*cancel->lock);
      cancel->waiter = block;
    }
    qth::pthread_mutex_lock(&block->mutex);
    // A wakeable wait posts before its vector returns: nothing to wait for here.
    if (!wakeable && status == QTR1_STC_OK && block->result_count == 0 &&
        (cancel == nullptr || cancel->wake.load() == 0)) {
      int failed = timeout != 0
                       ? qth::pthread_cond_timedwait(&block->condition, &block->mutex, &deadline)
                       : qth::pthread_cond_wait(&block->condition, &block->mutex);
      if (failed != 0) {
        status = QTR1_STC_NOTREADY;
        if (TraceBoth(kTraceFlow, kTraceDetail)) TraceCode(__LINE__, status);
      }
    }
    if (status == QTR1_STC_OK && cancel) status = cancel->wake.load();
    const bool done = status != QTR1_STC_OK || block->result_count != 0;
    if (done && closes_at_once) {
      ++block->generation;
      posted = block->result_count;
      closed = true;
    }
    qth::pthread_mutex_unlock(&block->mutex);
    for (uint32_t i = 0; i < endings; ++i)
      ending[i]->wvt->end_wait(block, ending[i]->private_data, ending[i]->count);
    if (done) break;
  }
  if (cancel) {
    LockGuard guard(*cancel->lock);
    cancel->waiter = nullptr;
  }
  // A wait beside others closes here (its passes are asynchronous), and the posts that
  // wake its home vector end in the same hold.
  if (!closed || beside_others) {
    qth::pthread_mutex_lock(&block->mutex);
    block->post_wakes_waiter = 0;
    if (!closed) {
      ++block->generation;
      posted = block->result_count;
    }
    qth::pthread_mutex_unlock(&block->mutex);
  }
  block->home = nullptr;
  *count = posted < capacity ? posted : capacity;
  if (posted == 0) return status != QTR1_STC_OK ? status : QTR1_STC_NOTREADY;
  for (uint32_t i = 0; i < *count; ++i) {
    results[i] = block->results[i];
    results[i].endpoint->posted |= results[i].mask;
    if (TraceAll(kWaitTrace))
      TracePrintf(__LINE__, "%.*s endpoint posted with 0x%02X\n",
                  static_cast<int>(results[i].endpoint->tcb->name_length),
                  results[i].endpoint->tcb->name, results[i].mask);
  }
  return QTR1_STC_OK;
}

}  // namespace

QTR1_stc_t Wait(WaitBlock* block, QTR1_wresult_t* results, uint32_t* count, uint32_t timeout,
                CancelRecord* cancel) {
  RAS1_FORWARD("QTR", WaitOnVectors(RAS1__EPB_, block, results, count, timeout, cancel));
}

QTR1_stc_t WaitClose(WaitBlock* block) {
  if (!KeepThreadBlock(block)) FreeWaitBlock(LocateSDB(false), block);
  return QTR1_STC_OK;
}

namespace {

// The receive of ReceiveOn, traced under ReceiveOn's block.
QTR1_stc_t ReceiveWithCircuit(RAS1_EPB& RAS1__EPB_, BCB* bcb, CCB** ccb_io, void* buffer,
                              uint32_t* length) {
  TCB* tcb = bcb->tcb;
  if (tcb->tvt->receive == nullptr) return QTR1_STC_INTERNALERROR;
  CCB* circuit = *ccb_io;
  for (;;) {
    QTR1_cr_t record;
    QTR1_corr_t correlator{};
    if (circuit) {
      if (circuit->flags & kCircuitClosed) {
        if (TraceBoth(kTraceError, kTraceReport)) return TraceCode(__LINE__, QTR1_STC_DISCONNECTED);
        return QTR1_STC_DISCONNECTED;
      }
      record = circuit->record;
      correlator = circuit->correlator;
    } else {
      record = bcb->record;
    }
    if (tcb->tvt->flags & QTR1_TVT_SOURCE) bcb->remote.length = tcb->address_length;
    uint32_t received = *length;
    QTR1_stc_t status = tcb->tvt->receive(&record, &correlator, buffer, &received, &bcb->remote);
    if (status == QTR1_STC_NOTREADY) {
      bcb->posted &= ~QTR1_WAIT_RECEIVE;
      if (bcb->wait_data && tcb->wvt->reset) tcb->wvt->reset(bcb->wait_data, QTR1_WAIT_RECEIVE);
      return QTR1_STC_NOTREADY;
    }
    if (bcb->remote.length == 0) return QTR1_STC_INTERNALERROR;
    if (circuit) {
      if (SameNative(bcb->remote, circuit->native)) {
        if (status == QTR1_STC_OK) *length = received;
        return status;
      }
      continue;  // a datagram of another peer: dropped
    }
    uint16_t slot = 0;
    circuit = FindCircuit(bcb, &slot);
    if (status == QTR1_STC_ENDPOINTUNAVAILABLE && !(bcb->flags & kBindingConnection)) {
      // A datagram refused by its destination: news for the circuit to that
      // peer alone, which stays open (a call decides what a refusal means).
      // One for a peer this binding no longer talks to is dropped.
      if (circuit == nullptr) continue;
      *ccb_io = circuit;
      return status;
    }
    if (status != QTR1_STC_OK && circuit == nullptr && bcb->listen_index != 0 &&
        (bcb->flags & kBindingConnection)) {
      // The connection's circuit was already released: make one again, so
      // that the close is announced and the binding leaves the listen set
      // instead of reporting the dead connection for ever.
      if (NewCircuit(&circuit, bcb) == QTR1_STC_OK) {
        circuit->flags |= kCircuitInbound;
        SetCircuitAddress(circuit, &bcb->remote, circuit->header_length);
        EnrollCCB(circuit, slot);
      }
    }
    if (status != QTR1_STC_OK) {
      if (circuit && !(circuit->flags & kCircuitClosed)) {
        circuit->flags |= kCircuitClosed;
        if (bcb->listen_index != 0 && (bcb->flags & kBindingConnection)) {
          EndListen(bcb->owner, bcb);
          QueueClosed(circuit);
        }
      }
      *ccb_io = circuit;
      return status;
    }
    if (circuit == nullptr) {
      QTR1_stc_t made = NewCircuit(&circuit, bcb);
      if (made != QTR1_STC_OK) return made;
      circuit->flags |= kCircuitInbound;
      SetCircuitAddress(circuit, &bcb->remote, circuit->header_length);
      EnrollCCB(circuit, slot);
    }
    if (TraceAll(kTraceInput | kTraceDetail)) {
      TraceDump(__LINE__, circuit->address, circuit->address_length, "Circuit address ...");
      TraceDump(__LINE__, bcb->remote.bytes, bcb->remote.length, "Inbound address ...");
      // The packet is a message of the layers above and may hold a secret: its length only.
      RAS1_DumpHeader(&RAS1__EPB_, __LINE__, buffer, received, 0, "Inbound packet ...");
    }
    if (correlator.word[0] != 0) circuit->correlator = correlator;
    *ccb_io = circuit;
    *length = received;
    return QTR1_STC_OK;
  }
}

}  // namespace

QTR1_stc_t ReceiveOn(BCB* bcb, CCB** ccb_io, void* buffer, uint32_t* length) {
  RAS1_FORWARD("QTR", ReceiveWithCircuit(RAS1__EPB_, bcb, ccb_io, buffer, length));
}

}  // namespace qtr

namespace {

// The post of QTR1_WaitPost, which adds the trace's entry and exit.
uint32_t PostResults(QTR1_wb_t* block, uint32_t generation, const QTR1_wresult_t* results,
                     uint32_t count) {
  uint32_t taken = 0;
  bool wake = false;
  qth::pthread_mutex_lock(&block->mutex);
  if (block->generation == generation) {
    while (taken < count && block->result_count < block->result_capacity)
      block->results[block->result_count++] = results[taken++];
    wake = block->result_count != 0;
    // The waiter blocks in its home vector beside this asynchronous one; the mutex keeps it
    // inside its wait meanwhile.
    if (wake && block->post_wakes_waiter != 0 && block != qtr::thread_vectors_block) {
      const qtr::WorkArea* home = static_cast<qtr::WaitBlock*>(block)->home;
      home->wvt->wake(block, home->private_data);
    }
  }
  qth::pthread_mutex_unlock(&block->mutex);
  // The waiter tests the results under the mutex before it sleeps, so a signal after the
  // mutex is let go is not lost, and the woken waiter does not block on the mutex again.
  // Wait blocks are recycled, never freed: a late signal only wakes a waiter that tests again.
  // A post from the waiter's own vectors finds it awake, and it tests the results next.
  if (wake && block != qtr::thread_vectors_block) qth::pthread_cond_signal(&block->condition);
  return taken;
}

}  // namespace

extern "C" uint32_t QTR1_WaitPost(QTR1_wb_t* block, uint32_t generation,
                                  const QTR1_wresult_t* results, uint32_t count) {
  RAS1_FORWARD("QTR", PostResults(block, generation, results, count));
}
