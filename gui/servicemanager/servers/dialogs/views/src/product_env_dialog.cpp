/*
 * Shows the product environment as a three-column table in which the user adds, removes and edits
 * variables. The constructor builds the widgets, the first show fills the table from model_, and
 * the button handlers have model_ make each change before they mirror it in the table. While it
 * works, the model asks for input and shows messages through the dialog itself, which it gets as
 * *this. Rows are tied to the model by the name in column 0, so both sides must change together.
 */
#include "svcsrvdialogsview/product_env_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "svcagents/agent_dialog_models.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcbase/message_box.h"
#include "svcsrvdialogsview/variable_edit_dialog.h"

namespace svcsrvdialogsview {

namespace {
constexpr int kVariableWidth = 90, kValueWidth = 75, kDescriptionWidth = 550;
}  // namespace

CProductEnvDlg::CProductEnvDlg(const std::vector<std::string>& knownNames,
                               const std::vector<std::string>& knownDescriptions,
                               std::vector<std::string>& names, std::vector<std::string>& values,
                               QWidget* parent)
    : qgui::Dialog(QStringLiteral("Configure Product Environment"),
                   {{kEnvList, qgui::ControlKind::kTree, QString()}}, parent),
      model_(knownNames, knownDescriptions, names, values),
      list_(ControlAs<QTreeWidget>(kEnvList)) {
  setObjectName(qgui::ControlName(kProductEnvDialog));
  list_->setRootIsDecorated(false);
  // With at most one row selected, front() in OnRemove and back() in OnEdit name the same item.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels(
      {QStringLiteral("Variable"), QStringLiteral("Value"), QStringLiteral("Description")});
  // Otherwise Qt would stretch the description column to the view's edge and override its set
  // width.
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, kVariableWidth);
  list_->setColumnWidth(1, kValueWidth);
  list_->setColumnWidth(2, kDescriptionWidth);
  auto* buttons = new QHBoxLayout;
  struct Button {
    int number;
    QString text;
    void (CProductEnvDlg::*handler)();
  };
  for (const Button& b :
       {Button{kAddVariableButton, QStringLiteral("Add Variable..."), &CProductEnvDlg::OnAdd},
        Button{kRemoveVariableButton, QStringLiteral("Remove Variable"), &CProductEnvDlg::OnRemove},
        Button{kEditValueButton, QStringLiteral("Edit Value..."), &CProductEnvDlg::OnEdit}}) {
    auto* button = new QPushButton(b.text);
    button->setObjectName(qgui::ControlName(b.number));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one
    // of these instead of OK.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, b.handler);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  // Relies on the base class having installed a QVBoxLayout; index 1 puts the button row directly
  // after its first item.
  layout->insertLayout(1, buttons);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });
  resize(760, 320);
}

// A dialog can be shown more than once; the flag keeps a second show from appending all the rows
// again.
void CProductEnvDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CProductEnvDlg::OnInitDialog() {
  for (const svcsrvdialogs::ProductEnvRow& row : model_.Rows()) AddRow(row);
  DisableRowButtons();
}

void CProductEnvDlg::AddRow(const svcsrvdialogs::ProductEnvRow& row) {
  // The parent argument appends the item and gives the tree ownership, so no pointer is kept.
  new QTreeWidgetItem(list_, {QString::fromStdString(row.name), QString::fromStdString(row.value),
                              QString::fromStdString(row.description)});
}

void CProductEnvDlg::OnSelectionChanged() {
  bool selected = !list_->selectedItems().isEmpty();
  Control(kEditValueButton)->setEnabled(selected);
  Control(kRemoveVariableButton)->setEnabled(selected);
}

void CProductEnvDlg::DisableRowButtons() {
  Control(kEditValueButton)->setEnabled(false);
  Control(kRemoveVariableButton)->setEnabled(false);
}

void CProductEnvDlg::OnAdd() {
  if (std::optional<svcsrvdialogs::ProductEnvRow> row = model_.Add(*this)) AddRow(*row);
}

// The name is read before the item is deleted, because it is the model's key. Deleting the item
// also takes it out of the tree, and Qt may then select a neighbour, so the selection is cleared
// and the row buttons are disabled afterwards.
void CProductEnvDlg::OnRemove() {
  QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.front();
  model_.Remove(item->text(0).toStdString());
  delete item;
  list_->clearSelection();
  DisableRowButtons();
  Control(1)->setFocus();
}

void CProductEnvDlg::OnEdit() {
  QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.back();
  std::optional<std::string> value = model_.Edit(*this, item->text(0).toStdString());
  // No value means the edit was not completed; the row and its selection stay as they are.
  if (!value) return;
  item->setText(1, QString::fromStdString(*value));
  list_->clearSelection();
  DisableRowButtons();
  Control(1)->setFocus();
}

bool CProductEnvDlg::RunAddVariable(const std::vector<std::string>& offers, std::string& name,
                                    std::string& value) {
  // Declared before the dialog that works on it, so it outlives the dialog; name and value are
  // written only after acceptance.
  svcagents::CAddVariableModel choice(offers);
  svcagentsview::CAddVariableDlg dialog(choice, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  name = choice.editText;
  value = choice.value;
  return true;
}

bool CProductEnvDlg::RunVariableEdit(const std::string& name, std::string& value) {
  CVariableEditDlg dialog(this);
  dialog.Set(name, value);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.Value();
  return true;
}

void CProductEnvDlg::ShowMessage(const std::string& text) {
  svcbase::ShowMessageBox(windowTitle().toStdString(), text);
}

}  // namespace svcsrvdialogsview
