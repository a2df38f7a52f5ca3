// Object-list files and the small text helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qclcore/text_utilities.h"
#include "qtest/test_directory.h"

namespace {

using Texts = std::vector<std::string>;

TEST(ObjectList, ValidNamesAndErrors) {
  // Results 0, 6 and 9 stand for at least one valid name, none in an existing file, and no file.
  // An invalid line among valid ones adds an error but leaves the result at 0.
  const std::string root = qtest::FreshDirectory("objectlist");
  setenv("QCLFILEPATH", root.c_str(), 1);
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // getObjectList runs.
  std::ofstream(root + "/qclnewwatchVld.xml")
      << "<Commands><Command Name=\"newwatch\"><name Short=\"-n\" ValidationRegExp=\"[A-Za-z_]\"/>"
         "</Command></Commands>";
  struct Case {
    const char* name;
    const char* text;  // null: no file
    int result;
    Texts names;
    Texts errors;
  };
  const std::string forty(40, 'q');
  // Case holds a bare pointer, so this string needs a name that lives as long as the table;
  // c_str() of a temporary would dangle.
  const std::string fortyLine = forty + "\n";
  const Case cases[] = {
      {"a blank line, a name twice, an invalid line",
       "Sit_B\n\n  Sit_A \t\r\nSit_B\nbad name\n",
       0,
       {"Sit_A", "Sit_B"},
       {"bad name::Not a valid object name"}},
      {"40 characters cut to 32", fortyLine.c_str(), 0, {forty.substr(0, 32)}, {}},
      {"only invalid names",
       "1x\na b\n",
       6,
       {},
       {"1x::Not a valid object name", "a b::Not a valid object name"}},
      {"an empty file", "", 6, {}, {"File :" + root + "/list.txt is empty"}},
      {"a missing file", nullptr, 9, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = root + "/list.txt";
    // Without this the missing-file case would still find the list of the case before it.
    std::filesystem::remove(file);
    // Binary mode keeps the \r\n exactly as written. An empty text still creates a file, which
    // gives 6, not 9.
    if (c.text != nullptr) std::ofstream(file, std::ios::binary) << c.text;
    // The entry already present must stay in front: new names are added after it, sorted among
    // themselves and once each. Sit_B, Sit_A, Sit_B gives kept, Sit_A, Sit_B, although "kept"
    // would sort last.
    Texts names = {"kept"}, errors;
    EXPECT_EQ(getObjectList(file.c_str(), &names, &errors, "NewWatch", "name"), c.result);
    Texts expected = {"kept"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(errors, c.errors);
  }
}

// The helpers take the address of a heap pointer and may leave a different one there, since the
// text can grow. So they get a strdup copy, and whatever pointer comes back is read and then
// freed.
std::string Converted(const std::string& text, int mode, bool quotes) {
  char* owned = strdup(text.c_str());
  if (quotes)
    escapeDoubleQuotes(&owned, mode);
  else
    convertSpecialChars(&owned, mode);
  std::string out = owned;
  std::free(owned);
  return out;
}

TEST(TextHelpers, TrimConvertAndEscape) {
  char blanks[] = " \t\r\n\v\f ";
  // The helper wants a char**, which an array cannot supply, so a separate pointer is passed and
  // read back afterwards.
  char* text = blanks;
  trimTheString(&text);
  EXPECT_STREQ(text, "");
  char padded[] = "  a b \n";
  text = padded;
  trimTheString(&text);
  EXPECT_STREQ(text, "a b");

  // Mode 0 writes a double quote as two references, mode 1 as one, and mode 2 drops it.
  EXPECT_EQ(Converted("<a href='x'>\"&\"</a>", 0, false),
            "&lt;a href=&apos;x&apos;&gt;&quot;&quot;&amp;&quot;&quot;&lt;/a&gt;");
  EXPECT_EQ(Converted("say \"hi\"", 1, false), "say &quot;hi&quot;");
  EXPECT_EQ(Converted("say \"hi\"", 2, false), "say hi");
  EXPECT_EQ(Converted("a \"b\" \"\"", 0, true), "a \"\"b\"\" \"\"\"\"");
  EXPECT_EQ(Converted("a \"b\"", 1, true), "a \"b\"");
  // Each & grows to the five characters of &amp;, so 5000 become 25000.
  const std::string longText(5000, '&');
  EXPECT_EQ(Converted(longText, 0, false).size(), 5000u * 5);  // no working-text limit
}

}  // namespace
