// Thread queue areas. One block per area holds the header, a stock of elements and the
// name; elements beyond the stock are allocated and, once returned, kept on the free list.
#include "queue_area.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "server_block.h"
#include "status_table.h"

namespace qwb {
namespace {

void* ThreadBody(void* argument) {
  auto* area = static_cast<QueueArea*>(argument);
  area->function(area);
  qth::pthread_mutex_lock(&area->mutex);
  --area->threads;
  if (area->threads > 0) qth::pthread_cond_broadcast(&area->condition);
  qth::pthread_mutex_unlock(&area->mutex);
  return nullptr;
}

bool InStock(const QueueArea* area, const QueueElement* element) {
  auto* start = reinterpret_cast<const uint8_t*>(area);
  auto* at = reinterpret_cast<const uint8_t*>(element);
  return at >= start && at < start + area->block_size;
}

// Whether one more thread may start: threads in an outside wait leave their place in the
// allowed count to others. The area's mutex is held.
bool HasRoom(const QueueArea* area) {
  return area->allowed != 0 && area->threads < area->allowed + area->waiting;
}

// Starts one more thread; the area's mutex is held.
QWB1_stc_t SpawnLocked(QueueArea* area) {
  RAS1_DECLARE("QWB");
  if (!HasRoom(area)) return QWB1_STC_OK;
  qth::pthread_t thread = 0;
  int error = qth::pthread_create_6201(&thread, area->attributes, ThreadBody, area);
  if (error != 0) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to create tqa service thread: %d\n", error);
    return QWB_QUIET_CODE(QWB1_STC_THREADERROR);
  }
  qth::pthread_detach_6201(thread);
  ++area->threads;
  return QWB1_STC_OK;
}

// Whether a signal is needed for the elements now queued, and counts it when it is: a
// sleeper already signalled looks at the queue when it runs, so waking another for the
// same element only makes a thread switch that finds nothing to take. The mutex is held.
bool TakeWake(QueueArea* area) {
  if (area->queued <= area->wakes_pending || area->sleeping <= area->wakes_pending) return false;
  ++area->wakes_pending;
  return true;
}

// Whether the area runs and each of its threads handles an element (places lent to callers
// and a caller's hand-over are not its threads'); the mutex is held.
bool EveryThreadBusy(const QueueArea* area) {
  const uint32_t outside = area->lent + (area->borrowed ? 1u : 0u);
  return area->threads != 0 && area->active >= outside && area->active - outside >= area->threads;
}

// A sleeper woke (signalled, broadcast, timed out or spuriously); the mutex is held.
void Woke(QueueArea* area) {
  --area->sleeping;
  if (area->wakes_pending) --area->wakes_pending;
}

}  // namespace

QWB1_stc_t InitArea(ServerBlock* server, QueueArea** out, AreaFunction function, void* context,
                    uint32_t allowed, const char* name, const qth::pthread_attr_t* attributes) {
  RAS1_DECLARE("QWB");
  *out = nullptr;
  size_t name_length = strlen(name);
  size_t size = (name_length + 4200) / 4096 * 4096;
  if (size < sizeof(QueueArea) + name_length + 1 + sizeof(QueueElement))
    size = sizeof(QueueArea) + name_length + 1 + sizeof(QueueElement);
  auto* raw = static_cast<uint8_t*>(calloc(1, size));
  if (raw == nullptr) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "unable to allocate QWBS_tqa_t\n");
    return QWB_CODE(QWB1_STC_NOMEMORY);
  }
  auto* area = new (raw) QueueArea{};
  area->block_size = static_cast<uint32_t>(size);
  char* stored_name = reinterpret_cast<char*>(raw + size - name_length - 1);
  memcpy(stored_name, name, name_length + 1);
  area->name = stored_name;
  // The room between header and name becomes the stock of elements.
  size_t stock = (size - sizeof(QueueArea) - name_length - 1) / sizeof(QueueElement);
  auto* elements = reinterpret_cast<QueueElement*>(raw + sizeof(QueueArea));
  for (size_t i = 0; i < stock; ++i) {
    elements[i].next = area->free;
    area->free = &elements[i];
  }
  area->server = server;
  area->function = function;
  area->context = context;
  area->allowed = allowed;
  area->attributes = attributes;
  if (qth::pthread_mutex_init(&area->mutex, nullptr) != 0) {
    int error = errno;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to initialize tqa mutex: %d\n", error);
    free(raw);
    return QWB_CODE(QWB1_STC_MUTEXERROR);
  }
  if (qth::pthread_cond_init(&area->condition, nullptr) != 0) {
    int error = errno;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to initialize tqa condition variable: %d\n", error);
    qth::pthread_mutex_destroy(&area->mutex);
    free(raw);
    return QWB_CODE(QWB1_STC_CONDITIONERROR);
  }
  if (server) {
    BSS1_GetLock(&server->lock);
    area->next = server->areas;
    server->areas = area;
    BSS1_ReleaseLock(&server->lock);
  }
  *out = area;
  return QWB1_STC_OK;
}

QWB1_stc_t Queue(QueueArea* area, void* context, void* data, uint32_t parameter) {
  RAS1_DECLARE("QWB");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL && RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "queue, parm=%u, data=%p, context=%p\n", parameter, data, context);
  qth::pthread_mutex_lock(&area->mutex);
  QueueElement* element = area->free;
  if (element) {
    area->free = element->next;
  } else {
    element = static_cast<QueueElement*>(malloc(sizeof(QueueElement)));
    if (element == nullptr) {
      qth::pthread_mutex_unlock(&area->mutex);
      return QWB_CODE(QWB1_STC_RESOURCEUNAVAILABLE);
    }
  }
  *element = QueueElement{nullptr, context, data, parameter};
  bool was_empty = area->first == nullptr;
  if (area->last) {
    area->last->next = element;
  } else {
    area->first = element;
  }
  area->last = element;
  if (++area->queued > area->highest_queued) area->highest_queued = area->queued;
  bool wake = was_empty && TakeWake(area);
  // Every thread of a running area is held by an element (a callback may last long, or wait
  // outside and leave its place to others): one more is started while the area has room,
  // else this element would wait for them.
  if (!wake && EveryThreadBusy(area)) SpawnLocked(area);
  qth::pthread_mutex_unlock(&area->mutex);
  if (wake) qth::pthread_cond_signal(&area->condition);
  return QWB1_STC_OK;
}

int Dequeue(QueueArea* area, QueueElement** element, uint32_t timeout) {
  qth::pthread_mutex_lock(&area->mutex);
  bool timed = false;
  if (area->deadline == 0 && timeout != 0) {
    area->deadline = BSS1_GetTime(nullptr) + static_cast<int32_t>(timeout);
    timed = true;
  }
  if (*element) {
    (*element)->next = area->free;
    area->free = *element;
    *element = nullptr;
    if (area->active) --area->active;
  }
  int result = 0;
  bool wake_another = false;
  // An element is there to take unless a caller is handling one in the area's place, or
  // callers lent a place hold what the allowed threads leave.
  auto ready = [area] {
    return area->first != nullptr && !area->borrowed &&
           (area->lent == 0 || area->active < area->allowed + area->waiting);
  };
  while (!ready() && area->allowed != 0) {
    ++area->sleeping;
    if (timed) {
      qth::pthread_deadline_t until{area->deadline + 1, 0};
      qth::pthread_cond_timedwait(&area->condition, &area->mutex, &until);
      Woke(area);
      if (!ready() && BSS1_GetTime(nullptr) >= area->deadline) {
        result = -1;
        break;
      }
    } else {
      qth::pthread_cond_wait(&area->condition, &area->mutex);
      Woke(area);
    }
  }
  if (result == 0 && ready()) {
    QueueElement* taken = area->first;
    area->first = taken->next;
    if (area->first == nullptr) area->last = nullptr;
    taken->next = nullptr;
    --area->queued;
    if (++area->active > area->highest_active) area->highest_active = area->active;
    if (area->first && area->active < area->threads) {
      wake_another = TakeWake(area);
    } else if (area->first && area->active >= area->threads && HasRoom(area)) {
      SpawnLocked(area);
    }
    *element = taken;
    result = 1;
  }
  if (timed) area->deadline = 0;
  qth::pthread_mutex_unlock(&area->mutex);
  // Signalled once the mutex is let go: the woken thread does not find it still held.
  if (wake_another) qth::pthread_cond_signal(&area->condition);
  return result;
}

QWB1_stc_t Spawn(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  QWB1_stc_t status = SpawnLocked(area);
  qth::pthread_mutex_unlock(&area->mutex);
  return status;
}

bool QueueEmpty(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  bool empty = area->first == nullptr;
  qth::pthread_mutex_unlock(&area->mutex);
  return empty;
}

QWB1_stc_t HandOver(QueueArea* area, ElementHandler handler, void* context, void* data,
                    uint32_t parameter) {
  qth::pthread_mutex_lock(&area->mutex);
  bool idle = area->allowed != 0 && area->first == nullptr && area->active == 0 && !area->borrowed;
  if (idle) {
    area->borrowed = true;
    if (++area->active > area->highest_active) area->highest_active = area->active;
  }
  qth::pthread_mutex_unlock(&area->mutex);
  if (!idle) return Queue(area, context, data, parameter);
  QueueElement element{nullptr, context, data, parameter};
  handler(area, &element);
  qth::pthread_mutex_lock(&area->mutex);
  area->borrowed = false;
  --area->active;
  // What was queued meanwhile waited for this caller: the area's thread takes it now.
  bool queued = area->first != nullptr;
  qth::pthread_mutex_unlock(&area->mutex);
  if (queued) qth::pthread_cond_signal(&area->condition);
  return QWB1_STC_OK;
}

bool Lend(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  // Threads in an outside wait leave their places, to lent callers as to the area's own.
  bool lent = area->allowed != 0 && area->first == nullptr && !area->borrowed &&
              area->active < area->allowed + area->waiting;
  if (lent) {
    ++area->lent;
    if (++area->active > area->highest_active) area->highest_active = area->active;
  }
  qth::pthread_mutex_unlock(&area->mutex);
  return lent;
}

void Repay(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  --area->lent;
  --area->active;
  bool queued = area->first != nullptr;
  bool stopped = area->allowed == 0;  // someone may wait for the area's last user
  // Woken under the mutex: the last user's waiter may destroy the area once it sees it.
  if (stopped) {
    qth::pthread_cond_broadcast(&area->condition);
  } else if (queued) {
    qth::pthread_cond_signal(&area->condition);
  }
  qth::pthread_mutex_unlock(&area->mutex);
}

bool BeginOutsideWait(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  bool admitted = false, wake = false;
  if (area->waiting < area->wait_limit) {
    ++area->waiting;
    admitted = true;
    if (area->active >= area->threads) SpawnLocked(area);
    // A sleeper held back by lent places may take what is queued now.
    wake = area->lent != 0 && area->first != nullptr;
  }
  qth::pthread_mutex_unlock(&area->mutex);
  if (wake) qth::pthread_cond_signal(&area->condition);
  return admitted;
}

void EndOutsideWait(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  --area->waiting;
  qth::pthread_mutex_unlock(&area->mutex);
}

OutsideWait::OutsideWait(QueueArea* area) : area_(area) {
  if (area == nullptr) {
    admitted_ = true;
    return;
  }
  admitted_ = counted_ = BeginOutsideWait(area);
}

OutsideWait::~OutsideWait() {
  if (counted_) EndOutsideWait(area_);
}

void StopArea(QueueArea* area) {
  qth::pthread_mutex_lock(&area->mutex);
  area->allowed = 0;
  qth::pthread_mutex_unlock(&area->mutex);
  qth::pthread_cond_broadcast(&area->condition);
}

void DestroyArea(QueueArea* area) {
  for (QueueElement* list : {area->free, area->first}) {
    while (list) {
      QueueElement* next = list->next;
      if (!InStock(area, list)) free(list);
      list = next;
    }
  }
  qth::pthread_cond_destroy(&area->condition);
  qth::pthread_mutex_destroy(&area->mutex);
  area->~QueueArea();
  free(area);
}

}  // namespace qwb
