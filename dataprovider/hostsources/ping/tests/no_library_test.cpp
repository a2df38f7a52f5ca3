// A ping source in a process whose library directory lacks the engine library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_ping/icmp_echo.h"
#include "gnxhost_ping/ping_query_class.h"
#include "gnxhost_ping/zj_helper.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

TEST(PingWithoutEngineLibrary, SourceIsInactiveAndNothingIsPinged) {
  std::string dir = qtest::NamedDirectory("lists", true);
  std::ofstream(dir + "/nodes.cfg") << "a.lst\n";
  std::ofstream(dir + "/a.lst") << "127.0.0.1\n";
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (dir + "/nodes.cfg").c_str(), 1);
  qtest::TraceCapture trace;
  PingQueryClass query("XDP", "Ping_Nodes");
  EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
  EXPECT_EQ(query.getPerfErrorCode(), MISSING_LIBRARY);
  EXPECT_EQ(query.nodeListCount(), 0u);
  EXPECT_TRUE(trace.Has("Failed to load shared library"));
  // Remembered: the echo gives up at once, without loading again.
  Ping ping("XDP");
  EXPECT_EQ(ping.QAVS_Ping("127.0.0.1", 0, 2000), 0);
  EXPECT_TRUE(trace.Has("*** ZJ library failed to register"));
  EXPECT_EQ(trace.Count("Prepairing to load shared library"), 1);
  EXPECT_EQ(ping.QAVS_Ping("", 0, 2000), 0);
  EXPECT_TRUE(trace.Has("*** No target ping address supplied"));
}

}  // namespace
}  // namespace gnxhost
