// Directory change notification over inotify, with an eventfd per handle so that a close
// from another thread wakes the waiting one.
#include "filewatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace filewatch {
namespace {

constexpr uint32_t kEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
constexpr size_t kEventBytes = 4096;  // one read's worth; the rest waits for the next

struct Watch {
  int notify = -1;
  int wake = -1;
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

// Reads (and forgets) what inotify holds; true when it held anything.
bool Drain(const Watch& watch) {
  alignas(inotify_event) char events[kEventBytes];
  bool any = false;
  while (read(watch.notify, events, sizeof events) > 0) any = true;
  return any;
}

}  // namespace

int OpenChangeNotification(const char* directory) {
  if (directory == nullptr || *directory == '\0') {
    errno = EINVAL;
    return -1;
  }
  auto watch = std::make_shared<Watch>();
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
    pollfd fds[2] = {{watch->wake, POLLIN, 0}, {watch->notify, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    int ready = poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN) != 0) return kClosed;
    if ((fds[1].revents & POLLIN) != 0) return kChanged;
    if (ready == 0) return kTimedOut;
  }
}

bool RearmChangeNotification(int handle) {
  std::shared_ptr<Watch> watch = Find(handle);
  if (watch == nullptr || Closed(*watch)) return false;
  Drain(*watch);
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
