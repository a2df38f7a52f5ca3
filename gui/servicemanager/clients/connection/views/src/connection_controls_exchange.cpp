/*
 * Copies one control's state to or from its widget. Saving reads only what a user can change;
 * enabling and entries flow from the model alone.
 */
#include "svcagentconnview/connection_controls_exchange.h"

#include <QCheckBox>
#include <QComboBox>

namespace svcagentconnview {

void ExchangeControl(bool save, QCheckBox* box, svcagentconn::CheckControl& control) {
  if (box == nullptr) return;
  if (save) {
    control.checked = box->isChecked();
    return;
  }
  box->setChecked(control.checked);
  box->setEnabled(control.enabled);
}

void ExchangeControl(bool save, QComboBox* list, svcagentconn::ListControl& control) {
  if (list == nullptr) return;
  if (save) {
    // This is -1 while nothing is selected; showing -1 clears the selection again.
    control.selection = list->currentIndex();
    return;
  }
  // Refilled only when the number of entries differs.
  if (list->count() != static_cast<int>(control.items.size())) {
    list->clear();
    for (const std::string& item : control.items) list->addItem(QString::fromStdString(item));
  }
  list->setCurrentIndex(control.selection);
  list->setEnabled(control.enabled);
}

}  // namespace svcagentconnview
