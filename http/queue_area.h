// Thread queue areas: a work queue with a pool of threads that all run one function,
// growing on demand up to an allowed number of threads.
#pragma once

#include <cstdint>

#include "qth/pthread.h"
#include "qwb/qwb.h"

namespace qwb {

struct ServerBlock;

struct QueueElement {
  QueueElement* next;
  void* context;
  void* data;
  uint32_t parameter;
};

struct QueueArea;
typedef void (*AreaFunction)(QueueArea* area);
// The work done for one element, by an area whose elements are handled one at a time.
typedef void (*ElementHandler)(QueueArea* area, QueueElement* element);

struct QueueArea {
  QueueArea* next;          // next area of the server block
  ServerBlock* server;
  QueueElement* first;
  QueueElement* last;
  QueueElement* free;
  AreaFunction function;
  void* context;
  const char* name;         // stored at the end of the block
  qth::pthread_mutex_t mutex;
  qth::pthread_cond_t condition;
  const qth::pthread_attr_t* attributes;
  uint32_t queued, highest_queued;
  uint32_t active, highest_active;
  uint32_t threads, allowed;
  uint32_t waiting;         // threads in an outside wait (they do not count against allowed)
  uint32_t wait_limit;      // most threads in an outside wait at once; 0 admits none
  int32_t deadline;         // seconds; 0 when no timed wait is running
  uint32_t sleeping;        // threads waiting on the condition in Dequeue
  uint32_t wakes_pending;   // signals given to sleepers that have not yet looked at the queue
  bool borrowed;            // a caller handles an element in place of the area's thread
  uint32_t lent;            // elements served by callers outside the area (counted in active)
  uint32_t block_size;
};

// Creates an area and links it first in the server block's list (the server block may be
// null for areas outside one). No thread is started.
QWB1_stc_t InitArea(ServerBlock* server, QueueArea** area, AreaFunction function, void* context,
                    uint32_t allowed, const char* name, const qth::pthread_attr_t* attributes);
QWB1_stc_t Queue(QueueArea* area, void* context, void* data, uint32_t parameter);
// 1 with the next element, 0 when the area stops, -1 when the time-out passed. The element
// the caller held (in *element) goes back to the area first.
int Dequeue(QueueArea* area, QueueElement** element, uint32_t timeout);
QWB1_stc_t Spawn(QueueArea* area);
// Whether no element waits in the area.
bool QueueEmpty(QueueArea* area);
// Hands an element to an area whose elements are handled one at a time and in order.
// When the area is idle (nothing queued, no element being worked on) the caller handles
// the element at once, in place of the area's thread, which sleeps on: no thread switch
// where nothing waits. Otherwise the element is queued behind the others. While the
// caller handles it, the area's threads take nothing, so the order holds.
QWB1_stc_t HandOver(QueueArea* area, ElementHandler handler, void* context, void* data,
                    uint32_t parameter);
// Lends the area's place to a caller that serves one element itself (a request on the
// thread that parsed it): only while nothing waits in the area and fewer than the allowed
// number are active, so the area's limit holds for both kinds of thread. False: queue it.
bool Lend(QueueArea* area);
// The caller has served what it was lent the place for; what queued meanwhile is taken up.
void Repay(QueueArea* area);
// Held by a thread of the area while it waits on something outside the server (a logon
// check, an upstream, a peer that reads slowly). While admitted, the thread does not count
// against the area's allowed threads: when no other thread is free one more is started,
// so the work queued behind is served even when every allowed thread waits. At most the
// area's wait limit are admitted at once; a wait beyond it is not admitted, and the
// caller refuses the work rather than hold a thread the queue needs.
// Admits a wait when the limit allows (true), and then ends it.
bool BeginOutsideWait(QueueArea* area);
void EndOutsideWait(QueueArea* area);
class OutsideWait {
 public:
  explicit OutsideWait(QueueArea* area);  // no area: nothing to spare, admitted
  ~OutsideWait();
  OutsideWait(const OutsideWait&) = delete;
  OutsideWait& operator=(const OutsideWait&) = delete;
  bool admitted() const { return admitted_; }

 private:
  QueueArea* area_;
  bool admitted_ = false;
  bool counted_ = false;
};
// Sets the allowed thread count to 0 and wakes every thread.
void StopArea(QueueArea* area);
// Frees an area that no thread uses any more (its element memory included).
void DestroyArea(QueueArea* area);

}  // namespace qwb
