// The host name the RPC layer gives this node, against what the system reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qbsmem/qbsdc.h"

namespace {

// Returns an empty string when the command cannot be run or prints nothing, which the test rejects
// before comparing.
std::string SystemNodeName() {
  FILE* pipe = popen("uname -n", "r");
  if (!pipe) return "";
  char line[512] = {};
  std::string name = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

TEST(HostName, IsWhatTheSystemCallsThisNodeAndNeedsRoomForItsEnd) {
  const std::string expected = SystemNodeName();
  ASSERT_FALSE(expected.empty()) << "uname -n printed nothing: is coreutils installed?";
  char buffer[300];
  // A value the call has to replace, so an untouched length would be noticed.
  uint32_t length = 99;
  ASSERT_EQ(QBSDC_DONE, QBSDC_GetHostName(buffer, sizeof buffer, &length));
  EXPECT_EQ(expected, std::string(buffer));
  EXPECT_EQ(expected.size(), length);

  // Holds the name and its NUL exactly. The first call is told of one byte less, so the name would
  // fit but not its end, and the last 'x' must survive. With the full size the same buffer is
  // enough.
  std::vector<char> exact(expected.size() + 1, 'x');
  EXPECT_EQ(QBSDC_BUFFER_TOO_SMALL,
            QBSDC_GetHostName(exact.data(), static_cast<uint32_t>(expected.size()), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ('x', exact[expected.size()]);  // nothing written past the buffer given
  ASSERT_EQ(QBSDC_DONE,
            QBSDC_GetHostName(exact.data(), static_cast<uint32_t>(exact.size()), &length));
  EXPECT_EQ(expected, std::string(exact.data()));
}

}  // namespace
