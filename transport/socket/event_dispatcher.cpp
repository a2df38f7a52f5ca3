#include "event_dispatcher.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "qfn/futex.h"
#include "qth/pthread.h"

namespace qtrb {

namespace {

constexpr uint32_t kClear = 0;
constexpr uint32_t kSet = 1;
constexpr uint32_t kSleepers = 2;

}  // namespace

void ManualEvent::set() {
  if (state_.exchange(kSet, std::memory_order_acq_rel) == kSleepers) {
    qfn::FutexWake(&state_, qfn::kFutexWakeAll);
  }
}

void ManualEvent::reset() {
  // A sleeper's mark stays: it still needs the kernel's wake when the event is set.
  uint32_t set = kSet;
  state_.compare_exchange_strong(set, kClear, std::memory_order_acq_rel);
}

bool ManualEvent::wait(int64_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    uint32_t state = state_.load(std::memory_order_acquire);
    if (state == kSet) return true;
    if (state == kClear &&
        !state_.compare_exchange_weak(state, kSleepers, std::memory_order_acq_rel)) {
      continue;
    }
    timespec relative{};
    if (ms >= 0) {
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      relative.tv_sec = static_cast<time_t>(nanos / 1000000000);
      relative.tv_nsec = static_cast<long>(nanos % 1000000000);
    }
    // Returns at once when the word is no longer "sleepers"; spurious wake-ups loop.
    qfn::FutexWait(&state_, kSleepers, ms < 0 ? nullptr : &relative);
  }
}

namespace {

// Blocks live in chunks that are never freed, so a block index found in an
// epoll tag always names valid memory.
constexpr uint32_t CHUNK_BITS = 10;
constexpr uint32_t CHUNK_SIZE = 1u << CHUNK_BITS;
constexpr uint32_t CHUNK_COUNT = 4096;

constexpr uint32_t SELECTED = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

class Dispatcher {
 public:
  static Dispatcher& instance() {
    // Lives for the whole process: the thread runs until exit.
    static Dispatcher* dispatcher = new Dispatcher;
    return *dispatcher;
  }

  int epoll() const { return epoll_fd_; }

  EventBlock* allocate() {
    std::lock_guard<std::mutex> hold(mutex_);
    uint32_t index = count_;
    uint32_t chunk = index >> CHUNK_BITS;
    if (chunk >= CHUNK_COUNT) return nullptr;
    if (chunks_[chunk].load(std::memory_order_acquire) == nullptr) {
      auto* blocks = new (std::nothrow) EventBlock[CHUNK_SIZE];
      if (blocks == nullptr) return nullptr;
      for (uint32_t i = 0; i < CHUNK_SIZE; ++i) blocks[i].index = (chunk << CHUNK_BITS) | i;
      chunks_[chunk].store(blocks, std::memory_order_release);
    }
    ++count_;
    return &chunks_[chunk].load(std::memory_order_acquire)[index & (CHUNK_SIZE - 1)];
  }

 private:
  Dispatcher() {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) return;
    // The dispatcher runs, detached, until the process ends.
    qth::pthread_t thread;
    if (qth::pthread_create_6201(&thread, nullptr, start, this) != 0) {
      ::close(epoll_fd_);
      epoll_fd_ = -1;
    }
  }

  static void* start(void* self) {
    static_cast<Dispatcher*>(self)->run();
    return nullptr;
  }

  EventBlock* find(uint32_t index) {
    EventBlock* chunk = chunks_[index >> CHUNK_BITS].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk[index & (CHUNK_SIZE - 1)];
  }

  void run() {
    epoll_event events[64];
    for (;;) {
      int n = epoll_wait(epoll_fd_, events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        auto tag = events[i].data.u64;
        EventBlock* block = find(static_cast<uint32_t>(tag));
        if (block == nullptr) continue;
        if (block->generation.load(std::memory_order_acquire) != static_cast<uint32_t>(tag >> 32))
          continue;
        uint32_t bits = events[i].events;
        uint32_t network = 0;
        if (bits & EPOLLIN) network |= NET_READ;
        // Writable counts only when a writer waits for it; the kernel
        // also reports every freed send buffer.
        if ((bits & EPOLLOUT) && block->want_write.exchange(false, std::memory_order_acq_rel))
          network |= NET_WRITE;
        if (bits & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) network |= NET_CLOSE;
        if (network == 0) continue;
        event_signalled(block, network);
        if (network & (NET_READ | NET_CLOSE)) {
          const uint32_t argument = block->direct_argument.load(std::memory_order_acquire);
          DirectReader reader = block->direct_reader.load(std::memory_order_acquire);
          if (argument != 0 && reader != nullptr) reader(argument, network);
        }
      }
    }
  }

  int epoll_fd_ = -1;
  std::mutex mutex_;
  uint32_t count_ = 0;
  std::atomic<EventBlock*> chunks_[CHUNK_COUNT] = {};
};

uint64_t tag_of(const EventBlock* block) {
  return static_cast<uint64_t>(block->generation.load(std::memory_order_acquire)) << 32 |
         block->index;
}

// Sets the socket's registration anew; the kernel then reports what is
// ready now as a fresh edge.
void modify(EventBlock* block) {
  int fd = block->fd.load(std::memory_order_acquire);
  if (fd < 0) return;
  epoll_event event{};
  event.events = SELECTED;
  event.data.u64 = tag_of(block);
  epoll_ctl(Dispatcher::instance().epoll(), EPOLL_CTL_MOD, fd, &event);
}

}  // namespace

EventBlock* new_event_block() {
  Dispatcher& dispatcher = Dispatcher::instance();
  if (dispatcher.epoll() < 0) return nullptr;
  return dispatcher.allocate();
}

bool select_events(EventBlock* block, int fd) {
  block->fd.store(fd, std::memory_order_release);
  block->network.store(0, std::memory_order_release);
  block->want_write.store(true, std::memory_order_release);
  block->read_since_empty.store(false, std::memory_order_release);
  epoll_event event{};
  event.events = SELECTED;
  event.data.u64 = tag_of(block);
  return epoll_ctl(Dispatcher::instance().epoll(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void rearm_read(EventBlock* block) { modify(block); }

void note_receive(EventBlock* block, bool ran_dry) {
  block->read_since_empty.store(!ran_dry, std::memory_order_seq_cst);
  // A monitor already waiting on the socket gets the re-arm now. Either this load sees
  // its target, or its rearm_before_wait (after it set the target) sees the flag.
  if (!ran_dry && block->target.load(std::memory_order_seq_cst) != nullptr)
    rearm_before_wait(block);
}

void rearm_before_wait(EventBlock* block) {
  if (block->read_since_empty.exchange(false, std::memory_order_seq_cst)) modify(block);
}

void rearm_write(EventBlock* block) {
  block->want_write.store(true, std::memory_order_release);
  modify(block);
}

void read_directly(EventBlock* block, DirectReader reader, uint32_t argument) {
  block->direct_reader.store(reader, std::memory_order_release);
  block->direct_argument.store(argument, std::memory_order_release);
}

void stop_reading_directly(EventBlock* block) {
  block->direct_argument.store(0, std::memory_order_release);
}

namespace {

void register_anew(EventBlock* block, uint32_t events) {
  int fd = block->fd.load(std::memory_order_acquire);
  if (fd < 0) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag_of(block);
  epoll_ctl(Dispatcher::instance().epoll(), EPOLL_CTL_MOD, fd, &event);
}

}  // namespace

void pause_events(EventBlock* block) { register_anew(block, 0); }

// A socket is always writable, so a registration that asks for it reports it at once and
// wakes the dispatcher for nothing: it is asked for only while a writer waits. A writer
// that began to wait meanwhile gets it asked for anew.
void resume_events(EventBlock* block) {
  if (block->want_write.load(std::memory_order_seq_cst)) {
    modify(block);
    return;
  }
  register_anew(block, SELECTED & ~static_cast<uint32_t>(EPOLLOUT));
  if (block->want_write.load(std::memory_order_seq_cst)) modify(block);
}

void cancel_events(EventBlock* block) {
  block->direct_argument.store(0, std::memory_order_release);
  int fd = block->fd.exchange(-1, std::memory_order_acq_rel);
  if (fd >= 0) epoll_ctl(Dispatcher::instance().epoll(), EPOLL_CTL_DEL, fd, nullptr);
  block->generation.fetch_add(1, std::memory_order_acq_rel);
  block->network.store(0, std::memory_order_release);
  block->signals.store(0, std::memory_order_release);
  block->want_write.store(false, std::memory_order_release);
  block->read_since_empty.store(false, std::memory_order_release);
}

void event_signalled(EventBlock* block, uint32_t network) {
  block->arrivals.fetch_add(1, std::memory_order_acq_rel);
  block->network.fetch_or(network, std::memory_order_acq_rel);
  if (block->signals.fetch_add(1, std::memory_order_seq_cst) + 1 == 1) {
    ManualEvent* target = block->target.load(std::memory_order_seq_cst);
    if (target != nullptr) target->set();
  }
}

}  // namespace qtrb
