#include "svcbase/log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "svcbase/method_trace.h"

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

std::tm FixedClock() { return At(2008, 12, 7, 9, 5, 3); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string LogPath(const char* name = "svc.log") {
  return qtest::NamedDirectory("log", true) + "/" + name;
}

TEST(ServiceLogTest, StampsAreMonthDayYearAndTimeWithOneBlank) {
  struct Case {
    std::tm when;
    const char* stamp;
  } cases[] = {
      {At(2008, 12, 7, 9, 5, 3), "12-7-2008 09:05:03 "},
      {At(2026, 1, 31, 23, 59, 59), "1-31-2026 23:59:59 "},
      {At(1999, 10, 1, 0, 0, 0), "10-1-1999 00:00:00 "},
  };
  for (const Case& c : cases) EXPECT_EQ(svcbase::LogStamp(c.when), c.stamp);
}

TEST(ServiceLogTest, EveryWriteCarriesOneStampAndTheTextUnchanged) {
  std::string path = LogPath();
  svcbase::ServiceLog log(FixedClock);
  EXPECT_FALSE(log.Write("before the log is open\n"));
  ASSERT_TRUE(log.Open(path));
  EXPECT_TRUE(log.Write("first\n"));
  EXPECT_TRUE(log.Write(""));
  EXPECT_TRUE(log.Write("two\n\n"));
  EXPECT_TRUE(log.Write("no line end"));
  EXPECT_EQ(ReadAll(path),
            "12-7-2008 09:05:03 first\n"
            "12-7-2008 09:05:03 12-7-2008 09:05:03 two\n\n"
            "12-7-2008 09:05:03 no line end");
}

TEST(ServiceLogTest, OpeningAppendsToWhatIsThere) {
  std::string path = LogPath();
  std::ofstream(path) << "earlier run\n";
  svcbase::ServiceLog log(FixedClock);
  ASSERT_TRUE(log.Open(path));
  log.Write("x\n");
  EXPECT_EQ(ReadAll(path), "earlier run\n12-7-2008 09:05:03 x\n");
}

TEST(ServiceLogTest, ADeletedLogIsMadeAgain) {
  std::string path = LogPath();
  svcbase::ServiceLog log(FixedClock);
  ASSERT_TRUE(log.Open(path));
  log.Write("one\n");
  std::filesystem::remove(path);
  EXPECT_TRUE(log.Write("two\n"));
  EXPECT_TRUE(log.LoggingOn());
  EXPECT_EQ(ReadAll(path), "12-7-2008 09:05:03 two\n");
}

TEST(ServiceLogTest, ALogThatCannotBeOpenedStopsLoggingForGood) {
  std::string directory = qtest::NamedDirectory("gone", true);
  std::string path = directory + "/svc.log";
  svcbase::ServiceLog log(FixedClock);
  ASSERT_TRUE(log.Open(path));
  std::filesystem::remove_all(directory);
  EXPECT_TRUE(log.Write("lost\n"));  // logging was on at the call
  EXPECT_FALSE(log.LoggingOn());
  std::filesystem::create_directories(directory);
  EXPECT_FALSE(log.Write("after\n"));
  EXPECT_FALSE(std::filesystem::exists(path));

  svcbase::ServiceLog never(FixedClock);
  EXPECT_FALSE(never.Open(directory + "/missing/svc.log"));
  EXPECT_FALSE(never.Write("x\n"));
}

TEST(ServiceLogTest, AFailedWriteStopsLoggingAndAnswersFalse) {
  // A log that may not grow (the process's file size limit at 0, SIGXFSZ ignored): every
  // write to it fails, as on a full disk. The log opens only regular files, so no device
  // stands in for the full disk.
  std::string path = LogPath();
  svcbase::ServiceLog log(FixedClock);
  ASSERT_TRUE(log.Open(path));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const bool written = log.Write("lost\n");
  const bool on = log.LoggingOn();
  const bool after = log.Write("after\n");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_FALSE(on);
  EXPECT_FALSE(after);
}

TEST(ServiceLogTest, TheLogIsOwnerOnlyUnderAnOpenUmask) {
  std::string path = LogPath();
  mode_t old = ::umask(022);
  svcbase::ServiceLog log(FixedClock);
  bool opened = log.Open(path);
  ::umask(old);
  ASSERT_TRUE(opened);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ServiceLogTest, TwoThreadsLeaveEveryLineWhole) {
  std::string path = LogPath();
  svcbase::ServiceLog log(FixedClock);
  ASSERT_TRUE(log.Open(path));
  // Longer than a stream buffer, so that one entry takes several writes.
  const std::string gui(6000, 'g');
  const std::string worker(6000, 'w');
  auto writeLines = [&log](const std::string& text) {
    for (int i = 0; i < 1000; ++i) log.Write(text + "\n");
  };
  std::thread first(writeLines, gui);
  std::thread second(writeLines, worker);
  first.join();
  second.join();
  std::ifstream in(path);
  std::string line;
  int gLines = 0, wLines = 0;
  while (std::getline(in, line)) {
    if (line == "12-7-2008 09:05:03 " + gui)
      ++gLines;
    else if (line == "12-7-2008 09:05:03 " + worker)
      ++wLines;
    else
      ADD_FAILURE() << "torn line: " << line.substr(0, 60);
  }
  EXPECT_EQ(gLines, 1000);
  EXPECT_EQ(wLines, 1000);
}

TEST(ServiceLogTest, TheDefaultNameIsStampedInTheProgramsDirectory) {
  std::tm when = At(2026, 3, 4, 5, 6, 7);
  EXPECT_EQ(svcbase::DefaultLogName("/opt/sarvik/bin/svcpanel", "/var/tmp", when),
            "/opt/sarvik/bin/Sarvik-Svcpanel_20260304_050607.log");
  EXPECT_EQ(svcbase::DefaultLogName("svcpanel", "/var/tmp", when),
            "/var/tmp/Sarvik-SvcpanelTEMP_20260304_050607.log");
  EXPECT_EQ(svcbase::DefaultLogName("svcpanel", "/var/tmp/", when),
            "/var/tmp/Sarvik-SvcpanelTEMP_20260304_050607.log");
  EXPECT_EQ(svcbase::DefaultLogName("svcpanel", nullptr, when),
            "/tmp/Sarvik_SvcpanelDFLT_20260304_050607.log");
}

TEST(MethodTraceTest, EntryLogAndExitLines) {
  std::string path = LogPath();
  ASSERT_TRUE(svcbase::TheServiceLog().Open(path));
  {
    svcbase::MethodTrace plain("CQvrConfigApp::GetMovantaHome");
    EXPECT_TRUE(plain.Log("reading"));
  }
  {
    svcbase::MethodTrace withText("CQvrConfigApp::Start", "agent lq");
    withText.SetExitText("rc 0");
  }
  {
    svcbase::MethodTrace emptyExit("CQvrConfigApp::Stop");
    emptyExit.SetExitText("");
  }
  std::string text = ReadAll(path);
  std::string expected;
  for (const char* line :
       {"CQvrConfigApp::GetMovantaHome method entry\n", "CQvrConfigApp::GetMovantaHome reading\n",
        "CQvrConfigApp::GetMovantaHome method exit\n",
        "CQvrConfigApp::Start method entry: agent lq\n", "CQvrConfigApp::Start method exit: rc 0\n",
        "CQvrConfigApp::Stop method entry\n", "CQvrConfigApp::Stop method exit\n"})
    expected += line;
  // Strip the stamps, which come from the real clock here.
  std::string bare;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    auto after = line.find(' ', line.find(' ') + 1);
    ASSERT_NE(after, std::string::npos) << line;
    bare += line.substr(after + 1) + "\n";
  }
  EXPECT_EQ(bare, expected);
}

}  // namespace
