// The custom-provider client library: rows per second of a 10,000-row, 12-value data
// response built with cp_SetAttributeValues and sent, against a plain std::string loop
// with the same escaping; and data requests per second with their 99th percentile through
// the data provider's socket server with a client on the library, against the compiled
// answering client (tests/peers/cpci) that does as little as a client can.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cpci_client/cpci.h"
#include "gnxhost_custom/cps_socket.h"
#include "qbench/peer_cpus.h"
#include "qbench/peer_ratio.h"
#include "qfn/xml_text.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;
constexpr int kValues = 12;

// Twelve values of a row as a monitored product would give them, two with characters that
// must be escaped.
std::vector<std::string> RowValues() {
  std::vector<std::string> values;
  for (int i = 0; i < kValues; ++i) values.push_back("value_" + std::to_string(i * 7919));
  values[3] = "a \"quoted\" name";
  values[8] = "line one\nline <two> & three";
  return values;
}

// A server end that sends data requests and reads the responses away.
class RequestingPeer {
 public:
  RequestingPeer() {
    qtest::LoopbackSocket s = qtest::BindLoopback(SOCK_STREAM, 4);
    listener_ = s.fd;
    port_ = s.port;
  }
  ~RequestingPeer() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
  }
  int port() const { return port_; }
  bool accept() {
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }
  bool request(int id) {
    std::string line = "<dataRequest id=\"" + std::to_string(id) +
                       "\" requestStartedID=\"1\"><attrGroup name=\"G\"/></dataRequest>\n";
    return send(client_, line.data(), line.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(line.size());
  }
  // Reads up to and including the next line feed.
  bool drainLine() {
    std::vector<char> buffer(65536);
    for (;;) {
      if (!held_.empty()) {
        size_t end = held_.find('\n');
        if (end != std::string::npos) {
          held_.erase(0, end + 1);
          return true;
        }
        held_.clear();
      }
      ssize_t n = recv(client_, buffer.data(), buffer.size(), 0);
      if (n <= 0) return false;
      held_.assign(buffer.data(), static_cast<size_t>(n));
    }
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  int client_ = -1;
  std::string held_;
};

void BM_LibraryResponse(benchmark::State& state) {
  static std::unique_ptr<RequestingPeer> peer;
  static int handle = 1;
  if (!peer) {
    peer = std::make_unique<RequestingPeer>();
    cp_setPort(peer->port());
    if (cp_Connect() != 0 || !peer->accept()) {
      state.SkipWithError("no connection");
      return;
    }
    cp_RegisterAttrGroup("G", 1, &handle);
    cp_RegistrationComplete();
    peer->drainLine();
  }
  const std::vector<std::string> values = RowValues();
  std::vector<const char*> row;
  for (const std::string& v : values) row.push_back(v.c_str());
  int id = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer->request(++id);
    cp_Request* request = nullptr;
    cp_WaitForRequest(&request);
    std::string request_id = request->id ? request->id : "";
    cp_FreeRequest(request);
    // The server reads while the response is written.
    std::thread reader([&] { peer->drainLine(); });
    state.ResumeTiming();
    for (int r = 0; r < kRows; ++r) cp_SetAttributeValues(row.data(), kValues, request_id.c_str());
    int rc = cp_SendData(request_id.c_str());
    state.PauseTiming();
    reader.join();
    state.ResumeTiming();
    if (rc != 0) {
      state.SkipWithError("send failed");
      break;
    }
  }
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LibraryResponse)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same response text built in a std::string with the same references, and written to
// a socket whose other end reads it away.
void BM_StringLoop(benchmark::State& state) {
  const std::vector<std::string> values = RowValues();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  std::thread drain([&] {
    std::vector<char> buffer(65536);
    while (recv(fds[1], buffer.data(), buffer.size(), 0) > 0) {
    }
  });
  const unsigned escapes = qfn::kXmlQuote | qfn::kXmlApostrophe | qfn::kXmlLineFeed;
  for (auto _ : state) {
    std::string out = "<dataResponse id=\"1\"><attrGroup name=\"G\">";
    for (int r = 0; r < kRows; ++r) {
      out += "<in><al>";
      for (const std::string& v : values) {
        out += "<a v=\"";
        qfn::AppendXmlEscaped(out, v, escapes);
        out += "\"/>";
      }
      out += "</al></in>";
    }
    out += "</attrGroup></dataResponse>\n";
    size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = send(fds[0], out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(out.data());
  }
  shutdown(fds[0], SHUT_RDWR);
  drain.join();
  close(fds[0]);
  close(fds[1]);
  state.counters["rows_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StringLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

class NoEvents : public gnxhost::CpsListener {
 public:
  void setEventData(const gnxhost::cpci::CPCDataResponseXMLHandler&) override {}
  void attrGroupDisconnected(const std::string&) override {}
  bool isShuttingDown() const override { return false; }
};

// The data provider's socket server with one client program serving G0.
struct Served {
  NoEvents events;
  std::unique_ptr<gnxhost::CPS_Socket> socket;
  std::unique_ptr<qtest::ChildProcess> client;
};

std::unique_ptr<Served> Serve(bool library) {
  auto served = std::make_unique<Served>();
  served->socket = std::make_unique<gnxhost::CPS_Socket>(&served->events, gnxhost::CpsLimits{});
  served->socket->open(0);
  served->socket->startListenerThread();
  std::string port = std::to_string(served->socket->port());
  std::vector<std::string> command =
      library ? std::vector<std::string>{CPCI_LIBRARY_CLIENT, "--group", "G0", "--row", "a,1,2"}
              : std::vector<std::string>{CPCI_ANSWERING_CLIENT, "--port", port, "--groups", "1"};
  served->client = std::make_unique<qtest::ChildProcess>(
      qbench::PeerCpus::Server(command), std::vector<std::string>{"CP_PORT=" + port});
  auto until = Clock::now() + std::chrono::seconds(20);
  while (!served->socket->isAttrGroupConnected("G0") && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return served;
}

void RoundTrips(benchmark::State& state, bool library) {
  std::unique_ptr<Served> served = Serve(library);
  if (!served->socket->isAttrGroupConnected("G0")) {
    state.SkipWithError("the client did not register");
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    int32_t flag = 0, code = 0;
    auto started = Clock::now();
    auto response = served->socket->collectData("G0", &flag, &code, "R", nullptr, nullptr);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    if (!response || response->rows().size() != 1) {
      state.SkipWithError("no rows");
      break;
    }
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, (micros.size() * 99) / 100)];
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

void BM_LibraryClientRoundTrip(benchmark::State& state) { RoundTrips(state, true); }
BENCHMARK(BM_LibraryClientRoundTrip)->UseRealTime();

void BM_AnsweringClientRoundTrip(benchmark::State& state) { RoundTrips(state, false); }
BENCHMARK(BM_AnsweringClientRoundTrip)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"rows per second of a 10,000 x 12 data response: library / std::string loop",
              "BM_LibraryResponse", "BM_StringLoop", "rows_per_second"},
             {"data requests per second: library client / answering client",
              "BM_LibraryClientRoundTrip", "BM_AnsweringClientRoundTrip", "requests_per_second"},
             {"p99 of a data request: library client / answering client",
              "BM_LibraryClientRoundTrip", "BM_AnsweringClientRoundTrip", "p99_us"}})
