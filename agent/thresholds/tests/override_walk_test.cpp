// Overrides on requests: the wrapper QGN_GetPredicate hands out, the walk of a tree for
// each row, and the "thresh" command.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "configurable_predicate.h"
#include "own_threshold.h"
#include "qgnlimits/thresholds.h"
#include "qtest/trace_capture.h"
#include "test_request.h"
#include "thresh_command.h"

using limitstest::Row;
using limitstest::TestRequest;
using limitstest::TextPredicate;

namespace {

using limitstest::Parse;

// A request of the situation and the wrapper QGN_GetPredicate gives it; the wrapper owns
// the predicate.
struct Wrapped {
  explicit Wrapped(const char* situation, Novem_Predicate* own)
      : request(TestRequest::Make(situation)), predicate(QGN_GetPredicate(request, own)) {}
  ~Wrapped() {
    delete predicate;
    request->End();
  }
  int Test(const Row& row) {
    return predicate->CheckForException(request, const_cast<char*>(row.bytes));
  }

  TestRequest* request;
  Novem_Predicate* predicate;
};

// VALUE greater than 10 as the situation's own threshold, as the two kinds of predicate
// hold it.
Novem_Predicate* OwnText() { return new TextPredicate(limitstest::Thresholds{{"VALUE", "10"}}); }
Novem_Predicate* OwnArray() { return limitstest::OwnValueThreshold(); }

struct WalkCase {
  const char* what;
  const char* situation;
  std::string body;                       // the situation element's content
  std::vector<std::pair<Row, int>> rows;  // in sample order, with the answer expected
  bool arrayToo = true;  // an array predicate converts every text, so it cannot fail one
};

TEST(OverrideWalkTest, EachRowMeetsTheThresholdsItsWalkReaches) {
  const WalkCase cases[] = {
      {"a threshold under the situation applies to every row",
       "W1",
       "<threshold column=\"VALUE\" value=\"100\"/>",
       {{Row("a", 50), 0}, {Row("b", 150), 1}}},
      {"the first matching key wins and ends its siblings",
       "W2",
       "<key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" value=\"100\"/></key>"
       "<key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" value=\"0\"/></key>",
       {{Row("a", 50), 0}, {Row("b", 50), 1}}},
      {"a default before a key hides the key",
       "W3",
       "<default><threshold column=\"VALUE\" value=\"100\"/></default>"
       "<key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" value=\"0\"/></key>",
       {{Row("a", 50), 0}, {Row("b", 50), 0}}},
      {"a failed conversion ends the walk of its siblings",
       "W4",
       "<threshold column=\"VALUE\" value=\"bad\"/><threshold column=\"VALUE\" value=\"100\"/>",
       {{Row("a", 50), 1}},
       false},
      {"a key matching rows 1 and 3: row 2 meets the situation's own threshold",
       "W5",
       "<key column=\"NAME\" value=\"a\"><threshold column=\"VALUE\" value=\"100\"/></key>",
       {{Row("a", 50), 0}, {Row("b", 50), 1}, {Row("a", 50), 0}, {Row("b", 5), 0}}},
      {"nested keys apply within their key",
       "W6",
       "<key column=\"NAME\" value=\"a\"><key column=\"VALUE\" value=\"50\"><threshold "
       "column=\"VALUE\" value=\"60\"/></key><threshold column=\"VALUE\" value=\"20\"/></key>",
       {{Row("a", 50), 0}, {Row("a", 30), 1}, {Row("a", 15), 0}, {Row("c", 15), 1}}},
  };
  for (const WalkCase& c : cases) {
    Parse(std::string("<situation name=\"") + c.situation + "\">" + c.body + "</situation>");
    for (auto own : {OwnText, OwnArray}) {
      if (own == OwnArray && !c.arrayToo) continue;
      SCOPED_TRACE(std::string(c.what) + (own == OwnText ? " (text)" : " (array)"));
      Wrapped wrapped(c.situation, own());
      ASSERT_EQ(wrapped.predicate->Kind(), 2);
      int index = 0;
      for (const auto& [row, expected] : c.rows) {
        EXPECT_EQ(wrapped.Test(row), expected) << "row " << ++index;
      }
    }
  }
}

TEST(OverrideWalkTest, ThresholdConvertsOnceUntilAMergeChangesIt) {
  Parse("<situation name=\"C1\"><threshold column=\"VALUE\" value=\"100\"/></situation>");
  auto* own = new TextPredicate(limitstest::Thresholds{{"VALUE", "10"}});
  Wrapped wrapped("C1", own);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wrapped.Test(Row("a", 50)), 0);
  EXPECT_EQ(own->conversions, 1);
  Parse("<situation name=\"C1\"><threshold column=\"VALUE\" value=\"40\"/></situation>");
  EXPECT_EQ(wrapped.Test(Row("a", 50)), 1);
  EXPECT_EQ(own->conversions, 2);
}

TEST(OverrideWalkTest, GetPredicateWrapsListedSituationsOnly) {
  Parse("<situation name=\"P1\"><threshold column=\"VALUE\" value=\"1\"/></situation>");
  TestRequest* request = TestRequest::Make("P1");
  TestRequest* unlisted = TestRequest::Make("P_UNLISTED");
  auto* own = new TextPredicate(limitstest::Thresholds{{"VALUE", "10"}});
  EXPECT_EQ(QGN_GetPredicate(unlisted, own), own);
  EXPECT_EQ(QGN_GetPredicate(request, nullptr), nullptr);

  qtest::TraceCapture trace;
  Novem_Predicate* wrapper = QGN_GetPredicate(request, own);
  ASSERT_NE(wrapper, own);
  EXPECT_TRUE(trace.Has("Using local thresholds to override situation thresholds."));
  EXPECT_EQ(static_cast<Novem_ConfigurablePredicate*>(wrapper)->Wrapped(), own);
  EXPECT_EQ(QGN_GetPredicate(request, wrapper), wrapper);
  EXPECT_TRUE(trace.Has("Updating existing local thresholds object with new situation override."));

  // Printed whatever the trace level, before the situation's own print.
  qtest::TraceCapture quiet("NONE");
  wrapper->PrintSelf();
  EXPECT_TRUE(quiet.Has("User Defined Local Predicates:")) << quiet.Text();
  EXPECT_TRUE(own->printed);

  delete wrapper;
  request->End();
  unlisted->End();
}

TEST(OverrideWalkTest, SecretColumnOverrideStaysOutOfTheTrace) {
  qtest::TraceCapture trace;
  Parse(
      "<situation name=\"S1\"><threshold column=\"USERPASSWD\" value=\"Hunter2attr\"/>"
      "<key column=\"USERPASSWD\" value=\"Hunter2key\"><threshold "
      "column=\"USERPASSWD\">Hunter2text</threshold></key></situation>");
  Parse(
      "<situation name=\"S1\"><threshold column=\"USERPASSWD\" value=\"Hunter2merged\"/>"
      "</situation>");
  Wrapped wrapped(
      "S1", new TextPredicate(limitstest::Thresholds{{"USERPASSWD", "old"}, {"VALUE", "10"}}));
  wrapped.Test(Row("a", 50, "Hunter2key"));
  Parse("<situation name=\"S1\"><threshold column=\"USERPASSWD\" value=\"bad\"/></situation>");
  wrapped.Test(Row("a", 50, "x"));
  EXPECT_TRUE(trace.Has("Threshold = "));
  EXPECT_TRUE(trace.Has("Updating threshold to <"));
  EXPECT_TRUE(trace.Has("Unable to convert [USERPASSWD]:"));
  EXPECT_FALSE(trace.Has("Hunter2")) << trace.Text();
  EXPECT_FALSE(trace.Has("USERPASSWD]:bad")) << trace.Text();
}

// ---- the command ----

struct CommandCase {
  const char* what;
  std::string command;
  bool refused;
};

TEST(OverrideCommandTest, RefusedCommandIsReportedAsFailed) {
  const CommandCase cases[] = {
      {"a document",
       "thresh:<situation name=\"K1\"><threshold column=\"VALUE\" value=\"3\"/>"
       "</situation>",
       false},
      {"no text after the colon", "thresh:", true},
      {"a broken document", "thresh:<situation name=\"K2\"><key", true},
      {"no colon: nothing to parse", "thresh", false},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestRequest* request = TestRequest::Make("K_COMMAND");
    ASSERT_EQ(vexo::UseHandle(request->Handle()), request);  // the capsule's pin
    auto* capsule = new VexoAutomationCapsule(request, nullptr, 0, c.command.c_str());
    EXPECT_EQ(configThreshCallback(capsule), 0);
    if (c.refused) {
      EXPECT_NE(request->lastResult, 0);
    } else {
      EXPECT_EQ(request->lastResult, 0);
    }
    request->End();
  }
  EXPECT_EQ(limitstest::Listed("K1"), "{=K1 VALUE:3}");
}

// The command texts of the server's threshold method, in each of their five forms.
TEST(OverrideCommandTest, ThresholdMethodCommandTextsAreAccepted) {
  struct Form {
    const char* file;
    const char* situation;
    const char* picture;
  };
  const Form forms[] = {
      {"overrides_document.txt", "JQ_Doc", "{=JQ_Doc {NAME=a VALUE:20}}"},
      {"key_and_default.txt", "JQ_KeyDefault", "{=JQ_KeyDefault {NAME=a VALUE:30} {= VALUE:40}}"},
      {"key_without_default.txt", "JQ_Key", "{=JQ_Key {NAME=b VALUE:50}}"},
      {"default_without_key.txt", "JQ_Default", "{=JQ_Default VALUE:60 {= VALUE:70}}"},
      {"neither.txt", "JQ_Plain", "{=JQ_Plain VALUE:80}"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.file);
    std::ifstream in(std::string(QGN_THRESHOLD_FIXTURES) + "/" + form.file, std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(command.empty()) << "fixture missing";
    TestRequest* request = TestRequest::Make("K_FORMS");
    ASSERT_EQ(vexo::UseHandle(request->Handle()), request);
    EXPECT_EQ(configThreshCallback(new VexoAutomationCapsule(request, nullptr, 0, command.c_str())),
              0);
    EXPECT_EQ(request->lastResult, 0);
    EXPECT_EQ(limitstest::Listed(form.situation), form.picture);
    request->End();
  }
}

// The walk over running requests ends at a missing object (the framework's walks stop
// at the first nonzero answer).
TEST(OverrideCommandTest, WalkCallbacksRefuseMissingObjects) {
  qtest::TraceCapture trace;
  std::string last = "R1";
  EXPECT_EQ(threshTableMgrCallback(&last, nullptr), 1);
  EXPECT_EQ(threshRemoteMgrCallback(&last, nullptr), 1);
  EXPECT_TRUE(trace.Has("Input vexo pointer is NULL"));
  EXPECT_TRUE(trace.Has("Input table manager pointer is NULL"));
}

}  // namespace
