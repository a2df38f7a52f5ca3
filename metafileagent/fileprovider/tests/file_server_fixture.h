// What the FILE server's end-to-end tests share: a FILE provider started through the
// exports in a case directory with its own work directory, the host's routines recording
// every status and row, and waits on what they recorded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/lookups.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace file_server_testing {

using Clock = std::chrono::steady_clock;

struct Call {
  std::string table;
  int status = -1;     // -1 for a row
  std::string line;    // the row's Line value
  std::string values;  // every value, in slot order, joined by "|"
  int count = 0;
  Clock::time_point at;
};

inline std::mutex calls_lock;
inline std::condition_variable calls_changed;
inline std::vector<Call> calls;

// A table whose status calls the host holds until ReleaseStatus, so that a test can act
// while the file server waits for the host; empty for none.
inline std::string held_table;

inline int OnStatus(const char*, const char* table, const char*, int status) {
  std::unique_lock<std::mutex> hold(calls_lock);
  calls.push_back({table, status, "", "", 0, Clock::now()});
  calls_changed.notify_all();
  calls_changed.wait(hold, [&] { return held_table != table; });
  return 0;
}

inline void HoldStatus(const std::string& table) {
  std::lock_guard<std::mutex> hold(calls_lock);
  held_table = table;
}

inline void ReleaseStatus() {
  std::lock_guard<std::mutex> hold(calls_lock);
  held_table.clear();
  calls_changed.notify_all();
}

inline int OnData(const char*, const char* table, const char*, const char*,
                  const QAVP_AttributePair* pairs, int count) {
  Call call{table, -1, "", "", count, Clock::now()};
  for (int i = 0; i < 127; ++i) {
    if (pairs[i].name == nullptr) continue;
    if (std::string(pairs[i].name) == "Line") call.line = pairs[i].value;
    call.values += (call.values.empty() ? "" : "|") + std::string(pairs[i].value);
  }
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  calls_changed.notify_all();
  return 0;
}

// The first call that satisfies the test within seconds, or none.
template <typename Test>
std::optional<Call> WaitFor(Test test, int seconds = 10) {
  std::unique_lock<std::mutex> hold(calls_lock);
  std::optional<Call> found;
  calls_changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    for (const Call& c : calls)
      if (test(c)) {
        found = c;
        return true;
      }
    return false;
  });
  return found;
}

inline std::vector<Call> Rows(const std::string& table) {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::vector<Call> rows;
  for (const Call& c : calls)
    if (c.status < 0 && c.table == table) rows.push_back(c);
  return rows;
}

class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    QAV0_InitializeProductSpec(nullptr, 1);
    dir_ = qtest::NamedDirectory("files", true);
    std::string work = qtest::NamedDirectory("work", true);
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str()), 0);
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_FILE), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
  }
  void TearDown() override {
    ReleaseStatus();
    if (handle_ != nullptr) EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  }
  int Load(const std::string& table, const std::string& sourceLine, char type = 'S') {
    std::string text = "//APPL APP" + table + "\n//NAME " + table + " " + type + " 300\n" +
                       sourceLine + "\n//ATTRIBUTES ';'\nLine D 128\n";
    return QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1));
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  // The I/O entry of a table that Load made (or a metafile's of that application); null
  // when there is none.
  static IOEntry* IOEntryOf(const std::string& table, std::string application = {}) {
    DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
    if (application.empty()) application = "APP" + table;
    ApplicationEntry* entry =
        anchor != nullptr ? QAVP_LocateApplicationByName(anchor, application.c_str(),
                                                         static_cast<int>(application.size()))
                          : nullptr;
    TableEntry* found = entry != nullptr ? QAVP_LocateTableByName(entry, table.c_str(),
                                                                  static_cast<int>(table.size()))
                                         : nullptr;
    return found != nullptr && found->pSE != nullptr ? found->pSE->pIOEntry : nullptr;
  }
  // Waits until the table's tailed file is positioned for reading: a source is online
  // before its server opens the file and takes its end as the place to read from, so a
  // line written before that is out of reach. The change notification is armed right
  // after that.
  static bool PositionedAtTheEnd(const std::string& table, const std::string& application = {}) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      IOEntry* io = IOEntryOf(table, application);
      if (io != nullptr && io->pSSE != nullptr && io->pSSE->WaitFileHandle > 0) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  static void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
  }
  static bool Online(const std::string& table) {
    return WaitFor([&](const Call& c) { return c.table == table && c.status == 1; }).has_value();
  }

  void* handle_ = nullptr;
  std::string dir_;
};

}  // namespace file_server_testing
