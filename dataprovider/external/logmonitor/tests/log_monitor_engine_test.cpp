// Log-monitor groups on the real metafile engine: libkxdudp.so, the link to libxdpudp.so
// that the build makes, loaded from the build's library directory, watching real files
// the test writes. The provider is shared by the groups of the process, stops with the
// last one and starts again with the next; each group brings its own //APPL.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "log_monitor_fixture.h"
#include "qfn/bss1.h"
#include "qtest/case_directory.h"

namespace logmonitor_test {
namespace {

using Rows_ = std::vector<Row>;
using Clock = std::chrono::steady_clock;

class RealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = qtest::NamedDirectory("logs", true);
    // The engine takes its work directory at its first use in the process.
    std::string work = qtest::NamedDirectory("work", true);
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str()), 0);
  }

  std::string Log(const std::string& name) const { return logs_ + "/" + name; }
  static void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
  }
  // A sampled group of the application KXDLOGS (the engine library kxdudp) whose text
  // has its own //APPL and watches one file.
  static std::unique_ptr<LogMonitorQueryClass> Group(const std::string& appl,
                                                     const std::string& group,
                                                     const std::string& file) {
    std::string mdl = "//APPL " + appl + "\n//NAME " + group + " S 300 @Log records\n" +
                      "//SOURCE FILE '" + file + "'\n//ATTRIBUTES ';'\nmsg D 64\ncount C 999999\n";
    auto query = std::make_unique<LogMonitorQueryClass>("KXDLOGS", group.c_str(), mdl.c_str(),
                                                        nullptr, nullptr);
    AddMetrics(*query, {{"Msg", "msg", gnxhost::STRING_DATA},
                        {"Count", "count", gnxhost::NUMERIC_64BIT_DATA}});
    query->start();
    return query;
  }
  // The rows of a collection, read under the results lock: the engine's thread adds rows
  // meanwhile.
  static Rows_ Collected(LogMonitorQueryClass& query) {
    query.collectData(nullptr);
    query.acquireResultsLock();
    Rows_ rows = Rows(query.getResultInstanceCursor());
    query.releaseResultsLock();
    return rows;
  }
  // The group's collected rows but the "ready" ones, once they are what is expected or 20
  // seconds have passed.
  static Rows_ RowsOnceThey(LogMonitorQueryClass& query, const Rows_& expected) {
    Rows_ rows;
    auto until = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      rows.clear();
      for (Row& row : Collected(query))
        if (row.size() < 2 || row[1] != "ready") rows.push_back(row);
      if (rows == expected || Clock::now() >= until) return rows;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Appends "ready" lines until the group shows one: the engine watches the file from
  // then on. The source's name as the engine reports it, or "" after 20 seconds.
  static std::string Online(LogMonitorQueryClass& query, const std::string& file) {
    auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
      Append(file, "ready;0\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (const Row& row : Collected(query))
        if (row.size() > 1 && row[1] == "ready") return row[0];
    }
    return "";
  }

  std::string logs_;
};

TEST_F(RealEngineTest, RowsFromARealFileAndAProviderStartedAgainInTheSameProcess) {
  std::string file = Log("app.log");
  Append(file, "before;0\n");
  auto first = Group("KXDA", "LOGS", file);
  ASSERT_TRUE(first->isLibraryBound()) << "libkxdudp.so in QUENDAL_LIB_DIR";
  std::string source = Online(*first, file);
  ASSERT_NE(source, "");
  EXPECT_EQ(first->getPerfErrorCode(), gnxhost::OBJECT_ACTIVE);
  Append(file, "first;1\n");
  EXPECT_EQ(RowsOnceThey(*first, {{source, "first", "1"}}), (Rows_{{source, "first", "1"}}));

  first.reset();  // the last group: the provider stops
  auto second = Group("KXDA", "LOGS", file);
  ASSERT_EQ(Online(*second, file), source) << "the provider started again";
  Append(file, "second;3\n");
  EXPECT_EQ(RowsOnceThey(*second, {{source, "second", "3"}}), (Rows_{{source, "second", "3"}}));
}

TEST_F(RealEngineTest, EachGroupNeedsItsOwnApplication) {
  std::string one = Log("one.log");
  std::string two = Log("two.log");
  Append(one, "a;1\n");
  Append(two, "b;2\n");
  auto holder = Group("KXDH", "HOLDER", one);
  auto same = Group("KXDH", "SAME", two);
  EXPECT_EQ(same->getPerfErrorCode(), gnxhost::MDL_LOAD_ERROR)
      << "the engine already holds the application KXDH";
  EXPECT_EQ(same->getPerfObjectStatus(), gnxhost::PERF_OBJECT_INACTIVE);

  auto other = Group("KXDO", "OTHER", two);
  std::string source = Online(*other, two);
  ASSERT_NE(source, "");
  Append(two, "other;5\n");
  EXPECT_EQ(RowsOnceThey(*other, {{source, "other", "5"}}), (Rows_{{source, "other", "5"}}));

  // Destroyed and made again while the holder keeps the provider: the engine still has the
  // first one's application.
  other.reset();
  auto again = Group("KXDO", "OTHER", two);
  EXPECT_EQ(again->getPerfErrorCode(), gnxhost::MDL_LOAD_ERROR);
}

}  // namespace
}  // namespace logmonitor_test
