// Trace: level words of trace blocks and the trace lines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"
#include "qfn/bss1.h"
#include "qfn/file_lock.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "trace_settings.h"

using namespace qfn::detail;

// Starts at 1, so that a block never refreshed (generation 0) takes the slow path of
// RAS1_Sync once, which also reads the settings.
extern "C" {
uint32_t RAS1__generation = 1;
}

namespace {

// errno is the caller's: trace keeps it as it found it.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }

 private:
  int saved_;
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

struct RAS1_Filter {
  struct Criterion {
    std::string value;
    uint32_t kind;
  };
  uint32_t mask;
  std::vector<Criterion> criteria;
  uint32_t start, end;
  bool suspended;
};

namespace {

class TraceState {
 public:
  static TraceState& Get() {
    static auto* state = new TraceState;  // never freed: blocks trace until the very end
    return *state;
  }

  uint32_t Generation() const {
    return std::atomic_ref<uint32_t>(RAS1__generation).load(std::memory_order_acquire);
  }

  uint32_t LevelsFor(const RAS1_EPB* block) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string component = Upper(block->component ? block->component : "");
    std::string_view unit = UnitOf(block->file ? block->file : "");
    uint32_t levels = spec_.ApplyGroups(unit, component, classes_);
    auto debug = component_debug_.find(component);
    if (debug != component_debug_.end()) levels |= debug->second;
    for (const RAS1_Filter* filter : filters_)
      if (Selects(*filter, unit, component, block->function ? block->function : "")) levels |= filter->mask;
    return levels;
  }

  bool Configure(std::string_view text) {
    auto spec = ParseTraceSpec(text);
    if (!spec) return false;
    std::lock_guard<std::mutex> hold(lock_);
    spec->file.clear();  // the destination is chosen once, at start
    spec_ = std::move(*spec);
    classes_ = spec_.Defaults();
    Changed();
    return true;
  }

  uint32_t Classes() {
    std::lock_guard<std::mutex> hold(lock_);
    return classes_;
  }

  void SetClasses(uint32_t classes) {
    std::lock_guard<std::mutex> hold(lock_);
    classes_ = classes;
    Changed();
  }

  void AddFilter(RAS1_Filter* filter) {
    std::lock_guard<std::mutex> hold(lock_);
    filters_.push_back(filter);
    Changed();
  }

  bool RemoveFilter(RAS1_Filter* filter) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return false;
    filters_.erase(it);
    Changed();
    return true;
  }

  bool SuspendFilter(RAS1_Filter* filter, bool suspended) {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) return false;
    filter->suspended = suspended;
    Changed();
    return true;
  }

  void AddComponentDebug(const std::string& component, uint32_t levels) {
    std::lock_guard<std::mutex> hold(lock_);
    component_debug_[Upper(component)] |= levels;
    Changed();
  }

  // Once this returns, the previous writer is not running and is never called again. A
  // writer may replace itself: its thread holds the writer lock already.
  void SetWriter(RAS1_Writer writer, void* context) {
    if (in_writer_) {
      writer_ = writer;
      writer_context_ = context;
      return;
    }
    std::lock_guard<std::mutex> hold(writer_lock_);
    writer_ = writer;
    writer_context_ = context;
  }

  // Writes one line (text without line end) for the block.
  void WriteLine(const RAS1_EPB* block, int line, std::string_view text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ %u ",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, now.tv_nsec / 1000, BSS1_ThreadID());
    std::string_view file = block->file ? block->file : "-";
    size_t slash = file.find_last_of('/');
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::string out = prefix;
    out += (block->component && *block->component) ? block->component : "-";
    out += ' ';
    out += block->function ? block->function : "-";
    out += ' ';
    out += file;
    out += ':';
    out += std::to_string(line);
    out += ' ';
    out += text;

    if (!in_writer_) {
      // The writer runs under its own lock, so that it is never called after it was replaced.
      // A line the writer traces itself goes to the trace file only: handing it to the
      // writer again would never end.
      std::lock_guard<std::mutex> hold(writer_lock_);
      if (writer_) {
        InWriter inside;
        writer_(writer_context_, out.data(), out.size());
      }
    }
    if (fd_ >= 0) {
      out += '\n';
      WriteToFile(out);
    }
  }

  // Writes every line of text; a final line end does not make an empty line.
  void WriteText(const RAS1_EPB* block, int line, std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    while (true) {
      size_t end = text.find('\n');
      WriteLine(block, line, text.substr(0, end));
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

 private:
  // One write per line, so that lines of several threads and processes do not mix. The file
  // stays within its limit: a line that would pass it rolls the file first. Processes that
  // share the file take a record lock for the look at its size and the write. A line waits
  // for it kRecordLockWait, and again while the file changes meanwhile (its sharers go on,
  // only slowly, as on a loaded machine), kRecordLockLongestWait in all: a sharer that holds
  // it and does not go on (stopped, in a debugger) holds no other process's trace. The line
  // is then written without the lock (and without rolling), and so are the next ones,
  // without a wait of their own, until the lock is had again; the trace says so once.
  void WriteToFile(std::string& line) {
    std::lock_guard<std::mutex> hold(file_lock_);
    const size_t room = static_cast<size_t>(limit_);
    if (line.size() > room) {
      line.resize(room - 1);
      line += '\n';
    }
    // One wait for the line, whatever the turns it takes; a single try while stalled.
    LockWait wait = lock_stalled_ ? LockWait::None() : LockWait::Full();
    for (int turn = 0; turn < kMostTurns; ++turn) {
      FileLock locked(fd_, path_, wait);
      if (!locked.held()) return WriteWithoutLock(line);
      lock_stalled_ = false;
      struct stat open {};
      if (::fstat(fd_, &open) != 0 || !S_ISREG(open.st_mode))
        return Write(line);  // a terminal or a pipe is never rolled
      // A sharer may have rolled the open file since this process's last line: the name then
      // holds the sharer's new file (or, for a moment, none yet), and the line follows it
      // instead of going into the rolled file, or after a second roll into a deleted one.
      struct stat named {};
      const bool open_is_named = ::stat(path_.c_str(), &named) == 0 && qfn::SameFile(named, open);
      if (open_is_named && static_cast<size_t>(open.st_size) + line.size() <= room)
        return Write(line);
      // Full: the name gets a new file. Only the holder of the named file's lock moves it: a
      // process whose lock is on another file would move whatever the name holds by then, a
      // sharer's new file over the full one that sharer has just rolled.
      if (open_is_named) ::rename(path_.c_str(), (path_ + ".1").c_str());
      const int fresh = qfn::OpenRegularFileToAppend(path_, qfn::Absent::kCreate);
      if (fresh < 0) return Write(line);  // the open file goes on taking the lines
      locked.Release();
      ::close(fd_);
      fd_ = fresh;
    }
    FileLock locked(fd_, path_, wait);
    if (!locked.held()) return WriteWithoutLock(line);
    lock_stalled_ = false;
    Write(line);
  }

  void Write(const std::string& line) {
    [[maybe_unused]] ssize_t written = ::write(fd_, line.data(), line.size());
  }

  // An appended line is one write, whole among the others' lines; only the look at the size
  // and the rolling need the lock. A sharer that rolled the file meanwhile gave the name a
  // new one: the lines follow the name, as a locked writer's do, instead of going on into
  // a rolled file that the next roll deletes.
  void WriteWithoutLock(const std::string& line) {
    FollowTheName();
    if (!lock_stalled_ && !lock_stall_told_) {
      lock_stall_told_ = true;
      Write("trace: another process has held the record lock of " + path_ + " for over " +
            std::to_string(kRecordLockWait.count()) +
            " ms; lines are written without it (and the file not rolled) until it is free\n");
    }
    lock_stalled_ = true;
    Write(line);
  }

  // Takes the file the name holds now when it is another regular file than the open one.
  void FollowTheName() {
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || !S_ISREG(open.st_mode) || ::stat(path_.c_str(), &named) != 0 ||
        qfn::SameFile(named, open))
      return;
    // What the name holds may change again before the open: a regular file only.
    const int fresh = qfn::OpenRegularFileToAppend(path_, qfn::Absent::kFail);
    if (fresh < 0) return;
    ::close(fd_);
    fd_ = fresh;
  }

  // How long a line waits for the record lock of a file that other processes share while
  // the file does not change, and how long in all while it does.
  static constexpr std::chrono::milliseconds kRecordLockWait{500};
  static constexpr std::chrono::milliseconds kRecordLockLongestWait{5000};
  // How many times a line takes the file the name holds: a sharer that writes fast can roll
  // the new file again before this process has its lock, and each turn means the sharers
  // went on. The line after the last turn goes into the open file whatever its size.
  static constexpr int kMostTurns = 64;

  // What changes while sharers go on: the open file's size, the file the name holds and its
  // size.
  struct FileMark {
    off_t open_size = -1;
    dev_t named_device = 0;
    ino_t named_inode = 0;
    off_t named_size = -1;
    bool operator==(const FileMark&) const = default;
    static FileMark Of(int fd, const std::string& path) {
      FileMark mark;
      struct stat status {};
      if (::fstat(fd, &status) == 0) mark.open_size = status.st_size;
      if (::stat(path.c_str(), &status) == 0) {
        mark.named_device = status.st_dev;
        mark.named_inode = status.st_ino;
        mark.named_size = status.st_size;
      }
      return mark;
    }
  };

  // One line's wait for the record lock: the present wait's end, the end past which no wait
  // is renewed, and the file as it was when the present wait began.
  struct LockWait {
    using Clock = std::chrono::steady_clock;
    Clock::time_point until;
    Clock::time_point last;
    std::optional<FileMark> seen;
    static LockWait Full() {
      const auto now = Clock::now();
      return {now + kRecordLockWait, now + kRecordLockLongestWait, std::nullopt};
    }
    static LockWait None() {
      const auto now = Clock::now();
      return {now, now, std::nullopt};
    }
  };

  // A write lock on the whole file, per process (a forked child does not share it), waited
  // for as the line's LockWait says, and tried once when it has passed. A file that takes no
  // record lock is written as if held.
  class FileLock {
   public:
    FileLock(int fd, const std::string& path, LockWait& wait) : fd_(fd) {
      // A lock that is free costs one try; the file is looked at only for a wait.
      const LockWait::Clock::time_point passed{};
      if (qfn::LockFileBefore(fd, qfn::FileLockKind::kRecordWrite, passed) != EWOULDBLOCK) return;
      if (!wait.seen) wait.seen = FileMark::Of(fd, path);
      for (;;) {
        if (qfn::LockFileBefore(fd, qfn::FileLockKind::kRecordWrite, wait.until) != EWOULDBLOCK)
          return;
        const auto now = LockWait::Clock::now();
        const FileMark mark = FileMark::Of(fd, path);
        if (now >= wait.last || mark == *wait.seen) break;  // the holder does not go on
        wait.seen = mark;
        wait.until = std::min(now + kRecordLockWait, wait.last);
      }
      fd_ = -1;
    }
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }
    void Release() {
      if (fd_ < 0) return;
      struct flock range {};
      range.l_type = F_UNLCK;
      range.l_whence = SEEK_SET;
      while (::fcntl(fd_, F_SETLK, &range) != 0 && errno == EINTR) {
      }
      fd_ = -1;
    }

   private:
    int fd_;
  };

  // Every block recomputes its level word at its next RAS1_Sync.
  void Changed() {
    std::atomic_ref<uint32_t>(RAS1__generation).fetch_add(1, std::memory_order_acq_rel);
  }

  static bool Selects(const RAS1_Filter& filter, std::string_view unit, std::string_view component,
                      std::string_view function) {
    if (filter.suspended) return false;
    for (const auto& criterion : filter.criteria) {
      const std::string& value = criterion.value;
      switch (criterion.kind) {
        case RAS1_FILTER_UNIT:
          if (unit.size() < value.size() || !EqualNoCase(unit.substr(0, value.size()), value)) return false;
          break;
        case RAS1_FILTER_ENTRY:
          if (function != value) return false;
          break;
        case RAS1_FILTER_COMPONENT:
          if (!EqualNoCase(component, value)) return false;
          break;
        default:  // kept, selects nothing here
          return false;
      }
    }
    return true;
  }

  TraceState() {
    KeepErrno keep;
    const char* given = BSS1_GetEnv("QFN_RAS1", nullptr);
    std::string file;
    if (given) {
      if (auto spec = ParseTraceSpec(given)) {
        spec_ = *spec;
        classes_ = spec_.Defaults();
        file = spec_.file;
      } else {
        bad_spec_ = given;
      }
    }
    if (file.empty()) file = BSS1_GetEnv("QFN_TRACE_FILE", "");
    if (!file.empty()) fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    path_ = file;
    std::string notes = EnvironmentFileNotes();
    if (!bad_spec_.empty())
      notes += "QFN_RAS1 not understood, trace levels off: " + bad_spec_ + "\n";
    const qfn::IntSetting& limit = kTraceLimitSetting;
    if (const char* text = BSS1_GetEnv(limit.name, nullptr)) {
      if (auto number = qfn::ParseInteger(text, limit.min, limit.max))
        limit_ = *number;
      else
        notes += std::string(limit.name) + "=" + text + " refused (a number " +
                 std::to_string(limit.min) + ".." + std::to_string(limit.max) + "), default " +
                 std::to_string(limit.dflt) + " used\n";
    }
    if (!notes.empty() && fd_ >= 0) WriteToFile(notes);
  }

  std::mutex lock_;
  TraceSpec spec_;
  uint32_t classes_ = 0;
  std::vector<RAS1_Filter*> filters_;
  std::map<std::string, uint32_t> component_debug_;
  // Marks the calling thread as inside the writer for the life of the object, also when the
  // writer throws.
  struct InWriter {
    InWriter() { in_writer_ = true; }
    ~InWriter() { in_writer_ = false; }
  };
  static thread_local bool in_writer_;
  std::mutex writer_lock_;  // guards the writer and its calls
  RAS1_Writer writer_ = nullptr;
  void* writer_context_ = nullptr;
  std::mutex file_lock_;  // guards the trace file's descriptor, its rolling and the two below
  // Changed under file_lock_ only; a line looks without it whether a file is open at all.
  std::atomic<int> fd_{-1};
  bool lock_stalled_ = false;     // the last line was written without the record lock
  bool lock_stall_told_ = false;  // the trace has said so
  std::string path_;
  int64_t limit_ = kTraceLimitSetting.dflt;
  std::string bad_spec_;
};

thread_local bool TraceState::in_writer_ = false;

// Collects a formatter's records into trace lines.
struct TraceFormat {
  RAS1_EPB* block;
  int line;
  std::string pending;
};

void TraceFormatRecord(void* context, const uint8_t* record, size_t length) {
  auto* format = static_cast<TraceFormat*>(context);
  format->pending.append(reinterpret_cast<const char*>(record + 1), length - 1);
  if (!(record[0] & BSS1_FORMAT_NOLINEEND)) {
    TraceState::Get().WriteLine(format->block, format->line, format->pending);
    format->pending.clear();
  }
}

void TraceFormatClose(void* context) {
  auto* format = static_cast<TraceFormat*>(context);
  if (!format->pending.empty()) TraceState::Get().WriteLine(format->block, format->line, format->pending);
  delete format;
}

}  // namespace

extern "C" uint32_t RAS1_Sync(RAS1_EPB* block) noexcept {
  if (!block) return 0;
  std::atomic_ref<uint32_t> generation(block->generation);
  std::atomic_ref<uint32_t> level(block->level);
  try {
    TraceState& state = TraceState::Get();
    uint32_t current = state.Generation();
    // The common case, a level word still current, touches nothing else (errno included):
    // every traced function of the suite passes here on each call.
    if (generation.load(std::memory_order_acquire) != current) {
      KeepErrno keep;
      level.store(state.LevelsFor(block), std::memory_order_relaxed);
      generation.store(current, std::memory_order_release);
    }
  } catch (...) {
    // Levels that cannot be worked out now stay as they were, to be tried again.
  }
  return level.load(std::memory_order_relaxed);
}

extern "C" void RAS1_Event(RAS1_EPB* block, int line, int kind, int64_t value) noexcept {
  if (!block) return;
  KeepErrno keep;
  char text[64];
  switch (kind) {
    case RAS1_EV_ENTRY:
      std::snprintf(text, sizeof text, "Entry");
      break;
    case RAS1_EV_EXIT_VALUE:
      std::snprintf(text, sizeof text, "Exit: 0x%llX", static_cast<unsigned long long>(value));
      break;
    default:
      std::snprintf(text, sizeof text, "Exit");
      break;
  }
  try {
    TraceState::Get().WriteLine(block, line, text);
  } catch (...) {
    // A line that cannot be written is lost; the traced function goes on.
  }
}

extern "C" void RAS1_VPrintf(RAS1_EPB* block, int line, const char* format,
                             va_list arguments) noexcept {
  if (!block || !format) return;
  KeepErrno keep;
  try {
    TraceState::Get().WriteText(block, line, VFormat(format, arguments));
  } catch (...) {
    // A line that cannot be written is lost; the traced function goes on.
  }
}

extern "C" void RAS1_Printf(RAS1_EPB* block, int line, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  RAS1_VPrintf(block, line, format, arguments);
  va_end(arguments);
}

extern "C" void RAS1_Dump(RAS1_EPB* block, int line, const void* address, size_t length,
                          const char* title) noexcept {
  if (!block) return;
  KeepErrno keep;
  try {
    TraceState::Get().WriteText(block, line, HexDump(address, length, title));
  } catch (...) {
    // A dump that cannot be written is lost; the traced function goes on.
  }
}

extern "C" void RAS1_DumpHeader(RAS1_EPB* block, int line, const void* address, size_t length,
                                size_t shown, const char* title) noexcept {
  if (!block) return;
  KeepErrno keep;
  try {
    if (shown > length) shown = length;
    std::string text = shown > 0 ? HexDump(address, shown, title)
                                 : std::string(title && *title ? title : "") + "\n";
    char count[96];
    std::snprintf(count, sizeof count, "%zu bytes, payload of %zu bytes not shown\n", length,
                  length - shown);
    text += count;
    TraceState::Get().WriteText(block, line, text);
  } catch (...) {
    // A dump that cannot be written is lost; the traced function goes on.
  }
}

extern "C" uint32_t RAS1_ComponentDebug(const char* chain) {
  if (!chain || !*chain) return 0;
  KeepErrno keep;
  std::string_view first(chain);
  first = first.substr(0, first.find('='));
  size_t underscore = first.rfind('_');
  std::string component(first.substr(0, underscore == std::string_view::npos ? first.size() : underscore));
  const char* value = BSS1_GetEnv(chain, nullptr);
  if (!value) return 0;
  uint32_t levels = 0;
  for (const char* yes : {"Y", "YES", "TRUE", "ON", "1"})
    if (EqualNoCase(value, yes)) levels = RAS1_ALL;
  if (levels == 0 && !ApplyLevelWords(value, levels)) levels = 0;
  if (levels != 0) TraceState::Get().AddComponentDebug(component, levels);
  return levels;
}

extern "C" int RAS1_BeginFormat(RAS1_EPB* block, int line, uint32_t cls, BSS1_Format** format) {
  if (!format) return 1;
  *format = nullptr;
  if (!block || (RAS1_Sync(block) & cls) == 0) return 1;
  *format = NewFormat(TraceFormatRecord, TraceFormatClose, new TraceFormat{block, line, {}});
  return 0;
}

extern "C" int RAS1_Configure(const char* settings) {
  if (!settings) return 1;
  KeepErrno keep;
  return TraceState::Get().Configure(settings) ? 0 : 1;
}

extern "C" void RAS1_SetWriter(RAS1_Writer writer, void* context) {
  TraceState::Get().SetWriter(writer, context);
}

extern "C" uint32_t RAS1_GetClasses(void) { return TraceState::Get().Classes(); }

extern "C" void RAS1_SetClasses(uint32_t classes) { TraceState::Get().SetClasses(classes); }

extern "C" int RAS1_ClassMask(const char* text, size_t length, uint32_t* mask) {
  if (!text || !mask) return 1;
  uint32_t levels = 0;
  if (!ApplyLevelWords(std::string_view(text, length), levels)) return 1;
  *mask = levels;
  return 0;
}

extern "C" size_t RAS1_ClassNames(uint32_t mask, char* buffer, size_t size) {
  static const char* const kNames[] = {"DETAIL", "REPORT", "OUTPUT", "INPUT", "FLOW",
                                       "TIMER",  "ENTRY",  "ERROR",  "STATE"};
  std::string names;
  for (int bit = 0; bit < 9; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (!names.empty()) names += ' ';
    names += kNames[bit];
  }
  if (const uint32_t unitBits = mask & RAS1_UNIT_LEVELS; unitBits != 0) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%X", unitBits);
    if (!names.empty()) names += ' ';
    names += number;
  }
  if (!buffer || size == 0) return 0;
  size_t length = std::min(names.size(), size - 1);
  std::memcpy(buffer, names.data(), length);
  buffer[length] = '\0';
  return length;
}

extern "C" int RAS1_CreateFilter(RAS1_Filter** filter, uint32_t mask, const RAS1_Criterion* criteria,
                                 uint32_t count, uint32_t start, uint32_t end) {
  if (!filter || (count > 0 && !criteria)) return 1;
  auto* made = new RAS1_Filter{mask, {}, start, end, false};
  for (uint32_t i = 0; i < count; ++i)
    made->criteria.push_back({std::string(criteria[i].value ? criteria[i].value : "",
                                          criteria[i].value ? criteria[i].length : 0),
                              criteria[i].kind});
  TraceState::Get().AddFilter(made);
  *filter = made;
  return 0;
}

extern "C" int RAS1_DestroyFilter(RAS1_Filter* filter) {
  if (!filter || !TraceState::Get().RemoveFilter(filter)) return 1;
  delete filter;
  return 0;
}

extern "C" int RAS1_SuspendFilter(RAS1_Filter* filter) {
  return filter && TraceState::Get().SuspendFilter(filter, true) ? 0 : 1;
}

extern "C" int RAS1_ResumeFilter(RAS1_Filter* filter) {
  return filter && TraceState::Get().SuspendFilter(filter, false) ? 0 : 1;
}
