// Requests on one API handle, over datagrams and over a TCP session, to the API server
// stand-in on loopback, against a plain UDP round trip of the same size through a socat
// echo started by this run; the ratios are printed from the same runs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "api_double.h"
#include "qavclient/qavclient.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"

namespace {

std::unique_ptr<qavtest::ApiDouble> g_server;
int g_echo_port = 0;
int g_client_port = 0;  // the echo answers the one peer it heard first: always this port

int free_udp_port() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

void run_requests(benchmark::State& state, bool session) {
  int status = 0;
  DP_API_Handle* handle = dp_AllocateHandle(&status);
  if (handle == nullptr || (session && dp_OpenSession(handle, &status) == 0)) {
    state.SkipWithError("no handle or session");
    return;
  }
  int64_t done = 0;
  for (auto _ : state) {
    if (dp_BeginSample(handle, &status) == 0) {
      state.SkipWithError("request failed");
      break;
    }
    ++done;
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  dp_FreeHandle(handle, nullptr);
}

void BM_ApiRequestUdp(benchmark::State& state) { run_requests(state, false); }
void BM_ApiRequestTcpSession(benchmark::State& state) { run_requests(state, true); }

// The same exchange in bare form: a 24-byte request out, a 3-byte answer back.
void BM_SocatUdpEcho(benchmark::State& state) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  local.sin_port = htons(static_cast<std::uint16_t>(g_client_port));
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in echo{};
  echo.sin_family = AF_INET;
  echo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  echo.sin_port = htons(static_cast<std::uint16_t>(g_echo_port));
  ::connect(fd, reinterpret_cast<sockaddr*>(&echo), sizeof echo);
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const char request[] = "QAVPAPI300BGNROW!!!!!!!!";
  char answer[64];
  int64_t done = 0;
  for (auto _ : state) {
    if (::send(fd, request, sizeof request - 1, 0) < 0 ||
        ::recv(fd, answer, sizeof answer, 0) <= 0) {
      state.SkipWithError("no echo");
      break;
    }
    ++done;
  }
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  ::close(fd);
}

BENCHMARK(BM_ApiRequestUdp)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ApiRequestTcpSession)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SocatUdpEcho)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v socat >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "needs socat\n");
    return 1;
  }
  g_server = std::make_unique<qavtest::ApiDouble>();
  ::setenv("QAVP_API_DPAPI_HOST", "127.0.0.1", 1);
  ::setenv("QAVP_API_DPAPI_PORT", std::to_string(g_server->port()).c_str(), 1);
  g_echo_port = free_udp_port();
  g_client_port = free_udp_port();
  qtest::ChildProcess echo(
      {"socat", "UDP4-LISTEN:" + std::to_string(g_echo_port) + ",bind=127.0.0.1,reuseaddr",
       "PIPE"});
  ::usleep(200000);  // the echo is up
  int result = qbench::RunWithRatios(
      argc, argv,
      {{"requests per second on one handle: API client over UDP / socat UDP echo",
        "BM_ApiRequestUdp", "BM_SocatUdpEcho", "requests_per_second"},
       {"requests per second on one handle: API client on a TCP session / socat UDP echo",
        "BM_ApiRequestTcpSession", "BM_SocatUdpEcho", "requests_per_second"}},
      qbench::Placement::kUnpinnedAndPinned);
  echo.Finish(5, SIGTERM);
  g_server.reset();
  return result;
}
