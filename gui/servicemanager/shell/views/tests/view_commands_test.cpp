// The view's commands in the program's main frame: every row with a handler in its menu
// of the menu bar and of the context menu, the rows still without one in the table but in
// no menu, the tool bar's commands, and each command run on and enabled by the frame's
// active services view.
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <map>

#include "services_view_fixture.h"
#include "svcframe/main_frame.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::ServicesViewCase;

// Each action under a menu, by the path of popups leading to it ("&Actions|Advanced");
// the separators are checked on the way: never first, last or doubled.
void Collect(QMenu* menu, const std::string& path, std::map<int, std::string>* paths) {
  const QList<QAction*> actions = menu->actions();
  ASSERT_FALSE(actions.isEmpty()) << path;
  EXPECT_FALSE(actions.front()->isSeparator()) << path;
  EXPECT_FALSE(actions.back()->isSeparator()) << path;
  for (int at = 0; at < actions.size(); ++at) {
    QAction* action = actions[at];
    if (action->isSeparator()) {
      EXPECT_FALSE(actions[at - 1]->isSeparator()) << path;
    } else if (action->menu() != nullptr) {
      Collect(action->menu(), path + "|" + action->menu()->title().toStdString(), paths);
    } else {
      EXPECT_TRUE(paths->emplace(action->data().toInt(), path).second) << path;
    }
  }
}

class ViewCommandsTest : public ServicesViewCase {};

TEST_F(ViewCommandsTest, TheFramesMenusAndToolBarHoldTheRowsWithHandlers) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("abcrzd.ini", "ABC", "Configured Agent", "", "qa_abc");
  svcframe::CMainFrame frame([] { return true; });
  InstallViewCommands(frame);
  const QString services = QStringLiteral("Services");
  CRZDView* view = nullptr;
  frame.AddTemplate({services, [&] {
                       ServicesViewSetup setup;
                       setup.document = &document_;
                       setup.constructors = svcshellview_testing::AllConstructors();
                       setup.programDirectory = program_.string();
                       setup.commands = &frame.commands();
                       setup.mainWindow = &frame;
                       view = new CRZDView(std::move(setup));
                       return view;
                     }});
  // Without a view every command is off.
  frame.commands().UpdateAll();
  EXPECT_FALSE(frame.commands().Action(svcshell::kCmdRefresh)->isEnabled());
  ASSERT_NE(frame.OpenDocument(services, QStringLiteral("Local Computer")), nullptr);
  ASSERT_NE(view, nullptr);
  view->OnInitialUpdate();
  EXPECT_EQ(ServicesViewOf(frame), view);

  // The menu bar: the view's menus before the frame's own.
  std::vector<std::string> titles;
  for (QAction* action : frame.menuBar()->actions())
    titles.push_back(action->menu()->title().toStdString());
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 2),
            (std::vector<std::string>{"&Actions", "&Options"}));
  std::map<int, std::string> paths;
  for (QAction* action : frame.menuBar()->actions())
    if (action->menu()->title() != "&Window")
      Collect(action->menu(), action->menu()->title().toStdString(), &paths);
  std::map<int, std::string> context;
  Collect(view->ContextMenu(), kActionsMenu, &context);
  for (const ViewCommandRow& row : ViewCommandRows()) {
    if (row.number == 0) continue;
    SCOPED_TRACE(row.text);
    QAction* action = frame.commands().Action(row.number);
    ASSERT_NE(action, nullptr);
    // Configure's text is the command state's.
    if (row.number != svcshell::kCmdConfigure) EXPECT_EQ(action->text().toStdString(), row.text);
    if (row.handler == nullptr) {
      EXPECT_EQ(paths.count(row.number), 0u);
      continue;
    }
    EXPECT_EQ(paths[row.number], row.menu);
    const bool actions = std::string(row.menu).rfind(kActionsMenu, 0) == 0;
    EXPECT_EQ(context.count(row.number), actions ? 1u : 0u);
    EXPECT_EQ(frame.toolBar()->actions().contains(action), row.toolBarPlace >= 0);
  }

  // A command runs on the active view: Refresh reads the list again (the old row, marked
  // here, is gone; a new row may come at the old one's address).
  constexpr int kMark = Qt::UserRole + 99;
  view->topLevelItem(0)->setData(0, kMark, QStringLiteral("before the refresh"));
  frame.commands().Action(svcshell::kCmdRefresh)->trigger();
  ASSERT_NE(view->topLevelItem(0), nullptr);
  EXPECT_FALSE(view->topLevelItem(0)->data(0, kMark).isValid());
  EXPECT_EQ(view->ItemCount(), 1);
  frame.commands().UpdateAll();
  EXPECT_TRUE(frame.commands().Action(svcshell::kCmdRefresh)->isEnabled());
  view->Busy() = true;
  frame.commands().UpdateAll();
  EXPECT_FALSE(frame.commands().Action(svcshell::kCmdRefresh)->isEnabled());
  view->Busy() = false;

  // The remote view's context menu: its five commands of the same table.
  ServicesViewSetup setup;
  setup.commands = &frame.commands();
  CRZDRemoteView remote(setup, "");
  std::vector<int> remoteCommands;
  for (QAction* action : remote.ContextMenu()->actions())
    remoteCommands.push_back(action->data().toInt());
  std::vector<int> held;
  for (int number : RemoteMenuCommands())
    if (paths.count(number) != 0) held.push_back(number);
  EXPECT_EQ(remoteCommands, held);
}

}  // namespace
