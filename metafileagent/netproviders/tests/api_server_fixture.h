// The API provider end to end: an APIS provider started through the exports in a network
// and mount namespace of the test's own, with the host's routines receiving rows and
// statuses, and partners on 127.0.0.x that are the test's own sockets.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "socket_sandbox.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace qapi {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 7600;  // the default port: the namespace is the test's own

struct Call {
  std::string table;
  int status = -1;  // -1 for a row
  std::string source;
  std::string name;
};

inline std::mutex calls_lock;
inline std::condition_variable calls_changed;
inline std::vector<Call> calls;

inline int OnStatus(const char*, const char* table, const char* source, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({table, status, source != nullptr ? source : "", ""});
  calls_changed.notify_all();
  return 0;
}

inline int OnData(const char*, const char* table, const char* source, const char*,
                  const QAVP_AttributePair* pairs, int count) {
  Call call{table, -1, source != nullptr ? source : "", ""};
  for (int i = 0; i < 127 && count > 0; ++i)
    if (pairs[i].name != nullptr && std::string(pairs[i].name) == "Name")
      call.name = pairs[i].value;
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  calls_changed.notify_all();
  return 0;
}

template <typename Test>
inline bool WaitFor(Test test, int seconds = 10) {
  std::unique_lock<std::mutex> hold(calls_lock);
  return calls_changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    for (const Call& c : calls)
      if (test(c)) return true;
    return false;
  });
}

inline std::vector<std::string> RowNames() {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::vector<std::string> names;
  for (const Call& c : calls)
    if (c.status < 0) names.push_back(c.name);
  return names;
}

inline bool HasRow(const std::string& name, int seconds = 10) {
  return WaitFor([&](const Call& c) { return c.status < 0 && c.name == name; }, seconds);
}

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QUENDAL_SOURCE_DIR) + "/tests/fixtures/dpapi/" + name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline std::string Request(const std::string& code, const std::string& parameters) {
  return "QAVPAPI300" + code + parameters + "!!!!!!!!";
}

// A partner's socket on a local address of its own.
class Partner {
 public:
  Partner(int type, const std::string& local) {
    socket_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, local.c_str(), &address.sin_addr);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server_.sin_family = AF_INET;
    server_.sin_port = htons(kPort);
    inet_pton(AF_INET, "127.0.0.1", &server_.sin_addr);
    if (type == SOCK_STREAM)
      connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&server_), sizeof server_) == 0;
  }
  ~Partner() {
    if (socket_ >= 0) close(socket_);
  }
  Partner(const Partner&) = delete;
  Partner& operator=(const Partner&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    sendto(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  std::string Receive(int ms = 3000) {
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    char buffer[8192];
    ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // True when the server closed the stream within the time.
  bool ClosedWithin(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char c;
        if (recv(socket_, &c, 1, 0) <= 0) return true;
      }
    }
    return false;
  }
  std::string Ask(const std::string& bytes, int ms = 3000) {
    Send(bytes);
    return Receive(ms);
  }

 private:
  int socket_ = -1;
  bool connected_ = false;
  sockaddr_in server_{};
};

class ApiServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qsock::TheSandbox().error.empty()) << qsock::TheSandbox().error;
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    QAV0_InitializeProductSpec(nullptr, 1);
    work_ = qtest::NamedDirectory("work", true);
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work_ + "/").c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv("QAVP_SOCK_INADDR_ANY=Y"), 0);
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_APIS), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
    const std::string orders =
        "//APPL ORDERS\n//NAME ROWS E 2\n//SOURCE API\n//ATTRIBUTES ';'\nName D 32\n"
        "Value C 999999\n";
    ASSERT_EQ(QAVP_LoadMetafile(handle_, orders.c_str(), static_cast<int>(orders.size() + 1)), 0);
    ASSERT_TRUE(Listening()) << "the API server listens on " << kPort;
    start_ = std::to_string(QAVP_GetMainDPanchor(QAVP_DP_APIS)->StartTime);
  }
  void TearDown() override {
    if (handle_ == nullptr) return;
    auto begun = Clock::now();
    EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(15)) << "the wake-up ends the server";
  }
  static bool Listening() {
    for (int i = 0; i < 100; ++i) {
      Partner probe(SOCK_STREAM, "127.0.0.1");
      if (probe.connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // socat's answer to one request from a file (UDP or TCP), within two seconds.
  static std::string Socat(const std::string& fixture, bool tcp) {
    std::string address = (tcp ? "TCP:127.0.0.1:" : "UDP:127.0.0.1:") + std::to_string(kPort);
    return qtest::RunProgram({"socat", "-t", "2", "-T", "2", "-", address}, Fixture(fixture), 30)
        .value_or("<socat failed>");
  }

  void* handle_ = nullptr;
  std::string work_;
  std::string start_;
};

}  // namespace qapi
