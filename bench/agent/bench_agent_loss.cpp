// How many of a situation's intervals still produce a row at the monitoring-server double
// when UDP datagrams are lost at random. The bench runs in a network namespace of its own
// (it needs root), where an nftables rule drops the given share of all UDP datagrams on
// their way in (a silent loss: no sender hears of it). The agent registers and the
// situation starts without loss; then a two-second situation runs for the measured time
// with the loss on. Reported per loss rate: the share of the intervals that delivered a
// row, the longest gap between two rows, and the registrations the agent had to make again.
// The peer is the schedule itself: one row per interval. The RPC timers of the datagram
// families (QRP_DATAGRAM_*) and QTR_TRANSPORT come from the bench's environment, which the
// agent and the double inherit; the values in effect are printed.
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/settings.h"
#include "qtest/child_process.h"
#include "qtest/monitored_host.h"
#include "qtest/report_line.h"
#include "settings_table.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIntervalMs = 2000;
// Seconds each loss rate is measured: 30 by default, the 120 the figures of record take with
// QUENDAL_BENCH_LONG.
int MeasuredSeconds() { return qbench::ShortOrLong(30, 120); }

// Empty when the process now has a network of its own with loopback up, else why not.
std::string OwnNetwork() {
  static const std::string reason = [] {
    if (unshare(CLONE_NEWNET) != 0)
      return std::string("no network namespace of its own (run as root): ") + strerror(errno);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    strcpy(request.ifr_name, "lo");
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) close(fd);
    if (!up) return std::string("loopback of the new namespace cannot be brought up");
    if (std::system("nft flush ruleset >/dev/null 2>&1") != 0)
      return std::string("nft (Debian package nftables) is missing or refused");
    return std::string();
  }();
  return reason;
}

// Drops percent of the UDP datagrams that arrive; 0 drops none.
bool SetLoss(int percent) {
  if (std::system("nft flush ruleset") != 0) return false;
  if (percent == 0) return true;
  std::string rules =
      "nft add table inet loss && "
      "nft add chain inet loss in '{ type filter hook input priority 0; }' && "
      "nft add rule inet loss in meta l4proto udp numgen random mod 100 '<' " +
      std::to_string(percent) + " drop";
  return std::system(rules.c_str()) == 0;
}

// The timers the agent and the double run with, as they read them.
void PrintSettings() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  const char* transport = std::getenv("QTR_TRANSPORT");
  std::printf("settings: QTR_TRANSPORT=%s", transport ? transport : "ip.udp");
  for (const qfn::IntSetting* timer :
       {&qrp::settings::kDatagramRequestWait, &qrp::settings::kDatagramPingWait,
        &qrp::settings::kDatagramFragmentWait, &qrp::settings::kDatagramWorkingWait})
    std::printf(" %s=%lld", timer->name, static_cast<long long>(qfn::ReadSetting(*timer)));
  std::printf(" (seconds)\n");
  std::fflush(stdout);
}

void BM_IntervalsUnderLoss(benchmark::State& state) {
  const int loss = static_cast<int>(state.range(0));
  PrintSettings();
  std::string why = OwnNetwork();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  if (!SetLoss(0)) {
    state.SkipWithError("nft refused the rules");
    return;
  }
  std::string dir = qbench::ScratchDirectory("qgn_loss_bench_" + std::to_string(loss));
  const char* transport = std::getenv("QTR_TRANSPORT");
  std::vector<std::string> env = {
      "QTRB_INTERFACELIST=*loopback",
      std::string("QTR_TRANSPORT=") + (transport ? transport : "ip.udp")};
  qtest::ChildProcess hub({QGN_MONITOR_DOUBLE, "-name", "LOSSHUB"}, env, dir);
  std::string ready = hub.WaitFor("READY");
  if (ready.empty()) {
    state.SkipWithError("the double did not start");
    return;
  }
  std::vector<std::string> agentEnv = env;
  agentEnv.insert(agentEnv.end(),
                  {"JQ_MALVOLIST=ip.udp:127.0.0.1[" + qtest::Field(" " + ready, "port") + "]",
                   "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0", "VEXO_HOSTNAME=LOSSNODE"});
  qtest::ChildProcess agent({QGN_AGENT}, agentEnv, dir);
  if (qtest::WaitUntilConnected(hub, 30).empty()) {
    state.SkipWithError("the agent did not register and send its heartbeat");
    return;
  }
  hub.Send("start LOSSNODE S1 * LOCALTIME " + std::to_string(kIntervalMs) + " -");
  std::string started = hub.WaitFor("STARTED", 30);
  if (started.empty()) {
    state.SkipWithError("the situation did not start");
    return;
  }
  const std::string proxy = qtest::Field(started, "proxy");

  for (auto _ : state) {
    if (!SetLoss(loss)) {
      state.SkipWithError("nft refused the loss rule");
      break;
    }
    int rows = 0, registrations = 0;
    double longestGap = 0;
    const auto start = Clock::now();
    auto last = start;
    const auto end = start + std::chrono::seconds(MeasuredSeconds());
    while (Clock::now() < end) {
      std::string line = hub.ReadLine(1);
      if (line.rfind("REGISTER", 0) == 0) ++registrations;
      if (line.rfind("SAMPLE", 0) != 0 || qtest::Field(line, "proxy") != proxy) continue;
      auto now = Clock::now();
      longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
      last = now;
      ++rows;
    }
    longestGap = std::max(longestGap, std::chrono::duration<double>(end - last).count());
    SetLoss(0);
    const double intervals = MeasuredSeconds() * 1000.0 / kIntervalMs;
    state.counters["delivered_pct"] = 100.0 * rows / intervals;
    state.counters["scheduled_pct"] = 100.0;
    state.counters["longest_gap_s"] = longestGap;
    state.counters["registrations_again"] = registrations;
  }
  hub.Send("quit");
  hub.Finish(10);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_IntervalsUnderLoss)
    ->Arg(5)
    ->Arg(20)
    ->Arg(40)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

QBENCH_MAIN_WAITS({{"intervals with a row under loss: delivered / scheduled (%)",
                    "BM_IntervalsUnderLoss", "", "delivered_pct", "scheduled_pct"}})
