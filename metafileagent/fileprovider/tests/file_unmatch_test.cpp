// The unmatch log of a FILE source end to end: the provider started through the exports,
// a filter that refuses some lines of a real file, and the log file the worker writes.
#include <fstream>
#include <sstream>

#include "file_server_fixture.h"

namespace {

using namespace file_server_testing;

// Records the row step refuses (here: lines the filter drops) go to the source's unmatch
// log, in order, and nothing is sent for them.
TEST_F(FileServerTest, RefusedRecordsGoToTheUnmatchLog) {
  std::string path = Path("filtered.log");
  std::string unmatched = Path("unmatched.log");
  Append(path, "start keep\n");
  std::string text = "//APPL APPFILTERED\n//NAME FILTERED S 300\n//SOURCE FILE " + path +
                     " UNMATCHLOG='" + unmatched +
                     "'\n//ATTRIBUTES ';'\nLine D 128 +FILTER={SCAN(0,keep)}\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, text.c_str(), static_cast<int>(text.size() + 1)), 0);
  ASSERT_TRUE(Online("FILTERED"));
  ASSERT_TRUE(PositionedAtTheEnd("FILTERED"));
  Append(path, "one keep\ndropped 1\ntwo keep\ndropped 2\ndropped 3\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.line == "two keep"; }).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> lines;
  for (const Call& c : Rows("FILTERED")) lines.push_back(c.line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one keep", "two keep"}));
  ASSERT_EQ(QAVP_StopCommonProvider(handle_), 0);  // the stop writes what is still queued
  handle_ = nullptr;
  std::ifstream in(unmatched);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "dropped 1\ndropped 2\ndropped 3\n");
}

}  // namespace
