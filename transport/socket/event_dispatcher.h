// One edge-triggered epoll dispatcher for every socket of the process.
//
// Readiness follows the classic event-selection rules: readable is reported
// when data arrives and again after a receive when data is still queued;
// writable once at the start and then only after a send would block; a
// close (hang-up, error, peer shutdown) as readable, writable and closed.
//
// Each socket that a monitor watches owns an event block while it lives. The
// dispatcher thread collects the socket's readiness into the block's network
// events, counts the signal and wakes the monitor that currently waits on
// the socket (the block's target). Blocks are recycled, never freed, so the
// dispatcher may touch a block at any time; a generation number in the epoll
// tag keeps a late event of a closed socket away from the block's next one.
#pragma once

#include <atomic>
#include <cstdint>

namespace qtrb {

// A manual-reset event: set stays set until reset. One futex word: 0 clear,
// 1 set, 2 clear with sleepers; set() calls the kernel only for sleepers.
class ManualEvent {
 public:
  void set();
  void reset();
  // Waits until set; returns false on time-out. Negative ms waits forever.
  bool wait(int64_t ms);

 private:
  std::atomic<uint32_t> state_{0};
};

// A reader that the dispatcher thread runs itself for a socket's arrivals (and its close),
// with the argument the socket was given: it reads without waiting and hands on what it
// read, so that no thread sits between the dispatcher and the reader's receiver.
using DirectReader = void (*)(uint32_t argument, uint32_t network);

// Network events as the dispatcher records them.
inline constexpr uint32_t NET_READ = 0x1;  // data or a connection to accept
inline constexpr uint32_t NET_WRITE = 0x2;
inline constexpr uint32_t NET_CLOSE = 0x4;  // hang-up, error or peer shutdown

struct EventBlock {
  EventBlock* link = nullptr;                 // free list
  std::atomic<uint32_t> signals{0};           // raised per dispatch, taken to 0 by the reaper
  std::atomic<uint32_t> network{0};           // network events not yet read
  std::atomic<ManualEvent*> target{nullptr};  // monitor waiting on this socket
  std::atomic<uint32_t> generation{0};
  std::atomic<bool> want_write{false};        // a writable report is awaited
  std::atomic<bool> read_since_empty{false};  // received since the socket last ran dry
  std::atomic<uint32_t> arrivals{0};          // events dispatched to the block, ever
  // The reader the dispatcher runs for the socket's arrivals; none while argument is 0.
  std::atomic<DirectReader> direct_reader{nullptr};
  std::atomic<uint32_t> direct_argument{0};
  uint32_t index = 0;
  std::atomic<int> fd{-1};
};

// Makes a new block; recycling blocks is the caller's business.
EventBlock* new_event_block();
// The readiness of fd is reported to the block from now on; false on failure.
bool select_events(EventBlock* block, int fd);
// Stops reports for the block's socket; later stale events are ignored.
void cancel_events(EventBlock* block);
// After a receive: data still queued is reported again.
void rearm_read(EventBlock* block);
// A receive took data (more may be queued) or ran dry (the next arrival is an edge of its
// own). The re-arm that reports data still queued is made when a monitor waits on the
// socket (rearm_before_wait, called once its target is set), not after every receive.
void note_receive(EventBlock* block, bool ran_dry);
void rearm_before_wait(EventBlock* block);
// After a send would block: the socket's next writable state is reported.
void rearm_write(EventBlock* block);
// From now on the dispatcher thread runs the reader for the socket's arrivals, beside what
// it reports to monitors; a zero argument stops it (a run already begun ends on its own,
// so the argument must stay safe to use after the stop, as a checked handle is).
void read_directly(EventBlock* block, DirectReader reader, uint32_t argument);
void stop_reading_directly(EventBlock* block);
// While another thread polls the socket itself, the dispatcher leaves it alone; resuming
// reports what is ready then as a fresh edge.
void pause_events(EventBlock* block);
void resume_events(EventBlock* block);
// What the dispatcher does for each event of a block.
void event_signalled(EventBlock* block, uint32_t network);

}  // namespace qtrb
