// newwatch's and alterwatch's pieces: the pairs and their checks, the definition row and
// its statements, the access-list rows and the rewrite of a definition file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qclsituation/access_list.h"
#include "qclsituation/definition_file.h"
#include "qclsituation/properties.h"
#include "qclsituation/situation_row.h"

namespace {

using namespace qcl::situation;

const std::vector<std::string> kDestinations = {"1", "2", "10"};

PropertyCheck Check(const std::vector<Property>& pairs, Editor editor = Editor::kNewwatch) {
  return CheckProperties(pairs, editor, kDestinations);
}

TEST(SituationProperties, ReadStopsAtTheFirstEntryWithoutEquals) {
  const char* entries[] = {"cmd", "newwatch", "desc=a=b", "Interval=/001500", "=x", "-s", "N=1"};
  const auto pairs = ReadProperties(7, const_cast<char**>(entries), 2);
  ASSERT_EQ(3u, pairs.size());
  EXPECT_EQ("DESC", pairs[0].name);
  EXPECT_EQ("a=b", pairs[0].value);
  EXPECT_EQ("INTERVAL", pairs[1].name);
  EXPECT_EQ("", pairs[2].name);
  EXPECT_EQ(2u, CountProperties(pairs));
}

TEST(SituationProperties, ValuesAndFaults) {
  struct Case {
    Property pair;
    Editor editor;
    int code;
    std::vector<Assignment> columns;
  } cases[] = {
      {{"INTERVAL", "/001500"},
       Editor::kNewwatch,
       0,
       {{"REEV_DAYS", "0"}, {"REEV_TIME", "001500"}}},
      {{"INTERVAL", "999/235959"},
       Editor::kNewwatch,
       0,
       {{"REEV_DAYS", "999"}, {"REEV_TIME", "235959"}}},
      {{"INTERVAL", "1/240000"}, Editor::kNewwatch, 16, {}},
      {{"INTERVAL", "1/236000"}, Editor::kNewwatch, 16, {}},
      {{"INTERVAL", "1234/000000"}, Editor::kNewwatch, 16, {}},
      {{"INTERVAL", "1/00000"}, Editor::kNewwatch, 16, {}},
      {{"INTERVAL", "x/000000"}, Editor::kNewwatch, 16, {}},
      {{"INTERVAL", "000100"}, Editor::kNewwatch, 16, {}},
      {{"RUNONSTART", "Yes"}, Editor::kNewwatch, 0, {{"AUTOSTART", "*YES"}}},
      {{"RUNONSTART", "NO"}, Editor::kAlterwatch, 0, {{"AUTOSTART", "*NO"}}},
      {{"RUNONSTART", "maybe"}, Editor::kNewwatch, 24, {}},
      {{"RUNONSTART", ""}, Editor::kNewwatch, 24, {}},
      {{"ACTION", ""}, Editor::kNewwatch, 0, {{"CMD", "*NONE"}}},
      {{"ACTION", "df -h"}, Editor::kNewwatch, 0, {{"CMD", "df -h"}}},
      {{"FORMULA", ""}, Editor::kAlterwatch, 22, {}},
      {{"DESCRIPTION", "a \"b\" <c>"}, Editor::kNewwatch, 0, {{"TEXT", "a \"b\" <c>"}}},
      {{"ADVICE", "x"}, Editor::kNewwatch, 0, {{"ADVISE", "x"}}},
      {{"DESC", std::string(2048, 'x')}, Editor::kNewwatch, 0, {{"TEXT", std::string(2048, 'x')}}},
      {{"DESC", std::string(2049, 'x')}, Editor::kNewwatch, 23, {}},
      {{"ADVICE", "not \xff UTF-8"}, Editor::kAlterwatch, 23, {}},
      {{"COLOUR", "red"}, Editor::kNewwatch, 19, {}},
      {{"", "x"}, Editor::kNewwatch, 19, {}},
      {{"SITINFO", "TDST=10,2"}, Editor::kNewwatch, 0, {{"SITINFO", "TDST=10,2;"}}},
      {{"SITINFO", "SEV=Bad"}, Editor::kNewwatch, 27, {}},
      {{"SITINFO", "TFWD=Q"}, Editor::kNewwatch, 28, {}},
      {{"SITINFO", "TDST=99"}, Editor::kNewwatch, 29, {}},
      {{"SITINFO", "COUNT=x"}, Editor::kAlterwatch, 31, {}},
      {{"SITINFO", "COLOUR=red"}, Editor::kNewwatch, 32, {}},
      {{"SITINFO", "COLOUR=red"}, Editor::kAlterwatch, 26, {}},
  };
  for (const Case& c : cases) {
    const PropertyCheck check = Check({c.pair}, c.editor);
    EXPECT_EQ(c.code, check.errorCode) << c.pair.name << "=" << c.pair.value.substr(0, 20);
    if (c.code == 0) {
      EXPECT_EQ(c.columns, check.columns) << c.pair.name;
    } else {
      EXPECT_FALSE(check.trace.empty());
    }
  }
}

TEST(SituationProperties, DistributionPerEditor) {
  const PropertyCheck blank = Check({{"DISTRIBUTION", " \t "}});
  EXPECT_TRUE(blank.distributionGiven);
  EXPECT_FALSE(blank.distribution.has_value());
  EXPECT_FALSE(blank.otherProperties);
  const PropertyCheck kept = Check({{"DISTRIBUTION", " \t "}}, Editor::kAlterwatch);
  EXPECT_EQ(" \t ", kept.distribution.value_or("none"));
  const PropertyCheck both = Check({{"DESC", "d"}, {"DISTRIBUTION", "a,b"}}, Editor::kAlterwatch);
  EXPECT_TRUE(both.otherProperties);
  EXPECT_EQ((std::vector<Assignment>{{"TEXT", "d"}, {"DISTRIBUTION", "a,b"}}), both.elements);
}

// Ten pairs: each one counts, in order, none is dropped.
TEST(SituationProperties, EveryPairIsUsed) {
  const std::vector<Property> pairs = {
      {"DESC", "a"},        {"FORMULA", "b"}, {"INTERVAL", "2/000030"},   {"RUNONSTART", "yes"},
      {"ADVICE", "c"},      {"ACTION", "d"},  {"SITINFO", "SEV=Warning"}, {"DISTRIBUTION", "x"},
      {"DESCRIPTION", "e"}, {"ADVICE", "f"}};
  const PropertyCheck check = Check(pairs);
  ASSERT_EQ(0, check.errorCode) << check.trace;
  EXPECT_EQ((std::vector<Assignment>{{"TEXT", "a"},
                                     {"PDT", "b"},
                                     {"REEV_DAYS", "2"},
                                     {"REEV_TIME", "000030"},
                                     {"AUTOSTART", "*YES"},
                                     {"ADVISE", "c"},
                                     {"CMD", "d"},
                                     {"SITINFO", "SEV=Warning;"},
                                     {"TEXT", "e"},
                                     {"ADVISE", "f"}}),
            check.columns);
  EXPECT_EQ("x", check.distribution.value_or(""));
  std::vector<Property> faulty = pairs;
  faulty.push_back({"BOGUS", "1"});
  EXPECT_EQ(19, Check(faulty).errorCode);
}

TEST(SituationRow, FromFileAndBase) {
  const std::vector<Element> elements = {
      {"SITNAME", "S"},  {"CMD", ""},           {"SENDMSGQ", ""},   {"REEV_DAYS", ""},
      {"REEV_TIME", ""}, {"DISTRIBUTION", "a"}, {"SITINFO", "raw"}, {"LSTUSRPRF", "someone"},
      {"TEXT", ""}};
  std::optional<std::string> distribution;
  const Row fromFile = RowFromElements(elements, true, "SEV=Warning;", &distribution);
  EXPECT_EQ((Row{{"SITNAME", "S"},
                 {"CMD", "*NONE"},
                 {"SENDMSGQ", "*NONE"},
                 {"REEV_DAYS", "0"},
                 {"REEV_TIME", "001500"},
                 {"SITINFO", "SEV=Warning;"},
                 {"LSTUSRPRF", "&QIBUSER"},
                 {"TEXT", ""},
                 {"QIBCLASSID", "5140"}}),
            fromFile);
  EXPECT_EQ("a", distribution.value_or(""));
  const Row fromBase =
      RowFromElements({{"SITINFO", "raw"}, {"QIBCLASSID", "x"}}, false, "", nullptr);
  EXPECT_EQ((Row{{"SITINFO", "raw"}, {"QIBCLASSID", "5140"}, {"LSTUSRPRF", "&QIBUSER"}}), fromBase);

  Row row = {{"SITNAME", "Base"}, {"TEXT", "old"}, {"REEV_DAYS", "3"}, {"LSTUSRPRF", "x"}};
  ApplyProperties(&row, {{"TEXT", "new"}, {"REEV_DAYS", "2"}, {"PDT", "f"}, {"REEV_TIME", "1"}},
                  "Copy");
  EXPECT_EQ(
      (Row{{"SITNAME", "Copy"}, {"TEXT", "new"}, {"REEV_DAYS", "2"}, {"LSTUSRPRF", "&QIBUSER"}}),
      row);
}

TEST(SituationRow, Statements) {
  const Row row = {{"SITNAME", "A\"B"}, {"TEXT", "x]]>y"}, {"LSTUSRPRF", "&QIBUSER"}, {"PDT", "p"}};
  EXPECT_EQ(
      "<![CDATA[INSERT INTO Y7SRV.TSITDESC(SITNAME ,TEXT ,LSTUSRPRF ,PDT) VALUES (\"A\"\"B\" "
      ",N\"x]]]]><![CDATA[>y\" ,\"&QIBUSER\" ,N\"p\")]]>",
      SituationInsert(row).value_or("none"));
  EXPECT_EQ(
      "<![CDATA[UPDATE Y7SRV.TSITDESC SET TEXT=N\"d\" , REEV_DAYS=\"2\" ,REEV_TIME=\"000030\" , "
      "CMD=N\"a&b\"  WHERE SYSTEM.PARMA('QIBUSER','&QIBUSER',10) AND SYSTEM.PARMA('QIBCLASSID', "
      "'5140', 4) AND SITNAME='O''B']]>",
      SituationUpdate({{"TEXT", "d"}, {"REEV_DAYS", "2"}, {"REEV_TIME", "000030"}, {"CMD", "a&b"}},
                      "O'B")
          .value_or("none"));
  EXPECT_FALSE(SituationInsert({{"TEXT", "bell\a"}}).has_value());
}

TEST(SituationAccessList, TargetsTemplatesAndInserts) {
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Targets("a, ,b"));
  EXPECT_EQ((std::vector<std::string>{"a b", "c"}), Targets(" a b ,,\tc\t,"));
  EXPECT_TRUE(Targets("  ").empty());
  EXPECT_EQ(
      "INSERT INTO Y7SRV.TOBJACCL(ACTIVATION ,HUB ,LOCFLAG ,LSTDATE ,LSTRELEASE ,LSTUSRPRF ,NETID "
      ",NODEL ,OBJCLASS ,OBJECTLOCK ,OBJNAME ,QIBCLASSID) VALUES (\"\" ,\"Y\" ,\"\" ,\"\" ,\"\" "
      ",\"&QIBUSER\" ,\"\" ,\"n&amp;&lt;\"\"&gt;\" ,\"5140\" ,\"\" ,\"S]]&gt;'\" ,\"5535\")",
      AccessInsert(DefaultTemplate("S]]>'"), "n&<\">").value_or("none"));

  auto row = [](const std::string& objclass, const std::string& node) {
    TaggedRow columns;
    for (const std::string& name : kAccessColumns)
      columns.emplace_back(name, name == "OBJCLASS"     ? objclass
                                 : name == "NODEL"      ? node
                                 : name == "QIBCLASSID" ? "1"
                                 : name == "LSTUSRPRF"  ? "who"
                                                        : name);
    return columns;
  };
  EXPECT_FALSE(TemplateFromRows({}).has_value());
  EXPECT_FALSE(TemplateFromRows({row("5141", "a"), row("", "b")}).has_value());
  TaggedRow shortRow = row("5140", "s");
  shortRow.pop_back();
  const auto found = TemplateFromRows({row("5141", "a"), shortRow, row("5140", "c")});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((AccessTemplate{"ACTIVATION", "HUB", "LOCFLAG", "LSTDATE", "LSTRELEASE", "&QIBUSER",
                            "NETID", "c", "5140", "OBJECTLOCK", "OBJNAME", "5535"}),
            *found);
}

TEST(SituationFile, RewriteKeepsTheOrderAndEscapes) {
  DefinitionCheck check;
  check.elements = {{"SITNAME", "S<1>"}, {"TEXT", "old"},       {"HUB", ""},
                    {"TEXT", "second"},  {"DISTRIBUTION", "a"}, {"SITINFO", ""}};
  EXPECT_EQ(
      "<TABLE><ROW><SITNAME>S&lt;1&gt;</SITNAME><TEXT><![CDATA[n]]]]><![CDATA[>&]]></TEXT>"
      "<HUB></HUB><TEXT><![CDATA[second]]></TEXT><DISTRIBUTION>b&amp;c</DISTRIBUTION>"
      "<SITINFO></SITINFO></ROW></TABLE>",
      RewrittenDefinition(check, {{"TEXT", "n]]>&"}, {"DISTRIBUTION", "b&c"}, {"PDT", "x"}}));
}

}  // namespace
