// A warehouse upload from the agent process, with the monitoring-server double and the
// warehouse-proxy double as processes of their own: the proxy receives exactly the rows
// the agent wrote to its short-term history, and once the proxy has stopped the agent's
// operations log names the table whose export failed and why. The agent reads the
// attribute files of its build tree without an ATTRLIB setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

using qtest::Field;

// The length of a record of a short-term history file, from its header file's columns
// ("NAME(type,offset,length)" separated by tabs): where the last one ends.
size_t RecordLength(const std::string& header) {
  size_t end = 0;
  for (size_t open = header.find('('); open != std::string::npos;
       open = header.find('(', open + 1)) {
    size_t close = header.find(')', open);
    if (close == std::string::npos) break;
    const std::string fields = header.substr(open + 1, close - open - 1);
    size_t first = fields.find(','), second = fields.rfind(',');
    if (first == std::string::npos || second == first) continue;
    end = std::max(end, std::stoul(fields.substr(first + 1, second - first - 1)) +
                            std::stoul(fields.substr(second + 1)));
  }
  return end;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[3];
  for (unsigned char b : bytes) {
    snprintf(digits, sizeof digits, "%02x", b);
    text += digits;
  }
  return text;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The operations-log records of failed exports (message QGNHEX000), their text.
std::vector<std::string> ExportFailures(const std::string& dir) {
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".LG0") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (line.size() > 26 && line.compare(16, 9, "QGNHEX000") == 0) {
        std::string text = line.substr(26, 255);
        text.erase(text.find_last_not_of(' ') + 1);
        texts.push_back(text);
      }
  }
  return texts;
}

template <typename Done>
bool WaitUntil(Done done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

TEST(WarehousePeer, AnUploadDeliversTheWrittenRowsAndAFailureReachesTheOperationsLog) {
  const std::string dir = qtest::NamedDirectory("warehouse_peer", true);
  auto proxy = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_PROXY_DOUBLE},
                                                     std::vector<std::string>{}, dir);
  const std::string ready = proxy->WaitFor("READY", 20);
  ASSERT_NE(ready, "") << proxy->seen();
  const std::string proxyPort = Field(ready, "port");

  std::string hubPort;
  auto hub = qtest::StartOnFreeUdpPort({QGN_MONITOR_DOUBLE}, {}, dir, &hubPort);
  ASSERT_NE(hub, nullptr);
  // No ATTRLIB: the agent finds the framework's attribute files in its build tree.
  qtest::ChildProcess agent({QGN_AGENT},
                            {"VEXO_HOSTNAME=WHNODE", "VEXO_IP_PORT=0", "JQ_MALVODIRECT=Y",
                             "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort + "]",
                             "VEXO_HIST_DIR=" + dir, "VEXO_LOG_PATH=" + dir},
                            dir);
  ASSERT_NE(hub->WaitFor("REGISTER", 30), "") << hub->seen();

  // The proxy's address, as the server's agent command gives it.
  hub->Send("start WHNODE Location * QGNCOMMAND 0 \"QYS_LOC(ip:127.0.0.1[" + proxyPort + "])\"");
  ASSERT_EQ(Field(hub->WaitFor("STARTED", 30), "status"), "0x00000000") << hub->seen();
  // A sample every 10 s, each uploaded after it was written: the upload of the first is
  // done long before the second is written.
  hub->Send(
      "start WHNODE Upload QRM LOCALTIME 10000 \"HIST(RETAIN(24)) WAREHOUSE(TRIGGER(1) P1(N))\"");
  ASSERT_EQ(Field(hub->WaitFor("STARTED", 30), "status"), "0x00000000") << hub->seen();

  const std::string created = proxy->WaitFor("CREATE", 60);
  ASSERT_NE(created, "") << proxy->seen();
  EXPECT_EQ(Field(created, "table"), "\"LOCALTIME\"") << created;
  EXPECT_EQ(Field(created, "object"), "\"Local_Time\"")
      << "named from the build tree's attribute files";
  const size_t rowSize = std::stoul(Field(created, "rowsize"));
  const std::string exported = proxy->WaitFor("EXPORT", 30);
  ASSERT_NE(exported, "") << proxy->seen();
  // The history file as the upload found it. Its records start with the uploaded columns
  // (time zone, write time, the table's columns) and end with the sample count and
  // interval, which stay on the agent.
  const std::string history = ReadFile(std::filesystem::path(dir) / "LOCALTIME");
  const size_t record = RecordLength(ReadFile(std::filesystem::path(dir) / "LOCALTIME.hdr"));
  ASSERT_GE(record, rowSize);
  const size_t uploaded = std::stoul(Field(exported, "rows"));
  ASSERT_GE(uploaded, 1u) << exported;
  ASSERT_EQ(history.size(), uploaded * record) << "the upload took every written row";
  std::vector<std::string> received;
  const std::string seen = proxy->seen();
  for (size_t at = seen.find("\nROW "); at != std::string::npos; at = seen.find("\nROW ", at + 1))
    received.push_back(seen.substr(at + 5, seen.find('\n', at + 1) - at - 5));
  ASSERT_EQ(received.size(), uploaded) << seen;
  for (size_t i = 0; i < uploaded; ++i) {
    EXPECT_EQ(received[i], Hex(history.substr(i * record, rowSize))) << "row " << i;
  }
  EXPECT_TRUE(ExportFailures(dir).empty());

  // The proxy goes; the next upload fails, and the log says which table and why.
  EXPECT_EQ(proxy->Finish(10), 0) << proxy->seen();
  ASSERT_TRUE(WaitUntil([&] { return !ExportFailures(dir).empty(); }, 90)) << hub->seen();
  const std::vector<std::string> failures = ExportFailures(dir);
  ASSERT_EQ(failures.size(), 1u) << "once until an export succeeds again";
  EXPECT_EQ(failures[0].rfind("Warehouse export of table LOCALTIME (QRM) failed, status ", 0), 0u)
      << failures[0];
  hub->Send("quit");
}

}  // namespace
