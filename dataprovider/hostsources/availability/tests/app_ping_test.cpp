/*
 * Runs real shell commands through ApplicationPingListElement and checks the result, code and
 * message that each call of isApplicationAvailable leaves behind. Further tests cover the
 * references in the script text, the time-out setting and the limit on runs that outlast their
 * time-out. Environment variables set by a test stay set in the process, so the order of the steps
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "gnxhost_availability/application_ping_list_element.h"
#include "qfn/bss1.h"
#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

// Code 4 gets two rules, code 5 a keyword that is not one of the known ones, and code 7 none, so
// each way of looking up an exit code has a case.
std::unique_ptr<ApplicationPingListElement> TestWithRules(const std::string& script) {
  auto test = std::make_unique<ApplicationPingListElement>("zqshop", script.c_str(), 20);
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("0", "all good", "OK"));
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("3", "slow answers", "Warning"));
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("4", "first of two", "OK"));
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("4", "second of two", "NOT_RUNNING"));
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("5", "odd keyword", "FOO"));
  test->addReturnCode(std::make_unique<ReturnCodeListElement>("6", "success too", "success"));
  return test;
}

// An available result reports code 0 even if the script ended with 6. An unknown keyword keeps its
// rule's message but gives code 10 in place of 5. A code without a rule, a death by signal and a
// script that cannot be started all end the same way: unknown, code 2 and the fixed message.
TEST(AppPingTest, ExitCodesMapToResultsCodesAndMessages) {
  struct Case {
    std::string script;
    int32_t result;
    int32_t code;
    const char* message;
  } cases[] = {
      {"/bin/sh -c 'exit 0'", ApplicationPingListElement::kAvailable, 0, "all good"},
      {"/bin/sh -c 'exit 6'", ApplicationPingListElement::kAvailable, 0, "success too"},
      {"/bin/sh -c 'exit 3'", ApplicationPingListElement::kNotAvailable, 3, "slow answers"},
      // The later of two rules for one code decides.
      {"/bin/sh -c 'exit 4'", ApplicationPingListElement::kNotAvailable, 4, "second of two"},
      {"/bin/sh -c 'exit 5'", ApplicationPingListElement::kNotAvailable, 10, "odd keyword"},
      {"/bin/sh -c 'exit 7'", ApplicationPingListElement::kUnknown, 2,
       ApplicationPingListElement::kUnexpectedMessage},
      {"/bin/sh -c 'kill -9 $$'", ApplicationPingListElement::kUnknown, 2,
       ApplicationPingListElement::kUnexpectedMessage},
      {"/nonexistent/zqcheck", ApplicationPingListElement::kUnknown, 2,
       ApplicationPingListElement::kUnexpectedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto test = TestWithRules(c.script);
    // Before the first run the code is 0, just as after a success; only the null message tells the
    // two apart.
    EXPECT_EQ(test->getLastMessage(), nullptr);
    EXPECT_EQ(test->getLastReturnCode(), 0);
    EXPECT_EQ(test->isApplicationAvailable(), c.result);
    EXPECT_EQ(test->getLastReturnCode(), c.code);
    ASSERT_NE(test->getLastMessage(), nullptr);
    EXPECT_STREQ(test->getLastMessage(), c.message);
  }
}

TEST(AppPingTest, OnlyPermittedReferencesOfTheScriptAreResolved) {
  BSS1_PutEnv("QUENDAL_HOME=/opt/zq");
  BSS1_PutEnv("ZQ_SECRET_TOOL=/bin/evil");
  ApplicationPingListElement test("zqshop", "${QUENDAL_HOME}/bin/check ${ZQ_SECRET_TOOL} -v");
  // The reference that is not permitted resolves to nothing although the variable is set, which
  // leaves the two blanks before "-v".
  EXPECT_STREQ(test.getScriptName(), "/opt/zq/bin/check  -v");
  EXPECT_STREQ(test.getApplicationComponent(), "zqshop");
}

TEST(AppPingTest, TimeoutSettingHasAFloorAndADefault) {
  // This has to come before the loop: the default of 30 is for a variable that is not set, whereas
  // the empty value in the table gives the floor of 10.
  EXPECT_EQ(ReadPingTimeout(), 30);
  struct Case {
    const char* value;
    int32_t seconds;
  } cases[] = {{"5", 10}, {"10", 10}, {"11", 11}, {"45", 45}, {"zq", 10}, {"-3", 10}, {"", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    BSS1_PutEnv((std::string("GNX_DP_PING_TIMEOUT=") + c.value).c_str());
    EXPECT_EQ(ReadPingTimeout(), c.seconds);
    // A test built without a time-out of its own takes the one from the setting.
    EXPECT_EQ(ApplicationPingListElement("zqshop", "/bin/true").getTimeout(), c.seconds);
  }
}

// Runs outlasting a one-second time-out pile up until ten are outstanding; then no run
// starts, and the result repeats the time-out's code until they finish.
TEST(AppPingTest, TenOutstandingRunsStopNewRunsUntilTheyFinish) {
  const std::filesystem::path dir = qtest::NamedDirectory("ping", true);
  const std::filesystem::path release = dir / "release";
  const std::filesystem::path started = dir / "started";
  const std::filesystem::path script = dir / "zqhang.sh";
  // Each start appends one line to the file named by the second argument, then waits until the
  // file named by the first exists. The lines count the starts independently of the element's own
  // count.
  std::ofstream(script)
      << "#!/bin/sh\necho x >> \"$2\"\nwhile [ ! -e \"$1\" ]; do sleep 0.05; done\nexit 0\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);

  const std::string line = script.string() + " " + release.string() + " " + started.string();
  ApplicationPingListElement test("zqhang", line.c_str(), 1);
  test.addReturnCode(std::make_unique<ReturnCodeListElement>("0", "released", "OK"));
  // Each round waits out the one-second time-out and leaves its script running, so the count grows
  // by one and the loop takes about ten seconds.
  for (int run = 1; run <= ApplicationPingListElement::kMaxOutstandingRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(test.isApplicationAvailable(), ApplicationPingListElement::kUnknown);
    EXPECT_EQ(test.getLastReturnCode(), 8);
    EXPECT_EQ(test.outstandingRunCount(), run);
  }
  auto countStarts = [&] {
    std::ifstream in(started);
    int lines = 0;
    for (std::string text; std::getline(in, text);) ++lines;
    return lines;
  };
  EXPECT_EQ(countStarts(), 10);

  // A started script would hang for the full second of its time-out, so an answer within 900 ms
  // shows that the call did not wait for one.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(test.isApplicationAvailable(), ApplicationPingListElement::kUnknown);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900))
      << "no run may start (nor wait) while ten are outstanding";
  EXPECT_EQ(test.getLastReturnCode(), 8);
  EXPECT_STREQ(test.getLastMessage(), ApplicationPingListElement::kUnexpectedMessage);
  EXPECT_EQ(countStarts(), 10);

  std::ofstream(release) << "go\n";
  // The scripts look for the file every 50 ms; a second lets all of them end.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // This call no longer counts the ten ended runs and starts an eleventh, which finds the release
  // file and exits with 0 at once. That is why the count is 0 while the file holds 11 lines.
  EXPECT_EQ(test.isApplicationAvailable(), ApplicationPingListElement::kAvailable);
  EXPECT_EQ(test.outstandingRunCount(), 0);
  EXPECT_EQ(test.getLastReturnCode(), 0);
  EXPECT_STREQ(test.getLastMessage(), "released");
  EXPECT_EQ(countStarts(), 11);
}

}  // namespace
}  // namespace gnxhost
