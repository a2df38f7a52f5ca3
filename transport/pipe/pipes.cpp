// Pipes: control blocks and their index, channels and contacts, the setup of
// a pipe from both sides, the receive loop, pipe events, deletion and the
// idle scan.
//
// Every thread or request that works on a pipe holds a use of its resource
// handle; tearing a pipe down destroys the handle, and the block is deleted
// when the last use is dropped.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "pipe.h"
#include "pipe_trace.h"

QTRP_TRACE_UNIT();

namespace qtrp {

namespace {

// Inbound setups running at once; more are refused so that a flood of
// connections cannot tie up threads.
constexpr uint32_t kMaxInboundSetups = 64;
std::atomic<uint32_t> inbound_setups{0};

bool asynchronous(QTRP_family_t* family) {
  return (family->driver_flags & QTRP_DRIVER_ASYNCHRONOUS) != 0;
}

uint16_t load_state(QTRP_pcb_t* pipe) {
  QTRP_slot_t& slot = slot_of(pipe);
  qth::pthread_mutex_lock(&slot.mutex);
  uint16_t state = pipe->state;
  qth::pthread_mutex_unlock(&slot.mutex);
  return state;
}

void establish(QTRP_pcb_t* pipe) {
  pipe->send = via_pipe;
  pipe->header_length = PIPE_HEADER_LENGTH;
  set_state(pipe, PIPE_ESTABLISHED);
}

bool start_thread(void* (*routine)(void*), void* argument) {
  qth::pthread_t thread;
  QTR0_cci_t* cci = QTR0_LocateCCI(nullptr);
  if (qth::pthread_create_6201(&thread, cci ? &cci->thread_attribute : nullptr, routine,
                               argument) != 0)
    return false;
  qth::pthread_detach_6201(thread);
  return true;
}

QTRP_pcb_t* use_pipe(uint32_t handle) {
  void* object = nullptr;
  if (RES1_Use(handle, process()->pcb_class, &object) != 0) return nullptr;
  return static_cast<QTRP_pcb_t*>(object);
}

// Opens a channel to the pipe's peer and exchanges identification buffers.
QTRP_channel_t* start_channel(QTRP_contact_t* contact) {
  QTRP_pcb_t* pipe = contact->pipe;
  QTRP_family_t* family = pipe->family;
  QTRP_channel_t* channel = new_channel(family);
  if (channel == nullptr) {
    QTRP_TRACE(RAS1_ERROR, "%.*s: unable to create channel", static_cast<int>(pipe->name_length),
               pipe->name);
    return nullptr;
  }
  QTR1_stc_t status = QTR1_STC_OK;
  if (family->family->address_options &&
      family->family->address_options(&pipe->head.peer, QTR1_AVT_OPTION_ISVIRTUAL, nullptr) != 0)
    status = QTR1_STC_EPHEMERALENDPOINT;
  if (status == QTR1_STC_OK) {
    channel->pipe = pipe;
    contact->channel = channel;
    contact->record = channel->record;
    QTRP_TRACE(RAS1_FLOW, "%.*s: allocating channel", static_cast<int>(pipe->name_length),
               pipe->name);
    QTR1_ad_t peer = pipe->head.peer;
    status = family->driver->new_channel(&channel->record, &peer, contact->pool);
  }
  if (status == QTR1_STC_OK) {
    status = send_xid(contact);
    if (status != QTR1_STC_OK)
      QTRP_TRACE(RAS1_ERROR, "%.*s: QTRP_SendXID(%d)", static_cast<int>(pipe->name_length),
                 pipe->name, static_cast<int>(status));
  }
  if (status == QTR1_STC_OK) {
    status = receive_xid(contact);
    if (status != QTR1_STC_OK)
      QTRP_TRACE(RAS1_ERROR, "%.*s: QTRP_ReceiveXID(%d)", static_cast<int>(pipe->name_length),
                 pipe->name, static_cast<int>(status));
  }
  if (status == QTR1_STC_OK) {
    pipe->peer_time = contact->time;
    return channel;
  }
  channel->pipe = nullptr;
  contact->channel = nullptr;
  delete_channel(channel);
  return nullptr;
}

void start_receive(QTRP_pcb_t* pipe) {
  QTRP_slot_t& slot = slot_of(pipe);
  qth::pthread_mutex_lock(&slot.mutex);
  pipe->flags |= PIPE_RECEIVE_ARMED;
  qth::pthread_mutex_unlock(&slot.mutex);
  pipe->family->driver->pipe_status(&pipe->receive_channel->record, &pipe->head,
                                    QTRP_STATUS_START);
  // Data may have come with or right behind the identification buffer,
  // before the driver watched the channel: one receive pass looks.
  QTRP1_PipeEvent(pipe->head.handle, 1);
}

// The originator's thread: opens the first channel and takes the peer's role.
void* launch(void* argument) {
  auto* contact = static_cast<QTRP_contact_t*>(argument);
  QTRP_pcb_t* pipe = contact->pipe;
  QTRP_family_t* family = pipe->family;
  uint32_t handle = pipe->head.handle;
  if (contact->type != 0) contact->role = 1;
  memcpy(contact->correlator, &handle, 4);
  contact->correlator_length = 4;
  QTRP_channel_t* channel = start_channel(contact);
  bool run = false;
  bool joined = false;
  QTRP_slot_t& slot = slot_of(pipe);
  qth::pthread_mutex_lock(&slot.mutex);
  if (channel == nullptr) {
    set_state(pipe, PIPE_CLOSED);
  } else if (contact->role == 3) {
    pipe->send_channel = channel;
    joined = true;
    add_state(pipe, PIPE_SEND_READY);
    if ((pipe->state & PIPE_BOTH_READY) == PIPE_BOTH_READY) establish(pipe);
  } else if (contact->role == 6) {
    pipe->send_channel = channel;
    __atomic_store_n(&pipe->receive_channel, channel, __ATOMIC_RELEASE);
    joined = true;
    establish(pipe);
    run = true;
  } else {
    QTRP_TRACE(RAS1_ERROR, "%.*s: invalid pipe role 0x%02X", static_cast<int>(pipe->name_length),
               pipe->name, contact->role);
    set_state(pipe, PIPE_CLOSED);
  }
  qth::pthread_cond_broadcast(&slot.condition);
  qth::pthread_mutex_unlock(&slot.mutex);
  QTRP_TRACE(RAS1_FLOW, "Contact complete: %X", contact->role);
  free(contact);
  if (channel != nullptr && !joined) {
    channel->pipe = nullptr;
    delete_channel(channel);
  }
  if (__atomic_load_n(&pipe->receive_channel, __ATOMIC_ACQUIRE) == nullptr ||
      !asynchronous(family)) {
    if (run) {
      receive_loop(pipe, kUnlimited);
      QTRP1_PipeEvent(handle, 0);
    }
  } else if (run) {
    start_receive(pipe);
  }
  RES1_Drop(handle);
  return nullptr;
}

// True when an inbound setup may replace the established pipe: the same peer
// process (process time and service point) is setting up again.
bool same_peer(QTRP_pcb_t* pipe, QTRP_contact_t* contact) {
  return pipe->peer_time == contact->time;
}

void give_up(QTRP_contact_t* contact) {
  if (contact->channel) {
    contact->channel->pipe = nullptr;
    delete_channel(contact->channel);
  }
  free(contact);
}

// The acceptor's side of a channel from QTRP1_NewChannel.
void attach_channel(QTRP_contact_t* contact) {
  QTRP_channel_t* channel = contact->channel;
  QTRP_family_t* family = channel->family;
  if (receive_xid(contact) != QTR1_STC_OK) return give_up(contact);
  if (contact->peer.length == 0) {
    QTRP_TRACE(RAS1_ERROR, "pipe endpoint address not resolved");
    return give_up(contact);
  }
  qth::pthread_mutex_lock(&family->mutex);
  QTRP_pcb_t* pipe = nullptr;
  QTRP_pcb_t* old = nullptr;
  uint32_t found = 0;
  if (family->pipe_lookup(&family->record, &contact->peer, family->pipes, family->pipe_count,
                          &found) == QTR1_STC_OK)
    pipe = use_pipe(found);
  bool refused = false;
  if (pipe == nullptr) {
    pipe = new_pcb(family, &contact->peer, QTRP_STATUS_INBOUND);
  } else if ((__atomic_load_n(&pipe->state, __ATOMIC_ACQUIRE) & PIPE_PENDING) == 0) {
    QTRP_TRACE(RAS1_ERROR, "duplicate pipe setup attempted: %.*s",
               static_cast<int>(pipe->name_length), pipe->name);
    if (same_peer(pipe, contact)) {
      release_index(pipe);
      old = pipe;
      pipe = new_pcb(family, &contact->peer, QTRP_STATUS_INBOUND);
    } else {
      refused = true;
    }
  }
  qth::pthread_mutex_unlock(&family->mutex);
  if (refused) {
    RES1_Drop(pipe->head.handle);
    return give_up(contact);
  }
  if (old != nullptr) {
    QTRP1_PipeEvent(old->head.handle, 0);
    RES1_Drop(old->head.handle);
  }
  if (pipe == nullptr) return give_up(contact);
  uint32_t handle = pipe->head.handle;
  QTRP_slot_t& slot = slot_of(pipe);
  qth::pthread_mutex_lock(&slot.mutex);
  pipe->flags |= PIPE_ACCEPTED;
  qth::pthread_mutex_unlock(&slot.mutex);
  pipe->peer_time = contact->time;
  channel->pipe = pipe;
  contact->pipe = pipe;
  QTRP_TRACE(RAS1_FLOW, "%.*s: accepted channel", static_cast<int>(pipe->name_length), pipe->name);

  bool run = false;
  bool joined = false;
  QTR1_stc_t last = QTR1_STC_OK;
  qth::pthread_mutex_lock(&slot.mutex);
  if (contact->type & 0x08) {
    contact->role = 6;
    last = send_xid(contact);
    if (last == QTR1_STC_OK) {
      pipe->send_channel = channel;
      __atomic_store_n(&pipe->receive_channel, channel, __ATOMIC_RELEASE);
      joined = run = true;
      establish(pipe);
      qth::pthread_cond_broadcast(&slot.condition);
    }
  } else if (contact->role == 1) {
    if (pipe->state == PIPE_NEW) {
      contact->role = 3;
      last = send_xid(contact);
      if (last == QTR1_STC_OK) {
        __atomic_store_n(&pipe->receive_channel, channel, __ATOMIC_RELEASE);
        joined = true;
        contact->role = 4;
        if (QTRP_channel_t* second = start_channel(contact)) {
          pipe->send_channel = second;
          establish(pipe);
          qth::pthread_cond_broadcast(&slot.condition);
          run = true;
        }
      }
    } else {
      QTRP_TRACE(RAS1_ERROR, "%.*s: state error, stat(0x%x)", static_cast<int>(pipe->name_length),
                 pipe->name, pipe->state);
    }
  } else if (contact->role == 4) {
    if ((pipe->state & PIPE_PENDING) == 0) {
      QTRP_TRACE(RAS1_ERROR, "%.*s: not in setup, stat(0x%X)", static_cast<int>(pipe->name_length),
                 pipe->name, pipe->state);
    } else {
      last = send_xid(contact);
      if (last == QTR1_STC_OK) {
        __atomic_store_n(&pipe->receive_channel, channel, __ATOMIC_RELEASE);
        joined = run = true;
        add_state(pipe, PIPE_RECEIVE_READY);
        if ((pipe->state & PIPE_BOTH_READY) == PIPE_BOTH_READY) {
          establish(pipe);
          qth::pthread_cond_broadcast(&slot.condition);
        }
      }
    }
  } else {
    QTRP_TRACE(RAS1_ERROR, "%.*s: error, stat(0x%04x), role(0x%02X)",
               static_cast<int>(pipe->name_length), pipe->name, pipe->state, contact->role);
  }
  qth::pthread_mutex_unlock(&slot.mutex);
  contact->channel = nullptr;
  free(contact);
  if (!joined) {
    channel->pipe = nullptr;
    delete_channel(channel);
  }
  if (!asynchronous(family)) {
    if (run) receive_loop(pipe, kUnlimited);
    qth::pthread_mutex_lock(&slot.mutex);
    set_state(pipe, PIPE_CLOSED);
    qth::pthread_cond_broadcast(&slot.condition);
    qth::pthread_mutex_unlock(&slot.mutex);
    RES1_Destroy(handle);
  } else if (!joined) {
    if (__atomic_load_n(&pipe->receive_channel, __ATOMIC_ACQUIRE) == nullptr)
      QTRP1_PipeEvent(handle, 0);
  } else if (!run) {
    // Half set up (the second channel failed): the peer learns at once
    // instead of waiting out its setup time.
    QTRP1_PipeEvent(handle, 0);
  } else {
    start_receive(pipe);
  }
  RES1_Drop(handle);
}

void* attach_thread(void* argument) {
  attach_channel(static_cast<QTRP_contact_t*>(argument));
  inbound_setups.fetch_sub(1);
  return nullptr;
}

}  // namespace

QTRP_slot_t& slot_of(QTRP_pcb_t* pipe) { return process()->slots[pipe->slot & 3]; }

QTRP_channel_t* new_channel(QTRP_family_t* family) {
  const QTRP1_dvt_t* driver = family->driver;
  size_t area = (driver->channel_size + 7u) & ~size_t{7};
  size_t size = sizeof(QTRP_channel_t) + area + driver->prefix_size + PIPE_BUFFER_SIZE;
  auto* channel = static_cast<QTRP_channel_t*>(calloc(1, size));
  if (channel == nullptr) return nullptr;
  auto* bytes = reinterpret_cast<uint8_t*>(channel + 1);
  channel->family = family;
  channel->buffer = bytes + area + driver->prefix_size;
  channel->size = PIPE_BUFFER_SIZE;
  qth::pthread_mutex_init(&channel->mutex, nullptr);
  channel->record = family->record;
  channel->record.channel_area = driver->channel_size ? bytes : nullptr;
  return channel;
}

void delete_channel(QTRP_channel_t* channel) {
  if (channel == nullptr) return;
  channel->family->driver->delete_channel(&channel->record);
  qth::pthread_mutex_destroy(&channel->mutex);
  free(channel);
}

QTRP_contact_t* new_contact(QTRP_family_t* family) {
  auto* contact = static_cast<QTRP_contact_t*>(calloc(1, sizeof(QTRP_contact_t)));
  if (contact == nullptr) return nullptr;
  contact->record = family->record;
  contact->peer.bytes = contact->address;
  contact->type = family->type;
  contact->time = static_cast<uint32_t>(BSS1_GetTime(nullptr));
  return contact;
}

QTRP_pcb_t* new_pcb(QTRP_family_t* family, const QTR1_ad_t* peer, uint32_t operation) {
  if (family->pipe_count == family->pipe_capacity) {
    uint32_t capacity = family->pipe_capacity + 1024;
    size_t bytes = capacity * sizeof(QTRP_pcb_t*);
    auto* pipes = static_cast<QTRP_pcb_t**>(malloc(bytes));
    if (pipes == nullptr) {
      QTRP_TRACE(RAS1_ERROR, "unable to expand pipe index: %lu, %lu",
                 static_cast<unsigned long>(capacity), static_cast<unsigned long>(bytes));
      return nullptr;
    }
    if (family->pipe_count) memcpy(pipes, family->pipes, family->pipe_count * sizeof *pipes);
    free(family->pipes);
    family->pipes = pipes;
    family->pipe_capacity = capacity;
  }
  char name[256];
  uint32_t name_length = 255;
  if (peer->length > PIPE_ADDRESS_ROOM || family->family->to_name == nullptr ||
      family->family->to_name(peer, name, &name_length) != QTR1_STC_OK) {
    strcpy(name, "ToString failed");
    name_length = static_cast<uint32_t>(strlen(name));
  }
  auto* pipe = static_cast<QTRP_pcb_t*>(calloc(1, sizeof(QTRP_pcb_t) + family->driver->pipe_size));
  if (pipe == nullptr) {
    QTRP_TRACE(RAS1_ERROR, "Can't malloc QTRP_pcb_t: %.*s", static_cast<int>(name_length), name);
    return nullptr;
  }
  QTRP_process_t* block = process();
  BSS1_GetLock(&block->lock);
  pipe->slot = block->slot_counter;
  block->slot_counter = static_cast<uint16_t>((block->slot_counter + 1) % 4);
  BSS1_ReleaseLock(&block->lock);
  pipe->head.driver_area = family->driver->pipe_size ? pipe + 1 : nullptr;
  pipe->record = family->record;
  memcpy(pipe->peer_bytes, peer->bytes, peer->length);
  pipe->head.peer.length = peer->length;
  pipe->head.peer.bytes = pipe->peer_bytes;
  memcpy(pipe->name, name, name_length);
  pipe->name_length = name_length;
  pipe->family = family;
  if (RES1_Create(&pipe->head.handle, block->pcb_class, 0, pipe) != 0) {
    QTRP_TRACE(RAS1_ERROR, "%.*s: Unable to create pipe resource", static_cast<int>(name_length),
               name);
    free(pipe);
    return nullptr;
  }
  set_state(pipe, PIPE_NEW);
  family->pipes[family->pipe_count++] = pipe;
  pipe->index = family->pipe_count;
  family->driver->pipe_status(&pipe->record, &pipe->head, operation);
  QTRP_TRACE(RAS1_FLOW, "allocating pipe index %lu, pcb=%p", static_cast<unsigned long>(pipe->index),
             static_cast<void*>(pipe));
  return pipe;
}

void release_index(QTRP_pcb_t* pipe) {
  QTRP_family_t* family = pipe->family;
  if (pipe->index == 0) return;
  uint32_t at = pipe->index - 1;
  pipe->index = 0;
  --family->pipe_count;
  if (at != family->pipe_count) {
    family->pipes[at] = family->pipes[family->pipe_count];
    family->pipes[at]->index = at + 1;
  }
  QTRP_TRACE(RAS1_FLOW, "releasing pipe index %lu, pcb=%p", static_cast<unsigned long>(at + 1),
             static_cast<void*>(pipe));
}

void destroy_pcb(void* object) {
  auto* pipe = static_cast<QTRP_pcb_t*>(object);
  QTRP_family_t* family = pipe->family;
  qth::pthread_mutex_lock(&family->mutex);
  release_index(pipe);
  qth::pthread_mutex_unlock(&family->mutex);
  QTRP_slot_t& slot = slot_of(pipe);
  qth::pthread_mutex_lock(&slot.mutex);
  set_state(pipe, PIPE_CLOSED);
  QTRP_channel_t* send = pipe->send_channel;
  QTRP_channel_t* receive = pipe->receive_channel;
  pipe->send_channel = nullptr;
  __atomic_store_n(&pipe->receive_channel, nullptr, __ATOMIC_RELEASE);
  qth::pthread_cond_broadcast(&slot.condition);
  qth::pthread_mutex_unlock(&slot.mutex);
  if (send) {
    send->pipe = nullptr;
    delete_channel(send);
  }
  if (receive && receive != send) {
    receive->pipe = nullptr;
    delete_channel(receive);
  }
  family->driver->pipe_status(&family->record, &pipe->head, QTRP_STATUS_DELETED);
  QTRP_TRACE(RAS1_FLOW, "%08lX: QTRP_pcb_t deleted", static_cast<unsigned long>(pipe->head.handle));
  free(pipe);
}

QTR1_stc_t via_pipe(QTRP_pcb_t* pipe, QTRP_bcb_t* from, uint32_t destination, uint8_t* data,
                    uint32_t length) {
  write_header(data, static_cast<uint16_t>(from->endpoint), static_cast<uint16_t>(destination));
  uint32_t flag = send_flag(data + PIPE_HEADER_LENGTH, length);
  QTRP_channel_t* channel = pipe->send_channel;
  if (channel == nullptr) return QTR1_STC_DISCONNECTED;
  qth::pthread_mutex_lock(&channel->mutex);
  QTR1_stc_t status = pipe->family->driver->send(&channel->record, data,
                                                 length + PIPE_HEADER_LENGTH, flag);
  qth::pthread_mutex_unlock(&channel->mutex);
  return status;
}

namespace {

enum class Drained { kEmpty, kBudgetSpent, kFailed };

// Reads packets until the driver has no more (asynchronous drivers), `budget` packets
// were read, or the channel fails.
Drained drain(QTRP_pcb_t* pipe, QTRP_channel_t* channel, uint32_t nonblocking, uint32_t budget) {
  QTRP_family_t* family = pipe->family;
  for (uint32_t read = 0;; ++read) {
    if (read == budget) return Drained::kBudgetSpent;
    uint32_t length = 0;
    QTR1_stc_t status =
        family->driver->receive(&channel->record, channel->buffer, channel->size, &length, nonblocking);
    if (status == QTR1_STC_NOTREADY && nonblocking) return Drained::kEmpty;
    if (status != QTR1_STC_OK) return Drained::kFailed;
    uint16_t source = 0, destination = 0;
    uint32_t offset = 0;
    if (parse_header(channel->buffer, length, &source, &destination, &offset) != QTR1_STC_OK) {
      if (QTRP_TRACED(RAS1_ERROR)) {
        RAS1_Printf(&qtrp_unit_, __LINE__, "Invalid pipe packet: %.*s",
                    static_cast<int>(pipe->name_length), pipe->name);
        RAS1_DumpHeader(&qtrp_unit_, __LINE__, channel->buffer, length, PIPE_HEADER_LENGTH,
                        "pipe packet");
      }
      return Drained::kFailed;
    }
    __atomic_store_n(&pipe->idle, 0, __ATOMIC_RELAXED);
    enqueue(pipe, source, destination, channel->buffer + offset, length - offset);
  }
}

}  // namespace

// Reports that come while a pass runs only make it look once more, so one
// channel is never read by two threads. An asynchronous driver's receives never
// wait, not even inside a frame: a peer that trickles holds no thread.
bool receive_loop(QTRP_pcb_t* pipe, uint32_t budget) {
  QTRP_family_t* family = pipe->family;
  QTRP_channel_t* channel = pipe->receive_channel;
  if (channel == nullptr) return false;
  if (!asynchronous(family)) {
    drain(pipe, channel, 0, kUnlimited);
    QTRP1_PipeEvent(pipe->head.handle, 0);
    return false;
  }
  for (;;) {
    uint32_t seen = __atomic_load_n(&pipe->receive_pending, __ATOMIC_ACQUIRE);
    Drained drained = drain(pipe, channel, QTRP_RECEIVE_NOWAIT, budget);
    if (drained == Drained::kFailed) {
      __atomic_store_n(&pipe->receive_pending, 0, __ATOMIC_RELEASE);
      QTRP1_PipeEvent(pipe->head.handle, 0);
      return false;
    }
    if (drained == Drained::kBudgetSpent) return true;  // the pass stays pending
    if (__atomic_sub_fetch(&pipe->receive_pending, seen, __ATOMIC_ACQ_REL) == 0) {
      family->driver->pipe_status(&channel->record, &pipe->head, QTRP_STATUS_REARM);
      return false;
    }
  }
}

void idle_scan(QTRP_family_t* family) {
  qth::pthread_mutex_lock(&family->mutex);
  for (uint32_t i = family->first_pipe; i < family->pipe_count; ++i) {
    QTRP_pcb_t* pipe = family->pipes[i];
    uint16_t count = __atomic_fetch_add(&pipe->idle, 1, __ATOMIC_RELAXED);
    QTRP_request_t request{};
    request.argument = pipe->head.handle;
    if (count == family->idle_threshold) {
      if (__atomic_load_n(&pipe->receive_channel, __ATOMIC_ACQUIRE) == nullptr) continue;
      request.type = REQUEST_PROBE;
    } else if (count + 1u > family->idle_threshold) {
      request.type = REQUEST_TEARDOWN;
    } else {
      continue;
    }
    QTR0_ServiceRequest(process()->queue, &request);
  }
  qth::pthread_mutex_unlock(&family->mutex);
}

QTR1_stc_t correlate(QTR1_cr_t* record, QTR1_corr_t* correlator, const QTR1_ad_t* peer,
                     QTR1_epn_t** pool, uint32_t lookup_only) {
  auto* family = static_cast<QTRP_family_t*>(record->context);
  qth::pthread_mutex_lock(&family->mutex);
  if (!(family->setup_flags & SETUP_DONE)) {
    QTR1_stc_t status = setup(family, 0);
    if (status != QTR1_STC_OK) {
      qth::pthread_mutex_unlock(&family->mutex);
      return status;
    }
  }
  QTRP_pcb_t* pipe = nullptr;
  bool created = false;
  uint32_t found = 0;
  if (family->pipe_lookup(&family->record, peer, family->pipes, family->pipe_count, &found) ==
      QTR1_STC_OK)
    pipe = use_pipe(found);
  if (pipe == nullptr && !lookup_only) {
    pipe = new_pcb(family, peer, QTRP_STATUS_OUTBOUND);
    if (pipe != nullptr) {
      set_state(pipe, PIPE_PENDING);
      created = true;
    }
  }
  qth::pthread_mutex_unlock(&family->mutex);
  QTR1_stc_t status = QTR1_STC_OK;
  if (pipe == nullptr) return QTR1_STC_ENDPOINTUNAVAILABLE;
  if (!created && load_state(pipe) == PIPE_CLOSED) {
    QTRP_TRACE(RAS1_ERROR, "%.*s: pipe in teardown status", static_cast<int>(pipe->name_length),
               pipe->name);
    status = QTR1_STC_CONNECTIONFAILURE;
  }
  uint32_t handle = pipe->head.handle;
  if (status == QTR1_STC_OK && created) {
    QTRP_contact_t* contact = new_contact(family);
    if (contact == nullptr) {
      status = QTR1_STC_NOMEMORY;
    } else {
      contact->pipe = pipe;
      contact->pool = pool;
      contact->peer.length = pipe->head.peer.length;
      memcpy(contact->address, pipe->peer_bytes, pipe->head.peer.length);
      RES1_Use(handle, process()->pcb_class, nullptr);
      QTRP_TRACE(RAS1_FLOW, "%.*s: pipe establishment pending, %p",
                 static_cast<int>(pipe->name_length), pipe->name, static_cast<void*>(pipe));
      if (!start_thread(launch, contact)) {
        free(contact);
        RES1_Drop(handle);
      }
    }
  }
  if (status == QTR1_STC_OK) {
    correlator->word[0] = 1;
    correlator->word[1] = handle;
  } else {
    QTRP1_PipeEvent(handle, 0);
  }
  RES1_Drop(handle);
  return status;
}

}  // namespace qtrp

using namespace qtrp;

extern "C" QTR1_stc_t QTRP1_NewChannel(void** handle, void** out) {
  QTRP_family_t* family = family_of(handle);
  *out = nullptr;
  QTRP_channel_t* channel = new_channel(family);
  QTRP_contact_t* contact = channel ? new_contact(family) : nullptr;
  if (contact == nullptr) {
    if (channel) {
      qth::pthread_mutex_destroy(&channel->mutex);
      free(channel);
    }
    return QTR1_STC_NOMEMORY;
  }
  contact->channel = channel;
  contact->record = channel->record;
  *out = contact;
  return QTR1_STC_OK;
}

extern "C" void QTRP1_AttachChannel(void** handle, void* argument, uint32_t inline_run) {
  (void)handle;
  auto* contact = static_cast<QTRP_contact_t*>(argument);
  if (inbound_setups.fetch_add(1) >= kMaxInboundSetups) {
    inbound_setups.fetch_sub(1);
    QTRP_TRACE(RAS1_ERROR, "inbound pipe setup refused: %u setups running", kMaxInboundSetups);
    return give_up(contact);
  }
  if (inline_run) {
    attach_channel(contact);
    inbound_setups.fetch_sub(1);
    return;
  }
  if (!start_thread(attach_thread, contact)) {
    inbound_setups.fetch_sub(1);
    give_up(contact);
  }
}

extern "C" QTR1_stc_t QTRP1_PipeEvent(uint32_t handle, uint32_t events) {
  QTRP_pcb_t* pipe = use_pipe(handle);
  if (pipe == nullptr) return QTR1_STC_BADPIPEHANDLE;
  __atomic_fetch_or(&pipe->events, events, __ATOMIC_RELAXED);
  QTRP_family_t* family = pipe->family;
  if (events == 0) {
    QTRP_slot_t& slot = slot_of(pipe);
    qth::pthread_mutex_lock(&slot.mutex);
    bool armed = (pipe->flags & PIPE_RECEIVE_ARMED) != 0;
    pipe->flags &= static_cast<uint16_t>(~PIPE_RECEIVE_ARMED);
    QTRP_channel_t* receive = pipe->receive_channel;
    qth::pthread_mutex_unlock(&slot.mutex);
    if (armed && asynchronous(family) && receive)
      family->driver->pipe_status(&receive->record, &pipe->head, QTRP_STATUS_STOP);
    qth::pthread_mutex_lock(&slot.mutex);
    set_state(pipe, PIPE_CLOSED);
    qth::pthread_cond_broadcast(&slot.condition);
    qth::pthread_mutex_unlock(&slot.mutex);
    RES1_Destroy(handle);
  }
  // Data of an established pipe goes to its endpoints on the reporting thread, which
  // reads what the socket holds without waiting; a pipe that keeps it busy longer than
  // one round leaves the rest to a service thread, so that a flooding peer does not
  // starve the other pipes the reporter watches.
  if ((events & 1) && __atomic_fetch_add(&pipe->receive_pending, 1, __ATOMIC_ACQ_REL) == 0 &&
      (!asynchronous(family) || receive_loop(pipe, kReceiveRound))) {
    RES1_Use(handle, process()->pcb_class, nullptr);
    QTRP_request_t request{REQUEST_RECEIVE, events, reinterpret_cast<uintptr_t>(pipe)};
    if (QTR0_ServiceRequest(process()->queue, &request) != QTR1_STC_OK) {
      __atomic_store_n(&pipe->receive_pending, 0, __ATOMIC_RELEASE);
      RES1_Drop(handle);
    }
  }
  RES1_Drop(handle);
  return QTR1_STC_OK;
}

extern "C" void QTRP1_Debug(void*, int, const char*, ...) {}
