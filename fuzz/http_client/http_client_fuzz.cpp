// Fuzz entry of the HTTP client's response handling: a GET through the client
// API goes to a loopback peer of this program whose whole answer is the input
// (status line, headers, sized, chunked or connection-delimited entity), and
// the response's entity is then read plainly and as a form.
//
// Input: a flag byte (bit 0: HEAD instead of GET; bit 1: read the entity as a
// form), then the answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qwb/qwb.h"

namespace {

int g_listener = -1;
std::string g_url;
std::mutex g_lock;
std::string g_answer;

void reset_close(int fd) {
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
}

// Each connection: the request's head is read, the answer sent, and the connection
// reset (no TIME_WAIT left behind by a long run).
void peer() {
  for (;;) {
    int fd = accept(g_listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string head;
    char bytes[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      ssize_t n = recv(fd, bytes, sizeof bytes, 0);
      if (n <= 0) break;
      head.append(bytes, static_cast<size_t>(n));
    }
    std::string answer;
    {
      std::lock_guard<std::mutex> hold(g_lock);
      answer = g_answer;
    }
    size_t sent = 0;
    while (sent < answer.size()) {
      ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    reset_close(fd);
  }
}

bool start() {
  signal(SIGPIPE, SIG_IGN);
  qfuzz::SilenceTrace();
  g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(g_listener, 128) != 0 ||
      getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    abort();
  // The connection closes after each request: every activity meets a fresh answer.
  g_url = "http(CLOSE)://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/file";
  std::thread(peer).detach();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_answer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  QWB1_activity_t activity = nullptr;
  const uint32_t method = (flags & 1) ? QWB1_METHOD_HEAD : QWB1_METHOD_GET;
  const QWB1_stc_t made = QWB1_NewActivity(nullptr, &activity, g_url.c_str(),
                                           static_cast<uint32_t>(g_url.size()), method, 0, nullptr);
  if (made != QWB1_STC_OK) return 0;  // no connection to the peer: nothing was read
  QWB1_headers_t* response = nullptr;
  QWB1_RequestActivity(activity, &response);
  uint32_t media = 0, length = 0;
  if (response && QWB1_OpenEntity(activity, &media, &length) == QWB1_STC_OK) {
    if (flags & 2) {
      for (int pairs = 0; pairs < 64; ++pairs) {
        char name[32], value[64];
        uint32_t name_length = sizeof name, value_length = sizeof value;
        if (QWB1_DecodeEntity(activity, name, &name_length, value, &value_length) != QWB1_STC_OK)
          break;
        if (name_length > sizeof name || value_length > sizeof value) abort();
      }
    } else {
      char piece[256];
      uint32_t got = sizeof piece;
      while (QWB1_Get(activity, piece, &got) == QWB1_STC_OK) {
        if (got > sizeof piece) abort();
        got = sizeof piece;
      }
    }
  }
  QWB1_DeleteActivity(activity);
  return 0;
}
