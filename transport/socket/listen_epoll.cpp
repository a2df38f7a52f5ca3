#include "listen_epoll.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include "qtr/qtrb.h"
#include "socket_descriptor.h"

namespace qtrb {

namespace {

// No event block has this index, so no socket has this tag.
constexpr uint64_t WAKE_TAG = ~uint64_t{0};

// Reports per epoll_wait; more ready sockets are reported by the next.
constexpr int REPORTS = 64;

// The highest event block index the table follows: block indexes are dense (a released
// block is reused before a new one is made), so the table grows with the sockets the
// process has open at once, up to this.
constexpr uint32_t MAX_BLOCK_INDEX = ListenEpoll::MAX_SOCKETS * 4;

uint64_t tag_of(uint32_t index, uint32_t generation) {
  return static_cast<uint64_t>(generation) << 32 | index;
}

// Readable, a close and an error are always asked for: data that comes while a wait does
// not want it (a held connection) is an edge the descriptor keeps for a later wait.
// Writable only while wanted, since an idle socket is always writable.
uint32_t interest_of(uint32_t wanted) {
  uint32_t interest = EPOLLIN | EPOLLRDHUP | EPOLLET;
  if (wanted & QTRB_EVENT_WRITABLE) interest |= EPOLLOUT;
  return interest;
}

}  // namespace

ListenEpoll* ListenEpoll::of_this_thread() {
  thread_local ListenEpoll set;
  return set.open() ? &set : nullptr;
}

ListenEpoll::~ListenEpoll() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

bool ListenEpoll::open() {
  if (epoll_fd_ < 0) epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  return epoll_fd_ >= 0;
}

// Adds or changes the registration of fd. One of a socket closed since may still be in the
// set under the same number when another process shares the closed socket: the new
// socket's registration is its own all the same, as the kernel keys them by the socket.
bool ListenEpoll::set(int fd, uint32_t interest, uint64_t tag, bool known) {
  epoll_event event{};
  event.events = interest;
  event.data.u64 = tag;
  const int first = known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (epoll_ctl(epoll_fd_, first, fd, &event) == 0) return true;
  if ((known && errno == ENOENT) || (!known && errno == EEXIST))
    return epoll_ctl(epoll_fd_, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) == 0;
  return false;
}

bool ListenEpoll::prepare(uint32_t count, QTRB_asd_t* const* sockets, const uint32_t* wanted,
                          int wake_fd, uint32_t* reported) {
  if (count > MAX_SOCKETS) return false;
  if (wake_fd != wake_fd_) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = WAKE_TAG;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd, &event) != 0 && errno != EEXIST) return false;
    wake_fd_ = wake_fd;
  }
  ++pass_;
  count_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const EventBlock* block = sockets[i]->events;
    const uint32_t index = block->index;
    // The caller's use of the descriptor keeps its block's generation.
    const uint32_t generation = block->generation.load(std::memory_order_acquire);
    if (index >= registrations_.size()) {
      if (index >= MAX_BLOCK_INDEX) return false;
      registrations_.resize(index + 1);
    }
    Registration& registration = registrations_[index];
    const uint32_t interest = interest_of(wanted[i]);
    const bool current = registration.live && registration.generation == generation;
    if (!current || registration.interest != interest) {
      if (!set(sockets[i]->socket, interest, tag_of(index, generation), current)) return false;
      if (!current) {
        registration = Registration{};
        registration.live = true;
        registration.generation = generation;
      }
      registration.interest = interest;
    }
    reported[i] = registration.missed;
    registration.missed = 0;
    registration.pass = pass_;
    registration.position = i;
  }
  count_ = count;
  return true;
}

int ListenEpoll::wait(int timeout_ms, uint32_t* reported, bool* woken) {
  epoll_event events[REPORTS];
  const int n = epoll_wait(epoll_fd_, events, REPORTS, timeout_ms);
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = events[i].data.u64;
    if (tag == WAKE_TAG) {
      *woken = true;
      continue;
    }
    const auto index = static_cast<uint32_t>(tag);
    if (index >= registrations_.size()) continue;
    Registration& registration = registrations_[index];
    // A report of a socket closed since is no report of the block's present socket.
    if (!registration.live || registration.generation != static_cast<uint32_t>(tag >> 32)) continue;
    if (registration.pass == pass_ && registration.position < count_)
      reported[registration.position] |= events[i].events;
    else
      registration.missed |= events[i].events;
  }
  return n;
}

}  // namespace qtrb
