// Who listens. One thread at a time, the leader, waits for the transport's events and
// handles them; the requests it parses in a pass it then serves itself, one after the
// other (the connection it served least lately first), where their server has room (no
// thread switch where nothing waits). A second
// thread, the follower, stands by: when it finds the leader still serving the same
// request a hand-off interval after it began, it takes over the listening and gives the
// requests the leader had not begun to their servers' threads. So a long callback, or a
// peer that reads its response slowly, holds the one request it is served in, never the
// listening. A deposed leader, once its request is served, stands by in turn (or ends
// when another already does).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qwb {

struct Request;
struct ServerBlock;

// Milliseconds a leader may serve one request before the follower takes over.
inline constexpr int64_t kHandOffMilliseconds = 2;

struct ListenRole {
  // Guards what follows; the atomics are written under it, and read without it by the
  // follower's looks.
  std::mutex lock;
  std::atomic<uint32_t> run{0};      // counts listening starts: threads of an earlier run end
  std::atomic<bool> running{false};  // the run's leader is listening
  uint64_t term = 0;                 // counts take-overs: a leader of an older term was deposed
  std::atomic<uint64_t> begun{0};    // counts the requests leaders began to serve
  std::atomic<bool> serving{false};  // the leader is serving one of them
  std::atomic<int64_t> serving_since{0};     // monotonic milliseconds of its start
  bool follower = false;                     // a follower stands by
  std::atomic<bool> follower_asleep{false};  // ... without a deadline: the leader looked idle
  // Where the follower sleeps: a futex word that every wake changes, so that a wake
  // between its look and its sleep is not lost. A condition variable would have each
  // look take the lock back (and mark it contended, a second system call).
  std::atomic<uint32_t> standby{0};
  Request* ready_first = nullptr;  // parsed in the leader's pass, not yet begun
  Request* ready_last = nullptr;
};

// Starts a run of listening on the block's transport: its leader's thread, which starts
// its follower. False when no thread could be started.
bool StartListenRole(ServerBlock* block);
// Puts a parsed request in the leader's list, with the lock held: the connection served
// least lately first, so that one served late in a pass (its next request came after the
// next wait began) is not served late again. A connection's requests of one pass share
// its turn and keep their order.
void KeepInTurn(ListenRole& role, Request* request);
// Where a parsed request goes to its server: true when the calling thread is a leader in
// its pass, with a follower standing by; the leader then serves it after the pass.
bool KeepForLeader(ServerBlock* block, Request* request);

}  // namespace qwb
