/*
 * Writes the client's trace output and keeps three process-wide mutexes. A trace call maps its
 * level to category bits, tests them against the current mask and, if one matches, writes to the
 * debug file or, without an open one, to standard error. The mask, file and time stamp choice sit
 * in one shared state, filled from the environment by ldap_debug_init and changed later by the
 * setters. Tracing works before that call, but the mask is then 0 and nothing passes the level
 * test. The state's lock keeps a message whole and stops the stream from being closed during a
 * write.
 */
#include "client/debug.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "qfn/settings.h"

namespace qbscore {

namespace {

constexpr uint32_t kCategoryMask[19] = {0x1,   0x2,   0x4,    0x8,    0x9,    0x10,   0x20,
                                        0x40,  0x80,  0x100,  0x200,  0x400,  0x800,  0x1000,
                                        0x2000, 0x4000, 0x8000, 0x9000, 0xFFFF};

// The lock guards stream and file_name while output is written or the file is switched. out_stream
// does not take it, so its caller must already hold it.
struct DebugState {
  uint32_t mask = 0;
  int from_env = 0;
  int timestamps = 1;
  std::string file_name;
  FILE* stream = nullptr;
  std::mutex lock;
};

DebugState& state() {
  static DebugState* s = new DebugState();  // lives for the process; debug may run at exit
  return *s;
}

std::once_flag g_init_once;

long thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

uint32_t category_mask(uint32_t level) {
  // The upper half of level selects the table entry: 0xC8010000 gives index 0 and 0xC8130000 index
  // 18, the last. A smaller upper half wraps round to a huge unsigned number, so the one
  // comparison below rejects both ends.
  uint32_t category = (level >> 16) - 0xC801u;
  if (category > 18) return 0;
  return kCategoryMask[category];
}

// The debug settings. They are read through the client's own environment (ldap_getenv),
// which the client's ldap_putenv also feeds.
const qfn::IntSetting kDebugMask{"LDAP_DEBUG", 0, INT32_MIN, UINT32_MAX,
                                 "categories of debug output; a word is refused (mask 0)"};
const qfn::TextSetting kDebugFile{"LDAP_DEBUG_FILE", nullptr,
                                  "file the debug output is appended to (unset: standard error)"};
const qfn::TextSetting kDebugTime{"LDAP_DEBUG_TIME", nullptr,
                                  "exactly FALSE: lines start with the thread, not a time stamp"};

// A mask as text: decimal, negative (all bits from the sign) or "0x" hexadecimal.
std::optional<uint32_t> MaskFromText(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto number = qfn::ParseInteger(text, kDebugMask.min, kDebugMask.max);
  if (!number) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

FILE* out_stream() { return state().stream ? state().stream : stderr; }

}  // namespace

void ldap_debug_init() {
  std::call_once(g_init_once, [] {
    DebugState& s = state();
    if (const char* file = ldap_getenv(kDebugFile.name); file && *file) {
      s.file_name = file;
      // If the open fails, stream stays null and output goes to standard error.
      s.stream = fopen(file, "a");
    }
    if (const char* dbg = ldap_getenv(kDebugMask.name); dbg != nullptr) {
      // A word is refused with a trace and leaves the mask 0.
      s.mask = static_cast<uint32_t>(qfn::ReadSetting(kDebugMask, dbg));
      // Tells a mask of 0 that was asked for from one left by refused text: "0" sets from_env to
      // 1, a word sets it to 0.
      s.from_env = MaskFromText(dbg) ? 1 : 0;
    }
  });
  // Outside the once block, so it is read again on each call. It can turn time stamps off but not
  // back on.
  const char* t = ldap_getenv(kDebugTime.name);
  if (t && strcmp(t, "FALSE") == 0) state().timestamps = 0;
}

// A category with several bits is on as soon as one of them is in the mask: an entry of 0x9 passes
// with a mask of 0x1 or 0x8. An unknown level has no bits and stays off.
bool ldap_debug_on(uint32_t level) { return (state().mask & category_mask(level)) != 0; }

// Day of the year and time in UTC; tm_yday counts from 0, hence the + 1. The first of February at
// 03:04:05 gives "032:03:04:05". The buffer must hold at least 15 bytes.
void ldap_debug_timestamp(char* buf15) {
  time_t now = time(nullptr);
  struct tm tmv;
  gmtime_r(&now, &tmv);
  char text[48];
  snprintf(text, sizeof text, "%.3d:%.2d:%.2d:%.2d", tmv.tm_yday + 1, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  memcpy(buf15, text, 14);
  buf15[14] = '\0';
}

void ldap_debug_vprintf(uint32_t level, const char* fmt, va_list ap) {
  if (!ldap_debug_on(level) || fmt == nullptr) return;
  DebugState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  FILE* out = out_stream();
  // A format of five characters or fewer gets no prefix, so a piece such as "%s\n" can continue a
  // line already begun. The length of the format counts, not that of the text it produces.
  if (strlen(fmt) > 5) {
    if (s.timestamps) {
      char ts[16];
      ldap_debug_timestamp(ts);
      fprintf(out, "%s ", ts);
    }
    fprintf(out, "T%ld ", thread_id());
  }
  vfprintf(out, fmt, ap);
  fflush(out);
}

void ldap_debug_printf(uint32_t level, const char* fmt, ...) {
  // Tested here to skip the argument setup when the level is off; ldap_debug_vprintf tests again
  // because it can be called directly.
  if (!ldap_debug_on(level)) return;
  va_list ap;
  va_start(ap, fmt);
  ldap_debug_vprintf(level, fmt, ap);
  va_end(ap);
}

uint32_t ldap_debug_mask() { return state().mask; }
void ldap_set_debug_mask(uint32_t mask) { state().mask = mask; }
void ldap_set_debug_mask_from(const int* value) {
  if (value) state().mask = static_cast<uint32_t>(*value);
}
int ldap_debug_from_env() { return state().from_env; }

// Text that cannot be read returns -1 and leaves the mask alone, unlike ldap_debug_init, where a
// refused word leaves it 0.
int ldap_set_debug_mask_text(const char* text) {
  std::optional<uint32_t> mask = MaskFromText(text);
  if (!mask) return -1;
  state().mask = *mask;
  return 0;
}

int ldap_set_debug_file(const char* name) {
  DebugState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // The current file is closed before the new name is looked at, so after an error output goes to
  // standard error, not to the old file.
  if (s.stream) {
    fclose(s.stream);
    s.stream = nullptr;
  }
  if (name == nullptr || *name == '\0') return EINVAL;
  if (strcmp(name, "stderr") == 0) {
    s.file_name.clear();
    return 0;
  }
  s.file_name = name;
  // Cleared so that a failed fopen that sets no errno reports EINVAL and not a stale code from
  // earlier.
  errno = 0;
  s.stream = fopen(name, "a");
  if (s.stream == nullptr) return errno ? errno : EINVAL;
  return 0;
}

// The pointer belongs to the shared state and can dangle once the file is changed or closed, so
// copy the text to keep it.
const char* ldap_debug_file_name() { return state().file_name.empty() ? nullptr : state().file_name.c_str(); }

void ldap_close_debug_file() {
  DebugState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.stream) fclose(s.stream);
  s.stream = nullptr;
  s.file_name.clear();
}

void ldap_hex_dump(const void* addr, long length, const char* title) {
  DebugState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  FILE* out = out_stream();
  long tid = thread_id();
  // The line is passed as an argument, not as the format, so a % in the ASCII column prints as it
  // is.
  auto put = [&](const std::string& line) { fprintf(out, "T%ld:\t%s\n", tid, line.c_str()); };
  const std::string border = "+" + std::string(57, '-') + "+";
  if (title && *title) {
    put(border);
    std::string t(title);
    if (t.size() > 57) t.resize(57);
    // Centres the title in 57 columns, with an odd space going to the right: a title of 34
    // characters gets 11 on the left and 12 on the right.
    size_t left = (57 - t.size()) / 2;
    std::string line = "|" + std::string(left, ' ') + t + std::string(57 - left - t.size(), ' ') + "|";
    put(line);
    put(border);
  }
  std::string header(59, ' ');
  header[0] = header[5] = header[41] = header[58] = '|';
  header.replace(1, 4, "OSet");
  char buf[32];
  snprintf(buf, sizeof buf, "Address = %08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(addr) & 0xFFFFFFFFu));
  header.replace(7, strlen(buf), buf);
  snprintf(buf, sizeof buf, "Length = %04lx", static_cast<unsigned long>(length & 0xFFFF));
  header.replace(27, strlen(buf), buf);
  header.replace(47, 5, "ASCII");
  put(header);
  put(border);
  // Null data or a length below 1 prints the header alone.
  if (addr != nullptr && length >= 1) {
    const unsigned char* p = static_cast<const unsigned char*>(addr);
    for (long off = 0; off < length; off += 16) {
      std::string line(59, ' ');
      line[0] = line[5] = line[41] = line[58] = '|';
      snprintf(buf, sizeof buf, "%04lX", static_cast<unsigned long>(off & 0xFFFF));
      line.replace(1, 4, buf);
      for (long i = 0; i < 16 && off + i < length; ++i) {
        snprintf(buf, sizeof buf, "%02X", p[off + i]);
        // Two digits per byte and a gap after each four: byte 0 lands in column 6, byte 4 in
        // column 15 and byte 15 in column 39, so its second digit ends just before the bar at 41.
        size_t col = 6 + static_cast<size_t>(i) * 2 + static_cast<size_t>(i / 4);
        line.replace(col, 2, buf);
        unsigned char c = p[off + i];
        line[42 + static_cast<size_t>(i)] = isprint(c) ? static_cast<char>(c) : '.';
      }
      put(line);
    }
    put(border);
  }
  fflush(out);
}

// Process-wide mutexes, made once and kept for the life of the process.
struct ClientMutex {
  std::mutex m;
};

namespace {
ClientMutex* g_connect = nullptr;
ClientMutex* g_ssl = nullptr;
ClientMutex* g_sasl = nullptr;
std::once_flag g_mutex_once;
}  // namespace

// Each getter below calls this first, so no separate setup is needed, and call_once makes threads
// that arrive together share the same three objects.
int ldap_create_mutexes() {
  std::call_once(g_mutex_once, [] {
    g_connect = new ClientMutex();
    g_ssl = new ClientMutex();
    g_sasl = new ClientMutex();
  });
  return (g_connect && g_ssl && g_sasl) ? 0 : 1;
}
ClientMutex* ldap_connect_mutex() { ldap_create_mutexes(); return g_connect; }
ClientMutex* ldap_ssl_mutex() { ldap_create_mutexes(); return g_ssl; }
ClientMutex* ldap_sasl_mutex() { ldap_create_mutexes(); return g_sasl; }

// Blocks until the mutex is free. It is not recursive, so a thread must not lock one it already
// holds, and the same thread has to unlock it.
int ldap_mutex_lock(ClientMutex* m) {
  if (m == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_mutex_lock: Error on WaitForSingleObject, errno = %d\n", EINVAL);
    return 82;
  }
  m->m.lock();
  return 0;
}

int ldap_mutex_unlock(ClientMutex* m) {
  if (m == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_mutex_unlock: Error on ReleaseMutex, errno = %d\n", EINVAL);
    return 82;
  }
  m->m.unlock();
  return 0;
}

}  // namespace qbscore
