// The page editor's parameter side over pages, backup pages, update files and parameter
// files of each case's own.
#include "svcapplet/html_obj.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "applet_fixture.h"

namespace svcapplet_testing {
namespace {

using Texts = std::vector<std::string>;

// Two regions, a name defined twice in the first and again in the second, a PARAM line in
// a comment, a line without "<PARAM NAME", list lines with blanks and versions.
constexpr char kPage[] =
    "<html>\n"
    "<!-- CONVERTER VERSION 1.3 -->\n"
    "<OBJECT classid=\"x\">\n"
    "<PARAM NAME = CODE VALUE = \"quendal.Applet\" >\n"
    "<PARAM NAME = \"host\" VALUE = \"oldhost\" >\n"
    "\n"
    "<PARAM NAME = \"port\" VALUE = \"1920\" >\n"
    "  <!-- <PARAM NAME = \"commented\" VALUE = \"no\" > -->\n"
    "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, b.jar 1.0.0.9, c.jar\" >\n"
    "<PARAM NAME = \"title\" VALUE = \"Portal\" >\n"
    "<PARAM NAME = CACHE_VERSION VALUE=\"1.0.0.1,2.0.0.1, 3.0.0.1\" >\n"
    "<PARAM NAME = \"host\" VALUE = \"midhost\" >\n"
    "<!--END OF PARAMS-->\n"
    "</OBJECT>\n"
    "<PARAM NAME = \"outside\" VALUE = \"ignored\" >\n"
    "<!-- CONVERTER VERSION 1.3 -->\n"
    "<PARAM NAME = \"host\" VALUE = \"newhost\" >\n"
    "document.writeln('PARAM NAME=\"script\" VALUE=\"inline\"');\n"
    "<PARAM NAME = \"obsolete\" VALUE = \"gone\" >\n"
    "generateIORParam();\n"
    "</html>\n";

constexpr char kBackup[] =
    "<!-- CONVERTER VERSION 1.3 -->\n"
    "<PARAM NAME = \"host\" VALUE = \"customerhost\" >\n"
    "<PARAM NAME = \"port\" VALUE = \"1920\" >\n"
    "<PARAM NAME = \"title\" VALUE = \"PORTAL\" >\n"
    "<PARAM NAME = \"custom\" VALUE = \"mine\" >\n"
    "<!--END OF PARAMS-->\n";

// Add, override and remove statements, an invalid action and an add on the last line
// without a line end.
constexpr char kUpdates[] =
    "# shipped with the client\n"
    "host|add|ignored\n"
    "\n"
    "port|override|15001\n"
    "obsolete|remove|\n"
    "script|bogus|x\n"
    "newparam|add|fresh\n"
    "custom|add|other\n"
    "last|add|final";

constexpr char kBarDefinitions[] =
    "Name|Type|Default|Description\n"
    "host|text|localhost|Server host\n"
    "* a comment\n"
    "\n"
    " port | number | 1920 | Port number \n"
    "obsolete|text||Old\n";

class HtmlObjTest : public AppletCase {
 protected:
  std::unique_ptr<svcapplet::CYLQHTMLObj> Editor() {
    return std::make_unique<svcapplet::CYLQHTMLObj>(&owner_, (client_ / "Applet.html").string());
  }
  void Defined(const svcapplet::CYLQHTMLObj& editor, Texts* names, Texts* values) {
    names->clear();
    values->clear();
    editor.GetDefinedParams(names, values);
  }
  Owner owner_{(qtest::TestCaseRoot() / "client").string(), 200};
};

TEST_F(HtmlObjTest, InitializeMergesTheBackupAndTheUpdates) {
  Page(kPage);
  Backup(kBackup);
  Write(client_ / "Applet.html.updateparams", kUpdates);
  owner_.parameterFile = Write(client_ / "params.txt", kBarDefinitions);
  auto editor = Editor();
  Texts names, values;
  Defined(*editor, &names, &values);
  EXPECT_EQ(names, (Texts{"host", "port", "title", "script", "custom", "newparam", "last"}));
  EXPECT_EQ(values, (Texts{"customerhost", "15001", "Portal", "inline", "mine", "fresh", "final"}));
  EXPECT_TRUE(editor->AppendFlag());
  EXPECT_EQ(editor->AppendIndex(), 4u);  // obsolete, a page parameter, was removed
  EXPECT_EQ(editor->GetArchiveList().Entries(), (Texts{"a.jar", "b.jar", "c.jar"}));
  EXPECT_EQ(editor->GetVersionList().Entries(), (Texts{"1.0.0.1", "2.0.0.1", "3.0.0.1"}));
  EXPECT_EQ(editor->GetParamValue("HOST"), "customerhost");
  EXPECT_EQ(editor->GetParamValue("commented"), "");
  Texts definitions, defaults, descriptions;
  editor->GetJavaParamDefinitions(&definitions, &defaults, &descriptions);
  EXPECT_EQ(definitions, (Texts{"host", "port", "obsolete"}));
  EXPECT_EQ(defaults, (Texts{"localhost", "1920", "Old"}));  // "||" is one separator
  EXPECT_EQ(descriptions, (Texts{"Server host", "Port number", ""}));
  const std::string page = (client_ / "Applet.html").string();
  for (const std::string& line : Texts{
           "CYLQHTMLObj::Initialize() method entry\n",
           "CYLQHTMLObj::Initialize() Param Information from " + page + "\n",
           "CYLQHTMLObj::Initialize() Param Information from " +
               (root_ / "backup/YLQ/Applet.html").string() + "\n",
           std::string("CYLQHTMLObj::ReadDefinedParms PARAM NAME = \"host\" VALUE=\"oldhost\"\n"),
           std::string("CYLQHTMLObj::ReadDefinedParms All Params:7, unique params:5 - removing "
                       "duplicates\n"),
           "CYLQHTMLObj::ReadActionStatements Processing Action File " + page + ".updateparams\n",
           std::string("CYLQHTMLObj::ReadActionStatements Action Statement ->last|add|final<-\n"),
           std::string("CYLQHTMLObj::DoActionMerge Merging Defined values with backup values\n"),
           std::string("CYLQHTMLObj::DoActionMerge Key(host) Value(newhost) "
                       "CustomerValue(customerhost) using customer value\n"),
           std::string("CYLQHTMLObj::DoActionMerge Key/Value append index set to 5\n"),
           std::string("CYLQHTMLObj::DoActionMerge Key(custom) Value(mine) Appended to "
                       "DefinedParameters and values\n"),
           std::string(
               "CYLQHTMLObj::DoActionMerge Add Action: Key exists(host) value(customerhost)\n"),
           std::string("CYLQHTMLObj::DoActionMerge Override Action: Replace key(port) "
                       "oldvalue(1920) newvalue(15001)\n"),
           std::string("CYLQHTMLObj::DoActionMerge Invalid action(bogus) in Action Table\n"),
           std::string("CYLQHTMLObj::DoActionMerge Remove Action: Removing key(obsolete) value() "
                       "at location(4)\n"),
           std::string("CYLQHTMLObj::GetActionAndValueFromKey method exit: Key(title) Action(add) "
                       "Value(NONE) - Key not found\n"),
           std::string("CYLQHTMLObj::GetKeyAndValueFromType method exit: Index=7 Key(last) "
                       "Action(add) Value(final)\n"),
           std::string("CYLQHTMLObj::DoActionMerge Key(newparam) Value(fresh) added.\n"),
           std::string("CYLQHTMLObj::DoActionMerge Key(last) Value(final) added.\n"),
           std::string("CYLQHTMLObj::DoActionMerge DefinedParameters/Values Processing complete\n"),
           std::string("CYLQHTMLObj::Initialize() method exit\n"),
       })
    EXPECT_TRUE(Logged(line)) << line;
  // The title differs from the backup's only in case: no customer value is taken.
  EXPECT_FALSE(Logged("Key(title) Value(Portal) CustomerValue"));
  EXPECT_FALSE(Logged("Key(custom) Value(other) added."));
}

TEST_F(HtmlObjTest, WithoutABackupDirectoryNothingIsMerged) {
  Page(kPage);
  Write(client_ / "Applet.html.updateparams", kUpdates);
  Write(root_ / "backup/YLQ/Applet.html", kBackup);  // there, but the run names no backup
  auto editor = Editor();
  Texts names, values;
  Defined(*editor, &names, &values);
  EXPECT_EQ(names, (Texts{"host", "port", "title", "script", "obsolete"}));
  EXPECT_EQ(values, (Texts{"newhost", "1920", "Portal", "inline", "gone"}));
  EXPECT_FALSE(editor->AppendFlag());
  EXPECT_FALSE(Logged("Processing Action File"));
  EXPECT_FALSE(Logged("DoActionMerge"));
  // No page: nothing defined, the work goes on.
  std::filesystem::remove(client_ / "Applet.html");
  auto empty = Editor();
  Defined(*empty, &names, &values);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(empty->GetArchiveList().Entries().empty());
  // Without an owner nothing is read.
  svcapplet::CYLQHTMLObj orphan(nullptr, (client_ / "Applet.html").string());
  Defined(orphan, &names, &values);
  EXPECT_TRUE(names.empty());
}

TEST_F(HtmlObjTest, MergeCasesOnTheDefinedLists) {
  Page("");
  auto editor = Editor();
  // A remove statement for a name two neighbours carry removes both.
  editor->SetDefinedParams({"a", "x", "X", "b"}, {"1", "2", "3", "4"});
  editor->DoActionMerge({}, {}, {"x|REMOVE|", "b|Override|4", "a|override|one"});
  Texts names, values;
  Defined(*editor, &names, &values);
  EXPECT_EQ(names, (Texts{"a", "b"}));
  EXPECT_EQ(values, (Texts{"one", "4"}));
  EXPECT_FALSE(Logged("Replace key(b)"));  // same value: no override
  // Removing an appended parameter leaves the index of the appended ones in place, so
  // that no page parameter is appended a second time.
  editor->DoActionMerge({"c", "d"}, {"5", "6"}, {"c|remove|"});
  Defined(*editor, &names, &values);
  EXPECT_EQ(names, (Texts{"a", "b", "d"}));
  EXPECT_EQ(editor->AppendIndex(), 2u);
  // An empty names list changes nothing; values are taken index for index.
  editor->SetDefinedParams({}, {"z"});
  editor->SetDefinedParams({"p", "q"}, {"1"});
  Defined(*editor, &names, &values);
  EXPECT_EQ(names, (Texts{"p", "q"}));
  EXPECT_EQ(values, (Texts{"1", ""}));
  // Statements: the first for a key, the next of an action.
  const Texts statements{"k|override|v1", "K|add|v2", "m|add|v3|more", "bare"};
  std::string value, key;
  EXPECT_EQ(svcapplet::CYLQHTMLObj::GetActionAndValueFromKey("K", &value, statements), "override");
  EXPECT_EQ(value, "v1");
  EXPECT_EQ(svcapplet::CYLQHTMLObj::GetActionAndValueFromKey("none", &value, statements), "add");
  EXPECT_EQ(value, "NONE");
  EXPECT_EQ(svcapplet::CYLQHTMLObj::GetKeyAndValueFromType("ADD", &key, &value, statements, 2), 3u);
  EXPECT_EQ(key, "m");
  EXPECT_EQ(value, "v3|more");
  EXPECT_EQ(svcapplet::CYLQHTMLObj::GetKeyAndValueFromType("add", &key, &value, statements, 3), 4u);
}

TEST_F(HtmlObjTest, ReadsBothParameterFileLayouts) {
  Page("");
  owner_.parameterFile = Write(client_ / "params.txt",
                               "Version 3.1\nhost Server host name\nport\n indented\n\n"
                               "trace the trace level\n");
  auto editor = Editor();
  Texts names, defaults, descriptions;
  editor->GetJavaParamDefinitions(&names, &defaults, &descriptions);
  EXPECT_EQ(names, (Texts{"Version", "host", "port", "trace"}));
  // A line without a blank has an empty description, not the one before it.
  EXPECT_EQ(descriptions, (Texts{"3.1", "Server host name", "", "the trace level"}));
  EXPECT_EQ(defaults, Texts(4));
  // Reading appends; an unreadable or unnamed file adds nothing.
  editor->ReadJavaParameterFile(&names, &defaults, &descriptions);
  EXPECT_EQ(names.size(), 8u);
  owner_.parameterFile = (client_ / "missing.txt").string();
  editor->ReadJavaParameterFile(&names, &defaults, &descriptions);
  owner_.parameterFile.clear();
  editor->ReadJavaParameterFile(&names, &defaults, &descriptions);
  EXPECT_EQ(names.size(), 8u);
}

TEST_F(HtmlObjTest, WriteParametersGivesTheGoldenPage) {
  Page(kPage);
  Backup(kBackup);
  Write(client_ / "Applet.html.updateparams", kUpdates);
  owner_.parameterFile = Write(client_ / "params.txt", kBarDefinitions);
  chmod((client_ / "Applet.html").c_str(), 0640);
  auto editor = Editor();
  editor->WriteParameters();
  EXPECT_EQ(PageText(), Golden("write_parameters.html"));
  struct stat status {};
  ASSERT_EQ(stat((client_ / "Applet.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // No copy is left beside the page or in the working directory.
  EXPECT_FALSE(std::filesystem::exists("tmphtm.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(client_),
                          std::filesystem::directory_iterator()),
            4);  // the page, its update file, the parameter file, classes
  // A page without a region is written as it was.
  const std::string plain = "<html>\r\n<PARAM NAME=\"host\" VALUE=\"x\">\r\nno end";
  Page(plain);
  Editor()->WriteParameters();
  EXPECT_EQ(PageText(), "<html>\r\n<PARAM NAME=\"host\" VALUE=\"x\">\r\nno end\r\n");
}

TEST_F(HtmlObjTest, ValuesWithQuotesReadBackUnchanged) {
  Page("<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME=\"host\" VALUE=\"x\">\n<!--END OF PARAMS-->\n");
  auto editor = Editor();
  editor->SetDefinedParams({"host", "extra"}, {"say \"hi\" & <go>", "\"quoted\""});
  editor->WriteParameters();
  EXPECT_EQ(PageText(),
            "<!-- CONVERTER VERSION 1.3 -->\n"
            "<PARAM NAME= \"host\" VALUE=\"say &quot;hi&quot; & <go>\">\n"
            "<PARAM NAME= \"extra\" VALUE=\"&quot;quoted&quot;\">\n"
            "<!--END OF PARAMS-->\n");
  auto again = Editor();
  EXPECT_EQ(again->GetParamValue("host"), "say \"hi\" & <go>");
  EXPECT_EQ(again->GetParamValue("extra"), "\"quoted\"");
}

// A host or value holding a line break stays on its PARAM line and reads back whole; a
// name that a PARAM line cannot carry leaves the page as it was.
TEST_F(HtmlObjTest, LineBreaksStayInsideTheirParamLine) {
  const std::string page =
      "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME=\"host\" VALUE=\"x\">\n<!--END OF PARAMS-->\n";
  Page(page);
  auto editor = Editor();
  editor->SetDefinedParams({"host", "extra"}, {"h\nX=1", "a\rb"});
  editor->WriteParameters();
  EXPECT_EQ(PageText(),
            "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME= \"host\" VALUE=\"h&#10;X=1\">\n"
            "<PARAM NAME= \"extra\" VALUE=\"a&#13;b\">\n<!--END OF PARAMS-->\n");
  auto again = Editor();
  EXPECT_EQ(again->GetParamValue("host"), "h\nX=1");
  EXPECT_EQ(again->GetParamValue("extra"), "a\rb");

  for (const std::string& name :
       {std::string("a\nb"), std::string("a\"b"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    Page(page);
    auto refused = Editor();
    refused->SetDefinedParams({"host", name}, {"changed", "v"});
    refused->WriteParameters();
    EXPECT_FALSE(refused->ProcessJarLoadRequests());
    EXPECT_EQ(PageText(), page);
  }
}

TEST_F(HtmlObjTest, RemainingParametersBeforeAnyParamLineArePARAMLines) {
  Page("<!-- CONVERTER VERSION 1.3 -->\n<!--END OF PARAMS-->\n");
  auto editor = Editor();
  editor->SetDefinedParams({"host"}, {"h"});
  editor->WriteParameters();
  EXPECT_EQ(PageText(),
            "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME=\"host\" VALUE=\"h\">\n"
            "<!--END OF PARAMS-->\n");
}

TEST_F(HtmlObjTest, MoreThanAHundredParametersAreEachWrittenOnce) {
  std::string page = "<!-- CONVERTER VERSION 1.3 -->\n";
  Texts names, values;
  for (int i = 0; i < 150; ++i) {
    page += "<PARAM NAME=\"p" + std::to_string(i) + "\" VALUE=\"old\">\n";
    names.push_back("p" + std::to_string(i));
    values.push_back("v" + std::to_string(i));
  }
  Page(page + "<!--END OF PARAMS-->\n");
  names.push_back("new");
  values.push_back("n");
  auto editor = Editor();
  editor->SetDefinedParams(names, values);
  editor->WriteParameters();
  std::string expected = "<!-- CONVERTER VERSION 1.3 -->\n";
  for (int i = 0; i < 150; ++i)
    expected +=
        "<PARAM NAME= \"p" + std::to_string(i) + "\" VALUE=\"v" + std::to_string(i) + "\">\n";
  EXPECT_EQ(PageText(), expected + "<PARAM NAME= \"new\" VALUE=\"n\">\n<!--END OF PARAMS-->\n");
}

TEST_F(HtmlObjTest, AFailedRewriteLeavesThePageAsItWas) {
  Page(kPage);
  auto editor = Editor();
  editor->SetDefinedParams({"host"}, {"changed"});
  EXPECT_EQ(RunInReadOnlyDirectory(client_,
                                   [&] {
                                     editor->WriteParameters();
                                     return editor->ProcessJarLoadRequests() ? 1 : 0;
                                   }),
            0);
  EXPECT_EQ(PageText(), kPage);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(client_),
                          std::filesystem::directory_iterator()),
            2);  // the page and classes, no temporary file
}

}  // namespace
}  // namespace svcapplet_testing
