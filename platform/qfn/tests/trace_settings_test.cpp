// Trace settings from the environment: QFN_RAS1 with a trace file, and component debug
// chains. Runs as one process (the settings are read once).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qfn/ras1.h"

namespace {

std::string LogPath() { return std::string(std::getenv("QUENDAL_TEST_ROOT")) + "/trace.log"; }

std::vector<std::string> LogLines() {
  std::ifstream in(LogPath());
  std::vector<std::string> result;
  std::string line;
  std::string mine = " " + std::to_string(getpid()) + " ";  // lines of this process's main thread
  while (std::getline(in, line))
    if (line.find(mine) != std::string::npos) result.push_back(line);
  return result;
}

class QfnTraceSettings : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The file opens at the first trace call: make its directory and start it empty.
    std::filesystem::create_directories(std::getenv("QUENDAL_TEST_ROOT"));
    std::filesystem::remove(LogPath());
  }
};

TEST_F(QfnTraceSettings, LevelsFromQfnRas1AndLinesInTheTraceFile) {
  RAS1_EPB mine = {"here", __FILE__, "QFNT2", 0, 0};            // unit trace_settings_test: ALL
  RAS1_EPB other = {"there", "elsewhere.cpp", "QFNT2", 0, 0};   // default ERROR
  RAS1_EPB quiet = {"hush", "quiet.cpp", "QFNQUIET", 0, 0};     // component group: NONE
  EXPECT_EQ(RAS1_Sync(&mine), RAS1_ALL);
  EXPECT_EQ(RAS1_Sync(&other), RAS1_ERROR);
  EXPECT_EQ(RAS1_Sync(&quiet), 0u);
  RAS1_Printf(&mine, 42, "hello %s", "file");
  RAS1_Event(&other, 7, RAS1_EV_EXIT_VALUE, -1);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" QFNT2 here trace_settings_test.cpp:42 hello file"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" QFNT2 there elsewhere.cpp:7 Exit: 0xFFFFFFFFFFFFFFFF"), std::string::npos) << lines[1];
}

TEST_F(QfnTraceSettings, ComponentDebugChainsFirstSetWins) {
  struct Case {
    const char* chain;
    const char* component;
    uint32_t turned_on;
  } cases[] = {
      {"QFNX_DEBUG=QFNT_DEBUG", "QFNX", RAS1_ALL},      // QFNX_DEBUG unset, QFNT_DEBUG=Y
      {"QFNU_DEBUG=QFNT_DEBUG", "QFNU", RAS1_FLOW},     // QFNU_DEBUG=FLOW is first
      {"QFNV_DEBUG=QFNW_DEBUG", "QFNV", 0},             // neither set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RAS1_ComponentDebug(c.chain), c.turned_on) << c.chain;
    RAS1_EPB block = {"f", "somewhere.cpp", c.component, 0, 0};
    EXPECT_EQ(RAS1_Sync(&block), RAS1_ERROR | c.turned_on) << c.chain;
  }
}

}  // namespace
