// The user service: users and children, attributes found up the parents, deletion of a
// family, stale handles.
#include <gtest/gtest.h>

#include <string>

#include "qbsfiles/qbsus.h"

namespace {

QBSUS_Text Text(const std::string& bytes) {
  return QBSUS_Text{bytes.data(), static_cast<int16_t>(bytes.size()),
                    static_cast<int16_t>(bytes.size())};
}

int32_t ReasonOf(QBSUS_Handle handle) {
  int32_t reason = -1;
  EXPECT_EQ(qbsusgr(handle, &reason), QBSUS_OK);
  return reason;
}

std::string ValueOf(const QBSUS_Text& value) { return std::string(value.text, value.length); }

class UserServiceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    int32_t reason = 0;
    for (QBSUS_Handle user : users_) qbsusdu(user, &reason);
  }
  QBSUS_Handle Create(const std::string& name) {
    QBSUS_Handle handle{};
    int32_t reason = -1;
    EXPECT_EQ(qbsuscu(Text(name), &handle, &reason), QBSUS_OK);
    EXPECT_EQ(reason, QBSUS_REASON_NEW);
    users_.push_back(handle);
    return handle;
  }
  static QBSUS_Handle Child(QBSUS_Handle parent) {
    QBSUS_Handle handle{};
    EXPECT_EQ(qbsuscs(parent, &handle), QBSUS_OK);
    return handle;
  }
  std::vector<QBSUS_Handle> users_;
};

TEST_F(UserServiceTest, UserNames) {
  Create("alice");
  struct Case {
    std::string name;
    int32_t status, reason;
  } const cases[] = {
      {"alice", QBSUS_EXISTS, QBSUS_REASON_EXISTS},
      {"alic", QBSUS_OK, QBSUS_REASON_NEW},  // another length, another user
      {"bob", QBSUS_BAD_ARGUMENT, QBSUS_REASON_USER_NAME},
      {"", QBSUS_BAD_ARGUMENT, QBSUS_REASON_USER_NAME},
      {std::string(52, 'n'), QBSUS_OK, QBSUS_REASON_NEW},
      {std::string(53, 'n'), QBSUS_BAD_ARGUMENT, QBSUS_REASON_USER_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QBSUS_Handle handle{};
    int32_t reason = -1;
    EXPECT_EQ(qbsuscu(Text(c.name), &handle, &reason), c.status);
    EXPECT_EQ(reason, c.reason);
    if (c.status == QBSUS_OK) users_.push_back(handle);
  }
}

TEST_F(UserServiceTest, AttributesAreFoundThroughParentsButNotAsOwn) {
  QBSUS_Handle top = Create("family");
  QBSUS_Handle child = Child(top), grandchild = Child(child);
  ASSERT_EQ(qbsussa(top, Text("COLOUR"), Text("blue")), QBSUS_OK);
  EXPECT_EQ(ReasonOf(top), QBSUS_REASON_NONE);
  struct Case {
    QBSUS_Handle handle;
    int32_t own, any;
  } const cases[] = {
      {top, QBSUS_OK, QBSUS_OK},
      {child, QBSUS_NOT_FOUND, QBSUS_OK},
      {grandchild, QBSUS_NOT_FOUND, QBSUS_OK},
  };
  for (const Case& c : cases) {
    QBSUS_Text value{};
    EXPECT_EQ(qbsusgs(c.handle, Text("COLOUR"), &value), c.own);
    if (c.own != QBSUS_OK) {
      EXPECT_EQ(ReasonOf(c.handle), QBSUS_REASON_NO_ATTRIBUTE);
    }
    value = {};
    EXPECT_EQ(qbsusga(c.handle, Text("COLOUR"), &value), c.any);
    EXPECT_EQ(ValueOf(value), "blue");
    EXPECT_EQ(value.capacity, 4);
    EXPECT_EQ(ReasonOf(c.handle), QBSUS_REASON_NONE);
  }
  QBSUS_Text value{};
  EXPECT_EQ(qbsusga(grandchild, Text("SHAPE"), &value), QBSUS_NOT_FOUND);
  EXPECT_EQ(ReasonOf(grandchild), QBSUS_REASON_NO_ATTRIBUTE);
  // Set twice on one object: 4; on a child while the parent has it: done, and the child's wins.
  EXPECT_EQ(qbsussa(top, Text("COLOUR"), Text("red")), QBSUS_EXISTS);
  EXPECT_EQ(ReasonOf(top), QBSUS_REASON_EXISTS);
  ASSERT_EQ(qbsussa(child, Text("COLOUR"), Text("green")), QBSUS_OK);
  ASSERT_EQ(qbsusga(grandchild, Text("COLOUR"), &value), QBSUS_OK);
  EXPECT_EQ(ValueOf(value), "green");
  // Freed: the parent's shows again.
  ASSERT_EQ(qbsusfa(child, Text("COLOUR")), QBSUS_OK);
  EXPECT_EQ(qbsusfa(child, Text("COLOUR")), QBSUS_NOT_FOUND);
  ASSERT_EQ(qbsusga(grandchild, Text("COLOUR"), &value), QBSUS_OK);
  EXPECT_EQ(ValueOf(value), "blue");
}

TEST_F(UserServiceTest, AttributeNames) {
  QBSUS_Handle user = Create("names");
  struct Case {
    std::string name;
    int32_t status, reason;
  } const cases[] = {
      {"ABC", QBSUS_BAD_ARGUMENT, QBSUS_REASON_ATTRIBUTE_NAME},
      {"ABCD", QBSUS_OK, QBSUS_REASON_NONE},
      {std::string(52, 'a'), QBSUS_OK, QBSUS_REASON_NONE},
      {std::string(53, 'a'), QBSUS_BAD_ARGUMENT, QBSUS_REASON_ATTRIBUTE_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qbsussa(user, Text(c.name), Text("v")), c.status);
    EXPECT_EQ(ReasonOf(user), c.reason);
    QBSUS_Text value{};
    const int32_t lookup = c.status == QBSUS_OK ? QBSUS_OK : c.status;
    EXPECT_EQ(qbsusgs(user, Text(c.name), &value), lookup);
    EXPECT_EQ(qbsusga(user, Text(c.name), &value), lookup);
  }
  // An empty value is kept as such; a negative length is refused.
  ASSERT_EQ(qbsussa(user, Text("EMPTY"), Text("")), QBSUS_OK);
  QBSUS_Text value{};
  ASSERT_EQ(qbsusgs(user, Text("EMPTY"), &value), QBSUS_OK);
  EXPECT_EQ(value.length, 0);
  EXPECT_EQ(qbsussa(user, Text("MINUS"), QBSUS_Text{"x", 1, -1}), QBSUS_BAD_ARGUMENT);
}

TEST_F(UserServiceTest, ParentsAndReasons) {
  QBSUS_Handle top = Create("parents");
  QBSUS_Handle child = Child(top);
  QBSUS_Handle parent{top.sequence, 0, nullptr};
  ASSERT_EQ(qbsusgp(top, &parent), QBSUS_OK);
  EXPECT_EQ(parent.object, nullptr);
  EXPECT_EQ(parent.sequence, 0);
  EXPECT_EQ(ReasonOf(top), QBSUS_REASON_NEW);  // left as it was
  ASSERT_EQ(qbsusgp(child, &parent), QBSUS_OK);
  EXPECT_EQ(parent.object, top.object);
  EXPECT_EQ(parent.sequence, top.sequence);
  EXPECT_EQ(ReasonOf(child), QBSUS_REASON_NONE);
}

TEST_F(UserServiceTest, DeletingAFamilyReleasesEverythingAndStaleHandlesAnswerTwo) {
  QBSUS_Handle top = Create("deleted");
  QBSUS_Handle first = Child(top), second = Child(top);
  QBSUS_Handle grandchild = Child(first);
  for (QBSUS_Handle user : {top, first, second, grandchild}) {
    ASSERT_EQ(qbsussa(user, Text("NOTE"), Text(std::string(900, 'v'))), QBSUS_OK);
    ASSERT_EQ(qbsussa(user, Text("MORE"), Text("x")), QBSUS_OK);
  }
  int32_t reason = -1;
  ASSERT_EQ(qbsusdu(top, &reason), QBSUS_OK);
  EXPECT_EQ(reason, QBSUS_REASON_NONE);
  users_.clear();
  for (QBSUS_Handle stale : {top, first, second, grandchild, QBSUS_Handle{}}) {
    QBSUS_Handle out{};
    QBSUS_Text value{};
    EXPECT_EQ(qbsuscs(stale, &out), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsusdu(stale, &reason), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsussa(stale, Text("NOTE"), Text("x")), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsusgs(stale, Text("NOTE"), &value), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsusga(stale, Text("NOTE"), &value), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsusfa(stale, Text("NOTE")), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsusgp(stale, &out), QBSUS_BAD_HANDLE);
    EXPECT_EQ(qbsusgr(stale, &reason), QBSUS_BAD_HANDLE);
  }
  // The last user went with its anchor: the next create builds a new one, whose heap has
  // the whole 5000 bytes again.
  QBSUS_Handle fresh = Create("deleted");
  EXPECT_EQ(fresh.sequence, 1);
  ASSERT_EQ(qbsussa(fresh, Text("NOTE"), Text(std::string(4000, 'w'))), QBSUS_OK);
}

}  // namespace
