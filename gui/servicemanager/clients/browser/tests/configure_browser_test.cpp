// The models of the browser client dialog and of the parameter dialog over component
// directories of each case's own.
#include "svcbrowser/configure_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser_fixture.h"

namespace svcbrowser_testing {
namespace {

using svcbrowser::CConfigureCindralBrowser;
using svcbrowser::CEditPortalParmDlg;
using Texts = std::vector<std::string>;

// Runs the browser client dialog and the parameter dialog as plain models, with no window. Open
// copies the browser's pages, host, rows and jars into public fields; a test edits those and calls
// Ok, which either refuses with a reason or writes the page and the descriptor and updates the
// browser. Cancel leaves the browser as it was. Results are therefore checked in three places: the
// dialog's fields, the files on disk and the CBrowserObject. The parameter dialog needs no
// component directory.
std::string WithVersion(const std::string& version) {
  std::string descriptor = kDescriptor;
  // V195 has to stay in kDescriptor: if find missed it, replace would throw std::out_of_range.
  descriptor.replace(descriptor.find("V195"), 4, version);
  return descriptor;
}

// Searching resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The tests use it to show that a parameter was changed in place and not added a
// second time.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ConfigureBrowserTest : public BrowserCase {
 protected:
  // Writes each row as name, a star when in use, then the value: title*=Portal comes from the
  // page, lang=en is a default.
  static Texts RowNames(const CConfigureCindralBrowser& dialog) {
    Texts names;
    for (const auto& row : dialog.params)
      names.push_back(row.name + (row.inUse ? "*" : "") + "=" + row.value);
    return names;
  }
};

TEST_F(ConfigureBrowserTest, OpensWithThePagesParametersAndJars) {
  svcbrowser::CBrowserObject browser(Component());
  CConfigureCindralBrowser dialog(&browser);
  dialog.Open();
  EXPECT_EQ(dialog.pages, (Texts{Path("Applet.html"), Path("second.htm")}));
  EXPECT_EQ(dialog.pagePath, Path("Applet.html"));
  EXPECT_EQ(dialog.host, "localhost");
  EXPECT_EQ(dialog.launchAddress, "http://localhost:1920///cindral/client");
  EXPECT_FALSE(dialog.PortShown());
  // The three hidden names are not listed; an unused one shows its default.
  EXPECT_EQ(RowNames(dialog), (Texts{"title*=Portal", "lang=en"}));
  EXPECT_EQ(dialog.params[0].description, "Window title");
  ASSERT_EQ(dialog.jars.size(), 3u);
  EXPECT_EQ(dialog.jars[0].name, "a.jar");
  EXPECT_EQ(dialog.jars[0].version, "1.0.0.1");
  EXPECT_EQ(dialog.jars[0].check, 1);
  EXPECT_EQ(dialog.jars[2].check, 0);  // c.jar is not on the archive line
  // HostChanged sets the host and rebuilds the launch address around it; the port and path stay.
  dialog.HostChanged("portal.example");
  EXPECT_EQ(dialog.launchAddress, "http://portal.example:1920///cindral/client");
}

TEST_F(ConfigureBrowserTest, OkAtLevel195WritesThePageAndTheDescriptor) {
  svcbrowser::CBrowserObject browser(Component());
  CConfigureCindralBrowser dialog(&browser);
  dialog.Open();
  dialog.HostChanged("portal.example");
  // Row numbers count the listed rows only, so 0 is title and 1 is lang, although ORBagentPort
  // stands between them in the definitions.
  dialog.EditRow(0, false, "Cleared");  // not in use: the page keeps its title
  dialog.EditRow(1, true, "fr");
  dialog.jars[2].check = 1;  // c.jar ticked
  ASSERT_EQ(dialog.Ok(), CConfigureCindralBrowser::OkResult::kClose);
  const std::string page = FileText(Path("Applet.html"));
  // The source page has spaces around this equals sign, so the match also shows that the line was
  // rewritten with its old value.
  EXPECT_NE(page.find("\"title\" VALUE=\"Portal\""), std::string::npos);
  EXPECT_NE(page.find("<PARAM NAME = \"lang\" VALUE=\"fr\" >\n<!--END OF PARAMS-->"),
            std::string::npos);
  // The port field is hidden at level 195, so Ok has to leave the page's single port line at
  // 15001.
  EXPECT_EQ(Count(page, "ORBagentPort"), 1u);
  EXPECT_NE(page.find("\"ORBagentPort\" VALUE=\"15001\""), std::string::npos);
  // The line was "a.jar, b.jar". Component() does not install b.jar, and its place is left empty;
  // the ticked c.jar is added at the end.
  EXPECT_NE(page.find("VALUE=\"a.jar, , c.jar\""), std::string::npos) << page;
  EXPECT_EQ(browser.GetHostName(), "portal.example");
  EXPECT_NE(FileText(Path("qjnapp.ini")).find("[Host Name]\nportal.example\n"), std::string::npos);
}

TEST_F(ConfigureBrowserTest, BelowLevel195ThePortIsShownAndSetOnce) {
  // Text that is no number, is empty or lies outside the port range, such as 70000, gives the
  // default 14000.
  const std::vector<std::pair<std::string, int>> ports = {
      {"15001", 15001}, {"0", 14000}, {"abc", 14000}, {"", 14000}, {"70000", 14000}};
  for (const auto& [text, value] : ports)
    EXPECT_EQ(svcbrowser::AgentPortValue(text), value) << text;
  svcbrowser::CBrowserObject browser(Component(WithVersion("V194")));
  CConfigureCindralBrowser dialog(&browser);
  dialog.Open();
  EXPECT_TRUE(dialog.PortShown());
  EXPECT_EQ(dialog.port, 15001);
  dialog.port = 15002;
  ASSERT_EQ(dialog.Ok(), CConfigureCindralBrowser::OkResult::kClose);
  const std::string page = FileText(Path("Applet.html"));
  EXPECT_EQ(Count(page, "ORBagentPort"), 1u);
  EXPECT_NE(page.find("\"ORBagentPort\" VALUE=\"15002\""), std::string::npos);
  // The browser has to report the new port after Ok, not the 15001 it read when constructed.
  EXPECT_EQ(browser.GetAgentPort(), "15002");
}

TEST_F(ConfigureBrowserTest, PageChoicesAndBrowsing) {
  svcbrowser::CBrowserObject browser(Component());
  CConfigureCindralBrowser dialog(&browser);
  dialog.Open();
  // Kept only to compare addresses. Selecting another page may replace the editor, so this pointer
  // must not be used to reach it afterwards.
  svcapplet::CYLQHTMLObj* shown = dialog.CurrentEditor();
  dialog.SelectPage(Path("APPLET.HTML"));  // the page already shown
  EXPECT_EQ(dialog.CurrentEditor(), shown);
  dialog.SelectPage(Path("second.htm"));
  EXPECT_NE(dialog.CurrentEditor(), shown);
  EXPECT_EQ(RowNames(dialog), (Texts{"title*=Second", "lang=en"}));
  // A browsed file without PARAM lines is no page; a page joins the list.
  Write(client_ / "notes.html", "<html>no parameters</html>\n");
  EXPECT_FALSE(dialog.Browse(Path("notes.html")));
  EXPECT_FALSE(dialog.Browse(Path("missing.html")));
  // A refused file leaves the page chosen before it in place.
  EXPECT_EQ(dialog.pagePath, Path("second.htm"));
  Write(client_ / "third.html",
        "<!-- CONVERTER VERSION 1.3 -->\n"
        "<PARAM NAME=\"lang\" VALUE=\"de\">\n<!--END OF PARAMS-->\n");
  ASSERT_TRUE(dialog.Browse(Path("third.html")));
  // Browsing adds the page at the end of the dialog's list; only Ok moves it to the front of the
  // browser's own list.
  EXPECT_EQ(dialog.pages.back(), Path("third.html"));
  EXPECT_EQ(RowNames(dialog), (Texts{"title=Sarvik", "lang*=de"}));
  ASSERT_EQ(dialog.Ok(), CConfigureCindralBrowser::OkResult::kClose);
  EXPECT_EQ(browser.GetCurrentPage(), Path("third.html"));
  Texts pages;
  browser.GetHtmlFiles(&pages);
  EXPECT_EQ(pages.front(), Path("third.html"));
  // Cancel leaves the browser's editor.
  CConfigureCindralBrowser other(&browser);
  other.Open();
  other.SelectPage(Path("second.htm"));
  other.Cancel();
  EXPECT_EQ(browser.GetCurrentPage(), Path("third.html"));
}

TEST_F(ConfigureBrowserTest, OkRefusesAMissingHostOrAddress) {
  svcbrowser::CBrowserObject browser(Component());
  const std::string before = FileText(Path("Applet.html"));
  struct Case {
    std::string host;
    std::string address;
    bool silent;
    CConfigureCindralBrowser::OkResult result;
  };
  const std::vector<Case> cases = {
      {"", "http://x", false, CConfigureCindralBrowser::OkResult::kNoHost},
      {std::string(256, 'h'), "http://x", false, CConfigureCindralBrowser::OkResult::kNoHost},
      {"h", "", false, CConfigureCindralBrowser::OkResult::kNoLaunchAddress},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, opened on the same browser, so that one case's fields do not
    // reach the next.
    CConfigureCindralBrowser dialog(&browser);
    dialog.Open();
    // Assigned directly and not through HostChanged, which would also rebuild the address the case
    // supplies.
    dialog.host = c.host;
    dialog.launchAddress = c.address;
    EXPECT_EQ(dialog.Ok(), c.result) << c.host.size();
    EXPECT_EQ(FileText(Path("Applet.html")), before);
  }
  // A silent run takes a long host.
  svcbase::TheConfigApp().silentMode = true;
  CConfigureCindralBrowser dialog(&browser);
  dialog.Open();
  dialog.host = std::string(256, 'h');
  EXPECT_EQ(dialog.Ok(), CConfigureCindralBrowser::OkResult::kClose);
  // The flag is global, so it has to be cleared for later tests. The check above is an EXPECT,
  // which lets a failing run still get here; an ASSERT would return first.
  svcbase::TheConfigApp().silentMode = false;
}

TEST_F(ConfigureBrowserTest, UpdateParamValueSetsOrAdds) {
  Texts names{"a", "B"}, values{"1", "2"};
  // The value is already 1, so nothing changes and nothing is logged, as the last check confirms.
  CConfigureCindralBrowser::UpdateParamValue(&names, &values, "a", "1");
  CConfigureCindralBrowser::UpdateParamValue(&names, &values, "B", "3");
  CConfigureCindralBrowser::UpdateParamValue(&names, &values, "b", "4");  // exact case
  EXPECT_EQ(names, (Texts{"a", "B", "b"}));
  EXPECT_EQ(values, (Texts{"1", "3", "4"}));
  // Leaves three names and two values. With the lists out of step, the next call only logs an
  // error and adds nothing.
  values.pop_back();
  CConfigureCindralBrowser::UpdateParamValue(&names, &values, "c", "5");
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(Logged("UpdateParamValue - Value update Param[B], old value[2], new value[3]\n"));
  EXPECT_TRUE(Logged("UpdateParamValue - new Param added Param[b], value[4]\n"));
  EXPECT_TRUE(Logged("UpdateParamValue FATAL ERROR number of params does not match"));
  EXPECT_FALSE(Logged("Param[a]"));
}

TEST(EditPortalParmTest, QuoteRules) {
  struct Case {
    std::string value;
    CEditPortalParmDlg::OkResult result;
    std::string after;
  };
  using R = CEditPortalParmDlg::OkResult;
  // A quote may stand only at the start, or at both ends. An opening quote alone gets its partner
  // added and the dialog stays open; a single quote character is both first and last, so it passes
  // as it is. Refused values stay unchanged.
  const std::vector<Case> cases = {
      {"plain", R::kClose, "plain"},
      {"", R::kRefused, ""},
      {"\"open", R::kQuoteAdded, "\"open\""},
      {"\"both\"", R::kClose, "\"both\""},
      {"\"", R::kClose, "\""},
      {"in\"side", R::kRefused, "in\"side"},
      {"\"in\"side\"", R::kRefused, "\"in\"side\""},
      {"end\"", R::kRefused, "end\""},
  };
  for (const Case& c : cases) {
    CEditPortalParmDlg dialog("");
    dialog.value = c.value;
    EXPECT_EQ(dialog.Ok(), c.result) << c.value;
    EXPECT_EQ(dialog.value, c.after) << c.value;
  }
  // The added quote closes the value on the second OK.
  CEditPortalParmDlg dialog("Edit Sarvik Enterprise Portal Browser Parm");
  dialog.value = "\"open";
  EXPECT_EQ(dialog.Ok(), R::kQuoteAdded);
  EXPECT_EQ(dialog.Ok(), R::kClose);
  EXPECT_EQ(dialog.Caption(), "Edit Sarvik Enterprise Portal Browser Parm");
  EXPECT_EQ(CEditPortalParmDlg("").Caption(), "Edit Sarvik Enterprise Portal Parm");
}

}  // namespace
}  // namespace svcbrowser_testing
