#include "cpci_client/client_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "cpci_settings.h"
#include "cpci_trace.h"

namespace cpci {

namespace {

constexpr int kConnectAttempts = 4;
constexpr int kFirstSleepSeconds = 2;
constexpr int32_t kReadBytes = 4095;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepSeconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

// Where the message's ">" and line feed begin, searching from `from`; -1 when not there.
int32_t FindTerminator(const gnxhost::StringBuffer& text, int32_t from) {
  const char* chars = text.getString();
  for (int32_t i = std::max(from, 0); i + 1 < text.length(); ++i)
    if (chars[i] == '>' && chars[i + 1] == '\n') return i;
  return -1;
}

}  // namespace

SocketLimits ReadSocketLimits() {
  return SocketLimits{qfn::ReadSetting(kMaxMessageBytes), qfn::ReadSetting(kMessageTimeout) * 1000};
}

ClientSocket::ClientSocket(int port, const char* ipaddr)
    : ClientSocket(port, ipaddr, ReadSocketLimits(), SleepSeconds) {}

ClientSocket::ClientSocket(int port, const char* ipaddr, SocketLimits limits, Sleeper sleeper)
    : port_(port), ipaddr_(ipaddr), limits_(limits), sleeper_(std::move(sleeper)) {}

ClientSocket::~ClientSocket() { close(); }

void ClientSocket::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void ClientSocket::adopt(int fd) {
  close();
  leftover_.reset();
  socket_ = fd;
}

bool ClientSocket::open() {
  CPCI_TRACE_BLOCK();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  if (inet_pton(AF_INET, ipaddr_, &address.sin_addr) != 1) {
    CPCI_TRACE(trace::kError, "Invalid address %s", ipaddr_);
    return false;
  }
  int sleep_seconds = kFirstSleepSeconds;
  int last_error = 0;
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
      CPCI_TRACE(trace::kError, "Unable to open TCP socket, errno=%d\n", errno);
      return false;
    }
    CPCI_TRACE(trace::kDetail, "Opened socket %d", socket_);
    int on = 1;
    if (setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
      CPCI_TRACE(trace::kError, "Error setting NODELAY option");
    int rc;
    do {
      rc = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      CPCI_TRACE(trace::kState, "Connect successful for socket %d addr %s port %d", socket_,
                 ipaddr_, port_);
      return true;
    }
    last_error = errno;
    CPCI_TRACE(trace::kError,
               "Unable to connect to TCP socket for port %d, errno=%d - retrying....\n", port_,
               last_error);
    sleeper_(sleep_seconds);
    sleep_seconds *= 2;
    close();
  }
  CPCI_TRACE(trace::kError, "Unable to connect to TCP socket, errno=%d - retry count exceeded.\n",
             last_error);
  return false;
}

// True when the socket is ready for events before the deadline (-1: no deadline).
bool ClientSocket::waitFor(short events, int64_t deadline_ms) {
  for (;;) {
    int wait_ms = -1;
    if (deadline_ms >= 0) {
      int64_t left = deadline_ms - NowMs();
      if (left <= 0) return false;
      wait_ms = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    pollfd entry{socket_, events, 0};
    int n = ::poll(&entry, 1, wait_ms);
    if (n > 0) return true;  // readiness, a hang-up or an error: the call that follows tells
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool ClientSocket::write(const gnxhost::StringBuffer& buffer, bool holds_secret) {
  CPCI_TRACE_BLOCK();
  if (socket_ < 0) {
    CPCI_TRACE(trace::kError, "socket write error:%d\n", EBADF);
    return false;
  }
  if (!holds_secret && (::qfn::RAS1_Level(&RAS1__EPB_) & trace::kDetail)) {
    CPCI_TRACE(trace::kDetail, "send on socket %d \n", socket_);
    RAS1_Dump(&RAS1__EPB_, __LINE__, buffer.getString(), static_cast<size_t>(buffer.length()),
              nullptr);
  }
  // A server that stops reading must not hold the client: the whole message has a deadline.
  int64_t deadline = NowMs() + limits_.message_timeout_ms;
  const char* bytes = buffer.getString();
  size_t left = static_cast<size_t>(buffer.length());
  while (left > 0) {
    ssize_t n = ::send(socket_, bytes, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitFor(POLLOUT, deadline)) continue;
      CPCI_TRACE(trace::kError, "socket write error:%d\n", ETIMEDOUT);
      return false;
    }
    CPCI_TRACE(trace::kError, "socket write error:%d\n", errno);
    return false;
  }
  return true;
}

// Appends one read to out. Before a message has begun the wait is unbounded.
bool ClientSocket::readMore(gnxhost::StringBuffer& out, bool begun, int64_t deadline_ms) {
  CPCI_TRACE_BLOCK();
  // Room for the message and its line feed, never more.
  int64_t room = limits_.max_message_bytes + 1 - out.length();
  int32_t want = static_cast<int32_t>(std::min<int64_t>(kReadBytes, room));
  if (want <= 0) {
    CPCI_TRACE(trace::kError, "Message longer than %lld bytes, closing the connection",
               static_cast<long long>(limits_.max_message_bytes));
    return false;
  }
  if (!waitFor(POLLIN, begun ? deadline_ms : -1)) {
    CPCI_TRACE(trace::kError, "Message not complete within %lld ms, closing the connection",
               static_cast<long long>(limits_.message_timeout_ms));
    return false;
  }
  // Doubling, so that a long message is not copied once per read; the buffer grows when an
  // append would fill it, hence the byte beyond the read.
  if (out.length() + want >= out.capacity())
    out.ensureCapacity(static_cast<int32_t>(std::min<int64_t>(
        limits_.max_message_bytes + 2,
        std::max<int64_t>(2 * static_cast<int64_t>(out.capacity()), out.length() + want + 1))));
  char chunk[kReadBytes];
  ssize_t n;
  do {
    n = ::recv(socket_, chunk, static_cast<size_t>(want), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    CPCI_TRACE(trace::kError, "socket receive error: %d", n == 0 ? 0 : errno);
    return false;
  }
  out.append(chunk, static_cast<int32_t>(n));
  return true;
}

bool ClientSocket::receive(gnxhost::StringBuffer& out) {
  CPCI_TRACE_BLOCK();
  out.setLength(0);
  if (socket_ < 0) return false;
  int64_t deadline = -1;
  if (leftover_) {
    CPCI_TRACE(trace::kDetail, "Have left over data from previous read, processing that");
    int32_t end = FindTerminator(*leftover_, 0);
    if (end >= 0) {
      CPCI_TRACE(trace::kDetail,
                 "Left over data contains a complete message, not reading any further this time");
      out.assign(leftover_->getString(), end + 1);
      int32_t rest = leftover_->length() - (end + 2);
      if (rest > 0)
        leftover_ = std::make_unique<gnxhost::StringBuffer>(leftover_->charsAt(end + 2), rest);
      else
        leftover_.reset();
      return true;
    }
    CPCI_TRACE(trace::kDetail,
               "Have left over data, but it is not complete.  Will read rest of message");
    out.assign(leftover_->getString(), leftover_->length());
    leftover_.reset();
    deadline = NowMs() + limits_.message_timeout_ms;
  }
  int32_t searched = 0;
  for (;;) {
    bool begun = out.length() > 0;
    if (!readMore(out, begun, deadline)) {
      out.setLength(0);
      return false;
    }
    if (!begun) deadline = NowMs() + limits_.message_timeout_ms;
    // A ">" at the end of what was held may meet its line feed in this read.
    int32_t end = FindTerminator(out, searched - 1);
    if (end >= 0) {
      int32_t rest = out.length() - (end + 2);
      if (rest > 0) {
        CPCI_TRACE(trace::kDetail,
                   "Have leftover data after a complete message-- saving for next time");
        leftover_ = std::make_unique<gnxhost::StringBuffer>(out.charsAt(end + 2), rest);
      }
      out.setLength(end + 1);
      if (::qfn::RAS1_Level(&RAS1__EPB_) & trace::kDetail) {
        CPCI_TRACE(trace::kDetail, "receive on socket %d \n", socket_);
        RAS1_Dump(&RAS1__EPB_, __LINE__, out.getString(), static_cast<size_t>(out.length()),
                  nullptr);
      }
      return true;
    }
    searched = out.length();
    CPCI_TRACE(trace::kDetail, "Did not find newline, continue reading");
  }
}

}  // namespace cpci
