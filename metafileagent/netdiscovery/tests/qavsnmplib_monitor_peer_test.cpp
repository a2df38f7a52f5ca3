// The standalone monitor on a /29 in network namespaces, through the library's C entry
// points only: two hosts running snmpd (sysServices 72), one answering ICMP only, the
// router and the monitor's own address. The callback sees them come online; a host whose
// address goes away goes offline after three misses; a stop by task id ends the call.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qavsnmplib/network_monitor.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"

namespace {

struct HostStatus {
  std::string name, status, type, description;
};

std::mutex seen_lock;
std::map<std::string, HostStatus> seen;  // by address: the last record
std::map<std::string, int> offline_reports;

void OnStatus(const char* record) {
  const char* texts[5];
  const char* at = record + 1;  // past the in-use mark
  for (const char*& text : texts) {
    text = at;
    at += strlen(at) + 1;
  }
  std::lock_guard<std::mutex> hold(seen_lock);
  seen[texts[1]] = {texts[0], texts[2], texts[3], texts[4]};
  if (std::string(texts[2]) == "Inactive") offline_reports[texts[1]] += 1;
}

HostStatus Seen(const std::string& address) {
  std::lock_guard<std::mutex> hold(seen_lock);
  auto found = seen.find(address);
  return found == seen.end() ? HostStatus{} : found->second;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class MonitorPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok()) << host_.error();
    ASSERT_TRUE(peer_.ok()) << peer_.error();
    ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth0", peer_, "p0"));
    ASSERT_TRUE(host_.Run("ip addr add 10.67.0.2/29 dev eth0"));
    ASSERT_TRUE(host_.Run("ip route add default via 10.67.0.1"));
    for (const char* address : {"10.67.0.1/29", "10.67.0.3/29", "10.67.0.4/29", "10.67.0.5/29"})
      ASSERT_TRUE(peer_.Run(std::string("ip addr add ") + address + " dev p0"));
    directory_ = qtest::FreshDirectory("qavsnmplib-monitor");
    ASSERT_FALSE(directory_.empty());
    for (const char* address : {"10.67.0.3", "10.67.0.4"}) {
      std::string config = directory_ + "/snmpd-" + address + ".conf";
      std::ofstream(config) << "rocommunity public\nsysServices 72\nsysDescr Lab host " << address
                            << "\nsysLocation rack 4\n";
      auto agent = std::make_unique<qtest::ChildProcess>(
          peer_.Exec(
              {"snmpd", "-f", "-Lo", "-C", "-c", config, std::string("udp:") + address + ":161"}),
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory_}, directory_);
      ASSERT_NE(agent->WaitFor("NET-SNMP version", 10), "")
          << "snmpd is needed (Debian package snmpd): " << agent->seen();
      agents_.push_back(std::move(agent));
    }
  }
  void TearDown() override {
    if (monitor_.joinable()) {
      QAVS_StopNetworkMonitor(parameters_.NetworkMonitorTaskID);
      monitor_.join();
    }
    for (auto& agent : agents_) agent->Finish(2, SIGTERM);
  }
  // Starts the monitor on a thread of its own inside the host namespace; the task id is
  // the thread's once it is written back.
  void StartMonitor() {
    parameters_.CallBackStatusNotifyFunction = &OnStatus;
    parameters_.ActiveNetworkAddressString = "10.67.0.0";
    parameters_.ActiveNetworkMaskString = "255.255.255.248";
    parameters_.StatusInterval = 1;
    qtest::EnterNetworkNamespace inside(host_);
    ASSERT_TRUE(inside.entered());
    monitor_ = std::thread([this] {
      thread_id_ = static_cast<uint64_t>(syscall(SYS_gettid));
      QAVS_StartNetworkMonitor(&parameters_);
      returned_ = true;
    });
    ASSERT_TRUE(WaitFor(
        [this] {
          // The monitor's thread writes the id into the block while this one reads it.
          uint64_t task = std::atomic_ref<uint64_t>(parameters_.NetworkMonitorTaskID).load();
          return task != 0 && QAVS_RetrieveNetworkMonitorParameter(task) != nullptr;
        },
        std::chrono::seconds(10)));
  }

  qtest::NetworkNamespace host_{"nmh"};
  qtest::NetworkNamespace peer_{"nmp"};
  std::string directory_;
  std::vector<std::unique_ptr<qtest::ChildProcess>> agents_;
  NetworkMonitorParameterBlock parameters_{};
  std::thread monitor_;
  std::atomic<bool> returned_{false};
  std::atomic<uint64_t> thread_id_{0};
};

TEST_F(MonitorPeerTest, HostsComeOnlineAndOneGoesOfflineAfterThreeMisses) {
  StartMonitor();
  ASSERT_TRUE(WaitFor(
      [] {
        return Seen("10.67.0.3").status == "Active" && Seen("10.67.0.4").status == "Active" &&
               Seen("10.67.0.5").status == "Active";
      },
      std::chrono::seconds(90)));
  for (const char* agent : {"10.67.0.3", "10.67.0.4"}) {
    HostStatus status = Seen(agent);
    EXPECT_EQ(status.type, "Applications,Hosts") << agent;  // sysServices 72
    EXPECT_EQ(status.description, std::string("Lab host ") + agent);
  }
  EXPECT_EQ(Seen("10.67.0.5").type, "IP Node");
  EXPECT_EQ(Seen("10.67.0.5").description, "Unavailable");
  EXPECT_EQ(Seen("10.67.0.6").status, "");  // nobody there, never reported

  const NetworkMonitorParameterBlock* view =
      QAVS_RetrieveNetworkMonitorParameter(parameters_.NetworkMonitorTaskID);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->CallBackStatusNotifyFunction, &OnStatus);
  EXPECT_STREQ(view->ActiveNetworkAddressString, "10.67.0.0");
  EXPECT_STREQ(view->ActiveNetworkMaskString, "255.255.255.248");
  EXPECT_EQ(view->StatusInterval, 1u);
  EXPECT_EQ(view->NetworkMonitorTaskID, thread_id_.load());  // task id 0 became the thread's
  auto counter = [](const int32_t& field) { return std::atomic_ref<const int32_t>(field).load(); };
  // The first cycle: the router, the monitor's own address and the three hosts came online.
  ASSERT_TRUE(
      WaitFor([&] { return counter(view->ActiveNotifications) == 5; }, std::chrono::seconds(60)));
  ASSERT_TRUE(
      WaitFor([view] { return std::atomic_ref<const int32_t>(view->CompletedCycles).load() >= 1; },
              std::chrono::seconds(60)));
  ASSERT_TRUE(
      WaitFor([view] { return std::atomic_ref<const int32_t>(view->CompletedCycles).load() >= 2; },
              std::chrono::seconds(60)));
  EXPECT_EQ(std::atomic_ref<const int32_t>(view->InactiveNotifications).load(), 0);

  // The ICMP-only host loses its address: three checks without an answer, then Inactive.
  ASSERT_TRUE(peer_.Run("ip addr del 10.67.0.5/29 dev p0"));
  ASSERT_TRUE(
      WaitFor([] { return Seen("10.67.0.5").status == "Inactive"; }, std::chrono::seconds(180)));
  {
    std::lock_guard<std::mutex> hold(seen_lock);
    EXPECT_EQ(offline_reports["10.67.0.5"], 1);
  }
  EXPECT_TRUE(
      WaitFor([&] { return counter(view->InactiveNotifications) == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(Seen("10.67.0.3").status, "Active");

  QAVS_StopNetworkMonitor(parameters_.NetworkMonitorTaskID);
  ASSERT_TRUE(WaitFor([this] { return returned_.load(); }, std::chrono::seconds(60)));
  monitor_.join();
  EXPECT_EQ(QAVS_Ping("no-such-host.invalid", 500), 0);
}

}  // namespace
