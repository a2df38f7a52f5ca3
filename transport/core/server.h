// The server object, its listen set and cancel record, and the wait blocks
// through which a thread waits on many bindings across wait vectors.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "endpoints.h"

namespace qtr {

struct WaitBlock;

// The listener's wake-up: who waits, and why it was woken.
struct CancelRecord {
  Lock* lock;                          // the server's lock
  WaitBlock* waiter;                   // the wait in progress, or none
  std::atomic<QTR1_stc_t> wake;        // 0, NOTREADY (new work) or OPERATIONCANCELLED
};

// A binding waited on, with the events of interest (1 receive, 2 send).
struct ListenEntry {
  BCB* binding;
  uint32_t mask;
};

// What one listen call fills and hands to its caller: the events, the circuits they name
// (held until the same caller's next listen), the wait's results and the cancel record
// through which the listen is woken. A server's listens share one context, unless several
// threads may listen at once (QTR1_ServerListeners): the first thread to listen then keeps
// the shared one, and each other thread has its own.
struct ListenContext {
  ListenContext* next;
  std::thread::id owner;  // of the shared context: none while one thread listens at a time
  CancelRecord own_cancel;
  CancelRecord* cancel;  // own_cancel, or the server's for the shared context
  QTR1_event_t* events;
  CCB** held;  // circuits the event list names
  QTR1_wresult_t* results;
  ListenEntry* waited;  // the listen set as the wait found it, with the results' allocation
  uint32_t event_count;
  uint32_t held_count;
  uint32_t event_capacity;
  uint32_t result_capacity;
  uint32_t ignore;
  bool active;  // inside QTR1_ServerListen
  // A thread's own context takes each buffer it receives into from the pool (the reserve
  // is the shared context's), and lets go of them at its next listen; a buffer left over
  // by a receive that found nothing is kept for the next one.
  QTR1_buffer_t* spare;
};

struct Notification {
  Notification* next;
  BCB* binding;
  CCB* circuit;
  uint32_t kind;                       // 32 bind ready or 64 call ready
};

}  // namespace qtr

struct QTR1_server_s {
  qtr::Lock lock;
  qtr::Notification* notifications;    // newest first
  qtr::Notification* free_notifications;
  qtr::BCB* pending;                   // bindings not yet in the listen set
  QTR1_pool_t* pool;
  qtr::CancelRecord cancel;
  qtr::ListenEntry* listen;
  qtr::CCB* closed;                    // circuits whose closing event is due
  uint32_t listen_count;
  uint32_t listen_capacity;
  uint32_t config;
  uint32_t receive_limit;  // most datagrams one listen reads; 0: all waiting
  qtr::ListenContext shared;  // the listens' context, one thread at a time (see owner)
  // Several threads listening at once, each in its own context (newest first, at most
  // kMaxListenContexts); a cancel that found none of them listening ends the next listen.
  bool per_thread;
  bool cancel_pending;
  uint32_t context_count;
  qtr::ListenContext* contexts;
  // The binding a call of the server is connecting while the lock is given up; a cancel
  // shuts it, so that a handshake with a stalled peer does not outlast the server's end.
  qtr::BCB* connecting;
};

namespace qtr {

using Server = QTR1_server_s;

// One wait vector's share of a wait.
struct WorkArea {
  WorkArea* next_in_use;
  const QTR1_wvt_t* wvt;
  QTR1_wentry_t* entries;
  void* private_data;
  uint32_t mask_union;
  uint32_t count;
  bool in_use;
};

struct WaitBlock : QTR1_wb_t {
  SDB* sdb;  // the process's, which the block's waits size themselves by
  WaitBlock* free_next;
  // The areas of the current (or last) wait, and the only ones marked in use.
  WorkArea* in_use;
  uint8_t* data;                       // data area (separately allocated)
  size_t data_capacity;
  // Asynchronous only because a listening binding takes part: one wait vector, which may
  // run the wait in the waiting thread when it can be woken there (QTR1_WB_WAKEABLE).
  bool listening_only;
  // A listening binding takes part, over one wait vector or several.
  bool listening;
  // The area of a listener's wait that runs in the waiting thread and that its wakers
  // reach (WakeListener) and, beside other vectors' asynchronous waits, their posts
  // (post_wakes_waiter), or none. Set before the waiter is known to either, cleared after.
  WorkArea* home;
  WorkArea areas[kMaxWaitVectors];
};

// Listen set of a server; the caller holds the server lock.
QTR1_stc_t Invite(Server* server, BCB* bcb);
QTR1_stc_t EndListen(Server* server, BCB* bcb);

// Wakes the server's listeners with the given wake status; the caller holds
// the server lock. New work and changes of the listen set wake every listen in
// progress; a cancel ends each of them, or the next listen when none is in progress.
void WakeListener(Server* server, QTR1_stc_t wake);

// A wait over bindings; the caller holds no lock.
QTR1_stc_t WaitOpen(WaitBlock** out, const ListenEntry* entries, uint32_t count);
QTR1_stc_t Wait(WaitBlock* block, QTR1_wresult_t* results, uint32_t* count, uint32_t timeout,
                CancelRecord* cancel);
QTR1_stc_t WaitClose(WaitBlock* block);

// Receives one message from a binding (on a circuit when *ccb is given);
// the caller holds the binding's lock.
QTR1_stc_t ReceiveOn(BCB* bcb, CCB** ccb, void* buffer, uint32_t* length);

// Puts a closed circuit on its owner's closed list with one use. The
// binding's lock (the owner's) is held.
void QueueClosed(CCB* ccb);

}  // namespace qtr
