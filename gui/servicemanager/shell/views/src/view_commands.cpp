// The services view's command rows, their routing to the active view and the view's
// menus built from them.
#include "svcshellview/view_commands.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <set>

#include "qgui/mdi.h"
#include "svcframe/main_frame.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

// A bar separates menu levels, and the last part becomes the submenu's title. The paths are
// compared as plain text, ampersands included, so rows meant for one submenu must spell it
// identically.
constexpr char kAdvanced[] = "&Actions|Advanced";
constexpr char kPortalAdministration[] = "&Actions|Advanced|PORTAVA/e Administration";
constexpr char kUtilities[] = "&Actions|Utilities";
constexpr char kOptions[] = "&Options";

// Tool bar resource 110: start, stop, recycle; the frame's Next Window is the fourth.
constexpr int kStartImage = 0, kStopImage = 1, kRecycleImage = 2;

// The order of the rows is the order in the menus, and a submenu appears where its first usable
// row stands. Number 0 marks a separator in the menu named by the row. The fifth value is a
// condition or null; AddViewCommands does not consult it, since its enabler asks UpdateCommandUi.
// The table never changes after its construction, so pointers to its rows stay valid.
const std::vector<ViewCommandRow> kRows = {
    {svcshell::kCmdConfigure, "&Configure", kActionsMenu, &CRZDView::OnActionsConfigure, nullptr},
    {svcshell::kCmdReconfigure, "&Reconfigure...", kActionsMenu, &CRZDView::OnAgentReconfigure,
     nullptr},
    {svcshell::kCmdUnconfigure, "&Unconfigure", kActionsMenu, &CRZDView::OnUnconfigure, nullptr},
    {svcshell::kCmdSetDefaults, "Set &Defaults For All Agents...", kActionsMenu,
     &CRZDView::OnSetAgentDefaults, nullptr},
    {0, "", kActionsMenu, nullptr, nullptr},
    {svcshell::kCmdStart, "&Start", kActionsMenu, &CRZDView::OnStartService, nullptr, kStartImage},
    {svcshell::kCmdStop, "Sto&p", kActionsMenu, &CRZDView::OnStopService, nullptr, kStopImage},
    {svcshell::kCmdRecycle, "Rec&ycle", kActionsMenu, &CRZDView::OnRecycle, nullptr, kRecycleImage},
    {svcshell::kCmdChangeStartup, "Change Start&up...", kActionsMenu,
     &CRZDView::OnActionsChangeStartup, nullptr},
    {0, "", kActionsMenu, nullptr, nullptr},
    {svcshell::kCmdCreateInstance, "Create &Instance...", kActionsMenu, &CRZDView::OnCreateInstance,
     nullptr},
    {svcshell::kCmdMultiInstance, "Create Multi-ins&tance...", kActionsMenu,
     &CRZDView::OnCreateMultiInstance, nullptr},
    {svcshell::kCmdRemoveInstance, "Re&move Instance", kActionsMenu, &CRZDView::OnRemoveInstance,
     nullptr},
    {0, "", kActionsMenu, nullptr, nullptr},
    {svcshell::kCmdAddSupport, "&Add HALVEX application support...", kActionsMenu,
     &CRZDView::OnAddAppSupport, nullptr},
    {svcshell::kCmdRemoveSupport, "&Remove HALVEX application support...", kActionsMenu,
     &CRZDView::OnRemoveAppSupport, nullptr},
    {0, "", kActionsMenu, nullptr, nullptr},
    {svcshell::kCmdAbout, "&About Services...", kActionsMenu, &CRZDView::OnAboutServices, nullptr},
    {svcshell::kCmdBrowse, "&Browse Settings...", kActionsMenu, &CRZDView::OnBrowseSettings,
     nullptr},
    {svcshell::kCmdConfigureAdvanced, "Configure &Advanced...", kAdvanced,
     &CRZDView::OnActionsConfigureCustom, nullptr},
    {svcshell::kCmdEditTrace, "Edit &Trace Parms...", kAdvanced, &CRZDView::OnActionsTraceParms,
     nullptr},
    {svcshell::kCmdViewTraceLog, "View Trace &Log...", kAdvanced, &CRZDView::OnViewTraceLog,
     nullptr},
    {0, "", kAdvanced, nullptr, nullptr},
    {svcshell::kCmdStartupParms, "Change Startup Par&ms...", kAdvanced,
     &CRZDView::OnChangeStartupParms, nullptr},
    {svcshell::kCmdEditEnv, "Edit ENV &File...", kAdvanced, &CRZDView::OnEditEnvFile, nullptr},
    {svcshell::kCmdEditVariables, "Edit &Variables...", kAdvanced, &CRZDView::OnEditVariables,
     nullptr},
    {svcshell::kCmdEditEventConfig, "Edit &OVX Configuration...", kAdvanced,
     &CRZDView::OnEditOvxConfig, nullptr},
    {svcshell::kCmdEditEventMapping, "Edit EVANTRA Server Ma&pping File...", kAdvanced,
     &CRZDView::OnEditEvantraMapping, nullptr},
    {0, "", kAdvanced, nullptr, nullptr},
    {svcshell::kCmdConfigureJava, "Configure &Java...", kAdvanced, &CRZDView::OnConfigureJava,
     nullptr},
    {svcshell::kCmdConfigureJavaApp, "&Configure Java App...", kAdvanced,
     &CRZDView::OnConfigureJavaApp, nullptr},
    {svcshell::kCmdConfigurePortavaInterfaces, "Configure PORTAVA &Interfaces...", kAdvanced,
     &CRZDView::OnConfigurePortavaInterfaces, &CRZDView::CanConfigurePortavaInterfaces},
    {svcshell::kCmdConsoleEnable, "Enable PORTAVA/e  Administration", kPortalAdministration,
     &CRZDView::OnConsoluxEnable, &CRZDView::CanAdministerPortal},
    {svcshell::kCmdConsoleDisable, "Disable PORTAVA/e  Administration", kPortalAdministration,
     &CRZDView::OnConsoluxDisable, &CRZDView::CanAdministerPortal},
    {svcshell::kCmdPortalAdminPassword, "PORTAVA/e Administration Password", kPortalAdministration,
     &CRZDView::OnPortavaExtPassword, &CRZDView::CanAdministerPortal},
    {svcshell::kCmdExportKeys, "Export keys", kPortalAdministration, &CRZDView::OnExportKeys,
     &CRZDView::CanAdministerPortal},
    {svcshell::kCmdImportKeys, "Import keys", kPortalAdministration, &CRZDView::OnImportKeys,
     &CRZDView::CanAdministerPortal},
    {svcshell::kCmdBuildPortavaDatabase, "Build PORTAVA Database...", kUtilities,
     &CRZDView::OnBuildPortavaDatabase, &CRZDView::CanBuildPortavaDatabase},
    {svcshell::kCmdConfigureSoapHubs, "Configure SOAP Server Hubs...", kUtilities,
     &CRZDView::OnConfigureSoapHubs, &CRZDView::CanConfigureSoapHubs},
    {svcshell::kCmdFtpSupportFiles, "&FTP Catalog and Attribute files...", kUtilities,
     &CRZDView::OnFtpSupportFiles, &CRZDView::CanFtpSupportFiles},
    {svcshell::kCmdViewRunningProcesses, "View Running Processes( load map )...", kUtilities,
     &CRZDView::OnViewRunningProcesses, &CRZDView::CanViewRunningProcesses},
    {svcshell::kCmdSetNetworkInterface, "Set &Network Interface", kUtilities,
     &CRZDView::OnSetNetworkInterface, nullptr},
    {0, "", kActionsMenu, nullptr, nullptr},
    {svcshell::kCmdRefresh, "&Refresh", kActionsMenu, &CRZDView::OnRefresh, nullptr},
    {svcshell::kCmdModeSwitch, "Enable HALVEX Mode", kOptions, &CRZDView::OnEnableHalvexMode,
     nullptr},
    {svcshell::kCmdUserOptions, "&User Options", kOptions, &CRZDView::OnUserOptions, nullptr},
};

// The menus of one top-level menu, by path; made as the rows name them.
class MenuBuilder {
 public:
  // The root menu belongs to the caller. Entering it under the top path gives MenuOf the point
  // where its recursion ends.
  MenuBuilder(const qgui::CommandTable& table, std::string top, QMenu* root)
      : table_(table), top_(std::move(top)) {
    menus_[top_] = root;
  }

  void Add(const ViewCommandRow& row) {
    const std::string path = row.menu;
    // The bar is part of the prefix, so a menu whose name merely starts with the same letters is
    // not taken for a submenu.
    if (path != top_ && path.rfind(top_ + "|", 0) != 0) return;
    if (row.number == 0) {
      // A separator is only remembered until something follows it in the same menu. Two in a row
      // therefore give one line, and one at the end gives none.
      pendingSeparator_.insert(path);
      return;
    }
    QAction* action = table_.Action(row.number);
    // Checked before MenuOf is called, so a submenu none of whose commands are in the table is
    // never created.
    if (row.handler == nullptr || action == nullptr) return;
    QMenu* menu = MenuOf(path);
    // The mark is erased even if the menu is still empty, which keeps a line from appearing above
    // the first entry or turning up later below it.
    if (pendingSeparator_.erase(path) != 0 && !menu->isEmpty()) menu->addSeparator();
    menu->addAction(action);
  }

 private:
  // Creates missing levels from the top down. For "&Actions|Advanced|PORTAVA/e Administration" it
  // first gets the menu of "&Actions|Advanced", then adds "PORTAVA/e Administration" to it. The
  // path must have passed the test in Add: one outside the top menu would never reach the root
  // entry, and the recursion would not end.
  QMenu* MenuOf(const std::string& path) {
    auto found = menus_.find(path);
    if (found != menus_.end()) return found->second;
    const size_t bar = path.rfind('|');
    QMenu* parent = MenuOf(path.substr(0, bar));
    // A separator waiting in the parent belongs above the new submenu. Left pending, it would be
    // drawn below it, before the parent's next command.
    if (pendingSeparator_.erase(path.substr(0, bar)) != 0 && !parent->isEmpty())
      parent->addSeparator();
    QMenu* menu = parent->addMenu(QString::fromStdString(path.substr(bar + 1)));
    menus_[path] = menu;
    return menu;
  }

  // Held by reference, so the table must outlive the builder, which FillMenu keeps only for one
  // pass.
  const qgui::CommandTable& table_;
  std::string top_;
  std::map<std::string, QMenu*> menus_;
  std::set<std::string> pendingSeparator_;
};

// A new builder for each menu starts with no pending separators. It is shown all the rows and
// drops those of other top-level menus itself.
void FillMenu(const qgui::CommandTable& table, const std::string& top, QMenu* menu) {
  MenuBuilder builder(table, top, menu);
  for (const ViewCommandRow& row : kRows) builder.Add(row);
}

}  // namespace

const std::vector<ViewCommandRow>& ViewCommandRows() { return kRows; }

// Null for an unknown number and for 0, which the separators share and which would otherwise find
// the first of them.
const ViewCommandRow* FindViewCommand(int number) {
  for (const ViewCommandRow& row : kRows)
    if (row.number == number && number != 0) return &row;
  return nullptr;
}

// Falls back to the first child window when none is current, so commands still find a view then.
// The result is null without child windows or when the chosen one holds another kind of widget,
// and callers must test for it.
CRZDView* ServicesViewOf(const qgui::MdiFrame& frame) {
  QMdiSubWindow* child = frame.mdiArea()->currentSubWindow();
  if (child == nullptr) {
    const QList<QMdiSubWindow*> children = frame.mdiArea()->subWindowList();
    if (children.isEmpty()) return nullptr;
    child = children.front();
  }
  return dynamic_cast<CRZDView*>(child->widget());
}

void AddViewCommands(qgui::CommandTable& table, ActiveView activeView, AddCommand add) {
  // Without a function from the caller, the commands go straight into the table. The reference to
  // it is used only during this call.
  if (!add) {
    add = [&table](const qgui::CommandSpec& spec, qgui::CommandTable::Handler onSelect,
                   qgui::CommandTable::Enabler enabler) {
      return table.Add(spec, std::move(onSelect), std::move(enabler));
    };
  }
  for (const ViewCommandRow& row : kRows) {
    if (row.number == 0) continue;
    qgui::CommandTable::Handler onSelect;
    if (row.handler != nullptr) {
      // The view is looked up each time the command is chosen, not when it is registered, so the
      // command follows the active window and does nothing without a services view.
      onSelect = [activeView, handler = row.handler] {
        if (CRZDView* view = activeView()) (view->*handler)();
      };
    }
    const int number = row.number;
    // The action is looked up by number at each call because it does not exist yet: it is only
    // made by the add call below. The table is captured by reference and must live as long as this
    // function can be called.
    auto enabler = [activeView, &table, number] {
      CRZDView* view = activeView();
      QAction* action = table.Action(number);
      return view != nullptr && action != nullptr && view->UpdateCommandUi(number, *action);
    };
    qgui::CommandSpec spec;
    spec.number = number;
    spec.text = QString::fromUtf8(row.text);
    spec.toolBarPlace = row.handler != nullptr ? row.toolBarPlace : -1;
    add(spec, std::move(onSelect), std::move(enabler));
  }
}

void FillViewMenus(qgui::CommandTable& table, QMenuBar* bar) {
  const QList<QAction*> existing = bar->actions();
  // Both menus are inserted before the same first entry, so Actions comes before Options and both
  // stand ahead of what the bar already held. On an empty bar the null position appends them.
  QAction* before = existing.isEmpty() ? nullptr : existing.front();
  for (const char* top : {kActionsMenu, kOptions}) {
    auto* menu = new QMenu(QString::fromUtf8(top), bar);
    FillMenu(table, top, menu);
    // Happens when none of the menu's commands are in the table; the bar then gets no empty menu.
    if (menu->isEmpty()) {
      delete menu;
      continue;
    }
    // Refreshes the commands just before the menu opens, so they match the selection at that
    // moment. The connection ends with the menu, but the table must outlive it.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&table] { table.UpdateAll(); });
    bar->insertMenu(before, menu);
  }
}

// Puts the table's own actions into the caller's menu, the same objects the menu bar shows, so
// their enabled state is shared. Unlike FillViewMenus it connects no refresh.
void FillActionsMenu(const qgui::CommandTable& table, QMenu* menu) {
  FillMenu(table, kActionsMenu, menu);
}

void InstallViewCommands(svcframe::CMainFrame& frame) {
  // The commands are registered before the menus are set up, because the builder leaves out rows
  // that have no action in the table yet. The lambdas keep a reference to the frame, which must
  // outlive them.
  AddViewCommands(
      frame.commands(), [&frame] { return ServicesViewOf(frame); },
      [&frame](const qgui::CommandSpec& spec, qgui::CommandTable::Handler onSelect,
               qgui::CommandTable::Enabler enabler) {
        return frame.AddToolBarCommand(spec, std::move(onSelect), std::move(enabler));
      });
  frame.SetDocumentMenus([&frame](QMenuBar* bar) { FillViewMenus(frame.commands(), bar); });
}

}  // namespace svcshellview
