// The page editor's jar side and the jar records over classes directories, installs and
// pages of each case's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "applet_fixture.h"
#include "svcapplet/html_obj.h"
#include "svcapplet/jar_file.h"

namespace svcapplet_testing {
namespace {

using Texts = std::vector<std::string>;
using svcapplet::CJarFile;

std::string ListPage(const std::string& archives, const std::string& versions) {
  return "<!-- CONVERTER VERSION 1.3 -->\n"
         "<PARAM NAME = CACHE_ARCHIVE VALUE=\"" +
         archives +
         "\" >\n"
         "<PARAM NAME = CACHE_VERSION VALUE=\"" +
         versions +
         "\" >\n"
         "<!--END OF PARAMS-->\n";
}

class JarsTest : public AppletCase {
 protected:
  std::unique_ptr<svcapplet::CYLQHTMLObj> Editor(int level = 200) {
    owner_ = std::make_unique<Owner>(client_.string(), level);
    return std::make_unique<svcapplet::CYLQHTMLObj>(owner_.get(),
                                                    (client_ / "Applet.html").string());
  }
  static Texts Names(const svcapplet::CYLQHTMLObj& editor) {
    Texts names;
    for (const auto& jar : editor.GetJarList())
      names.push_back(jar->GetName() + "=" + jar->GetVersion());
    return names;
  }
  std::unique_ptr<Owner> owner_;
};

TEST_F(JarsTest, RecordsAndTheInstalledCheck) {
  CJarFile named("a.jar", "The applet");
  EXPECT_EQ(named.GetSource(), "");
  EXPECT_EQ(named.GetVersion(), "");
  EXPECT_EQ(named.GetDescription(), "The applet");
  CJarFile listed("/x/a.inf", "a.jar", "1.0.0.1");
  EXPECT_EQ(listed.GetSource(), "/x/a.inf");
  EXPECT_EQ(listed.GetDescription(), "");
  EXPECT_EQ(listed.GetVersion(), "1.0.0.1");
  EXPECT_STREQ(listed.GetRuntimeClassName(), "CJarFile");

  Install("a.jar");
  Write(root_ / "YLQ/x.jar", "outside");
  Write(root_ / "YLQ/classes/sub/s.jar", "below");
  Classes("c.jar", "in the client's own classes only");
  std::filesystem::create_directories(root_ / "YLQ/classes/dir.jar");
  std::filesystem::create_symlink(root_ / "YLQ/x.jar", root_ / "YLQ/classes/link.jar");
  struct Case {
    std::string name;
    bool found;
  };
  const std::vector<Case> cases = {
      {"a.jar", true},      {"b.jar", false},
      {"../x.jar", false},  {(root_ / "YLQ/x.jar").string(), false},
      {"sub/s.jar", false}, {"sub\\s.jar", false},
      {"c.jar", false},     {"dir.jar", false},
      {"link.jar", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CJarFile::CheckJarExists(c.name), c.found) << c.name;
  EXPECT_TRUE(Logged("SEARCH - jar name = a.jar *FOUND*\n"));
  EXPECT_TRUE(Logged("SEARCH - jar name = b.jar *NOT-FOUND*\n"));
  EXPECT_TRUE(Logged("SEARCH - jar name = ../x.jar *NOT-FOUND*\n"));
  // With logging off the check still answers.
  ASSERT_FALSE(svcbase::TheServiceLog().Open((root_ / "missing/dir/svcpanel.log").string()));
  EXPECT_TRUE(CJarFile::CheckJarExists("a.jar"));
}

TEST_F(JarsTest, BuildsTheJarListFromTheClassesDirectory) {
  Page(ListPage("a.jar", "1"));
  Classes("a.inf", "a.jar 1.0.0.1\nreadme\n  b.zip  2.0.0.1 \n");
  Classes("B.INF", "c.jks 3.0\n");
  Classes("x.jar", "jar");
  Classes("y.zip", "zip");
  Classes("c.jks", "keys");
  EXPECT_EQ(Names(*Editor()), (Texts{"a.jar=1.0.0.1", "b.zip=2.0.0.1", "c.jks=3.0"}));
  EXPECT_EQ(Editor()->GetJarList()[0]->GetSource(), (client_ / "classes/a.inf").string());
  // A batch run takes the .inf files tempinf names and the jars of the directory, once
  // each; tempinf goes with the editor.
  svcbase::SetBatchMode(true);
  Classes("tempinf", "  b \n\n");
  {
    auto editor = Editor();
    EXPECT_EQ(Names(*editor), (Texts{"c.jks=3.0", "x.jar=0.0.0.1", "y.zip=0.0.0.1"}));
    EXPECT_TRUE(std::filesystem::exists(client_ / "classes/tempinf"));
  }
  EXPECT_FALSE(std::filesystem::exists(client_ / "classes/tempinf"));
  // Without tempinf a batch run lists nothing; without a jar no zip is looked for.
  EXPECT_TRUE(Names(*Editor()).empty());
  Classes("tempinf", "none\n");
  std::filesystem::remove(client_ / "classes/x.jar");
  EXPECT_TRUE(Names(*Editor()).empty());
  // The legacy table below level 190: row 1 listed, each row's presence told.
  svcbase::SetBatchMode(false);
  const auto& table = svcapplet::LegacyJarTable();
  Classes(table[1].name, "jar");
  auto legacy = Editor(180);
  ASSERT_EQ(legacy->GetJarList().size(), 1u);
  EXPECT_EQ(legacy->GetJarList()[0]->GetName(), table[0].name);
  EXPECT_EQ(legacy->GetJarList()[0]->GetDescription(), table[0].description);
  EXPECT_EQ(legacy->GetJarList()[0]->GetVersion(), "");
  for (size_t row = 0; row < svcapplet::kLegacyJarRows; ++row)
    EXPECT_EQ(legacy->LegacyJarPresent(row), row == 1) << row;
}

TEST_F(JarsTest, MarksUseStates) {
  Page("");
  Classes("a.inf", "a.jar 1\nb.jar 2\nA.jar 3\n");
  auto editor = Editor();
  editor->ResetJarUse();
  editor->MarkJars(svcapplet::kJarLoad, {"A.JAR", "missing.jar"});
  editor->MarkJars(svcapplet::kJarNoLoad, {"b.jar"});
  const auto& jars = editor->GetJarList();
  EXPECT_EQ(jars[0]->GetUse(), 1);
  EXPECT_EQ(jars[1]->GetUse(), 0);
  EXPECT_EQ(jars[2]->GetUse(), -1);  // only the first of a name
}

TEST_F(JarsTest, ProcessJarLoadRequestsGivesTheGoldenPage) {
  Page(
      "<html>\n"
      "<!-- CONVERTER VERSION 1.3 -->\n"
      "<PARAM NAME = \"host\" VALUE = \"h1\" >\n"
      "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, b.jar, c.jar\" >\n"
      "<PARAM NAME = CACHE_VERSION VALUE=\"1.0.0.1, 2.0.0.1, 3.0.0.1\" >\n"
      "<PARAM NAME = \"host\" VALUE = \"h2\" >\n"
      "<!--END OF PARAMS-->\n"
      "<p>text outside</p>  \n"
      "</html>\n");
  Backup(
      "<!-- CONVERTER VERSION 1.3 -->\n"
      "<PARAM NAME = \"mode\" VALUE = \"fast\" >\n"
      "<PARAM NAME = CACHE_ARCHIVE VALUE=\"x.jar, a.jar\" >\n"
      "<PARAM NAME = CACHE_VERSION VALUE=\"9.0.0.1, 9.0.0.2\" >\n"
      "<!--END OF PARAMS-->\n");
  Classes("client.inf", "a.jar 1.0.0.5\nb.jar 2.0.0.5\nc.jar 3.0.0.5\nd.jar 4.0.0.1\n");
  for (const char* jar : {"a.jar", "c.jar", "d.jar"}) Install(jar);
  auto editor = Editor();
  editor->ResetJarUse();
  editor->MarkJars(svcapplet::kJarLoad, {"d.jar"});
  editor->MarkJars(svcapplet::kJarNoLoad, {"c.jar"});
  ASSERT_TRUE(editor->ProcessJarLoadRequests());
  EXPECT_EQ(PageText(), Golden("jar_requests.html"));
  Texts uses;
  for (const auto& jar : editor->GetJarList())
    uses.push_back(jar->GetName() + "=" + std::to_string(jar->GetUse()));
  // The presence decides: the unload request for the installed c.jar has no effect.
  EXPECT_EQ(uses, (Texts{"a.jar=1", "b.jar=0", "c.jar=1", "d.jar=1"}));
  EXPECT_FALSE(editor->AppendFlag());
  for (const std::string& line : Texts{
           "CYLQHTMLObj::LoadJarVersionFromBackup Backup file -> " +
               (root_ / "backup/YLQ/Applet.html").string() + "\n",
           std::string("CYLQHTMLObj::LoadJarVersionFromBackup 2 Jars and 2 Versions found\n"),
           std::string("CYLQHTMLObj::LoadJarVersionFromBackup Jar(x.jar) Version(9.0.0.1) added "
                       "from backup\n"),
           std::string("CYLQHTMLObj::UpdateJarVersionNumbers() File(a.jar) Ver(1.0.0.5) paired.\n"),
           std::string("CYLQHTMLObj::UpdateJarVersionNumbers() Search for Jar(a.jar) "
                       "Version(1.0.0.5) exists.\n"),
           std::string(
               "CYLQHTMLObj::UpdateJarVersionNumbers() New File(d.jar) Ver(4.0.0.1) added.\n"),
           std::string("CYLQHTMLObj::UpdateJarVersionNumbers() Exit\n"),
           std::string("CYLQHTMLObj::RemoveDuplicates no duplicate Jar entries found\n"),
           std::string("UNLOAD - jar name = b.jar version number = 2.0.0.5 - jar not found\n"),
           std::string("LOAD - jar name = c.jar version number = 3.0.0.5 - use=TRUE\n"),
           std::string("CYLQHTMLObj::ProcessJarLoadRequests Value[host] already added - skip\n"),
           std::string("CYLQHTMLObj::ProcessJarLoadRequests Applet html ParmLineAdd[<PARAM NAME = "
                       "\"mode\" VALUE=\"fast\" >]\n"),
       })
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_FALSE(std::filesystem::exists("tmphtm.txt"));
}

TEST_F(JarsTest, JarProcessingEdgeCases) {
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::pair<std::string, std::string>> classes;
    Texts installed;
    bool batch;
    std::string backup;  // the backup page, when the run has a backup directory
    Texts load;
    Texts unload;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a requested jar goes in before the last archive entry",
       ListPage("a.jar, z.jar", "1.0, 2.0"),
       {{"a.inf", "a.jar 1.0\n"}, {"tempinf", "a\n"}, {"n.jar", "jar"}},
       {"a.jar", "n.jar"},
       true,
       "",
       {"n.jar"},
       {},
       ListPage("a.jar, n.jar, z.jar", "1.0, 0.0.0.1, 2.0")},
      {"into an empty archive list it is appended",
       ListPage("", ""),
       {{"tempinf", "none\n"}, {"n.jar", "jar"}},
       {"n.jar"},
       true,
       "",
       {"n.jar"},
       {},
       ListPage("n.jar", "0.0.0.1")},
      {"missing jars are emptied in place, the second empty entry removed",
       ListPage("a.jar, b.jar, c.jar, d.jar", "1, 2, 3, 4"),
       {{"i.inf", "a.jar 1.0\nb.jar 2.0\nc.jar 3.0\nd.jar 4.0\n"}},
       {"a.jar", "d.jar"},
       false,
       "",
       {},
       {},
       ListPage("a.jar, , d.jar", "1.0, , 4.0")},
      {"an unload request for an installed jar has no effect",
       ListPage("a.jar", "1"),
       {{"i.inf", "a.jar 1.0\n"}},
       {"a.jar"},
       false,
       "",
       {},
       {"a.jar"},
       ListPage("a.jar", "1.0")},
      {"a version line before the archive line is written before the jar processing",
       "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME = CACHE_VERSION VALUE=\"1, 2\" >\n"
       "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, b.jar\" >\n<!--END OF PARAMS-->\n",
       {{"i.inf", "a.jar 1.5\nb.jar 2.5\n"}},
       {"a.jar"},
       false,
       "",
       {},
       {},
       "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME = CACHE_VERSION VALUE=\"1.5, 2.5\" >\n"
       "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, \" >\n<!--END OF PARAMS-->\n"},
      {"two archive lines run the jar processing twice",
       "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME = CACHE_ARCHIVE VALUE=\"q.jar\" >\n"
       "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, b.jar\" >\n<!--END OF PARAMS-->\n",
       {{"a.inf", "a.jar 1\n"}, {"tempinf", "a\n"}, {"n.jar", "jar"}},
       {"a.jar", "n.jar"},
       true,
       "",
       {"n.jar"},
       {},
       "<!-- CONVERTER VERSION 1.3 -->\n<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, n.jar, b.jar\" "
       ">\n"
       "<PARAM NAME = CACHE_ARCHIVE VALUE=\"a.jar, n.jar, b.jar\" >\n<!--END OF PARAMS-->\n"},
      {"a directory before the file name pairs from the wrong position; a path is never looked up",
       ListPage("lib/a.jar", "1"),
       {{"i.inf", "/opt/lib/a.jar 1.0.0.7\n"}},
       {"a.jar"},
       false,
       "",
       {},
       {},
       ListPage("lib/a.jar, ", ".jar 1.0.0.7, ")},
      {"an .inf line's blanks before its jar are no part of the name",
       ListPage("a.jar, b.jar", "1, 2"),
       {{"i.inf", "a.jar 1.0\n  b.jar 2.0\n"}},
       {"a.jar", "b.jar"},
       false,
       "",
       {},
       {},
       ListPage("a.jar, b.jar", "1.0, 2.0")},
      {"the adding pass skips only the jar paired last, not longer names holding it",
       ListPage("a.jar", "1"),
       {{"i.inf", "a.jar 1.0\naa.jar 2.0\n"}},
       {"a.jar", "aa.jar"},
       false,
       "",
       {},
       {},
       ListPage("a.jar, aa.jar", "1.0, 2.0")},
      {"without a backup directory no backup page is read",
       ListPage("a.jar", "1"),
       {},
       {"a.jar"},
       false,
       "",
       {},
       {},
       ListPage("a.jar", "1")},
      {"with one its archives are added",
       ListPage("a.jar", "1"),
       {},
       {"a.jar"},
       false,
       ListPage("A.JAR, b.jar", "7"),
       {},
       {},
       ListPage("a.jar, b.jar", "1, ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(client_);
    std::filesystem::remove_all(root_ / "YLQ");
    std::filesystem::remove_all(root_ / "backup");
    std::filesystem::create_directories(client_ / "classes");
    svcbase::TheConfigApp().BackupDirectory.clear();
    if (!c.backup.empty()) Backup(c.backup);
    Page(c.page);
    for (const auto& [name, text] : c.classes) Classes(name, text);
    for (const std::string& jar : c.installed) Install(jar);
    svcbase::SetBatchMode(c.batch);
    auto editor = Editor();
    editor->ResetJarUse();
    editor->MarkJars(svcapplet::kJarLoad, c.load);
    editor->MarkJars(svcapplet::kJarNoLoad, c.unload);
    ASSERT_TRUE(editor->ProcessJarLoadRequests());
    EXPECT_EQ(PageText(), c.expected);
  }
  EXPECT_TRUE(Logged("SEARCH - jar name = /opt/lib/a.jar *NOT-FOUND*\n"));
}

TEST_F(JarsTest, AMissingPageIsNotRewritten) {
  auto editor = Editor();
  EXPECT_FALSE(editor->ProcessJarLoadRequests());
  EXPECT_FALSE(std::filesystem::exists(client_ / "Applet.html"));
  // A FIFO in its place is not waited on.
  ASSERT_EQ(mkfifo((client_ / "Applet.html").c_str(), 0600), 0);
  EXPECT_FALSE(editor->ProcessJarLoadRequests());
  editor->WriteParameters();
}

}  // namespace
}  // namespace svcapplet_testing
