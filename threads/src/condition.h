// The condition block behind a pthread_cond_t: its own first-in, first-out
// queue of waiters, each woken through its thread's wake-up event.
#pragma once

#include <atomic>
#include <mutex>

#include "qth/pthread.h"

namespace qth::detail {

struct QTHT_tcb_t;

struct WaiterNode {
  WaiterNode* next;      // also the link of a signaller's list of nodes to wake
  WaiterNode* previous;  // also the link of the spare list
  pthread_t thread;      // 0 once a signaller has taken the node off the queue
  // A signaller took the node and sets the waiter's event after letting the guard go;
  // cleared once the event is set. The waiter keeps the node until then.
  std::atomic<bool> waking{false};
  QTHT_tcb_t* waiter = nullptr;  // the signaller's hold, while waking
};

struct QTHT_CAB {
  WaiterNode queue;  // header: queue.next oldest, queue.previous newest; itself when empty
  pthread_cond_t handle = 0;
  std::mutex guard;  // guards the queue, the bound mutex and the spare list
  pthread_mutex_t* bound = nullptr;  // the mutex the current waiters passed
  WaiterNode* spare = nullptr;
  WaiterNode first_spare{};  // so that a lone waiter needs no allocation
  // Destroyed while waiters were queued: signals still reach them, nothing new may wait,
  // and the last waiter to leave destroys the handle.
  bool destroyed = false;
  bool handle_destroyed = false;

  QTHT_CAB() : queue{&queue, &queue, 0} {}
  bool Empty() const { return queue.next == &queue; }
};

// Class destructor: frees the block and its spare nodes.
void QTHT_FreeCAB(void* block);

}  // namespace qth::detail
