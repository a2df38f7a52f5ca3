// Directory change notification over inotify, with an eventfd per handle so that a close
// from another thread wakes the waiting one.
#include "filewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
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
// inotify's record of one event: a name of up to NAME_MAX bytes and its terminator.
constexpr size_t kEventBytes = 16 * (sizeof(inotify_event) + NAME_MAX + 1);

struct Watch {
  int notify = -1;
  int wake = -1;
  std::string entry;  // the one entry whose changes count; empty: every entry's
  std::mutex lock;    // guards changed
  bool changed = false;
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

// Whether an event concerns the watch's entry. A lost queue (overflow), the end of the
// directory's watch or an event of the directory itself (no name) may hide one.
bool Concerns(const Watch& watch, uint32_t mask, std::string_view name) {
  if ((mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0 || name.empty()) return true;
  return watch.entry.empty() || watch.entry == name;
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
      watch.changed =
          watch.changed || Concerns(watch, event.mask, {name, strnlen(name, event.len)});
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
  if (entry != nullptr) watch->entry = entry;
  watch->notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watch->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (watch->notify < 0 || watch->wake < 0) return -1;
  if (inotify_add_watch(watch->notify, directory, kEvents | IN_ONLYDIR) < 0) return -1;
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
