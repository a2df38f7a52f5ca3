#include "tests/fake_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qtest/free_port.h"

namespace qbscore::test {

FakeServer::FakeServer(std::function<void(int fd)> script) : script_(std::move(script)) {
  qtest::LoopbackSocket listener = qtest::BindLoopback(SOCK_STREAM, 8);
  listen_fd_ = listener.fd;
  port_ = listener.port;
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      script_(fd);
      close(fd);
    }
  });
}

FakeServer::~FakeServer() {
  stop_ = true;
  thread_.join();
  close(listen_fd_);
}

static bool read_exact(int fd, uint8_t* buf, size_t n, int timeout_ms) {
  size_t done = 0;
  while (done < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    ssize_t got = recv(fd, buf + done, n - done, 0);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::vector<uint8_t> read_message(int fd, int timeout_ms) {
  uint8_t head[2];
  if (!read_exact(fd, head, 2, timeout_ms)) return {};
  std::vector<uint8_t> msg(head, head + 2);
  size_t len = head[1];
  if (head[1] & 0x80) {
    int n = head[1] & 0x7F;
    uint8_t octets[4];
    if (n > 4 || !read_exact(fd, octets, static_cast<size_t>(n), timeout_ms)) return {};
    msg.insert(msg.end(), octets, octets + n);
    len = 0;
    for (int i = 0; i < n; ++i) len = (len << 8) | octets[i];
  }
  size_t start = msg.size();
  msg.resize(start + len);
  if (len && !read_exact(fd, msg.data() + start, len, timeout_ms)) return {};
  return msg;
}

bool send_bytes(int fd, const std::vector<uint8_t>& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Skips the outer sequence header; returns the offset of the message id element.
static size_t after_header(const std::vector<uint8_t>& m) {
  if (m.size() < 2) return m.size();
  return (m[1] & 0x80) ? 2 + (m[1] & 0x7F) : 2;
}

int message_id(const std::vector<uint8_t>& m) {
  size_t p = after_header(m);
  if (p + 2 > m.size() || m[p] != 0x02) return -1;
  int len = m[p + 1];
  int v = 0;
  for (int i = 0; i < len && p + 2 + i < m.size(); ++i) v = (v << 8) | m[p + 2 + i];
  return v;
}

int operation_tag(const std::vector<uint8_t>& m) {
  size_t p = after_header(m);
  if (p + 2 > m.size()) return -1;
  p += 2 + m[p + 1];
  return p < m.size() ? m[p] : -1;
}

}  // namespace qbscore::test
