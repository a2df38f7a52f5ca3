// The pipe transport towards the transport registry: open, bound endpoints
// with their receive queues, send and receive, localize, the wait vector,
// and the one-time setup that makes the loopback pipes.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "pipe.h"
#include "pipe_trace.h"

QTRP_TRACE_UNIT();

namespace qtrp {

namespace {

QTRP_family_t* family_of(QTR1_cr_t* record) { return static_cast<QTRP_family_t*>(record->context); }
QTRP_bcb_t*& binding_of(QTR1_cr_t* record) {
  return *static_cast<QTRP_bcb_t**>(record->endpoint_data);
}

QTRP_pcb_t* use_pipe(uintptr_t handle) {
  void* object = nullptr;
  if (RES1_Use(static_cast<uint32_t>(handle), process()->pcb_class, &object) != 0) return nullptr;
  return static_cast<QTRP_pcb_t*>(object);
}

QTRP_bcb_t* use_binding(uint32_t handle) {
  void* object = nullptr;
  if (RES1_Use(handle, process()->bcb_class, &object) != 0) return nullptr;
  return static_cast<QTRP_bcb_t*>(object);
}

QTR1_stc_t loop_back(QTRP_pcb_t* pipe, QTRP_bcb_t* from, uint32_t destination, uint8_t* data,
                     uint32_t length) {
  return enqueue(pipe, static_cast<uint16_t>(from->endpoint), static_cast<uint16_t>(destination),
                 data, length);
}

QTR1_stc_t open(QTR1_cr_t* record, uint16_t protseq, uint32_t limit, QTR1_ad_t** cursor) {
  QTRP_family_t* family = family_of(record);
  QTR1_ad_t* first = *cursor;
  QTR1_stc_t status = family->driver->open(&family->record, protseq, limit, cursor);
  if (status != QTR1_STC_OK) return status;
  family->locals = first;
  family->local_count = static_cast<uint32_t>(*cursor - first);
  QTR1_keyvalue_t value{};
  if (QTR1_ConfigTransport(protseq, "idle", &value) == QTR1_STC_OK &&
      value.type == QTR1_VALUE_NUMBER) {
    uint32_t period = idle_period(value.first);
    if (period != 0) {
      family->idle_period = period;
      family->idle_threshold = 2;
      QTRP_request_t request{REQUEST_IDLE_START, period, reinterpret_cast<uintptr_t>(family)};
      QTR0_ServiceRequest(process()->queue, &request);
      QTRP_TRACE(RAS1_STATE, "%s idle timer set to %u seconds", family->name, period * 2);
    }
  }
  return status;
}

QTR1_stc_t new_endpoint(QTR1_cr_t* record, QTR1_ad_t* local, QTR1_epn_t** pool, uint32_t) {
  QTRP_family_t* family = family_of(record);
  if (family->local_count == 0) return QTR1_STC_INVALIDFAMILY;
  const QTR1_avt_t* avt = family->family;
  qth::pthread_mutex_lock(&family->mutex);
  QTRP_DUMP(RAS1_DETAIL, local->bytes, local->length, "pipe ep addr");
  uint32_t endpoint = 0;
  QTR1_stc_t status = avt->inq_endpoint(local, &endpoint);
  if (status == QTR1_STC_OK && !(family->setup_flags & SETUP_DONE)) status = setup(family, endpoint);
  if (status == QTR1_STC_OK && family->driver->bind)
    status = family->driver->bind(&family->record, local, family->locals, family->local_count);
  if (status == QTR1_STC_OK && endpoint == 0) {
    avt->inq_endpoint(local, &endpoint);
    if (endpoint == 0) endpoint = family->next_ephemeral;
  }
  uint32_t found = 0;
  if (status == QTR1_STC_OK &&
      family->endpoint_lookup(&family->record, endpoint, family->bindings, family->binding_count,
                              &found) == QTR1_STC_OK)
    status = QTR1_STC_ENDPOINTINUSE;
  if (status == QTR1_STC_OK && family->binding_count == family->binding_capacity) {
    uint32_t capacity = family->binding_capacity + 1024;
    size_t bytes = capacity * sizeof(QTRP_bcb_t*);
    auto* bindings = static_cast<QTRP_bcb_t**>(malloc(bytes));
    if (bindings == nullptr) {
      QTRP_TRACE(RAS1_ERROR, "unable to expand binding index: %lu, %lu",
                 static_cast<unsigned long>(capacity), static_cast<unsigned long>(bytes));
      status = QTR1_STC_NOMEMORY;
    } else {
      if (family->binding_count)
        memcpy(bindings, family->bindings, family->binding_count * sizeof *bindings);
      free(family->bindings);
      family->bindings = bindings;
      family->binding_capacity = capacity;
    }
  }
  QTRP_bcb_t* bcb = nullptr;
  if (status == QTR1_STC_OK) {
    bcb = static_cast<QTRP_bcb_t*>(calloc(1, sizeof(QTRP_bcb_t)));
    if (bcb == nullptr) status = QTR1_STC_NOMEMORY;
  }
  if (status == QTR1_STC_OK) {
    bcb->endpoint = endpoint;
    bcb->family = family;
    bcb->pool = pool;
    qth::pthread_mutex_init(&bcb->mutex, nullptr);
    binding_of(record) = bcb;
    if (RES1_Create(&bcb->handle, process()->bcb_class, 0, bcb) != 0) {
      binding_of(record) = nullptr;
      qth::pthread_mutex_destroy(&bcb->mutex);
      free(bcb);
      status = QTR1_STC_INTERNALERROR;
    }
  }
  if (status == QTR1_STC_OK) {
    family->bindings[family->binding_count++] = bcb;
    bcb->index = family->binding_count;
    QTRP_TRACE(RAS1_FLOW, "allocating binding index %lu, bcb=%p",
               static_cast<unsigned long>(bcb->index), static_cast<void*>(bcb));
    status = avt->set_endpoint(local, endpoint);
    if (endpoint == family->next_ephemeral) ++family->next_ephemeral;
  }
  qth::pthread_mutex_unlock(&family->mutex);
  return status;
}

QTR1_stc_t delete_endpoint(QTR1_cr_t* record) {
  QTRP_bcb_t* bcb = binding_of(record);
  if (bcb == nullptr) return QTR1_STC_OK;
  binding_of(record) = nullptr;
  uint32_t handle = bcb->handle;
  RES1_Destroy(handle);
  RES1_Drop(handle);
  return QTR1_STC_OK;
}

QTR1_stc_t send(QTR1_cr_t* record, QTR1_corr_t* correlator, const void* data, uint32_t* length,
                const QTR1_ad_t* destination) {
  QTRP_family_t* family = family_of(record);
  if (correlator == nullptr || correlator->word[0] != 1) return QTR1_STC_NEEDTRANSPORTCORRELATOR;
  uint32_t endpoint = 0;
  QTR1_stc_t status = family->family->inq_endpoint(destination, &endpoint);
  if (status != QTR1_STC_OK) return status;
  QTRP_pcb_t* pipe = use_pipe(correlator->word[1]);
  if (pipe == nullptr) return QTR1_STC_INVALIDTRANSPORTCORRELATOR;
  uint32_t handle = pipe->head.handle;
  QTRP_slot_t& slot = slot_of(pipe);
  qth::pthread_mutex_lock(&slot.mutex);
  if (pipe->state & PIPE_PENDING) {
    BSS1_Time deadline{};
    BSS1_GetTime(&deadline);
    deadline.seconds += static_cast<int32_t>(process()->setup_time);
    while ((pipe->state & PIPE_PENDING) &&
           qth::pthread_cond_timedwait(&slot.condition, &slot.mutex, &deadline) == 0) {
    }
    if (!(pipe->state & PIPE_USABLE)) {
      set_state(pipe, PIPE_CLOSED);
      qth::pthread_cond_broadcast(&slot.condition);
    }
    if (pipe->state & PIPE_USABLE)
      QTRP_TRACE(RAS1_FLOW, "%.*s: pipe established, %p", static_cast<int>(pipe->name_length),
                 pipe->name, static_cast<void*>(pipe));
  }
  bool usable = (pipe->state & PIPE_USABLE) != 0;
  // The flags share a word with the receive thread's mark, set under the same mutex.
  bool loopback = (pipe->flags & PIPE_LOOPBACK) != 0;
  qth::pthread_mutex_unlock(&slot.mutex);
  if (!usable) {
    status = QTR1_STC_CONNECTIONFAILURE;
  } else if (!loopback && *length + pipe->header_length > PIPE_BUFFER_SIZE) {
    // The peer's channel buffer holds one packet of at most 4096 bytes.
    status = QTR1_STC_BUFTOOLARGE;
  } else {
    uint32_t prefix = family->driver->prefix_size;
    auto* buffer = static_cast<uint8_t*>(malloc(prefix + pipe->header_length + *length + 1));
    if (buffer == nullptr) {
      status = QTR1_STC_NOMEMORY;
    } else {
      __atomic_store_n(&pipe->idle, 0, __ATOMIC_RELAXED);
      memcpy(buffer + prefix + pipe->header_length, data, *length);
      QTRP_DUMP_PAYLOAD(RAS1_DETAIL | RAS1_OUTPUT, buffer + prefix + pipe->header_length, *length,
                        "outbound pipe buffer");
      status = pipe->send(pipe, binding_of(record), endpoint, buffer + prefix, *length);
      free(buffer);
      if (status != QTR1_STC_OK && status != QTR1_STC_NOTREADY && !loopback) QTRP1_PipeEvent(handle, 0);
    }
  }
  RES1_Drop(handle);
  return status;
}

QTR1_stc_t receive(QTR1_cr_t* record, QTR1_corr_t* correlator, void* buffer, uint32_t* length,
                   QTR1_ad_t* source) {
  QTRP_bcb_t* bcb = binding_of(record);
  QTRP_family_t* family = family_of(record);
  qth::pthread_mutex_lock(&bcb->mutex);
  QTRP_message_t* message = bcb->head;
  if (message != nullptr) {
    bcb->head = message->next;
    if (bcb->head == nullptr) bcb->tail = nullptr;
    --bcb->queued;
  }
  qth::pthread_mutex_unlock(&bcb->mutex);
  if (message == nullptr) return QTR1_STC_NOTREADY;
  QTR1_stc_t status = QTR1_STC_OK;
  if (source != nullptr) {
    if (source->length < message->peer_length) {
      status = QTR1_STC_BUFTOOSMALL;
    } else {
      memcpy(source->bytes, message->peer, message->peer_length);
      source->length = message->peer_length;
      status = family->family->set_endpoint(source, message->source);
    }
  }
  if (status == QTR1_STC_OK) {
    if (*length < message->length) {
      status = QTR1_STC_BUFTOOSMALL;
    } else {
      memcpy(buffer, message + 1, message->length);
      QTRP_DUMP_PAYLOAD(RAS1_DETAIL | RAS1_INPUT, buffer, message->length, "from pipe");
      *length = message->length;
      if (correlator) {
        correlator->word[0] = 1;
        correlator->word[1] = message->pipe;
      }
    }
  }
  free(message);
  return status;
}

QTR1_stc_t localize(QTR1_cr_t* record, QTR1_corr_t* correlator, QTR1_ad_t* address,
                    uint32_t option, uint32_t flag) {
  QTRP_family_t* family = family_of(record);
  if (correlator == nullptr || correlator->word[0] != 1) return QTR1_STC_NEEDTRANSPORTCORRELATOR;
  QTRP_pcb_t* pipe = use_pipe(correlator->word[1]);
  if (pipe == nullptr) return QTR1_STC_INVALIDTRANSPORTCORRELATOR;
  QTR1_stc_t status = QTR1_STC_OK;
  if (family->driver->localize) {
    QTRP_slot_t& slot = slot_of(pipe);
    qth::pthread_mutex_lock(&slot.mutex);
    bool usable = (pipe->state & PIPE_USABLE) != 0;
    QTRP_channel_t* channel = pipe->receive_channel;
    qth::pthread_mutex_unlock(&slot.mutex);
    if (!usable) {
      status = QTR1_STC_WRONGPIPESTATE;
    } else if (channel != nullptr) {
      // A loopback pipe has no channel: its addresses need no rewriting.
      status = family->driver->localize(&channel->record, address, option, flag);
    }
  }
  RES1_Drop(pipe->head.handle);
  return status;
}

const QTR1_tvt_t kTransport = {
    0, QTR1_TVT_DATAGRAM, sizeof(QTRP_bcb_t*), 1, 0, new_endpoint, delete_endpoint, send, receive,
    nullptr, nullptr, nullptr, correlate, localize,
};

// A thread's wake event for the waits in which it polls pipe channels itself, made at its
// first such wait and closed with the thread. A post to the endpoint it waits for writes
// it, under the endpoint's lock, only while the thread is inside the wait.
class WakeEvent {
 public:
  ~WakeEvent() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() {
    if (fd_ < 0) fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_;
  }

 private:
  int fd_ = -1;
};

thread_local WakeEvent poll_wake;
// The wake event + 1 of the waiter whose own receive pass runs on this thread: its posts
// need not wake it.
thread_local int own_pass_wake = 0;

// Channels worth polling in a waiting thread: a process with more pipes leaves their
// data to the event thread.
constexpr uint32_t kMostPolledChannels = 8;

struct PolledChannel {
  uint32_t pipe;  // the pipe's handle, held for the wait
  QTRP_family_t* family;
  QTRP_channel_t* channel;
  int fd;
  bool ready_before;  // reported readable by the poll before
};

// The established pipes' channels of the family that the waiter can poll, each pipe held
// meanwhile, added to those already gathered.
void gather_channels(QTRP_family_t* family, PolledChannel* out, uint32_t* count) {
  qth::pthread_mutex_lock(&family->mutex);
  if (family->poll_channel != nullptr &&
      family->pipe_count - family->first_pipe <= kMostPolledChannels - *count) {
    for (uint32_t i = family->first_pipe; i < family->pipe_count; ++i) {
      QTRP_pcb_t* pipe = family->pipes[i];
      QTRP_channel_t* channel = __atomic_load_n(&pipe->receive_channel, __ATOMIC_ACQUIRE);
      if (channel == nullptr) continue;
      if (RES1_Use(pipe->head.handle, process()->pcb_class, nullptr) != 0) continue;
      const int fd = family->poll_channel(&channel->record, 1);
      if (fd < 0) {
        RES1_Drop(pipe->head.handle);
        continue;
      }
      out[(*count)++] = PolledChannel{pipe->head.handle, family, channel, fd, false};
    }
  }
  qth::pthread_mutex_unlock(&family->mutex);
}

// Gives a polled channel back to the event thread and lets go of its pipe.
void release(const PolledChannel& polled) {
  polled.family->poll_channel(&polled.channel->record, 0);
  RES1_Drop(polled.pipe);
}

bool posted(QTR1_wb_t* block) {
  qth::pthread_mutex_lock(&block->mutex);
  const bool any = block->result_count != 0;
  qth::pthread_mutex_unlock(&block->mutex);
  return any;
}

// The private area of a wait: a wakeable wait's wake mark and the wake event + 1 its
// waker writes (0 until the waiter blocks).
struct WaitPrivate {
  uint32_t woken;
  int32_t wake_event;
};

uint32_t load(const uint32_t& word) {
  return std::atomic_ref<const uint32_t>(word).load(std::memory_order_seq_cst);
}

// Registers the wait with the endpoint, or posts at once what it has; true when it waits.
// A wake event of the waiting thread (its descriptor + 1) is written by the endpoint's posts
// while the thread is inside its wait; 0 leaves the endpoint's as it is. The block's mutex
// is taken for a post only: the registration reads the block's generation, which only its
// waiter, this thread, writes.
bool enter(QTRP_bcb_t* bcb, const QTR1_wentry_t& entry, QTR1_wb_t* block, int wake_event) {
  bool waiting = false;
  qth::pthread_mutex_lock(&bcb->mutex);
  const uint32_t events = bcb->events & entry.mask;
  if (events != 0) {
    qth::pthread_mutex_lock(&block->mutex);
    if (block->result_count < block->result_capacity)
      block->results[block->result_count++] = QTR1_wresult_t{entry.endpoint, events};
    qth::pthread_cond_signal(&block->condition);
    qth::pthread_mutex_unlock(&block->mutex);
  } else {
    bcb->waited = entry.endpoint;
    bcb->wait_generation = block->generation;
    bcb->wait_block = block;
    if (wake_event != 0) bcb->wake_event = wake_event;
    waiting = true;
  }
  qth::pthread_mutex_unlock(&bcb->mutex);
  return waiting;
}

void leave(QTRP_bcb_t* bcb, int wake) {
  qth::pthread_mutex_lock(&bcb->mutex);
  if (bcb->wake_event == wake + 1) bcb->wake_event = 0;
  qth::pthread_mutex_unlock(&bcb->mutex);
}

enum class Polled { kDone, kNotPolled, kNoWakeEvent };

// A wait in the waiting thread: it polls the established pipes' channels and runs their
// receive passes itself, so that a message for a waited endpoint wakes this thread straight
// from the kernel, while the event thread leaves those sockets alone. Messages that other
// threads take (from another pipe, the loopback pipe, a pipe set up meanwhile, or a pass
// already running) are posted as before and write the thread's wake event. The wait's
// time-out is its total time; a channel that stays readable while its data goes elsewhere,
// or that closed, is left to the event thread for the rest of the wait. A wakeable wait (a
// listener's) always blocks here, until a post, its time-out or a wake; a synchronous one
// is not polled when there is no channel to poll.
Polled polled_wait(uint32_t count, QTR1_wentry_t* entries, QTR1_wb_t* block, WaitPrivate* area) {
  const bool wakeable = (block->flags & QTR1_WB_WAKEABLE) != 0;
  const int wake = poll_wake.fd();
  if (wake < 0) return wakeable ? Polled::kNoWakeEvent : Polled::kNotPolled;
  PolledChannel channels[kMostPolledChannels];
  uint32_t polled = 0;
  QTRP_family_t* gathered[4] = {};
  for (uint32_t i = 0; i < count; ++i) {
    auto* bcb = *static_cast<QTRP_bcb_t**>(entries[i].wait_data);
    if (bcb == nullptr) continue;
    bool seen = false;
    uint32_t at = 0;
    for (; at < 4 && gathered[at] != nullptr; ++at) seen = seen || gathered[at] == bcb->family;
    if (seen || at == 4) continue;
    gathered[at] = bcb->family;
    gather_channels(bcb->family, channels, &polled);
  }
  if (polled == 0 && !wakeable) return Polled::kNotPolled;

  bool waiting = false;
  for (uint32_t i = 0; i < count; ++i) {
    auto* bcb = *static_cast<QTRP_bcb_t**>(entries[i].wait_data);
    if (bcb != nullptr && enter(bcb, entries[i], block, wake + 1)) waiting = true;
  }
  if (wakeable) {
    // Either the waker sees the wake event and writes it, or this test sees its mark.
    std::atomic_ref<int32_t>(area->wake_event).store(wake + 1, std::memory_order_seq_cst);
    if (load(area->woken) != 0) waiting = false;
  }

  using Clock = std::chrono::steady_clock;
  const bool bounded = block->timeout != 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(block->timeout);
  while (waiting && !posted(block)) {
    int left = -1;
    if (bounded) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (rest <= 0) break;
      left = static_cast<int>(rest);
    }
    pollfd fds[kMostPolledChannels + 1];
    for (uint32_t i = 0; i < polled; ++i) fds[i] = pollfd{channels[i].fd, POLLIN, 0};
    fds[polled] = pollfd{wake, POLLIN, 0};
    if (::poll(fds, polled + 1, left) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[polled].revents & POLLIN) {
      uint64_t value;
      while (::read(wake, &value, sizeof value) < 0 && errno == EINTR) {
      }
      if (wakeable && load(area->woken) != 0) break;
    }
    for (uint32_t i = 0; i < polled;) {
      const short seen = fds[i].revents;
      bool keep = true;
      if (seen != 0) {
        own_pass_wake = wake + 1;
        QTRP1_PipeEvent(channels[i].pipe, 1);
        own_pass_wake = 0;
        keep = !(seen & (POLLERR | POLLHUP | POLLNVAL)) && !channels[i].ready_before;
        channels[i].ready_before = true;
      } else {
        channels[i].ready_before = false;
      }
      if (keep) {
        ++i;
        continue;
      }
      release(channels[i]);
      channels[i] = channels[polled - 1];
      fds[i] = fds[polled - 1];
      --polled;
    }
    if (polled == 0 && !wakeable) break;  // the rest of the wait sleeps on the wait block
  }
  if (wakeable) std::atomic_ref<int32_t>(area->wake_event).store(0, std::memory_order_seq_cst);
  for (uint32_t i = 0; i < count; ++i) {
    auto* bcb = *static_cast<QTRP_bcb_t**>(entries[i].wait_data);
    if (bcb != nullptr) leave(bcb, wake);
  }
  for (uint32_t i = 0; i < polled; ++i) release(channels[i]);
  return Polled::kDone;
}

QTR1_stc_t wait(uint32_t count, QTR1_wentry_t* entries, uint32_t, QTR1_wb_t* block,
                void* private_data) {
  const bool wakeable = (block->flags & QTR1_WB_WAKEABLE) != 0;
  if (wakeable || (count == 1 && block->flags == 0 && (entries[0].mask & QTR1_WAIT_RECEIVE))) {
    switch (polled_wait(count, entries, block, static_cast<WaitPrivate*>(private_data))) {
      case Polled::kDone:
        return QTR1_STC_OK;
      case Polled::kNoWakeEvent:
        return QTR1_STC_NOMEMORY;
      case Polled::kNotPolled:
        break;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto* bcb = *static_cast<QTRP_bcb_t**>(entries[i].wait_data);
    if (bcb != nullptr) enter(bcb, entries[i], block, 0);
  }
  return QTR1_STC_OK;
}

void use(void* wait_data, void* endpoint_data) {
  *static_cast<void**>(wait_data) = *static_cast<void**>(endpoint_data);
}

void drop(void*) {}

void reset(void* wait_data, uint32_t mask) {
  auto* bcb = *static_cast<QTRP_bcb_t**>(wait_data);
  if (bcb == nullptr) return;
  qth::pthread_mutex_lock(&bcb->mutex);
  bcb->events &= ~mask;
  if (bcb->head != nullptr) bcb->events |= 1;
  qth::pthread_mutex_unlock(&bcb->mutex);
}

// A waker of a wakeable wait; the waiter is inside `wait` while this runs (the core calls
// it only for the registered waiter, under the server's lock).
void wake(QTR1_wb_t*, void* private_data) {
  auto* area = static_cast<WaitPrivate*>(private_data);
  std::atomic_ref<uint32_t>(area->woken).store(1, std::memory_order_seq_cst);
  const int32_t event = std::atomic_ref<int32_t>(area->wake_event).load(std::memory_order_seq_cst);
  if (event == 0) return;
  const uint64_t one = 1;
  while (::write(event - 1, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

const QTR1_wvt_t kWait = {
    sizeof(QTRP_bcb_t*), sizeof(WaitPrivate), 0, wait, use, drop, reset, nullptr, wake};
const QTR1_ovt_t kOpen = {open};

}  // namespace

const QTR1_tvt_t* transport_vector() { return &kTransport; }
const QTR1_wvt_t* wait_vector() { return &kWait; }
const QTR1_ovt_t* open_vector() { return &kOpen; }

void destroy_bcb(void* object) {
  auto* bcb = static_cast<QTRP_bcb_t*>(object);
  QTRP_family_t* family = bcb->family;
  qth::pthread_mutex_lock(&family->mutex);
  if (bcb->index != 0) {
    uint32_t at = bcb->index - 1;
    --family->binding_count;
    if (at != family->binding_count) {
      family->bindings[at] = family->bindings[family->binding_count];
      family->bindings[at]->index = at + 1;
    }
    QTRP_TRACE(RAS1_FLOW, "releasing binding index %lu, bcb=%p", static_cast<unsigned long>(at + 1),
               static_cast<void*>(bcb));
    bcb->index = 0;
  }
  qth::pthread_mutex_unlock(&family->mutex);
  if (family->driver->unbind) family->driver->unbind(&family->record, bcb->endpoint);
  while (QTRP_message_t* message = bcb->head) {
    bcb->head = message->next;
    free(message);
  }
  qth::pthread_mutex_destroy(&bcb->mutex);
  free(bcb);
}

QTR1_stc_t enqueue(QTRP_pcb_t* pipe, uint16_t source, uint16_t destination, const uint8_t* data,
                   uint32_t length) {
  QTRP_family_t* family = pipe->family;
  qth::pthread_mutex_lock(&family->mutex);
  uint32_t handle = 0;
  QTRP_bcb_t* bcb = nullptr;
  if (family->endpoint_lookup(&family->record, destination, family->bindings,
                              family->binding_count, &handle) == QTR1_STC_OK)
    bcb = use_binding(handle);
  qth::pthread_mutex_unlock(&family->mutex);
  if (bcb == nullptr) {
    QTRP_TRACE(RAS1_ERROR, "(%u) port %u not bound: %.*s", source, destination,
               static_cast<int>(pipe->name_length), pipe->name);
    return QTR1_STC_ENDPOINTNOTBOUND;
  }
  uint32_t limit = process()->receive_limit;
  qth::pthread_mutex_lock(&bcb->mutex);
  bool full = bcb->queued > limit;
  qth::pthread_mutex_unlock(&bcb->mutex);
  if (full) {
    RES1_Drop(handle);
    return QTR1_STC_RECEIVELIMITEXCEEDED;
  }
  auto* message = static_cast<QTRP_message_t*>(malloc(sizeof(QTRP_message_t) + length));
  if (message == nullptr) {
    QTRP_TRACE(RAS1_ERROR, "(%u) can't allocate %lu bytes: %.*s", source,
               static_cast<unsigned long>(sizeof(QTRP_message_t) + length),
               static_cast<int>(pipe->name_length), pipe->name);
    RES1_Drop(handle);
    return QTR1_STC_NOMEMORY;
  }
  message->next = nullptr;
  message->type = 1;
  message->pipe = pipe->head.handle;
  message->length = length;
  message->source = source;
  message->peer_length = pipe->head.peer.length;
  memcpy(message->peer, pipe->peer_bytes, pipe->head.peer.length);
  memcpy(message + 1, data, length);
  qth::pthread_mutex_lock(&bcb->mutex);
  if (++bcb->queued == limit) {
    ++bcb->limit_hits;
    if ((bcb->limit_hits - 1) % 128 == 0)
      QTRP_TRACE(RAS1_ERROR, "(%u:%u) receive limit (%lu) reached: %.*s", source, destination,
                 static_cast<unsigned long>(limit), static_cast<int>(pipe->name_length), pipe->name);
  }
  if (bcb->tail) bcb->tail->next = message;
  else bcb->head = message;
  bcb->tail = message;
  bcb->events |= 1;
  QTR1_wb_t* waiting = bcb->wait_block;
  const uint32_t generation = bcb->wait_generation;
  const QTR1_wresult_t result{bcb->waited, 1};
  // Flipped under the lock, so that the next message does not post this wait again.
  if (waiting != nullptr) bcb->wait_generation = ~bcb->wait_generation;
  if (waiting != nullptr && bcb->wake_event != 0) {
    // A thread polls for the endpoint: the post comes first, then its wake event, both
    // while the lock keeps the thread inside its wait.
    QTR1_WaitPost(waiting, generation, &result, 1);
    const uint64_t one = 1;
    if (bcb->wake_event != own_pass_wake)
      while (::write(bcb->wake_event - 1, &one, sizeof one) < 0 && errno == EINTR) {
      }
    waiting = nullptr;
  }
  qth::pthread_mutex_unlock(&bcb->mutex);
  // Posted once the endpoint's lock is free for the woken receiver. Wait blocks are
  // recycled, never freed, and a wait that ended meanwhile refuses the post by its
  // generation.
  if (waiting != nullptr) QTR1_WaitPost(waiting, generation, &result, 1);
  RES1_Drop(handle);
  return QTR1_STC_OK;
}

QTR1_stc_t setup(QTRP_family_t* family, uint32_t endpoint) {
  QTR1_stc_t status = QTR1_STC_OK;
  if (family->driver->setup) {
    status = family->driver->setup(&family->record, family->local_count, family->locals, endpoint);
    if (status == QTR1_STC_ORIGONLYEPHMODE) {
      family->setup_flags |= SETUP_COMPLETE;
      status = QTR1_STC_OK;
    } else if (status != QTR1_STC_OK) {
      return status;
    }
  }
  family->setup_flags |= SETUP_DONE;
  if (!(family->setup_flags & SETUP_COMPLETE)) {
    for (uint32_t i = 0; i < family->local_count; ++i) {
      QTRP_pcb_t* pipe = new_pcb(family, &family->locals[i], QTRP_STATUS_LOOPBACK);
      if (pipe == nullptr) {
        status = QTR1_STC_INTERNALERROR;
        continue;
      }
      pipe->send = loop_back;
      set_state(pipe, PIPE_USABLE);
      pipe->flags |= PIPE_LOOPBACK;
      pipe->header_length = 0;
      QTRP_TRACE(RAS1_FLOW, "%.*s: loopback pipe available", static_cast<int>(pipe->name_length),
                 pipe->name);
    }
  }
  family->first_pipe = family->pipe_count;
  family->setup_flags |= SETUP_COMPLETE;
  return status;
}

QTR1_stc_t default_pipe_lookup(QTRP_handle_t* record, const QTR1_ad_t* peer, void* index,
                               uint32_t count, uint32_t* handle) {
  auto** pipes = static_cast<QTRP_pcb_t**>(index);
  for (uint32_t i = 0; i < count; ++i) {
    if (record->family->compare(&pipes[i]->head.peer, peer, QTR1_COMPARE_HOST) == QTR1_STC_OK) {
      *handle = pipes[i]->head.handle;
      return QTR1_STC_OK;
    }
  }
  return QTR1_STC_NOTEQUAL;
}

QTR1_stc_t default_endpoint_lookup(QTRP_handle_t*, uint32_t endpoint, void* index, uint32_t count,
                                   uint32_t* handle) {
  auto** bindings = static_cast<QTRP_bcb_t**>(index);
  for (uint32_t i = 0; i < count; ++i) {
    if (bindings[i]->endpoint == endpoint) {
      *handle = bindings[i]->handle;
      return QTR1_STC_OK;
    }
  }
  return QTR1_STC_NOTEQUAL;
}

}  // namespace qtrp
