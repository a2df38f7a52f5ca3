// The null call of the remote management interface (are you there) sent to a running agent
// registered with the monitoring-server double, next to a plain UDP echo in a process of
// its own, measured in the same run; the ratios of time and of context switches are
// printed at the end, for a run as the machine schedules it and for one with the caller,
// the agent and the echo all on one CPU; beside them, in both runs, the all-on-one-CPU
// form made within the benchmark itself (the agent and its double started on the caller's
// CPU).
//
// The echo is this program started again with "--udp-echo": one thread that receives a
// datagram and sends it back, the least a server of another process does for a round trip.
//
// Beside each null call in one activity (the caller's thread keeps its activity, so the
// agent knows it after the first call), the same call in an activity the agent has not
// seen: the monitoring server starts new ones all the time. The caller is this program
// started again with "--new-activity-caller" under QRPC_CONSUMEACTIVITIES, which gives each
// call of a plain handle a fresh activity; it times its calls back to back and reports the
// time per call.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/context_switches.h"
#include "qbench/peer_cpus.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"

namespace {

constexpr const char* kEchoOption = "--udp-echo";
constexpr const char* kCallerOption = "--new-activity-caller";
// Calls of one run in new activities: each takes an activity record of the agent, which
// keeps it until ageing frees it, so a run stays well inside the agent's table.
constexpr int kNewActivityCalls = 4000;
// This program's own path, for the echo's process.
std::string g_self;

// The echo's process: it prints the port it took, then answers every datagram.
int ServeUdpEcho() {
  qtest::LoopbackSocket bound = qtest::BindLoopback(SOCK_DGRAM);
  std::printf("READY port=%u \n", static_cast<unsigned>(ntohs(bound.address.sin_port)));
  std::fflush(stdout);
  char buffer[2048];
  sockaddr_in from{};
  for (;;) {
    socklen_t n = sizeof from;
    ssize_t got =
        recvfrom(bound.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &n);
    if (got < 0) return 1;
    sendto(bound.fd, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), n);
  }
}

// A binding to the agent's call port on loopback; null with *why set when it cannot be had.
handle_t BindAgent(uint32_t port, std::string* why) {
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &st);
  if (st != 0) {
    *why = "the agent's address does not convert";
    return nullptr;
  }
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  if (st != 0) *why = "no binding to the agent";
  return st == 0 ? h : nullptr;
}

// One null call; true when it was answered.
bool NullCall(handle_t h) {
  status__t answer = 0;
  status__t fault = PFM1_Run([&] { rrpc__are_you_there(h, &answer); });
  return fault == 0 && answer == 0;
}

// The new-activity caller's process: after one call that sets up the caller's own side
// (its blocks, the interface's hint), it answers each "calls N" line with the time of N
// calls made back to back, each in a fresh activity.
int CallInNewActivities(const char* port) {
  std::string why;
  handle_t h = BindAgent(static_cast<uint32_t>(std::strtoul(port, nullptr, 10)), &why);
  if (h == nullptr || !NullCall(h)) {
    std::printf("FAILED %s \n", h == nullptr ? why.c_str() : "the first call failed");
    return 1;
  }
  std::printf("READY \n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    int calls = std::atoi(line + (std::strncmp(line, "calls ", 6) == 0 ? 6 : 0));
    int failed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) failed += NullCall(h) ? 0 : 1;
    auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    std::printf("DONE ns=%lld failed=%d \n", static_cast<long long>(took), failed);
    std::fflush(stdout);
  }
  status__t st = 0;
  rpc__free_handle(h, &st);
  return 0;
}

// A socket of this process that gives up a receive after five seconds: a lost datagram
// fails the run instead of waiting for ever.
int ClientSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// One UDP round trip of an 80-byte datagram (the size of a null call's request).
constexpr size_t kPacket = 80;

// The echo's process and its port, kept for the runs of one placement.
class EchoProcess {
 public:
  EchoProcess() : child_(qbench::PeerCpus::Server({g_self, kEchoOption}), {}, "") {
    std::string ready = child_.WaitFor("READY");
    port_ = qtest::Field(ready, "port");
  }
  ~EchoProcess() { child_.Finish(5, SIGTERM); }
  const std::string& port() const { return port_; }

 private:
  qtest::ChildProcess child_;
  std::string port_;
};

// What a placement's runs share: started on the first, and again when the placement
// changes, so that in the pinned run the peer runs on the pinned CPU. The benchmark library
// calls a benchmark more than once in a placement (to find its iteration count); the peer
// starts only once.
template <typename Peer>
Peer& PeerOfThisPlacement() {
  static std::unique_ptr<Peer> peer;
  static int cpu = -2;
  if (!peer || cpu != qbench::PeerCpus::PinnedCpu()) {
    peer.reset();
    cpu = qbench::PeerCpus::PinnedCpu();
    peer = std::make_unique<Peer>();
  }
  return *peer;
}

// With one_cpu, the all-on-one-CPU form: the caller, the echo and the processes started for
// it on the caller's CPU, in either run.
void EchoRoundTrips(benchmark::State& state, bool one_cpu) {
  std::unique_ptr<qbench::AllOnOneCpu> one;
  if (one_cpu) one = std::make_unique<qbench::AllOnOneCpu>();
  if (one && !one->ok()) return state.SkipWithError(one->why().c_str());
  const std::string& port = PeerOfThisPlacement<EchoProcess>().port();
  if (port.empty()) {
    state.SkipWithError("the echo did not start");
    return;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  int fd = ClientSocket();
  char packet[kPacket] = {4};
  char reply[2048];
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (!qbench::Require(state, recv(fd, reply, sizeof reply, 0) == kPacket, "no echo")) break;
  }
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
  close(fd);
}
void BM_UdpEchoRoundTrip(benchmark::State& state) { EchoRoundTrips(state, false); }
BENCHMARK(BM_UdpEchoRoundTrip)->UseRealTime();

// The double and an agent registered with it, in a directory of their own.
class RunningAgent {
 public:
  RunningAgent() : dir_(qbench::ScratchDirectory("qgn_agent_rpc_bench")) {
    std::vector<std::string> env = {"QTRB_INTERFACELIST=*loopback", "QTR_TRANSPORT=ip.udp"};
    hub_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QGN_MONITOR_DOUBLE, "-name", "BENCHHUB"}, env, dir_);
    std::string port = qtest::Field(" " + hub_->WaitFor("READY"), "port");
    if (port.empty()) {
      error_ = "the double did not start";
      return;
    }
    env.insert(env.end(), {"JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y",
                           "VEXO_IP_PORT=0", "VEXO_HOSTNAME=BENCHNODE"});
    agent_ =
        std::make_unique<qtest::ChildProcess>(qbench::PeerCpus::Server({QGN_AGENT}), env, dir_);
    std::string registration = qtest::WaitUntilConnected(*hub_, 30);
    port_ = qtest::Field(registration, "port");
    if (registration.empty() || port_.empty() || port_ == "0")
      error_ = "the agent did not register and send its heartbeat";
  }
  ~RunningAgent() {
    // Both processes end before their directory goes: the agent writes into it to its end.
    if (agent_) {
      agent_->Signal(SIGTERM);
      agent_->Finish(20);
    }
    hub_->Send("quit");
    hub_->Finish(20);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& error() const { return error_; }
  // The port the agent listens on for calls, on loopback.
  uint32_t port() const { return static_cast<uint32_t>(std::stoul(port_)); }

 private:
  std::string dir_;
  std::string error_;
  std::string port_;
  std::unique_ptr<qtest::ChildProcess> hub_, agent_;
};

// With one_cpu, the all-on-one-CPU form: the agent, the double and the caller on the
// caller's CPU, in either run.
void AgentNullCalls(benchmark::State& state, bool one_cpu) {
  std::unique_ptr<qbench::AllOnOneCpu> one;
  if (one_cpu) one = std::make_unique<qbench::AllOnOneCpu>();
  if (one && !one->ok()) return state.SkipWithError(one->why().c_str());
  const RunningAgent& agent = PeerOfThisPlacement<RunningAgent>();
  if (!agent.error().empty()) {
    state.SkipWithError(agent.error().c_str());
    return;
  }
  std::string why;
  handle_t h = BindAgent(agent.port(), &why);
  if (h == nullptr) return state.SkipWithError(why.c_str());
  qbench::ContextSwitches switches;
  for (auto _ : state) {
    if (!qbench::Require(state, NullCall(h), "the call failed")) break;
  }
  switches.Report(state);
  state.SetItemsProcessed(state.iterations());
  status__t st = 0;
  rpc__free_handle(h, &st);
}
void BM_AgentNullCall(benchmark::State& state) { AgentNullCalls(state, false); }
BENCHMARK(BM_AgentNullCall)->UseRealTime();

// The caller of new activities, started with the agent of its placement (after it, so that
// it ends first).
class NewActivityCaller {
 public:
  explicit NewActivityCaller(const RunningAgent& agent)
      : child_(qbench::PeerCpus::Server({g_self, kCallerOption, std::to_string(agent.port())}),
               {"QRPC_CONSUMEACTIVITIES=1"}, "") {
    std::string ready = child_.WaitFor("READY");
    if (ready.empty()) error_ = "the new-activity caller did not start: " + child_.seen();
  }
  ~NewActivityCaller() { child_.Finish(5, SIGTERM); }
  const std::string& error() const { return error_; }
  // The time of calls calls in new activities, in nanoseconds; -1 when one failed.
  double Calls(int calls) {
    child_.Send("calls " + std::to_string(calls));
    std::string done = child_.WaitFor("DONE", 60);
    if (done.empty() || qtest::Field(done, "failed") != "0") return -1;
    return std::stod(qtest::Field(done, "ns"));
  }

 private:
  qtest::ChildProcess child_;
  std::string error_;
};

// One timed run of kNewActivityCalls calls, each in an activity the agent has not seen;
// the figure is the time per call. With one_cpu, the all-on-one-CPU form.
void AgentNewActivityCalls(benchmark::State& state, bool one_cpu) {
  std::unique_ptr<qbench::AllOnOneCpu> one;
  if (one_cpu) one = std::make_unique<qbench::AllOnOneCpu>();
  if (one && !one->ok()) return state.SkipWithError(one->why().c_str());
  const RunningAgent& agent = PeerOfThisPlacement<RunningAgent>();
  if (!agent.error().empty()) return state.SkipWithError(agent.error().c_str());
  NewActivityCaller caller(agent);
  if (!caller.error().empty()) return state.SkipWithError(caller.error().c_str());
  for (auto _ : state) {
    double nanoseconds = caller.Calls(kNewActivityCalls);
    if (!qbench::Require(state, nanoseconds > 0, "a call in a new activity failed")) break;
    state.SetIterationTime(nanoseconds / 1e9 / kNewActivityCalls);
  }
  state.counters["calls"] = kNewActivityCalls;
}
void BM_AgentNewActivityCall(benchmark::State& state) { AgentNewActivityCalls(state, false); }
BENCHMARK(BM_AgentNewActivityCall)->Iterations(1)->UseManualTime();

void BM_UdpEchoOneCpu(benchmark::State& state) { EchoRoundTrips(state, true); }
BENCHMARK(BM_UdpEchoOneCpu)->UseRealTime();
void BM_AgentNullCallOneCpu(benchmark::State& state) { AgentNullCalls(state, true); }
BENCHMARK(BM_AgentNullCallOneCpu)->UseRealTime();
void BM_AgentNewActivityCallOneCpu(benchmark::State& state) { AgentNewActivityCalls(state, true); }
BENCHMARK(BM_AgentNewActivityCallOneCpu)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kEchoOption) == 0) return ServeUdpEcho();
  if (argc > 2 && std::strcmp(argv[1], kCallerOption) == 0) return CallInNewActivities(argv[2]);
  signal(SIGPIPE, SIG_IGN);
  std::error_code failed;
  g_self = std::filesystem::read_symlink("/proc/self/exe", failed).string();
  setenv("QTRB_INTERFACELIST", "*loopback", 0);
  setenv("QTR_TRANSPORT", "ip.udp", 0);
  qbench::PeerCpus cpus;
  return qbench::RunWithRatios(
      argc, argv,
      {{"time per call: agent null call / plain UDP echo", "BM_AgentNullCall",
        "BM_UdpEchoRoundTrip"},
       {"context switches per call: agent null call / plain UDP echo", "BM_AgentNullCall",
        "BM_UdpEchoRoundTrip", "switches"},
       {"time per call in a new activity: agent null call / plain UDP "
        "echo",
        "BM_AgentNewActivityCall/iterations:1/manual_time", "BM_UdpEchoRoundTrip/real_time"},
       {"time per call, all on one CPU (agent, double and caller): "
        "agent null call / plain UDP echo",
        "BM_AgentNullCallOneCpu", "BM_UdpEchoOneCpu"},
       {"context switches per call, all on one CPU (agent, double and "
        "caller): agent null call / plain UDP echo",
        "BM_AgentNullCallOneCpu", "BM_UdpEchoOneCpu", "switches"},
       {"time per call in a new activity, all on one CPU (agent, double "
        "and caller): agent null call / plain UDP echo",
        "BM_AgentNewActivityCallOneCpu/iterations:1/manual_time", "BM_UdpEchoOneCpu/real_time"}},
      qbench::Placement::kUnpinnedAndPinned);
}
