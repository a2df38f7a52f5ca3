// Fuzz entry of the gateway's relay records: an exit gateway runs in this
// process (a relay listener and a proxy to a service on loopback), and each
// input is a relay connection's byte stream from a peer gateway.
//
// Input: a script of pieces. A piece starting with an even byte is a record the
// harness frames: type (one byte), circuit identifier (four), data length (one),
// data; the header gets its length and a correct check byte. A piece starting
// with an odd byte is raw: its length (one byte) and the bytes, sent as they are.
// The service side accepts every connection the gateway makes and resets it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gateway.h"
#include "qfuzz/silent_trace.h"
#include "qtr/qtr.h"

namespace {

int listener(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) abort();
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  *port = ntohs(a.sin_port);
  return fd;
}

uint16_t free_port() {
  uint16_t port = 0;
  close(listener(&port));
  return port;
}

void reset_close(int fd) {
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
}

// The service behind the proxy: takes each connection and resets it.
void service(int fd) {
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c >= 0) reset_close(c);
  }
}

uint16_t g_relay_port = 0;

bool start_gateway() {
  signal(SIGPIPE, SIG_IGN);
  qfuzz::SilenceTrace();
  uint16_t service_port = 0;
  int service_fd = listener(&service_port);
  std::thread(service, service_fd).detach();
  g_relay_port = free_port();
  const char* tmp = getenv("TMPDIR");
  const std::string path =
      std::string(tmp ? tmp : "/tmp") + "/gateway_relay_fuzz." + std::to_string(getpid()) + ".xml";
  FILE* file = fopen(path.c_str(), "w");
  if (file == nullptr) abort();
  fprintf(file,
          "<gateway xmlns=\"%s\" name=\"exit\"><zone name=\"z\" maxconn=\"16\">\n"
          "<interface name=\"services\" role=\"proxy\">\n"
          "  <bind service=\"web\">127.0.0.1<connection remoteport=\"%u\">127.0.0.1</connection></bind>\n"
          "  <interface name=\"relays\" role=\"listen\"><bind>127.0.0.1:%u</bind></interface>\n"
          "</interface></zone></gateway>\n",
          kGatewayNamespace, service_port, g_relay_port);
  fclose(file);
  setenv("QTR_GATEWAY", path.c_str(), 1);
  setenv("QTRB_INTERFACELIST", "*loopback", 1);
  QTR1_querynetwork_t network{};
  network.length = sizeof network;
  QTR1_QueryNetwork(sizeof network, &network);
  // The relay listener opens on the gateway's own threads.
  for (int i = 0; i < 400; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g_relay_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    reset_close(fd);
    if (open) return true;
    usleep(25000);
  }
  fprintf(stderr, "the gateway did not open its relay listener\n");
  abort();
}

std::vector<uint8_t> stream_of(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (kind & 1) {
      if (at >= size) break;
      size_t n = data[at++];
      if (n > size - at) n = size - at;
      out.insert(out.end(), data + at, data + at + n);
      at += n;
      continue;
    }
    if (size - at < 6) break;
    const uint8_t type = data[at];
    const uint8_t* cit = data + at + 1;
    size_t n = data[at + 5];
    at += 6;
    if (n > size - at) n = size - at;
    const uint16_t length = static_cast<uint16_t>(8 + n);
    uint8_t header[8] = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0, type,
                         cit[0], cit[1], cit[2], cit[3]};
    uint8_t check = 0;
    for (uint8_t b : header) check ^= b;
    header[2] = check;
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), data + at, data + at + n);
    at += n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start_gateway();
  (void)started;
  const std::vector<uint8_t> bytes = stream_of(data, size);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(g_relay_port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return 0;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Give the gateway the time to take the records apart: read what it answers
  // until it falls silent or closes the relay connection.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) break;
    uint8_t answer[4096];
    if (recv(fd, answer, sizeof answer, 0) <= 0) break;
  }
  reset_close(fd);
  return 0;
}
