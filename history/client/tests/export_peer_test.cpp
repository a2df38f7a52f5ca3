// Exports of real short-term history files to the warehouse-proxy double, directly and
// through a location broker, with the double answering as a sound or a faulty proxy.
#include <cstring>

#include "peer_harness.h"

namespace qyslink_test {
namespace {

TEST_F(HistoryPeerTest, ExportReachesTheProxyDirectly) {
  std::string route = StartDouble();
  EXPECT_EQ(0u, Export(route));
  std::vector<std::string> lines = LinesUntil("EXPORT");
  for (auto& l : lines) printf("%s\n", l.c_str());
}

}  // namespace
}  // namespace qyslink_test
