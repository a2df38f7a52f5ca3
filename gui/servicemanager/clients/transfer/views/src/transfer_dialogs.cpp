/*
 * Builds the two dialogs of the transfer and turns what the user did in them into plain values.
 * The login dialog makes its fields from a list of control descriptions and copies them out as it
 * closes. The selection dialog gives each row a number and, on OK, turns the numbers of the
 * selected rows back into entries. It refers to the caller's two lists without copying them, so
 * these must outlive it.
 */
#include "svctransferview/transfer_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "qgui/strings.h"
#include "svctransfer/support_transfer.h"

namespace svctransferview {

namespace {

constexpr char kFtpCaption[] = "FTP Halvex data to Haldec";
constexpr char kSelectCaption[] = "Select attribute and catalog data for transfer";
constexpr char kGuideText[] =
    "See the Haldec Halvex configuration guide for information on \nhow to use this feature.";

std::vector<qgui::ControlSpec> FtpControls() {
  return {{kHostEdit, qgui::ControlKind::kEdit, QStringLiteral("Host Name/Address:"), 255, {}},
          {kUserEdit, qgui::ControlKind::kEdit, QStringLiteral("User ID:"), 0, {}},
          {kPasswordEdit, qgui::ControlKind::kPassword, QStringLiteral("Password:"), 0, {}},
          {kDataSetEdit, qgui::ControlKind::kEdit, QStringLiteral("DSN:"), 0, {}},
          {kGuideNote, qgui::ControlKind::kText, {}, 0, {}}};
}

}  // namespace

CFtpSupportDlg::CFtpSupportDlg(QWidget* parent)
    : qgui::Dialog(QString::fromUtf8(kFtpCaption), FtpControls(), parent) {
  setObjectName(qgui::ControlName(kFtpSupportDialog));
  if (auto* note = ControlAs<QLabel>(kGuideNote)) note->setText(QString::fromUtf8(kGuideText));
}

// Nothing is loaded into the fields, so they start empty; data moves only from the fields to the
// login.
void CFtpSupportDlg::DoDataExchange(bool save) {
  if (!save) return;
  auto read = [this](int number) { return ControlAs<QLineEdit>(number)->text().toStdString(); };
  login_ = {read(kHostEdit), read(kUserEdit), read(kPasswordEdit), read(kDataSetEdit)};
}

void CFtpSupportDlg::done(int result) {
  // The fields must be read before the password is cleared below, or the login would carry an
  // empty one. After a cancel the login stays empty.
  if (result == QDialog::Accepted) UpdateData(true);
  // The password stays in the field no longer than the dialog runs.
  ControlAs<QLineEdit>(kPasswordEdit)->clear();
  qgui::Dialog::done(result);
}

CSelectCatalogDlg::CSelectCatalogDlg(const std::vector<std::string>& attributes,
                                     const std::vector<std::string>& catalogs, QWidget* parent)
    : qgui::Dialog(QString::fromUtf8(kSelectCaption), {}, parent),
      attributes_(attributes),
      catalogs_(catalogs) {
  setObjectName(qgui::ControlName(kSelectCatalogDialog));
  list_ = new QListWidget(this);
  list_->setObjectName(qgui::ControlName(kCatalogList));
  list_->setViewMode(QListView::ListMode);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The cast relies on the base dialog having a vertical layout. Index 0 puts the list above the
  // buttons, and the stretch of 1 lets it take the spare height.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, list_, 1);
  auto* buttons = findChild<QDialogButtonBox*>();
  // A button in the action role does not close the dialog, unlike OK and Cancel.
  auto* selectAll = buttons->addButton(QStringLiteral("Select All"), QDialogButtonBox::ActionRole);
  selectAll->setObjectName(qgui::ControlName(kSelectAllButton));
  // Without this, Enter could press Select All instead of OK.
  selectAll->setAutoDefault(false);
  connect(selectAll, &QPushButton::clicked, this, [this] { OnSelectAll(); });
  for (const svctransfer::CatalogRow& row : svctransfer::CatalogRows(
           attributes, catalogs, qgui::LoadString(svctransfer::kAttributeTitleString).toStdString(),
           qgui::LoadString(svctransfer::kCatalogTitleString).toStdString())) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.text), list_);
    // The number, not the text, identifies the entry, since two files may have the same title.
    item->setData(Qt::UserRole, row.data);
  }
  resize(480, 300);
}

void CSelectCatalogDlg::OnSelectAll() {
  list_->setFocus();
  list_->selectAll();
}

void CSelectCatalogDlg::accept() {
  std::vector<int> selected;
  // Walking the rows from the top gives list order; Qt does not promise an order for its own list
  // of selected items.
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->isSelected())
      selected.push_back(list_->item(row)->data(Qt::UserRole).toInt());
  chosen_ = svctransfer::ChosenEntries(attributes_, catalogs_, selected);
  qgui::Dialog::accept();
}

}  // namespace svctransferview
