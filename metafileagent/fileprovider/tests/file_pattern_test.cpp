// File names against brace patterns, and the choice of the monitored file among the real
// files of a directory.
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "file_spec_fixture.h"
#include "qtest/trace_capture.h"
#include "qth/pthread.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"

namespace xdpudp::testing {
namespace {

namespace fs = std::filesystem;

using FilePatternTest = FileSpecTest;

// Dates are checked as year * 100000 + month * 1000 + day, so 31 December 2009 is 200912031 and 1
// January 2010 is 201001001. A plain comparison of two values therefore orders the files by date,
// whatever order the pattern writes the parts in.
TEST_F(FilePatternTest, NamesAgainstPatterns) {
  struct Case {
    const char* pathText;
    const char* name;
    int fits;
    int64_t value;
    // The text under the last pattern of the path only, even where the value is put together from
    // several: "{YYYY}{MM}.log" with "201012.log" gives "12" here, while the value holds both year
    // and month.
    const char* substring;
  };
  // A few rows fix less obvious rules. Two-digit years 99 and 00 are 1999 and 2000. Month names
  // fit in either case. "{##$$}" takes four characters, so "log12.txt" gives the substring "12.t"
  // but the value 12. In "{sarvikLogTime}" the value is the hexadecimal number before the dash,
  // while the substring keeps the dash and what follows.
  const Case cases[] = {
      {"app{YYYYMMDD}.log", "app20091231.log", 1, 2009 * 100000 + 12 * 1000 + 31, "20091231"},
      {"app{YYYYMMDD}.log", "app20100101.log", 1, 2010 * 100000 + 1 * 1000 + 1, "20100101"},
      {"app{MMDDYY}.log", "app123199.log", 1, 1999 * 100000 + 12 * 1000 + 31, "123199"},
      {"app{MMDDYY}.log", "app010100.log", 1, 2000 * 100000 + 1 * 1000 + 1, "010100"},
      {"app{DD-MMM-YYYY}.log", "app05-Jan-2010.log", 1, 2010 * 100000 + 1 * 1000 + 5,
       "05-Jan-2010"},
      {"app{DD-MMM-YYYY}.log", "app05-dec-2010.log", 1, 2010 * 100000 + 12 * 1000 + 5,
       "05-dec-2010"},
      {"app{DD-MMM-YYYY}.log", "app05-Xyz-2010.log", 0, 0, ""},
      {"app{YYYYMMDD}.log", "app20091340.log", 0, 0, ""},  // month 13
      {"app{YYYYMMDD}.log", "app20091232.log", 0, 0, ""},  // day 32
      {"app{YYYY-MM-DD}.log", "app2010-02-03.log", 1, 2010 * 100000 + 2 * 1000 + 3, "2010-02-03"},
      {"log{###}.txt", "log007.txt", 1, 7, "007"},
      {"log{###}.txt", "log010.txt", 1, 10, "010"},
      {"log{###}.txt", "log01a.txt", 0, 0, ""},
      {"log{##??}.txt", "log01AZ.txt", 1, 1, "01AZ"},
      {"log{##$$}.txt", "log12.txt", 1, 12, "12.t"},
      {"{#?#}.log", "1x2.log", 1, 12, "1x2"},  // "?" between digits: the digits alone
      {"{sarvikLogTime}.log", "4b3c2a1f-12.log", 1, 0x4b3c2a1f, "4b3c2a1f-12"},
      // Too long a number for 64 bits: the pattern counts 0.
      {"{####################}", "99999999999999999999", 1, 0, "99999999999999999999"},
      // A date split over patterns orders by the whole date, year first.
      {"{YYYY}{MM}.log", "201012.log", 1, 2010 * 100000 + 12 * 1000, "12"},
      {"{YYYY}{MM}.log", "201912.log", 1, 2019 * 100000 + 12 * 1000, "12"},
      {"{YYYY}{MM}.log", "202001.log", 1, 2020 * 100000 + 1 * 1000, "01"},
      {"{YYYY}{MM}{DD}.log", "20191231.log", 1, 2019 * 100000 + 12 * 1000 + 31, "31"},
      {"{YYYY}{MM}{DD}.log", "20200101.log", 1, 2020 * 100000 + 1 * 1000 + 1, "01"},
      {"{YY}-{MMDD}.log", "99-1231.log", 1, 1999 * 100000 + 12 * 1000 + 31, "1231"},
      {"{YYYYMMDD}.log", "20200101.log", 1, 2020 * 100000 + 1 * 1000 + 1, "20200101"},
      {"{YYYY}{MM}.log", "201913.log", 0, 0, ""},         // month 13 in the second pattern
      {"{YYYY}_{###}.log", "2020_007.log", 1, 7, "007"},  // a sequence number stays alone
      {"a{#}b{#}.log", "a1x9.log", 1, 9, "9"},  // literal text between patterns is not compared
  };
  for (const Case& c : cases) {
    FileSpecControlBlock* block = Block(c.pathText);
    ASSERT_NE(block, nullptr) << c.pathText;
    char substring[QAVP_FILE_NAME_SUBSTRING_SIZE] = {};
    char* tested = nullptr;
    // No row expects -1, so a name that fits without a value being stored fails the comparison
    // below, even in the row whose expected value is 0.
    int64_t value = -1;
    int fits = QAVP_CheckFilePattern(block, c.name, nullptr, substring, &tested, &value);
    EXPECT_EQ(fits, c.fits) << c.pathText << " " << c.name;
    // For a name that does not fit, only the null copy is checked; the value and substring in such
    // rows are fillers that are never compared.
    if (fits == 0) {
      EXPECT_EQ(tested, nullptr) << "the copy goes with a name that does not fit";
      continue;
    }
    ASSERT_NE(tested, nullptr);
    EXPECT_STREQ(tested, c.name);
    EXPECT_EQ(value, c.value) << c.pathText << " " << c.name;
    EXPECT_STREQ(substring, c.substring) << c.pathText << " " << c.name;
    // The name handed back is a separate allocation owned by the caller, so each fitting row frees
    // its own.
    QAV0_FreeStorage(&tested);
  }
}

// The third argument is the name the caller still uses, and the output pointer may hold that same
// address on entry. The call has to replace or clear the output without releasing the kept name.
// Both outcomes are tried: a name that fits, then one that does not.
TEST_F(FilePatternTest, TheKeptNameIsNeverFreed) {
  FileSpecControlBlock* block = Block("log{###}.txt");
  char* kept = StorageText("log001.txt");
  // Output and kept name start as the same pointer, the situation in which freeing the old output
  // would destroy the kept name.
  char* tested = kept;
  char substring[QAVP_FILE_NAME_SUBSTRING_SIZE];
  int64_t value = 0;
  EXPECT_EQ(QAVP_CheckFilePattern(block, "log002.txt", kept, substring, &tested, &value), 1);
  // The new copy must have its own storage; were it the kept pointer, the two frees at the end
  // would release one block twice.
  ASSERT_NE(tested, kept);
  char* second = tested;  // now the name to keep
  EXPECT_EQ(QAVP_CheckFilePattern(block, "log00x.txt", second, substring, &tested, &value), 0);
  EXPECT_EQ(tested, nullptr);
  // Both kept names are read back after the calls, so their storage must still be valid and their
  // text unchanged.
  EXPECT_STREQ(second, "log002.txt");
  EXPECT_STREQ(kept, "log001.txt");
  QAV0_FreeStorage(&second);
  QAV0_FreeStorage(&kept);
}

// Hostile names: long, binary, almost fitting; none may fit wrongly or overrun.
TEST_F(FilePatternTest, HostileNames) {
  FileSpecControlBlock* block = Block("log{##$$}{YYYY-MM-DD}.txt");
  ASSERT_NE(block, nullptr);
  // In the entry with zero bytes, "\000" ends after three octal digits, so "2010" stays text. The
  // length 23 is 5 + 3 + 14 characters plus the literal's own terminator. Since the name is passed
  // by c_str(), the call sees just "log12".
  std::vector<std::string> names = {std::string(255, '9'),
                                    std::string(255, '\xff'),
                                    "log",
                                    "",
                                    std::string("log12\0\0\0002010-01-01.txt", 23),
                                    "log12ab2010-13-01.txt",
                                    "log12ab-----------.txt"};
  for (const std::string& name : names) {
    // Not initialized on purpose of the check below: strlen reads it after every call, so the call
    // must have stored a terminated text even for a name that does not fit.
    char substring[QAVP_FILE_NAME_SUBSTRING_SIZE];
    char* tested = nullptr;
    int64_t value = 0;
    int fits = QAVP_CheckFilePattern(block, name.c_str(), nullptr, substring, &tested, &value);
    EXPECT_LT(strlen(substring), sizeof substring);
    QAV0_FreeStorage(&tested);
    EXPECT_EQ(fits == 1 && name.size() == 255, false);
  }
}

// A directory of real files: name, modification time ("" now), size (-1 as made).
struct TestFile {
  std::string name;
  std::string modified;
  long size;
};

// Gives each test a directory of its own and a process entry to wait on. A test fills the
// directory with Make, gets a block from Watch, calls QAVP_DetermineCurrentMonitorFileName and
// reads the choice through Current.
class MonitorFileTest : public FileSpecTest {
 protected:
  void SetUp() override {
    directory_ = Directory();
    QAV0_InitializeProductSpec(nullptr, 1);
    // The entry is initialized from the anchor, so the anchor is made first and, in TearDown, let
    // go last.
    anchor_ = std::make_unique<TestAnchor>(QAVP_DP_FILE);
    entry_ = QAVP_InitializeProcessEntry(anchor_->get());
    ASSERT_NE(entry_, nullptr);
  }
  void TearDown() override {
    QAVP_ReleaseProcessResources(nullptr, entry_);  // never chained
    anchor_.reset();
  }
  void Make(const std::vector<TestFile>& files) {
    for (const TestFile& f : files) File(directory_ + "/" + f.name, f.modified, f.size);
  }
  // A block of the path text, "%D" standing for the directory, set up to wait on the
  // test's process entry.
  FileSpecControlBlock* Watch(std::string pathText, bool expression = false) {
    // Only the first "%D" is replaced; a path text without one is used as it stands.
    size_t at = pathText.find("%D");
    if (at != std::string::npos) pathText.replace(at, 2, directory_);
    FileSpecControlBlock* block = Block(pathText, expression);
    // The tests that wait signal this entry's TaskCondition and set its ThreadControl, so the
    // block must point to the same entry.
    if (block != nullptr) block->PEptr = entry_;
    return block;
  }
  // A block without a current file reads as "(none)", so tests can compare that outcome as text
  // instead of handling a null pointer.
  static std::string Current(const FileSpecControlBlock* block) {
    return block->CurrentSpecFileName != nullptr ? block->CurrentSpecFileName : "(none)";
  }

  std::string directory_;
  std::unique_ptr<TestAnchor> anchor_;
  ProcessEntry* entry_ = nullptr;
};

TEST_F(MonitorFileTest, BestFileOfADirectory) {
  // kNone leaves both flags off. Brace patterns are then ranked by their value and expressions by
  // modification time, as the rows with dated files show.
  enum Mode { kNone, kSize, kUpdate };
  struct Case {
    const char* pathText;
    bool expression;
    Mode mode;
    std::vector<TestFile> files;
    const char* chosen;
    // Counts every file that fits, not just the chosen one; names with an impossible date or a
    // wrong length stay out of it.
    int matching;
  };
  // Ties go to the name that sorts first: "01AZ" and "01BA" both have the value 1, and two
  // expression matches of equal time give appA.log. Names match without regard to case. With
  // "log{###}.txt*", log007.txt.1 is counted and log010.txt is not, although its number is higher.
  // The two rows with log1.txt newer than log2.txt differ only in mode: by update log1.txt wins,
  // by value log2.txt.
  const Case cases[] = {
      {"%D/app{YYYYMMDD}.log",
       false,
       kNone,
       {{"app20091231.log", "", -1}, {"app20100101.log", "", -1}, {"app20100102.txt", "", -1}},
       "app20100101.log",
       2},
      {"%D/app{MMDDYY}.log",
       false,
       kNone,
       {{"app010100.log", "", -1}, {"app123199.log", "", -1}},
       "app010100.log",
       2},
      {"%D/app{DD-MMM-YYYY}.log",
       false,
       kNone,
       {{"app05-Jan-2010.log", "", -1}, {"app31-Dec-2009.log", "", -1}},
       "app05-Jan-2010.log",
       2},
      {"%D/app{YYYYMMDD}.log",
       false,
       kNone,
       {{"app20090101.log", "", -1}, {"app20091340.log", "", -1}},
       "app20090101.log",
       1},
      {"%D/log{###}.txt",
       false,
       kNone,
       {{"log007.txt", "", -1},
        {"log010.txt", "", -1},
        {"log01a.txt", "", -1},
        {"log0100.txt", "", -1}},
       "log010.txt",
       2},
      {"%D/log{YYYY}{MM}.txt",
       false,
       kNone,
       {{"log201912.txt", "", -1}, {"log202001.txt", "", -1}, {"log201911.txt", "", -1}},
       "log202001.txt",
       3},
      {"%D/log{###}.txt*",
       false,
       kNone,
       {{"log010.txt", "", -1}, {"log007.txt.1", "", -1}},
       "log007.txt.1",
       1},
      {"%D/LOG{###}.TXT", false, kNone, {{"log005.txt", "", -1}}, "log005.txt", 1},
      {"%D/log{##??}.txt",
       false,
       kNone,
       {{"log01AZ.txt", "", -1}, {"log01BA.txt", "", -1}},
       "log01AZ.txt",
       2},
      {"%D/app.*[.]log",
       true,
       kNone,
       {{"appA.log", "2010-01-02 10:00", -1},
        {"appB.log", "2010-01-01 10:00", -1},
        {"other.txt", "2011-01-01 10:00", -1}},
       "appA.log",
       2},
      {"%D/app.*[.]log",
       true,
       kNone,
       {{"appA.log", "2010-01-01 10:00", -1}, {"appB.log", "2010-01-01 10:00", -1}},
       "appA.log",
       2},
      {"%D/^app[0-9]+[.]log$",
       true,
       kNone,
       {{"app1.log", "2010-01-01 10:00", -1}, {"xapp2.log", "2012-01-01 10:00", -1}},
       "app1.log",
       1},
      {"%D/log{#}.txt", false, kSize, {{"log1.txt", "", 100}, {"log2.txt", "", 50}}, "log1.txt", 2},
      {"%D/log{#}.txt", false, kSize, {{"log1.txt", "", 50}, {"log2.txt", "", 100}}, "log2.txt", 2},
      {"%D/log{#}.txt",
       false,
       kUpdate,
       {{"log1.txt", "2010-01-02 10:00", -1}, {"log2.txt", "2010-01-01 10:00", -1}},
       "log1.txt",
       2},
      {"%D/log{#}.txt",
       false,
       kNone,
       {{"log1.txt", "2010-01-02 10:00", -1}, {"log2.txt", "2010-01-01 10:00", -1}},
       "log2.txt",
       2},
  };
  for (const Case& c : cases) {
    // A new directory for every row, or the files of earlier rows would be counted and could be
    // chosen.
    directory_ = Directory();
    Make(c.files);
    FileSpecControlBlock* block = Watch(c.pathText, c.expression);
    ASSERT_NE(block, nullptr) << c.pathText;
    block->CompareBySize = c.mode == kSize;
    block->CompareByLastUpdate = c.mode == kUpdate;
    int32_t created = 0;
    QAVP_DetermineCurrentMonitorFileName(block, 0, &created);
    EXPECT_EQ(Current(block), directory_ + "/" + c.chosen) << c.pathText;
    EXPECT_EQ(block->MatchingFileCount, c.matching) << c.pathText;
    // The files were there before the call, so none is reported as just created.
    EXPECT_EQ(created, 0);
  }
  // Each block here only receives its first file, which logs nothing; a change from one file to
  // another logs message 76, as CreationTimeComparison shows.
  EXPECT_TRUE(runtime_.LogMessages().empty());
}

TEST_F(MonitorFileTest, NamesWithTrailingBlanksAndOverlongPaths) {
  // The name on disk ends in two blanks, yet it fits the pattern, beats 004 and is reported
  // without them.
  Make({{"app005.log  ", "", -1}, {"app004.log", "", -1}});
  // The remainder cancels out in the full path. A directory of 60 characters gives 250 - 10 = 240
  // sevens, a name of 247 characters and a path of 60 + 1 + 247 = 308.
  std::string longName = "app" + std::string(250 - directory_.size() % 50, '7') + ".log";
  FileSpecControlBlock* block = Watch("%D/app{###}.log");
  QAVP_DetermineCurrentMonitorFileName(block, 0, nullptr);
  EXPECT_EQ(Current(block), directory_ + "/app005.log");

  // A full path beyond 259 characters is passed over, never cut.
  ASSERT_GT(directory_.size() + 1 + longName.size(), size_t{QAVP_MAX_MONITOR_PATH});
  // 255 bytes is the usual Linux limit for a single file name; a longer one could not be created.
  ASSERT_LE(longName.size(), size_t{255});
  // Dated 2030, it would win by modification time, so only the length of its path can keep it from
  // being chosen.
  Make({{longName, "2030-01-01 10:00", -1}});
  FileSpecControlBlock* expression = Watch("%D/app.*[.]log", true);
  qtest::TraceCapture trace("ALL");
  QAVP_DetermineCurrentMonitorFileName(expression, 0, nullptr);
  EXPECT_NE(Current(expression), directory_ + "/" + longName);
  EXPECT_TRUE(trace.Has("passed over: its path is longer than 259 characters")) << trace.Text();
}

// Process-all mode hands out every match in listing order, then none, then scans again.
TEST_F(MonitorFileTest, ProcessAllHandsOutEveryMatch) {
  // Made out of order, so the sorted result below comes from the listing and not from the order of
  // creation.
  Make({{"app003.log", "", -1},
        {"app001.log", "", -1},
        {"app002.log", "", -1},
        {"other.log", "", -1}});
  FileSpecControlBlock* block = Watch("%D/app{###}.log");
  std::vector<std::string> seen;
  // Five calls cover the whole cycle: three files, one empty answer, and the first file of the
  // next scan.
  for (int call = 0; call < 5; ++call) {
    QAVP_DetermineCurrentMonitorFileName(block, 1, nullptr);
    seen.push_back(Current(block));
  }
  std::string d = directory_ + "/";
  EXPECT_EQ(seen, (std::vector<std::string>{d + "app001.log", d + "app002.log", d + "app003.log",
                                            "(none)", d + "app001.log"}));
  // The fifth call has scanned again, and the count is still 3: it starts over with each scan
  // instead of adding up to 6.
  EXPECT_EQ(block->MatchingFileCount, 3);
}

TEST_F(MonitorFileTest, MissingDirectoryWithoutWaiting) {
  FileSpecControlBlock* block = Watch("%D/none/app{###}.log");
  block->FileExistWait = 0;
  qtest::TraceCapture trace("ALL");
  auto start = std::chrono::steady_clock::now();
  QAVP_DetermineCurrentMonitorFileName(block, 0, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(Current(block), "(none)");
  EXPECT_TRUE(trace.Has("open failed, STC1 status 5. Not waiting for directory creation"));

  FileSpecControlBlock* empty = Watch("%D/app{###}.log");  // the directory holds no match
  empty->FileExistWait = 0;
  QAVP_DetermineCurrentMonitorFileName(empty, 0, nullptr);
  EXPECT_EQ(Current(empty), "(none)");
  EXPECT_TRUE(trace.Has("No matching file found in directory"));
}

// With FileExistWait the call returns once the directory and a file exist; the writer's
// signal ends the wait early, and the output tells that the file was just created.
TEST_F(MonitorFileTest, WaitsForDirectoryAndFile) {
  FileSpecControlBlock* block = Watch("%D/later/app{###}.log");
  // Retries come about once a second. The directory appears after 1.5 seconds and the file after
  // 2.7, so the call has to get through both waits.
  block->FileSwitchCheckInterval = 1;
  std::string later = directory_ + "/later";
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    fs::create_directories(later);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    std::ofstream(later + "/app001.log") << "x\n";
    qth::pthread_mutex_lock(&entry_->TaskMutex);
    qth::pthread_cond_signal(&entry_->TaskCondition);
    qth::pthread_mutex_unlock(&entry_->TaskMutex);
  });
  int32_t created = 0;
  QAVP_DetermineCurrentMonitorFileName(block, 0, &created);
  // The thread uses local variables by reference, so it must end before they go out of scope.
  writer.join();
  EXPECT_EQ(Current(block), later + "/app001.log");
  EXPECT_EQ(created, 1);
  EXPECT_EQ(block->MatchingFileCount, 1);
}

TEST_F(MonitorFileTest, StopEndsTheWait) {
  FileSpecControlBlock* block = Watch("%D/app{###}.log");
  // With so long an interval, a return within five seconds can only come from the stopper's
  // signal.
  block->FileSwitchCheckInterval = 600;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Set before the signal, so that the woken call already finds the stop request.
    entry_->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    qth::pthread_mutex_lock(&entry_->TaskMutex);
    qth::pthread_cond_signal(&entry_->TaskCondition);
    qth::pthread_mutex_unlock(&entry_->TaskMutex);
  });
  auto start = std::chrono::steady_clock::now();
  QAVP_DetermineCurrentMonitorFileName(block, 0, nullptr);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Current(block), "(none)");
}

// A re-check that finds no match waits once and keeps the current file.
TEST_F(MonitorFileTest, RecheckWithoutMatchKeepsTheCurrentFile) {
  Make({{"app001.log", "", -1}});
  FileSpecControlBlock* block = Watch("%D/app{###}.log");
  block->FileSwitchCheckInterval = 1;
  QAVP_DetermineCurrentMonitorFileName(block, 0, nullptr);
  ASSERT_EQ(Current(block), directory_ + "/app001.log");
  fs::remove(directory_ + "/app001.log");
  auto start = std::chrono::steady_clock::now();
  int32_t created = 0;
  QAVP_DetermineCurrentMonitorFileName(block, 0, &created);
  auto waited = std::chrono::steady_clock::now() - start;
  // One interval is a second; the bound is slightly lower to allow for timer tolerance. The upper
  // bound shows that the call does not keep waiting for a match.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(Current(block), directory_ + "/app001.log");
  EXPECT_EQ(created, 0);
}

// Creation times come from the file system's birth time, not the inode change time.
TEST_F(MonitorFileTest, CreationTimeComparison) {
  struct statfs info {};
  // The file system type is needed only for the failure message below.
  ASSERT_EQ(statfs(directory_.c_str(), &info), 0);
  Make({{"log2.txt", "", -1}});
  // More than a second apart, so the creation times differ even when compared in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Make({{"log1.txt", "", -1}});
  // The older file is modified last: by update it would win, by creation it loses.
  File(directory_ + "/log2.txt", "2030-01-01 10:00");
  struct statx status {};
  ASSERT_EQ(statx(AT_FDCWD, (directory_ + "/log1.txt").c_str(), 0, STATX_BTIME, &status), 0);
  // The kernel sets this bit only if the file system supplied a birth time; without one the
  // comparison below would prove nothing.
  ASSERT_NE(status.stx_mask & STATX_BTIME, 0u)
      << "the file system of " << directory_ << " (type 0x" << std::hex << info.f_type
      << ") reports no birth times";
  // By pattern value log2.txt would win as well, so a choice of log1.txt can come only from the
  // creation time.
  FileSpecControlBlock* block = Watch("%D/log{#}.txt");
  block->CompareByCreationTime = 1;
  QAVP_DetermineCurrentMonitorFileName(block, 0, nullptr);
  EXPECT_EQ(Current(block), directory_ + "/log1.txt");
  block->CompareByCreationTime = 0;
  block->CompareByLastUpdate = 1;
  // The same block is used again, so this call switches it from log1.txt to log2.txt, and that
  // switch is the single message expected below.
  QAVP_DetermineCurrentMonitorFileName(block, 0, nullptr);
  EXPECT_EQ(Current(block), directory_ + "/log2.txt");
  EXPECT_EQ(runtime_.LogMessages(),
            (std::vector<LogMessage>{
                {76, {directory_ + "/log1.txt", directory_ + "/log2.txt", "(null)", "(null)"}}}));
}

}  // namespace
}  // namespace xdpudp::testing
