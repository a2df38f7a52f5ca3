// The listening threads: a leader that listens and serves what it parsed, and a follower
// that takes the listening over from a leader held in one request.
#include "listen_role.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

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
  role.standby.notify_all();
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
        role.serving = false;
        return true;
      }
      role.ready_first = request->next_ready;
      if (role.ready_first == nullptr) role.ready_last = nullptr;
      request->next_ready = nullptr;
      role.serving = true;
      ++role.begun;
      role.serving_since = NowMilliseconds();
      // A follower that saw the leader idle waits without a deadline: it has to look now.
      wake = role.follower_asleep;
      role.follower_asleep = false;
    }
    if (wake) role.standby.notify_one();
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

// Stands by; true when this thread took the listening over and now leads. False when it
// leaves: the run ended, or another follower stands by already.
bool Follow(ServerBlock* block, uint32_t run) {
  RAS1_DECLARE("QWB");
  ListenRole& role = block->role;
  Request* taken = nullptr;
  {
    std::unique_lock<std::mutex> hold(role.lock);
    if (role.follower || role.run != run || !role.running) return false;
    role.follower = true;
    uint64_t seen = role.begun;
    for (;;) {
      if (role.run != run || !role.running) {
        role.follower = false;
        return false;
      }
      // At process end a leader held in a request leaves the run's end to the follower.
      if (block->state & kServerStopping) {
        if (role.serving) break;
        role.follower = false;
        return false;
      }
      int64_t now = NowMilliseconds();
      if (role.serving && role.begun == seen && now - role.serving_since >= kHandOffMilliseconds)
        break;
      if (role.serving) {
        seen = role.begun;
        int64_t left = role.serving_since + kHandOffMilliseconds - now;
        role.standby.wait_for(hold, std::chrono::milliseconds(left > 0 ? left : 1));
      } else if (role.begun != seen) {
        // The leader served lately: it is looked at again after an interval.
        seen = role.begun;
        role.standby.wait_for(hold, std::chrono::milliseconds(kHandOffMilliseconds));
      } else {
        role.follower_asleep = true;
        role.standby.wait(hold);
        role.follower_asleep = false;
      }
    }
    ++role.term;
    role.serving = false;
    role.follower = false;
    taken = role.ready_first;
    role.ready_first = role.ready_last = nullptr;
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
    run = ++role.run;
    role.running = true;
    role.serving = false;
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

bool KeepForLeader(ServerBlock* block, Request* request) {
  if (!t_in_pass) return false;
  ListenRole& role = block->role;
  std::lock_guard<std::mutex> hold(role.lock);
  // Without a follower nobody could take over: the server's threads serve it.
  if (!role.follower) return false;
  request->next_ready = nullptr;
  if (role.ready_last) {
    role.ready_last->next_ready = request;
  } else {
    role.ready_first = request;
  }
  role.ready_last = request;
  return true;
}

}  // namespace qwb
