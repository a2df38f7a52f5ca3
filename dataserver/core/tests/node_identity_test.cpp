// The client node identity and the requester heap the SQL requester's initialisation
// makes, under the settings of its ctest entry. QLB_EXPECT_IDENTITY names the identity the
// entry's settings must give ("uname": built from what `uname -n` prints);
// QLB_EXPECT_INIT_HEAP the bytes of the requester heap, QLB_EXPECT_REDUCED whether the
// trace says it was cut to the largest size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qlbcore/qlbds.h"
#include "qlbcore/requester.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

std::string Expected(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) ADD_FAILURE() << name << " is not set for this test";
  return text != nullptr ? text : "";
}

// The system part as this machine prints it: the node name up to its first dot.
std::string FromUname() {
  std::optional<std::string> printed = qtest::RunProgram({"uname", "-n"}, "", 10);
  if (!printed) {
    ADD_FAILURE() << "uname could not run";
    return "";
  }
  std::string node = printed->substr(0, printed->find_first_of(".\n"));
  return node.substr(0, 10);
}

TEST(ClientNode, IdentityFromTheSettingsOrTheMachine) {
  qtest::TraceCapture trace("DETAIL");
  ASSERT_EQ(qlbsqini(0, nullptr, nullptr), 0);
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  ASSERT_NE(store, nullptr);
  const std::string identity(store->clientNode);
  std::string expected = Expected("QLB_EXPECT_IDENTITY");
  if (expected == "uname") {
    const size_t first = identity.find(':');
    const size_t second = identity.find(':', first + 1);
    ASSERT_NE(second, std::string::npos) << identity;
    EXPECT_EQ(identity.substr(first + 1, second - first - 1), FromUname()) << identity;
    EXPECT_LE(first, 10u);
    EXPECT_LE(identity.size() - second - 1, 10u);
  } else {
    EXPECT_EQ(identity, expected);
  }
  // The requester heap this initialisation made.
  const uint32_t heap = static_cast<uint32_t>(std::stoul(Expected("QLB_EXPECT_INIT_HEAP")));
  void* most = qlbdsmal(heap - heap / 8, __FILE__, __LINE__);
  EXPECT_NE(most, nullptr) << "a heap of " << heap << " bytes holds this";
  qlbdsfre(most, __FILE__, __LINE__);
  EXPECT_EQ(qlbdsmal(heap + 1, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(trace.Has("JQDSHEAP Heap size"), Expected("QLB_EXPECT_REDUCED") == "yes");
  EXPECT_EQ(sql1term(), 0);
}

}  // namespace
