// A listening program's socket: connections of the same user only, each identified by its
// allocation frame within the frame timeout, at most the inbound cap waiting.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <list>

#include "node.h"
#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "wappc/wappc.h"

namespace wappc {
namespace {

RAS1_EPB trace_unit = {"appc listener", __FILE__, "WAPPC", 0, 0};

// How long the listener leaves its socket alone after an accept failed for want of
// descriptors or memory: the connection stays pending and the socket readable, so trying
// again at once would spin until something is freed.
constexpr int64_t kAcceptPauseMs = 100;

// An accept failure that the next try may not repeat at once.
bool Passing(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED ||
         error == EPROTO;
}

// An accepted connection whose allocation frame is not complete yet. The parser keeps partial
// bytes between rounds of Run. The entry owns fd until it is closed or moved to queue_.
struct Arriving {
  int fd;
  int64_t deadline;
  FrameParser parser;
};

// The kernel supplies the peer's uid, not the peer itself. A failed query counts as another user.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// Sends a refusal with a big-endian secondary code, which the caller's Allocate hands back with
// AP_STATE_CHECK, and closes fd. MSG_DONTWAIT keeps a full socket from stalling the listener
// thread.
void Refuse(int fd, uint32_t secondary) {
  uint8_t frame[kHeaderSize + 4];
  EncodeHeader({FrameType::kRefuse, 0, 4}, frame);
  qfn::StoreBE32(frame + kHeaderSize, secondary);
  (void)!send(fd, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

}  // namespace

Listener::Listener(Node& node, int lu, std::string tp_name, int fd, std::string path)
    : node_(node), lu_(lu), tp_name_(std::move(tp_name)), fd_(fd), path_(std::move(path)) {
  // Started in the body, once the members Run uses are initialized.
  thread_ = std::thread([this] { Run(); });
}

Listener::~Listener() {
  Stop();
  // After the join no other thread adds to queue_, so it is walked without the lock.
  if (thread_.joinable()) thread_.join();
  for (Inbound& inbound : queue_) close(inbound.fd);
  close(fd_);
  unlink(path_.c_str());
}

// Sets the flag under the lock so that a Take about to sleep cannot miss it. It does not join,
// because Run calls it on its own thread.
void Listener::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
  arrived_.notify_all();
}

bool Listener::Take(Inbound* inbound) {
  std::unique_lock<std::mutex> hold(lock_);
  arrived_.wait(hold, [this] { return stopped_ || !queue_.empty(); });
  // A stop comes before queued connections: those left are closed by the destructor.
  if (stopped_) return false;
  *inbound = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void Listener::Run() {
  std::list<Arriving> arriving;
  const size_t cap = static_cast<size_t>(node_.max_inbound());
  int64_t paused_until = 0;
  bool failing = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopped_) break;
    }
    // A paused socket is left out of the wait (poll skips a negative descriptor).
    const bool accepting = NowMs() >= paused_until;
    // Slot 0 is the listening socket, slot 1 the wake descriptor, and from slot 2 on the arriving
    // connections in list order.
    std::vector<pollfd> fds = {{accepting ? fd_ : -1, POLLIN, 0}, {node_.wake_fd(), POLLIN, 0}};
    // The earliest moment something falls due, or -1 for none. Due in 300 ms gives a wait of 300,
    // due in 5000 ms gives 1000, and overdue gives 0.
    int64_t next = accepting ? -1 : paused_until;
    for (const Arriving& a : arriving) {
      fds.push_back({a.fd, POLLIN, 0});
      if (next < 0 || a.deadline < next) next = a.deadline;
    }
    int wait = 1000;  // a stop is seen within a second even without a wake
    if (next >= 0)
      wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(next - NowMs(), wait)));
    if (poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0 && !Passing(errno)) {
        // Told once for a run of failures.
        if (!failing)
          RAS1_Printf(&trace_unit, __LINE__, "Accept failed, errno %d: paused %lld ms each time\n",
                      errno, static_cast<long long>(kAcceptPauseMs));
        failing = true;
        paused_until = NowMs() + kAcceptPauseMs;
      }
      if (fd >= 0) {
        failing = false;
        size_t waiting;
        {
          std::lock_guard<std::mutex> hold(lock_);
          // Take can shrink the queue after this but just this thread adds to it, so an old count
          // may refuse early yet not exceed the cap.
          waiting = queue_.size();
        }
        if (!SameUser(fd)) {
          RAS1_Printf(&trace_unit, __LINE__, "Connection of another user refused\n");
          close(fd);
        } else if (waiting + arriving.size() >= cap) {
          RAS1_Printf(&trace_unit, __LINE__, "Allocation refused: %zu waiting\n", waiting);
          Refuse(fd, AP_ALLOCATION_REFUSED);
        } else {
          arriving.push_back({fd, NowMs() + node_.frame_timeout() * 1000LL, {}});
        }
      }
    }
    // Walks in step with the list, also over erased entries. A connection accepted in this round
    // has no slot yet, hence the size check below.
    size_t index = 2;
    const int64_t now = NowMs();
    for (auto it = arriving.begin(); it != arriving.end(); ++index) {
      bool drop = false;
      bool done = false;
      if (fds.size() > index && fds[index].revents != 0) {
        uint8_t chunk[kHeaderSize + kAllocatePayload];
        const ssize_t n = recv(it->fd, chunk, sizeof chunk, 0);
        if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
          drop = true;
        } else if (n > 0) {
          // Bytes read past the allocation frame cause a drop: the Link made later starts with a
          // parser of its own and would lose them.
          const size_t used = it->parser.Feed(chunk, static_cast<size_t>(n));
          if (it->parser.Failed() || (it->parser.HasFrame() && used != static_cast<size_t>(n)))
            drop = true;
          else if (it->parser.HasFrame())
            done = true;
        }
      }
      if (!drop && !done && it->deadline <= now) drop = true;
      if (done) {
        Frame frame = it->parser.Take();
        auto allocate = frame.header.type == FrameType::kAllocate
                            ? DecodeAllocate(frame.payload.data(), frame.payload.size())
                            : std::nullopt;
        // tp_name_ is blank-filled to 64, so the name in the frame must match with its blanks.
        if (!allocate || allocate->tp_name != tp_name_) {
          drop = true;
        } else {
          const int flags = fcntl(it->fd, F_GETFL);
          // Link expects a blocking socket: on a non-blocking one its Write would fail as soon as
          // the buffer is full.
          fcntl(it->fd, F_SETFL, flags & ~O_NONBLOCK);
          uint8_t accept[kHeaderSize];
          EncodeHeader({FrameType::kAccept, 0, 0}, accept);
          // Sent before queueing, since once queued the socket may be used by a verb, whose frames
          // must come after the accept.
          if (send(it->fd, accept, sizeof accept, MSG_NOSIGNAL) !=
              static_cast<ssize_t>(sizeof accept)) {
            drop = true;
          } else {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back({it->fd, *allocate});
            arrived_.notify_one();
            // Erased without a close, as the queue entry now owns the descriptor.
            it = arriving.erase(it);
            continue;
          }
        }
      }
      if (drop) {
        RAS1_Printf(&trace_unit, __LINE__, "Inbound connection dropped before allocation\n");
        close(it->fd);
        it = arriving.erase(it);
        continue;
      }
      ++it;
    }
  }
  for (Arriving& a : arriving) close(a.fd);
  // The loop can end through the wake descriptor or a poll error with stopped_ unset; without this
  // a waiting Take would sleep on.
  Stop();
}

}  // namespace wappc
