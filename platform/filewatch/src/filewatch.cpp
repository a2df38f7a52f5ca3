// Directory change notification over inotify, with an eventfd per handle so that a close
// from another thread wakes the waiting one.
#include "filewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace filewatch {
namespace {

// Writes and what replaces or removes an entry. A creation, a close or an attribute change
// is left out: a new file is empty until its writer's first write, and a watcher woken by
// its creation would find nothing to read.
constexpr uint32_t kEvents = IN_MODIFY | IN_MOVED_TO | IN_DELETE;
// A watch of one entry takes the writes of that entry's file from a watch of the file
// itself, so that a neighbour's write queues no event for it: of the directory it takes
// only what gives the name another file. A creation is still no change, but the new file
// is the one to watch from then on.
constexpr uint32_t kEntryDirectoryEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE;
constexpr uint32_t kEntryFileEvents = IN_MODIFY;
// inotify's record of one event: a name of up to NAME_MAX bytes and its terminator.
constexpr size_t kEventBytes = 16 * (sizeof(inotify_event) + NAME_MAX + 1);

struct Watch {
  int notify = -1;
  int wake = -1;
  std::string entry;  // the one entry whose changes count; empty: every entry's
  std::string path;   // the directory and the entry, when there is one
  int directoryWatch = -1;
  std::mutex lock;  // guards changed and fileWatch
  bool changed = false;
  int fileWatch = -1;  // the entry's file, watched while the name has one
  ~Watch() {
    if (notify >= 0) close(notify);
    if (wake >= 0) close(wake);
  }
};

// The open handles: a waiter keeps its watch alive while a close runs.
struct Registry {
  std::mutex lock;
  std::map<int, std::shared_ptr<Watch>> watches;
};

Registry& Handles() {
  static Registry* registry = new Registry;  // lives to process end
  return *registry;
}

std::shared_ptr<Watch> Find(int handle) {
  Registry& r = Handles();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.watches.find(handle);
  return it != r.watches.end() ? it->second : nullptr;
}

bool Closed(const Watch& watch) {
  pollfd wake{watch.wake, POLLIN, 0};
  return poll(&wake, 1, 0) > 0 && (wake.revents & POLLIN) != 0;
}

// Watches the file that the entry's name now gives, in place of the one it gave before:
// true when that file already holds data, since its writes before the watch queued
// nothing. Called with the watch's lock held.
bool WatchEntryFile(Watch& watch) {
  int previous = watch.fileWatch;
  watch.fileWatch = inotify_add_watch(watch.notify, watch.path.c_str(), kEntryFileEvents);
  // The end of the previous file's watch (IN_IGNORED) is passed over in Concerns.
  if (previous >= 0 && previous != watch.fileWatch) inotify_rm_watch(watch.notify, previous);
  struct stat status {};
  return watch.fileWatch >= 0 && stat(watch.path.c_str(), &status) == 0 && status.st_size > 0;
}

// Whether an event concerns the watch's entry. A lost queue (overflow), the end of the
// directory's watch or an event of the directory itself (no name) may hide one; the end
// of an entry's file watch comes with that file's deletion or replacement, each of which
// the directory tells. Called with the watch's lock held.
bool Concerns(Watch& watch, const inotify_event& event, std::string_view name) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) return true;
  if (watch.entry.empty()) return true;
  if (event.wd != watch.directoryWatch) {
    if ((event.mask & IN_IGNORED) == 0) return true;  // a write of the entry's file
    if (event.wd == watch.fileWatch) watch.fileWatch = -1;
    return false;
  }
  if ((event.mask & IN_IGNORED) != 0 || name.empty()) return true;
  if (watch.entry != name) return false;
  if ((event.mask & IN_DELETE) != 0) return true;
  bool holdsData = WatchEntryFile(watch);
  return (event.mask & IN_MOVED_TO) != 0 || holdsData;
}

// Reads what inotify holds and notes whether any of it concerns the watch's entry; true
// when a change of it was seen since the last re-arm.
bool Collect(Watch& watch) {
  alignas(inotify_event) char events[kEventBytes];
  std::lock_guard<std::mutex> hold(watch.lock);
  ssize_t got;
  while ((got = read(watch.notify, events, sizeof events)) > 0) {
    size_t end = static_cast<size_t>(got);
    for (size_t at = 0; at + sizeof(inotify_event) <= end;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      size_t next = at + sizeof event + event.len;
      if (next > end) break;
      // The kernel pads the name with zeros to its length.
      const char* name = events + at + sizeof event;
      if (Concerns(watch, event, {name, strnlen(name, event.len)})) watch.changed = true;
      at = next;
    }
  }
  return watch.changed;
}

}  // namespace

int OpenChangeNotification(const char* directory, const char* entry) {
  if (directory == nullptr || *directory == '\0') {
    errno = EINVAL;
    return -1;
  }
  auto watch = std::make_shared<Watch>();
  if (entry != nullptr && *entry != '\0') {
    watch->entry = entry;
    watch->path = std::string(directory) + "/" + entry;
  }
  watch->notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watch->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (watch->notify < 0 || watch->wake < 0) return -1;
  uint32_t events = watch->entry.empty() ? kEvents : kEntryDirectoryEvents;
  watch->directoryWatch = inotify_add_watch(watch->notify, directory, events | IN_ONLYDIR);
  if (watch->directoryWatch < 0) return -1;
  // No file of the name yet: its creation brings the watch of its file.
  if (!watch->entry.empty()) {
    std::lock_guard<std::mutex> hold(watch->lock);
    WatchEntryFile(*watch);
  }
  int handle = watch->wake;  // unique while the watch lives
  Registry& r = Handles();
  std::lock_guard<std::mutex> hold(r.lock);
  r.watches[handle] = std::move(watch);
  return handle;
}

WaitResult WaitForChange(int handle, int milliseconds) {
  std::shared_ptr<Watch> watch = Find(handle);
  if (watch == nullptr) return kClosed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (Closed(*watch)) return kClosed;
    if (Collect(*watch)) return kChanged;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return kTimedOut;
    // The changes of other entries wake the poll too; they are read and passed over above.
    pollfd fds[2] = {{watch->wake, POLLIN, 0}, {watch->notify, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return kClosed;
  }
}

bool RearmChangeNotification(int handle) {
  std::shared_ptr<Watch> watch = Find(handle);
  if (watch == nullptr || Closed(*watch)) return false;
  Collect(*watch);
  std::lock_guard<std::mutex> hold(watch->lock);
  watch->changed = false;
  return true;
}

bool CloseChangeNotification(int handle) {
  std::shared_ptr<Watch> watch;
  {
    Registry& r = Handles();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.watches.find(handle);
    if (it == r.watches.end()) return false;
    watch = std::move(it->second);
    r.watches.erase(it);
  }
  uint64_t one = 1;
  return write(watch->wake, &one, sizeof one) == sizeof one;
}

}  // namespace filewatch
