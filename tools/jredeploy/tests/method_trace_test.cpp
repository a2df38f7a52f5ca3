// The deploy log: entry and exit lines, nesting, opening and closing by the outermost object.
#include "jredeploy/method_trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "log_lines.h"
#include "qtest/case_directory.h"

using jredeploy::MethodTrace;
using jredeploy_test::LogLines;

namespace {

std::string LogPath() { return qtest::NamedDirectory("log", true) + "/deploy.log"; }

TEST(MethodTraceTest, NestedRoutinesWriteEntryAndExitAndLeaveTheLogOpen) {
  const std::string path = LogPath();
  {
    MethodTrace main(path, "_tmain");
    {
      MethodTrace inner("InstallJava");
      inner.Write("working");
      inner.SetExitValue("4");
      EXPECT_EQ(MethodTrace::NestingCount(), 2);
    }
    EXPECT_EQ(MethodTrace::NestingCount(), 1);
    main.Write("still open");
    EXPECT_EQ(MethodTrace::CurrentLogFile(), path);
  }
  EXPECT_EQ(MethodTrace::NestingCount(), 0);
  const std::vector<std::string> expected = {"_tmain - ** Trace begins ***",
                                             "_tmain - Entry - Log " + path,
                                             "InstallJava - Entry",
                                             "InstallJava - working",
                                             "InstallJava - Exit RC: 4",
                                             "_tmain - still open",
                                             "_tmain - Exit RC: "};
  EXPECT_EQ(LogLines(path), expected);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(MethodTraceTest, LineCarriesLocalDateAndTime) {
  const std::string path = LogPath();
  { MethodTrace main(path, "_tmain"); }
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d _tmain - \*\* Trace begins \*\*\*)")))
      << line;
}

TEST(MethodTraceTest, LastObjectClosesTheLogAndTheNextFirstObjectAppends) {
  const std::string path = LogPath();
  const std::string other = path + ".other";
  { MethodTrace first(path, "_tmain"); }
  // Lines written with no log open are dropped.
  { MethodTrace orphan("Orphan"); }
  {
    MethodTrace again(path, "_tmain");
    // A second first-kind object finds the log open.
    MethodTrace nested(other, "Nested");
  }
  const std::vector<std::string> expected = {
      "_tmain - ** Trace begins ***", "_tmain - Entry - Log " + path,
      "_tmain - Exit RC: ",           "_tmain - ** Trace begins ***",
      "_tmain - Entry - Log " + path, "Nested - Log already established [" + path + "].",
      "Nested - Exit RC: ",           "_tmain - Exit RC: "};
  EXPECT_EQ(LogLines(path), expected);
  struct stat info {};
  EXPECT_NE(stat(other.c_str(), &info), 0);
}

TEST(MethodTraceTest, DefaultObjectNamesTheSourceFileAndALogThatCannotOpenDropsLines) {
  const std::string path = LogPath();
  {
    MethodTrace main(path, "_tmain");
    MethodTrace unnamed;
  }
  EXPECT_TRUE(jredeploy_test::HasLine(LogLines(path), "File [method_trace.cpp] Line[55] - Entry"));
  testing::internal::CaptureStderr();
  { MethodTrace broken(qtest::NamedDirectory("log", false) + "/missing/dir/x.log", "_tmain"); }
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("LogFile creation error: Error opening file: "), std::string::npos) << error;
  EXPECT_NE(error.find("ERROR:No such file or directory"), std::string::npos) << error;
  EXPECT_EQ(MethodTrace::NestingCount(), 0);
}

}  // namespace
