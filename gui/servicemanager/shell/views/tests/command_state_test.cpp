// The services view's command state offscreen: selections of every kind of component, by
// the user's groups and the busy flag, read back from the command table's actions after
// the context menu opens (enabled state, Configure's text, the mode switch's check).
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidgetItem>
#include <set>

#include "../../../components/tests/service_key_values.h"
#include "services_view_fixture.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::Identity;
using svcshellview_testing::ServicesViewCase;

class CommandStateTest : public ServicesViewCase {
 protected:
  void Tree() {
    std::string malvo = Directory(&svcbase::InstallDirectories::malvo, "MALVO");
    Descriptor(malvo, "qhbmalvo.ini", Identity("QHB", "Primary", "Monitoring Server", "V620"));
    Directory(&svcbase::InstallDirectories::rzd, "RZD");
    Agent("abcrzd.ini", "ABC", "Stopped Agent", "", "qa_abc");
    Agent("starzd.ini", "STA", "Started Agent", "", "qa_sta");
    Agent("tplrzd.ini", "TPL", "Agent Template", "[Template]\n");
    Agent("ssarzd.ini", "SSA", "SS Agent", "[SS]\n", "qa_ssa");
    Agent("nocrzd.ini", "NOC", "NoC Agent", "[NoC]\n");
    Agent("qzjrzd.ini", "QZJ", "QZJ Agent", "", "qa_qzj");
    Agent("qdyrzd.ini", "QDY", "QDY Agent", "", "qa_qdy");
    Agent("qnbrzd.ini", "QNB", "QNB Agent", "", "qa_qnb");
    Agent("xryrzd.ini", "XRY", "XRY Agent", "[Instance]\n");
    std::string client = Directory(&svcbase::InstallDirectories::cindral, "CINDRAL");
    Descriptor(client, "xyzapp.ini",
               Identity("XYZ", "Primary", "Java Application", "V120") +
                   "[Java Runtime File]\nxyzrt.txt\n");
    Descriptor(client, "xyzrt.txt", "-DORBagentAddr=javahost\n");
    std::string browser = Directory(&svcbase::InstallDirectories::ylq, "YLQ");
    Descriptor(browser, "qjnapp.ini",
               Identity("QJN", "Primary", "Browser Client", "V195") +
                   "[Host Name]\nportalhost\n[HTML File]\nApplet.html\n");
    Descriptor(browser, "Applet.html", "<html>\n<!--END OF PARAMS-->\n</html>\n");
  }
};

enum User { kAdmin, kPower, kNeither };

// Commands on whatever is selected, for an administrator while idle.
const std::set<int> kAlways = {svcshell::kCmdSetDefaults,   svcshell::kCmdAddSupport,
                               svcshell::kCmdRemoveSupport, svcshell::kCmdSetNetworkInterface,
                               svcshell::kCmdModeSwitch,    svcshell::kCmdRefresh};
// Those of a configured, stopped agent.
const std::set<int> kConfiguredStopped = {
    svcshell::kCmdAbout,           svcshell::kCmdReconfigure,      svcshell::kCmdUnconfigure,
    svcshell::kCmdEditTrace,       svcshell::kCmdViewTraceLog,     svcshell::kCmdBrowse,
    svcshell::kCmdChangeStartup,   svcshell::kCmdEditEnv,          svcshell::kCmdEditVariables,
    svcshell::kCmdEditEventConfig, svcshell::kCmdEditEventMapping, svcshell::kCmdStart};

// QZJ and QDY: without trace, ENV, variables and event files.
const std::set<int> kPortalAgent = {svcshell::kCmdAbout,         svcshell::kCmdReconfigure,
                                    svcshell::kCmdUnconfigure,   svcshell::kCmdBrowse,
                                    svcshell::kCmdChangeStartup, svcshell::kCmdStart};

std::set<int> With(std::set<int> base, std::initializer_list<int> add,
                   std::initializer_list<int> remove = {}) {
  base.insert(add);
  for (int number : remove) base.erase(number);
  return base;
}

TEST_F(CommandStateTest, SelectionsByUserAndBusyFlagEnableTheTablesCommands) {
  Tree();
  QWidget owner;
  qgui::CommandTable commands(&owner);
  AddCommands(commands);
  {
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    ASSERT_TRUE(view.FindComponentInList("STA")->StartService(true)) << LogText();
    view_.reset();
  }
  struct Case {
    const char* what;
    std::vector<const char*> selected;
    User user;
    bool busy;
    std::set<int> enabled;  // besides kAlways when idle for an administrator
    int configureText;
  } cases[] = {
      {"configured stopped agent: Start not Stop, Reconfigure not Configure",
       {"Stopped Agent"},
       kAdmin,
       false,
       kConfiguredStopped,
       svcshell::kConfigureDefaultsText},
      {"started agent: Stop and Recycle",
       {"Started Agent"},
       kAdmin,
       false,
       With(kConfiguredStopped, {svcshell::kCmdStop, svcshell::kCmdRecycle}, {svcshell::kCmdStart}),
       svcshell::kConfigureDefaultsText},
      {"unconfigured monitoring server: Configure... without Advanced",
       {"Monitoring Server"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdConfigure},
       svcshell::kConfigureText},
      {"template",
       {"Agent Template"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdConfigure, svcshell::kCmdConfigureAdvanced},
       svcshell::kConfigureDefaultsText},
      {"[SS]: no configuration, trace or file commands",
       {"SS Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdBrowse, svcshell::kCmdChangeStartup,
        svcshell::kCmdStart},
       svcshell::kConfigureDefaultsText},
      {"[NoC] alone still configures",
       {"NoC Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdConfigure, svcshell::kCmdConfigureAdvanced},
       svcshell::kConfigureDefaultsText},
      {"QZJ: no trace, ENV, variables or event files",
       {"QZJ Agent"},
       kAdmin,
       false,
       kPortalAgent,
       svcshell::kConfigureDefaultsText},
      {"QDY as QZJ", {"QDY Agent"}, kAdmin, false, kPortalAgent, svcshell::kConfigureDefaultsText},
      {"QNB: no trace parameters, the trace log still",
       {"QNB Agent"},
       kAdmin,
       false,
       With(kConfiguredStopped, {}, {svcshell::kCmdEditTrace}),
       svcshell::kConfigureDefaultsText},
      {"XRY template of instances: both instance commands",
       {"XRY Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdConfigure, svcshell::kCmdConfigureAdvanced,
        svcshell::kCmdCreateInstance, svcshell::kCmdMultiInstance},
       svcshell::kConfigureDefaultsText},
      {"Java application: Java commands, no About",
       {"Java Application"},
       kAdmin,
       false,
       {svcshell::kCmdConfigureJava, svcshell::kCmdConfigureJavaApp, svcshell::kCmdStart,
        svcshell::kCmdEditVariables, svcshell::kCmdEditTrace, svcshell::kCmdViewTraceLog,
        svcshell::kCmdEditEnv},
       svcshell::kConfigureDefaultsText},
      {"QJN browser client",
       {"Browser Client"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdStart, svcshell::kCmdReconfigure,
        svcshell::kCmdEditVariables, svcshell::kCmdEditTrace, svcshell::kCmdViewTraceLog,
        svcshell::kCmdBrowse, svcshell::kCmdEditEnv, svcshell::kCmdEditEventConfig,
        svcshell::kCmdEditEventMapping},
       svcshell::kConfigureDefaultsText},
      {"one configured, one not: Start and Unconfigure, neither Configure nor Reconfigure",
       {"Stopped Agent", "NoC Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdStart, svcshell::kCmdUnconfigure,
        svcshell::kCmdChangeStartup},
       svcshell::kConfigureDefaultsText},
      {"started and stopped",
       {"Stopped Agent", "Started Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdStart, svcshell::kCmdStop, svcshell::kCmdRecycle,
        svcshell::kCmdUnconfigure, svcshell::kCmdChangeStartup},
       svcshell::kConfigureDefaultsText},
      {"two unconfigured, one [NoC]: Configure without Advanced",
       {"NoC Agent", "XRY Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdConfigure},
       svcshell::kConfigureDefaultsText},
      {"with an [SS] one: no Unconfigure",
       {"Stopped Agent", "SS Agent"},
       kAdmin,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdStart, svcshell::kCmdChangeStartup},
       svcshell::kConfigureDefaultsText},
      {"nothing selected", {}, kAdmin, false, {}, svcshell::kConfigureDefaultsText},
      {"power user: Start and support, no configuration",
       {"Stopped Agent"},
       kPower,
       false,
       With(kConfiguredStopped,
            {svcshell::kCmdSetDefaults, svcshell::kCmdAddSupport, svcshell::kCmdRemoveSupport,
             svcshell::kCmdSetNetworkInterface, svcshell::kCmdModeSwitch, svcshell::kCmdRefresh},
            {svcshell::kCmdReconfigure, svcshell::kCmdUnconfigure, svcshell::kCmdChangeStartup}),
       svcshell::kConfigureDefaultsText},
      {"power user on an unconfigured server",
       {"Monitoring Server"},
       kPower,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdSetDefaults, svcshell::kCmdAddSupport,
        svcshell::kCmdRemoveSupport, svcshell::kCmdSetNetworkInterface, svcshell::kCmdModeSwitch,
        svcshell::kCmdRefresh},
       svcshell::kConfigureText},
      {"neither group",
       {"Started Agent"},
       kNeither,
       false,
       {svcshell::kCmdAbout, svcshell::kCmdEditTrace, svcshell::kCmdViewTraceLog,
        svcshell::kCmdBrowse, svcshell::kCmdEditEnv, svcshell::kCmdEditVariables,
        svcshell::kCmdEditEventConfig, svcshell::kCmdEditEventMapping, svcshell::kCmdSetDefaults,
        svcshell::kCmdSetNetworkInterface, svcshell::kCmdModeSwitch, svcshell::kCmdRefresh},
       svcshell::kConfigureDefaultsText},
      {"busy administrator: support and what needs no idle view",
       {"Started Agent"},
       kAdmin,
       true,
       {svcshell::kCmdAbout, svcshell::kCmdBrowse, svcshell::kCmdSetDefaults,
        svcshell::kCmdAddSupport, svcshell::kCmdRemoveSupport},
       svcshell::kConfigureDefaultsText},
      {"busy power user",
       {"Monitoring Server"},
       kPower,
       true,
       {svcshell::kCmdAbout, svcshell::kCmdSetDefaults, svcshell::kCmdAddSupport,
        svcshell::kCmdRemoveSupport},
       svcshell::kConfigureText},
      {"busy, neither group",
       {"Stopped Agent"},
       kNeither,
       true,
       {svcshell::kCmdAbout, svcshell::kCmdBrowse, svcshell::kCmdSetDefaults},
       svcshell::kConfigureDefaultsText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServicesViewSetup setup;
    setup.commands = &commands;
    setup.mainWindow = &owner;
    setup.groups.administrators = c.user == kAdmin;
    setup.groups.powerUsers = c.user == kPower;
    CRZDView& view = MakeView(setup);
    view.OnInitialUpdate();
    view.SetStateOfAllRows(false);
    for (const char* description : c.selected) {
      int row = RowOf(view, description);
      ASSERT_GE(row, 0) << description;
      view.topLevelItem(row)->setSelected(true);
    }
    view.OnListClick();
    view.Busy() = c.busy;
    emit view.ContextMenu()->aboutToShow();
    std::set<int> expected = c.enabled;
    if (c.user == kAdmin && !c.busy) expected.insert(kAlways.begin(), kAlways.end());
    std::set<int> enabled;
    for (int number : svcshell::StateCommands())
      if (commands.Action(number)->isEnabled()) enabled.insert(number);
    EXPECT_EQ(enabled, expected);
    EXPECT_EQ(commands.Action(svcshell::kCmdConfigure)->text(), qgui::LoadString(c.configureText));
    EXPECT_TRUE(commands.Action(svcshell::kCmdModeSwitch)->isChecked());
    view.Busy() = false;
    view_.reset();
  }
}

TEST_F(CommandStateTest, AScreenshotOfTheViewWithItsContextMenuOpen) {
  Tree();
  QWidget owner;
  qgui::CommandTable commands(&owner);
  AddCommands(commands);
  ServicesViewSetup setup;
  setup.commands = &commands;
  setup.mainWindow = &owner;
  setup.groups.administrators = true;
  CRZDView& view = MakeView(setup);
  view.show();
  view.OnInitialUpdate();
  view.SetStateOfAllRows(false);
  const int row = RowOf(view, "Stopped Agent");
  view.topLevelItem(row)->setSelected(true);
  view.OnListClick();
  const QPoint at = view.visualItemRect(view.topLevelItem(row)).center();
  view.OnContextMenu(view.viewport()->mapToGlobal(at));
  QMenu* menu = view.ContextMenu();
  ASSERT_TRUE(menu->isVisible());
  EXPECT_TRUE(commands.Action(svcshell::kCmdStart)->isEnabled());
  EXPECT_FALSE(commands.Action(svcshell::kCmdStop)->isEnabled());
  EXPECT_EQ(commands.Action(svcshell::kCmdConfigure)->text(), "&Configure Using Defaults");
  // The view with the whole menu over it, the canvas grown to hold the menu.
  const QPixmap list = view.grab();
  const QPixmap popup = menu->grab();
  const QPoint corner = view.viewport()->mapTo(&view, at);
  QPixmap canvas(std::max(list.width(), corner.x() + popup.width()),
                 std::max(list.height(), corner.y() + popup.height()));
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.drawPixmap(0, 0, list);
    painter.drawPixmap(corner, popup);
  }
  QLabel shot;
  shot.setPixmap(canvas);
  shot.resize(canvas.size());
  EXPECT_FALSE(qgui_testing::Screenshot(&shot, "view_with_context_menu").empty());
  menu->hide();
}

TEST_F(CommandStateTest, StandaloneFileTurnsOffAdvancedAndDefaultsAndUnchecksTheModeSwitch) {
  Tree();
  Write("home/BIN/standalone.cfg", "");
  QWidget owner;
  qgui::CommandTable commands(&owner);
  AddCommands(commands);
  ServicesViewSetup setup;
  setup.commands = &commands;
  setup.mainWindow = &owner;
  setup.groups.administrators = true;
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  view.SetStateOfAllRows(false);
  view.topLevelItem(RowOf(view, "Agent Template"))->setSelected(true);
  view.OnListClick();
  emit view.ContextMenu()->aboutToShow();
  EXPECT_TRUE(commands.Action(svcshell::kCmdConfigure)->isEnabled());
  EXPECT_FALSE(commands.Action(svcshell::kCmdConfigureAdvanced)->isEnabled());
  EXPECT_FALSE(commands.Action(svcshell::kCmdSetDefaults)->isEnabled());
  EXPECT_TRUE(commands.Action(svcshell::kCmdModeSwitch)->isEnabled());
  EXPECT_FALSE(commands.Action(svcshell::kCmdModeSwitch)->isChecked());
}

}  // namespace
