// The FILE server end to end: a FILE provider started through the exports loads metafiles
// with QAVP_LoadMetafile; its servers sample real files that the test writes, grows,
// truncates and leaves missing, and the host's routines receive the rows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Clock = std::chrono::steady_clock;

struct Call {
  std::string table;
  int status = -1;   // -1 for a row
  std::string line;  // the row's Line value
  int count = 0;
  Clock::time_point at;
};

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<Call> calls;

int OnStatus(const char*, const char* table, const char*, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({table, status, "", 0, Clock::now()});
  calls_changed.notify_all();
  return 0;
}

int OnData(const char*, const char* table, const char*, const char*,
           const QAVP_AttributePair* pairs, int count) {
  Call call{table, -1, "", count, Clock::now()};
  for (int i = 0; i < 127; ++i)
    if (pairs[i].name != nullptr && std::string(pairs[i].name) == "Line")
      call.line = pairs[i].value;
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

std::vector<Call> Rows(const std::string& table) {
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
    if (handle_ != nullptr) EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  }
  int Load(const std::string& table, const std::string& sourceLine, char type = 'S') {
    std::string text = "//APPL APP" + table + "\n//NAME " + table + " " + type + " 300\n" +
                       sourceLine + "\n//ATTRIBUTES ';'\nLine D 128\n";
    return QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1));
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  static void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
  }
  static bool Online(const std::string& table) {
    return WaitFor([&](const Call& c) { return c.table == table && c.status == 1; }).has_value();
  }

  void* handle_ = nullptr;
  std::string dir_;
};

TEST_F(FileServerTest, TailDeliversAppendedLinesAndRereadsATruncatedFile) {
  qtest::TraceCapture trace("ERROR");
  std::string path = Path("tail.log");
  Append(path, "old line\n");
  ASSERT_EQ(Load("TAILED", "//SOURCE FILE " + path), 0);
  ASSERT_TRUE(Online("TAILED"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // positioned at the end
  auto written = Clock::now();
  Append(path, "new 1\n");
  auto row = WaitFor([](const Call& c) { return c.line == "new 1"; });
  ASSERT_TRUE(row.has_value());
  EXPECT_LT(row->at - written, std::chrono::milliseconds(1000))
      << "the change notification wakes the server";
  Append(path, "new 2\nnew 3\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "new 3"; }).has_value());

  std::optional<std::string> truncated = qtest::RunProgram({"truncate", "-s", "0", path}, "", 30);
  ASSERT_TRUE(truncated.has_value()) << "truncate is missing or failed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Append(path, "after truncation\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "after truncation"; }).has_value());
  std::vector<std::string> lines;
  for (const Call& c : Rows("TAILED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"new 1", "new 2", "new 3", "after truncation"}))
      << "the old line is never sent, each new one once";
  EXPECT_TRUE(trace.Has("switched or re-creation detected"));
}

TEST_F(FileServerTest, TailByCountStartsWithTheLastRecords) {
  std::string path = Path("count.log");
  for (int i = 1; i <= 10; ++i) Append(path, "line " + std::to_string(i) + "\n");
  ASSERT_EQ(Load("COUNTED", "//SOURCE FILE " + path + " TAILBYCOUNT 3"), 0);
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "line 10"; }).has_value());
  std::vector<std::string> lines;
  for (const Call& c : Rows("COUNTED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"line 8", "line 9", "line 10"}));
}

TEST_F(FileServerTest, EachCopyPassEndsWithACountZeroRow) {
  std::string path = Path("copy.log");
  Append(path, "c1\nc2\nc3\n");
  ASSERT_EQ(Load("COPIED", "//SOURCE FILE " + path + " COPY"), 0);
  ASSERT_TRUE(WaitFor([](const Call& c) {
                return c.table == "COPIED" && c.count == 0 && c.status < 0;
              }).has_value());
  std::vector<Call> rows = Rows("COPIED");
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].line, "c1");
  EXPECT_EQ(rows[1].line, "c2");
  EXPECT_EQ(rows[2].line, "c3");
  EXPECT_EQ(rows[3].count, 0) << "the end-of-pass row carries no attributes";
}

TEST_F(FileServerTest, AStopEndsTheWaitForAMissingFile) {
  ASSERT_EQ(Load("MISSING", "//SOURCE FILE " + Path("never.log")), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto start = Clock::now();
  EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
  handle_ = nullptr;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
