/*
 * Edits the value of one variable whose name is shown read-only. Set must run before the dialog is
 * shown, as it fills model_ and then the controls. Pressing OK goes through CheckOk, which keeps
 * the dialog open with a message when the model refuses the input.
 */
#include "svcsrvdialogsview/variable_edit_dialog.h"

#include <QLineEdit>

#include "qgui/text_width.h"
#include "svcbase/message_box.h"
#include "svcsrvdialogs/override_variable_model.h"

namespace svcsrvdialogsview {

CVariableEditDlg::CVariableEditDlg(QWidget* parent)
    : qgui::Dialog(QStringLiteral("Variable Edit"),
                   {{kVariableNameText, qgui::ControlKind::kEdit, QStringLiteral("Variable:")},
                    {kVariableValueEdit, qgui::ControlKind::kEdit, QStringLiteral("Value:")}},
                   parent) {
  setObjectName(qgui::ControlName(kVariableEditDialog));
  ControlAs<QLineEdit>(kVariableNameText)->setReadOnly(true);
  qgui::FitText(ControlAs<QLineEdit>(kVariableValueEdit), QString::fromLatin1(qgui::kTypicalPath));
  AddOkCheck([this] { return CheckOk(); });
}

void CVariableEditDlg::Set(const std::string& name, const std::string& value) {
  model_.name = name;
  model_.value = value;
  UpdateData(false);
}

// One body serves both directions. With save false the locals fill the controls and model_ gets
// back what it held; with save true the controls' text replaces the locals and so reaches model_.
void CVariableEditDlg::DoDataExchange(bool save) {
  QString name = QString::fromStdString(model_.name);
  QString value = QString::fromStdString(model_.value);
  ExchangeText(save, kVariableNameText, name);
  ExchangeText(save, kVariableValueEdit, value);
  model_.name = name.toStdString();
  model_.value = value.toStdString();
}

bool CVariableEditDlg::CheckOk() {
  if (model_.Ok()) return true;
  svcbase::ShowMessageBox(windowTitle().toStdString(), svcsrvdialogs::kIllegalVariableName);
  return false;
}

}  // namespace svcsrvdialogsview
