// QPL::Array: sizes, indexes, ranges and the exception they throw.
#include <gtest/gtest.h>

#include <string>

#include "qpl/array.h"
#include "qpl/string.h"

namespace {

std::string Contents(const QPL::Array<char>& a) { return std::string(a.getData(), a.getSize()); }

QPL::Array<char> Of(const char* text) {
  QPL::Array<char> a;
  for (const char* p = text; *p; ++p) a.append(*p);
  return a;
}

TEST(QplArray, FailuresNameTheirLineAndLeaveTheArrayAlone) {
  struct Case {
    const char* what;
    void (*action)(QPL::Array<char>&);
    int line;
  } cases[] = {
      {"index at size", [](QPL::Array<char>& a) { a[a.getSize()]; }, 259},
      {"const index at size",
       [](QPL::Array<char>& a) { static_cast<const QPL::Array<char>&>(a)[a.getSize()]; }, 247},
      {"insert past size", [](QPL::Array<char>& a) { a.insert(a.getSize() + 1, 'x'); }, 305},
      {"remove one at size", [](QPL::Array<char>& a) { a.remove(a.getSize()); }, 331},
      {"remove with wrapping count", [](QPL::Array<char>& a) { a.remove(1, 0xFFFFFFFFu); }, 331},
  };
  for (const Case& c : cases) {
    QPL::Array<char> a = Of("abc");
    testing::internal::CaptureStdout();
    try {
      c.action(a);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const QPL::IndexOutOfBoundsException& e) {
      EXPECT_EQ(std::string(e.getMessage()), "line: " + std::to_string(c.line) + ", file: qplarryi")
          << c.what;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "IndexOutOfBoundsException qplarryi:" + std::to_string(c.line) + "\n")
        << c.what;
    EXPECT_EQ(Contents(a), "abc") << c.what;
  }
}

TEST(QplArray, InsertRemoveAndCopies) {
  QPL::Array<char> a = Of("abcde");
  a.remove(1, 2);
  EXPECT_EQ(Contents(a), "ade");
  a.remove(a.getSize(), 0);  // nothing, no failure
  EXPECT_EQ(Contents(a), "ade");
  a.insert(a.getSize(), 'z');  // at the size: an append
  a.insert(0, "xy", 2);
  EXPECT_EQ(Contents(a), "xyadez");
  a.insert(3, a.getData(), 3);  // a source inside the array itself
  EXPECT_EQ(Contents(a), "xyaxyadez");
  a.append(a[0]);
  EXPECT_EQ(Contents(a), "xyaxyadezx");

  QPL::Array<char> copy(a);
  copy[0] = 'Q';
  EXPECT_EQ(a[0], 'x');
  copy = copy;  // self-assignment changes nothing
  EXPECT_EQ(copy[0], 'Q');
  copy = a;
  EXPECT_EQ(Contents(copy), Contents(a));
  a.clear();
  EXPECT_EQ(a.getSize(), 0u);
  EXPECT_EQ(copy.getSize(), 10u);
  copy.grow(2);
  EXPECT_EQ(copy.getSize(), 12u);
}

TEST(QplArray, AppendingOneByOneStaysLinear) {
  // A million single appends: each reallocation copies only what is in use, and room
  // doubles, so this takes milliseconds rather than hours.
  QPL::Array<char16_t> a;
  for (int i = 0; i < 1000000; ++i) a.append(static_cast<char16_t>(i));
  EXPECT_EQ(a.getSize(), 1000000u);
  EXPECT_EQ(a[999999], static_cast<char16_t>(999999));
}

TEST(QplArray, ClassElementsAreCopiedNotShared) {
  QPL::Array<QPL::String> names;
  names.append(QPL::String("one"));
  names.append(QPL::String("two"));
  QPL::Array<QPL::String> copy(names);
  copy[0].append(u'!');
  EXPECT_TRUE(names[0] == "one");
  EXPECT_TRUE(copy[0] == "one!");
  names.remove(0);
  EXPECT_TRUE(names[0] == "two");
}

}  // namespace
