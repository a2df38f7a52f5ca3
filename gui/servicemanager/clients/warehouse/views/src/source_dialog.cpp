#include "svcwhsourceview/source_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "qgui/strings.h"
#include "svcbase/message_box.h"

namespace svcwhsourceview {

namespace {

constexpr char kAdminGroup[] = "Please enter your Database Administrator ID and Password below:";
constexpr char kUserGroup[] =
    "Please enter the Database User ID and Password required for connecting to the Warehouse "
    "Data Source:";
constexpr char kExistingGroup[] =
    "Please enter the name of an existing Data Source, previously defined using Windows ODBC "
    "Data Source Administration.";

svcbase::BoxIcon IconOf(svcwhsource::BoxIcon icon) {
  switch (icon) {
    case svcwhsource::BoxIcon::kWarning:
      return svcbase::BoxIcon::kWarning;
    case svcwhsource::BoxIcon::kError:
      return svcbase::BoxIcon::kError;
    case svcwhsource::BoxIcon::kInformation:
      break;
  }
  return svcbase::BoxIcon::kInformation;
}

// Clears a password edit's text, its undo history included.
void ClearSecret(QLineEdit* edit) {
  if (edit == nullptr) return;
  edit->clear();
  edit->setModified(false);
}

}  // namespace

class CWarehouseSourceDlg::Ui : public svcwhsource::SourceUi {
 public:
  explicit Ui(CWarehouseSourceDlg* dialog) : dialog_(dialog) {}
  std::string Text(int number) override { return qgui::LoadString(number).toStdString(); }
  void Show(const std::string& text, svcwhsource::BoxIcon icon) override {
    svcbase::ShowMessageBox(QCoreApplication::applicationName().toStdString(), text, IconOf(icon));
  }
  void Focus(svcwhsource::Field field) override {
    if (QLineEdit* edit = dialog_->FieldEdit(field)) edit->setFocus();
  }

 private:
  CWarehouseSourceDlg* dialog_;
};

CWarehouseSourceDlg::CWarehouseSourceDlg(const svcwhsource::SourceKind& kind,
                                         svcagents::CAgentObject* agent,
                                         svcwhsource::ConfigRun* run, QWidget* parent)
    : qgui::Dialog(QString::fromUtf8(kind.caption), {}, parent),
      model_(kind, agent, run),
      ui_(std::make_unique<Ui>(this)) {
  setObjectName(qgui::ControlName(kind.dialogId));
  auto* column = static_cast<QVBoxLayout*>(layout());
  int position = 0;
  auto addGroup = [&](const char* title) {
    auto* group = new QGroupBox(QString::fromUtf8(title), this);
    group->setLayout(new QFormLayout);
    column->insertWidget(position++, group);
    return group;
  };
  bool withAdmin = kind.adminId != 0;
  QWidget* first = addGroup(withAdmin ? kAdminGroup : kExistingGroup);
  dataSource_ = AddEdit(first, kind.dataSourceId, "Data Source Name:", false);
  if (kind.databaseId != 0)
    database_ = AddEdit(first, kind.databaseId, "Database Name:", false, kind.databaseLimit);
  if (withAdmin) {
    adminId_ = AddEdit(first, kind.adminId, "Admin User ID:", false);
    adminPassword_ = AddEdit(first, kind.adminPasswordId, "Admin Password:", true);
  }
  QWidget* second = addGroup(kUserGroup);
  userId_ = AddEdit(second, svcwhsource::kUserIdControl, "Database User ID:", false);
  password_ = AddEdit(second, svcwhsource::kPasswordControl, "Database Password:", true);
  reentered_ = AddEdit(second, svcwhsource::kReenteredControl, "Reenter Password:", true);
  synchronise_ = new QCheckBox(QStringLiteral("Synchronize Portava Warehouse Information"), this);
  synchronise_->setObjectName(qgui::ControlName(svcwhsource::kSynchroniseControl));
  column->insertWidget(position++, synchronise_);
  connect(synchronise_, &QCheckBox::clicked, this,
          [this](bool checked) { model_.SynchroniseClicked(checked); });

  model_.Initialize();
  synchronise_->setVisible(model_.values().synchroniseShown);
  UpdateData(false);
  AddOkCheck([this] { return model_.Ok(*ui_) == svcwhsource::OkResult::kClose; });
}

CWarehouseSourceDlg::~CWarehouseSourceDlg() { model_.Close(); }

QLineEdit* CWarehouseSourceDlg::AddEdit(QWidget* group, int number, const char* label, bool masked,
                                        int limit) {
  auto* edit = new QLineEdit(group);
  edit->setObjectName(qgui::ControlName(number));
  if (masked) edit->setEchoMode(QLineEdit::Password);
  if (limit > 0) edit->setMaxLength(limit);
  static_cast<QFormLayout*>(group->layout())->addRow(QString::fromUtf8(label), edit);
  return edit;
}

QLineEdit* CWarehouseSourceDlg::FieldEdit(svcwhsource::Field field) const {
  switch (field) {
    case svcwhsource::Field::kDataSource:
      return dataSource_;
    case svcwhsource::Field::kDatabase:
      return database_;
    case svcwhsource::Field::kAdminId:
      return adminId_;
    case svcwhsource::Field::kAdminPassword:
      return adminPassword_;
    case svcwhsource::Field::kUserId:
      return userId_;
    case svcwhsource::Field::kPassword:
      return password_;
    case svcwhsource::Field::kReentered:
      return reentered_;
    case svcwhsource::Field::kNone:
      break;
  }
  return nullptr;
}

void CWarehouseSourceDlg::DoDataExchange(bool save) {
  svcwhsource::SourceValues& v = model_.values();
  auto exchange = [save](QLineEdit* edit, std::string& value) {
    if (edit == nullptr) return;
    if (save)
      value = edit->text().toStdString();
    else
      edit->setText(QString::fromStdString(value));
  };
  exchange(dataSource_, v.dataSource);
  exchange(database_, v.database);
  exchange(adminId_, v.adminId);
  exchange(adminPassword_, v.adminPassword);
  exchange(userId_, v.userId);
  exchange(password_, v.password);
  exchange(reentered_, v.reentered);
  if (save)
    v.synchronise = synchronise_->isChecked();
  else
    synchronise_->setChecked(v.synchronise);
}

void CWarehouseSourceDlg::reject() {
  model_.Cancel();
  qgui::Dialog::reject();
}

void CWarehouseSourceDlg::done(int result) {
  // The passwords leave the dialog with it.
  ClearSecret(adminPassword_);
  ClearSecret(password_);
  ClearSecret(reentered_);
  model_.Close();
  qgui::Dialog::done(result);
}

}  // namespace svcwhsourceview
