// Basic services: settings, locks, once-gates, process and thread blocks, time, process
// information, text helpers, storage and formatters.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Program start --------------------------------------------------------------------

// Names the program (for its environment file) before the first setting is read.
// argc/argv are not changed. Optional: without it the executable's name is used.
int BSS1_Main(int* argc, char** argv, const char* program);

// ---- Settings -------------------------------------------------------------------------
//
// A setting is looked up, in this order, in
//   1. the process environment;
//   2. the file named by QFN_ENVFILE (process environment only);
//   3. $QUENDAL_HOME/config/<program>.env.
// Environment files hold NAME=value lines; blank lines and lines starting with "#" or "*"
// are ignored; blanks around the name and around the value are dropped. The files
// are read once per process. A set variable with an empty value counts as set.
// Returned texts stay valid until the process ends; never free them.

// names: one name or several joined by "=" ("A=B=C"); the first set one wins.
// Gives its value, else dflt (which may be null).
const char* BSS1_GetEnv(const char* names, const char* dflt);
// The value of one setting, or null.
const char* BSS1_LocateEnv(const char* name);

// Adds or replaces a setting from a "NAME=value" text; the new value wins over the process
// environment and the files from then on. Thread-safe. Texts returned earlier stay valid.
// The process environment itself is never changed (no setenv once threads run): a child
// process is given the merged environment (qfn/environment.h) as its environment block.
// Returns 0, or non-zero when the text has no "=" or an empty name.
int BSS1_PutEnv(const char* assignment);
// Sets the setting name (nameLength bytes) to value (valueLength bytes), as BSS1_PutEnv
// does with "name=value". Returns 0, or non-zero for a null or empty name or one holding
// "=".
int BSS1_SetEnv(const char* name, int nameLength, const char* value, int valueLength);

// ---- Locks ----------------------------------------------------------------------------

// A process-local mutex. A zero-filled lock is valid and unlocked. Not recursive: a
// thread that takes a lock it holds waits for ever.
struct BSS1_Lock {
  uint32_t word;
  uint32_t reserved;
};
void BSS1_InitializeLock(BSS1_Lock* lock);
void BSS1_GetLock(BSS1_Lock* lock);
void BSS1_ReleaseLock(BSS1_Lock* lock);
void BSS1_DestroyLock(BSS1_Lock* lock);

// ---- Once-gates and epilogs -------------------------------------------------------------

// Runs routine(argument) once per gate word (initially 0). While it runs the gate is
// positive and other callers wait; when it is done the gate is negative and callers return
// at once. If the routine throws, the gate goes back to 0 and the exception passes on.
// Returns 0.
int BSS1_InitializeOnce(int32_t* gate, void (*routine)(void*), void* argument, const char* file,
                        int line);

// Runs routine(argument) once after the process initialisation that is in progress ends:
// called from inside a once-gate routine or a process block constructor, it runs when the
// outermost of these returns (outside every gate); called otherwise, it runs at once.
void BSS1_InitializeEpilog(void (*routine)(void*), void* argument);

// ---- Process and thread blocks ----------------------------------------------------------

// Static descriptor of a process-wide or per-thread block. Fill size, constructor and
// destructor (either may be null); leave the rest zero.
struct BSS1_Descriptor {
  size_t size;                      // bytes of the block (0: a block of one pointer)
  void (*constructor)(void* block);  // runs on the zero-filled block
  void (*destructor)(void* block);   // at thread end (thread blocks) or process end (process blocks)
  int32_t reserved;                 // once-gate of the process block
  void* address;                    // the process block once built
};

// The process block of the descriptor: zero-filled and constructed at first use (other
// threads wait meanwhile), its address cached in the descriptor. Its destructor runs when
// the process ends (exit or return from main), newest block first; the block itself is
// never freed, so that a thread still running then does not touch freed storage.
void* BSS1_ResolveProcess(BSS1_Descriptor* descriptor, const char* file, int line);
// The calling thread's block of the descriptor, built at the thread's first call; the
// destructor runs and the block is freed when the thread ends.
void* BSS1_ResolveThread(BSS1_Descriptor* descriptor, const char* file, int line);

// ---- Time -----------------------------------------------------------------------------

struct BSS1_Time {
  int32_t seconds;       // since 1970-01-01 UTC
  uint32_t nanoseconds;  // 0 to 999999999
};
// Seconds since 1970 UTC; fills now when not null.
int32_t BSS1_GetTime(BSS1_Time* now);
void BSS1_Sleep(uint32_t seconds);
// 0 yields the processor.
void BSS1_MilliSleep(uint32_t milliseconds);
// The calling thread's id (the kernel's thread id).
uint32_t BSS1_ThreadID(void);

// ---- Process information ----------------------------------------------------------------

enum {
  BSS1_INFO_SYSID = 0,     // host name
  BSS1_INFO_OSTYPE = 1,    // operating-system name ("Linux")
  BSS1_INFO_OSVERS = 2,    // operating-system release
  BSS1_INFO_PID = 3,       // process id, decimal
  BSS1_INFO_PROGRAM = 4,   // program name
  BSS1_INFO_USER = 5,      // user the process runs as
  BSS1_INFO_JOB = 6,
  BSS1_INFO_TASK = 7,
  BSS1_INFO_SYSTYPE = 8,   // machine type ("x86_64")
  BSS1_INFO_ARGUMENTS = 9,
  BSS1_INFO_MAC1ENV = 10,
  BSS1_INFO_STARTDATE = 11,
  BSS1_INFO_STARTTIME = 12,
  BSS1_INFO_CPUS = 13,
  BSS1_INFO_PAGESIZE = 14,
  BSS1_INFO_PHYSMEM = 15,
  BSS1_INFO_VIRTMEM = 16,
  BSS1_INFO_PGSPC = 17,
  BSS1_INFO_RLIMAS = 18,
  BSS1_INFO_RLIMCORE = 19,
  BSS1_INFO_RLIMCPU = 20,
  BSS1_INFO_RLIMDATA = 21,
  BSS1_INFO_RLIMFSIZE = 22,
  BSS1_INFO_RLIMNOFILE = 23,
  BSS1_INFO_RLIMSTACK = 24,
  BSS1_INFO_SVCPT = 25,    // service-point name: <program>_<host> (QFN_SERVICEPOINT overrides)
  BSS1_INFO_UTCSTART = 26,
  BSS1_INFO_EXEC = 27,
  BSS1_INFO_MOVANTAHOME = 28,
  BSS1_INFO_MOVANTAPROCESS = 29,
};

// Copies the item's text (NUL-terminated, cut to size - 1) into buffer and returns its
// length; 0 when the item is unknown or has no text here.
int BSS1_Info(int item, char* buffer, size_t size);

// ---- Text helpers -------------------------------------------------------------------------

// 0 when the first length characters of keyword and text agree ignoring case (length 0:
// the whole texts, NUL-terminated); otherwise the sign orders them.
int BSS1_Match(const char* keyword, const char* text, size_t length);

// Case conversion in place of the first length bytes (stopping early at a NUL), by the C
// library's character classes of the "C" locale: only ASCII letters change.
void BSS1_ToLower(char* text, size_t length);
void BSS1_ToUpper(char* text, size_t length);

// Next token of the text at *cursor with *remaining characters left: skips delimiters
// (null: blanks, tabs, line ends), sets token and length, advances cursor and remaining
// past the token. 0 when a token was found, non-zero at the end.
int BSS1_Tokenize(const char** cursor, size_t* remaining, const char** token, size_t* length,
                  const char* delimiters);

// Base64 (RFC 4648, padding optional, no blanks). Writes at most size bytes; 0 and the
// decoded length, non-zero for bad input or a too small buffer.
int BSS1_Decode64(const char* text, size_t length, void* buffer, size_t size, size_t* decoded);

// ---- Storage ------------------------------------------------------------------------------

// Zero-filled storage; null when none. Free with the size allocated.
void* BSS1_GetMem(size_t size);
void BSS1_FreeMem(void* address, size_t size);

// ---- Formatters ---------------------------------------------------------------------------
//
// A formatter turns printf-style output into records: a length byte (bits 0-6 the number of
// bytes, bit 7 set when no line end follows) and the bytes, without the line end. Lines
// longer than 127 bytes go out as several records.

struct BSS1_Format;
// Receives each record (length byte first).
typedef void (*BSS1_FormatWriter)(void* context, const uint8_t* record, size_t length);

inline constexpr uint8_t BSS1_FORMAT_NOLINEEND = 0x80;
inline constexpr size_t BSS1_FORMAT_MAXTEXT = 127;

// A formatter writing its records to writer. 0 when made.
int BSS1_NewFormat(BSS1_Format** format, BSS1_FormatWriter writer, void* context);
// Starts a fresh output on the formatter: drops a pending partial line. 0.
int BSS1_BeginFormat(BSS1_Format* format);
// Formats into the output; complete lines go out as records at once. 0, or non-zero when
// the text could not be formatted.
int BSS1_PrintFormat(BSS1_Format* format, const char* text, ...)
    __attribute__((format(printf, 2, 3)));
int BSS1_ProcessFormat(BSS1_Format* format, const char* text, va_list arguments)
    __attribute__((format(printf, 2, 0)));
// Hex dump lines of length bytes at address, headed by the title (may be null).
int BSS1_Dump(BSS1_Format* format, const void* address, size_t length, const char* title);
// Writes a pending partial line as a record with bit 7 set.
int BSS1_FlushFormat(BSS1_Format* format);
// Flushes, closes and frees the formatter.
int BSS1_EndFormat(BSS1_Format* format);

}  // extern "C"

namespace qfn {

// A BSS1 lock as a standard lockable (std::lock_guard, std::unique_lock). A taker that
// finds it held waits a moment for the holder before it sleeps, so that the short
// sections it guards do not cost a sleep and a wake each time two threads meet there.
class Lock {
 public:
  Lock() { BSS1_InitializeLock(&lock_); }
  ~Lock() { BSS1_DestroyLock(&lock_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock() { BSS1_GetLock(&lock_); }
  void unlock() { BSS1_ReleaseLock(&lock_); }
  // Takes the lock only if it is free; never waits.
  bool try_lock();

 private:
  BSS1_Lock lock_;
};

}  // namespace qfn

// The status form of the storage service: 0 and zero-filled storage at *address, or
// non-zero with *address null and a reason (12: no storage). Free it with the same size.
int32_t BSS1_GetMem(size_t size, void** address, int32_t* reason);
int32_t BSS1_FreeMem(void* address, size_t size, int32_t* reason);
// As the status form of BSS1_GetMem, for storage that may be placed anywhere in the
// address space (on Linux every placement is alike). Free it with BSS1_FreeMem.
int32_t BSS1_GetAnyMem(size_t size, void** address, int32_t* reason);
