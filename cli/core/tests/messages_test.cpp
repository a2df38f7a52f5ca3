// Catalogues found through the locale's fallbacks, the process ending with 9 or 8, and a
// message's paragraphs with their variables and markup, printed and returned.
#include "qclcore/messages.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_tree.h"

namespace {

using qcltest::CatalogueTree;
using qcltest::Have;
using qcltest::Output;
using qcltest::Printed;

std::string Catalogue(const std::string& text) {
  return "<Messages><Message ID=\"QCLTST001I\"><MsgText>" + text +
         "</MsgText></Message></Messages>";
}

std::string Returned(const char* id, std::vector<const char*> parameters,
                     const char* file = nullptr) {
  std::unique_ptr<char, decltype(&std::free)> text(
      displayMsg(id, parameters.empty() ? nullptr : const_cast<char**>(parameters.data()), file, 0,
                 static_cast<int>(parameters.size()), 0),
      &std::free);
  return text ? std::string(text.get()) : std::string("(null)");
}

TEST(Catalogues, TheLocaleItsParentAndEnUsAreTriedInTurn) {
  struct Case {
    const char* name;
    std::vector<const char*> directories;  // each holds a catalogue naming its directory
    const char* found;
  };
  const Case cases[] = {
      {"own directory first", {"de_CH", "de", "en_US"}, "de_CH"},
      {"then the parent locale's", {"de", "en_US"}, "de"},
      {"then en_US", {"en_US", "fr"}, "en_US"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueTree tree("de_CH");
    for (const char* directory : c.directories)
      tree.Write(directory, "qclcliErr.xml", Catalogue(directory));
    EXPECT_EQ(Returned("001I", {}), c.found);
    EXPECT_EQ(Returned("001I", {}, ""), c.found);  // empty name: the common catalogue
  }
}

TEST(Catalogues, TheProcessEndsWhenNoCatalogueCanBeUsed) {
  struct Case {
    const char* name;
    const char* directory;  // null: no catalogue at all
    const char* text;
    int status;
  };
  const Case cases[] = {
      {"found nowhere", nullptr, "", 9},
      {"only under another locale", "fr_FR", "<Messages/>", 9},
      {"empty file", "en_US", "", 8},
      {"not well-formed", "en_US", "<Messages><Message ID=\"x\">", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueTree tree("de_CH");
    if (c.directory != nullptr) tree.Write(c.directory, "qclcliErr.xml", c.text);
    EXPECT_EXIT(displayMsg("001I", nullptr, nullptr, 1, 0, 1), testing::ExitedWithCode(c.status),
                "");
  }
}

TEST(Catalogues, BlanksOnlyHoldNoMessage) {
  CatalogueTree tree;
  tree.Write("en_US", "qclcliErr.xml", "  \n\t \n");
  EXPECT_EQ(Printed([] { EXPECT_EQ(displayMsg("001I", nullptr, nullptr, 1, 0, 1), nullptr); }), "");
  EXPECT_EQ(Returned("001I", {}), "(null)");
}

TEST(Messages, ParagraphsVariablesAndMarkup) {
  struct Case {
    const char* name;
    const char* message;  // the Message element's content
    std::vector<const char*> parameters;
    const char* printed;  // with the newline indicator 1
    const char* returned;
  };
  const Case cases[] = {
      {"two paragraphs",
       "<MsgText>First one.</MsgText><MsgText>Second one.</MsgText>",
       {},
       "\nFirst one.\n\nSecond one.\n",
       "Second one."},
      {"paragraphs of p elements",
       "<Explanation><p>Why it <i>failed</i>.</p></Explanation>",
       {},
       "\nWhy it <i>failed</i>.\n",
       "Why it <i>failed</i>."},
      {"index 1 with two words",
       "<MsgText>Node <Variable index=\"1\">node name</Variable> of <Variable "
       "index=\"0\">x</Variable>.</MsgText>",
       {"hubA", "agent7"},
       "\nNode agent7 name of hubA.\n",
       "Node agent7 name of hubA."},
      {"index in braces",
       "<MsgText>[<Variable format=\"{0}\">v</Variable>]</MsgText>",
       {"p0"},
       "\n[p0]\n",
       "[p0]"},
      {"index not made of digits",
       "<MsgText>[<Variable index=\"x1\">v</Variable>]</MsgText>",
       {"p0"},
       "\n[ ]\n",
       "[ ]"},
      {"index beyond the parameters",
       "<MsgText>[<Variable index=\"3\">v</Variable>]</MsgText>",
       {"p0"},
       "\n[ ]\n",
       "[ ]"},
      {"three variables, one parameter",
       "<MsgText><Variable index=\"0\">a</Variable>,<Variable index=\"1\">b</Variable>,"
       "<Variable index=\"2\">c</Variable></MsgText>",
       {"one"},
       "\none,<Variable index=\"1\">b</Variable>,<Variable index=\"2\">c</Variable>\n",
       "one,<Variable index=\"1\">b</Variable>,<Variable index=\"2\">c</Variable>"},
      {"the count runs over paragraphs",
       "<MsgText><Variable index=\"0\">a</Variable></MsgText><MsgText><Variable "
       "index=\"1\">b</Variable></MsgText>",
       {"one"},
       "\none\n\n<Variable index=\"1\">b</Variable>\n",
       "<Variable index=\"1\">b</Variable>"},
      {"BR, br and TAB",
       "<MsgText>a<BR/>b<br/>c<TAB/>d<tab/>e</MsgText>",
       {},
       "\na\nb\nc\td\te\n",
       "a\nb\nc\td\te"},
      {"MsgText attributes dropped",
       "<MsgText lang=\"en\" id=\"7\">plain</MsgText>",
       {},
       "\nplain\n",
       "plain"},
      {"an empty paragraph is skipped",
       "<MsgText></MsgText><MsgText>only</MsgText>",
       {},
       "\nonly\n",
       "only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CatalogueTree tree;
    tree.Messages("qcltestErr.xml",
                  std::string("<Message ID=\"QCLTST007E\">") + c.message + "</Message>");
    char** parameters = c.parameters.empty() ? nullptr : const_cast<char**>(c.parameters.data());
    const int count = static_cast<int>(c.parameters.size());
    EXPECT_EQ(Printed([&] { displayMsg("007E", parameters, "qcltestErr.xml", 1, count, 1); }),
              c.printed);
    std::string withoutNewline = c.printed;
    withoutNewline.pop_back();
    EXPECT_EQ(Printed([&] { displayMsg("007E", parameters, "qcltestErr.xml", 1, count, 0); }),
              withoutNewline);
    std::string returned;
    EXPECT_EQ(Printed([&] { returned = Returned("007E", c.parameters, "qcltestErr.xml"); }), "");
    EXPECT_EQ(returned, c.returned);
  }
}

TEST(Messages, ShortIdsMatchPositionsSevenToTenWholeIdsMatchExactly) {
  CatalogueTree tree;
  tree.Messages("qclcliErr.xml",
                "<Message ID=\"KQCABC003I\"><MsgText>three</MsgText></Message>"
                "<Message ID=\"ZZZZZZ004I\"><MsgText>four</MsgText></Message>"
                "<Message ID=\"QCLXYZ004I\"><MsgText>second four</MsgText></Message>"
                "<Message ID=\"004I\"><MsgText>bare</MsgText></Message>"
                "<Notice ID=\"QCLXYZ005I\"><MsgText>not a message</MsgText></Notice>");
  EXPECT_EQ(Returned("004I", {}), "four");
  EXPECT_EQ(Returned("005I", {}), "(null)");
  EXPECT_EQ(Printed([] { displayCliXmlMsg("QCLXYZ004I", nullptr, nullptr, 0); }),
            "\nsecond four\n");
  EXPECT_EQ(Printed([] { displayCliXmlMsg("004I", nullptr, nullptr, 0); }), "\nbare\n");
  EXPECT_EQ(Printed([] { displayCliXmlMsg("QCLXYZ004", nullptr, nullptr, 0); }), "");
}

TEST(Messages, LongTextsAndParametersStayWhole) {
  CatalogueTree tree;
  const std::string paragraph(5000, 'p');
  tree.Messages("qclcliErr.xml", "<Message ID=\"QCLTST001I\"><MsgText>" + paragraph +
                                     "<Variable index=\"0\">v</Variable></MsgText></Message>");
  const std::string parameter(3000, 'q');
  std::unique_ptr<char, decltype(&std::free)> text(
      displayMsg("001I", const_cast<char**>(std::vector<const char*>{parameter.c_str()}.data()),
                 nullptr, 0, 1, 0),
      &std::free);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text.get()), paragraph + parameter);
}

TEST(Messages, TranslateWhitsSpaceWorksInPlaceAndCopies) {
  char text[] = "a<BR/>b<TAB/>c<br/><tab/>";
  char out[sizeof text];
  EXPECT_EQ(translateWhitsSpace(text, out), 0);
  EXPECT_STREQ(text, "a\nb\tc\n\t");
  EXPECT_STREQ(out, "a\nb\tc\n\t");
}

TEST(Messages, FillWithCdataRewritesOnlyTheNamedElements) {
  const char16_t* text =
      u"<Copyright>(c) <b>x</b></Copyright><!-- START NON-TRANSLATABLE --><MsgText lang=\"en\">"
      u"a <BR/></MsgText><!-- END NON-TRANSLATABLE --><p>b</p><Other>c</Other>";
  char* out = nullptr;
  ASSERT_EQ(fillWithCDATA(text, &out), 0);
  EXPECT_STREQ(
      out,
      "<Copyright><![CDATA[(c) <b>x</b>]]></Copyright><MsgText><![CDATA[a <BR/>]]></MsgText>"
      "<p><![CDATA[b]]></p><Other>c</Other>");
  std::free(out);
  EXPECT_EQ(fillWithCDATA(nullptr, &out), 1);
}

}  // namespace

namespace {

// What a command prints when the console's code page is codepage (a converter name, or
// one that no converter has: then the process has no locale object).
std::string RunTool(const qcltest::CatalogueTree& tree, const std::string& codepage,
                    const std::string& locale) {
  const std::string command = "QCLFILEPATH='" + tree.root() + "' QCL_TOOL_CODEPAGE=" + codepage +
                              " QCL_TOOL_LOCALE=" + locale + " " + QCL_TOOL +
                              " message qcltestErr.xml 001I 2>/dev/null";
  return Output(command);
}

TEST(ConsoleBytes, PrintedTextEqualsUconvOfTheCatalogueText) {
  if (!Have("uconv")) FAIL() << "uconv (icu-devtools) is needed to compare the console bytes";
  struct Case {
    const char* codepage;
    const char* locale;
    const char* uconvTarget;
    const char* text;
  };
  const Case cases[] = {
      {"ibm-850", "de_DE", "ibm-850",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xc3\x98 \xc2\xa5 \xc3\xa9"},
      {"ibm-943", "ja_JP", "ibm-932",
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xef\xbd\xb1\xef\xbd\xb2 a\\b"},  // 943 has no
                                                                               // backslash
      {"no-such-converter", "de_DE", "ibm-437",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xc2\xa5 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    qcltest::CatalogueTree tree;
    const std::string catalogue = std::string("<Messages><Message ID=\"QCLTST001I\"><MsgText>") +
                                  c.text + "</MsgText></Message></Messages>";
    // The locale's own directory, and without a locale object en_US.
    tree.Write(c.locale, "qcltestErr.xml", catalogue);
    tree.Write("en_US", "qcltestErr.xml", catalogue);
    const std::string plain = tree.root() + "/plain.txt";
    std::ofstream(plain, std::ios::binary) << "\n" << c.text << "\n";
    const std::string expected =
        Output(std::string("uconv -f utf-8 -t ") + c.uconvTarget + " '" + plain + "'");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(RunTool(tree, c.codepage, c.locale), expected);
  }
}

}  // namespace

namespace {

TEST(ConsoleBytes, WithoutALocaleObjectOnlyEnUsIsTried) {
  qcltest::CatalogueTree tree;
  tree.Write("de_DE", "qcltestErr.xml",
             "<Messages><Message ID=\"QCLTST001I\"><MsgText>x</MsgText></Message></Messages>");
  const std::string command = "QCLFILEPATH='" + tree.root() +
                              "' QCL_TOOL_CODEPAGE=no-such-converter QCL_TOOL_LOCALE=de_DE " +
                              QCL_TOOL + " message qcltestErr.xml 001I >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  // With a locale object the same tree is read.
  const std::string withLocale = "QCLFILEPATH='" + tree.root() +
                                 "' QCL_TOOL_CODEPAGE=UTF-8 QCL_TOOL_LOCALE=de_DE " + QCL_TOOL +
                                 " message qcltestErr.xml 001I";
  EXPECT_EQ(Output(withLocale), "\nx\n");
}

}  // namespace
