// The output buffer starts at 16384 bytes and doubles when full, up to the limit set for
// this program (32768 bytes); output that needs more fails the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child_watch.h"
#include "gnxhost_commands/command_with_timeout.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

struct SizeCase {
  int bytes;
  int32_t run_result;
  int32_t status;
};

TEST(CommandOutputLimit, BufferDoublesUpToTheLimit) {
  const SizeCase cases[] = {
      {16382, 0, 7},   // fits the first buffer
      {16383, 0, 7},   // fills it: grows to 32768
      {32766, 0, 7},   // the most the limit holds
      {32767, -1, 3},  // would need 65536
      {200000, -1, 3},  // the child is still writing when the run gives up
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    qtest::TraceCapture trace("ERROR");
    CommandWithTimeout command(("printf '%" + std::to_string(c.bytes) + "s' ''").c_str(), 2);
    EXPECT_EQ(command.runCommand(), c.run_result);
    EXPECT_EQ(command.getStatus(), c.status);
    if (c.run_result == 0) {
      ASSERT_NE(command.getOutput(), nullptr);
      EXPECT_EQ(std::strlen(command.getOutput()), static_cast<size_t>(c.bytes));
    } else {
      EXPECT_EQ(command.getExitCode(), -1);
      EXPECT_EQ(command.getOutput(), nullptr);
      EXPECT_TRUE(trace.Has("realloc failed"));
    }
    EXPECT_EQ(commands_test::ZombieCount(), 0);
  }
}

}  // namespace
}  // namespace gnxhost
