#include "svcbase/child_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "svcbase/log.h"

namespace svcbase {

namespace {

constexpr int kUnwatchedLookMilliseconds = 1000;

int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// True when the child is gone: reaped now, or no child of this process (any more).
bool Reaped(pid_t pid) {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

ChildReaper::ChildReaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { Run(); });
}

ChildReaper::~ChildReaper() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  for (const Child& child : added_)
    if (child.pidfd >= 0) ::close(child.pidfd);
  if (wake_ >= 0) ::close(wake_);
}

void ChildReaper::Add(pid_t pid) {
  if (pid <= 0) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (watched_ + added_.size() >= kWatchedChildrenCap) {
      LogWrite("Child " + std::to_string(pid) +
               " not watched: too many children running; it is reaped when the program ends\n");
      return;
    }
    added_.push_back({pid, OpenPidfd(pid)});
  }
  Wake();
}

void ChildReaper::Wake() {
  const uint64_t one = 1;
  if (wake_ >= 0) {
    ssize_t ignored = ::write(wake_, &one, sizeof one);
    (void)ignored;
  }
}

void ChildReaper::Run() {
  std::vector<Child> watched;
  std::vector<pollfd> ready;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stop_) break;
      watched.insert(watched.end(), added_.begin(), added_.end());
      added_.clear();
      watched_ = watched.size();
    }
    // A child may have ended before its descriptor was polled: every one is looked at.
    for (size_t i = 0; i < watched.size();) {
      if (Reaped(watched[i].pid)) {
        if (watched[i].pidfd >= 0) ::close(watched[i].pidfd);
        watched[i] = watched.back();
        watched.pop_back();
      } else {
        ++i;
      }
    }
    ready.assign(1, pollfd{wake_, POLLIN, 0});
    bool unwatched = false;
    for (const Child& child : watched) {
      if (child.pidfd >= 0)
        ready.push_back(pollfd{child.pidfd, POLLIN, 0});
      else
        unwatched = true;
    }
    const int timeout = unwatched || wake_ < 0 ? kUnwatchedLookMilliseconds : -1;
    if (::poll(ready.data(), ready.size(), timeout) < 0 && errno != EINTR && errno != EAGAIN) break;
    uint64_t count = 0;
    ssize_t ignored = ::read(wake_, &count, sizeof count);
    (void)ignored;
  }
  std::lock_guard<std::mutex> hold(lock_);
  added_.insert(added_.end(), watched.begin(), watched.end());
}

ChildReaper& TheChildReaper() {
  static ChildReaper reaper;
  return reaper;
}

void ReapWhenEnded(pid_t pid) { TheChildReaper().Add(pid); }

}  // namespace svcbase
