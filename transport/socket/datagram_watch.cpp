#include "datagram_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "qth/pthread.h"

namespace qtrb {

namespace {

// A socket the watch polls. Polling is level-triggered: a socket found readable is not
// polled again until a wait that names it has taken what it held (a poll of its own), so
// that data left for a later wait does not keep the thread spinning.
struct Entry {
  int fd;
  const void* identity;
  uint32_t generation;
  bool seen;  // found readable since a wait last took over its readiness
};

}  // namespace

struct DatagramWatch::State {
  std::mutex mutex;
  int control = -1;  // wakes the thread to poll the sockets anew
  std::vector<Entry> entries;
  std::vector<WatchedWait*> armed;
};

DatagramWatch* DatagramWatch::Instance() {
  // Lives for the whole process, as its thread does.
  static DatagramWatch* watch = [] {
    auto* made = new DatagramWatch;
    if (!made->Start()) {
      delete made;
      return static_cast<DatagramWatch*>(nullptr);
    }
    return made;
  }();
  return watch;
}

bool DatagramWatch::Start() {
  auto* state = new State;
  state->control = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->control < 0) {
    delete state;
    return false;
  }
  state_ = state;
  qth::pthread_t thread;
  auto start = [](void* self) -> void* {
    static_cast<DatagramWatch*>(self)->Run();
    return nullptr;
  };
  if (qth::pthread_create_6201(&thread, nullptr, start, this) != 0) {
    ::close(state->control);
    delete state;
    state_ = nullptr;
    return false;
  }
  return true;
}

void DatagramWatch::Signal() {
  const uint64_t one = 1;
  while (::write(state_->control, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool DatagramWatch::Arm(WatchedWait* wait) {
  State& s = *state_;
  bool changed = false;
  bool held = false;
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    for (uint32_t i = 0; i < wait->count; ++i) {
      const WatchedSocket& socket = wait->sockets[i];
      auto found = std::find_if(s.entries.begin(), s.entries.end(),
                                [&](const Entry& e) { return e.fd == socket.fd; });
      if (found == s.entries.end()) {
        s.entries.push_back(Entry{socket.fd, socket.identity, socket.generation, false});
        changed = true;
      } else if (found->identity != socket.identity || found->generation != socket.generation) {
        *found = Entry{socket.fd, socket.identity, socket.generation, false};
        changed = true;
      } else if (found->seen) {
        found->seen = false;
        changed = true;
        held = true;
      }
    }
    wait->posted = false;
    if (!held) s.armed.push_back(wait);
  }
  if (changed) Signal();
  return !held;
}

void DatagramWatch::Disarm(WatchedWait* wait) {
  std::lock_guard<std::mutex> hold(state_->mutex);
  auto& armed = state_->armed;
  armed.erase(std::remove(armed.begin(), armed.end(), wait), armed.end());
}

void DatagramWatch::Run() {
  State& s = *state_;
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    {
      std::lock_guard<std::mutex> hold(s.mutex);
      for (const Entry& e : s.entries)
        if (!e.seen) polled.push_back(pollfd{e.fd, POLLIN, 0});
    }
    polled.push_back(pollfd{s.control, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      // Out of kernel memory for the poll: tried again a moment later.
      if (errno != EINTR) ::usleep(10 * 1000);
      continue;
    }
    if (polled.back().revents != 0) {
      uint64_t value;
      while (::read(s.control, &value, sizeof value) < 0 && errno == EINTR) {
      }
    }
    polled.pop_back();
    std::lock_guard<std::mutex> hold(s.mutex);
    for (const pollfd& p : polled) {
      if (p.revents == 0) continue;
      auto entry = std::find_if(s.entries.begin(), s.entries.end(),
                                [&](const Entry& e) { return e.fd == p.fd; });
      if (entry == s.entries.end() || entry->seen) continue;  // changed meanwhile
      if (p.revents & POLLNVAL) {
        // Closed: a socket that takes its number later is made known by a wait.
        s.entries.erase(entry);
        continue;
      }
      entry->seen = true;
      for (WatchedWait* wait : s.armed) {
        if (wait->posted) continue;
        for (uint32_t i = 0; i < wait->count; ++i) {
          const WatchedSocket& socket = wait->sockets[i];
          if (socket.fd != entry->fd || socket.identity != entry->identity ||
              socket.generation != entry->generation)
            continue;
          wait->posted = true;
          wait->arrived(wait, i);
          break;
        }
        if (wait->posted) break;
      }
    }
  }
}

}  // namespace qtrb
