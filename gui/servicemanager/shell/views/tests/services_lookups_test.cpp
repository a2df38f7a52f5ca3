// The services view's lookups by product code over the rows and the component list, the
// version comparison, the portal server stopped for the help server, Refresh, and the
// show file's reader with its caps.
#include <sys/stat.h>

#include <string>

#include "services_view_fixture.h"
#include "svcbase/show_file.h"

namespace {

namespace fs = std::filesystem;
using svcshellview::CRZDView;
using svcshellview_testing::Identity;
using svcshellview_testing::ServicesViewCase;

class ServicesLookupsTest : public ServicesViewCase {};

TEST_F(ServicesLookupsTest, RowLookupsActOnTheLowerRowOfAProductCode) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("abcrzd.ini", "ABC", "Agent");
  Agent("abcrzd_two.ini", "ABC", "Agent Instance");
  Agent("xyzrzd.ini", "XYZ", "Other Agent", "", "qa_xyz");
  std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  Descriptor(portal, "qpsrzd.ini", Identity("QPS", "Primary", "Portal Server", "V620"));
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  ASSERT_EQ(view.ItemCount(), 4);
  // Rows: the last component of the list is row 0.
  const int lower = RowOf(view, "Agent Instance") < RowOf(view, "Agent")
                        ? RowOf(view, "Agent Instance")
                        : RowOf(view, "Agent");
  for (const char* code : {"ABC", "abc", "Abc"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(view.FindItemIndex(code), lower);
    EXPECT_EQ(view.FindComponentInList(code), view.RowComponent(lower));
    int row = -2;
    EXPECT_EQ(view.FindComponentRow(code, &row), view.RowComponent(lower));
    EXPECT_EQ(row, lower);
    // Over the list the first in list order: the other one.
    ASSERT_NE(view.FindComponent(code), nullptr);
    EXPECT_NE(view.FindComponent(code), view.RowComponent(lower));
  }
  EXPECT_EQ(view.FindItemIndex("qps"), RowOf(view, "Portal Server"));
  EXPECT_EQ(view.FindComponent("qps"), view.RowComponent(RowOf(view, "Portal Server")));
  int row = 5;
  EXPECT_EQ(view.FindComponentRow("NOP", &row), nullptr);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(view.FindItemIndex("NOP"), -1);
  EXPECT_EQ(view.FindMonitoringServer(), nullptr);
  // Selection by product code; the selection of all rows cleared and set.
  view.SetStateOfAllRows(false);
  EXPECT_FALSE(view.IsComponentSelected("xyz"));
  view.SelectComponent("xyz");
  EXPECT_TRUE(view.IsComponentSelected("XYZ"));
  EXPECT_EQ(view.selectedItems().size(), 1);
  view.DeselectComponent("XYZ");
  EXPECT_FALSE(view.IsComponentSelected("XYZ"));
  view.SelectComponent("NOP");
  EXPECT_FALSE(view.IsComponentSelected("NOP"));
  EXPECT_EQ(view.SetStateOfAllRows(true), 4);
  EXPECT_EQ(view.selectedItems().size(), 4);
  // Started by the matching row's service.
  EXPECT_FALSE(view.IsComponentStarted("xyz"));
  ASSERT_TRUE(view.FindComponentInList("xyz")->StartService(true)) << LogText();
  EXPECT_TRUE(view.IsComponentStarted("xyz"));
  EXPECT_FALSE(view.IsComponentStarted("NOP"));
}

TEST_F(ServicesLookupsTest, ProductCodeTestsIgnoreCase) {
  struct Case {
    const char* code;
    bool (*test)(const svccomponents::CServiceConfigObject&);
    const char* match;
  } cases[] = {{"qeb", svcshell::IsQEB, "QEB"}, {"Qjn", svcshell::IsQJN, "QJN"},
               {"qzj", svcshell::IsQZJ, "QZJ"}, {"QDY", svcshell::IsQDY, "QDY"},
               {"qps", svcshell::IsQPS, "QPS"}, {"qnb", svcshell::IsQNB, "QNB"}};
  for (const Case& c : cases) {
    for (const Case& other : cases) {
      svcagents_testing::Component component(other.code, "");
      EXPECT_EQ(c.test(component), &c == &other) << c.match << " on " << other.code;
    }
  }
  svcagents_testing::Component longer("QPSX", "");
  EXPECT_FALSE(svcshell::IsQPS(longer));
}

TEST_F(ServicesLookupsTest, VersionsCompareAsPlainText) {
  struct Case {
    const char* display;
    const char* least;
    bool atLeast;
  } cases[] = {
      {"06.20.01.00", "06.20.01.00", true}, {"06.10.05.00", "06.20.01.00", false},
      {"6.20", "06.20.01.00", true},        {"06.20.02.00", "06.20.01.00", true},
      {"", "06.20.01.00", false},
  };
  std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(svcshell::IsVersionAtLeast(c.display, c.least), c.atLeast);
    Descriptor(portal, "qpsrzd.ini", Identity("QPS", "Primary", "Portal Server", c.display));
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    EXPECT_EQ(view.IsComponentVersionAtLeast("qps", c.least), c.atLeast);
    EXPECT_FALSE(view.IsComponentVersionAtLeast("NOP", ""));
  }
}

TEST_F(ServicesLookupsTest, ThePortalServerStopsForTheHelpServerFromRelease620) {
  std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  struct Case {
    const char* version;
    bool stopped;
  } cases[] = {{"V610", false}, {"V620", true}, {"V630", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string service = std::string("qa_qps") + c.version;
    AddService(service);
    Descriptor(portal, "qpsrzd.ini",
               Identity("QPS", "Primary", "Portal Server", c.version) +
                   "[Services]\nAdd=S\n[S]\nName=" + service + "\n");
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    ASSERT_TRUE(view.FindComponentInList("QPS")->StartService(true)) << LogText();
    ASSERT_TRUE(view.IsComponentStarted("QPS"));
    EXPECT_EQ(view.StopPortalForHelpServer(), c.stopped);
    auto status = qsvc::QueryStatus(service);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->current_state == qsvc::kStopped, c.stopped);
    // The row shows the stop at once.
    if (c.stopped) EXPECT_EQ(view.ItemText(0, svcshell::kColumnStatus), "Stopped");
  }
  fs::remove(fs::path(portal) / "qpsrzd.ini");
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  EXPECT_FALSE(view.StopPortalForHelpServer());  // no portal server
}

TEST_F(ServicesLookupsTest, RefreshReadsTheTreeAgain) {
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  view.OnRefresh();
  EXPECT_EQ(view.ItemCount(), 0);
  EXPECT_EQ(view.Components().size(), 0u);
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("abcrzd.ini", "ABC", "Agent");
  Agent("xyzrzd.ini", "XYZ", "Other Agent");
  view.OnRefresh();
  ASSERT_EQ(view.ItemCount(), 2);
  EXPECT_EQ(view.Components().size(), 2u);
  fs::remove(fs::path(document_.directories.rzd) / "abcrzd.ini");
  view.OnRefresh();
  ASSERT_EQ(view.ItemCount(), 1);
  EXPECT_EQ(view.ItemText(0, 0), "Other Agent");
  EXPECT_EQ(view.RowComponent(0), &view.Components()[0]);
}

TEST(ShowFile, EntriesAndCaps) {
  std::string big(svcbase::kShowFileCap - 10, 'x');
  std::string longLine(svcbase::kShowLineCap + 1, 'y');
  struct Case {
    const char* what;
    std::string text;
    bool server;
    bool portalServer;
  } cases[] = {
      {"empty", "", true, true},
      {"both, any case, CR LF", "QUENDAL MANAGEMENT SERVER\r\n\torvista portal server  \r\n", false,
       false},
      {"a longer line is no entry", "Quendal Management Server 2\n", true, true},
      {"no line end", "Orvista Portal Server", true, false},
      {"an entry inside the cap", big.substr(0, 100) + "\nQuendal Management Server\n", false,
       true},
      {"an entry past 64 KiB is ignored",
       big + "\n" + std::string(20, ' ') + "\nQuendal Management Server\n", true, true},
      {"a line over 4,096 bytes ends the reading", longLine + "\nQuendal Management Server\n", true,
       true},
      {"a line of 4,096 bytes is read",
       std::string(svcbase::kShowLineCap, ' ') + "\nOrvista Portal Server\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    svcbase::ShowFlags flags = svcbase::ParseShowText(c.text);
    EXPECT_EQ(flags.showServer, c.server);
    EXPECT_EQ(flags.showPortalServer, c.portalServer);
  }
  // A FIFO or a directory at the name is not read (and not waited on).
  fs::path dir = qtest::TestCaseRoot();
  fs::remove_all(dir);
  fs::create_directories(dir / "fifo");
  ASSERT_EQ(mkfifo((dir / "fifo" / svcbase::kShowFileName).c_str(), 0600), 0);
  EXPECT_TRUE(svcbase::ReadShowFile((dir / "fifo").string()).showServer);
  fs::create_directories(dir / "dir" / svcbase::kShowFileName);
  EXPECT_TRUE(svcbase::ReadShowFile((dir / "dir").string()).showServer);
}

}  // namespace
