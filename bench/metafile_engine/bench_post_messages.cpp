// Posts per second over UDP to rows at the host's data callback, against rsyslogd (a
// configuration of its own, imudp to a file: what a user would post to instead) fed the
// same lines in the same run; the ratio is printed. Each post is one synchronous round
// trip of the post server to the link, so senders keep a bounded window of posts in
// flight rather than lose datagrams to a full receive queue.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "qbench/peer_ratio.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "rsyslog_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using qbench_rows::Directory;
using qbench_rows::FreePort;
using qbench_rows::TheRsyslog;
using qbench_rows::WaitUntil;
constexpr int kPostsPerIteration = 500;
constexpr long kWindow = 32;
// The window is looked at often: a coarse pause would be measured rather than the posts.
constexpr std::chrono::microseconds kPollPause{200};

std::atomic<long> rows_seen{0};

int OnData(const char*, const char* table, const char*, const char*, const QAVP_AttributePair*,
           int count) {
  if (count > 0 && std::string(table) == "dpPost") ++rows_seen;
  return 0;
}

// Posts count datagrams "postN;W" to 127.0.0.1:port, at most kWindow ahead of what the
// receiver has taken (taken() counts); false when the receiver stopped taking them.
bool Post(int port, int count, long* next, const std::function<long()>& taken) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long base = taken();
  bool ok = true;
  for (int sent = 0; sent < count && ok; ++sent) {
    ok = WaitUntil([&] { return sent - (taken() - base) < kWindow; }, 30, kPollPause);
    std::string post = "post" + std::to_string((*next)++) + ";W";
    sendto(s, post.data(), post.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  }
  ok = ok && WaitUntil([&] { return taken() - base >= count; }, 30, kPollPause);
  close(s);
  return ok;
}

struct Provider {
  void* handle = nullptr;
  int port = 0;
  Provider() {
    port = FreePort(SOCK_DGRAM);
    BSS1_PutEnv(("QAV_WORK_PATH=" + Directory() + "/").c_str());
    BSS1_PutEnv(("QAVP_POST_DP_PORT=" + std::to_string(port)).c_str());
    BSS1_PutEnv("QAV_DP_HOSTNAME=127.0.0.1");
    QAV0_InitializeProductSpec(nullptr, 1);
    if (QAVP_StartCommonProvider(&handle, QAVP_DP_POST) == 0)
      QAVP_RegisterDataCallback(handle, OnData);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  ~Provider() {
    if (handle != nullptr) QAVP_StopCommonProvider(handle);
  }
};

Provider& TheProvider() {
  static Provider provider;
  return provider;
}

void BM_PostMessages(benchmark::State& state) {
  Provider& provider = TheProvider();
  if (provider.handle == nullptr) {
    state.SkipWithError("the POST provider did not start");
    return;
  }
  long next = 0;
  for (auto _ : state) {
    if (!Post(provider.port, kPostsPerIteration, &next, [] { return rows_seen.load(); })) {
      state.SkipWithError("posts did not reach the data callback");
      return;
    }
  }
  state.counters["posts_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPostsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostMessages)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Rsyslog(benchmark::State& state) {
  qbench_rows::Rsyslog& rsyslog = TheRsyslog();
  long next = 0;
  for (auto _ : state) {
    if (!Post(rsyslog.udpPort, kPostsPerIteration, &next, [&] { return rsyslog.Lines(); })) {
      state.SkipWithError("rsyslogd did not write the posts (is rsyslog installed?)");
      return;
    }
  }
  state.counters["posts_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPostsPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Rsyslog)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"posts per second over UDP: engine / rsyslogd", "BM_PostMessages", "BM_Rsyslog",
              "posts_per_second", "", qbench::Better::kHigher}})
