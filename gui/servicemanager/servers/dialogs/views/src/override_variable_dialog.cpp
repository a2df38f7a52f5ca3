/*
 * Lets the user enter or edit one override: a name in an editable list and a value in an edit. The
 * caller sets the model's texts before the dialog runs, so the controls are filled at the first
 * showing and not in the constructor. Picking a name from the list brings in its value from the
 * map.
 */
#include "svcsrvdialogsview/override_variable_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <string>

#include "qgui/text_width.h"
#include "svcbase/message_box.h"

namespace svcsrvdialogsview {

COverrideVariableDlg::COverrideVariableDlg(bool addMode,
                                           const svcsrvdialogs::VariableMap& variables,
                                           QWidget* parent)
    : qgui::Dialog(QString(),
                   {{kOverrideValueEdit, qgui::ControlKind::kEdit, QStringLiteral("Value:")}},
                   parent),
      model_(addMode, variables),
      names_(new QComboBox) {
  setObjectName(qgui::ControlName(kOverrideVariableDialog));
  setWindowTitle(QString::fromStdString(model_.Caption()));
  qgui::FitText(ControlAs<QLineEdit>(kOverrideValueEdit), QString::fromLatin1(qgui::kTypicalPath));
  names_->setObjectName(qgui::ControlName(kOverrideNameList));
  names_->setEditable(true);
  // Pressing Enter on a typed name must not add it to the list of offered names.
  names_->setInsertPolicy(QComboBox::NoInsert);
  findChild<QFormLayout*>()->insertRow(0, QStringLiteral("Variable:"), names_);
  connect(names_, &QComboBox::activated, this, [this](int index) {
    // The typed value is saved first, since Choose keeps it when the map does not hold the name;
    // the load afterwards shows the result.
    UpdateData(true);
    model_.Choose(names_->itemText(index).toStdString());
    UpdateData(false);
  });
  AddOkCheck([this] { return CheckOk(); });
}

void COverrideVariableDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void COverrideVariableDlg::OnInitDialog() {
  for (const std::string& name : model_.Names()) names_->addItem(QString::fromStdString(name));
  names_->setEnabled(model_.AddMode());
  // Comes after the items: adding the first one to an empty list makes it current and puts its
  // name in the edit field, which this replaces with the model's name.
  UpdateData(false);
}

void COverrideVariableDlg::DoDataExchange(bool save) {
  QString value = QString::fromStdString(model_.value);
  ExchangeText(save, kOverrideValueEdit, value);
  model_.value = value.toStdString();
  // The name list is not one of the base class's numbered controls, so its text is moved by hand.
  // In an editable list the current text is what the user typed, whether or not it matches an
  // item.
  if (save)
    model_.name = names_->currentText().toStdString();
  else
    names_->setEditText(QString::fromStdString(model_.name));
}

bool COverrideVariableDlg::CheckOk() {
  if (model_.Ok()) return true;
  svcbase::ShowMessageBox(windowTitle().toStdString(), svcsrvdialogs::kIllegalVariableName);
  return false;
}

}  // namespace svcsrvdialogsview
