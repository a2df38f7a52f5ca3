// The server's interface table while calls are on their way: an entry unregistered and
// taken by another interface between a call's dispatch and its run, and registrations
// going on beside a stream of calls (a run of the ThreadSanitizer tree checks the latter).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "activity_fixture.h"
#include "loopback_server.h"
#include "qfn/pfm1.h"
#include "server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A call held inside its stub until the test lets it go (or a long deadline passes, so
// that a failed test never leaves the server's thread behind).
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(hold, std::chrono::seconds(20), [this] { return open_; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

Gate* g_gate = nullptr;

void Reply(uint8_t* offered, const Bytes& body, uint8_t** reply, uint32_t* length,
           status__t* status) {
  std::copy(body.begin(), body.end(), offered + QRP_PACKET_HEADER);
  *reply = offered;
  *length = static_cast<uint32_t>(body.size());
  *status = 0;
}

// Interface A: 0 answers "A"; 1 waits at the gate, then answers "A parked".
void AnswerA(handle_t, uint8_t*, uint32_t, uint8_t* offered, uint32_t, uint32_t, uint8_t** reply,
             uint32_t* length, uint8_t*, status__t* status) {
  Reply(offered, {'A'}, reply, length, status);
}
void ParkA(handle_t, uint8_t*, uint32_t, uint8_t* offered, uint32_t, uint32_t, uint8_t** reply,
           uint32_t* length, uint8_t*, status__t* status) {
  if (g_gate) g_gate->Enter();
  Reply(offered, {'A', 'p'}, reply, length, status);
}
// Interface B, one operation: a call of A's operation 1 that reached this table would read
// beyond it.
void AnswerB(handle_t, uint8_t*, uint32_t, uint8_t* offered, uint32_t, uint32_t, uint8_t** reply,
             uint32_t* length, uint8_t*, status__t* status) {
  Reply(offered, {'B'}, reply, length, status);
}
// An interface with managers: the stub answers with the marker its manager vector holds.
void AnswerByManager(handle_t, uint8_t*, uint32_t, uint8_t* offered, uint32_t, uint32_t,
                     const void* epv, uint8_t** reply, uint32_t* length, uint8_t*,
                     status__t* status) {
  Reply(offered, {*static_cast<const uint8_t*>(epv)}, reply, length, status);
}

using Stub = void (*)();
const Stub kStubsA[] = {reinterpret_cast<Stub>(AnswerA), reinterpret_cast<Stub>(ParkA)};
const Stub kStubsB[] = {reinterpret_cast<Stub>(AnswerB)};
const Stub kStubsManaged[] = {reinterpret_cast<Stub>(AnswerByManager)};

rpc__if_spec_t Spec(uint32_t tag, uint16_t opcnt) {
  return {1, {}, opcnt, 0, {tag, 0x0024, 0, 0x0D, {1, 2, 3, 4, 5, 6, 7}}};
}
const rpc__if_spec_t kA = Spec(0x0A0A0001, 2);
const rpc__if_spec_t kB = Spec(0x0B0B0001, 1);

struct Result {
  uint32_t status;
  Bytes body;
};

// One idempotent call (no who-are-you callback): the reply body, or the raised status.
Result CallOn(handle_t h, const rpc__if_spec_t& spec, uint16_t opnum) {
  Result result{0, {}};
  result.status = PFM1_Run([&] {
    uint8_t request[QRP_PACKET_HEADER] = {};
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t length = 0, drep = 0;
    uint8_t must_free = 0;
    status__t st = 0;
    rpc__sar(h, QRP_SAR_IDEMPOTENT, &spec, opnum, request, 0, buffer, sizeof buffer, &reply,
             &length, &drep, &must_free, &st);
    result.body.assign(reply + QRP_PACKET_HEADER, reply + QRP_PACKET_HEADER + length);
    if (must_free) rpc__free_pkt(reply);
  });
  return result;
}

// Waits until the server holds this many calls in its queue.
bool WaitQueued(uint32_t calls) {
  qrp::ServerPAB* s = qrp::ServerBlock();
  for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    qrp::LockCall(s);
    uint32_t pending = s->pending;
    qrp::UnlockCall(s);
    if (pending == calls) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// With room for one call only, one call of A runs (held at the gate) and two more wait in
// the queue, one of them for A's operation 1, which B does not have. Meanwhile A goes and
// B takes its entry.
TEST(RpcInterfaceTable, AnEntryTakenOverWhileCallsWaitServesOnlyItsNewInterface) {
  LoopbackServer server(1);
  status__t st = 0;
  rpc__register(&kA, kStubsA, &st);
  ASSERT_EQ(0u, st);
  int slot = activity_fixture::LockedFindInterface(&kA.id, kA.version);
  ASSERT_NE(0xFFFF, slot);
  Handle running(server.Bind()), queued_answer(server.Bind()), queued_park(server.Bind()),
      later(server.Bind()), other(server.Bind());
  Gate gate;
  g_gate = &gate;
  struct Detach {
    ~Detach() { g_gate = nullptr; }
  } detach;
  std::future<Result> held, waiting_answer, waiting_park;
  // However the test ends, the held call is let go before its future is waited for.
  struct Opener {
    Gate& gate;
    ~Opener() { gate.Open(); }
  };
  Opener opener{gate};

  held = std::async(std::launch::async, [&] { return CallOn(running, kA, 1); });
  ASSERT_TRUE(gate.WaitEntered());
  waiting_answer = std::async(std::launch::async, [&] { return CallOn(queued_answer, kA, 0); });
  waiting_park = std::async(std::launch::async, [&] { return CallOn(queued_park, kA, 1); });
  ASSERT_TRUE(WaitQueued(2));

  rpc__unregister(&kA, &st);
  ASSERT_EQ(0u, st);
  rpc__register(&kB, kStubsB, &st);
  ASSERT_EQ(0u, st);
  ASSERT_EQ(slot, activity_fixture::LockedFindInterface(&kB.id, kB.version))
      << "B takes the entry A left";
  gate.Open();

  // The running call ends with the stub it started with.
  Result r = held.get();
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ((Bytes{'A', 'p'}), r.body);
  // The waiting ones find their interface gone, as a new call of A does.
  const struct {
    const char* name;
    std::future<Result>* call;
  } gone[] = {{"queued call of operation 0", &waiting_answer},
              {"queued call of operation 1", &waiting_park}};
  for (const auto& c : gone) EXPECT_EQ(QRP1_STC_UNK_IF, c.call->get().status) << c.name;
  EXPECT_EQ(QRP1_STC_UNK_IF, CallOn(later, kA, 0).status);
  // B's calls reach B, within B's operations.
  r = CallOn(other, kB, 0);
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(Bytes{'B'}, r.body);
  EXPECT_EQ(QRP1_STC_OP_RNG_ERROR, CallOn(other, kB, 1).status);

  rpc__unregister(&kB, &st);
}

// Registrations beside calls: two interfaces take turns in one entry, and an interface
// with managers gains managers, while client threads call all of them and the echo. Every
// answer comes from the interface called, or the call is refused as unknown.
TEST(RpcInterfaceTable, RegistrationsBesideCallsGiveOnlyRightAnswers) {
  LoopbackServer server(4);
  status__t st = 0;
  const rpc__if_spec_t managed = Spec(0x0D0D0001, 1);
  static const uint8_t kNilMarker = 'N';
  static const uint8_t kOtherMarker = 'X';
  rpc__register_mgr(nullptr, &managed, kStubsManaged, &kNilMarker, &st);
  ASSERT_EQ(0u, st);

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> answered{0}, unknown{0};
  std::thread churn([&] {
    status__t s = 0;
    for (int round = 0; !stop.load(); ++round) {
      const rpc__if_spec_t& spec = round % 2 ? kB : kA;
      rpc__register(&spec, round % 2 ? kStubsB : kStubsA, &s);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      rpc__unregister(&spec, &s);
      if (round < 40) {
        uuid__t type{};
        uuid__gen(&type);
        rpc__register_mgr(&type, &managed, kStubsManaged, &kOtherMarker, &s);
      }
    }
  });

  struct Expect {
    const rpc__if_spec_t* spec;
    uint16_t opnum;
    Bytes body;
    bool may_be_unknown;
  };
  const Expect calls[] = {{&kA, 0, {'A'}, true},
                          {&kB, 0, {'B'}, true},
                          {&kA, 0, {'A'}, true},
                          {&managed, 0, {kNilMarker}, false},
                          {&echo::kSpec, 1, {}, false}};
  std::vector<std::thread> clients;
  std::atomic<uint32_t> wrong{0};
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&] {
      Handle h(server.Bind());
      for (auto end = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < end;) {
        for (const Expect& e : calls) {
          Result r = CallOn(h, *e.spec, e.opnum);
          bool right = r.status == 0 && (e.body.empty() || r.body == e.body);
          if (right) {
            ++answered;
          } else if (e.may_be_unknown && r.status == QRP1_STC_UNK_IF) {
            ++unknown;
          } else {
            ++wrong;
          }
        }
      }
    });
  }
  for (std::thread& c : clients) c.join();
  stop = true;
  churn.join();
  EXPECT_EQ(0u, wrong.load());
  EXPECT_GT(answered.load(), 0u);
  EXPECT_GT(unknown.load(), 0u) << "the calls met the table while it changed";
}

}  // namespace
