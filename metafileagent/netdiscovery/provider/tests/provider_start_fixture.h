// The SNMP data provider started as the metafile engine starts it: libqavsnmp.so found by
// the module loader, its start export run on a thread of the test's, inside a network
// namespace of its own (an interface to a second namespace gives the host a local
// network; port 162 and the console port are the namespace's), against the data
// collector's double; stopped by the console's SHUTDOWN. Each test is a process of its
// own, so the settings it puts are the ones the provider reads.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qfn/csv1.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "stream_peer.h"

namespace snmp_provider_test {

using Bytes = std::vector<uint8_t>;
using StartRoutine = void* (*)(void*);

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::steady_clock::time_point deadline) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline bool WaitFor(const std::function<bool()>& done, int seconds) {
  return WaitUntil(done, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
}

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What a process of the provider's tests sets before the provider reads anything.
inline void Put(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

class ProviderRun {
 public:
  // profile: the product profile's lines.
  explicit ProviderRun(const std::string& profile) {
    if (!host_.ok() || !peer_.ok()) {
      error_ = host_.ok() ? peer_.error() : host_.error();
      return;
    }
    if (!qtest::ConnectNamespaces(host_, "v0", peer_, "v1") ||
        !host_.Run("ip addr add 10.77.1.1/24 dev v0") ||
        !peer_.Run("ip addr add 10.77.1.2/24 dev v1")) {
      error_ = "the namespaces' link did not come up";
      return;
    }
    dir_ = qtest::FreshDirectory("snmp_provider");
    const char* lib = std::getenv("QUENDAL_BUILD_LIB");
    if (dir_.empty() || lib == nullptr) {
      error_ = "no test directory or QUENDAL_BUILD_LIB";
      return;
    }
    std::string writer = std::string(lib) + "/../bin/qavpsf_writer";
    if (!qtest::RunProgram({writer, dir_ + "/QAVPSF"}, profile).has_value()) {
      error_ = "the product profile writer " + writer + " did not run";
      return;
    }
    inside_ = std::make_unique<qtest::EnterNetworkNamespace>(host_);
    if (!inside_->entered()) {
      error_ = "the test thread could not enter " + host_.name();
      return;
    }
    collector_ = std::make_unique<datacollector::StreamPeer>();
    if (!collector_->ok()) {
      error_ = "the data collector's double did not listen";
      return;
    }
    consolePort_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
    Put("QAV_PRODSPEC_PATH", dir_ + "/");
    Put("QAV_WORK_PATH", dir_ + "/");
    Put("QUENDAL_LIB_DIR", lib);
    Put("QAVP_DCH_HOST", "127.0.0.1");
    Put("QAVA_DCH_PORT", std::to_string(collector_->port()));
    Put("QAVP_DPCONSOLE_PORT", std::to_string(consolePort_ - 7));
    Put("QAVP_COMMON_PROVIDER", "N");
    Put("QAVP_ENABLE_DPLOG", "Y");
    Put("QAVP_SNMP_NETDAEMON_PORT", std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM)));
    Put("QAVP_SNMP_TRAP_PORT", std::to_string(qtest::FreeLoopbackPort(SOCK_DGRAM)));
  }
  ~ProviderRun() {
    if (thread_.joinable()) {
      Shutdown();
      if (!Join(60)) thread_.detach();
    }
    if (library_ != nullptr && !thread_.joinable()) CSV1_Unload(library_);
  }
  ProviderRun(const ProviderRun&) = delete;
  ProviderRun& operator=(const ProviderRun&) = delete;

  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  datacollector::StreamPeer& collector() { return *collector_; }
  qtest::NetworkNamespace& host() { return host_; }
  qtest::NetworkNamespace& peer() { return peer_; }

  // Finds the start export through the module loader and runs it on a thread.
  bool Start(int32_t type) {
    if (library_ == nullptr && CSV1_Load(&library_, "qavsnmp") != 0) {
      error_ = "the module loader did not load qavsnmp";
      return false;
    }
    void* routine = nullptr;
    if (CSV1_Entry(library_, "QAVS_StartSNMPDataProvider", &routine) != 0 || routine == nullptr) {
      error_ = "QAVS_StartSNMPDataProvider is not in libqavsnmp.so";
      return false;
    }
    type_ = type;
    ended_ = false;
    thread_ = std::thread([this, start = reinterpret_cast<StartRoutine>(routine)] {
      result_ = start(&type_);
      ended_ = true;
    });
    return true;
  }
  // The console's SHUTDOWN; true when the console answered.
  bool Shutdown() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(consolePort_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        send(fd, "SHUTDOWN", 8, 0) == 8) {
      pollfd ready{fd, POLLIN, 0};
      char reply[64];
      answered = poll(&ready, 1, 90000) == 1 && recv(fd, reply, sizeof reply, 0) > 0;
    }
    if (fd >= 0) close(fd);
    return answered;
  }
  // Sends the console's SHUTDOWN without waiting for its answer; the future tells whether
  // the console answered.
  std::future<bool> ShutdownAside() {
    return std::async(std::launch::async, [this] { return Shutdown(); });
  }
  // True when the start returned within the seconds (the thread is joined then).
  bool Join(int seconds) {
    if (!thread_.joinable()) return true;
    if (!WaitFor([this] { return ended_.load(); }, seconds)) return false;
    thread_.join();
    return true;
  }
  void* result() const { return result_; }

  // Requests of one type the collector received.
  std::vector<Bytes> RequestsOf(uint16_t type) {
    std::vector<Bytes> found;
    for (const Bytes& request : collector_->Requests())
      if (datacollector::RequestType(request) == type) found.push_back(request);
    return found;
  }
  // The tables (field 35) of the dp_online requests, in order.
  std::vector<std::string> OnlineTables() {
    std::vector<std::string> tables;
    for (const Bytes& request : RequestsOf(datacollector::kDpOnline))
      for (const auto& [field, value] : datacollector::Fields(request))
        if (field == 0x23) tables.push_back(Text(value));
    return tables;
  }
  // Every value of every row the collector received, "|"-joined, for failure messages.
  std::string RowValues() {
    std::string all;
    for (const Bytes& request : RequestsOf(datacollector::kDpData))
      for (const auto& [field, value] : datacollector::Fields(request))
        if (field == 0x51) all += Text(value) + "|";
    all += " types:";
    for (const Bytes& request : collector_->Requests())
      all += " " + std::to_string(datacollector::RequestType(request));
    all += " online:";
    for (const std::string& table : OnlineTables()) all += " " + table;
    return all;
  }
  // The rows the collector received as "name=value" pairs in attribute order.
  std::vector<std::vector<std::pair<std::string, std::string>>> Rows() {
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    for (const Bytes& request : RequestsOf(datacollector::kDpData)) {
      std::vector<std::pair<std::string, std::string>> row;
      std::string name;
      for (const auto& [field, value] : datacollector::Fields(request)) {
        if (field == 0x50) name = Text(value);
        if (field == 0x51) row.emplace_back(name, Text(value));
      }
      rows.push_back(row);
    }
    return rows;
  }
  // Pushes a take action to the provider, as the collector hands one over; node is the
  // subnode the collector names ("node:key").
  bool PushAction(uint32_t id, const std::string& parameter, const char* name = "SNMP",
                  const char* node = "host1:SNMP") {
    datacollector::ActionRequest action;
    action.actionID = id;
    action.parm = parameter.c_str();
    action.owner = "SNMP Control";
    action.name = name;
    action.node = node;
    return collector_->Push(datacollector::ProvideAction(action));
  }
  // The status of the action result the collector received for the action, or none.
  std::optional<int32_t> ActionStatus(uint32_t id) {
    auto number = [](const Bytes& v) {
      return uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 | uint32_t{v[2]} << 8 | v[3];
    };
    for (const Bytes& request : RequestsOf(datacollector::kDpProvideActionResult)) {
      bool ours = false;
      std::optional<int32_t> status;
      for (const auto& [field, value] : datacollector::Fields(request)) {
        if (field == 0x120 && value.size() == 4) ours = number(value) == id;
        if (field == 0x11 && value.size() == 4) status = static_cast<int32_t>(number(value));
      }
      if (ours) return status;
    }
    return std::nullopt;
  }
  // The rows whose sample-set control (field 0x70) is the given one, as "name=value" pairs.
  std::vector<std::vector<std::pair<std::string, std::string>>> RowsWithControl(int control) {
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    for (const Bytes& request : RequestsOf(datacollector::kDpData)) {
      std::vector<std::pair<std::string, std::string>> row;
      std::string name;
      int found = -1;
      for (const auto& [field, value] : datacollector::Fields(request)) {
        if (field == 0x70 && value.size() == 2) found = value[0] << 8 | value[1];
        if (field == 0x50) name = Text(value);
        if (field == 0x51) row.emplace_back(name, Text(value));
      }
      if (found == control) rows.push_back(row);
    }
    return rows;
  }
  // True when a row the collector received carries the text in one of its values.
  bool RowHolds(const std::string& text) {
    for (const Bytes& request : RequestsOf(datacollector::kDpData))
      for (const auto& [field, value] : datacollector::Fields(request))
        if (Text(value).find(text) != std::string::npos) return true;
    return false;
  }

 private:
  qtest::NetworkNamespace host_{"sph"};
  qtest::NetworkNamespace peer_{"spp"};
  std::unique_ptr<qtest::EnterNetworkNamespace> inside_;
  std::unique_ptr<datacollector::StreamPeer> collector_;
  std::string dir_;
  std::string error_;
  int consolePort_ = 0;
  CSV1_Handle library_ = nullptr;
  int32_t type_ = 7;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  void* result_ = nullptr;
};

inline constexpr const char* kFullProfile =
    "PRODUCT_CODE=vq\nENABLE_SNMP_TRAP=Y\nENABLE_SNMP_DISCOVERY=Y\nENABLE_SNMP_MIBSTATUS=Y\n"
    "ENABLE_DPLOG=Y\n";

}  // namespace snmp_provider_test
