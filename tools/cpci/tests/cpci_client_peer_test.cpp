// The library in a client program of its own (cpci_library_client) against a server double
// that names a pending request again while a worker thread is still building its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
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
  constexpr int kRows = 20000;
  const std::string value(300, 'r');
  cpci_double::ServerDouble server;
  ASSERT_TRUE(server.ok());
  // Each answer takes its rows from the request it answers ({started}), and goes no sooner
  // than two seconds after its request came: request 7 is pending when the server names it
  // again, however fast or loaded the machine, and a worker is likely still adding its rows.
  qtest::ChildProcess client(
      {CPCI_LIBRARY_CLIENT, "--group", "A", "--row", "{started}," + value, "--repeat",
       std::to_string(kRows), "--hold-ms", "2000", "--threads", "4"},
      {"CP_PORT=" + std::to_string(server.port())});
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(server.accept(20000)) << "the client did not connect";
  ASSERT_NE(server.readLine(20000), "") << "no registration";
  ASSERT_TRUE(server.send(DataRequest("7", "A", "first")));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(server.send(DataRequest("7", "A", "again")));
  ASSERT_TRUE(server.send(DataRequest("8", "A", "other")));
  std::map<std::string, std::string> answers;
  for (int i = 0; i < 2; ++i) {
    const std::string line = server.readLine(60000);
    ASSERT_NE(line, "") << "answer " << i << " did not come";
    const size_t quote = line.find('"');
    answers[line.substr(quote + 1, line.find('"', quote + 1) - quote - 1)] = line;
  }
  EXPECT_EQ(server.readLine(1000), "") << "7 is answered once";
  const std::map<std::string, std::string> started = {{"7", "first"}, {"8", "other"}};
  for (const auto& [id, from] : started) {
    SCOPED_TRACE(id);
    ASSERT_EQ(answers.count(id), 1u);
    std::string expected = "<dataResponse id=\"" + id + "\"><attrGroup name=\"A\">";
    for (int r = 0; r < kRows; ++r)
      expected += "<in><al><a v=\"" + from + "\"/><a v=\"" + value + "\"/></al></in>";
    expected += "</attrGroup></dataResponse>\n";
    EXPECT_TRUE(answers[id] == expected)
        << "the rows of the request that came first, all of them: " << RowsOf(answers[id])
        << " rows";
  }
  ASSERT_TRUE(server.send(cpci_double::Shutdown()));
  EXPECT_EQ(client.Finish(30), 0) << "the client ends cleanly at the shutdown";
}

}  // namespace
