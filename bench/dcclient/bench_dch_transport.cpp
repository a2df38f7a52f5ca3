// One-datagram request-reply round trips between the transport's client role and its
// server role on loopback (a consumer thread answering from the ring), against a plain
// UDP request-reply loop through a socat UDP echo.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "qavfeed/dch_socket.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"

namespace {

constexpr int kRequestSize = 256;
ipcSock* g_server = nullptr;
int g_echo_port = 0;

// A port free for UDP; with tcp_too, one whose number is free for TCP as well (the data
// collector's server role claims both).
int FreePort(bool tcp_too = false) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
    bool free_for_tcp = true;
    if (tcp_too) {
      int tcp = socket(AF_INET, SOCK_STREAM, 0);
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      free_for_tcp = bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(tcp);
    }
    close(udp);
    if (free_for_tcp) return ntohs(address.sin_port);
  }
  return 0;
}

std::string Request() {
  std::string request(kRequestSize, 'r');
  uint32_t total = htonl(kRequestSize);
  memcpy(request.data(), &total, 4);
  return request;
}

void BM_DchRoundTrip(benchmark::State& state) {
  ipcSock client(3, 0, nullptr);
  if (client.errorState() != 0) {
    state.SkipWithError("the client role did not start");
    return;
  }
  std::string request = Request();
  for (auto _ : state) {
    if (client.ipcWrite(request.data(), kRequestSize, 0) != kRequestSize) {
      state.SkipWithError("write failed");
      return;
    }
    char* reply = nullptr;
    if (client.ipcRead(&reply, 5) != kRequestSize) {
      state.SkipWithError("no reply");
      return;
    }
    free(reply);
  }
  state.counters["round trips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// socat's UDP listener answers only its first peer: one socket serves the probe and the runs.
int g_echo_socket = -1;

void BM_SocatUdpEcho(benchmark::State& state) {
  int sock = g_echo_socket;
  std::string request = Request();
  char reply[8192];
  for (auto _ : state) {
    pollfd wait = {sock, POLLIN, 0};
    if (!qbench::Require(
            state,
            send(sock, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size()) &&
                poll(&wait, 1, 5000) == 1 && recv(sock, reply, sizeof reply, 0) == kRequestSize,
            "no echo"))
      break;
  }
  state.counters["round trips/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DchRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SocatUdpEcho)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (system("command -v socat >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "needs socat\n");
    return 1;
  }
  setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
  setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
  setenv("QAVA_DCH_PORT", std::to_string(FreePort(true)).c_str(), 1);
  auto server = std::make_unique<ipcSock>(2, 0, nullptr);
  if (server->errorState() != 0) {
    std::fprintf(stderr, "the server role could not claim port %s\n", getenv("QAVA_DCH_PORT"));
    return 1;
  }
  g_server = server.get();
  std::atomic<bool> done{false};
  std::atomic<bool> ready{false};
  // The data collector's side: every request from the ring goes back to its sender.
  std::thread consumer([&] {
    char* buffer = nullptr;
    int size = 0;
    while (!done) {
      sockaddr_in address = {};
      int address_length = 0;
      char name[256] = "";
      int connected = 0;
      g_server->ipc_get_data(&buffer, &size, &address, &address_length, name, &connected);
      if (buffer != nullptr && strcmp(buffer, "IPC-SERVER_READY") == 0) ready = true;
      if (done || buffer == nullptr || buffer[0] != 0) continue;  // the ring's own texts
      uint32_t total = 0;
      memcpy(&total, buffer, 4);
      g_server->setClientAddr(&address, address_length);
      g_server->ipcWrite(buffer, static_cast<int>(ntohl(total)), 0);
    }
    free(buffer);
  });
  g_echo_port = FreePort();
  qtest::ChildProcess echo({"socat", "-T", "3600",
                            "UDP4-LISTEN:" + std::to_string(g_echo_port) + ",bind=127.0.0.1",
                            "PIPE"});
  for (int n = 0; n < 1000 && !ready; ++n) usleep(10000);
  if (!ready) {
    std::fprintf(stderr, "the server role did not start\n");
    consumer.detach();  // still waiting on the ring; the process ends with it
    return 1;
  }
  // The echo is ready once it has answered a first datagram.
  g_echo_socket = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(g_echo_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(g_echo_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
  bool echoing = false;
  for (int n = 0; n < 50 && !echoing; ++n) {
    send(g_echo_socket, "x", 1, 0);
    pollfd wait = {g_echo_socket, POLLIN, 0};
    char byte;
    echoing = poll(&wait, 1, 100) == 1 && recv(g_echo_socket, &byte, 1, 0) == 1;
  }
  // Late echoes of the probe are read away.
  for (char byte; recv(g_echo_socket, &byte, 1, MSG_DONTWAIT) > 0;) {
  }
  // One last datagram wakes the consumer; the server's end then empties the ring.
  auto stop_consumer = [&] {
    done = true;
    ipcSock client(3, 0, nullptr);
    std::string request = Request();
    client.ipcWrite(request.data(), kRequestSize, 0);
    consumer.join();
  };
  if (!echoing) {
    std::fprintf(stderr, "socat does not echo\n");
    stop_consumer();
    return 1;
  }
  int result =
      qbench::RunWithRatios(argc, argv,
                            {{"round trips/s of one datagram: DCH transport / socat UDP echo",
                              "BM_DchRoundTrip", "BM_SocatUdpEcho", "round trips/s"}},
                            qbench::Placement::kUnpinned);
  stop_consumer();
  server.reset();
  close(g_echo_socket);
  return result;
}
