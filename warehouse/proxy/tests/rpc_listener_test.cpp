// The proxy's listener set-up on the runtime of the test process: the reserved port from
// the well-known one (moved to a free port through QRP_PORTS), the runtime's own port when
// the reserved one is taken, the registration of the endpoint with the brokers, and no
// listener at all in a process that is no export server.
#include "qysware/rpc_listener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "broker_host.h"
#include "qtest/free_port.h"
#include "qtest/trace_capture.h"
#include "qys/settings.h"

namespace {

TEST(ReservedPort, TopFourBitsLoweredByOne) {
  struct Case {
    uint32_t wellKnown, reserved;
  } cases[] = {{1918, 63358}, {0x1ABC, 0x0ABC}, {0x0ABC, 0xFABC}, {0x1000, 0}, {0xF77E, 0xE77E}};
  for (const Case& c : cases) EXPECT_EQ(c.reserved, JQReservedPort(c.wellKnown)) << c.wellKnown;
}

// The well-known port whose reserved port is the given one.
uint32_t WellKnownFor(uint32_t reserved) {
  return (reserved & 0x0FFF) | ((((reserved >> 12) & 0xF) + 1) & 0xF) << 12;
}

uint32_t ListedPort() {
  const JQRPCAddressList* list = CurrentRPCSocketList();
  const JQRPCAddress* cursor = nullptr;
  const uint8_t* address = nullptr;
  uint32_t length = 0;
  if (list == nullptr || list->GetNextSocket(&cursor, &address, &length, nullptr, nullptr) != 0)
    return 0;
  status__t st = 0;
  return socket__inq_port(address, length, &st);
}

// An export server ("qysxprto") whose well-known port is moved so that its reserved port
// is a free one, or one the test holds.
class ExportServerListener : public ::testing::Test {
 protected:
  void Start(bool holdReservedPort) {
    qtest::LoopbackSocket probe = qtest::BindLoopback(SOCK_DGRAM);
    ASSERT_GE(probe.fd, 0);
    reserved_ = probe.port;
    if (holdReservedPort)
      held_ = probe.fd;
    else
      close(probe.fd);
    ASSERT_NE(0u, WellKnownFor(reserved_));
    std::string ports = "(2 1918 " + std::to_string(WellKnownFor(reserved_)) + ")";
    setenv("QRP_PORTS", ports.c_str(), 1);  // before this process's first runtime call
    brokers_ = std::make_unique<lbtest::BrokerHost>();
    ASSERT_EQ(0u, brokers_->status());
    ASSERT_EQ(0, initGlobalParms("qysxprto"));
    ASSERT_EQ(0, initRPC());
  }
  void TearDown() override {
    EXPECT_EQ(0, termRPC());
    EXPECT_EQ(nullptr, CurrentRPCRegisterTask());
    brokers_.reset();
    if (held_ >= 0) close(held_);
  }
  // The registration's address, once the task made it.
  std::string RegisteredAddress() {
    JQRPCRegisterTask* task = CurrentRPCRegisterTask();
    if (task == nullptr) return "";
    for (int i = 0; i < 400; ++i) {
      task->acquireRegInfoLock();
      std::string text = task->addresses().empty() ? "" : task->addresses().front().text;
      task->releaseRegInfoLock();
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  uint32_t reserved_ = 0;
  int held_ = -1;
  std::unique_ptr<lbtest::BrokerHost> brokers_;
};

TEST_F(ExportServerListener, ListensOnTheReservedPortWhenFree) {
  qtest::TraceCapture trace("ALL");
  Start(false);
  ASSERT_NE(nullptr, CurrentRPCSocketList());
  EXPECT_EQ(1u, CurrentRPCSocketList()->count());
  EXPECT_EQ(reserved_, ListedPort());
  EXPECT_TRUE(trace.Has("Selected reserved endpoint " + std::to_string(reserved_) + ": 2"))
      << trace.Find("Reserved endpoint unavailable") << trace.Find("QRP_PORTS")
      << trace.Find("Family");
  EXPECT_TRUE(trace.Has("rpc__listen bypassed")) << "in agent mode the framework listens";
  EXPECT_EQ("\"Quendal_Warehouse_Proxy\": ip:#127.0.0.1[" + std::to_string(reserved_) + "]",
            RegisteredAddress());
}

TEST_F(ExportServerListener, TakesTheRuntimesPortWhenTheReservedOneIsTaken) {
  qtest::TraceCapture trace("ALL");
  Start(true);
  uint32_t port = ListedPort();
  EXPECT_NE(0u, port);
  EXPECT_NE(reserved_, port);
  EXPECT_TRUE(trace.Has("Reserved endpoint unavailable for family 2"));
  EXPECT_EQ("\"Quendal_Warehouse_Proxy\": ip:#127.0.0.1[" + std::to_string(port) + "]",
            RegisteredAddress());
}

TEST(Listener, NotAnExportServerMakesNoSocketList) {
  qtest::TraceCapture trace("ALL");
  setenv("QYS_REGWITHGLB", "Y", 1);
  ASSERT_EQ(0, initGlobalParms("qystest"));
  EXPECT_EQ(0, initRPC());
  EXPECT_EQ(nullptr, CurrentRPCSocketList());
  EXPECT_EQ(nullptr, CurrentRPCRegisterTask());
  EXPECT_TRUE(trace.Has("RPC Listen was not requested."));
  EXPECT_EQ(0, termRPC());
}

}  // namespace
