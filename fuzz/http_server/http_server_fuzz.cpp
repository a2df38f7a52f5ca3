// Fuzz entry of the HTTP server's request side: the server runs in this process on
// loopback with one service that reads the request's entity as a form, and each
// input is what a client sends on one connection, in fragments whose sizes the
// input chooses (request lines, URIs with escapes, cookies, headers, sized and
// chunked entities, pipelined requests).
//
// Input: eight bytes of fragment sizes used in turn (0 counts as 1), then the bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qwb/qwb.h"
#include "server_block.h"

namespace {

uint16_t g_port = 0;

// The service: the entity read as form pairs, then a short answer.
QWB1_stc_t Form(QWB1_session_t* request) {
  uint32_t media = 0, length = 0;
  if (QWB1_OpenEntity(request, &media, &length) == QWB1_STC_OK) {
    for (int pairs = 0; pairs < 64; ++pairs) {
      char name[32], value[64];
      uint32_t name_length = sizeof name, value_length = sizeof value;
      if (QWB1_DecodeEntity(request, name, &name_length, value, &value_length) != QWB1_STC_OK)
        break;
      if (name_length > sizeof name || value_length > sizeof value) abort();
    }
  }
  QWB1_Response(request, QWB1_STC_OK, 0, nullptr);
  QWB1_CreateEntity(request, QWB1_MEDIA_TEXT_PLAIN, 2);
  QWB1_Put(request, "ok", 2);
  return QWB1_STC_OK;
}

uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    abort();
  close(fd);
  return ntohs(a.sin_port);
}

bool start() {
  signal(SIGPIPE, SIG_IGN);
  qfuzz::SilenceTrace();
  setenv("QTRB_INTERFACELIST", "!127.0.0.1", 0);
  setenv("QTRB_INTERFACELIST_IPV6", "!::1", 0);
  const std::string transport = "http:" + std::to_string(free_port()) + " https:0";
  setenv("QTR_TRANSPORT", transport.c_str(), 1);
  setenv("QWB_CONFIG", "/nonexistent/qwbcfg", 1);
  QWB1_Initialize();
  qwb::ServerBlock* block = qwb::Server();
  // The ports are read only once the listen thread has set the listening flag after them.
  for (int i = 0; i < 500 && !(block->state.load() & qwb::kServerListening); ++i) usleep(10000);
  if (!(block->state.load() & qwb::kServerListening) || block->listeners == nullptr) abort();
  g_port = static_cast<uint16_t>(block->listeners->endpoint);
  QWB1_server_t server = 0;
  if (QWB1_New(&server, "t", nullptr, nullptr, 0, nullptr) != QWB1_STC_OK) abort();
  QWB1_Register(server, "form", Form, nullptr);
  std::thread([server] { QWB1_Listen(server, 4); }).detach();
  usleep(50000);
  return true;
}

void reset_close(int fd) {
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  (void)started;
  if (size < 8) return 0;
  const uint8_t* steps = data;
  data += 8;
  size -= 8;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(g_port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return 0;
  }
  size_t at = 0;
  for (int turn = 0; at < size; ++turn) {
    size_t step = steps[turn % 8] ? steps[turn % 8] : 1;
    if (step > size - at) step = size - at;
    if (send(fd, data + at, step, MSG_NOSIGNAL) <= 0) break;
    at += step;
    if (at < size) usleep(100);  // lets the server read this piece by itself
  }
  // The server's answers, until it falls silent or closes.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) break;
    char answer[4096];
    if (recv(fd, answer, sizeof answer, 0) <= 0) break;
  }
  reset_close(fd);
  return 0;
}
