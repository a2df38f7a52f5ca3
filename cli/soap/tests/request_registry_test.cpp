// The request registry on a clock of the test's own: expiry of idle persistent requests,
// cancelling of waiting callers by the expiry scan and the stop, completions for requests
// that are gone, and resuming by handle only for the caller that made the request.
#include "qsoap/request_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "manual_clock.h"
#include "qtest/trace_capture.h"
#include "recording_request.h"

namespace {

using soaptest::ManualClock;

// A registered request that records Done and its destruction.
class TestRequest final : public WSQL_RegisteredRequest {
 public:
  TestRequest(WSQL_RequestRegistry& registry, std::atomic<int>* destroyed = nullptr,
              bool persistent = true, bool asynchronous = true, const char* user = "sysadmin",
              const char* host = "192.0.2.1")
      : WSQL_RegisteredRequest(registry, nullptr), destroyed_(destroyed) {
    setIdentity(user, host);
    if (persistent) {
      setStateBits(WSQL_STATE_PERSISTENT);
      setFlags(WSQL_FLAG_PERSISTENT | (asynchronous ? WSQL_FLAG_ASYNCHRONOUS : 0));
    }
  }
  ~TestRequest() override {
    leaveRegistry();
    if (destroyed_ != nullptr) destroyed_->fetch_add(1);
  }
  void Done(int status) override { doneStatus = status; }
  const char* traceName() const override { return "TEST.TABLE"; }

  int doneStatus = -1;

 private:
  std::atomic<int>* destroyed_;
};

// A registry with its expiry thread waiting on the manual clock.
struct Running {
  explicit Running(const char* expiry) {
    if (expiry != nullptr)
      setenv("QOP_REQUEST_EXPIRY", expiry, 1);
    else
      unsetenv("QOP_REQUEST_EXPIRY");
    EXPECT_EQ(registry.initialize(), 0);
    EXPECT_TRUE(clock.awaitWaiting());
  }
  ManualClock clock;
  WSQL_RequestRegistry registry{clock};
};

// An idle persistent request is deleted by the first scan at or after its last fetch plus
// the interval: 120 to 180 s for 120, within 60 s after 3600 without the setting.
TEST(RequestRegistry, DeletesAnIdlePersistentRequestOneScanAfterItsExpiry) {
  struct Case {
    const char* setting;
    int32_t interval;
    int32_t fetchAfter;  // seconds after the thread's start
  };
  for (const Case& c :
       {Case{"120", 120, 0}, Case{"120", 120, 30}, Case{"120", 120, 59}, Case{nullptr, 3600, 10}}) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    Running run(c.setting);
    ASSERT_EQ(run.registry.expiryInterval(), c.interval);
    int32_t start = run.clock.now();
    std::atomic<int> destroyed{0};
    auto* request = new TestRequest(run.registry, &destroyed);
    run.clock.set(start + c.fetchAfter);
    request->setExpiry();  // the last fetch
    int32_t lastFetch = run.clock.now();
    run.clock.set(start);
    request->release();
    int32_t scanAt = start;
    while (destroyed.load() == 0 && scanAt < start + c.interval + 240) {
      ASSERT_TRUE(run.clock.advanceScan());
      scanAt += 60;
      if (destroyed.load() == 0) {
        EXPECT_LT(scanAt, lastFetch + c.interval);
      }
    }
    ASSERT_EQ(destroyed.load(), 1);
    EXPECT_GE(scanAt - lastFetch, c.interval);
    EXPECT_LT(scanAt - lastFetch, c.interval + 60);
    EXPECT_EQ(run.registry.size(), 0u);
    EXPECT_EQ(run.registry.terminate(), 0);
  }
}

// Requests the scan must keep: not persistent, not expired, or in use (deleted at the
// first scan after the call released it); an active synchronous one is never cancelled.
// The setting's text: a number of seconds from 1 to a year, else refused with a trace and
// the hour of the default kept (0 or a word would delete requests at the next scan).
TEST(RequestRegistry, AnExpiryThatIsNoNumberInRangeKeepsTheHour) {
  const struct {
    const char* setting;
    int32_t interval;
    bool refused;
  } cases[] = {{"120", 120, false},  {"1", 1, false},          {"31536000", 31536000, false},
               {"abc", 3600, true},  {"0", 3600, true},        {"-60", 3600, true},
               {"120s", 3600, true}, {"31536001", 3600, true}, {"", 3600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    qtest::TraceCapture trace("ERROR");
    Running run(c.setting);
    EXPECT_EQ(run.registry.expiryInterval(), c.interval);
    EXPECT_EQ(trace.Has(std::string("setting QOP_REQUEST_EXPIRY=") + c.setting + " refused"),
              c.refused);
  }
  unsetenv("QOP_REQUEST_EXPIRY");
}

TEST(RequestRegistry, KeepsWhatIsInUseUntilItIsReleased) {
  Running run("120");
  std::atomic<int> destroyed{0};
  auto* plain = new TestRequest(run.registry, &destroyed, false);
  plain->release();
  auto* busy = new TestRequest(run.registry, &destroyed, true, true);
  auto* busySync = new TestRequest(run.registry, &destroyed, true, false);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(run.clock.advanceScan());
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_TRUE(busy->isPersistent());
  EXPECT_TRUE(busySync->isPersistent());
  busy->release();
  busySync->release();
  ASSERT_TRUE(run.clock.advanceScan());
  EXPECT_EQ(destroyed.load(), 2);
  EXPECT_EQ(run.registry.size(), 1u);
  delete plain;
  EXPECT_EQ(run.registry.size(), 0u);
}

// A caller waiting in an expired asynchronous request is cancelled with 1009; the
// request lost its persistence, so the caller destroys it.
TEST(RequestRegistry, CancelsACallerWaitingInAnExpiredRequest) {
  Running run("120");
  std::atomic<int> destroyed{0};
  auto* request = new TestRequest(run.registry, &destroyed);
  std::atomic<int32_t> status{-1};
  std::thread caller([&] {
    status = request->waitForCompletion();
    if (!request->isPersistent()) delete request;
  });
  while ((request->stateWord() & WSQL_STATE_WAITING) == 0) std::this_thread::yield();
  ASSERT_TRUE(run.clock.advanceScan());
  ASSERT_TRUE(run.clock.advanceScan());  // expired now
  caller.join();
  EXPECT_EQ(status.load(), WSQL_STATUS_CANCELLED);
  EXPECT_EQ(destroyed.load(), 1);
}

// The stop cancels a waiting caller and waits at most a second for it to destroy its
// request; inactive persistent requests are deleted with Done(0).
TEST(RequestRegistry, TerminateCancelsWaitingCallersAndWaitsAtMostASecondForEach) {
  for (bool slowCaller : {false, true}) {
    SCOPED_TRACE(slowCaller ? "slow caller" : "prompt caller");
    Running run("120");
    std::atomic<int> destroyed{0};
    auto* idle = new TestRequest(run.registry, &destroyed);
    idle->release();
    auto* waited = new TestRequest(run.registry, &destroyed);
    std::atomic<int32_t> status{-1};
    std::thread caller([&] {
      status = waited->waitForCompletion();
      if (slowCaller) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      delete waited;
    });
    while ((waited->stateWord() & WSQL_STATE_WAITING) == 0) std::this_thread::yield();
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(run.registry.terminate(), 0);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_EQ(status.load(), WSQL_STATUS_CANCELLED);
    EXPECT_LT(took, 2.0);
    if (slowCaller) {
      EXPECT_GE(took, 0.9);
    }
    caller.join();
    EXPECT_EQ(destroyed.load(), 2);
    EXPECT_EQ(run.registry.size(), 0u);
  }
}

// A completion reaches a live request by its handle; one for a destroyed request is
// dropped without touching it.
TEST(RequestRegistry, CompletionAfterDestructionIsDropped) {
  qtest::TraceCapture trace;
  Running run("120");
  auto* live = new TestRequest(run.registry);
  WSQL_RequestRegistry::Exit(0, WSQL_RequestRegistry::completionArgument(live->handle()));
  EXPECT_EQ(live->waitForCompletion(), 0);
  WSQL_RequestRegistry::Exit(42, WSQL_RequestRegistry::completionArgument(live->handle()));
  EXPECT_EQ(live->waitForCompletion(), 42);
  uint32_t gone = live->handle();
  delete live;
  WSQL_RequestRegistry::Exit(0, WSQL_RequestRegistry::completionArgument(gone));
  EXPECT_TRUE(trace.Has("Request Exit alias " + std::to_string(gone))) << trace.Text();
  EXPECT_TRUE(trace.Has("Signal request status=42 TEST.TABLE")) << trace.Text();
}

// Resuming by handle: only the user id and client host the request was made with, only
// a persistent one, and never a request a call is using.
TEST(RequestRegistry, ResumesOnlyForItsMakerAndNeverTwice) {
  Running run("120");
  auto* request = new TestRequest(run.registry, nullptr, true, true, "alice", "192.0.2.9");
  request->release();
  soaptest::RecordingRequest http;
  struct Case {
    const char* user;
    const char* host;
  };
  for (const Case& c : {Case{"bob", "192.0.2.9"}, Case{"alice", "192.0.2.10"},
                        Case{"alicex", "192.0.2.9"}, Case{"", ""}}) {
    int status = -1;
    EXPECT_EQ(run.registry.locateRequest(request->handle(), c.user, c.host, &http, &status),
              nullptr)
        << c.user << " " << c.host;
    EXPECT_EQ(status, 0);
  }
  EXPECT_FALSE(request->isActive());
  int status = -1;
  EXPECT_EQ(run.registry.locateRequest(request->handle(), "alice", "192.0.2.9", &http, &status),
            request);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(request->isActive());
  EXPECT_EQ(request->httpRequest(), &http);
  soaptest::RecordingRequest second;
  EXPECT_EQ(run.registry.locateRequest(request->handle(), "alice", "192.0.2.9", &second, &status),
            nullptr);
  EXPECT_EQ(status, WSQL_STATUS_IN_USE);
  ASSERT_NE(second.faultString(), nullptr);
  EXPECT_STREQ(second.faultString(), "Request is in use.");
  EXPECT_EQ(
      run.registry.locateRequest(request->handle() + 1000, "alice", "192.0.2.9", &second, &status),
      nullptr);
  EXPECT_EQ(status, 0);
  request->release();
  auto* plain = new TestRequest(run.registry, nullptr, false, false, "alice", "192.0.2.9");
  plain->release();
  EXPECT_EQ(run.registry.locateRequest(plain->handle(), "alice", "192.0.2.9", &http, &status),
            nullptr);
  delete plain;
  EXPECT_EQ(run.registry.terminate(), 0);
  EXPECT_EQ(run.registry.size(), 0u);
}

// Sixteen callers make, resume, complete and release persistent requests while the clock
// runs scans and completions arrive for live and gone handles; the stop then leaves
// nothing. Run under ThreadSanitizer by make tsan.
TEST(RequestRegistry, SixteenCallersDuringScansCompletionsAndTerminate) {
  Running run("120");
  constexpr int kCallers = 16;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> lastHandle{0};
  std::thread clockDriver([&] {
    while (!stop.load()) {
      if (!run.clock.advanceScan()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread completer([&] {
    while (!stop.load()) {
      uint32_t handle = lastHandle.load();
      for (uint32_t h = handle > 8 ? handle - 8 : 1; h <= handle; ++h)
        WSQL_RequestRegistry::Exit(7, WSQL_RequestRegistry::completionArgument(h));
      std::this_thread::yield();
    }
  });
  std::atomic<int> resumed{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      std::string user = "user" + std::to_string(i);
      uint32_t handle = 0;
      for (int round = 0; round < 200; ++round) {
        int status = 0;
        WSQL_RegisteredRequest* request =
            handle == 0
                ? nullptr
                : run.registry.locateRequest(handle, user.c_str(), "192.0.2.1", nullptr, &status);
        EXPECT_EQ(status, 0);
        if (request == nullptr) {
          request = new TestRequest(run.registry, nullptr, true, true, user.c_str(), "192.0.2.1");
          handle = request->handle();
          lastHandle.store(handle);
        } else {
          resumed.fetch_add(1);
        }
        request->setExpiry();
        WSQL_RequestRegistry::Exit(0, WSQL_RequestRegistry::completionArgument(handle));
        (void)request->waitForCompletion();
        if (!request->isPersistent() || round % 17 == 0) {
          delete request;
          handle = 0;
        } else {
          request->release();
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  stop.store(true);
  clockDriver.join();
  completer.join();
  EXPECT_GT(resumed.load(), 0);
  EXPECT_EQ(run.registry.terminate(), 0);
  EXPECT_EQ(run.registry.size(), 0u);
}

}  // namespace
