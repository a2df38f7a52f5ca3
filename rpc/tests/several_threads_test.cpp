// Calls of many senders on one server socket: they run on several server threads at once,
// each call once, and the calls of one activity (one client handle) in the order sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "qfn/pfm1.h"

namespace {

// A probe interface: its one operation notes which sender's call of which number runs on
// which thread, and how many of its calls ran at once, then sleeps the milliseconds asked.
struct Note {
  uint32_t sender;
  uint32_t number;
  std::thread::id thread;
};

std::mutex g_lock;
std::vector<Note> g_notes;
std::atomic<uint32_t> g_running{0};
std::atomic<uint32_t> g_most_running{0};

uint32_t Load32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void NoteStub(handle_t, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t, uint32_t,
              uint8_t** reply, uint32_t* reply_length, uint8_t*, status__t* status) {
  const uint8_t* body = request + QRP_PACKET_HEADER;
  uint32_t running = ++g_running;
  for (uint32_t most = g_most_running.load(); running > most;)
    g_most_running.compare_exchange_weak(most, running);
  if (length >= 12) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_notes.push_back({Load32(body), Load32(body + 4), std::this_thread::get_id()});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(Load32(body + 8)));
  }
  --g_running;
  *reply = offered;
  *reply_length = 0;
  *status = 0;
}

using Stub = void (*)();
const Stub kProbeStubs[] = {reinterpret_cast<Stub>(NoteStub)};
// 0badcafe0002.0d.00.00.01.02.03.04.06, version 1, 1 operation.
const rpc__if_spec_t kProbe = {1, {}, 1, 0, {0x0BADCAFE, 0x0002, 0, 0x0D, {0, 0, 1, 2, 3, 4, 6}}};

std::vector<uint8_t> Body(uint32_t sender, uint32_t number, uint32_t sleep_ms) {
  std::vector<uint8_t> body = echo::U32(sender);
  for (uint32_t v : {number, sleep_ms}) {
    std::vector<uint8_t> more = echo::U32(v);
    body.insert(body.end(), more.begin(), more.end());
  }
  return body;
}

uint32_t ProbeCall(handle_t h, const std::vector<uint8_t>& body) {
  return PFM1_Run([&] {
    std::vector<uint8_t> request(QRP_PACKET_HEADER + body.size());
    memcpy(request.data() + QRP_PACKET_HEADER, body.data(), body.size());
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t length = 0, drep = 0;
    uint8_t must_free = 0;
    status__t status = 0;
    rpc__sar(h, 0, &kProbe, 0, request.data(), static_cast<uint32_t>(body.size()), buffer,
             sizeof buffer, &reply, &length, &drep, &must_free, &status);
    if (must_free) rpc__free_pkt(reply);
  });
}

TEST(RpcSeveralThreads, CallsRunOnSeveralThreadsOnceEachAndInOrderPerActivity) {
  status__t st = 0;
  rpc__register(&kProbe, kProbeStubs, &st);
  ASSERT_EQ(0u, st);
  const struct {
    const char* name;
    uint32_t senders;
    uint32_t calls;         // per sender
    uint32_t sleep_ms;      // per call
    uint32_t most_at_once;  // the server's limit on calls at once
    uint32_t threads_at_least;
  } cases[] = {
      // Calls that outlast the listener's hand-off: others run beside them, up to the limit.
      {"slow calls", 6, 4, 40, 4, 2},
      // Short calls of many senders: a flood that no call holds up.
      {"short calls", 12, 150, 0, 16, 1},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard<std::mutex> hold(g_lock);
      g_notes.clear();
    }
    g_most_running = 0;
    LoopbackServer server(c.most_at_once);
    std::vector<std::thread> senders;
    std::atomic<uint32_t> failures{0};
    for (uint32_t sender = 0; sender < c.senders; ++sender) {
      senders.emplace_back([&, sender] {
        Handle h(server.Bind());
        for (uint32_t number = 0; number < c.calls; ++number)
          if (ProbeCall(h, Body(sender, number, c.sleep_ms)) != 0) ++failures;
      });
    }
    for (std::thread& t : senders) t.join();
    server.Stop();
    EXPECT_EQ(0u, failures.load()) << c.name;

    std::lock_guard<std::mutex> hold(g_lock);
    std::map<uint32_t, std::vector<uint32_t>> by_sender;
    std::set<std::thread::id> threads;
    for (const Note& n : g_notes) {
      by_sender[n.sender].push_back(n.number);
      threads.insert(n.thread);
    }
    ASSERT_EQ(c.senders, by_sender.size()) << c.name;
    for (const auto& [sender, numbers] : by_sender) {
      // Each call ran once (none is idempotent), in the order its activity sent them.
      std::vector<uint32_t> expected(c.calls);
      for (uint32_t i = 0; i < c.calls; ++i) expected[i] = i;
      EXPECT_EQ(expected, numbers) << c.name << ", sender " << sender;
    }
    EXPECT_GE(threads.size(), c.threads_at_least) << c.name;
    EXPECT_GE(g_most_running.load(), c.threads_at_least) << c.name;
    EXPECT_LE(g_most_running.load(), c.most_at_once) << c.name;
  }
  rpc__unregister(&kProbe, &st);
}

}  // namespace
