// Lookups against a broker holding 10,000 entries: in the database itself, against a
// std::unordered_map holding the same entries by object, and over RPC on loopback through
// the global broker's client operation (against a plain UDP round trip on loopback).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "broker_host.h"
#include "brokers.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qfn/pfm1.h"
#include "qtest/free_port.h"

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
    if (!qbench::Require(state, st == 0 && count == 1, "lookup failed")) break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DatabaseLookup);

// The peer of the database: the same entries in a hash map keyed by the object's bytes.
void BM_HashMapLookup(benchmark::State& state) {
  std::unordered_map<std::string_view, lb__entry_t> map;
  std::vector<uuid__t> objects(kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    objects[i] = ObjectOf(i);
    lb__entry_t e{};
    e.object = objects[i];
    map.emplace(std::string_view(reinterpret_cast<const char*>(&objects[i]), sizeof(uuid__t)), e);
  }
  uint32_t i = 0;
  for (auto _ : state) {
    uuid__t object = ObjectOf(i++ % kEntries);
    auto found = map.find(std::string_view(reinterpret_cast<const char*>(&object), sizeof object));
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashMapLookup);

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

// The peer of the RPC lookup: a datagram of the same size each way on loopback, answered
// by a thread that echoes it.
void BM_UdpRoundTrip(benchmark::State& state) {
  qtest::LoopbackSocket server = qtest::BindLoopback(SOCK_DGRAM, 0);
  std::thread echo([fd = server.fd] {
    char buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    for (;;) {
      ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0 || (n == 1 && buffer[0] == 'q')) return;
      sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
  int client = socket(AF_INET, SOCK_DGRAM, 0);
  connect(client, reinterpret_cast<const sockaddr*>(&server.address), sizeof server.address);
  char request[sizeof(lb__entry_t)] = {1};
  char reply[2048];
  for (auto _ : state) {
    if (send(client, request, sizeof request, 0) < 0 || recv(client, reply, sizeof reply, 0) <= 0) {
      state.SkipWithError("no echo");
      break;
    }
  }
  send(client, "q", 1, 0);
  echo.join();
  close(client);
  close(server.fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UdpRoundTrip)->UseRealTime();

}  // namespace

QBENCH_MAIN_PINNED_TOO({{"time per lookup: broker database / hash map", "BM_DatabaseLookup",
                         "BM_HashMapLookup"},
                        {"time per lookup: broker over RPC / plain UDP round trip", "BM_RpcLookup",
                         "BM_UdpRoundTrip"}})
