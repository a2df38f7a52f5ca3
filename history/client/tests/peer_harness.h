// What the peer tests of the history client share: a fresh short-term history directory
// with a copy of the DSKTAB fixture, this process's RPC listener (through which the
// status callback arrives, as in an agent) and the proxy double as a child process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qyslink/qyslink.h"

namespace qyslink_test {

inline std::string SourceDir() {
  const char* dir = std::getenv("QUENDAL_SOURCE_DIR");
  return dir ? dir : ".";
}

inline std::string Double() { return QYS_PROXY_DOUBLE; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The number in "key=N" of a report line.
inline long Field(const std::string& line, const std::string& key) {
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return -1;
  return std::strtol(line.c_str() + at + key.size() + 2, nullptr, 10);
}

// A DSKTAB row as the history writer lays it out (72 bytes), with the write time
// ending in the row's index, a free percentage and the row counter.
inline std::vector<uint8_t> DiskRow(int index, int free, const std::string& stamp = "1261217000000") {
  std::vector<uint8_t> row(72, ' ');
  auto put32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  put32(0, 0);
  char time[17];
  std::snprintf(time, sizeof time, "%s%03d", stamp.c_str(), index % 1000);
  std::memcpy(&row[4], time, 16);
  std::memcpy(&row[20], "Primary:HOST:NT", 15);
  std::memcpy(&row[52], "C:", 2);
  put32(60, free);
  put32(64, 10 + index);
  put32(68, 900);
  return row;
}

class HistoryPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("history");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::copy_file(SourceDir() + "/tests/fixtures/history/DSKTAB.hdr", dir_ + "/DSKTAB.hdr");
    std::filesystem::copy_file(SourceDir() + "/tests/fixtures/history/DSKTAB", dir_ + "/DSKTAB");
    setenv("VEXO_HIST_DIR", dir_.c_str(), 1);
    setenv("ATTRLIB", (SourceDir() + "/tests/fixtures/history/attr").c_str(), 1);
    status__t st = 0;
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    rpc__use_family(2, address, &length, &st);
    ASSERT_EQ(0u, st);
    notify_ = "ip:127.0.0.1[" + std::to_string(socket__inq_port(address, length, &st)) + "]";
    listener_ = std::thread([] {
      status__t s = 0;
      rpc__listen(8, &s);
    });
  }
  void TearDown() override {
    status__t st = 0;
    if (listener_.joinable()) {
      rpc__shutdown(&st);
      listener_.join();
    }
  }

  // Starts the double with its switches; the route address of its READY line.
  std::string StartDouble(std::vector<std::string> switches = {},
                          std::vector<std::string> environment = {}) {
    switches.insert(switches.begin(), Double());
    proxy_ = std::make_unique<qtest::ChildProcess>(switches, environment);
    std::string ready = proxy_->WaitFor("READY");
    EXPECT_NE("", ready) << proxy_->seen();
    port_ = Field(ready, "port");
    return "ip:127.0.0.1[" + std::to_string(port_) + "]";
  }

  uint32_t Export(const std::string& route, uint32_t options = 0, const char* table = "DSKTAB") {
    return QYS_ExportHistory(
        options, table, nullptr, nullptr, "QRM", table, "WAREHOUSE", table, "Primary:HOST:NT", "",
        "qnduser", route.empty() ? nullptr : route.c_str(), notify_.c_str(), nullptr, nullptr);
  }

  // The double's report lines up to and with the first that starts with prefix.
  std::vector<std::string> LinesUntil(const std::string& prefix, int seconds = 20) {
    std::vector<std::string> lines;
    for (;;) {
      std::string line = proxy_->ReadLine(seconds);
      if (line.empty()) break;
      lines.push_back(line);
      if (line.rfind(prefix, 0) == 0) break;
    }
    return lines;
  }

  std::string dir_;
  std::string notify_;
  std::thread listener_;
  std::unique_ptr<qtest::ChildProcess> proxy_;
  long port_ = 0;
};

}  // namespace qyslink_test
