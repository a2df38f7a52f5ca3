// Service queues: named work queues with one handler each, served by a pool
// of threads that grows on demand up to a limit, with delayed re-runs; and the
// process-wide service data holding the attributes of the transport's threads.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base.h"
#include "qtr/driver.h"
#include "settings_table.h"

namespace {

// A request: its due time when delayed, its link, and its data (copied into
// the area behind the header, or the caller's pointer).
struct Element {
  BSS1_Time due;
  Element* link;
  void* data;
};

inline constexpr uint32_t kElementHeader = 24;  // sizeof(Element), rounded to 8
static_assert(sizeof(Element) <= kElementHeader);

uint32_t RoundUp(uint32_t n, uint32_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

struct QTR0_sqa_s {
  QTR0_cci_t* cci;
  QTR0_sqa_s* next;
  Element* pending_head;
  Element* pending_tail;
  Element* free;
  Element* delayed;              // ascending due time
  QTR0_handler_t handler;
  void* context;
  const char* name;
  qth::pthread_mutex_t mutex;
  qth::pthread_cond_t condition;
  uint32_t pending;
  uint32_t peak;
  uint32_t idle;
  uint32_t running;
  uint32_t limit;
  uint32_t data_size;
  uint32_t element_size;
  uint32_t allocation_size;
};

namespace {

void ConstructCCI(void* block) {
  RAS1_FUNCTION("QTR");
  auto* cci = static_cast<QTR0_cci_t*>(block);
  BSS1_InitializeLock(&cci->lock);
  // Every service thread gets the stack the setting names.
  uint32_t kilo = static_cast<uint32_t>(qfn::ReadSetting(qtr::kThreadStackSize));
  kilo = kilo <= 128 ? 128 : RoundUp(kilo, 64);
  cci->stack_size = kilo * 2048;
  int error = qth::pthread_attr_init(&cci->thread_attribute);
  if (error != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to initialize thread attribute: %d\n", error);
    return;
  }
  qth::pthread_attr_setdetachstate(&cci->thread_attribute, qth::kDetached);
  error = qth::pthread_attr_setstacksize(&cci->thread_attribute, cci->stack_size);
  if (error != 0) RAS1_TRACE(RAS1_ERROR, "Unable to set the service threads' stack: %d\n", error);
  cci->mutex_attribute = nullptr;
  cci->condition_attribute = nullptr;
  cci->flags |= 1;
}

BSS1_Descriptor cci_descriptor = {sizeof(QTR0_cci_t), ConstructCCI, nullptr, 0, nullptr};

BSS1_Lock* QueueListLock(QTR0_cci_t* cci) { return &cci->lock; }

void* ServiceThread(void* argument);

// Puts an element on the pending list and makes sure a thread will take it.
// The queue mutex is held. True when an idle thread is to be woken, which the
// caller does once it has let the mutex go.
bool Enqueue(QTR0_sqa_s* queue, Element* element) {
  element->link = nullptr;
  if (queue->pending_tail) queue->pending_tail->link = element;
  else queue->pending_head = element;
  queue->pending_tail = element;
  if (++queue->pending > queue->peak) queue->peak = queue->pending;
  if (queue->idle < queue->pending && queue->running < queue->limit) {
    qth::pthread_t thread = 0;
    ++queue->running;
    if (qth::pthread_create_6201(&thread, &queue->cci->thread_attribute, ServiceThread, queue) ==
        0) {
      qth::pthread_detach_6201(thread);
    } else {
      --queue->running;  // the request waits for a running thread
    }
  }
  return queue->idle > 0;
}

Element* TakePending(QTR0_sqa_s* queue) {
  Element* element = queue->pending_head;
  if (element == nullptr) return nullptr;
  queue->pending_head = element->link;
  if (queue->pending_head == nullptr) queue->pending_tail = nullptr;
  --queue->pending;
  return element;
}

void InsertDelayed(QTR0_sqa_s* queue, Element* element) {
  Element** link = &queue->delayed;
  while (*link && (*link)->due.seconds <= element->due.seconds) link = &(*link)->link;
  element->link = *link;
  *link = element;
}

void ReleaseDue(QTR0_sqa_s* queue) {
  int32_t now = BSS1_GetTime(nullptr);
  while (queue->delayed && now >= queue->delayed->due.seconds) {
    Element* element = queue->delayed;
    queue->delayed = element->link;
    if (Enqueue(queue, element)) qth::pthread_cond_signal(&queue->condition);
  }
}

void* ServiceThread(void* argument) {
  auto* queue = static_cast<QTR0_sqa_s*>(argument);
  qth::pthread_mutex_lock(&queue->mutex);
  for (;;) {
    if (Element* element = TakePending(queue)) {
      qth::pthread_mutex_unlock(&queue->mutex);
      uint32_t delay = queue->handler(queue->context, element->data);
      qth::pthread_mutex_lock(&queue->mutex);
      if (delay == 0) {
        element->link = queue->free;
        queue->free = element;
      } else {
        BSS1_GetTime(&element->due);
        element->due.seconds += static_cast<int32_t>(delay);
        InsertDelayed(queue, element);
      }
      continue;
    }
    if (queue->running > queue->limit) break;
    ++queue->idle;
    if (queue->delayed) {
      qth::pthread_deadline_t deadline = queue->delayed->due;
      qth::pthread_cond_timedwait(&queue->condition, &queue->mutex, &deadline);
    } else {
      qth::pthread_cond_wait(&queue->condition, &queue->mutex);
    }
    --queue->idle;
    ReleaseDue(queue);
  }
  --queue->running;
  qth::pthread_mutex_unlock(&queue->mutex);
  return nullptr;
}

}  // namespace

extern "C" QTR0_cci_t* QTR0_LocateCCI(QTR0_cci_t** out) {
  RAS1_FUNCTION("QTR");
  auto* cci = static_cast<QTR0_cci_t*>(BSS1_ResolveProcess(&cci_descriptor, __FILE__, __LINE__));
  if (out) *out = cci;
  return cci;
}

extern "C" QTR1_stc_t QTR0_NewServiceQueue(QTR0_sqa_t** out, QTR0_handler_t handler,
                                           void* context, uint32_t limit, const char* name,
                                           uint32_t data_size) {
  RAS1_FUNCTION("QTR");
  *out = nullptr;
  QTR0_cci_t* cci = QTR0_LocateCCI(nullptr);
  uint32_t element_size = RoundUp(data_size, 8) + kElementHeader;
  uint32_t name_size = static_cast<uint32_t>(strlen(name)) + 1;
  uint32_t header = RoundUp(sizeof(QTR0_sqa_s), 8);
  uint32_t size = RoundUp(header + name_size + 2 * element_size, 4096);
  auto* raw = static_cast<uint8_t*>(calloc(1, size));
  if (raw == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "unable to allocate QTR0_sqa_t\n");
    return QTR1_STC_NOMEMORY;
  }
  auto* queue = new (raw) QTR0_sqa_s{};
  queue->data_size = data_size;
  queue->element_size = element_size;
  queue->allocation_size = size;
  char* name_copy = reinterpret_cast<char*>(raw + size - name_size);
  memcpy(name_copy, name, name_size);
  queue->name = name_copy;
  queue->cci = cci;
  queue->handler = handler;
  queue->context = context;
  queue->limit = limit;
  if (qth::pthread_mutex_init(&queue->mutex, cci->mutex_attribute) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to initialize sqa mutex: %d\n", errno);
    free(raw);
    return QTR1_STC_MUTEXERROR;
  }
  if (qth::pthread_cond_init(&queue->condition, cci->condition_attribute) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to initialize sqa condition variable: %d\n", errno);
    qth::pthread_mutex_destroy(&queue->mutex);
    free(raw);
    return QTR1_STC_CONDITIONERROR;
  }
  for (uint32_t at = header; at + element_size <= size - name_size; at += element_size) {
    auto* element = reinterpret_cast<Element*>(raw + at);
    element->link = queue->free;
    queue->free = element;
  }
  BSS1_GetLock(QueueListLock(cci));
  queue->next = cci->queues;
  cci->queues = queue;
  BSS1_ReleaseLock(QueueListLock(cci));
  *out = queue;
  return QTR1_STC_OK;
}

extern "C" QTR1_stc_t QTR0_ServiceRequest(QTR0_sqa_t* queue, const void* data) {
  RAS1_FUNCTION("QTR");
  qth::pthread_mutex_lock(&queue->mutex);
  Element* element = queue->free;
  if (element != nullptr) {
    queue->free = element->link;
  } else {
    element = static_cast<Element*>(calloc(1, queue->element_size));
    if (element == nullptr) {
      qth::pthread_mutex_unlock(&queue->mutex);
      return QTR1_STC_NOMEMORY;
    }
  }
  if (queue->data_size == 0) {
    element->data = const_cast<void*>(data);
  } else {
    element->data = reinterpret_cast<uint8_t*>(element) + kElementHeader;
    memcpy(element->data, data, queue->data_size);
  }
  const bool wake = Enqueue(queue, element);
  qth::pthread_mutex_unlock(&queue->mutex);
  // Queues live until the process ends, so the condition outlives the mutex hold.
  if (wake) qth::pthread_cond_signal(&queue->condition);
  return QTR1_STC_OK;
}
