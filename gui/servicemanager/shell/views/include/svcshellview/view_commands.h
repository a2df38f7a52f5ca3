// The services view's commands as the main frame holds them: one row per command with its
// menu text, its place in the view's menus, its handler and, for a command with a rule of
// its own, its enabler. The frame routes each command to the active services view.
//
// A command is added by filling its row: its handler, and its enabler when the command
// state's rules (command_state.h) do not answer for it. A row without a handler is held
// in the frame's table with its enabling but shown in no menu.
#pragma once

#include <QAction>
#include <functional>
#include <vector>

#include "qgui/command_table.h"

class QMenu;
class QMenuBar;

namespace qgui {
class MdiFrame;
}
namespace svcframe {
class CMainFrame;
}

namespace svcshellview {

class CRZDView;

using ViewHandler = void (CRZDView::*)();
using ViewEnabler = bool (CRZDView::*)() const;

// Where a row is listed: the menus of the view's document menu, popups joined by "|"
// ("&Actions|Advanced"). The context menu lists the "&Actions" menu.
inline constexpr char kActionsMenu[] = "&Actions";

struct ViewCommandRow {
  int number;             // 0: a separator in the menu
  const char* text;       // the menu text
  const char* menu;       // the menu path that lists it
  ViewHandler handler;    // null: not built yet
  ViewEnabler enabler;    // null: the command state's rules
  int toolBarPlace = -1;  // the tool bar's image, -1: none
};

// Every row, in menu order.
const std::vector<ViewCommandRow>& ViewCommandRows();
// The row of a command, or null.
const ViewCommandRow* FindViewCommand(int number);

// The active services view of the frame (the current child window's), else the first
// child's; null without one.
CRZDView* ServicesViewOf(const qgui::MdiFrame& frame);

using ActiveView = std::function<CRZDView*()>;
// How a command gets into the table: the table's own Add unless the caller places it (the
// main frame puts tool-bar commands on its bar).
using AddCommand =
    std::function<QAction*(const qgui::CommandSpec& spec, qgui::CommandTable::Handler onSelect,
                           qgui::CommandTable::Enabler enabler)>;

// Every command of the rows into the table, each run on and enabled by the active view; a
// command without a view is off.
void AddViewCommands(qgui::CommandTable& table, ActiveView activeView, AddCommand add = {});

// The view's menus on the menu bar, before the menus it has: "&Actions" with its popups
// and "&Options", each updating the table's commands before it shows.
void FillViewMenus(qgui::CommandTable& table, QMenuBar* bar);
// The "&Actions" menu's entries into menu, for the context menu.
void FillActionsMenu(const qgui::CommandTable& table, QMenu* menu);

// The program's frame: the commands routed to its active services view, those with an
// image on its tool bar, and the view's menus on its menu bar.
void InstallViewCommands(svcframe::CMainFrame& frame);

}  // namespace svcshellview
