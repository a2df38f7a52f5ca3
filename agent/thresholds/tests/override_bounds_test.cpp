// The bounds of the situation list and of one situation's tree: what passes them is
// traced and dropped, and the document is read on.
#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "qgnlimits/thresholds.h"
#include "qtest/trace_capture.h"
#include "situation_list.h"
#include "test_request.h"

namespace {

using limitstest::Parse;

size_t NodesOf(const char* situation) {
  SituationList* situations = ExistingSituationList();
  std::shared_lock<std::shared_mutex> hold(situations->Lock());
  ConfigThreshKey* root = situations->Find(situation);
  return root != nullptr ? root->NodeCount() : 0;
}

TEST(OverrideBoundsTest, TreeAndListStopAtTheirBounds) {
  qtest::TraceCapture trace("ERROR");
  // Nodes of one situation, read at once and merged in later.
  std::string text = "<r><situation name=\"BIG\">";
  for (int i = 0; i < 4100; ++i) text += "<threshold column=\"C" + std::to_string(i) + "\"/>";
  Parse(text + "</situation><situation name=\"AFTER\"/></r>");
  EXPECT_EQ(NodesOf("BIG"), kMaxNodesPerSituation);
  EXPECT_TRUE(trace.Has("element dropped"));
  Parse(
      "<situation name=\"BIG\"><key column=\"NAME\" value=\"new\"><threshold column=\"VALUE\"/>"
      "</key></situation>");
  EXPECT_EQ(NodesOf("BIG"), kMaxNodesPerSituation);
  SituationList* situations = ExistingSituationList();
  ASSERT_NE(situations, nullptr);
  EXPECT_EQ(situations->Count(), 2u);  // the document was read on past the bound

  text = "<r>";
  for (size_t i = situations->Count(); i < kMaxSituations + 3; ++i) {
    text += "<situation name=\"S" + std::to_string(i) + "\"/>";
  }
  Parse(text + "</r>");
  EXPECT_EQ(situations->Count(), kMaxSituations);
  EXPECT_TRUE(trace.Has("situations already; sitname <S4098> dropped.")) << trace.Find("dropped");
}

}  // namespace
