// The socket server against the compiled client of the data-request benchmark
// (tests/peers/cpci/cpci_answering_client): the round trips it measures are real ones, of
// every group it registers, threaded or not, and the client goes when the host says so.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_custom/cps_socket.h"
#include "qtest/child_process.h"

namespace gnxhost::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Row = cpci::CPCDataResponseXMLHandler::Row;

class Disconnects : public CpsListener {
 public:
  void setEventData(const cpci::CPCDataResponseXMLHandler&) override {}
  void attrGroupDisconnected(const std::string& group) override {
    std::lock_guard lock(mutex_);
    lost_.push_back(group);
  }
  bool isShuttingDown() const override { return false; }
  std::vector<std::string> lost() {
    std::lock_guard lock(mutex_);
    return lost_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lost_;
};

// Waits up to five seconds for the condition.
template <typename Condition>
bool Eventually(Condition condition) {
  auto until = Clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Served {
  Disconnects events;
  CPS_Socket socket{&events, CpsLimits{}};
  std::unique_ptr<qtest::ChildProcess> client;

  explicit Served(std::vector<std::string> options) {
    EXPECT_TRUE(socket.open(0));
    socket.startListenerThread();
    std::vector<std::string> command{CPCI_ANSWERING_CLIENT, "--port",
                                     std::to_string(socket.port())};
    command.insert(command.end(), options.begin(), options.end());
    client = std::make_unique<qtest::ChildProcess>(command);
  }
};

TEST(CustomAnsweringClient, AnswersEveryGroupItRegisters) {
  struct Case {
    int groups;
    bool threaded;
  };
  for (Case c : {Case{1, false}, Case{1, true}, Case{100, false}, Case{100, true}}) {
    SCOPED_TRACE(std::to_string(c.groups) + (c.threaded ? " groups, threaded" : " groups"));
    std::vector<std::string> options{"--groups", std::to_string(c.groups)};
    if (c.threaded) options.push_back("--threaded");
    Served served(options);
    const std::string last = "G" + std::to_string(c.groups - 1);
    ASSERT_TRUE(Eventually([&] { return served.socket.isAttrGroupConnected(last); }));
    EXPECT_EQ(served.socket.isAttrGroupThreaded("G0"), c.threaded);
    EXPECT_EQ(served.socket.isAttrGroupThreaded(last), c.threaded);
    EXPECT_FALSE(served.socket.isAttrGroupConnected("G" + std::to_string(c.groups)));
    // Round trips one after the other, across the groups, as the benchmark makes them.
    for (int i = 0; i < 3 * c.groups && i < 200; ++i) {
      std::string group = "G" + std::to_string(i % c.groups);
      int32_t flag = -1, code = -1;
      auto response = served.socket.collectData(group, &flag, &code, "R", nullptr, nullptr);
      ASSERT_NE(response, nullptr) << group;
      EXPECT_EQ(response->attributeGroup(), group);
      EXPECT_EQ(response->rows(), (std::vector<Row>{{"a", "1", "2"}}));
      EXPECT_EQ(flag, 0);
      EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(served.socket.waitingRequests(), 0u);
  }
}

TEST(CustomAnsweringClient, ValuesComeBackAsGiven) {
  Served served({"--groups", "1", "--value", "<&>\"'", "--value", "", "--value", "plain text"});
  ASSERT_TRUE(Eventually([&] { return served.socket.isAttrGroupConnected("G0"); }));
  int32_t flag = -1, code = -1;
  auto response = served.socket.collectData("G0", &flag, &code, "R", nullptr, nullptr);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->rows(), (std::vector<Row>{{"<&>\"'", "", "plain text"}}));
}

TEST(CustomAnsweringClient, EndsOnTheHostsShutdown) {
  Served served({"--groups", "2"});
  ASSERT_TRUE(Eventually([&] { return served.socket.isAttrGroupConnected("G1"); }));
  served.socket.shutdownClient("G0");
  EXPECT_EQ(served.client->Finish(5), 0);
  ASSERT_TRUE(Eventually([&] { return served.events.lost().size() == 2; }));
  EXPECT_FALSE(served.socket.isAttrGroupConnected("G0"));
  EXPECT_FALSE(served.socket.isAttrGroupConnected("G1"));
}

}  // namespace
}  // namespace gnxhost::testing
