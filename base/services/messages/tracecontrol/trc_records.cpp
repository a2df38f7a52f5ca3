// Error and notice records, the record ring, counters, timers and the small
// trace helpers of trace control.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "qbscore/qbstr.h"
#include "trc_anchor.h"

namespace qbs::trc {

namespace {

// The null test comes first, so a missing block counts as not reporting and RAS1_Sync is not
// called for it.
bool reports(RAS1_EPB* block) { return block && (RAS1_Sync(block) & RAS1_REPORT); }

// Stores one record in the next slot, overwriting the oldest when all are used.
void keep_in_ring(Anchor& anchor, RAS1_EPB* block, int line, const char* format, va_list arguments) {
  // The text is built in a local buffer before the lock is taken, so the ring is held just for the
  // slot choice and the copy.
  char text[kSlotSize];
  int prefix = std::snprintf(text, sizeof text, "(%s,%d,\"%s\") ", block && block->file ? block->file : "", line,
                             block && block->function ? block->function : "");
  if (prefix < 0) prefix = 0;
  // A prefix that already fills the buffer leaves no room for the message; skipping the second
  // print also keeps the unsigned size subtraction from wrapping round.
  if (static_cast<std::size_t>(prefix) < sizeof text)
    std::vsnprintf(text + prefix, sizeof text - static_cast<std::size_t>(prefix), format, arguments);
  Hold hold(anchor.ring_lock);
  RingHeader& h = anchor.ring->header;
  // current is the slot written last, null before the first record. After a record in the first
  // slot the next one goes one slot size further on; a step that reaches end goes back to first.
  char* slot = h.current ? h.current + kSlotSize : h.first;
  if (slot >= h.end) slot = h.first;
  // Once all slots are in use, the slot about to be overwritten holds the oldest record, so the
  // oldest mark moves on to its successor, wrapping at the end in the same way.
  if (h.used == kRingSize / kSlotSize) {
    h.oldest = slot + kSlotSize >= h.end ? h.first : slot + kSlotSize;
  } else {
    ++h.used;
  }
  // Clearing the slot first removes the tail of a longer record that stood there and leaves a zero
  // byte behind the copied text.
  std::memset(slot, 0, kSlotSize);
  std::memcpy(slot, text, strnlen(text, kSlotSize - 1));  // at most 255 bytes and a terminator
  h.current = slot;
}

// Sends a record to one of two places. With an errlog_level of 8, severity 8 goes to the trace log
// and severity 4 to the ring. Just one branch uses the va_list, which could not be walked twice
// without a copy. The result is 8 when there is no anchor.
int32_t record(RAS1_EPB* block, int line, int32_t severity, const char* format, va_list arguments) {
  Anchor* a = anchor();
  if (!a) return 8;
  if (severity >= a->errlog_level) {
    if (block) RAS1_VPrintf(block, line, format, arguments);
  } else {
    keep_in_ring(*a, block, line, format, arguments);
  }
  return 0;
}

// The caller holds list_lock and uses the pointer under that same hold, because another thread
// could erase the counter afterwards.
Counter* find_counter(Anchor& a, const char padded[9]) {
  for (Counter& c : a.counters)
    if (std::memcmp(c.name, padded, 8) == 0) return &c;
  return nullptr;
}

void report_counter(RAS1_EPB* block, int line, const Counter& c) {
  if (reports(block)) RAS1_Printf(block, line, "%8.8s Count = %d", c.name, c.count);
}

void report_timer(RAS1_EPB* block, int line, const Timer& t) {
  if (reports(block))
    RAS1_Printf(block, line, "%8.8s Elapsed = %d.%.9d, Count = %d", t.name, static_cast<int>(t.total_seconds),
                static_cast<int>(t.total_nanoseconds), t.starts);
}

// Adds the open interval to the totals but leaves start and running as they are, so the caller
// must pause, restart or delete the timer, or the same interval would count twice.
void add_elapsed(Timer& t) {
  BSS1_Time now{};
  BSS1_GetTime(&now);
  int64_t seconds = now.seconds - t.start_seconds;
  int64_t nanoseconds = static_cast<int64_t>(now.nanoseconds) - t.start_nanoseconds;
  // Borrow a second: from 5 s 900000000 ns to 7 s 100000000 ns gives 2 s and -800000000 ns, which
  // becomes 1 s and 200000000 ns.
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --seconds;
  }
  t.total_seconds += seconds;
  t.total_nanoseconds += nanoseconds;
  // Carry whole seconds: 700000000 plus 500000000 makes 1200000000, kept as one more second and
  // 200000000 ns. The report's nine-digit fraction relies on this.
  if (t.total_nanoseconds > 999999999) {
    t.total_seconds += t.total_nanoseconds / 1000000000;
    t.total_nanoseconds %= 1000000000;
  }
}

std::list<Timer>::iterator find_timer(Anchor& a, const char padded[9]) {
  for (auto it = a.timers.begin(); it != a.timers.end(); ++it)
    if (std::memcmp(it->name, padded, 8) == 0) return it;
  return a.timers.end();
}

}  // namespace

// Reports and deletes every counter (under the caller's block).
void report_all_counters(Anchor& a, RAS1_EPB* block, int line) {
  // One hold covers both the report and the clearing, so a count made by another thread is either
  // in the report or starts a new counter after it.
  Hold hold(a.list_lock);
  for (const Counter& c : a.counters) report_counter(block, line, c);
  a.counters.clear();
}

// Reports and deletes one counter; false when there is none of that name.
bool report_counter(Anchor& a, RAS1_EPB* block, int line, const char* name) {
  char padded[9];
  pad_name(name, padded);
  Hold hold(a.list_lock);
  for (auto it = a.counters.begin(); it != a.counters.end(); ++it) {
    if (std::memcmp(it->name, padded, 8) != 0) continue;
    report_counter(block, line, *it);
    // Erasing makes the iterator invalid, so the loop must be left at once.
    a.counters.erase(it);
    return true;
  }
  return false;
}

// Unlike report_all_counters, this keeps the counters and prints without asking whether the block
// has RAS1_REPORT set.
void display_counters(Anchor& a, RAS1_EPB* block, int line) {
  Hold hold(a.list_lock);
  for (const Counter& c : a.counters) RAS1_Printf(block, line, "%8.8s Count = %d", c.name, c.count);
}

}  // namespace qbs::trc

using namespace qbs::trc;

extern "C" {

int32_t qbstrerr(RAS1_EPB* block, int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int32_t rc = record(block, line, QBSTR_ERROR, format, arguments);
  va_end(arguments);
  return rc;
}

int32_t qbstrnot(RAS1_EPB* block, int line, int32_t severity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int32_t rc = record(block, line, severity, format, arguments);
  va_end(arguments);
  return rc;
}

int32_t qbstrcnt(RAS1_EPB*, int, const char* name) {
  Anchor* a = anchor();
  if (!a) return 8;
  char padded[9];
  pad_name(name, padded);
  // Search and insert share one hold; otherwise two threads counting a new name could each add a
  // counter for it.
  Hold hold(a->list_lock);
  if (Counter* c = find_counter(*a, padded)) {
    ++c->count;
  } else {
    Counter made{};
    std::memcpy(made.name, padded, sizeof made.name);
    made.count = 1;
    a->counters.push_front(made);
  }
  return 0;
}

int32_t qbstrrac(RAS1_EPB* block, int line) {
  Anchor* a = anchor();
  if (!a) return 8;
  report_all_counters(*a, block, line);
  return 0;
}

int32_t qbstrrec(RAS1_EPB* block, int line, const char* name) {
  Anchor* a = anchor();
  if (!a) return 8;
  return report_counter(*a, block, line, name) ? 0 : 8;
}

// Runs one operation on the named timer. Starting makes the timer if needed; pausing or reporting
// an unknown name does nothing and returns 0, while stopping one returns 8, as does an unknown
// operation.
int32_t qbstrelt(RAS1_EPB* block, int line, const char* name, int32_t operation) {
  Anchor* a = anchor();
  if (!a) return 8;
  char padded[9];
  pad_name(name, padded);
  Hold hold(a->list_lock);
  auto it = find_timer(*a, padded);
  switch (operation) {
    case QBSTR_TIMER_START:
    case QBSTR_TIMER_RESTART: {
      if (it == a->timers.end()) {
        Timer made{};
        std::memcpy(made.name, padded, sizeof made.name);
        a->timers.push_front(made);
        it = a->timers.begin();
      }
      BSS1_Time now{};
      BSS1_GetTime(&now);
      it->running = true;
      // The totals are left alone, so they build up over several start and pause pairs, and starts
      // tells how many there were.
      ++it->starts;
      it->start_seconds = now.seconds;
      it->start_nanoseconds = now.nanoseconds;
      return 0;
    }
    case QBSTR_TIMER_PAUSE:
      // Without an open interval there is nothing to add, so a second pause in a row changes
      // nothing.
      if (it != a->timers.end() && it->running) {
        add_elapsed(*it);
        it->running = false;
      }
      return 0;
    case QBSTR_TIMER_REPORT:
      if (it != a->timers.end() && it->starts > 0) {
        report_timer(block, line, *it);
        it->total_seconds = it->total_nanoseconds = 0;
        it->starts = 0;
        it->running = false;
      }
      return 0;
    case QBSTR_TIMER_STOP:
      if (it == a->timers.end()) return 8;
      if (it->running) add_elapsed(*it);
      report_timer(block, line, *it);
      a->timers.erase(it);
      return 0;
    default:
      return 8;
  }
}

int32_t qbstrrel(RAS1_EPB* block, int line) {
  Anchor* a = anchor();
  if (!a) return 8;
  Hold hold(a->list_lock);
  for (Timer& t : a->timers) {
    // No start since the last report means nothing to show. Such a timer is not running either,
    // since starting raises starts and both reporting paths clear the two together.
    if (t.starts == 0) continue;
    if (t.running) {
      add_elapsed(t);
      t.running = false;
    }
    report_timer(block, line, t);
    // The timer stays in the list with empty totals, ready for the next start, whereas qbstrsel
    // deletes it.
    t.total_seconds = t.total_nanoseconds = 0;
    t.starts = 0;
  }
  return 0;
}

int32_t qbstrsel(RAS1_EPB* block, int line) {
  Anchor* a = anchor();
  if (!a) return 8;
  Hold hold(a->list_lock);
  for (Timer& t : a->timers) {
    if (t.running) add_elapsed(t);
    report_timer(block, line, t);
  }
  a->timers.clear();
  return 0;
}

int32_t qbstrtim(RAS1_EPB* block, int line, const char* text) {
  BSS1_Time now{};
  BSS1_GetTime(&now);
  time_t seconds = now.seconds;
  struct tm local {};
  localtime_r(&seconds, &local);
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The name tables are cut by offset: tm_wday 2 gives offset 6, and %.3s prints "Tue" from there.
  // tm_mon also counts from 0, and tm_year counts from 1900.
  if (block)
    RAS1_Printf(block, line, "%s %.3s %.3s%3d %.2d:%.2d:%.2d.%.9d %d", text ? text : "", kDays + 3 * local.tm_wday,
                kMonths + 3 * local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.nanoseconds), local.tm_year + 1900);
  return 0;
}

int32_t qbstrtrm() {
  static RAS1_EPB block = {"QBSTRTRM", __FILE__, "QBS", 0, 0};
  Anchor* a = anchor();
  if (!a) return 2;
  // report_all_counters releases list_lock when it returns; qbstrsel then takes the same lock for
  // the timers.
  report_all_counters(*a, &block, __LINE__);
  qbstrsel(&block, __LINE__);
  return 0;
}

int32_t qbstrini() { return anchor() ? 0 : 8; }

int32_t qbstrica(void** ring, uint32_t* length) {
  Anchor* a = anchor();
  if (!a) return 2;
  // The caller gets the address of the live ring, not a copy, so later records change what it
  // sees. Either output may be null.
  if (ring) *ring = a->ring;
  if (length) *length = sizeof(Ring);
  return 0;
}

void qbstrdbg(uint32_t mask, const char* format, ...) {
  static RAS1_EPB block = {"QBSTRDBG", __FILE__, "QBS", 0, 0};
  // All the bits of mask must be on: a mask of 6 is not satisfied when just bit 2 is set.
  if ((RAS1_Sync(&block) & mask) != mask) return;
  va_list arguments;
  va_start(arguments, format);
  RAS1_VPrintf(&block, __LINE__, format, arguments);
  va_end(arguments);
}

int32_t qbstrarg(RAS1_EPB* block, int line, uint32_t length, const void* buffer) {
  if (!block || !buffer) return 1;
  RAS1_Dump(block, line, buffer, length, "Arguments");
  return 0;
}

}  // extern "C"
