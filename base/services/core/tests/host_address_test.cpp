// The host address is the one the RPC runtime selects: its first valid family (ip.udp
// alone here) and the interface the transport's settings choose (127.0.0.1 here), not
// whatever the resolver makes of the host name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "qbscore/host.h"
#include "qtest/trace_capture.h"

namespace {

TEST(QbsHostAddress, IsTheRuntimesSelectedAddressAndTheHostName) {
  qtest::TraceCapture trace("ERROR");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_EQ(std::string("ip:#127.0.0.1<NM>") + host + "</NM>", HOST1_GetAddress()) << trace.Text();
}

}  // namespace
