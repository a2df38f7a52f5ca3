// The library in a client program of its own (cpci_library_client) against a server double
// that names a pending request again while a worker thread is still building its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cpci_server_double.h"
#include "qtest/child_process.h"

namespace {

using cpci_double::DataRequest;

size_t RowsOf(const std::string& line) {
  size_t rows = 0;
  for (size_t at = line.find("<in>"); at != std::string::npos; at = line.find("<in>", at + 1))
    ++rows;
  return rows;
}

TEST(CpciClientPeer, ARepeatedPendingIdLeavesAMultithreadedClientAnsweringOnce) {
  constexpr int kRepeat = 30000;
  cpci_double::ServerDouble server;
  ASSERT_TRUE(server.ok());
  qtest::ChildProcess client({CPCI_LIBRARY_CLIENT, "--group", "A", "--row", std::string(300, 'r'),
                              "--repeat", std::to_string(kRepeat), "--threads", "4"},
                             {"CP_PORT=" + std::to_string(server.port())});
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(server.accept(20000)) << "the client did not connect";
  ASSERT_NE(server.readLine(20000), "") << "no registration";
  // A worker builds the answer to 7 while the server names 7 again.
  ASSERT_TRUE(server.send(DataRequest("7", "A")));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(server.send(DataRequest("7", "A", "9")));
  ASSERT_TRUE(server.send(DataRequest("8", "A")));
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    const std::string line = server.readLine(60000);
    ASSERT_NE(line, "") << "answer " << i << " did not come";
    const size_t quote = line.find('"');
    ids.push_back(line.substr(quote + 1, line.find('"', quote + 1) - quote - 1));
    EXPECT_EQ(RowsOf(line), static_cast<size_t>(kRepeat)) << "answer to " << ids.back();
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(server.readLine(1000), "") << "7 is answered once";
  ASSERT_TRUE(server.send(cpci_double::Shutdown()));
  EXPECT_EQ(client.Finish(30), 0) << "the client ends cleanly at the shutdown";
}

}  // namespace
