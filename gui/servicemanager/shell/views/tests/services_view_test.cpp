// The services view offscreen over test install trees: the rows of every kind of
// component read back from the list, the columns and their tooltips, launcher mode, the
// show file, start at launch, the user font and the remote view.
#include <QFontDialog>
#include <QHeaderView>
#include <fstream>

#include "services_view_fixture.h"

namespace {

namespace fs = std::filesystem;
using svccomponents::CServiceConfigObject;
using svcshellview::CRZDRemoteView;
using svcshellview::CRZDView;
using svcshellview::ServicesViewSetup;
using svcshellview_testing::Identity;
using svcshellview_testing::ServicesViewCase;

class ServicesViewTest : public ServicesViewCase {
 protected:
  // Components of every kind over the directories of the installation.
  void FullTree() {
    std::string malvo = Directory(&svcbase::InstallDirectories::malvo, "MALVO");
    Descriptor(malvo, "qhbmalvo.ini", Identity("QHB", "Primary", "Monitoring Server", "V620"));
    Directory(&svcbase::InstallDirectories::rzd, "RZD");
    Agent("abcrzd.ini", "ABC", "Configured Agent", "", "qa_abc");
    Agent("tplrzd.ini", "TPL", "Agent Template", "[Template]\n");
    Agent("inarzd.ini", "INA", "Inactive Agent", "[Inactive]\n");
    Agent("nsvrzd.ini", "NSV", "Unconfigured Agent");
    Agent("qzjrzd.ini", "QZJ", "QZJ Agent");
    std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
    Descriptor(portal, "qpsrzd.ini", Identity("QPS", "Primary", "Portal Server", "V620"));
    std::string client = Directory(&svcbase::InstallDirectories::cindral, "CINDRAL");
    Descriptor(client, "qebapp.ini",
               Identity("QEB", "Java_east", "Desktop Client", "V120") +
                   "[Java Runtime File]\nqebrt.txt\n");
    Descriptor(client, "qebrt.txt", "-DORBagentAddr=deskhost\n-DORBagentPort=1920\n");
    Descriptor(client, "xyzapp.ini",
               Identity("XYZ", "Primary", "Java Application", "V120") +
                   "[Java Runtime File]\nxyzrt.txt\n");
    Descriptor(client, "xyzrt.txt", "-DORBagentAddr=javahost\n-DORBagentPort=1921\n");
    Descriptor(client, "btcapp.ini", Identity("BTC", "Batch_load", "Batch Application", "V120"));
    std::string browser = Directory(&svcbase::InstallDirectories::ylq, "YLQ");
    Descriptor(browser, "qjnapp.ini",
               Identity("QJN", "Primary", "Browser Client", "V195") +
                   "[Host Name]\nportalhost\n[HTML File]\nApplet.html\n");
    Descriptor(browser, "Applet.html",
               "<html>\n<!-- CONVERTER VERSION 1.3 -->\n"
               "<PARAM NAME = \"ORBagentPort\" VALUE = \"15001\" >\n<!--END OF PARAMS-->\n"
               "</html>\n");
  }
};

TEST_F(ServicesViewTest, EveryKindOfComponentGetsItsIconStateImageAndTexts) {
  FullTree();
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  ASSERT_EQ(view.ItemCount(), 11) << LogText();
  // Each component inserted at the top: the rows show the list in reverse order.
  for (int row = 0; row < view.ItemCount(); ++row)
    EXPECT_EQ(view.RowComponent(row), &view.Components()[view.Components().size() - 1 - row]);
  struct Case {
    const char* description;
    int icon;
    int state;
    const char* task;
    const char* configured;
    const char* hotStandby;
    const char* host;
    const char* port;
  } cases[] = {
      {"Monitoring Server", 1, 2, "Primary", "No", "", "", ""},
      {"Configured Agent", 0, 1, "Primary", "Yes (HALVEX)", "No", "", ""},
      {"Agent Template", 2, 4, "Primary", "", "", "", ""},
      {"Inactive Agent", 3, 4, "Primary", "", "", "", ""},
      {"Unconfigured Agent", 0, 2, "Primary", "No", "", "", ""},
      {"QZJ Agent", 7, 2, "Primary", "No", "", "", ""},
      {"Portal Server", 8, 2, "Primary", "No", "", "", ""},
      {"Desktop Client", 6, 4, "Desktop_east", "Yes", "N/A", "deskhost", "1920"},
      {"Java Application", 4, 4, "Desktop", "Yes", "N/A", "javahost", "1921"},
      {"Batch Application", 5, 4, "Batch_load", "Yes", "N/A", "", ""},
      {"Browser Client", 9, 4, "Primary", "Yes", "N/A", "portalhost", "15001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    int row = RowOf(view, c.description);
    ASSERT_GE(row, 0);
    EXPECT_EQ(view.IconIndex(row), c.icon);
    EXPECT_EQ(view.StateImage(row), c.state);
    EXPECT_EQ(view.ItemText(row, svcshell::kColumnTask), c.task);
    EXPECT_EQ(view.ItemText(row, svcshell::kColumnConfigured), c.configured);
    EXPECT_EQ(view.ItemText(row, svcshell::kColumnHotStandby), c.hotStandby);
    EXPECT_EQ(view.ItemText(row, svcshell::kColumnHost), c.host);
    EXPECT_EQ(view.ItemText(row, svcshell::kColumnPort), c.port);
    if (std::string(c.hotStandby) == "N/A")
      for (int column :
           {svcshell::kColumnDesktop, svcshell::kColumnStartup, svcshell::kColumnAccount})
        EXPECT_EQ(view.ItemText(row, column), "N/A") << column;
  }
  // The configured agent's service columns, and its state image once it runs.
  int agent = RowOf(view, "Configured Agent");
  EXPECT_EQ(view.ItemText(agent, svcshell::kColumnStatus), "Stopped");
  EXPECT_EQ(view.ItemText(agent, svcshell::kColumnStartup), "Manual");
  EXPECT_EQ(view.ItemText(agent, svcshell::kColumnDesktop), "No");
  EXPECT_EQ(view.ItemText(agent, svcshell::kColumnVersion), "V620");
  ASSERT_TRUE(view.RowComponent(agent)->StartService(true)) << LogText();
  view.UpdateListItem(agent);
  EXPECT_EQ(view.StateImage(agent), 3);
  // Row 0 is selected, every row selects whole.
  EXPECT_TRUE(view.topLevelItem(0)->isSelected());
  EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
  view.show();
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "full_view").empty());
}

TEST_F(ServicesViewTest, ConfiguredShowsHalvexUnlessTheSettingIsExactlyCapitalY) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("abcrzd.ini", "ABC", "Agent", "", "qa_abc");
  Agent("sarzd.ini", "SAO", "Stand-alone Agent", "[StandAlone Only]\n", "qa_sao");
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  struct Case {
    const char* description;
    const char* setting;  // null: none
    const char* configured;
  } cases[] = {
      {"Agent", "y", "Yes (HALVEX)"},    {"Agent", "Y", "Yes"},
      {"Agent", "Y ", "Yes (HALVEX)"},   {"Agent", nullptr, "Yes (HALVEX)"},
      {"Stand-alone Agent", "n", "Yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.description) + " " + (c.setting ? c.setting : "(none)"));
    int row = RowOf(view, c.description);
    ASSERT_GE(row, 0);
    std::string key = view.RowComponent(row)->EnvironmentKey();
    if (c.setting != nullptr)
      SetRegistryText(key, "VEXO_STANDALONE", c.setting);
    else
      view.RowComponent(row)->DeleteEnvironmentValue("VEXO_STANDALONE");
    view.UpdateListItem(row);
    EXPECT_EQ(view.ItemText(row, svcshell::kColumnConfigured), c.configured);
  }
}

TEST_F(ServicesViewTest, HotStandbyColumnAndHeaderTooltips) {
  const char* const tips[] = {
      "Displays the name of an application",
      "Displays the instance name of an application",
      "Indicates whether an application is configured or not",
      "Indicates whether an application is running or not",
      "Displays the startup option for configured applications",
      "Displays service startup Log On As account information",
      "Displays whether a service is configured to interact with the Windows Desktop",
      "Indicates whether a service is configured for the Hot Standby feature",
      "Displays the release level of an application",
      "Displays the host name",
      "Displays the port number",
  };
  const char* const titles[] = {"Service/Application",
                                "Task/SubSystem",
                                "Configured",
                                "Status",
                                "Startup",
                                "Account",
                                "Desktop",
                                "HotStdby",
                                "Version",
                                "Host",
                                "Port"};
  for (bool standaloneFile : {false, true}) {
    SCOPED_TRACE(standaloneFile ? "standalone.cfg present" : "no standalone.cfg");
    if (standaloneFile) Write("home/BIN/standalone.cfg", "");
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    ASSERT_EQ(view.columnCount(), 11);
    EXPECT_EQ(view.NotStandalone(), !standaloneFile);
    EXPECT_EQ(view.isColumnHidden(svcshell::kColumnHotStandby), standaloneFile);
    if (!standaloneFile)
      EXPECT_EQ(view.columnWidth(svcshell::kColumnHotStandby), svcshellview::kHotStandbyWidth);
    EXPECT_EQ(view.columnWidth(0), 220);
    for (int column = 0; column < 11; ++column) {
      EXPECT_EQ(view.headerItem()->text(column), titles[column]) << column;
      EXPECT_EQ(view.HeaderToolTip(column), tips[column]) << column;
    }
  }
}

TEST_F(ServicesViewTest, LauncherModeListsThePortalClientDirectoryInFiveColumns) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("abcrzd.ini", "ABC", "Agent");
  DesktopClient();
  ServicesViewSetup setup;
  setup.launcherMode = true;
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  ASSERT_EQ(view.columnCount(), 5);
  const char* const titles[] = {"Application", "Instance", "Host", "Port", "Version"};
  const int widths[] = {180, 140, 80, 50, 75};
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(view.headerItem()->text(column), titles[column]);
    EXPECT_EQ(view.columnWidth(column), widths[column]);
  }
  EXPECT_EQ(view.HeaderToolTip(4), "Displays the release level of an application");
  ASSERT_EQ(view.ItemCount(), 1);
  EXPECT_EQ(view.ItemText(0, 0), "Desktop Client");
  EXPECT_EQ(view.ItemText(0, 1), "Desktop_east");
  EXPECT_EQ(view.ItemText(0, 2), "deskhost");
  EXPECT_EQ(view.ItemText(0, 3), "1920");
  EXPECT_EQ(view.ItemText(0, 4), "V120");
  view.show();
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "launcher_view").empty());
}

TEST_F(ServicesViewTest, TheShowFileBesideTheProgramHidesTheServers) {
  std::string malvo = Directory(&svcbase::InstallDirectories::malvo, "MALVO");
  Descriptor(malvo, "qhbmalvo.ini", Identity("QHB", "Primary", "Monitoring Server", "V620"));
  std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  Descriptor(portal, "qpsrzd.ini", Identity("QPS", "Primary", "Portal Server", "V620"));
  struct Case {
    const char* what;
    const char* file;  // relative to the case's root; null: none
    const char* text;
    bool present;  // the document's flags
    bool server;
    bool portalServer;
  } cases[] = {
      {"no show file", nullptr, "", false, true, true},
      {"the server's line, lower case with blanks", "home/BIN/qrbfgshw.txt",
       "  quendal management server \r\n", false, false, true},
      {"the portal server's line", "home/BIN/qrbfgshw.txt", "\nOrvista Portal Server\n", false,
       true, false},
      {"a show file in the parent directory", "home/qrbfgshw.txt",
       "Quendal Management Server\nOrvista Portal Server\n", false, true, true},
      {"both lines, servers present", "home/BIN/qrbfgshw.txt",
       "Quendal Management Server\nOrvista Portal Server\n", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(home_ / "qrbfgshw.txt");
    fs::remove(program_ / "qrbfgshw.txt");
    if (c.file != nullptr) Write(c.file, c.text);
    document_.directories.malvoPresent = c.present;
    document_.directories.portalServerLocal = c.present;
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    EXPECT_EQ(RowOf(view, "Monitoring Server") >= 0, c.server);
    EXPECT_EQ(RowOf(view, "Portal Server") >= 0, c.portalServer);
  }
}

// A worker's rows with none in them: a worker over it takes its request and ends at once.
class NoRows : public svccomponents::ServiceThreadView {
 public:
  void RunOnGuiThread(const std::function<void()>& call) override { call(); }
  const std::atomic<bool>& BusyFlag() const override { return busy_; }
  int RowCount() const override { return 0; }
  bool IsRowSelected(int) const override { return false; }
  CServiceConfigObject* RowComponent(int) const override { return nullptr; }
  void SetRowStatus(int, const std::string&) override {}
  void UpdateListItem(int) override {}
  svccomponents::SupportDirectories Directories() const override { return {}; }
  bool AddingSupport() const override { return false; }
  void FocusMainWindow() override {}
  bool ShowMessage(const std::string&, svccomponents::ThreadBox) override { return false; }
  void PostReply() override {}

 private:
  std::atomic<bool> busy_{true};
};

TEST_F(ServicesViewTest, StartAtLaunchSelectsTheListedServicesOrStartsTheTimer) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("abcrzd.ini", "ABC", "Agent A", "", "qa_abc");
  Agent("xyzrzd.ini", "XYZ", "Agent X", "", "qa_xyz");
  std::string client = Directory(&svcbase::InstallDirectories::cindral, "CINDRAL");
  Descriptor(client, "btcapp.ini", Identity("BTC", "Batch_load", "Batch Application", "V120"));
  struct Case {
    const char* what;
    bool startAll;
    bool startListed;
    std::vector<std::string> list;
    std::vector<std::string> selected;
    bool timer;
  } cases[] = {
      {"neither flag: the status timer", false, false, {}, {"Batch Application"}, true},
      {"start all: every service-based row", true, false, {}, {"Agent A", "Agent X"}, false},
      {"start listed, any case", false, true, {"xyz"}, {"Agent X"}, false},
      {"start listed naming no product", false, true, {"NOP"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int starts = 0;
    std::vector<std::string> atStart;
    ServicesViewSetup setup;
    setup.startAll = c.startAll;
    setup.startListed = c.startListed;
    setup.startList = c.list;
    // The Start command's worker: the selection it was made for is kept.
    NoRows noRows;
    CRZDView* made = nullptr;
    setup.makeWorker = [&](svccomponents::ServiceThreadView&) {
      ++starts;
      for (QTreeWidgetItem* item : made->selectedItems())
        atStart.push_back(item->text(0).toStdString());
      return std::make_unique<svccomponents::CServiceThread>(noRows,
                                                             svccomponents::ApplicationSupport{});
    };
    CRZDView& view = MakeView(setup);
    made = &view;
    view.OnInitialUpdate();
    EXPECT_EQ(view.Timers().Running(svcshellview::kStatusTimer), c.timer);
    // An empty selection starts nothing: no worker is asked for.
    EXPECT_EQ(starts, c.timer || c.selected.empty() ? 0 : 1);
    std::sort(atStart.begin(), atStart.end());
    if (!c.timer) EXPECT_EQ(atStart, c.selected);
    // Without a selection row 0 is selected afterwards.
    std::vector<std::string> now;
    for (QTreeWidgetItem* item : view.selectedItems()) now.push_back(item->text(0).toStdString());
    if (c.timer || c.selected.empty()) {
      ASSERT_EQ(now.size(), 1u);
      EXPECT_EQ(now[0], view.ItemText(0, 0).toStdString());
    }
    view_.reset();
  }
}

TEST_F(ServicesViewTest, TheUserFontFromTheFontDialogBecomesTheListsFont) {
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  EXPECT_EQ(view.UserFont(), nullptr);
  QFont chosen = view.font();
  chosen.setPointSize(chosen.pointSize() + 7);
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentFont(chosen);
    dialog->accept();
  });
  view.OnUserOptions();
  ASSERT_NE(view.UserFont(), nullptr);
  EXPECT_EQ(view.font().pointSize(), chosen.pointSize());
  EXPECT_EQ(view.font().family(), chosen.family());
  EXPECT_EQ(view.header()->font().pointSize(), chosen.pointSize());
  // Cancel keeps the font.
  qgui_testing::AnswerModalLater([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  view.OnUserOptions();
  EXPECT_EQ(view.font().pointSize(), chosen.pointSize());
}

TEST_F(ServicesViewTest, TheRemoteView) {
  ServicesViewSetup setup;
  setup.document = &document_;
  setup.constructors = svcshellview_testing::AllConstructors();
  {
    SCOPED_TRACE("an empty machine name: no columns and no rows");
    CRZDRemoteView remote(setup, "");
    remote.OnInitialUpdate();
    EXPECT_EQ(remote.ItemCount(), 0);
    EXPECT_EQ(remote.columnCount(), 0);
    EXPECT_FALSE(remote.Timers().Running(svcshellview::kStatusTimer));
  }
  SCOPED_TRACE("a machine that cannot be reached");
  CRZDRemoteView remote(setup, "unreachable.example");
  QString shown;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &shown);
  remote.OnInitialUpdate();
  EXPECT_EQ(shown.toStdString(), "QMXCF8035E Unable to access remote services.\nReason: " +
                                     qsvc::SystemMessage(qsvc::kErrorRpcServerUnavailable));
  EXPECT_FALSE(qsvc::SystemMessage(qsvc::kErrorRpcServerUnavailable).empty());
  EXPECT_EQ(remote.ItemCount(), 0);
  EXPECT_EQ(remote.columnCount(), 11);
  EXPECT_EQ(remote.HeaderToolTip(0), QString());  // no tooltips on the remote view
  EXPECT_FALSE(remote.Timers().Running(svcshellview::kStatusTimer));
  // Refresh asks the machine again.
  QString again;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &again);
  remote.OnRefresh();
  EXPECT_EQ(again, shown);
  EXPECT_EQ(remote.ItemCount(), 0);
  // Without a system text the code is shown.
  EXPECT_EQ(svcshellview::RemoteServicesMessage(5, "").toStdString(),
            "QMXCF8036E Unable to access remote services.\nnReturn Code: 5");
}

}  // namespace
