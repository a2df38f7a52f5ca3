// QPL::String: members and their failures, on UTF-16 literals so that no local code page
// is involved (narrow conversion has its own tests).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "qpl/string.h"
#include "qtest/trace_capture.h"

namespace {

using QPL::String;

std::u16string U(const String& s) { return std::u16string(s.getData(), s.length()); }

void ExpectThrows(const std::function<void()>& action, int line, const char* what) {
  try {
    action();
    ADD_FAILURE() << what << ": no exception";
  } catch (const QPL::IndexOutOfBoundsException& e) {
    EXPECT_EQ(std::string(e.getMessage()), "line: " + std::to_string(line) + ", file: qplstr") << what;
  }
}

TEST(QplString, EmptyAndNullTexts) {
  String empty;
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_EQ(empty.getData()[0], 0);
  EXPECT_STREQ(static_cast<const char*>(empty.c_str()), "");
  EXPECT_EQ(String(static_cast<const char*>(nullptr)).length(), 0u);
  EXPECT_EQ(String(static_cast<const char16_t*>(nullptr)).length(), 0u);
  String s(u"abc");
  s.assign(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(String(u"abc", 10).length(), 3u) << "a count past the end takes the whole text";
  EXPECT_EQ(U(String(String(u"abcdef"), 3)), u"abc");
  EXPECT_EQ(U(String(String(u"abc"), 99)), u"abc");
  EXPECT_EQ(U(String("ab\0cd", 5)), u"ab");
  String moved(u"xyz");
  String target(std::move(moved));
  EXPECT_EQ(U(target), u"xyz");
  EXPECT_EQ(moved.length(), 0u);
  EXPECT_EQ(moved.getData()[0], 0);
}

// A text built a unit at a time, past several growths of its storage, is the text built at
// once: every unit in place, terminated, and usable by the other members.
TEST(QplString, UnitsAppendedOneByOne) {
  std::u16string expected;
  String built;
  for (int i = 0; i < 5000; ++i) {
    const char16_t unit = static_cast<char16_t>(i % 3 == 0 ? u'a' + i % 26 : 0x00E9 + i % 7);
    built.append(unit);
    expected.push_back(unit);
  }
  EXPECT_EQ(built.length(), expected.size());
  EXPECT_EQ(U(built), expected);
  EXPECT_EQ(built.getData()[built.length()], 0);
  built.append(String(u"!")).append(u'?');
  EXPECT_EQ(U(built), expected + u"!?");
  EXPECT_EQ(built.getData()[built.length()], 0);
}

TEST(QplString, IndexAndRangeFailures) {
  String abc(u"abc");
  String empty;
  EXPECT_EQ(abc[3], 0) << "the terminator";
  ExpectThrows([&] { static_cast<const String&>(abc)[4]; }, 838, "const index past the terminator");
  ExpectThrows([&] { abc[4]; }, 848, "index past the terminator");
  ExpectThrows([&] { empty.find(u'a', 0); }, 651, "unit search in an empty text");
  ExpectThrows([&] { abc.find(u'a', u'\\', 3); }, 678, "escaped search at the end");
  ExpectThrows([&] { String(abc).append(abc, 4); }, 495, "append more than the source holds");
  ExpectThrows([&] { String(abc).erase(0, 0); }, 520, "erase nothing");
  ExpectThrows([&] { String(abc).erase(3); }, 520, "erase from the length");
  ExpectThrows([&] { abc.substr(0, 0); }, 626, "empty substring");
  ExpectThrows([&] { abc.substr(2, 0xFFFFFFFFu); }, 626, "substring with a wrapping count");
  ExpectThrows([&] { abc.substr(3); }, 640, "substring from the length");
  EXPECT_EQ(U(String(abc).append(abc, 0)), u"abc");
}

TEST(QplString, Searches) {
  struct Case {
    const char16_t* text;
    std::function<unsigned(const String&)> search;
    unsigned expected;
    const char* what;
  } cases[] = {
      {u"abc", [](const String& s) { return s.find(String(u"x"), 0); }, String::NPOS, "absent"},
      {u"", [](const String& s) { return s.find(String(u"x"), 0); }, String::NPOS, "in empty text"},
      {u"abc", [](const String& s) { return s.find(String(), 0); }, String::NPOS, "empty pattern"},
      {u"abcbc", [](const String& s) { return s.find(String(u"bc"), 2); }, 3, "from a position"},
      {u"ab", [](const String& s) { return s.find(String(u"abc"), 0); }, String::NPOS, "too long"},
      {u"/abc", [](const String& s) { return s.rfind(u'/'); }, 0, "rfind at 0"},
      {u"abc", [](const String& s) { return s.rfind(u'/'); }, String::NPOS, "rfind absent"},
      {u"a\\]b]", [](const String& s) { return s.find(u']', u'\\', 0); }, 4, "escaped bracket"},
      {u"a\\\\]b", [](const String& s) { return s.find(u']', u'\\', 0); }, 3, "escaped escape"},
      {u"\\]", [](const String& s) { return s.find(u']', u'\\', 1); }, 1, "at pos itself"},
      {u"a\xFF80", [](const String& s) { return s.find('\x80', 0); }, 1, "narrow char sign-extended"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.search(String(c.text)), c.expected) << c.what;
}

TEST(QplString, ReplaceTrimAndEscapes) {
  struct Replace {
    const char16_t *text, *what, *with, *expected;
  } replaces[] = {
      {u"aXbXc", u"X", u"--", u"a--b--c"},
      {u"XX", u"X", u"", u""},
      {u"abc", u"Q", u"z", u"abc"},
      {u"abc", u"", u"z", u"abc"},
      {u"aaaa", u"aa", u"b", u"bb"},
  };
  for (const Replace& r : replaces)
    EXPECT_EQ(U(String::replace(String(r.text), String(r.what), String(r.with))), r.expected) << (const char*)String(r.text).c_str();

  EXPECT_EQ(U(String(u"  a b \t").trim()), u"a b");
  EXPECT_EQ(U(String(u"   ").trim()), u"");
  EXPECT_EQ(U(String(u"\x3000x\x2003").trim()), u"x") << "wide blanks are white space too";

  struct Escape {
    const char16_t *text, *removed;
  } removes[] = {
      {u"a\\[b", u"a[b"},      {u"\\\\", u"\\"},     {u"\\\\\\\\", u"\\\\"},
      {u"a\\\\\\]", u"a\\]"},  {u"trail\\", u"trail"}, {u"plain", u"plain"},
  };
  for (const Escape& e : removes) EXPECT_EQ(U(String(e.text).removeEscapes(u'\\')), e.removed);
  EXPECT_EQ(U(String(u"a[b]").insertEscapes(u'\\', String(u"[]"))), u"a\\[b\\]");
  // Every run of escapes survives the pair.
  for (const char16_t* text : {u"C:\\\\server\\share", u"\\\\\\[", u"{=}"}) {
    String s(text);
    s.insertEscapes(u'\\', String(u"[]{}=\\")).removeEscapes(u'\\');
    EXPECT_EQ(U(s), text);
  }
}

TEST(QplString, CaseMappingIgnoresTheCLocale) {
  EXPECT_EQ(U(String(u"abcÉß").toUpper()), u"ABCÉß");  // one unit for one unit
  EXPECT_EQ(U(String(u"ÀÉÎ Ω").toLower()), u"àéî ω");
}

TEST(QplString, ComparisonsAndConcatenation) {
  EXPECT_EQ(String::compare(String(u"ab"), String(u"abc")), -1);
  EXPECT_EQ(String::compare(String(u"b"), String(u"a")), 1);
  EXPECT_EQ(String::compare(String(u"a"), String(u"a")), 0);
  EXPECT_EQ(String::compare(u"ab", u"abc"), -1);
  EXPECT_EQ(String::compare(u"abd", u"abc"), 1);
  EXPECT_TRUE(String(u"ab") + String(u"cd") == String(u"abcd"));
  EXPECT_TRUE(String(u"x") != String(u"y"));
  EXPECT_TRUE(String(u"plain") == "plain");
  EXPECT_TRUE("plain" == String(u"plain"));
}

TEST(QplString, ConvertToInt) {
  struct Case {
    const char16_t* text;
    bool ok;
    int value;
  } cases[] = {
      {u"42", true, 42},          {u" -7", true, -7},          {u"", true, 0},
      {u"12a", false, 0},         {u"7 ", false, 0},           {u"2147483647", false, 0},
      {u"-2147483648", false, 0}, {u"2147483646", true, 2147483646},
      {u"4294967296", false, 0},  {u"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int value = -1;
    EXPECT_EQ(String::convertToInt(String(c.text), &value), c.ok) << (const char*)String(c.text).c_str();
    EXPECT_EQ(value, c.value) << (const char*)String(c.text).c_str();
  }
}

TEST(QplString, StreamOutputEscapesNonAscii) {
  std::ostringstream out;
  out << String(u"café") << String(u"\x01\x7F");
  EXPECT_EQ(out.str(), std::string("caf\\x00E9\x01\x7F"));
}

TEST(QplString, UnicodeCopiesAndCharStar) {
  char16_t* copy = String::copyUnicodeString(u"xyz");
  EXPECT_EQ(std::u16string(copy), u"xyz");
  String::releaseUnicodeString(copy);
  String::releaseUnicodeString(nullptr);
  EXPECT_EQ(String::createUnicodeString(nullptr), nullptr);

  QPL::CharStar a(const_cast<char*>("text"));
  QPL::CharStar b(a);
  b = b;
  a = QPL::CharStar(const_cast<char*>("other"));
  EXPECT_STREQ(static_cast<const char*>(b), "text");
  EXPECT_STREQ(static_cast<const char*>(a), "other");
}

TEST(QplString, FailuresAreTraced) {
  qtest::TraceCapture capture("ERROR");
  EXPECT_THROW(String(u"a").substr(5), QPL::IndexOutOfBoundsException);
  int value = 0;
  EXPECT_FALSE(String::convertToInt(String(u"12a"), &value));
  EXPECT_TRUE(capture.Has("IndexOutOfBounds occurred, throwing exception"));
  EXPECT_TRUE(capture.Has("Can't convert, buffer is not number: 12a"));
}

}  // namespace
