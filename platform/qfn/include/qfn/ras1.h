// Trace: per-function trace blocks, level words and the suite's one trace line format.
//
// Every traced function owns a static trace block. RAS1_Sync refreshes the block's cached
// level word when the trace settings changed and returns it; the caller then writes entry,
// exit, formatted and dump lines only under the level bits it needs.
//
// Settings (read once per process, through BSS1_GetEnv):
//   QFN_RAS1        the trace settings, e.g.  ERROR (UNIT:qtr ALL) (COMP:QTH FLOW)
//                   - words before any group set the default levels of every block;
//                   - "(UNIT:name levels...)" applies to blocks whose unit (source file name
//                     without directory and extension) starts with name, ignoring case;
//                   - "(COMP:name levels...)" applies to blocks of that component, ignoring case;
//                   - groups apply in order to the blocks they match: each level word
//                     adds its bits, NONE clears the bits gathered so far;
//                   - level words: DETAIL REPORT OUTPUT INPUT FLOW TIMER ENTRY (or EE)
//                     ERROR STATE ALL NONE, or a number (0x.. hex or decimal);
//                   - " >path" or " ^>path" at the end sends the trace to that file.
//   QFN_TRACE_FILE  the trace file when QFN_RAS1 names none. Without a file the trace is
//                   written nowhere (levels still work, and a writer hook still gets lines).
//
// Line format, one line per text line:
//   2026-12-17T18:21:08.123456Z 4711 QTH pthread_create pthread.cpp:120 text
//   (UTC time, thread id, component, function, source file:line, text)
//
// Trace never changes behaviour: nothing here fails in a way the caller sees, and errno
// is kept as the caller left it.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Level bits of a trace block's level word.
inline constexpr uint32_t RAS1_DETAIL = 0x01;
inline constexpr uint32_t RAS1_REPORT = 0x02;
inline constexpr uint32_t RAS1_OUTPUT = 0x04;
inline constexpr uint32_t RAS1_INPUT = 0x08;
inline constexpr uint32_t RAS1_FLOW = 0x10;
inline constexpr uint32_t RAS1_TIMER = 0x20;
inline constexpr uint32_t RAS1_ENTRYEXIT = 0x40;
inline constexpr uint32_t RAS1_ERROR = 0x80;
inline constexpr uint32_t RAS1_STATE = 0x100;
inline constexpr uint32_t RAS1_ALL = 0x1FF;
// Bits above RAS1_ALL carry no name: a unit gives them its own meaning (the timer service's
// time lines need 0x1000000 beside RAS1_TIMER). They are set by number ("TIMER 0x1000000")
// and ALL leaves them out.
inline constexpr uint32_t RAS1_UNIT_LEVELS = ~RAS1_ALL;

// Kinds of RAS1_Event.
inline constexpr int RAS1_EV_ENTRY = 0;
inline constexpr int RAS1_EV_EXIT_VALUE = 1;  // exit with a value
inline constexpr int RAS1_EV_EXIT = 2;

// A function's static trace block. Constant-initialise it (RAS1_DECLARE does) and leave
// the last two words to the library: they hold the cached level word and the settings
// generation it was computed for.
struct RAS1_EPB {
  const char* function;   // function name (__func__)
  const char* file;       // source file (__FILE__); its base name without extension is the unit
  const char* component;  // component name, e.g. "QTH"; may be null
  uint32_t level;         // cached level word
  uint32_t generation;    // settings generation of the cached word; 0 = never computed
};

#define RAS1_EPB_INIT(component) \
  { __func__, __FILE__, component, 0, 0 }

extern "C" {

// Refreshes a stale level word and returns it.
uint32_t RAS1_Sync(RAS1_EPB* block) noexcept;

// The settings generation the level words are computed for; changed by the library
// only. Read by RAS1_Level's inline check.
extern uint32_t RAS1__generation;

// Entry (kind 0), exit with value (kind 1) or exit (kind 2) line of the block's function.
void RAS1_Event(RAS1_EPB* block, int line, int kind, int64_t value = 0) noexcept;

// One formatted trace line (several when the text holds line ends; a final one is dropped).
void RAS1_Printf(RAS1_EPB* block, int line, const char* format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// RAS1_Printf with the caller's argument list, for routines that pass their own on.
void RAS1_VPrintf(RAS1_EPB* block, int line, const char* format, va_list arguments) noexcept
    __attribute__((format(printf, 3, 0)));

// Hex dump of length bytes at address, headed by the title (may be null).
void RAS1_Dump(RAS1_EPB* block, int line, const void* address, size_t length,
               const char* title) noexcept;

// Dump of a message whose payload may hold a secret (a password inside a request): only
// its first `shown` bytes, the caller's own header, are dumped, and a line gives the
// length of what is left out. The payload's bytes never reach the trace.
void RAS1_DumpHeader(RAS1_EPB* block, int line, const void* address, size_t length, size_t shown,
                     const char* title) noexcept;

// Reads the first set setting of the "="-joined chain (e.g. "QTH_DEBUG=QPY_DEBUG") and
// applies it as the debug trace of the component named by the chain's first name up to
// its last "_" (QTH_DEBUG -> component QTH): "Y", "YES", "TRUE", "ON" or "1" turn on
// every level; level words (as in QFN_RAS1) turn on those levels; anything else, or no
// setting, leaves the component as QFN_RAS1 has it. Returns the levels turned on.
uint32_t RAS1_ComponentDebug(const char* chain);

struct BSS1_Format;

// Opens a formatted trace record attributed to the block and line; cls is the level
// under which the record is written (e.g. 4). Gives 0 and a formatter (write with the
// BSS1_*Format calls, close with BSS1_EndFormat, which writes the lines), or non-zero
// and no formatter when the block's level lacks any bit of cls.
int RAS1_BeginFormat(RAS1_EPB* block, int line, uint32_t cls, BSS1_Format** format);

// Replaces the trace settings (QFN_RAS1 syntax, without a file part) at run time;
// every block refreshes at its next RAS1_Sync. Returns 0, or non-zero for a syntax error
// (and nothing changes).
int RAS1_Configure(const char* settings);

// ---- Run-time steering (trace-control commands) ----------------------------------------
//
// The trace classes are the levels every block gets (the level words of QFN_RAS1 before
// any group). Filters add levels to the blocks they select.

// The current classes.
uint32_t RAS1_GetClasses(void);
// Replaces the classes; every block refreshes at its next RAS1_Sync.
void RAS1_SetClasses(uint32_t classes);
// Level words (QFN_RAS1 syntax, e.g. "ERROR FLOW") of length characters to a mask: 0, or
// non-zero for a word that is not a level word.
int RAS1_ClassMask(const char* text, size_t length, uint32_t* mask);
// The names of the classes in mask ("ERROR FLOW"), NUL-terminated, cut to size - 1;
// returns the length. Unit bits follow as one hexadecimal number ("TIMER 0x1000000").
size_t RAS1_ClassNames(uint32_t mask, char* buffer, size_t size);

// What a filter selects. A block is selected when every criterion of kinds 0, 1 and 3
// matches; the kinds 2 (level), 4 (date), 5 (time) and 6 (version) are accepted and kept
// but select nothing here.
enum {
  RAS1_FILTER_UNIT = 0,       // the unit starts with the value, ignoring case
  RAS1_FILTER_ENTRY = 1,      // the function name equals the value
  RAS1_FILTER_LEVEL = 2,
  RAS1_FILTER_COMPONENT = 3,  // the component equals the value, ignoring case
  RAS1_FILTER_DATE = 4,
  RAS1_FILTER_TIME = 5,
  RAS1_FILTER_VERSION = 6,
};
struct RAS1_Criterion {
  const char* value;
  uint32_t length;
  uint32_t kind;
};
struct RAS1_Filter;
// A filter adding mask to the blocks its criteria select (none: every block). start and end
// are kept only. 0 when made; the criteria are copied.
int RAS1_CreateFilter(RAS1_Filter** filter, uint32_t mask, const RAS1_Criterion* criteria,
                      uint32_t count, uint32_t start, uint32_t end);
int RAS1_DestroyFilter(RAS1_Filter* filter);
// A suspended filter selects nothing until resumed.
int RAS1_SuspendFilter(RAS1_Filter* filter);
int RAS1_ResumeFilter(RAS1_Filter* filter);

// Hook for tests and embedders: every complete trace line (without its line end) is also
// handed to the writer. Null removes the hook.
typedef void (*RAS1_Writer)(void* context, const char* line, size_t length);
void RAS1_SetWriter(RAS1_Writer writer, void* context);

}  // extern "C"

namespace qfn {

// RAS1_Sync with its common case inline: a level word still current is returned
// without a call. Every traced function passes here on each call.
inline uint32_t RAS1_Level(RAS1_EPB* block) {
  const uint32_t current =
      std::atomic_ref<uint32_t>(RAS1__generation).load(std::memory_order_acquire);
  if (std::atomic_ref<uint32_t>(block->generation).load(std::memory_order_acquire) == current)
    return std::atomic_ref<uint32_t>(block->level).load(std::memory_order_relaxed);
  return RAS1_Sync(block);
}

// True when the block's level word is current and has none of `bits`. It makes no call,
// so that a path taken only then needs no frame for the trace.
inline bool RAS1_Without(RAS1_EPB* block, uint32_t bits) {
  const uint32_t current =
      std::atomic_ref<uint32_t>(RAS1__generation).load(std::memory_order_acquire);
  return std::atomic_ref<uint32_t>(block->generation).load(std::memory_order_acquire) == current &&
         (std::atomic_ref<uint32_t>(block->level).load(std::memory_order_relaxed) & bits) == 0;
}

// Writes the entry event at construction and the exit event at destruction, both under
// RAS1_ENTRYEXIT. Use through RAS1_FUNCTION.
class TraceFlow {
 public:
  TraceFlow(RAS1_EPB* block, int line) : block_(block), line_(line) {
    level_ = RAS1_Level(block);
    if (level_ & RAS1_ENTRYEXIT) RAS1_Event(block, line, RAS1_EV_ENTRY);
  }
  ~TraceFlow() {
    if (level_ & RAS1_ENTRYEXIT)
      RAS1_Event(block_, line_, has_value_ ? RAS1_EV_EXIT_VALUE : RAS1_EV_EXIT, value_);
  }
  TraceFlow(const TraceFlow&) = delete;
  TraceFlow& operator=(const TraceFlow&) = delete;

  uint32_t Level() const { return level_; }
  // Records the function's result for the exit line and hands it back. Numbers, enums,
  // pointers and bools are shown; other types give a plain exit line.
  template <typename T>
  T Exit(int line, T value) {
    line_ = line;
    if constexpr (std::is_pointer_v<T>) {
      has_value_ = true;
      value_ = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
      has_value_ = true;
      value_ = static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_arithmetic_v<T>) {
      has_value_ = true;
      value_ = static_cast<int64_t>(value);
    }
    return value;
  }

 private:
  RAS1_EPB* block_;
  int line_;
  uint32_t level_ = 0;
  bool has_value_ = false;
  int64_t value_ = 0;
};

}  // namespace qfn

// Declares the function's trace block.
#define RAS1_DECLARE(component) static RAS1_EPB RAS1__EPB_ = RAS1_EPB_INIT(component)
// Declares the block and traces entry and exit of the enclosing function.
#define RAS1_FUNCTION(component) \
  RAS1_DECLARE(component);       \
  ::qfn::TraceFlow RAS1__flow_(&RAS1__EPB_, __LINE__)
// Declares the block and returns the value of `call`, tracing entry and exit as
// RAS1_FUNCTION does, for a function that only hands its work on. While entry and exit
// are not traced the call is made straight, as the function's last call and without a
// frame for the trace; the traced call runs apart, on copies of the names `call` uses
// (the function's parameters among them): a parameter taken by reference is copied there,
// so what the call changes is named through a pointer.
#define RAS1_FORWARD(component, call)                                \
  RAS1_DECLARE(component);                                           \
  if (::qfn::RAS1_Without(&RAS1__EPB_, RAS1_ENTRYEXIT)) return call; \
  auto RAS1__traced_ = [=]() __attribute__((noinline, cold)) {       \
    ::qfn::TraceFlow RAS1__flow_(&RAS1__EPB_, __LINE__);             \
    return call;                                                     \
  };                                                                 \
  return RAS1__traced_()
// The level word read at entry (inside RAS1_FUNCTION).
#define RAS1_LEVEL() (RAS1__flow_.Level())
// return with the value on the exit line (inside RAS1_FUNCTION).
#define RAS1_RETURN(value) return RAS1__flow_.Exit(__LINE__, (value))
// A formatted line when the block's current level has any of bits.
#define RAS1_TRACE(bits, ...)                                                                     \
  do {                                                                                            \
    if (::qfn::RAS1_Level(&RAS1__EPB_) & (bits)) RAS1_Printf(&RAS1__EPB_, __LINE__, __VA_ARGS__); \
  } while (0)
