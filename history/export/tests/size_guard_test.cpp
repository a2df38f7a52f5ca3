// The history size guard with a limit of 2 megabytes. Settings are read once per process;
// every case runs in its own process and sets them before the first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qys/settings.h"
#include "qys/size_guard.h"
#include "qys/timer.h"
#include "test_support.h"

namespace {

// Fills a directory with files of known sizes and asks a JQHistWriteStatus whether history may
// still be written. The fixture sets the directory, limit and interval before a test body builds
// its guard, and Files() swaps the directory's content. A guard judges what it finds there, and
// setHistWriteStatus() makes it look again. The last two cases also run the timer manager, to see
// whether the guard adds a timer for itself.
class SizeGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qys_test::CaseDirectory();
    setenv("VEXO_HIST_DIR", dir_.c_str(), 1);
    setenv("QYS_TOTAL_HIST_MAXSIZE", "2", 1);
    setenv("QYS_HISTSIZE_EVAL_INTERVAL", "30", 1);
  }
  // Clears the directory first, so the sizes of one table row are not added to those of the next.
  void Files(const std::vector<std::pair<std::string, size_t>>& files) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(entry.path());
    for (const auto& [name, size] : files) qys_test::WriteBytes(dir_ / name, std::vector<uint8_t>(size, 'x'));
  }
  std::filesystem::path dir_;
};

TEST_F(SizeGuardTest, WritingStopsAboveTheLimitOnly) {
  constexpr size_t KB = 1024;
  // The total is rounded to whole kilobytes and must exceed 2048 to stop writing. 2048 KB + 512
  // bytes rounds up to 2049 and stops it; 2048 KB + 511 bytes rounds down to 2048 and does not.
  struct {
    const char* name;
    std::vector<std::pair<std::string, size_t>> files;
    bool allowed;
  } cases[] = {
      {"exactly the limit", {{"DSKTAB", 2048 * KB}}, true},
      {"one kilobyte over after rounding", {{"DSKTAB", 2048 * KB + 512}}, false},
      {"511 bytes count nothing", {{"DSKTAB", 2048 * KB}, {"CPUTAB", 511}}, true},
      {"512 bytes count one kilobyte", {{"DSKTAB", 2048 * KB}, {"CPUTAB", 512}}, false},
      {"several files add up", {{"A1", 1024 * KB}, {"B2", 1024 * KB}, {"C3", 600}}, false},
      {"metafiles and lower-case names do not count",
       {{"DSKTAB", 1024 * KB}, {"DSKTAB.hdr", 4096 * KB}, {"qysexp", 4096 * KB}},
       true},
  };
  for (const auto& c : cases) {
    Files(c.files);
    // A new guard for each row, so no verdict is carried over from the row before.
    JQHistWriteStatus guard;
    EXPECT_EQ(2048, guard.sizeLimit());
    EXPECT_EQ(c.allowed, guard.isWritingAllowed()) << c.name;
  }
}

TEST_F(SizeGuardTest, WritingRestartsWhenTheTotalFallsBack) {
  Files({{"DSKTAB", 3 * 1024 * 1024}});
  JQHistWriteStatus guard;
  EXPECT_FALSE(guard.isWritingAllowed());
  Files({{"DSKTAB", 100}});
  // Asks for the evaluation directly, since waiting for the timer would take at least 900 seconds.
  guard.setHistWriteStatus();
  EXPECT_TRUE(guard.isWritingAllowed());
}

TEST_F(SizeGuardTest, ShortIntervalIsRaisedAndTheTimerAdded) {
  // The manager has to run before the guard is built, or there is nothing to add the timer to.
  ASSERT_EQ(0, initTimerMgr());
  Files({{"DSKTAB", 10}});
  JQHistWriteStatus guard;
  // SetUp() asked for 30 seconds, which is raised to the minimum.
  EXPECT_EQ(900, guard.evaluationInterval());
  EXPECT_TRUE(guard.timerActive());
  termTimerMgr();
}

TEST_F(SizeGuardTest, NoLimitMeansNoTimerAndNoStop) {
  // Replaces the fixture's 2 and must come before the guard is built.
  setenv("QYS_TOTAL_HIST_MAXSIZE", "0", 1);
  // With the manager running, a missing timer can only come from the limit of 0.
  ASSERT_EQ(0, initTimerMgr());
  Files({{"DSKTAB", 3 * 1024 * 1024}});
  JQHistWriteStatus guard;
  EXPECT_EQ(0, guard.sizeLimit());
  EXPECT_TRUE(guard.isWritingAllowed());
  EXPECT_FALSE(guard.timerActive());
  termTimerMgr();
}

}  // namespace
