// The trace-control anchor: the process-wide state of trace control.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "qfn/bss1.h"
#include "qfn/ras1.h"

namespace qbs::trc {

// Header of the record ring, followed by its storage.
struct RingHeader {
  uint32_t size;      // bytes of storage, 4096
  uint32_t used;      // slots holding a record
  char* first;        // start of the storage
  char* end;          // one past its end
  char* current;      // newest slot, null before the first record
  char* oldest;       // oldest slot
};

inline constexpr uint32_t kRingSize = 4096;
inline constexpr uint32_t kSlotSize = 256;

struct Ring {
  RingHeader header;
  char storage[kRingSize];
};

struct Counter {
  char name[9];  // blank-padded to 8, terminated
  int32_t count;
};

struct Timer {
  char name[9];
  int64_t total_seconds;
  int64_t total_nanoseconds;
  int64_t start_seconds;
  int64_t start_nanoseconds;
  int32_t starts;
  bool running;
};

struct Filter {
  std::string id;  // at most 32 characters
  RAS1_Filter* handle;
};

struct Anchor {
  char eye[4];            // "TRC1"
  std::atomic<int32_t> errlog_level;  // records below it go to the ring
  BSS1_Lock ring_lock;
  BSS1_Lock list_lock;    // counters, timers, filters and class changes
  std::list<Counter> counters;
  std::list<Timer> timers;
  Ring* ring;
  std::list<Filter> filters;
};

// The anchor, built at the first call (running the QBS_TRC1 commands); null
// when it cannot be made.
Anchor* anchor();

// Runs one command against the anchor (also while the anchor is being built).
int32_t execute(Anchor& anchor, const char* command);

// The name blank-padded (or cut) to 8 characters and terminated.
void pad_name(const char* name, char out[9]);

// Holds a BSS1 lock for a scope.
class Hold {
 public:
  explicit Hold(BSS1_Lock& lock) : lock_(lock) { BSS1_GetLock(&lock_); }
  ~Hold() { BSS1_ReleaseLock(&lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  BSS1_Lock& lock_;
};

}  // namespace qbs::trc
