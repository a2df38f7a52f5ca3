// The shared route connection under concurrent exports, and the client calls' choice of
// request buffer at the size bound, through the runtime on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "client_calls.h"
#include "qfn/pfm1.h"
#include "route_connection.h"

namespace {

using namespace qyslink;

// A handle bound to a loopback address (no traffic needed).
handle_t LoopbackHandle() {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(2, "127.0.0.1", 9, 9, address, &length, &st);
  EXPECT_EQ(0u, st);
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  EXPECT_EQ(0u, st);
  return h;
}

// Resolves after it is released (or at once), then binds or fails.
class Binder : public RouteBinder {
 public:
  explicit Binder(uint32_t resolveStatus = 0, bool hold = false)
      : resolveStatus_(resolveStatus), hold_(hold) {}
  uint32_t resolveServerAddress() override {
    std::unique_lock<std::mutex> guard(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return !hold_; });
    return resolveStatus_;
  }
  uint32_t bindServer() override {
    ServerInfo info;
    info.level = 610;
    return SetPrefRouteAddr(LoopbackHandle(), "ip:127.0.0.1[1]", "ip:127.0.0.1[9]", {}, info);
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    hold_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t resolveStatus_;
  bool hold_;
  bool entered_ = false;
};

void Free(RouteUse& use) {
  status__t st = 0;
  if (use.handle) rpc__free_handle(use.handle, &st);
  use.handle = nullptr;
}

// Two first exports at once: one connects, the other is told at once that no
// connection is available.
TEST(RouteConnection, OneConnectsWhileTheOtherFailsFast) {
  Binder slow(0, true);
  RouteUse first;
  std::future<uint32_t> connecting = std::async(std::launch::async, [&] { return GetPrefRouteAddr(slow, &first); });
  slow.WaitEntered();
  EXPECT_EQ(kConnecting, InspectRoute().state);
  Binder other;
  RouteUse second;
  EXPECT_EQ(8u, GetPrefRouteAddr(other, &second));
  EXPECT_EQ(nullptr, second.handle);
  slow.Release();
  EXPECT_EQ(0u, connecting.get());
  EXPECT_EQ(1, first.id);
  EXPECT_EQ(610, first.info.level);
  EXPECT_EQ("ip:127.0.0.1[1]", first.notify);
  RouteSnapshot s = InspectRoute();
  EXPECT_EQ(kConnected, s.state);
  EXPECT_EQ(1, s.useCount);
  // Later exports share it.
  EXPECT_EQ(0u, GetPrefRouteAddr(other, &second));
  EXPECT_EQ(1, second.id);
  Free(first);
  Free(second);
}

// A failed attempt leaves the same object unconnected; the next export tries again.
TEST(RouteConnection, AFailedAttemptIsRetriedByTheNextExport) {
  Binder failing(73);
  RouteUse use;
  EXPECT_EQ(8u, GetPrefRouteAddr(failing, &use));
  EXPECT_EQ(kNotConnected, InspectRoute().state);
  Binder working;
  EXPECT_EQ(0u, GetPrefRouteAddr(working, &use));
  EXPECT_EQ(1, use.id);
  Free(use);
}

// An invalidated connection lives until its last call drops it; the next export gets a
// new connection with the next id.
TEST(RouteConnection, AnInvalidatedConnectionLivesUntilItsLastCall) {
  Binder binder;
  RouteUse use;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &use));
  EXPECT_EQ(0u, UseConnection(1));
  EXPECT_EQ(0u, UseConnection(1));
  EXPECT_EQ(3, InspectRoute().useCount);
  EXPECT_EQ(0u, InvalidatePrefRouteAddr(1));
  EXPECT_EQ(79u, InvalidatePrefRouteAddr(1));
  RouteSnapshot s = InspectRoute();
  EXPECT_EQ(-1, s.state);
  EXPECT_EQ(1u, s.discarded);
  EXPECT_EQ(79u, UseConnection(1));  // nothing preferred
  EXPECT_EQ(0u, DropConnection(1));
  EXPECT_EQ(1u, InspectRoute().discarded);
  EXPECT_EQ(0u, DropConnection(1));
  EXPECT_EQ(0u, InspectRoute().discarded);
  EXPECT_EQ(79u, DropConnection(1));
  RouteUse next;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &next));
  EXPECT_EQ(2, next.id);
  EXPECT_EQ(1u, UseConnection(1));  // a newer connection is preferred
  Free(use);
  Free(next);
}

// An export to another route than the connection was made for (the proxy's address was
// changed) connects anew; a call still running on the old connection ends on it.
TEST(RouteConnection, AnotherRouteGetsANewConnection) {
  Binder binder;
  RouteUse first;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &first, "ip:127.0.0.1[9]"));
  RouteUse same;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &same, "ip:127.0.0.1[9]"));
  EXPECT_EQ(1, same.id) << "the same route shares the connection";
  EXPECT_EQ(0u, UseConnection(1));  // a call of the first export, still running
  RouteUse moved;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &moved, "ip:127.0.0.1[10]"));
  EXPECT_EQ(2, moved.id);
  EXPECT_EQ(1u, InspectRoute().discarded);
  EXPECT_EQ(0u, DropConnection(1));
  EXPECT_EQ(0u, InspectRoute().discarded);
  RouteUse again;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &again, "ip:127.0.0.1[10]"));
  EXPECT_EQ(2, again.id);
  for (RouteUse* use : {&first, &same, &moved, &again}) Free(*use);
}

TEST(RouteConnection, SettingWithoutAnAttemptIsRefused) {
  ServerInfo info;
  EXPECT_EQ(4u, SetPrefRouteAddr(nullptr, "", "", {}, info));
  Binder binder;
  RouteUse use;
  ASSERT_EQ(0u, GetPrefRouteAddr(binder, &use));
  EXPECT_EQ(4u, SetPrefRouteAddr(nullptr, "", "", {}, info));
  Free(use);
}

// ---- The request buffer at the size bound, through the runtime ---------------------

std::atomic<uint32_t> g_lastActual{0};

void SendDataStub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                  uint32_t drep, uint8_t** reply, uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  uint16_t offset = static_cast<QRP_handle_head_t*>(h)->data_offset;
  g_lastActual = request[offset + 52] | request[offset + 53] << 8;
  memset(offered + offset, 0, 8);
  *reply = offered;
  *replyLength = 8;
  *status = 0;
}

TEST(ClientCalls, RequestsAboveTheStackBufferTakeAPacket) {
  using StubFn = void (*)();
  static const StubFn stubs[6] = {nullptr, reinterpret_cast<StubFn>(SendDataStub)};
  status__t st = 0;
  rpc__register(&ExportInterfaceSpec(), stubs, &st);
  ASSERT_EQ(0u, st);
  uint8_t address[104];
  uint32_t length = sizeof address;
  rpc__use_family(2, address, &length, &st);
  ASSERT_EQ(0u, st);
  std::thread listener([] {
    status__t s = 0;
    rpc__listen(4, &s);
  });
  handle_t h = rpc__bind(&uuid__nil, address, length, &st);
  std::vector<uint8_t> data(2000, 0x5A);
  struct Case {
    uint32_t length;
    uint32_t allocated;  // requests that took a packet of the runtime
  };
  for (const Case& c : {Case{890, 0}, Case{891, 1}, Case{2000, 1}, Case{0, 0}}) {
    uint32_t before = AllocatedRequests(), status = 99;
    SendBuffer b{c.length == 0 ? kFinalBuffer : 0, 5, 1, data.data(), c.length};
    ASSERT_EQ(0u, PFM1_Run([&] { EXPECT_EQ(0u, QYS_SendData(h, b, &status)); })) << c.length;
    EXPECT_EQ(0u, status);
    EXPECT_EQ(c.allocated, AllocatedRequests() - before) << "bound " << SendDataBound(b);
    EXPECT_EQ(c.length, g_lastActual.load());
  }
  rpc__free_handle(h, &st);
  rpc__shutdown(&st);
  listener.join();
}

}  // namespace
