// Command numbers mapped to QActions. Each command may have an enabling handler, run
// before its menu shows and whenever the selection changes.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <functional>
#include <map>

class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace qgui {

struct CommandSpec {
  int number = 0;
  QString text;
  QKeySequence shortcut;
  QString menu;           // the menu bar's menu that lists it; empty: none
  int toolBarPlace = -1;  // the tool bar's button index; -1: none
};

class CommandTable {
 public:
  using Enabler = std::function<bool()>;
  using Handler = std::function<void()>;

  // Actions are children of owner, which also receives their shortcuts.
  explicit CommandTable(QWidget* owner);

  QAction* Add(const CommandSpec& spec, Handler onSelect, Enabler enabler = {});
  QAction* Action(int number) const;
  // Gives a command already in the table its enabling handler; false when it is not there.
  bool SetEnabler(int number, Enabler enabler);

  // Runs every enabler; the views call it when their selection changes.
  void UpdateAll();
  // Menus (from the specs' names) on the menu bar, each updating its commands before it
  // shows; the tool bar gets the commands with a place, in order.
  void FillMenuBar(QMenuBar* bar);
  void FillToolBar(QToolBar* bar);

 private:
  struct Entry {
    CommandSpec spec;
    QAction* action = nullptr;
    Enabler enabler;
  };
  QWidget* owner_;
  std::map<int, Entry> entries_;
};

}  // namespace qgui
