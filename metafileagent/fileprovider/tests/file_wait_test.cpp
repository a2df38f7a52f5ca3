// Sample intervals of FILE sources, and the wait for a monitored file on real files: a
// file created while the source waits, an empty file, no waiting wanted, a stop, and an
// open refused for access (in a child run as a non-root user through setpriv, since root
// reads a mode-000 file).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "file_spec_fixture.h"
#include "qtest/trace_capture.h"
#include "xdpudp/compiler.h"
#include "xdpudp/file_server.h"
#include "xdpudp/io_buffers.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/sample_intervals.h"

namespace xdpudp::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Sets (or, with an empty value, unsets) a sampling setting for one case.
void Setting(const std::string& name, const std::string& value) {
  QAV0_PutEnv((name + "=" + value).c_str());
}

TEST(SampleIntervals, FromTableTypeTimeToLiveAndSettings) {
  struct Case {
    char type;
    int ttl;
    const char* eventSetting;
    const char* factorSetting;
    int frequency, testFrequency, testInterval, message;
  };
  const Case cases[] = {
      {'S', 600, "", "", 120, 120, 30, 0},
      {'S', 3000, "", "", 300, 300, 30, 0},     // the default cap
      {'S', 3000, "", "2", 1500, 1500, 30, 0},  // a set factor lifts the cap
      {'S', 305, "", "", 61, 60, 30, 0},
      {'S', 500, "", "", 100, 99, 33, 0},
      {'S', 225, "", "", 45, 45, 45, 0},
      {'S', 100, "", "", 20, 0, 0, 0},
      {'S', 3, "", "", 30, 0, 0, 50},        // below the factor: 30 s, message 50
      {'S', 600, "", "0", 120, 120, 30, 0},  // an invalid factor is ignored
      {'E', 600, "", "", 15, 0, 0, 0},
      {'E', 600, "0", "", 15, 0, 0, 51},
      {'E', 600, "45", "", 45, 45, 45, 0},
      {'E', 600, "900", "", 300, 300, 30, 0},
  };
  for (const Case& c : cases) {
    Setting("QAVP_DP_EVENT", c.eventSetting);
    Setting("QAVP_DP_SAMPLE_FACTOR", c.factorSetting);
    SampleIntervals s = DetermineSampleIntervals(c.type, c.ttl);
    std::string label = std::string(1, c.type) + " " + std::to_string(c.ttl);
    EXPECT_EQ(s.SampleFrequency, c.frequency) << label;
    if (c.frequency > 30) {
      EXPECT_EQ(s.SampleTestFrequency, c.testFrequency) << label;
      EXPECT_EQ(s.SampleTestInterval, c.testInterval) << label;
      EXPECT_EQ(s.WaitMilliseconds, c.testInterval * 1000) << label;
    } else {
      EXPECT_EQ(s.WaitMilliseconds, c.frequency * 1000) << label;
    }
    EXPECT_EQ(s.ValidationMessage, c.message) << label;
  }
  Setting("QAVP_DP_EVENT", "");
  Setting("QAVP_DP_SAMPLE_FACTOR", "");
  Setting("QAVP_FILE_ROW_PAUSE_INCREMENT", "-3");
  EXPECT_EQ(DetermineSampleIntervals('S', 600).RowPauseIncrement, 0);
  Setting("QAVP_FILE_ROW_PAUSE_INCREMENT", "50");
  EXPECT_EQ(DetermineSampleIntervals('S', 600).RowPauseIncrement, 50);
  Setting("QAVP_FILE_ROW_PAUSE_INCREMENT", "");
}

// A pattern source's check for a new file: the setting, held to at least 30 s, and the
// sample it shortens when it comes more often than the sample.
TEST(SampleIntervals, SwitchCheckIntervalOfPatternSources) {
  struct Case {
    const char* setting;
    int ttl;
    int interval, testFrequency;
  };
  const Case cases[] = {
      {"", 1500, 600, 300},    // unset: 600 s, longer than the 300-s sample
      {"60", 1500, 60, 60},    // a 300-s sample is tested every 60 s
      {"10", 1500, 30, 30},    // below the minimum: 30 s
      {"60", 600, 60, 60},     // a 120-s sample is shortened too
      {"150", 600, 150, 120},  // a longer check leaves the sample
      {"60", 100, 60, 0},      // a 20-s sample has no test frequency to shorten
  };
  for (const Case& c : cases) {
    Setting("QAVP_DP_FILE_SWITCH_CHECK_INTERVAL", c.setting);
    SampleIntervals s = DetermineSampleIntervals('S', c.ttl);
    int interval = DetermineFileSwitchCheckInterval();
    FitSampleToSwitchCheck(s, interval);
    std::string label = std::string("\"") + c.setting + "\" ttl " + std::to_string(c.ttl);
    EXPECT_EQ(interval, c.interval) << label;
    EXPECT_EQ(s.SampleTestFrequency, c.testFrequency) << label;
  }
  Setting("QAVP_DP_FILE_SWITCH_CHECK_INTERVAL", "");
}

class FileWaitTest : public FileSpecTest {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_FILE);
    task_ = QAVP_InitializeProcessEntry(anchor_->get());
  }
  void TearDown() override {
    QAVP_ReleaseProcessResources(nullptr, task_);
    anchor_.reset();
  }
  SourceEntry* Compile(const std::string& path, const std::string& options = "") {
    std::string name = "WAITS" + std::to_string(++compiled_);
    std::string text = "&" + name + "\n//APPL " + name + "\n//NAME T1 S 60\n//SOURCE FILE " + path +
                       options + "\n//ATTRIBUTES ';'\nLINE D 200\n";
    ApplicationEntry* application =
        QAVP_ConstructApplDataModel(anchor_->get(), text.c_str(), -1, 0, nullptr, nullptr, 1);
    if (application == nullptr || application->pTE == nullptr) return nullptr;
    SourceEntry* source = application->pTE->pSE;
    source->pOwnTask = task_;
    return source;
  }
  // The wait on its own thread; its result and how long it took.
  struct Outcome {
    std::atomic<int> result{-1};  // read by the test while the wait goes on
    int32_t created = 0;
    Clock::duration took{};
  };
  std::thread Wait(SourceEntry* source, Outcome* outcome) {
    return std::thread([source, outcome] {
      auto start = Clock::now();
      outcome->result.store(WaitFileReadyForMonitor(source->pIOEntry, &outcome->created));
      outcome->took = Clock::now() - start;
    });
  }

  std::unique_ptr<TestAnchor> anchor_;
  ProcessEntry* task_ = nullptr;
  int compiled_ = 0;
};

TEST_F(FileWaitTest, AFileCreatedWhileTheSourceWaits) {
  std::string dir = Directory();
  std::string path = dir + "/later.log";
  SourceEntry* source = Compile(path);
  ASSERT_NE(source, nullptr);
  Outcome outcome;
  std::thread waiter = Wait(source, &outcome);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(path) << "";  // empty first: still waiting
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(outcome.result.load(), -1) << "an empty file is not ready";
  std::ofstream(path) << "first record\n";
  waiter.join();
  EXPECT_EQ(outcome.result.load(), 1);
  EXPECT_EQ(outcome.created, 1);
  EXPECT_LT(outcome.took, std::chrono::seconds(5));
  EXPECT_EQ(source->pIOEntry->srcFileFD, nullptr) << "the file is closed again";
  EXPECT_EQ(source->pIOEntry->DataBufferSize, 80 + 200 + 1);
  ASSERT_NE(source->pIOEntry->pFirstBH, nullptr);
  EXPECT_NE(source->pIOEntry->pFirstBH->pNext, nullptr) << "two record buffers";
}

TEST_F(FileWaitTest, NoWaitingWantedAndAStop) {
  std::string dir = Directory();
  SourceEntry* source = Compile(dir + "/missing.log", " FILEEXISTWAIT=N");
  ASSERT_NE(source, nullptr);
  qtest::TraceCapture trace("ERROR");
  int32_t created = 0;
  EXPECT_EQ(WaitFileReadyForMonitor(source->pIOEntry, &created), 0);
  EXPECT_TRUE(trace.Has("NOT waiting for file creation per FileExistWait setting."));

  SourceEntry* waiting = Compile(dir + "/never.log");
  ASSERT_NE(waiting, nullptr);
  Outcome outcome;
  std::thread waiter = Wait(waiting, &outcome);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto stop = Clock::now();
  task_->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  waiter.join();
  EXPECT_EQ(outcome.result.load(), 0);
  EXPECT_LT(Clock::now() - stop, std::chrono::milliseconds(1500)) << "a stop ends the wait";
}

// The child: waits for the file named by QUENDAL_DENIED_FILE as the non-root user it was
// started as; exits 0 when the wait ended at once without retrying.
TEST_F(FileWaitTest, DeniedChild) {
  const char* path = std::getenv("QUENDAL_DENIED_FILE");
  if (path == nullptr) return;  // only the parent below runs it
  SourceEntry* source = Compile(path);
  ASSERT_NE(source, nullptr);
  qtest::TraceCapture trace("ERROR");
  int32_t created = 0;
  auto start = Clock::now();
  EXPECT_EQ(WaitFileReadyForMonitor(source->pIOEntry, &created), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(trace.Has("NO retry. Exiting"));
  EXPECT_EQ(created, 0);
}

TEST_F(FileWaitTest, AccessDeniedEndsTheWaitAtOnce) {
  char dir[] = "/tmp/file_wait_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  chmod(dir, 0755);
  std::string path = std::string(dir) + "/denied.log";
  std::ofstream(path) << "secret line\n";
  chmod(path.c_str(), 0);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string root = std::string(dir) + "/root";
  mkdir(root.c_str(), 0777);
  chmod(root.c_str(), 0777);
  std::optional<std::string> output =
      qtest::RunProgram({"env", "QUENDAL_DENIED_FILE=" + path, "QUENDAL_TEST_ROOT=" + root,
                         "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", self,
                         "--gtest_filter=FileWaitTest.DeniedChild"},
                        "", 60);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(output.has_value()) << "setpriv is missing, or the child failed";
  EXPECT_NE(output->find("[  PASSED  ] 1 test"), std::string::npos) << *output;
}

}  // namespace
}  // namespace xdpudp::testing
