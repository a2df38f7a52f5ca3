// The page's line grammar: PARAM lines, list lines and their rebuild, jar names.
#include "svcapplet/page_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applet_fixture.h"
#include "svcapplet/values_array.h"

namespace svcapplet_testing {
namespace {

using svcapplet::ParamLine;
using svcapplet::ValuesArray;

TEST(PageFormatTest, ParamLinesAreSplitAtTheirFirstFourQuotes) {
  struct Case {
    std::string line;
    bool parsed;
    ParamLine param;
  };
  const std::vector<Case> cases = {
      {"<PARAM NAME = \"host\" VALUE = \"here\">", true, {"<PARAM NAME =", "host", "here", "\">"}},
      {"   <PARAM NAME=\"a\" VALUE=\"1\" > trailing",
       true,
       {"   <PARAM NAME=", "a", "1", "\" > trailing"}},
      // Inside a script the line carries more quotes; only the first four count.
      {"document.writeln('<PARAM NAME=\"b\" VALUE=\"2\">');\"x\"",
       true,
       {"document.writeln('<PARAM NAME=", "b", "2", "\">');\"x\""}},
      {"<PARAM NAME=\"q\" VALUE=\"say &quot;hi&quot;\">",
       true,
       {"<PARAM NAME=", "q", "say \"hi\"", "\">"}},
      {"<PARAM NAME=\"empty\" VALUE=\"\">", true, {"<PARAM NAME=", "empty", "", "\">"}},
      {"  <!-- <PARAM NAME=\"c\" VALUE=\"3\"> -->", false, {}},
      {"<PARAM NAME=\"d\" VALUE=3>", false, {}},      // two quotes only
      {"<param name=\"e\" value=\"4\">", false, {}},  // exact case
      {"NAME=\"f\" VALUE=\"5\"", false, {}},          // no "PARAM NAME"
      {"", false, {}},
  };
  for (const Case& c : cases) {
    ParamLine param;
    ASSERT_EQ(svcapplet::ParseParamLine(c.line, &param), c.parsed) << c.line;
    if (!c.parsed) continue;
    EXPECT_EQ(param.prefix, c.param.prefix) << c.line;
    EXPECT_EQ(param.name, c.param.name) << c.line;
    EXPECT_EQ(param.value, c.param.value) << c.line;
    EXPECT_EQ(param.suffix, c.param.suffix) << c.line;
  }
}

TEST(PageFormatTest, WrittenValuesKeepTheirQuotesAndReadBack) {
  EXPECT_EQ(svcapplet::FormatParamLine("<PARAM NAME =", "host", "a\"b", "\" >"),
            "<PARAM NAME = \"host\" VALUE=\"a&quot;b\" >");
  // Other characters go as they stand.
  EXPECT_EQ(svcapplet::FormatParamLine("<PARAM NAME=", "u", "<&>'", "\">"),
            "<PARAM NAME= \"u\" VALUE=\"<&>'\">");
  // A line break in a value is written as its character reference: the line stays one.
  EXPECT_EQ(svcapplet::FormatParamLine("<PARAM NAME=", "host", "a\nX=1\r", "\">"),
            "<PARAM NAME= \"host\" VALUE=\"a&#10;X=1&#13;\">");
  for (const std::string& value : std::vector<std::string>{
           "\"", "a\"b\"c", "\"\"", "plain", "&quot;", "a\nX=1", "a\rb", "\r\n\"", "&#10;"}) {
    SCOPED_TRACE(value);
    const std::string line = svcapplet::FormatParamLine("<PARAM NAME=", "n", value, "\">");
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    ParamLine back;
    ASSERT_TRUE(svcapplet::ParseParamLine(line, &back));
    EXPECT_EQ(back.value, value == "&quot;" ? "\"" : value == "&#10;" ? "\n" : value);
  }
  // Before any PARAM line the form is a PARAM line of its own.
  svcapplet::ParamForm form;
  EXPECT_EQ(form.Format("n", "v\""), "<PARAM NAME=\"n\" VALUE=\"v&quot;\">");
  ParamLine param;
  ASSERT_TRUE(svcapplet::ParseParamLine("  <PARAM NAME = \"x\" VALUE = \"y\" >", &param));
  form.Take(param);
  EXPECT_EQ(form.Format("n", "v"), "  <PARAM NAME = \"n\" VALUE=\"v\" >");
}

class ValuesArrayTest : public AppletCase {};

TEST_F(ValuesArrayTest, ParsesListLines) {
  struct Case {
    std::string line;
    std::vector<std::string> entries;
    std::string start;
    std::string end;
  };
  const std::vector<Case> cases = {
      {"<PARAM NAME = CACHE_ARCHIVE VALUE = \"a.jar, b.jar 1.0.0.2,c.jar\">",
       {"a.jar", "b.jar", "c.jar"},
       "<PARAM NAME = CACHE_ARCHIVE VALUE = \"",
       "\">"},
      // A closing quote followed by blanks before the bracket stays out of the last entry.
      {"<PARAM NAME = CACHE_VERSION VALUE = \"1.0.0.1, 2.0.0.1\" >   ",
       {"1.0.0.1", "2.0.0.1"},
       "<PARAM NAME = CACHE_VERSION VALUE = \"",
       "\" >"},
      {"VALUE=\"a.jar\"", {"a.jar"}, "VALUE=\"", "\""},
      // Commas in a row are one separator; a blank entry stays as an empty one.
      {"VALUE=\"a.jar,,b.jar, ,c.jar\">", {"a.jar", "b.jar", "", "c.jar"}, "VALUE=\"", "\">"},
      {"VALUE=\"\">", {}, "VALUE=\"", "\">"},
      // A bracket inside an entry keeps what comes before the character ahead of it.
      {"VALUE=\"a.jar, bb>x, c.jar\"", {"a.jar", "b", "c.jar"}, "VALUE=\"", "\""},
      // Nothing left before a bracket ends the list.
      {"VALUE=\"a.jar, >x, c.jar\"", {"a.jar"}, "VALUE=\"", "\""},
  };
  for (const Case& c : cases) {
    ValuesArray list;
    ASSERT_TRUE(list.ParseLine(&c.line)) << c.line;
    EXPECT_EQ(list.Entries(), c.entries) << c.line;
    EXPECT_EQ(list.StartSection, c.start) << c.line;
    EXPECT_EQ(list.EndSection, c.end) << c.line;
  }
  EXPECT_TRUE(Logged("CYLQHTMLObj::ValuesArray::ParseLine found (b.jar 1.0.0.2) remove blank.\n"));
  EXPECT_TRUE(Logged("CYLQHTMLObj::ValuesArray::ParseLine now   (b.jar)\n"));
  EXPECT_TRUE(Logged("CYLQHTMLObj::ValuesArray::ParseLine added (c.jar)\n"));
  EXPECT_TRUE(
      Logged("CYLQHTMLObj::ValuesArray::ParseLine StartSection[VALUE=\"], EndSection[\"]\n"));
}

TEST_F(ValuesArrayTest, RefusesLinesWithoutAQuotedValue) {
  ValuesArray list;
  std::string good = "VALUE=\"a.jar\"";
  ASSERT_TRUE(list.ParseLine(&good));
  for (const std::string& bad :
       std::vector<std::string>{"CACHE_ARCHIVE a.jar", "\"a.jar\" VALUE=a.jar", "value=\"a\""}) {
    EXPECT_FALSE(list.ParseLine(&bad)) << bad;
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.StartSection.empty() && list.EndSection.empty());
  }
  EXPECT_FALSE(list.ParseLine(nullptr));
  EXPECT_TRUE(Logged("ERROR - NULL input - returning FALSE\n"));
  EXPECT_TRUE(Logged("ERROR - invalid input[CACHE_ARCHIVE a.jar] - returning FALSE\n"));
  std::string line;
  EXPECT_FALSE(list.GetAsLine(&line));
  EXPECT_TRUE(line.empty());
  EXPECT_TRUE(Logged("GetAsLine ERROR - opening/closing section not defined"));
}

TEST_F(ValuesArrayTest, RebuildsTheLineAndFindsEntries) {
  const std::string line = "  <PARAM NAME = CACHE_ARCHIVE VALUE = \"a.jar, B.jar 1.0,c.jar\" >";
  ValuesArray list;
  ASSERT_TRUE(list.ParseLine(&line));
  std::string rebuilt;
  ASSERT_TRUE(list.GetAsLine(&rebuilt));
  EXPECT_EQ(rebuilt, "  <PARAM NAME = CACHE_ARCHIVE VALUE = \"a.jar, B.jar, c.jar\" >");
  ValuesArray again;
  ASSERT_TRUE(again.ParseLine(&rebuilt));
  EXPECT_EQ(again.Entries(), list.Entries());
  EXPECT_EQ(list.Find("b.jar", 0, true), 1);
  EXPECT_EQ(list.Find("b.jar", 0, false), -1);
  EXPECT_EQ(list.Find("B.jar", 2, false), -1);
  EXPECT_EQ(list.Find("C.JAR", 1, true), 2);
  EXPECT_TRUE(list.Contains("A.JAR"));
  EXPECT_FALSE(list.Contains("d.jar"));
  // The list has a cap.
  ValuesArray full;
  for (size_t i = 0; i < svcapplet::kValuesCap; ++i) ASSERT_TRUE(full.Add("x"));
  EXPECT_FALSE(full.Add("y"));
  EXPECT_EQ(full.size(), svcapplet::kValuesCap);
}

TEST(PageFormatTest, JarNamesEndAtTheirFirstExtension) {
  EXPECT_EQ(svcapplet::JarExtension("a.zip b.jar"), 7u);  // ".jar" is looked for first
  EXPECT_EQ(svcapplet::JarExtension("keys.jks"), 4u);
  EXPECT_EQ(svcapplet::JarExtension("a.JAR"), std::string::npos);
  struct Case {
    std::string line;
    bool jar;
    std::string name;
    std::string version;
  };
  const std::vector<Case> cases = {
      {"  a.jar 1.0.0.1  ", true, "a.jar", "1.0.0.1"},
      {"b.zip", true, "b.zip", ""},
      {"c.jks,2.0", true, "c.jks", "2.0"},
      {"d.jar1.0", true, "d.jar", ".0"},  // one character after the extension is skipped
      {"readme.txt 1.0", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, version;
    ASSERT_EQ(svcapplet::ParseInfLine(c.line, &name, &version), c.jar) << c.line;
    if (!c.jar) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(version, c.version) << c.line;
  }
}

}  // namespace
}  // namespace svcapplet_testing
