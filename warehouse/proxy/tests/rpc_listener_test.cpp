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
#include "qysdb/clock.h"
#include "qysware/self_statistics.h"

namespace {

time_t FixedNow() { return 1'700'000'000; }  // 2023-11-14 22:13:20 UTC
constexpr const char* kFixedStamp = "1231114221320000";

// The rows a sample hands over, each kept whole.
class Rows : public QYSRowRequest {
 public:
  explicit Rows(size_t size) : size_(size) {}
  int AddData(char* rows, int count) override {
    for (int i = 0; i < count; ++i) rows_.emplace_back(rows + i * size_, size_);
    return 0;
  }
  std::vector<std::string> rows_;

 private:
  size_t size_;
};

std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string Long(int32_t value) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &value, 4);  // host order, as the agent framework reads it
  return out;
}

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
  for (int i = 0; i < 100 && !trace.Has("rpc__listen bypassed"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

// The two registration tables show the task's lists: one row per registered address and
// one per monitoring server, in list order, at the layouts' offsets.
TEST_F(ExportServerListener, RegistrationTablesShowTheTasksLists) {
  JQSetProxyClock(&FixedNow);
  setenv("QYS_WAREHOUSE_HALVEX_LIST", "HUB_A bad#1", 1);
  Start(false);
  std::string address = "\"HUB_A\": ip:#127.0.0.1[" + std::to_string(reserved_) + "]";
  ASSERT_EQ(address, RegisteredAddress());
  RevOduZud statistics;
  Rows addresses(kQYSRGADLSTRow), servers(kQYSSRVLSTRow);
  statistics.getRegAdList(&addresses);
  statistics.getHalvexList(&servers);
  const std::string header = std::string(32, ' ') + kFixedStamp;  // no node name yet
  ASSERT_EQ(1u, addresses.rows_.size());
  EXPECT_EQ(header + Padded(address, 200) + Long(1) + kFixedStamp, addresses.rows_[0]);
  EXPECT_EQ((std::vector<std::string>{header + Padded("HUB_A", 32), header + Padded("bad#1", 32)}),
            servers.rows_);
  JQSetProxyClock(nullptr);
}

TEST(Listener, NotAnExportServerMakesNoSocketList) {
  qtest::TraceCapture trace("ALL");
  setenv("QYS_REGWITHGLB", "Y", 1);
  ASSERT_EQ(0, initGlobalParms("qystest"));
  EXPECT_EQ(0, initRPC());
  EXPECT_EQ(nullptr, CurrentRPCSocketList());
  EXPECT_EQ(nullptr, CurrentRPCRegisterTask());
  EXPECT_TRUE(trace.Has("RPC Listen was not requested."));
  // Without the registration task the registration tables have no rows.
  RevOduZud statistics;
  Rows addresses(kQYSRGADLSTRow), servers(kQYSSRVLSTRow);
  statistics.getRegAdList(&addresses);
  statistics.getHalvexList(&servers);
  EXPECT_TRUE(addresses.rows_.empty());
  EXPECT_TRUE(servers.rows_.empty());
  EXPECT_EQ(0, termRPC());
}

}  // namespace
