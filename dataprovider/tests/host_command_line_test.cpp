// The host's command line: mode and instance name by the table of accepted forms.
#include "gnxhost_runtime/host_command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using gnxhost::HostMode;

struct Case {
  std::vector<const char*> argv;
  HostMode mode;
  std::optional<std::string> instance;
};

const Case kCases[] = {
    {{"gnxhost"}, HostMode::kService, std::nullopt},
    {{"gnxhost", "test"}, HostMode::kConsole, std::nullopt},
    {{"gnxhost", "TEST"}, HostMode::kConsole, std::nullopt},
    {{"gnxhost", "_test_data"}, HostMode::kConsole, std::nullopt},
    {{"gnxhost", "other"}, HostMode::kBadMode, std::nullopt},
    {{"gnxhost", "inst1", "TEST"}, HostMode::kConsole, "inst1"},
    // Only the exact "TEST" names an instance.
    {{"gnxhost", "inst1", "test"}, HostMode::kConsole, std::nullopt},
    {{"gnxhost", "inst1", "_TEST_DATA"}, HostMode::kConsole, std::nullopt},
    {{"gnxhost", "inst1", "other"}, HostMode::kBadMode, std::nullopt},
    {{"gnxhost", "inst1", "TEST", "more"}, HostMode::kConsole, "inst1"},
    // Without arguments the program's file names the instance.
    {{"/opt/x/agent_Prod1"}, HostMode::kService, "Prod1"},
    {{"C:\\x\\agent_Prod1.exe"}, HostMode::kService, "Prod1"},
    {{"/opt/AGENT_Two.bin.1"}, HostMode::kService, "Two"},
    {{"/opt/agent_x/gnxhost"}, HostMode::kService, std::nullopt},
    {{"/opt/agent_"}, HostMode::kService, std::nullopt},
    {{"/opt/agent_.exe"}, HostMode::kService, std::nullopt},
};

TEST(HostCommandLine, ModeAndInstanceFollowTheTable) {
  for (const Case& c : kCases) {
    std::string shown;
    for (const char* a : c.argv) shown += std::string(a) + " ";
    auto line = gnxhost::parseHostCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.instance, c.instance) << shown;
  }
}

}  // namespace
