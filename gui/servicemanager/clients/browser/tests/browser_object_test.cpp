// The browser client component over component directories of each case's own.
#include "svcbrowser/browser_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_fixture.h"
#include "svccomponents/service_config_array.h"

namespace svcbrowser_testing {
namespace {

using svcbrowser::CBrowserObject;
using Texts = std::vector<std::string>;

// Checks how a browser component is read from its descriptor, changed in memory and written back.
// Component() lays out the pages, the definition file and the jars and returns the descriptor's
// path; constructing a CBrowserObject on that path already loads everything, so the getters can be
// called at once. The front of the page list is the current page, and the agent port, proxy and
// editor values come from it. Setters change only the object until WriteIniFile, whose output is
// compared with golden texts.
class BrowserObjectTest : public BrowserCase {
 protected:
  // Returns the raw golden text. Where it holds @DIR@, the caller has to pass it through
  // ExpandedGolden, since the client directory belongs to the case.
  static std::string BrowserGolden(const std::string& name) {
    return FileText(std::filesystem::path(SVCBROWSER_GOLDEN) / name);
  }
};

TEST_F(BrowserObjectTest, InitializeReadsTheDescriptorAndTheCurrentPage) {
  const std::string ini = Component();
  CBrowserObject browser(ini);
  Texts pages;
  browser.GetHtmlFiles(&pages);
  // Only the file names count: the pages lie in the component directory.
  EXPECT_EQ(pages, (Texts{Path("Applet.html"), Path("second.htm")}));
  EXPECT_EQ(browser.GetCurrentPage(), Path("Applet.html"));
  // The environment file is the current page itself, which is why the port, log name and proxy
  // below match the PARAM lines of kFirstPage.
  EXPECT_EQ(browser.GetEnvFile(), Path("Applet.html"));
  EXPECT_EQ(browser.GetJavaParameterFile(), Path("qjnparm.txt"));
  EXPECT_EQ(browser.GetLaunchCommand(), "launch.sh");
  EXPECT_EQ(browser.GetClientLevel(), 195);
  EXPECT_EQ(browser.GetHostName(), "localhost");
  EXPECT_EQ(browser.GetClientURL(), "http://localhost:1920///cindral/client");
  EXPECT_EQ(browser.GetAgentPort(), "15001");
  EXPECT_EQ(browser.GetClientLogName(), "trace.log");
  EXPECT_EQ(browser.GetProxyHost(), "proxy");
  EXPECT_EQ(browser.GetProxyPort(), "8080");
  EXPECT_EQ(browser.GetLevelFileStem(), "QZNWIPOG");
  EXPECT_STREQ(browser.GetRuntimeClassName(), "CBrowserObject");
  ASSERT_NE(browser.GetPageEditor(), nullptr);
  EXPECT_EQ(browser.GetPageEditor()->GetParamValue("title"), "Portal");
  EXPECT_TRUE(Logged("CBrowserObject::CBrowserObject object creation " + ini + "\n"));
  // An unreadable descriptor: no page, editor or address, and batch requests refused.
  CBrowserObject missing(Path("none.ini"));
  // The constructor has already met the unreadable file without throwing; calling Initialize again
  // reports the failure as a result.
  EXPECT_FALSE(missing.Initialize());
  EXPECT_EQ(missing.GetPageEditor(), nullptr);
  EXPECT_EQ(missing.GetClientURL(), "");
  EXPECT_FALSE(missing.ProcessBatchJarLoadRequests({"a.jar"}, {}));
}

TEST_F(BrowserObjectTest, HostDefaultsAndLevels) {
  struct Case {
    std::string version;
    std::string hostSection;
    int level;
    std::string host;
  };
  // Without a host section the level decides: 195 gives localhost, while 194 and the missing
  // version, level -1, give the DNS name. A host section supplies the name itself, as the V200 row
  // shows.
  const std::vector<Case> cases = {
      {"V194", "", 194, svcbrowser::DnsHostName()},
      {"V195", "", 195, "localhost"},
      {"", "", -1, svcbrowser::DnsHostName()},
      {"V200", "[Host Name]\nportal.example\n", 200, "portal.example"},
  };
  // An empty DNS name would let the rows that expect it pass with an empty host.
  EXPECT_FALSE(svcbrowser::DnsHostName().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // No descriptor here has a parameter file section. The last one stays on disk for the check
    // after the loop.
    std::string ini =
        Component("[Identity]\nZelTask=Primary\nZelProd=QJN\nQvrDesc=Portal Browser Client\n" +
                  (c.version.empty() ? std::string() : "QvrVers=" + c.version + "\n") +
                  "[HTML File]\nApplet.html\n" + c.hostSection);
    CBrowserObject browser(ini);
    EXPECT_EQ(browser.GetClientLevel(), c.level);
    EXPECT_EQ(browser.GetHostName(), c.host);
    EXPECT_EQ(browser.GetClientURL(), "http://" + c.host + ":1920///cindral/client");
  }
  // Without a parameter file section the path is the directory itself.
  EXPECT_EQ(CBrowserObject(Path("qjnapp.ini")).GetJavaParameterFile(), client_.string() + "/");
}

TEST_F(BrowserObjectTest, PageEntriesNamingNoFileAreSkipped) {
  // Both slash kinds separate, and what follows the last one is the name. The first entry ends in
  // "..", the second is blank and the third ends in a separator, so none gives a file; the fourth
  // gives other.html. The lower-case section header is read as well, which adds second.htm.
  std::string ini = Component(
      "[Identity]\nQvrVers=V195\n[HTML File]\n..\\..\\x.htm\\..\n  \nsub\\.htm\\\n"
      "../../../etc/other.html\n[html file]\nsecond.htm\n[Java Parameter File]\n..\\..\n");
  CBrowserObject browser(ini);
  Texts pages;
  browser.GetHtmlFiles(&pages);
  // Nothing writes other.html to disk, so a listed page need not exist.
  EXPECT_EQ(pages, (Texts{Path("other.html"), Path("second.htm")}));
  EXPECT_EQ(browser.GetJavaParameterFile(), client_.string() + "/");
  EXPECT_TRUE(Logged("page entry ..\\..\\x.htm\\.. names no file, skipped"));
}

TEST_F(BrowserObjectTest, ThePageListKeepsItsOrder) {
  CBrowserObject browser(Component());
  browser.SetPage(Path("second.htm"));
  Texts pages;
  browser.GetHtmlFiles(&pages);
  EXPECT_EQ(pages, (Texts{Path("second.htm"), Path("Applet.html")}));  // moved, not added
  EXPECT_EQ(browser.GetPageEditor()->GetParamValue("title"), "Second");
  EXPECT_EQ(browser.GetAgentPort(), "");  // re-read from the new page
  // With false a new page goes to the end, with true to the front. From second, Applet the calls
  // add third at the end, pass over two listed names and an empty one, then put fourth first. A
  // listed page keeps its original spelling.
  browser.AddHtmlFile(Path("third.html"), false);
  browser.AddHtmlFile(Path("applet.html"), false);  // listed, ignoring case: kept
  browser.AddHtmlFile(Path("SECOND.HTM"), true);    // listed, at the front already
  browser.AddHtmlFile("", true);
  browser.AddHtmlFile(Path("fourth.html"), true);
  pages.clear();
  browser.GetHtmlFiles(&pages);
  EXPECT_EQ(pages, (Texts{Path("fourth.html"), Path("second.htm"), Path("Applet.html"),
                          Path("third.html")}));
}

TEST_F(BrowserObjectTest, WriteIniFileGivesTheGoldenDescriptor) {
  // The page section directly followed by the next section, and no host section.
  CBrowserObject browser(
      Component("[Identity]\nQvrVers=V195\n[HTML File]\nApplet.html\nsecond.htm\n"
                "[Java Parameter File]\nqjnparm.txt\n\n[Launch Application]\nlaunch.sh\n"));
  // Set before the first write, so that the mode check further down shows that rewriting keeps the
  // permissions.
  chmod(Path("qjnapp.ini").c_str(), 0640);
  browser.SetPage(Path("second.htm"));
  browser.SetHostName("portal.example");
  ASSERT_TRUE(browser.WriteIniFile());
  EXPECT_EQ(FileText(Path("qjnapp.ini")),
            svcbrowser_testing::ExpandedGolden(BrowserGolden("qjnapp_appended.ini"), client_));
  // A host section is rewritten in place.
  browser.SetHostName("other.example");
  ASSERT_TRUE(browser.WriteIniFile());
  EXPECT_EQ(FileText(Path("qjnapp.ini")),
            svcbrowser_testing::ExpandedGolden(BrowserGolden("qjnapp_rewritten.ini"), client_));
  struct stat status {};
  ASSERT_EQ(stat(Path("qjnapp.ini").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_FALSE(std::filesystem::exists("tmpini.txt"));
  EXPECT_FALSE(std::filesystem::exists(Path("tmpini.txt")));
  // A rewrite that fails leaves the descriptor whole.
  const std::string before = FileText(Path("qjnapp.ini"));
  browser.SetHostName("third.example");
  // The lambda turns a successful write into 1, so 0 means that WriteIniFile reported failure.
  EXPECT_EQ(RunInReadOnlyDirectory(client_, [&] { return browser.WriteIniFile() ? 1 : 0; }), 0);
  EXPECT_EQ(FileText(Path("qjnapp.ini")), before);
  // A host or page that would add a line is refused, the descriptor whole.
  for (const std::string& host :
       {std::string("h\n[Identity]"), std::string("h\rb"), std::string("h\0b", 3)}) {
    // The three hosts carry a line feed, a carriage return and a NUL. The last is built with its
    // length 3, because a plain literal would end at the NUL and leave the valid host h.
    browser.SetHostName(host);
    EXPECT_FALSE(browser.WriteIniFile());
    EXPECT_EQ(FileText(Path("qjnapp.ini")), before);
  }
  // A valid host again, so that only the page name can cause the refusal.
  browser.SetHostName("other.example");
  browser.SetPage(Path("x.html\n[Identity]"));
  EXPECT_FALSE(browser.WriteIniFile());
  EXPECT_EQ(FileText(Path("qjnapp.ini")), before);
}

TEST_F(BrowserObjectTest, BatchJarRequestsGiveTheGoldenPage) {
  svcbase::SetBatchMode(true);
  // The text client matches the stem of client.inf, which Component() writes. Of the jars
  // requested below, a.jar is on the page's archive line and c.jar is installed but not on it.
  Classes("tempinf", "client\n");
  CBrowserObject browser(Component());
  ASSERT_TRUE(browser.ProcessBatchJarLoadRequests({"c.jar"}, {"a.jar"}));
  EXPECT_EQ(FileText(Path("Applet.html")), BrowserGolden("batch_page.html"));
}

TEST_F(BrowserObjectTest, TheComponentListMakesBrowserObjects) {
  Component();
  // The list has to find the descriptor under its upper-case name too.
  std::filesystem::rename(client_ / "qjnapp.ini", client_ / "QJNAPP.INI");
  svccomponents::ComponentConstructors table;
  table.browserClient = svcbrowser::BrowserConstructor(nullptr);
  svccomponents::CServiceConfigArray list(table);
  ASSERT_TRUE(list.BuildArray(client_.string(), false, false));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0].GetRuntimeClassName(), "CBrowserObject");
  // The cast is unchecked and relies on the table's browserClient entry having made the object.
  auto& browser = static_cast<CBrowserObject&>(list[0]);
  EXPECT_EQ(browser.GetCurrentPage(), Path("Applet.html"));
  // Without a dialog EditParameters answers Cancel.
  EXPECT_FALSE(browser.EditParameters());
}

}  // namespace
}  // namespace svcbrowser_testing
