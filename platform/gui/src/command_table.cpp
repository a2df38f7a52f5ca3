/*
 * Holds a window's commands by number and gives the same QAction to shortcuts, menus and tool bar,
 * so enabling it once changes it everywhere. Commands are added before the menu bar or tool bar is
 * filled, because filling reads the table once. The map's order makes each menu list its commands
 * by rising number.
 */
#include "qgui/command_table.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>
#include <vector>

namespace qgui {

CommandTable::CommandTable(QWidget* owner) : owner_(owner) {}

QAction* CommandTable::Add(const CommandSpec& spec, Handler onSelect, Enabler enabler) {
  auto* action = new QAction(spec.text, owner_);
  action->setObjectName(QStringLiteral("command%1").arg(spec.number));
  action->setData(spec.number);
  if (!spec.shortcut.isEmpty()) action->setShortcut(spec.shortcut);
  owner_->addAction(action);
  if (onSelect) QObject::connect(action, &QAction::triggered, owner_, [onSelect] { onSelect(); });
  entries_[spec.number] = Entry{spec, action, std::move(enabler)};
  return action;
}

QAction* CommandTable::Action(int number) const {
  auto found = entries_.find(number);
  return found == entries_.end() ? nullptr : found->second.action;
}

bool CommandTable::SetEnabler(int number, Enabler enabler) {
  auto found = entries_.find(number);
  if (found == entries_.end()) return false;
  found->second.enabler = std::move(enabler);
  return true;
}

void CommandTable::UpdateAll() {
  for (auto& [number, entry] : entries_)
    if (entry.enabler) entry.action->setEnabled(entry.enabler());
}

void CommandTable::FillMenuBar(QMenuBar* bar) {
  std::map<QString, QMenu*> menus;
  for (auto& [number, entry] : entries_) {
    if (entry.spec.menu.isEmpty()) continue;
    // A reference into the map: null for a menu's first command, and the menu made is then stored
    // for the later ones. Menus therefore stand in the order of their lowest numbers: File with
    // 100 and 300 comes before Edit with 200.
    QMenu*& menu = menus[entry.spec.menu];
    if (menu == nullptr) {
      menu = bar->addMenu(entry.spec.menu);
      // The lambda holds this, so the table must live as long as these menus can show.
      QObject::connect(menu, &QMenu::aboutToShow, owner_, [this] { UpdateAll(); });
    }
    menu->addAction(entry.action);
  }
}

void CommandTable::FillToolBar(QToolBar* bar) {
  std::vector<const Entry*> placed;
  for (auto& [number, entry] : entries_)
    if (entry.spec.toolBarPlace >= 0) placed.push_back(&entry);
  // Places give only the order, and gaps leave no space: places 0, 5 and 2 become three adjacent
  // buttons, 0, 2, 5.
  std::sort(placed.begin(), placed.end(), [](const Entry* a, const Entry* b) {
    return a->spec.toolBarPlace < b->spec.toolBarPlace;
  });
  for (const Entry* entry : placed) bar->addAction(entry->action);
}

}  // namespace qgui
