// Lookups per second against a broker holding 10,000 entries: in the
// database itself, and over RPC on loopback through the global broker's
// client operation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "broker_host.h"
#include "brokers.h"
#include "qfn/pfm1.h"

namespace {

constexpr uint32_t kEntries = 10000;

// Distinct objects spread over the hash buckets as generated UUIDs are.
uuid__t ObjectOf(uint32_t i) {
  return uuid__t{i * 2654435761u, 0x1234, 0, 0x0D, {1, 2, 3, 4, 5, 6, 7}};
}

// The broker host with its global database filled once per process.
struct Setup {
  std::unique_ptr<lbtest::BrokerHost> host;
  handle_t handle = nullptr;

  Setup() {
    setenv("QTRB_INTERFACELIST", "*loopback", 1);
    setenv("QTR_TRANSPORT", "ip.udp ip.pipe use:n ip6.pipe use:n ip6.udp use:n", 1);
    setenv("QRP_GLBSITES", "/nonexistent/glb_site.txt", 1);
    host = std::make_unique<lbtest::BrokerHost>();
    if (host->status() != 0) return;
    QRPD_db_t* db = qrp::lb::Sites()->global_db;
    lb__pid_t none{};
    for (uint32_t i = 0; i < kEntries; ++i) {
      lb__entry_t e{};
      e.object = ObjectOf(i);
      e.saddr_len = sizeof e.saddr;
      status__t st = 0;
      socket__from_name(0, "ip.udp:127.0.0.1", 16, 10000 + (i % 50000), e.saddr, &e.saddr_len, &st);
      QRPD0_Insert(nullptr, db, &e, &none, &st);
    }
    handle = host->Bind();
  }
};

Setup& Broker() {
  static Setup setup;
  return setup;
}

void BM_DatabaseLookup(benchmark::State& state) {
  Setup& s = Broker();
  if (s.handle == nullptr) {
    state.SkipWithError("no broker");
    return;
  }
  QRPD_db_t* db = qrp::lb::Sites()->global_db;
  lb__pid_t none{};
  lb__entry_t results[1];
  uint32_t i = 0;
  for (auto _ : state) {
    uuid__t object = ObjectOf(i++ % kEntries);
    uint32_t handle = 0, count = 0;
    status__t st = 0;
    QRPD0_Lookup(nullptr, db, &object, nullptr, nullptr, nullptr, &handle, 1, 1, &count, results,
                 &none, &st);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatabaseLookup);

void BM_RpcLookup(benchmark::State& state) {
  Setup& s = Broker();
  if (s.handle == nullptr) {
    state.SkipWithError("no broker");
    return;
  }
  lb__entry_t results[6];
  char annotation[64] = {};
  uint32_t i = 0;
  for (auto _ : state) {
    uuid__t object = ObjectOf(i++ % kEntries);
    uint32_t handle = 0, count = 0;
    status__t st = 0;
    status__t fault = PFM1_Run([&] {
      QRPIG5__lookup(s.handle, &object, &uuid__nil, &uuid__nil, annotation, &handle, 6, &count,
                     results, &st);
    });
    if (fault != 0 || st != 0 || count != 1) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RpcLookup)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
