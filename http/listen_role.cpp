// The listening threads: a leader that listens and serves what it parsed, and a follower
// that takes the listening over from a leader held in one request.
#include "listen_role.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

#include "qfn/futex.h"
#include "server_block.h"

namespace qwb {
namespace {

// Set while this thread, as leader, handles the events of a pass.
thread_local bool t_in_pass = false;

int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Wakes the follower: it looks again at once, whatever it waited for.
void WakeFollower(ListenRole& role) {
  role.standby.fetch_add(1, std::memory_order_acq_rel);
  qfn::FutexWake(&role.standby, qfn::kFutexWakeAll);
}

// Sleeps on the standby word while it holds `word`, at most `milliseconds` (-1: no limit).
void SleepAsFollower(ListenRole& role, uint32_t word, int64_t milliseconds) {
  if (milliseconds < 0) {
    qfn::FutexWait(&role.standby, word);
    return;
  }
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(milliseconds / 1000);
  relative.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  qfn::FutexWait(&role.standby, word, &relative);
}

struct RoleStart {
  ServerBlock* block;
  uint32_t run;
  bool lead;
};

void* RoleThread(void* argument);

// Starts a thread that takes part in the run, as its leader or as a follower.
bool StartRoleThread(ServerBlock* block, uint32_t run, bool lead) {
  RAS1_DECLARE("QWB");
  auto start = std::unique_ptr<RoleStart>(new (std::nothrow) RoleStart{block, run, lead});
  qth::pthread_t thread = 0;
  int error = start ? qth::pthread_create_6201(&thread, &block->attributes, RoleThread, start.get())
                    : ENOMEM;
  if (error != 0) {
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Unable to create listen thread: %d\n", error);
    return false;
  }
  start.release();  // the thread owns it now
  qth::pthread_detach_6201(thread);
  return true;
}

// The run has ended: its threads leave, and the listening is set up again unless the
// process ends.
void EndRun(ServerBlock* block) {
  ListenRole& role = block->role;
  if (!(block->state & kServerStopping)) Queue(block->listen, nullptr, nullptr, 0);
  {
    std::lock_guard<std::mutex> hold(role.lock);
    role.running = false;
  }
  WakeFollower(role);
  block->listen_running = false;
}

// Serves, one after the other, the requests kept in the pass. False when another thread
// took the listening over meanwhile (it has the requests not yet begun).
bool ServeKept(ServerBlock* block, uint64_t term) {
  ListenRole& role = block->role;
  for (;;) {
    Request* request = nullptr;
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(role.lock);
      if (role.term != term) return false;
      request = role.ready_first;
      if (request == nullptr) {
        role.serving.store(false, std::memory_order_relaxed);
        return true;
      }
      role.ready_first = request->next_ready;
      if (role.ready_first == nullptr) role.ready_last = nullptr;
      request->next_ready = nullptr;
      role.serving_since.store(NowMilliseconds(), std::memory_order_relaxed);
      // Its start is read after it.
      request->connection->last_turn = role.begun.fetch_add(1, std::memory_order_release) + 1;
      // Ordered with the follower's mark before it sleeps: either it sees this request
      // begun, or this thread sees it asleep.
      role.serving.store(true, std::memory_order_seq_cst);
      // A follower that saw the leader idle waits without a deadline: it has to look now.
      wake = role.follower_asleep.load(std::memory_order_seq_cst) &&
             role.follower_asleep.exchange(false, std::memory_order_seq_cst);
    }
    if (wake) WakeFollower(role);
    ServeNow(block, request);
  }
}

// Listens and serves until the run ends (true) or another thread took over (false).
bool Lead(ServerBlock* block) {
  ListenRole& role = block->role;
  uint64_t term = 0;
  {
    std::lock_guard<std::mutex> hold(role.lock);
    term = role.term;
  }
  uint32_t backoff = 0;  // milliseconds to wait after a failed pass
  for (;;) {
    QTR1_stc_t status = QTR1_STC_OPERATIONCANCELLED;
    if (!(block->state & kServerStopping)) {
      t_in_pass = true;
      status = ListenPass(block, &backoff);
      t_in_pass = false;
    }
    if (status == QTR1_STC_OPERATIONCANCELLED || status == QTR1_STC_SERVERNOTBOUND) {
      EndRun(block);
      return true;
    }
    if (!ServeKept(block, term)) return false;
  }
}

// Whether the follower, with the lock held, takes the listening over: a leader held in
// one request (the one it saw begun) past the hand-off interval, or any request at
// process end.
bool MayTakeOver(ServerBlock* block, uint64_t seen) {
  ListenRole& role = block->role;
  if (!role.serving.load(std::memory_order_relaxed)) return false;
  if (block->state & kServerStopping) return true;
  return role.begun.load(std::memory_order_relaxed) == seen &&
         NowMilliseconds() - role.serving_since.load(std::memory_order_relaxed) >=
             kHandOffMilliseconds;
}

// Stands by; true when this thread took the listening over and now leads. False when it
// leaves: the run ended, or another follower stands by already. Its looks take no lock
// and wake it at most once a hand-off interval while the leader serves, never while the
// leader has been idle since the last look.
bool Follow(ServerBlock* block, uint32_t run) {
  RAS1_DECLARE("QWB");
  ListenRole& role = block->role;
  Request* taken = nullptr;
  {
    std::lock_guard<std::mutex> hold(role.lock);
    if (role.follower || role.run != run || !role.running) return false;
    role.follower = true;
  }
  uint64_t seen = role.begun.load(std::memory_order_relaxed);
  for (;;) {
    // Read before the look: a wake after it changes the word, and the sleep returns.
    const uint32_t word = role.standby.load(std::memory_order_acquire);
    bool ended = role.run.load(std::memory_order_acquire) != run ||
                 !role.running.load(std::memory_order_acquire);
    bool stopping = (block->state & kServerStopping) != 0;
    bool serving = role.serving.load(std::memory_order_acquire);
    uint64_t begun = role.begun.load(std::memory_order_acquire);
    int64_t now = NowMilliseconds();
    bool overdue = serving && begun == seen &&
                   now - role.serving_since.load(std::memory_order_relaxed) >= kHandOffMilliseconds;
    if (ended || stopping || overdue) {
      std::lock_guard<std::mutex> hold(role.lock);
      if (role.run != run || !role.running) {
        role.follower = false;
        return false;
      }
      // At process end a leader held in a request leaves the run's end to the follower.
      if (MayTakeOver(block, seen)) {
        ++role.term;
        role.serving.store(false, std::memory_order_relaxed);
        role.follower = false;
        taken = role.ready_first;
        role.ready_first = role.ready_last = nullptr;
        break;
      }
      if (block->state & kServerStopping) {
        role.follower = false;
        return false;
      }
      continue;  // the leader moved on meanwhile: look again
    }
    if (serving) {
      seen = begun;
      int64_t left =
          role.serving_since.load(std::memory_order_relaxed) + kHandOffMilliseconds - now;
      SleepAsFollower(role, word, left > 0 ? left : 1);
    } else if (begun != seen) {
      // The leader served lately: it is looked at again after an interval.
      seen = begun;
      SleepAsFollower(role, word, kHandOffMilliseconds);
    } else {
      // Marked before the last look, so that a request begun meanwhile wakes it.
      role.follower_asleep.store(true, std::memory_order_seq_cst);
      if (!role.serving.load(std::memory_order_seq_cst) &&
          role.begun.load(std::memory_order_relaxed) == seen)
        SleepAsFollower(role, word, -1);
      role.follower_asleep.store(false, std::memory_order_relaxed);
    }
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "listening taken over from a thread serving past %lld ms\n",
                static_cast<long long>(kHandOffMilliseconds));
  // What the deposed leader had not begun goes to its servers' threads.
  while (Request* request = taken) {
    taken = request->next_ready;
    request->next_ready = nullptr;
    QueueToServer(request);
  }
  StartRoleThread(block, run, false);
  return true;
}

void* RoleThread(void* argument) {
  std::unique_ptr<RoleStart> start(static_cast<RoleStart*>(argument));
  ServerBlock* block = start->block;
  uint32_t run = start->run;
  bool lead = start->lead;
  if (lead) StartRoleThread(block, run, false);
  for (;;) {
    if (!lead && !Follow(block, run)) return nullptr;
    if (Lead(block)) return nullptr;
    lead = false;  // deposed: stands by, or leaves when another does
  }
}

}  // namespace

bool StartListenRole(ServerBlock* block) {
  ListenRole& role = block->role;
  uint32_t run = 0;
  {
    std::lock_guard<std::mutex> hold(role.lock);
    run = role.run.fetch_add(1, std::memory_order_relaxed) + 1;
    role.running = true;
    role.serving.store(false, std::memory_order_relaxed);
  }
  block->listen_running = true;
  if (StartRoleThread(block, run, true)) return true;
  {
    std::lock_guard<std::mutex> hold(role.lock);
    role.running = false;
  }
  block->listen_running = false;
  return false;
}

void KeepInTurn(ListenRole& role, Request* request) {
  const uint64_t turn = request->connection->last_turn;
  Request** link = &role.ready_first;
  if (role.ready_last && role.ready_last->connection->last_turn <= turn) {
    link = &role.ready_last->next_ready;
  } else {
    while (*link && (*link)->connection->last_turn <= turn) link = &(*link)->next_ready;
  }
  request->next_ready = *link;
  *link = request;
  if (request->next_ready == nullptr) role.ready_last = request;
}

bool KeepForLeader(ServerBlock* block, Request* request) {
  if (!t_in_pass) return false;
  ListenRole& role = block->role;
  std::lock_guard<std::mutex> hold(role.lock);
  // Without a follower nobody could take over: the server's threads serve it.
  if (!role.follower) return false;
  KeepInTurn(role, request);
  return true;
}

}  // namespace qwb
