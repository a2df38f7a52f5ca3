// One host self-reference check of three hosts (this machine's name, localhost and the
// loopback address): the interfaces' addresses, the "localhost" entries and the three
// lookups, against "ip -4 -o addr" and "getent ahostsv4" for the same hosts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "svccomponents/host_self_reference.h"

namespace {

std::vector<std::string> Hosts() {
  // The buffer is zeroed and gethostname gets one byte less than its size, so the last byte stays
  // NUL even if the name is cut short without a terminator.
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return {name, "localhost", "127.0.0.1"};
}

void BM_HostSelfReference(benchmark::State& state) {
  const std::vector<std::string> hosts = Hosts();
  svccomponents::HostCheckRequest request;
  request.silentMode = true;
  request.kind = svccomponents::HostCheckKind::kHub;
  // All three channels are switched on, and each gets a different host below, so one call covers
  // the three names that getent looks up one at a time.
  request.udpUsed = request.pipeUsed = request.spipeUsed = true;
  request.udpHost = hosts[0];
  request.pipeHost = hosts[1];
  request.spipeHost = hosts[2];
  // The callback answers true to whatever it is asked, so no user is needed during the run.
  // DoNotOptimize keeps the result, and with it the call, from being dropped.
  for (auto _ : state)
    benchmark::DoNotOptimize(svccomponents::CheckHostSelfReference(
        request, [](const std::string&, const std::string&) { return true; }));
}

void BM_IpAndGetent(benchmark::State& state) {
  const std::string ip = bench_servicemanager::Tool("ip");
  const std::string getent = bench_servicemanager::Tool("getent");
  if (ip.empty() || getent.empty()) {
    state.SkipWithError("ip or getent is missing");
    return;
  }
  const std::vector<std::string> hosts = Hosts();
  // One iteration starts four processes: ip once, then getent for each of the three hosts. Their
  // start-up is part of the measured time.
  for (auto _ : state) {
    if (!bench_servicemanager::RunTool({ip, "-4", "-o", "addr"})) state.SkipWithError("ip failed");
    for (const std::string& host : hosts)
      if (!bench_servicemanager::RunTool({getent, "ahostsv4", host}))
        state.SkipWithError("getent failed");
  }
}

BENCHMARK(BM_HostSelfReference)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IpAndGetent)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN(
    {{"time per host self-reference check of three hosts: CheckHostSelfReference / "
      "ip -4 -o addr and getent ahostsv4",
      "BM_HostSelfReference/real_time", "BM_IpAndGetent/real_time"}})
