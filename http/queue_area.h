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
  int32_t deadline;         // seconds; 0 when no timed wait is running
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
// Called by a thread about to wait on something outside the server (a peer that reads
// slowly, a logon, an upstream): when no other thread of the area is free, one more is
// started (within the allowed count), so that the work queued behind does not wait too.
void SpareThread(QueueArea* area);
// Sets the allowed thread count to 0 and wakes every thread.
void StopArea(QueueArea* area);
// Frees an area that no thread uses any more (its element memory included).
void DestroyArea(QueueArea* area);

}  // namespace qwb
