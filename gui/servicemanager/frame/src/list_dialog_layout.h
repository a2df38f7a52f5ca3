// The layout of the shell's list dialogs: a report list over a row of buttons, both above
// the dialog's OK and Cancel.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "qgui/dialog.h"

class QTreeWidget;

namespace svcframe {

struct ListButton {
  int number;
  QString text;
  std::function<void()> onClick;
};

// The list, named by its number, with its last column kept at the width it is given.
QTreeWidget* AddListWithButtons(qgui::Dialog* dialog, int listNumber,
                                const std::vector<ListButton>& buttons);

}  // namespace svcframe
