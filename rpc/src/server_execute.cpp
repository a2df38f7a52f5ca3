// Call execution: the call queue and call tasks, the activity check through
// the who-are-you callback, the stub call with its fault branch, kept and
// fragmented replies, rejects, and the server call handle operations.
#include <sys/resource.h>

#include <cstring>
#include <mutex>

#include "auth.h"
#include "client.h"
#include "packet_header.h"
#include "qfn/bytes.h"
#include "server.h"

struct conv__client_epv_t {
  void (*who_are_you)(handle_t, const uuid__t*, uint32_t, uint32_t*, status__t*);
};

namespace qrp {

namespace {

// How often an idle call task looks for activities to age.
constexpr int32_t kIdleAgeingSeconds = 5;

// The server's threads. The thread that listens reads the datagrams and dispatches them;
// calls go to the call queue. When the queue holds a call it may run, the listener takes
// the first itself: its reply leaves from this thread, and the listening waits for it.
// Should the call last (kListenerHandOff), an idle thread that watches it takes the
// listening over, so that pings, acks and other senders' calls are still read: no call,
// nor a sender holding one in a callback, keeps the server deaf for longer. The other
// threads run queued calls, or sleep until they are wanted. At most max_calls calls run at
// once, on at most max_calls + 1 threads (the listener among them).

// How long a call may keep the listening from its socket.
constexpr uint32_t kListenerHandOffNanos = 10 * 1000 * 1000;

// Extra listeners. On a server of UDP sockets only, when the holder's listens keep coming back soon
// (kBacklogStreak listens in a row, each within kWaitingNanos: the senders keep it busy) with
// datagrams of more than one activity, other threads listen beside it, each in a receive of its
// own, and run the calls they read themselves. One activity's datagrams are handled one at a time
// under its lock, in the order they came: the bursts of fragments of one sender's calls keep the
// holder busy too, but spread over several threads they would only wait for each other at that
// lock. The kernel hands each datagram to the listener that has waited longest, and runs it beside
// the sender that woke it, rather than waking the thread that has only just answered. An extra
// listener goes back to sleep after a listen that waited kExtraIdleNanos or longer, and when it may
// run on one CPU only (it looks every kCpuCheckListens listens): there listeners could only take
// turns, and the holder listens alone, as it does while the senders are quiet. So it does where the
// CPUs are all busy: a backlog the holder finds after it was made to wait for a CPU comes from the
// machine's load, not from the senders, and extra threads would only queue for the CPUs and for the
// server's locks, where one that is made to wait holds up the others. An extra listener that is
// made to wait for a CPU leaves too (it looks every kPreemptCheckListens listens).
constexpr uint64_t kWaitingNanos = 50 * 1000;
constexpr uint32_t kBacklogStreak = 16;
constexpr uint64_t kExtraIdleNanos = 200 * 1000;
constexpr uint32_t kCpuCheckListens = 64;
constexpr uint32_t kPreemptCheckListens = 8;

bool NotBefore(const BSS1_Time& a, const BSS1_Time& b) {
  return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanoseconds >= b.nanoseconds;
}

// Claims sleepers for the listening, if nobody holds it, for a watcher of a listener's
// call, if none watches, and for the queued calls that may start; starts threads for what
// no sleeper takes. Call mutex held. Returns how many sleepers to signal once the mutex is
// let go, and in *start how many threads to start.
uint32_t ClaimHelpers(ServerPAB* s, uint32_t* start) {
  RAS1_DECLARE("QRP");
  uint32_t active = s->active.load();
  uint32_t pending = s->pending.load();
  uint32_t room = s->max_calls > active ? s->max_calls - active : 0;
  uint32_t wanted = (s->listener_taken ? 0u : 1u) + (pending < room ? pending : room);
  // A sleeper that already watches stays asleep; else one comes to watch.
  if (s->listener_running && !s->watcher && wanted == 0) wanted = 1;
  uint32_t signals = wanted < s->idle ? wanted : s->idle;
  s->idle -= signals;
  s->wakes += signals;
  *start = 0;
  while (wanted > signals + *start && s->tasks < s->max_calls) {
    ++s->tasks;
    ++*start;
    RAS1_TRACE(RAS1_FLOW, "Adding call task %u of %u\n", s->tasks, s->max_calls);
  }
  return signals;
}

void SendHelpers(ServerPAB* s, uint32_t signals, uint32_t start) {
  while (signals-- > 0) qth::pthread_cond_signal(&s->call_condition);
  while (start-- > 0) AddCallTask(0);
}

// The call a thread's listen read and that the thread runs itself once the listen is
// over (several listeners, see SetupCall). Of the default model, not initial-exec: the
// library is also loaded later with a module that needs it, and a library with initial-exec
// words takes all its thread-local data (about 2.7 KB here) from the little static space
// left at start, which it does not fit.
thread_local Activity* read_here = nullptr;

// Counts one more running call unless max_calls run already.
bool ReserveCall(ServerPAB* s) {
  uint32_t running = s->active.load();
  while (running < s->max_calls)
    if (s->active.compare_exchange_weak(running, running + 1)) return true;
  return false;
}

// Takes the first queued call for a thread that reserved it; call mutex held.
Activity* TakeReserved(ServerPAB* s) {
  CallRecord* r = s->queue_first;
  RemoveFromQueue(s, r);
  --s->pending;
  Activity* a = r->activity;
  a->state = kStateWorking;
  return a;
}

// Runs a call of this thread: a fault that escapes it ends the thread's part in the listen.
bool RunCall(Activity* call, status__t* escaped) {
  ServerPAB* s = ServerBlock();
  *escaped = PFM1_Run([&] { Execute(call, 0); });
  --s->active;
  return *escaped == 0;
}

// Whether this thread may run on more than one CPU: on one, a second listener could only
// take turns with the first.
bool SeveralCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

// SeveralCpus as this thread last found it, looked at again every kCpuCheckListens asks:
// the holder asks at every backlog it finds, which on one CPU comes every few calls, and
// each look is a system call.
bool SeveralCpusLately() {
  thread_local uint32_t asks = 0;
  thread_local bool several = true;
  if (asks++ % kCpuCheckListens == 0) several = SeveralCpus();
  return several;
}

// Whether this thread was made to wait for a CPU (an involuntary switch) since it last
// asked; false at its first ask.
bool PreemptedSinceLastAsked() {
  thread_local long last = -1;
  rusage usage{};
  if (getrusage(RUSAGE_THREAD, &usage) != 0) return false;
  const bool preempted = last >= 0 && usage.ru_nivcsw != last;
  last = usage.ru_nivcsw;
  return preempted;
}

// The holder's listens keep finding a datagram waiting: one more thread listens beside
// it, a sleeper or a new one, up to the thread limit. Call mutex held; it is let go for
// the signal or the start.
void WantExtraListener(ServerPAB* s) {
  RAS1_DECLARE("QRP");
  if (s->listeners + s->extra_wanted >= s->max_calls || !SeveralCpusLately() ||
      PreemptedSinceLastAsked())
    return;
  bool signal = false, start = false;
  if (s->idle > 0) {
    --s->idle;
    ++s->wakes;
    signal = true;
  } else if (s->tasks < s->max_calls) {
    ++s->tasks;
    start = true;
    RAS1_TRACE(RAS1_FLOW, "Adding call task %u of %u\n", s->tasks, s->max_calls);
  } else {
    return;
  }
  ++s->extra_wanted;
  UnlockCall(s);
  SendHelpers(s, signal ? 1 : 0, start ? 1 : 0);
  LockCall(s);
}

// An extra listener's turn: it listens and runs the calls it reads itself, without the
// call mutex, until a listen waits kExtraIdleNanos (the backlog is gone), calls wait in
// the queue, or the thread may run on one CPU only. Call mutex held on entry and on
// return; false when the listen ends (a failure or the shutdown, or a fault that escaped
// a call).
bool ExtraListener(ServerPAB* s, status__t* escaped, status__t* listen_fault) {
  RAS1_DECLARE("QRP");
  ++s->listeners;
  RAS1_TRACE(RAS1_FLOW, "Extra listener joins, %u listening beside the holder\n",
             s->listeners.load());
  UnlockCall(s);
  PreemptedSinceLastAsked();  // counted from here
  bool going = true;
  for (uint32_t listens = 1; s->shutdown.load() == 0; ++listens) {
    uint64_t waited = 0;
    *listen_fault = PFM1_Run([&] { going = ListenOnce(s, &waited); });
    if (*listen_fault != 0) going = false;
    Activity* call = read_here;
    read_here = nullptr;
    if (call != nullptr && !RunCall(call, escaped)) break;
    if (!going || waited >= kExtraIdleNanos || s->pending.load() != 0 ||
        (listens % kCpuCheckListens == 0 && !SeveralCpus()) ||
        (listens % kPreemptCheckListens == 0 && PreemptedSinceLastAsked()))
      break;
  }
  LockCall(s);
  if (--s->listeners == 0) s->extras_left_at.store(SteadyNanos());
  RAS1_TRACE(RAS1_FLOW, "Extra listener leaves, %u stay\n", s->listeners.load());
  if (*escaped != 0) return false;
  if (!going) {
    if (*listen_fault != 0)
      RAS1_TRACE(RAS1_ERROR, "Exiting, caught %08lX\n", static_cast<unsigned long>(*listen_fault));
    EndCallTasks(s, 1);
    return false;
  }
  return true;
}

void CallManager() {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  LockCall(s);
  status__t escaped = 0;
  status__t listen_fault = 0;
  bool holding = false;  // this thread holds the listening
  uint32_t streak = 0;   // the holder's listens in a row that found a datagram waiting
  ListenSenders senders{};  // of the datagrams of that streak
  for (;;) {
    if (s->shutdown.load() != 0) break;
    if (!holding && !s->listener_taken) {
      s->listener_taken = 1;
      holding = true;
    } else if (!holding && s->extra_wanted > 0 && s->queue_first == nullptr) {
      --s->extra_wanted;
      if (!ExtraListener(s, &escaped, &listen_fault)) break;
      continue;
    }
    Activity* call = nullptr;
    uint32_t turn = 0;
    if (holding) {
      UnlockCall(s);
      bool going = true;
      uint64_t waited = 0;
      listen_fault = PFM1_Run([&] { going = ListenOnce(s, &waited, &senders); });
      call = read_here;
      read_here = nullptr;
      LockCall(s);
      if (listen_fault != 0 || !going) {
        if (call != nullptr) --s->active;
        if (listen_fault != 0)
          RAS1_TRACE(RAS1_ERROR, "Exiting, caught %08lX\n",
                     static_cast<unsigned long>(listen_fault));
        EndCallTasks(s, 1);
        break;
      }
      if (s->several) {
        if (waited < kWaitingNanos) {
          ++streak;
        } else {
          streak = 0;
          senders.mixed = false;
        }
        if (streak >= kBacklogStreak) {
          if (senders.mixed) WantExtraListener(s);
          streak = 0;
          senders.mixed = false;
        }
      }
      if (call == nullptr) {
        if (s->queue_first == nullptr || !ReserveCall(s)) continue;
        call = TakeReserved(s);
      }
      // A call for this thread: the listening waits for it, or is taken over.
      s->listener_running = 1;
      turn = ++s->listener_turn;
      BSS1_GetTime(&s->listener_since);
    } else if (s->queue_first != nullptr && ReserveCall(s)) {
      call = TakeReserved(s);
    }
    if (call != nullptr) {
      uint32_t start = 0;
      uint32_t signals = ClaimHelpers(s, &start);
      UnlockCall(s);
      SendHelpers(s, signals, start);
      escaped = PFM1_Run([&] { Execute(call, 0); });
      LockCall(s);
      --s->active;
      if (holding) {
        if (s->listener_running && s->listener_turn == turn) {
          s->listener_running = 0;  // back to the socket
        } else {
          holding = false;  // a watcher took the listening over
        }
      }
      if (escaped != 0) break;
      continue;
    }
    // A listener's call is watched by one sleeper, which takes the listening over when
    // the call lasts. An idle server still ages its activities: replies that nobody
    // acknowledges are released after their time even when no call comes to start an
    // ageing pass.
    bool watching = s->listener_running && !s->watcher;
    BSS1_Time deadline{};
    if (watching) {
      s->watcher = 1;
      deadline = Later(s->listener_since, kListenerHandOffNanos);
    } else {
      BSS1_GetTime(&deadline);
      deadline.seconds += kIdleAgeingSeconds;
    }
    ++s->idle;
    s->flags &= ~kFlagCallMutex;
    int waited = qth::pthread_cond_timedwait(&s->call_condition, &s->call_mutex, &deadline);
    s->flags |= kFlagCallMutex;
    // A claimed sleeper's place was taken from the idle count by its claimer.
    if (s->wakes > 0) {
      --s->wakes;
    } else {
      --s->idle;
    }
    if (watching) {
      s->watcher = 0;
      BSS1_Time now{};
      BSS1_GetTime(&now);
      if (s->listener_running && s->shutdown.load() == 0 &&
          NotBefore(now, Later(s->listener_since, kListenerHandOffNanos))) {
        RAS1_TRACE(RAS1_FLOW, "Listening taken over from a call running since %ld.%09lu\n",
                   static_cast<long>(s->listener_since.seconds),
                   static_cast<unsigned long>(s->listener_since.nanoseconds));
        s->listener_running = 0;
        ++s->listener_turn;
        holding = true;
      }
      continue;
    }
    if (waited != 0 && s->queue_first == nullptr && s->shutdown.load() == 0) {
      UnlockCall(s);
      // A limit of 1 keeps the normal ageing times and visits every group while no
      // work turns up; each pass that did some goes on from where it stopped.
      while (AgeActivities(Now(), 1)) {
      }
      LockCall(s);
    }
  }
  if (holding) {
    s->listener_taken = 0;
    s->listener_running = 0;
  }
  // The threads that listen may not know of the end yet: they are cancelled. The binding
  // stays while any thread of the listen runs.
  bool cancel = s->listener_taken != 0 || s->listeners != 0;
  UnlockCall(s);
  if (cancel) QTR1_ServerCancel(s->binding);
  if (escaped != 0) PFM1__Raise(escaped);
  if (listen_fault != 0 && !QRPR0_TerminationFault(listen_fault)) PFM1__Raise(listen_fault);
}

void CallTask(void*) {
  ServerPAB* s = ServerBlock();
  status__t fault = PFM1_Run([] { CallManager(); });
  LockCall(s);
  if (--s->tasks == 0) qth::pthread_cond_signal(&s->call_condition);
  UnlockCall(s);
  if (fault != 0) PFM1__Raise(fault);
}

bool InqObjectType(const uuid__t* object, uuid__t* type) {
  ServerPAB* s = ServerBlock();
  *type = uuid__nil;
  if (uuid__equal(object, &uuid__nil)) return false;
  bool found = false;
  for (uint32_t i = 0; i < s->object_count; ++i) {
    if (uuid__equal(&s->objects[i].object, object)) {
      *type = s->objects[i].type;
      found = true;
    }
  }
  return found;
}

const void* FindManager(const ManagerEntry* list, const uuid__t* type) {
  const void* found = nullptr;
  for (const ManagerEntry* m = list; m; m = m->next)
    if (uuid__equal(&m->type, type)) found = m->epv;
  return found;
}

uint8_t SetQuitable(Activity* a, uint8_t mark, qth::pthread_t* task) {
  CallRecord* r = a->call;
  uint8_t result = 0;
  if (mark) {
    r->quitable_task = QRPT0_TaskHandle();
  } else {
    result = 0xFF;
    if (task) *task = r->quitable == 0xFF ? r->quitable_task : 0;
  }
  r->quitable = mark;
  return result;
}

// Sends a fault answer with the status from the offered buffer.
void SendFault(QTR1_ccb_t* circuit, uint8_t* packet, status__t status) {
  packet[hdr::kType] = hdr::kFault;
  hdr::SetU16(packet, hdr::kBodyLength, 4);
  QRPR0_SetPacketStatus(packet, status);
  QRPR0_Send(circuit, packet, nullptr);
}

}  // namespace

BSS1_Time Later(BSS1_Time t, uint32_t nanos) {
  uint64_t sum = uint64_t{t.nanoseconds} + nanos;
  t.seconds += static_cast<int32_t>(sum / 1000000000u);
  t.nanoseconds = static_cast<uint32_t>(sum % 1000000000u);
  return t;
}

void RemoveFromQueue(ServerPAB* s, CallRecord* r) {
  if (r->previous) {
    r->previous->next = r->next;
  } else {
    s->queue_first = r->next;
  }
  if (r->next) {
    r->next->previous = r->previous;
  } else {
    s->queue_last = r->previous;
  }
  r->next = r->previous = nullptr;
}

ServerHandle MakeHandle(Activity* a) {
  ServerHandle h{};
  h.data_offset = QRP_PACKET_HEADER;
  if (a->call && a->call->circuit && a->call->circuit->address)
    memcpy(&h.family, a->call->circuit->address, sizeof h.family);
  h.magic = QRPS_HANDLE_MAGIC;
  h.activity = a;
  return h;
}

void AddCallTask(uint8_t inline_flag) {
  if (inline_flag) {
    CallManager();
  } else {
    QRPR0_CreateTask(CallTask, "call task", nullptr);
  }
}

void SetupCall(Activity* a, uint8_t inline_flag) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  if (!inline_flag) {
    // The queueing takes no time worth a second clock read: the ageing pass below uses
    // the same second.
    const uint32_t now = Now();
    a->last_time = now;
    // With several listeners the thread that read the call runs it once its listen is
    // over, unless max_calls run already or calls wait before it.
    if (s->several && read_here == nullptr && s->pending.load() == 0 && ReserveCall(s)) {
      read_here = a;
      AgeActivities(now, 0);
      return;
    }
    // Only a listening thread dispatches to the queue: once its pass is over it runs the
    // first call itself or finds threads for them (CallManager).
    LockCall(s);
    CallRecord* r = a->call;
    r->next = nullptr;
    r->previous = s->queue_last;
    if (s->queue_last) {
      s->queue_last->next = r;
    } else {
      s->queue_first = r;
    }
    s->queue_last = r;
    a->state = kStateQueued;
    ++s->pending;
    if ((RAS1_Sync(&RAS1__EPB_) & 0x09) == 0x09)
      RAS1_Printf(&RAS1__EPB_, __LINE__,
                  "Queued %04X: Active=%lu, Pending=%lu, Tasks=%lu, MaxCalls=%lu\n", a->hint,
                  static_cast<unsigned long>(s->active), static_cast<unsigned long>(s->pending),
                  static_cast<unsigned long>(s->tasks), static_cast<unsigned long>(s->max_calls));
    // A call that ended meanwhile saw no queued call: the first one is this thread's.
    if (s->several && read_here == nullptr && ReserveCall(s)) read_here = TakeReserved(s);
    UnlockCall(s);
    AgeActivities(now, 0);
    return;
  }
  Execute(a, inline_flag);
  AgeActivities(Now(), 0);
}

void Execute(Activity* a, uint8_t inline_flag) {
  RAS1_DECLARE("QRP");
  ServerPAB* s = ServerBlock();
  CallRecord* r = a->call;
  uint8_t* h = r->request->data;
  bool maybe = (hdr::Flags(h) & hdr::kMaybe) != 0;
  bool idempotent = (hdr::Flags(h) & hdr::kIdempotent) != 0;
  bool check = !idempotent && r->client_sequence == -1;
  uuid__t iface = hdr::GetUUID(h, hdr::kInterface);
  if ((s->flags & kFlagTestConv) && hdr::Sequence(h) > 5 && !uuid__equal(&iface, &conv__if_spec.id))
    check = true;
  ServerHandle handle = MakeHandle(a);
  uint16_t opnum = hdr::U16(h, hdr::kOpnum);
  bool reply = true;
  status__t fault = 0;
  alignas(8) uint8_t offered[1024];
  uint8_t* out = offered;
  uint32_t out_length = 0;
  uint8_t must_free = 0;
  uint8_t type = hdr::kResponse;
  bool fragmented = false;
  bool deferred = false;  // no callback could start: the request waits for its retransmission

  if (inline_flag && !idempotent) {
    QRPS0_SendRejection(&RAS1__EPB_, __LINE__, r->circuit, QRP1_STC_PROTO_ERROR, h);
    reply = false;
  } else if (check) {
    status__t st = 0;
    if (uuid__equal(&a->uuid, QRPR0_GetActivity())) {
      r->client_sequence = a->sequence;
    } else if (h[hdr::kAuthProto] == 0 &&
               !s->callbacks.Enter(r->circuit->address, r->circuit->address_length,
                                   CallbackLimit(s))) {
      // A callback to this sender is already waiting, or the callbacks have
      // taken their share of the call tasks: the request is dropped unanswered
      // and its client's retransmission is taken as new.
      RAS1_TRACE(RAS1_FLOW, "client-%04X: callback deferred, seq=%lu, waiting=%lu\n", a->hint,
                 static_cast<unsigned long>(a->sequence),
                 static_cast<unsigned long>(s->callbacks.Waiting()));
      deferred = true;
      reply = false;
    } else {
      RAS1_TRACE(RAS1_FLOW, "client-%04X; authenticating activity, seq=%lu, int=%s, op=%lu\n",
                 a->hint, static_cast<unsigned long>(a->sequence), QRPR0_UUID2String(&iface),
                 static_cast<unsigned long>(opnum));
      uint32_t protocol = h[hdr::kAuthProto];
      // A fault becomes the status; a status set inside stays when none came.
      status__t raised = PFM1_Run([&] {
        SetQuitable(a, 0xFF, nullptr);
        if (protocol != 0) {
          AuthRoutine routine = FindAuthRoutine(protocol);
          if (routine == nullptr) {
            st = QRP1_STC_INVALID_AUTH_TYPE;
            return;
          }
          ServerHandle second = MakeHandle(a);
          uint32_t sequence = 0;
          AuthObject* object = routine(&second, &a->uuid, s->boot_time, &sequence, &st);
          if (st != 0) {
            if (object) object->vector->release(object);
            return;
          }
          // An activity confirmed again keeps the object its requests are
          // already sealed with.
          if (r->auth == nullptr) {
            r->auth = object;
          } else if (object && object != r->auth) {
            object->vector->release(object);
          }
          r->client_sequence = static_cast<int32_t>(sequence);
          return;
        }
        status__t bst = 0;
        handle_t binding = rpc__bind(&uuid__nil, r->circuit->address,
                                     r->circuit->address_length, &bst);
        if (binding == nullptr) {
          st = bst;
          return;
        }
        // The sender may never answer: the callback has a short limit of its
        // own, not the long contact time of a call.
        BoundCallbackWait(binding, s->callback_timeout);
        uint32_t sequence = 0;
        status__t cst = PFM1_Run([&] {
          static_cast<const conv__client_epv_t*>(s->conv_client_epv)
              ->who_are_you(binding, &a->uuid, s->boot_time, &sequence, &st);
        });
        rpc__free_handle(binding, &bst);
        if (cst != 0) PFM1__Raise(cst);
        if (st == 0) r->client_sequence = static_cast<int32_t>(sequence);
      });
      if (raised != 0) st = raised;
      SetQuitable(a, 0, nullptr);
      if (protocol == 0) s->callbacks.Leave(r->circuit->address, r->circuit->address_length);
    }
    if (deferred) {
      // Nothing more: the request waits for its retransmission.
    } else if (st != 0) {
      RAS1_TRACE(RAS1_OUTPUT, "client-%04X: authentication error %08lX, seq=%lu, int=%s, op=%lu\n",
                 a->hint, static_cast<unsigned long>(st), static_cast<unsigned long>(a->sequence),
                 QRPR0_UUID2String(&iface), static_cast<unsigned long>(opnum));
      QRPS0_SendRejection(&RAS1__EPB_, __LINE__, r->circuit, st, h);
      reply = false;
    } else if (a->sequence != r->client_sequence) {
      RAS1_TRACE(RAS1_ERROR, "client-%04X: bad seqno,%lu!=%lu, int=%s, op=%lu\n", a->hint,
                 static_cast<unsigned long>(a->sequence),
                 static_cast<unsigned long>(r->client_sequence), QRPR0_UUID2String(&iface),
                 static_cast<unsigned long>(opnum));
      reply = false;
    } else if (r->auth && !r->checked) {
      // The request arrived before its activity had an authentication
      // object: it is checked now, before the stub sees it. A request joined
      // from fragments no longer has the trailers to check.
      status__t cst = (hdr::Flags(h) & hdr::kFrag)
                          ? QRP1_STC_NOT_AUTHENTICATED
                          : CheckRequest(r, r->circuit, r->request, nullptr);
      if (cst != 0) {
        QRPS0_SendRejection(&RAS1__EPB_, __LINE__, r->circuit, cst, h);
        reply = false;
      } else {
        r->checked = 1;
        r->max_body = static_cast<uint16_t>(r->max_body - SealOverhead(r->encryption));
      }
    }
  }

  // The entry is checked again now, after the queue, the callback and the checks: a call
  // whose interface was unregistered meanwhile is unknown, whatever has its entry since.
  InterfaceCall entry = r->interface;
  if (reply && !InterfaceCallStands(s, &entry)) {
    status__t found = TakeInterfaceCall(s, h, &entry);
    if (found != 0) {
      RejectInterfaceCall(found, r->circuit, h);
      reply = false;
    }
  }

  if (reply) {
    fault = PFM1_Run([&] {
      RAS1_TRACE(RAS1_INPUT, "client-%04X: server entry, seq=%lu, int=%s, op=%lu\n", a->hint,
                 static_cast<unsigned long>(a->sequence), QRPR0_UUID2String(&iface),
                 static_cast<unsigned long>(opnum));
      Stats().calls_in.fetch_add(1, std::memory_order_relaxed);
      SetQuitable(a, 0xFF, nullptr);
      status__t stub_status = 0;
      uint32_t drep = hdr::DrepWord(h);
      if (entry.has_managers) {
        uuid__t object = hdr::GetUUID(h, hdr::kObject);
        uuid__t kind;
        InqObjectType(&object, &kind);
        const void* epv = FindManager(entry.managers, &kind);
        if (epv == nullptr) {
          RAS1_TRACE(RAS1_ENTRYEXIT, "pfm_signal by %s\n", "QRPS_Execute");
          PFM1__Raise(QRP1_STC_UNSUPPORTED_TYPE);
        }
        reinterpret_cast<rpc__mgr_stub_t>(entry.stub)(&handle, h, r->request_length, offered,
                                                      QRP_STUB_REPLY_ROOM, drep, epv, &out,
                                                      &out_length, &must_free, &stub_status);
      } else {
        reinterpret_cast<rpc__stub_t>(entry.stub)(&handle, h, r->request_length, offered,
                                                  QRP_STUB_REPLY_ROOM, drep, &out, &out_length,
                                                  &must_free, &stub_status);
      }
      SetQuitable(a, 0, nullptr);
      fragmented = out_length > r->max_body;
    });
    if (fault != 0) {
      SetQuitable(a, 0, nullptr);
      if ((fault & 0xFFFF0000) != 0x1C010000)
        RAS1_TRACE(RAS1_ERROR, "client-%04X: server fault, st=%08lx\n", a->hint,
                   static_cast<unsigned long>(fault));
      if (must_free && out != offered) rpc__free_pkt(out);
      out = offered;
      out_length = 4;
      must_free = 0;
      type = hdr::kFault;
      fragmented = false;
      status__t carried = (s->fault_mode || fault == 0x1C01FFFD || QRPR0_TerminationFault(fault))
                              ? QRP1_STC_COMM_FAILURE
                              : fault;
      QRPR0_SetPacketStatus(out, carried);
    }
    RAS1_TRACE(RAS1_OUTPUT, "client-%04X: server exit, seq=%lu, int=%s, op=%lu\n", a->hint,
               static_cast<unsigned long>(a->sequence), QRPR0_UUID2String(&iface),
               static_cast<unsigned long>(opnum));
  }

  LockGroupOf(a);
  status__t storage = PFM1_Run([&] {
    if (reply && !maybe) {
      memcpy(out, h, hdr::kSize);
      out[hdr::kType] = type;
      out[hdr::kFlags] = 0;
      hdr::SetU16(out, hdr::kActHint, a->hint);
      hdr::SetU16(out, hdr::kFragment, 0);
      hdr::SetU32(out, hdr::kSequence, r->reply_sequence);
      if (!idempotent || fragmented) {
        FreeReply(a);
        if (!inline_flag && !CountKeptReply(r, out_length)) {
          // The peer holds as many unacknowledged replies as it may: it gets a fault
          // instead of one more.
          RAS1_TRACE(RAS1_ERROR, "client-%04X: reply not kept, peer holds too much\n", a->hint);
          if (out != offered) memcpy(offered, out, hdr::kSize);
          SendFault(r->circuit, offered, QRP1_STC_CANT_MALLOC);
          a->state = kStateIdle;
          DropCircuit(r);
        } else if (!inline_flag) {
          uint8_t* kept = rpc__alloc_pkt(out_length + SealOverhead(r->encryption));
          memcpy(kept, out, hdr::kSize + out_length);
          r->kept = kept;
          r->kept_length = out_length;
          r->next_frag = 0;
          SendReply(r->circuit, a);
        } else {
          if (out != offered) memcpy(offered, out, hdr::kSize);
          SendFault(r->circuit, offered, QRP1_STC_OUT_ARGS_TOO_BIG);
          a->state = kStateIdle;
          DropCircuit(r);
        }
      } else {
        hdr::SetU16(out, hdr::kBodyLength, static_cast<uint16_t>(out_length));
        QRPR0_Send(r->circuit, out, r->encryption);
        a->state = kStateIdle;
        DropCircuit(r);
      }
    } else {
      a->state = kStateIdle;
      DropCircuit(r);
      if (deferred) a->sequence = static_cast<int32_t>(static_cast<uint32_t>(a->sequence) - 1);
    }
  });
  // Stamped once the reply is out, in the same hold of the group lock as the states set
  // above: ageing reads the time under that lock only.
  a->last_time = Now();
  if (must_free && out != offered) rpc__free_pkt(out);
  if (r->request) QTR1_FreeBuffer(r->request);
  r->request = nullptr;
  UnlockGroupOf(a);
  if (storage != 0) PFM1__Raise(storage);
  if (QRPR0_TerminationFault(fault) && qth::pthread_self() == QRPT0_InitialThread()) {
    RAS1_TRACE(RAS1_ENTRYEXIT, "pfm_signal by %s\n", "QRPS_Execute");
    PFM1__Raise(fault);
  }
}

void SendReply(QTR1_ccb_t* circuit, Activity* a) {
  CallRecord* r = a->call;
  uint32_t m = r->max_body;
  uint32_t total = r->kept_length;
  a->state = total > m ? kStateInReply : kStateReplied;
  if (total <= m) {
    hdr::SetU16(r->kept, hdr::kBodyLength, static_cast<uint16_t>(total));
    QRPR0_Send(circuit, r->kept, r->encryption);
    return;
  }
  const TIB* t =
      circuit && circuit->address ? SettingsOf(qfn::LoadLE16(circuit->address)) : nullptr;
  bool reliable = t && (t->flags & kTibReliable);
  uint32_t blast = r->blast.blast ? r->blast.blast : 1;
  uint8_t fragment[hdr::kSize + 4096];
  uint32_t sent = 0;
  for (uint32_t index = r->next_frag;; ++index) {
    bool last = QRPR0_FillFrag(r->kept, total, index, m, fragment);
    ++sent;
    bool ends = last || (!reliable && sent == blast);
    if (!ends) fragment[hdr::kFlags] |= hdr::kNoFack;
    QRPR0_Send(circuit, fragment, r->encryption);
    if (last) a->state = kStateReplied;
    if (ends) break;
  }
}

void FreeReply(Activity* a) {
  CallRecord* r = a->call;
  if (r && r->kept) {
    rpc__free_pkt(r->kept);
    r->kept = nullptr;
    r->kept_length = 0;
  }
  if (r && r->kept_counted) {
    ServerPAB* s = ServerBlock();
    std::lock_guard<std::mutex> hold(s->kept_lock);
    auto found = s->kept_by_peer.find(r->kept_peer);
    if (found != s->kept_by_peer.end()) {
      found->second -= r->kept_counted;
      if (found->second == 0) s->kept_by_peer.erase(found);
    }
    s->kept_total -= r->kept_counted;
    r->kept_counted = 0;
  }
}

bool CountKeptReply(CallRecord* r, uint32_t length) {
  ServerPAB* s = ServerBlock();
  uint64_t peer = PeerHostKey(r);
  std::lock_guard<std::mutex> hold(s->kept_lock);
  uint64_t& held = s->kept_by_peer[peer];
  if (held + length > s->kept_peer_limit || s->kept_total + length > s->kept_total_limit) {
    if (held == 0) s->kept_by_peer.erase(peer);
    return false;
  }
  held += length;
  s->kept_total += length;
  r->kept_peer = peer;
  r->kept_counted = length;
  return true;
}

}  // namespace qrp

using namespace qrp;

extern "C" void QRPS0_SendRejection(RAS1_EPB* block, int line, QTR1_ccb_t* circuit,
                                    status__t status, const uint8_t* request) {
  uint8_t packet[hdr::kSize + 4];
  memcpy(packet, request, hdr::kSize);
  packet[hdr::kType] = hdr::kReject;
  hdr::DropForwarded(packet);
  hdr::SetU16(packet, hdr::kBodyLength, 4);
  QRPR0_SetPacketStatus(packet, status);
  if ((RAS1_Sync(block) & 0x82) == 0x82)
    QRPR0_DumpPacketHdr(block, line, packet, circuit, "reject status %08lX, ",
                        static_cast<unsigned long>(status));
  if (circuit) QRPR0_Send(circuit, packet, nullptr);
}

extern "C" void QRPS0_GetCallersAddr(handle_t handle, uint8_t* address, uint32_t* length) {
  auto* h = static_cast<ServerHandle*>(handle);
  if (h == nullptr || h->magic != QRPS_HANDLE_MAGIC || h->activity->state <= kStatePassive ||
      h->activity->call == nullptr || h->activity->call->circuit == nullptr) {
    *length = 0;
    return;
  }
  QTR1_ccb_t* circuit = h->activity->call->circuit;
  uint32_t n = circuit->address_length < 104 ? circuit->address_length : 104;
  memcpy(address, circuit->address, n);
  *length = n;
}

extern "C" void QRPS0_SetProxySeq(handle_t handle, uint32_t sequence) {
  auto* h = static_cast<ServerHandle*>(handle);
  Activity* a = h->activity;
  if (a->state == kStateWorking && a->call && a->call->reply_sequence < sequence)
    a->call->reply_sequence = sequence;
}

extern "C" handle_t QRPS0_ToClientHandle(handle_t handle, uuid__t* activity, uint32_t* sequence,
                                         status__t* status) {
  auto* h = static_cast<ServerHandle*>(handle);
  Activity* a = h->activity;
  if ((a->state != kStateWorking && a->state != kStateWhoAreYou) || a->call == nullptr ||
      a->call->circuit == nullptr) {
    *status = QRP1_STC_NOT_IN_CALL;
    return nullptr;
  }
  *activity = a->uuid;
  *sequence = ++a->call->reply_sequence;
  uuid__t object = uuid__nil;
  if (a->state == kStateWorking && a->call->request)
    object = hdr::GetUUID(a->call->request->data, hdr::kObject);
  return rpc__bind(&object, a->call->circuit->address, a->call->circuit->address_length, status);
}

extern "C" status__t QRPS0_LocalizeAddress(handle_t handle, uint8_t* address, uint32_t* length,
                                           uint32_t mode) {
  RAS1_DECLARE("QRP");
  auto* h = static_cast<ServerHandle*>(handle);
  if (h == nullptr) return 0;
  if (h->magic != QRPS_HANDLE_MAGIC) return QRP1_STC_INVALID_HANDLE;
  if (h->activity->state != kStateWorking || h->activity->call == nullptr)
    return QRP1_STC_UNBOUND_HANDLE;
  return QRP0_StatusQTR(&RAS1__EPB_, __LINE__,
                        QTR1_Localize(h->activity->call->circuit, address, length, mode));
}
