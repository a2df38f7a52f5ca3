// The exported message interface: server objects, their bindings, calls and
// listener loop, and the single-circuit calls (call, send, receive, wait,
// use, drop, abandon).
#include <cstdlib>
#include <cstring>
#include <new>

#include "server.h"

using namespace qtr;

namespace {

constexpr uint32_t kEventGrowth = 256;
// Most threads that keep a listen context of one server.
constexpr uint32_t kMaxListenContexts = 1024;

QTR1_stc_t TakeNotification(Server* server, Notification** out) {
  Notification* element = server->free_notifications;
  if (element) {
    server->free_notifications = element->next;
  } else {
    element = static_cast<Notification*>(calloc(1, sizeof(Notification)));
    if (element == nullptr) return QTR1_STC_NOMEMORY;
  }
  *out = element;
  return QTR1_STC_OK;
}

void RecycleNotification(Server* server, Notification* element) {
  element->next = server->free_notifications;
  server->free_notifications = element;
}

void QueueNotification(Server* server, Notification* element, BCB* bcb, CCB* ccb, uint32_t kind) {
  element->binding = bcb;
  element->circuit = ccb;
  element->kind = kind;
  element->next = server->notifications;
  server->notifications = element;
  WakeListener(server, QTR1_STC_NOTREADY);
}

void ApplyConfig(Server* server, BCB* bcb) {
  SDB* sdb = LocateSDB(false);
  if (server->config == 0 || server->config > sdb->config_count) return;
  const ConfigTable& table = sdb->configs[server->config - 1];
  bcb->config_element = table.base + static_cast<size_t>(bcb->tcb->sequence) * table.element_size;
}

// Whether the context is a thread's own (several threads listening), not the shared one.
bool OwnContext(const ListenContext* context) { return context->cancel == &context->own_cancel; }

// Appends an event; false when the list could not grow (the event is lost).
bool Deliver(ListenContext* context, uint32_t kind, void* buffer, BCB* bcb, CCB* ccb) {
  TRACE_FUNCTION();
  if (context->ignore & kind) return true;
  if (context->event_count == context->event_capacity) {
    uint32_t capacity = context->event_count + kEventGrowth;
    size_t size = capacity * (sizeof(QTR1_event_t) + sizeof(CCB*));
    auto* raw = static_cast<uint8_t*>(calloc(1, size));
    if (raw == nullptr) return false;
    auto* events = reinterpret_cast<QTR1_event_t*>(raw);
    auto* held = reinterpret_cast<CCB**>(raw + capacity * sizeof(QTR1_event_t));
    if (TraceLevel() & kTraceFlow)
      TracePrintf(__LINE__, "Listen list: events(%u) old(%u, %p), new(%u, %p)\n",
                  context->event_count, context->event_capacity,
                  static_cast<void*>(context->events), capacity, static_cast<void*>(events));
    if (context->event_count) {
      memcpy(events, context->events, context->event_count * sizeof(QTR1_event_t));
      memcpy(held, context->held, context->held_count * sizeof(CCB*));
    }
    free(context->events);
    context->events = events;
    context->held = held;
    context->event_capacity = capacity;
  }
  QTR1_event_t& event = context->events[context->event_count++];
  event = QTR1_event_t{buffer, bcb ? bcb->user_context : nullptr, ccb, kind, 0};
  // The shared context holds a circuit once (the circuit's mark says so); a thread's own
  // context holds one use per event, since other threads' contexts may hold it too.
  if (ccb && OwnContext(context)) {
    UseCircuit(ccb);
    context->held[context->held_count++] = ccb;
  } else if (ccb && !(ccb->flags & kCircuitHeld)) {
    ccb->flags |= kCircuitHeld;
    UseCircuit(ccb);
    context->held[context->held_count++] = ccb;
  }
  if (TraceBoth(kTraceFlow, kTraceDetail))
    TraceDump(__LINE__, &event, sizeof event, "event delivery");
  return true;
}

// Drops the library's use of a circuit; deletes its binding when that was
// the binding's last use. The binding's lock is held.
void DropHeld(CCB* ccb) {
  BCB* bcb = ccb->binding;
  bool remove = false;
  DropCCB(ccb, &remove);
  if (remove) DeleteEndpoint(bcb);
}

// Deletes a binding of the server together with its unused circuits; a
// binding whose circuits are still in use goes with their last drop.
void DeleteBinding(BCB* bcb) {
  if (bcb->use_count == 0) {
    while (bcb->circuits_head) DeleteCircuit(bcb->circuits_head);
    DeleteEndpoint(bcb);
    return;
  }
  // Circuits still in use outlive the server: their binding moves under the
  // transport lock and is deleted, never reused, with their last drop.
  bcb->owner = nullptr;
  bcb->lock = &bcb->tcb->lock;
  bcb->flags |= kBindingOrphaned;
}

void ReleaseHeld(ListenContext* context) {
  const bool marked = !OwnContext(context);
  for (uint32_t i = 0; i < context->held_count; ++i) {
    if (marked) context->held[i]->flags &= ~kCircuitHeld;
    DropHeld(context->held[i]);
  }
  context->held_count = 0;
}

// A buffer for a thread's own context to receive into. It is a pool buffer of its own, not
// one of the reserve: the reserve is the shared context's, whose events may still name
// its buffers while their listen's thread handles them.
QTR1_buffer_t* TakeOwnBuffer(Server* server, ListenContext* context) {
  if (QTR1_buffer_t* spare = context->spare) {
    context->spare = nullptr;
    return spare;
  }
  QTR1_buffer_t* buffer = nullptr;
  if (QTR1_GetBuffer(&buffer, server->pool, 0) != QTR1_STC_OK) return nullptr;
  return buffer;
}

// Lets go of the buffers the previous listen of a thread's own context received into.
void ReleaseOwnBuffers(ListenContext* context) {
  for (uint32_t i = 0; i < context->event_count; ++i)
    if (context->events[i].kind == QTR1_EVENT_RECEIVE && context->events[i].buffer)
      QTR1_FreeBuffer(static_cast<QTR1_buffer_t*>(context->events[i].buffer));
  context->event_count = 0;
}

// Accepts the connections pending on a listening binding.
QTR1_stc_t AcceptAll(Server* server, ListenContext* context, BCB* listener) {
  TRACE_FUNCTION();
  TCB* tcb = listener->tcb;
  for (;;) {
    BCB* bcb = nullptr;
    CCB* ccb = nullptr;
    QTR1_stc_t status = NewEndpoint(&bcb, tcb->code);
    if (status != QTR1_STC_OK) return status;
    bcb->lock = listener->lock;
    bcb->owner = server;
    bcb->user_context = listener->user_context;
    bcb->config_element = listener->config_element;
    bcb->local.length = listener->local.length;
    memcpy(bcb->local.bytes, listener->local.bytes, listener->local.length);
    memcpy(bcb->external, listener->external, listener->external_length);
    bcb->external_length = listener->external_length;
    status = NewCircuit(&ccb, bcb);
    if (status == QTR1_STC_OK) {
      bcb->remote.length = tcb->address_length;
      QTR1_cr_t record = ccb->record;
      status = listener->accept(&record, listener->record.endpoint_data, &bcb->remote);
      if (status == QTR1_STC_OK) bcb->flags |= kBindingBound | kBindingAccepted;
    }
    if (status != QTR1_STC_OK) {
      if (ccb) DeleteCircuit(ccb);
      DeleteEndpoint(bcb);
      if (listener->wait_data && tcb->wvt->reset) tcb->wvt->reset(listener->wait_data, QTR1_WAIT_RECEIVE);
      return status;
    }
    if (tcb->wvt->use) {
      tcb->wvt->use(bcb->wait_data, bcb->record.endpoint_data);
      bcb->flags |= kBindingWaitData;
    }
    ccb->flags |= kCircuitInbound;
    SetCircuitAddress(ccb, &bcb->remote, ccb->header_length);
    EnrollCCB(ccb);
    ++bcb->use_count;  // the pending list's use
    bcb->pending_next = server->pending;
    server->pending = bcb;
    if (!Deliver(context, QTR1_EVENT_ACCEPT, nullptr, bcb, ccb)) return QTR1_STC_OK;
  }
}

// Handles the bindings a wait posted. A binding that fails (a listener out of
// descriptors) does not keep the others from being served in the same pass; the
// first failure is returned afterwards and ends the listen call. A binding left unread
// once the receive limit is reached keeps its socket's readiness, so the next listen's
// wait reports it at once.
QTR1_stc_t HandlePosted(Server* server, ListenContext* context, const QTR1_wresult_t* posted,
                        uint32_t count, QTR1_buffer_t** reserve, uint32_t reserved,
                        uint32_t& next) {
  QTR1_stc_t failure = QTR1_STC_OK;
  const bool limited = server->receive_limit != 0 && server->receive_limit < reserved;
  if (limited) reserved = server->receive_limit;
  for (uint32_t i = 0; i < count; ++i) {
    if (limited && next >= reserved) break;
    BCB* bcb = posted[i].endpoint;
    if (bcb->listen_index == 0 || bcb->listen_index > server->listen_count ||
        server->listen[bcb->listen_index - 1].binding != bcb)
      continue;
    QTR1_stc_t status = QTR1_STC_OK;
    if (posted[i].mask & QTR1_WAIT_SEND) {
      server->listen[bcb->listen_index - 1].mask &= ~QTR1_WAIT_SEND;
      if (!Deliver(context, QTR1_EVENT_SENDREADY, nullptr, bcb, bcb->circuits_head)) continue;
    }
    if (!(posted[i].mask & QTR1_WAIT_RECEIVE)) continue;
    if (bcb->accept != nullptr) {
      status = AcceptAll(server, context, bcb);
    } else {
      const bool own = OwnContext(context);
      while (next < reserved) {
        QTR1_buffer_t* buffer = own ? TakeOwnBuffer(server, context) : reserve[next];
        if (buffer == nullptr) {
          status = QTR1_STC_NOMEMORY;
          break;
        }
        uint32_t length = buffer->capacity;
        CCB* ccb = nullptr;
        status = ReceiveOn(bcb, &ccb, buffer->data, &length);
        if (status != QTR1_STC_OK) {
          if (own) context->spare = buffer;
          break;
        }
        buffer->length = length;
        ++next;
        const uint32_t before = context->event_count;
        const bool delivered = Deliver(context, QTR1_EVENT_RECEIVE, buffer, bcb, ccb);
        if (own && context->event_count == before) context->spare = buffer;  // not in the list
        if (!delivered) break;
        if (bcb->listen_index == 0) break;
      }
    }
    if (status != QTR1_STC_OK && status != QTR1_STC_NOTREADY && status != QTR1_STC_DISCONNECTED &&
        failure == QTR1_STC_OK)
      failure = status;
  }
  return failure;
}

void DeliverClosed(Server* server, ListenContext* context) {
  while (CCB* ccb = server->closed) {
    server->closed = ccb->event_next;
    ccb->event_next = nullptr;
    if (ccb->binding->flags & kBindingAccepted) {
      Deliver(context, QTR1_EVENT_ACCEPTCLOSED, ccb->user_context, ccb->binding, ccb);
    } else {
      Deliver(context, QTR1_EVENT_CLOSED, nullptr, ccb->binding, ccb);
    }
    DropHeld(ccb);
  }
}

// Room for the results of a wait on the whole listen set, and for the copy of the set the
// wait goes by (the set may change while the lock is let go); the server lock is held.
bool ResultRoom(ListenContext* context, uint32_t count) {
  if (context->result_capacity >= count) return true;
  static_assert(sizeof(QTR1_wresult_t) % alignof(ListenEntry) == 0);
  auto* raw = static_cast<uint8_t*>(calloc(count, sizeof(QTR1_wresult_t) + sizeof(ListenEntry)));
  if (raw == nullptr) return false;
  free(context->results);  // the copy of the set shares its allocation
  context->results = reinterpret_cast<QTR1_wresult_t*>(raw);
  context->waited = reinterpret_cast<ListenEntry*>(raw + count * sizeof(QTR1_wresult_t));
  context->result_capacity = count;
  return true;
}

// The passes of one listen; the server lock is held on entry and on return.
QTR1_stc_t ListenPasses(Server* server, ListenContext* context, LockGuard& guard,
                        QTR1_buffer_t** reserve, uint32_t reserved, uint32_t timeout) {
  TRACE_FUNCTION();
  QTR1_stc_t status = QTR1_STC_OK;
  uint32_t next = 0;
  do {
    ReleaseHeld(context);
    while (BCB* bcb = server->pending) {
      status = Invite(server, bcb);
      if (status != QTR1_STC_OK) return status;
      server->pending = bcb->pending_next;
      bcb->pending_next = nullptr;
      --bcb->use_count;
      // A connection given up (or lost) before it reached the listen set is
      // not waited on: its close is announced in this pass.
      CCB* first = bcb->circuits_head;
      if ((bcb->flags & kBindingConnection) && first && (first->flags & kCircuitClosed)) {
        EndListen(server, bcb);
        QueueClosed(first);
      }
    }
    while (Notification* element = server->notifications) {
      server->notifications = element->next;
      bool delivered = Deliver(context, element->kind, nullptr, element->binding, element->circuit);
      RecycleNotification(server, element);
      if (!delivered) break;
    }
    if (context->cancel->wake.exchange(0) == QTR1_STC_OPERATIONCANCELLED) {
      if (TraceBoth(kTraceError, kTraceReport))
        return TraceCode(__LINE__, QTR1_STC_OPERATIONCANCELLED);
      return QTR1_STC_OPERATIONCANCELLED;
    }
    if (server->listen_count == 0) return QTR1_STC_SERVERNOTBOUND;
    // Events already in hand, and closes still to be announced, are returned
    // without waiting for more: a circuit abandoned since the last call must
    // not wait for unrelated traffic to be announced (and released).
    if (context->event_count == 0 && server->closed == nullptr) {
      uint32_t count = server->listen_count;
      if (!ResultRoom(context, count)) return QTR1_STC_NOMEMORY;
      ListenEntry* entries = context->waited;
      memcpy(entries, server->listen, count * sizeof(ListenEntry));
      guard.Release();
      if (TraceBoth(kTraceFlow, kTraceDetail)) TracePrintf(__LINE__, "waiting for events\n");
      WaitBlock* block = nullptr;
      QTR1_stc_t waited = WaitOpen(&block, entries, count);
      uint32_t posted = 0;
      if (waited == QTR1_STC_OK) {
        posted = count;
        waited = Wait(block, context->results, &posted, timeout, context->cancel);
        WaitClose(block);
      }
      if (TraceBoth(kTraceFlow, kTraceDetail))
        TracePrintf(__LINE__, "wait completed: %08X\n", waited);
      guard.Acquire();
      if (waited == QTR1_STC_OPERATIONCANCELLED) {
        // The cancel ends this call and is spent: left set, it would end the next call too,
        // which a cancel made a moment earlier (before the wait began) does not.
        context->cancel->wake.store(0);
        return waited;
      }
      if (waited == QTR1_STC_OK) {
        status = HandlePosted(server, context, context->results, posted, reserve, reserved, next);
        if (status != QTR1_STC_OK) {
          // Closes free descriptors: they must not wait for the failure.
          DeliverClosed(server, context);
          return status;
        }
      } else if (waited != QTR1_STC_NOTREADY) {
        return waited;
      }
    }
    DeliverClosed(server, context);
  } while (context->event_count == 0 && next < reserved);
  return QTR1_STC_OK;
}

// The calling thread's listen context, made at its first listen; the server lock is held.
// While several threads may listen, the first one to listen keeps the shared context, as
// its events are its own until its next listen there too, and a listen alone costs no
// more than with one listener; the others each have a context of their own.
ListenContext* ContextOf(Server* server) {
  if (!server->per_thread) return &server->shared;
  const std::thread::id self = std::this_thread::get_id();
  if (server->shared.owner == self) return &server->shared;
  if (server->shared.owner == std::thread::id{}) {
    server->shared.owner = self;
    return &server->shared;
  }
  for (ListenContext* context = server->contexts; context; context = context->next)
    if (context->owner == self) return context;
  if (server->context_count == kMaxListenContexts) return nullptr;
  auto* context = new (std::nothrow) ListenContext{};
  if (context == nullptr) return nullptr;
  context->owner = self;
  context->own_cancel.lock = &server->lock;
  context->cancel = &context->own_cancel;
  context->next = server->contexts;
  server->contexts = context;
  ++server->context_count;
  return context;
}

void FreeContext(ListenContext* context) {
  ReleaseHeld(context);
  if (OwnContext(context)) {
    ReleaseOwnBuffers(context);
    if (context->spare) QTR1_FreeBuffer(context->spare);
    context->spare = nullptr;
  }
  free(context->events);  // the held list shares its allocation
  free(context->results);
}

}  // namespace

extern "C" QTR1_stc_t QTR1_ServerNew(QTR1_server_t** out, uint32_t buffer_size,
                                     uint32_t threshold, uint32_t maximum, uint32_t config) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  SDB* sdb = LocateSDB(true);
  if (config > sdb->config_count) return QTR1_STC_BADCONFIGHANDLE;
  maximum = (maximum + 8) & ~7u;
  if (threshold == 0) threshold = maximum / 2;
  void* raw = calloc(1, sizeof(Server));
  if (raw == nullptr) return QTR1_STC_NOMEMORY;
  Server* server = new (raw) Server{};
  server->config = config;
  QTR1_stc_t status = QTR1_NewPool(&server->pool, buffer_size, threshold, maximum);
  if (status != QTR1_STC_OK) {
    server->~Server();
    free(raw);
    return status;
  }
  BSS1_InitializeLock(&server->lock);
  server->cancel.lock = &server->lock;
  server->shared.cancel = &server->cancel;
  *out = server;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ServerBind(QTR1_server_t* server, uint16_t protseq, uint32_t endpoint,
                                      void* binding_context, QTR1_address_t* address,
                                      uint32_t* address_length) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  LockGuard guard(server->lock);
  Notification* element = nullptr;
  QTR1_stc_t status = TakeNotification(server, &element);
  if (status != QTR1_STC_OK) return status;
  BCB* bcb = nullptr;
  status = Bind(&bcb, protseq, endpoint, &server->lock, QTR1_BIND_SERVER);
  if (status != QTR1_STC_OK) {
    RecycleNotification(server, element);
    return status;
  }
  ++bcb->use_count;  // the pending list's use
  bcb->flags |= kBindingListen;
  bcb->user_context = binding_context;
  ApplyConfig(server, bcb);
  bcb->owner = server;
  if (address_length) {
    if (address && *address_length >= bcb->external_length) {
      memcpy(address, bcb->external, bcb->external_length);
      *address_length = bcb->external_length;
    } else {
      *address_length = 0;
    }
  }
  bcb->pending_next = server->pending;
  server->pending = bcb;
  QueueNotification(server, element, bcb, nullptr, QTR1_EVENT_BINDREADY);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ServerCall(QTR1_server_t* server, const QTR1_address_t* address,
                                      uint32_t length, void* binding_context,
                                      void* circuit_context) {
  RAS1_FUNCTION("QTR");
  LocateSDB(true);
  BLE* destination = nullptr;
  QTR1_stc_t status = NewBLE(&destination, address, length, kInternalizeOpen);
  if (status != QTR1_STC_OK) return status;
  {
    LockGuard guard(server->lock);
    Notification* element = nullptr;
    status = TakeNotification(server, &element);
    if (status == QTR1_STC_OK) {
      BCB* bcb = nullptr;
      CCB* ccb = nullptr;
      // The server's listen goes on while the call connects.
      status = Call(&bcb, &ccb, destination, &server->lock, {&guard, &server->connecting});
      if (status != QTR1_STC_OK) {
        RecycleNotification(server, element);
      } else {
        ApplyConfig(server, bcb);
        bcb->user_context = binding_context;
        ccb->user_context = circuit_context;
        bcb->owner = server;
        ++bcb->use_count;  // the pending list's use
        bcb->pending_next = server->pending;
        server->pending = bcb;
        QueueNotification(server, element, bcb, ccb, QTR1_EVENT_CALLREADY);
      }
    }
  }
  DeleteBLE(destination);
  return status;
}

namespace {

// The listen of QTR1_ServerListen, which adds the trace's entry and exit.
QTR1_stc_t ListenOnce(QTR1_server_t* server, uint32_t ignore_mask, uint32_t* count,
                      QTR1_event_t** events, uint32_t timeout) {
  *count = 0;
  *events = nullptr;
  QTR1_buffer_t** reserve = nullptr;
  uint32_t reserved = 0;
  QTR1_stc_t status = QTR1_ReserveBuffers(&reserve, &reserved, server->pool);
  if (status != QTR1_STC_OK) return status;
  LockGuard guard(server->lock);
  ListenContext* context = ContextOf(server);
  if (context == nullptr) return QTR1_STC_NOMEMORY;
  context->active = true;
  // A cancel that found no listen in progress is spent by this one.
  if (server->per_thread && server->cancel_pending) {
    server->cancel_pending = false;
    context->cancel->wake.store(QTR1_STC_OPERATIONCANCELLED);
  }
  if (OwnContext(context)) ReleaseOwnBuffers(context);
  context->event_count = 0;
  context->ignore = ignore_mask;
  status = ListenPasses(server, context, guard, reserve, reserved, timeout);
  context->active = false;
  // A cancel that came after this listen's last look at it ends the next listen, of
  // whichever thread.
  if (server->per_thread && context->cancel->wake.exchange(0) == QTR1_STC_OPERATIONCANCELLED)
    server->cancel_pending = true;
  guard.Release();
  *count = context->event_count;
  *events = context->event_count ? context->events : nullptr;
  return status;
}

}  // namespace

extern "C" QTR1_stc_t QTR1_ServerListen(QTR1_server_t* server, uint32_t ignore_mask,
                                        uint32_t* count, QTR1_event_t** events, uint32_t timeout) {
  RAS1_FORWARD("QTR", ListenOnce(server, ignore_mask, count, events, timeout));
}

extern "C" QTR1_stc_t QTR1_ServerListeners(QTR1_server_t* server, uint32_t several) {
  RAS1_FUNCTION("QTR");
  LockGuard guard(server->lock);
  if (server->shared.active) return QTR1_STC_INTERNALERROR;
  for (ListenContext* context = server->contexts; context; context = context->next)
    if (context->active) return QTR1_STC_INTERNALERROR;
  server->per_thread = several != 0;
  server->shared.owner = std::thread::id{};
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ServerCancel(QTR1_server_t* server) {
  RAS1_FUNCTION("QTR");
  LockGuard guard(server->lock);
  WakeListener(server, QTR1_STC_OPERATIONCANCELLED);
  if (server->connecting != nullptr) ShutConnecting(server->connecting);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ServerReceiveLimit(QTR1_server_t* server, uint32_t most) {
  RAS1_FUNCTION("QTR");
  LockGuard guard(server->lock);
  server->receive_limit = most;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_ServerDelete(QTR1_server_t* server) {
  RAS1_FUNCTION("QTR");
  QTR1_stc_t status = QTR1_STC_OK;
  {
    LockGuard guard(server->lock);
    FreeContext(&server->shared);
    while (ListenContext* context = server->contexts) {
      server->contexts = context->next;
      FreeContext(context);
      delete context;
    }
    while (CCB* ccb = server->closed) {
      server->closed = ccb->event_next;
      DropHeld(ccb);
    }
    while (BCB* bcb = server->pending) {
      server->pending = bcb->pending_next;
      --bcb->use_count;
      DeleteBinding(bcb);
    }
    while (server->listen_count > 0) {
      BCB* bcb = server->listen[server->listen_count - 1].binding;
      status = EndListen(server, bcb);
      if (status != QTR1_STC_OK) break;
      DeleteBinding(bcb);
    }
    QTR1_DeletePool(server->pool);
  }
  while (Notification* element = server->notifications) {
    server->notifications = element->next;
    free(element);
  }
  while (Notification* element = server->free_notifications) {
    server->free_notifications = element->next;
    free(element);
  }
  free(server->listen);
  server->~Server();
  free(server);
  return status;
}

extern "C" QTR1_stc_t QTR1_Call(QTR1_ccb_t** circuit, const QTR1_address_t* address,
                                uint32_t length, uint32_t config) {
  RAS1_FUNCTION("QTR");
  *circuit = nullptr;
  LocateSDB(true);
  BLE* destination = nullptr;
  QTR1_stc_t status = NewBLE(&destination, address, length, kInternalizeOpen);
  if (status != QTR1_STC_OK) return status;
  CCB* ccb = nullptr;
  status = CallBLE(&ccb, destination, config);
  DeleteBLE(destination);
  *circuit = ccb;
  return status;
}

extern "C" QTR1_stc_t QTR1_Receive(QTR1_bcb_t* binding, QTR1_ccb_t** circuit, void* data,
                                   uint32_t* length) {
  RAS1_FUNCTION("QTR");
  LockGuard guard(*binding->lock);
  CCB* ccb = nullptr;
  QTR1_stc_t status = ReceiveOn(binding, &ccb, data, length);
  // A refusal names the circuit it concerns too.
  if ((status == QTR1_STC_OK || status == QTR1_STC_ENDPOINTUNAVAILABLE) && circuit) *circuit = ccb;
  return status;
}

namespace {

// The receive of QTR1_ReceiveOn, traced under its block.
QTR1_stc_t ReceiveOnCircuit(RAS1_EPB& RAS1__EPB_, QTR1_ccb_t* circuit, void* data,
                            uint32_t* length) {
  if (circuit == nullptr) return QTR1_STC_BADCIRCUITHANDLE;
  CCB* ccb = AsCCB(circuit);
  if (ccb->flags & kCircuitClosed) {
    if (TraceBoth(kTraceError, kTraceReport)) return TraceCode(__LINE__, QTR1_STC_DISCONNECTED);
    return QTR1_STC_DISCONNECTED;
  }
  BCB* bcb = ccb->binding;
  LockGuard guard(*bcb->lock);
  return ReceiveOn(bcb, &ccb, data, length);
}

// The send of QTR1_SendStream, traced under its block.
QTR1_stc_t SendOnCircuit(RAS1_EPB& RAS1__EPB_, QTR1_ccb_t* circuit, const void* data,
                         uint32_t length, uint32_t* sent) {
  CCB* ccb = AsCCB(circuit);
  BCB* bcb = ccb->binding;
  TCB* tcb = bcb->tcb;
  if (tcb->tvt->send == nullptr) return QTR1_STC_INTERNALERROR;
  if (ccb->flags & kCircuitClosed) {
    if (sent) *sent = 0;
    if (TraceBoth(kTraceError, kTraceReport)) return TraceCode(__LINE__, QTR1_STC_DISCONNECTED);
    return QTR1_STC_DISCONNECTED;
  }
  QTR1_cr_t record = ccb->record;
  QTR1_corr_t correlator = ccb->correlator;
  uint32_t taken = length;
  QTR1_stc_t status = tcb->tvt->send(&record, &correlator, data, &taken, &ccb->native);
  if (status == QTR1_STC_OK) {
    if (sent) *sent = taken;
    // Without a count the caller learns of a partial send only this way.
    return (!sent && taken < length) ? QTR1_STC_INCOMPLETESEND : QTR1_STC_OK;
  }
  if (sent) *sent = 0;
  if (status == QTR1_STC_NOTREADY) {
    Server* owner;
    {
      LockGuard guard(*bcb->lock);
      bcb->posted &= ~QTR1_WAIT_SEND;
      owner = bcb->owner;
      if (bcb->wait_data && tcb->wvt->reset) tcb->wvt->reset(bcb->wait_data, QTR1_WAIT_SEND);
    }
    if (owner) {
      LockGuard guard(owner->lock);
      if (bcb->listen_index != 0 && bcb->listen_index <= owner->listen_count)
        owner->listen[bcb->listen_index - 1].mask |= QTR1_WAIT_SEND;
      WakeListener(owner, QTR1_STC_NOTREADY);
    }
  } else if (status == QTR1_STC_DISCONNECTED) {
    LockGuard guard(*bcb->lock);
    if (!(ccb->flags & kCircuitClosed)) {
      ccb->flags |= kCircuitClosed;
      if (bcb->listen_index != 0 && (bcb->flags & kBindingConnection)) {
        EndListen(bcb->owner, bcb);
        QueueClosed(ccb);
      }
    }
  }
  return status;
}

}  // namespace

extern "C" QTR1_stc_t QTR1_ReceiveOn(QTR1_ccb_t* circuit, void* data, uint32_t* length) {
  RAS1_FORWARD("QTR", ReceiveOnCircuit(RAS1__EPB_, circuit, data, length));
}

extern "C" QTR1_stc_t QTR1_SendStream(QTR1_ccb_t* circuit, const void* data, uint32_t length,
                                      uint32_t* sent) {
  RAS1_FORWARD("QTR", SendOnCircuit(RAS1__EPB_, circuit, data, length, sent));
}

namespace {

// The send of QTR1_Send, which adds the trace's entry and exit.
QTR1_stc_t SendWhole(QTR1_ccb_t* circuit, const void* data, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  do {
    uint32_t sent = 0;
    QTR1_stc_t status = QTR1_SendStream(circuit, bytes + done, length - done, &sent);
    if (status == QTR1_STC_NOTREADY && done > 0) {
      status = QTR1_Wait(circuit, QTR1_WAIT_SEND, 0);
      if (status != QTR1_STC_OK) return status;
      continue;
    }
    if (status != QTR1_STC_OK) return status;
    done += sent;
  } while (done < length);
  return QTR1_STC_OK;
}

}  // namespace

extern "C" QTR1_stc_t QTR1_Send(QTR1_ccb_t* circuit, const void* data, uint32_t length) {
  RAS1_FORWARD("QTR", SendWhole(circuit, data, length));
}

extern "C" QTR1_stc_t QTR1_SendDatagrams(QTR1_ccb_t* circuit, const void* data, uint32_t length,
                                         uint32_t segment) {
  RAS1_FUNCTION("QTR");
  CCB* ccb = AsCCB(circuit);
  TCB* tcb = ccb->binding->tcb;
  if (tcb->tvt->send_segments == nullptr || !(tcb->tvt->flags & QTR1_TVT_DATAGRAM) ||
      segment == 0 || length <= segment)
    return QTR1_STC_FUNCTIONUNAVAILABLE;
  if (ccb->flags & kCircuitClosed) return QTR1_STC_DISCONNECTED;
  QTR1_cr_t record = ccb->record;
  return tcb->tvt->send_segments(&record, data, length, segment, &ccb->native);
}

extern "C" QTR1_stc_t QTR1_EndOutput(QTR1_ccb_t* circuit) {
  RAS1_FUNCTION("QTR");
  CCB* ccb = AsCCB(circuit);
  TCB* tcb = ccb->binding->tcb;
  if (tcb->tvt->end_output == nullptr || (tcb->tvt->flags & QTR1_TVT_DATAGRAM))
    return QTR1_STC_FUNCTIONUNAVAILABLE;
  if (ccb->flags & kCircuitClosed) return QTR1_STC_DISCONNECTED;
  QTR1_cr_t record = ccb->record;
  return tcb->tvt->end_output(&record);
}

namespace {

// The wait of QTR1_Wait, which adds the trace's entry and exit.
QTR1_stc_t WaitOnCircuit(QTR1_ccb_t* circuit, uint32_t mask, uint32_t timeout) {
  BCB* bcb = AsCCB(circuit)->binding;
  ListenEntry entry{bcb, mask};
  WaitBlock* block = nullptr;
  QTR1_stc_t status = WaitOpen(&block, &entry, 1);
  if (status != QTR1_STC_OK) return status;
  QTR1_wresult_t result{};
  uint32_t count = 1;
  status = Wait(block, &result, &count, timeout, nullptr);
  WaitClose(block);
  return status;
}

}  // namespace

extern "C" QTR1_stc_t QTR1_Wait(QTR1_ccb_t* circuit, uint32_t mask, uint32_t timeout) {
  RAS1_FORWARD("QTR", WaitOnCircuit(circuit, mask, timeout));
}

extern "C" QTR1_stc_t QTR1_Use(QTR1_ccb_t* circuit) {
  RAS1_FUNCTION("QTR");
  CCB* ccb = AsCCB(circuit);
  LockGuard guard(*ccb->binding->lock);
  if ((RAS1_LEVEL() & (RAS1_FLOW | RAS1_DETAIL)) == (RAS1_FLOW | RAS1_DETAIL))
    RAS1_Printf(&RAS1__EPB_, __LINE__, "CCB:%p use count before increment is %u\n",
                static_cast<void*>(ccb), ccb->use_count);
  UseCircuit(ccb);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_Drop(QTR1_ccb_t* circuit) {
  RAS1_FUNCTION("QTR");
  CCB* ccb = AsCCB(circuit);
  BCB* bcb = ccb->binding;
  bool remove = false;
  QTR1_stc_t status;
  {
    LockGuard guard(*bcb->lock);
    status = DropCCB(ccb, &remove);
  }
  if (remove) DeleteEndpoint(bcb);
  return status;
}

extern "C" QTR1_stc_t QTR1_HoldReceive(QTR1_ccb_t* circuit, uint32_t hold) {
  RAS1_FUNCTION("QTR");
  CCB* ccb = AsCCB(circuit);
  BCB* bcb = ccb->binding;
  LockGuard guard(*bcb->lock);
  if (hold) {
    bcb->flags |= kBindingHeld;
  } else {
    bcb->flags &= ~kBindingHeld;
  }
  Server* owner = bcb->owner;
  if (owner == nullptr || bcb->listen_index == 0 || bcb->listen_index > owner->listen_count) return QTR1_STC_OK;
  // The binding's lock is its server's lock: the listen set may be changed here.
  uint32_t& mask = owner->listen[bcb->listen_index - 1].mask;
  if (hold) {
    mask &= ~QTR1_WAIT_RECEIVE;
  } else {
    mask |= QTR1_WAIT_RECEIVE;
  }
  WakeListener(owner, QTR1_STC_NOTREADY);
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR1_Abandon(QTR1_ccb_t* circuit) {
  RAS1_FUNCTION("QTR");
  CCB* ccb = AsCCB(circuit);
  BCB* bcb = ccb->binding;
  LockGuard guard(*bcb->lock);
  if (!(ccb->flags & kCircuitClosed)) {
    ccb->flags |= kCircuitClosed | kCircuitAbandoned;
    if (bcb->listen_index != 0 && (bcb->flags & kBindingConnection)) {
      EndListen(bcb->owner, bcb);
      QueueClosed(ccb);
    }
  }
  return QTR1_STC_OK;
}
