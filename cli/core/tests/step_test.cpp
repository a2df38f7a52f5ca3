// The step protocol's shared pieces: message requests, the driver's buffer and options.
#include "qclcore/step.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each request is checked twice: against the expected text, and by counting its fields. The second
// check does not rely on the expected text, so a parameter that carried its own separator would
// show up as one field too many.
TEST(StepMessageRequest, FieldsJoinedWithTheCountOnlyWhenThereAreParameters) {
  struct Case {
    const char* id;
    char letter;
    std::vector<std::string> parameters;
    const char* expected;
  };
  const Case cases[] = {
      {"001E", 'S', {}, "001E@S"},
      {"014E", 'C', {}, "014E@C"},
      {"003E", 'S', {"Disk_Low", "HP"}, "003E@S@2@Disk_Low@HP"},
      {"002E", 'S', {""}, "002E@S@1@"},
      {"006E", 'S', {" "}, "006E@S@1@ "},
      // An "@" inside a parameter would split it: it travels as the full-width one.
      {"004E",
       'S',
       {"a@b", "HP"},
       "004E@S@2@a\xEF\xBC\xA0"
       "b@HP"},
      {"017E", 'S', {"@"}, "017E@S@1@\xEF\xBC\xA0"},
  };
  for (const Case& c : cases) {
    const std::string request = qcl::MessageRequest(c.id, c.letter, c.parameters);
    EXPECT_EQ(c.expected, request) << c.expected;
    // Split at "@" as the driver splits it: the id, the letter, the count, the parameters.
    size_t fields = 1;
    for (char ch : request) fields += ch == '@';
    // Without parameters the count is left out, which makes two fields. Otherwise the id, the
    // letter and the count come first: "003E@S@2@Disk_Low@HP" has four separators and so five
    // fields, 3 + 2.
    EXPECT_EQ(c.parameters.empty() ? 2u : 3 + c.parameters.size(), fields) << request;
  }
}

TEST(StepBuffer, TextsUpToTheLimitFitAndLongerOnesLeaveAnEmptyBuffer) {
  auto buffer = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  char* request = buffer.get();
  // One byte of the limit is kept for the terminating null, so the longest text that fits is one
  // character shorter than the limit.
  const std::string longest(QCL_REQUEST_LIMIT - 1, 'x');
  ASSERT_TRUE(qcl::LeaveText(&request, longest));
  EXPECT_EQ(longest, std::string(request));
  EXPECT_FALSE(qcl::LeaveText(&request, longest + "y"));
  // After a refusal the longest text of the call before must be gone, or the caller would send it
  // again.
  EXPECT_EQ('\0', request[0]);
  // The explicit length of 3 keeps the null inside the string. Read back as a C string the text
  // would end after "a", so it is refused.
  EXPECT_FALSE(qcl::LeaveText(&request, std::string("a\0b", 3)));
  char* none = nullptr;
  EXPECT_FALSE(qcl::LeaveText(&none, "x"));
  EXPECT_FALSE(qcl::LeaveText(nullptr, "x"));
}

TEST(StepOptions, FormsCompareWithoutCaseAndListsEndAsAsked) {
  const qcl::OptionName type = {"-t", "--type", "--types"};
  for (const char* entry : {"-t", "-T", "--type", "--TYPE", "--Types"})
    EXPECT_TRUE(qcl::IsOption(entry, type)) << entry;
  for (const char* entry : {"-ty", "--typ", "t", ""}) EXPECT_FALSE(qcl::IsOption(entry, type));
  EXPECT_FALSE(qcl::IsOption(nullptr, type));

  const char* entries[] = {"opsctl", "adminwatch", "-s", "a", "b-c", "-t", "LQ"};
  char** argv = const_cast<char**>(entries);
  int next = 0;
  // The values start at entry 3, after "-s". "b-c" has its hyphen inside, so only kAnyHyphen ends
  // the list there, at 4; kLeadingHyphen goes on to "-t", at 5.
  EXPECT_EQ((std::vector<std::string>{"a", "b-c"}),
            qcl::OptionValues(7, argv, 3, qcl::ListEnd::kLeadingHyphen, &next));
  EXPECT_EQ(5, next);
  EXPECT_EQ((std::vector<std::string>{"a"}),
            qcl::OptionValues(7, argv, 3, qcl::ListEnd::kAnyHyphen, &next));
  EXPECT_EQ(4, next);
  // A start equal to the entry count reads nothing, and next stays at 7.
  EXPECT_TRUE(qcl::OptionValues(7, argv, 7, qcl::ListEnd::kLeadingHyphen, &next).empty());
  EXPECT_EQ(7, next);
}

TEST(StepFlags, EveryCallSetsBothFlagsAndALongStatementIsNeitherSentNorCut) {
  auto buffer = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  char* request = buffer.get();
  // Flags as a driver that keeps them leaves them from the previous call.
  char processed = 'Y';
  char send = 'N';
  EXPECT_EQ(0, qcl::SendStep(&request, &processed, &send, "SELECT 1", 6));
  EXPECT_EQ('N', processed);
  EXPECT_EQ('Y', send);
  EXPECT_STREQ("SELECT 1", request);
  EXPECT_EQ(7, qcl::EndStep(&request, &processed, &send, "009E@S", 7));
  EXPECT_EQ('Y', processed);
  EXPECT_EQ('N', send);
  EXPECT_STREQ("009E@S", request);
  // The flags again start as the opposite of what the call must leave, so a flag it did not write
  // would be noticed.
  processed = 'N';
  send = 'Y';
  // The statement is nine characters longer than the limit. The code passed last, 6, now comes
  // back instead of 0, and the buffer holds a message request in place of the statement.
  EXPECT_EQ(6, qcl::SendStep(&request, &processed, &send,
                             "SELECT '" + std::string(QCL_REQUEST_LIMIT, 'x') + "'", 6));
  EXPECT_EQ('Y', processed);
  EXPECT_EQ('N', send);
  EXPECT_STREQ("099E@S", request);
  EXPECT_EQ(0, qcl::EndStep(&request, &processed, &send, "", 0));
  EXPECT_STREQ("", request) << "nothing to print";
}

}  // namespace
