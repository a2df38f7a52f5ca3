/*
 * Shows the model's hub tree in a QTreeWidget and turns buttons, the Delete key and the context
 * menu into calls on SoapHubsModel. The model owns the items; the widget is a picture of them,
 * rebuilt by Refresh after a change. Actions that work on the selected item first copy the
 * widget's current item into the model with SelectFromTree. The model calls back through the
 * HubsDialogUi overrides for questions, messages, the entry dialog and the focus.
 */
#include "svchubsview/soap_hubs_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "svcbase/malvo_config_settings.h"

namespace svchubsview {

using qgui::Named;

namespace {

// Gives back the model item that AddItems stored in the second user role, or null without a widget
// item. The pointer is borrowed from the model's tree, so it must not be used once the model has
// deleted the item.
const svchubs::HubItem* ItemOf(QTreeWidgetItem* item) {
  return item == nullptr
             ? nullptr
             : static_cast<const svchubs::HubItem*>(item->data(0, Qt::UserRole + 1).value<void*>());
}

}  // namespace

svchubs::HubServer FindHubServer(const ServerSettingsLookup& lookup) {
  svcbase::CMalvoConfigSettings settings;
  // An empty std::function throws when called, so it is tested first. Without a lookup, or when it
  // returns false, the default HubServer stands for the remote case.
  if (!lookup || !lookup(&settings)) return svchubs::HubServer();
  return svchubs::HubServerFromSettings(settings);
}

// The model receives this dialog as its user interface before the widgets exist, so it must not
// call back from its own constructor. Open runs at the end, when callbacks such as FocusUserEdit
// find their controls.
CSoapHubsDlg::CSoapHubsDlg(const ServerSettingsLookup& lookup, const std::string& malvoDirectory,
                           bool silentMode, QWidget* parent)
    : qgui::Dialog(tr("SOAP Server Hubs Configuration"), {}, parent),
      model_(FindHubServer(lookup), malvoDirectory, *this),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kHubsDialog));
  auto* row = new QHBoxLayout;
  tree_ = Named(new QTreeWidget, kTree);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  row->addWidget(tree_, 1);
  auto* side = new QVBoxLayout;
  auto* group = new QGroupBox(tr("Add User Data"));
  auto* groupColumn = new QVBoxLayout(group);
  groupColumn->addWidget(new QLabel(tr("User name:")));
  user_ = Named(new QLineEdit, kUserEdit);
  groupColumn->addWidget(user_);
  access_ = new QButtonGroup(this);
  // The button ids are the model's access codes, so checkedId can be passed on unchanged; it is -1
  // while neither radio is chosen.
  access_->addButton(Named(new QRadioButton(tr("Query")), kQueryRadio), svchubs::kQueryAccess);
  access_->addButton(Named(new QRadioButton(tr("Update")), kUpdateRadio), svchubs::kUpdateAccess);
  for (QAbstractButton* radio : access_->buttons()) groupColumn->addWidget(radio);
  groupColumn->addWidget(new QLabel(tr("**Update access gives Query access")));
  auto* addUser = Named(new QPushButton(tr("Add User")), kAddUser);
  // Push buttons in a QDialog are auto-default, and Enter in the user edit could press this one
  // instead of OK.
  addUser->setAutoDefault(false);
  connect(addUser, &QPushButton::clicked, this, [this] {
    // The order matters: the model needs the current item before it acts, and Refresh then
    // destroys the widget items.
    SelectFromTree();
    model_.AddUser(user_->text().toStdString(), access_->checkedId());
    Refresh();
  });
  groupColumn->addWidget(addUser);
  auto* addHub = Named(new QPushButton(tr("Add Hub...")), kAddHub);
  addHub->setAutoDefault(false);
  connect(addHub, &QPushButton::clicked, this, [this] {
    model_.AddHub();
    Refresh();
  });
  side->addWidget(addHub);
  side->addWidget(group);
  auto* remove = Named(new QPushButton(tr("Delete Item")), kDeleteItem);
  remove->setAutoDefault(false);
  connect(remove, &QPushButton::clicked, this, [this] {
    SelectFromTree();
    model_.DeleteSelected();
    Refresh();
  });
  side->addWidget(remove);
  auto* clear = Named(new QPushButton(tr("Clear Tree")), kClearTree);
  clear->setAutoDefault(false);
  connect(clear, &QPushButton::clicked, this, [this] {
    model_.ClearTree();
    Refresh();
  });
  side->addWidget(clear);
  row->addLayout(side);
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, row);

  connect(tree_, &QTreeWidget::customContextMenuRequested, this, &CSoapHubsDlg::OnContextMenu);
  // A Save that returns false keeps the dialog open with the tree as it is.
  AddOkCheck([this] { return model_.Save(); });
  model_.Open();
  Refresh();
}

// Adds the item and its descendants, parent first. Each widget item is created inside the tree
// because expanding it or making it current has no effect outside a view.
void CSoapHubsDlg::AddItems(QTreeWidgetItem* parent, const svchubs::HubItem* item) {
  auto* shown = parent == nullptr ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent);
  shown->setText(0, QString::fromStdString(item->text));
  shown->setData(0, Qt::UserRole, item->kind);
  shown->setData(0, Qt::UserRole + 1,
                 QVariant::fromValue(static_cast<void*>(const_cast<svchubs::HubItem*>(item))));
  for (const auto& child : item->children) AddItems(shown, child.get());
  shown->setExpanded(item->expanded);
  // The model's selection decides the current row, so it survives a rebuild.
  if (item == model_.editor().tree().selected()) tree_->setCurrentItem(shown);
}

// Clearing deletes the widget items, so no QTreeWidgetItem pointer may be kept across this call.
// An empty model leaves an empty widget.
void CSoapHubsDlg::Refresh() {
  tree_->clear();
  if (const svchubs::HubItem* root = model_.editor().tree().root()) AddItems(nullptr, root);
}

void CSoapHubsDlg::SelectFromTree() {
  // With no current row this selects null in the model.
  model_.editor().tree().Select(const_cast<svchubs::HubItem*>(ItemOf(tree_->currentItem())));
}

void CSoapHubsDlg::keyPressEvent(QKeyEvent* event) {
  // Delete acts on the hub tree only while the tree has the focus; other keys go on to the base
  // dialog.
  if (event->key() == Qt::Key_Delete && tree_->hasFocus()) {
    SelectFromTree();
    model_.DeleteSelected();
    Refresh();
    return;
  }
  qgui::Dialog::keyPressEvent(event);
}

void CSoapHubsDlg::OnContextMenu(const QPoint& at) {
  QTreeWidgetItem* item = tree_->itemAt(at);
  if (item == nullptr) return;
  // The item under the pointer becomes current, so that SelectFromTree below deletes the one that
  // was clicked.
  tree_->setCurrentItem(item);
  if (!svchubs::SoapHubsModel::HasContextMenu(ItemOf(item))) return;
  QMenu menu(this);
  menu.setObjectName(qgui::ControlName(kHubsMenu));
  QAction* remove = menu.addAction(tr("Delete..."));
  remove->setData(kDeleteCommand);
  // The position is in viewport coordinates and is mapped from there. A menu closed without a
  // choice returns null, which ends here too.
  if (menu.exec(tree_->viewport()->mapToGlobal(at) + QPoint(7, 0)) != remove) return;
  SelectFromTree();
  model_.DeleteSelected();
  Refresh();
}

bool CSoapHubsDlg::AskReplace(const std::string& text) {
  // No is the default button, and only an explicit Yes replaces.
  return qgui::ShowMessage(this, windowTitle(), QString::fromStdString(text), QMessageBox::Question,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void CSoapHubsDlg::ShowMessage(svchubs::MessageIcon icon, const std::string& text) {
  qgui::ShowMessage(
      this, windowTitle(), QString::fromStdString(text),
      icon == svchubs::MessageIcon::kWarning ? QMessageBox::Warning : QMessageBox::Information,
      QMessageBox::Ok, QMessageBox::Ok);
}

bool CSoapHubsDlg::RunHubEntry(svchubs::HubEntryModel* entry) {
  // The entry dialog edits a model of its own, so the caller's entry stays untouched on Cancel and
  // is overwritten only after OK.
  CHubSpecDlg dialog(model_.server().type, model_.server().name, silentMode_, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  *entry = dialog.Model();
  return true;
}

void CSoapHubsDlg::FocusUserEdit() { user_->setFocus(); }

}  // namespace svchubsview
