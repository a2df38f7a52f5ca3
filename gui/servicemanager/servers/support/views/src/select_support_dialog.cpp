/*
 * Shows the rows that model_ builds as a four-column list and hands the indexes of the selected
 * rows back to it on OK. The constructor only lays out the widgets; columns and rows arrive with
 * the first show event, so a dialog that has not been shown has an empty list. Rows are appended
 * in model order, so a list index is also an index into the model's rows, and accept relies on
 * that.
 */
#include "svcsupportview/select_support_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "qgui/report_list.h"
#include "qgui/strings.h"
#include "svcbase/message_box.h"

namespace svcsupportview {

namespace {

constexpr char kTemplateCaption[] = "Select the application support to add to the Halvex";

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The lists in files must outlive the dialog, because OK writes the choice into them through
// model_.
CSelectSupportDlg::CSelectSupportDlg(bool levelCheck, svcsupport::SupportFileLists& files,
                                     svcsupport::SupportDirectories directories, int dataKind,
                                     const QString& caption, bool selectAll, QWidget* parent)
    : qgui::Dialog(caption.isEmpty() ? QString(kTemplateCaption) : caption, {}, parent),
      model_(levelCheck, files, std::move(directories), dataKind),
      selectAll_(selectAll) {
  setObjectName(qgui::ControlName(svcsupport::kSelectSupportDialog));
  list_ = new qgui::ReportList(this);
  list_->setObjectName(qgui::ControlName(svcsupport::kSupportList));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A stretched last section would ignore the width of 200 that OnInitDialog gives the directory
  // column.
  list_->header()->setStretchLastSection(false);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, list_, 1);
  // OK, Select All, Cancel.
  auto* buttons = findChild<QDialogButtonBox*>();
  // ActionRole keeps a click from accepting or rejecting the dialog, so the selection can still be
  // changed afterwards.
  auto* selectAllButton =
      buttons->addButton(QStringLiteral("Select All"), QDialogButtonBox::ActionRole);
  selectAllButton->setObjectName(qgui::ControlName(svcsupport::kSelectAll));
  selectAllButton->setAutoDefault(false);
  connect(selectAllButton, &QPushButton::clicked, this, [this] { OnSelectAll(); });
  resize(640, 320);
}

void CSelectSupportDlg::showEvent(QShowEvent* event) {
  // A dialog can be hidden and shown again; without the flag a second show would append the rows
  // twice.
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CSelectSupportDlg::OnInitDialog() {
  list_->SetColumns({{qgui::LoadString(svcsupport::kComponentColumnString), 250},
                     {qgui::LoadString(svcsupport::kFileColumnString), 100},
                     {qgui::LoadString(svcsupport::kVersionColumnString), 50},
                     {qgui::LoadString(svcsupport::kDirectoryColumnString), 200}});
  model_.FillRows();
  for (const svcsupport::SupportRow& row : model_.Rows()) {
    int index = list_->InsertItem(list_->ItemCount(), {Text(row.title), Text(row.file),
                                                       Text(row.version), Text(row.directory)});
    list_->SetItemData(index, Text(row.HiddenText()));
  }
  // Has to follow the loop, since selectAll reaches only rows already in the list.
  if (selectAll_) OnSelectAll();
}

void CSelectSupportDlg::OnSelectAll() {
  list_->setFocus();
  list_->selectAll();
}

void CSelectSupportDlg::Warn(int message) {
  svcbase::ShowMessageBox(windowTitle().toStdString(), qgui::LoadString(message).toStdString(),
                          svcbase::BoxIcon::kWarning);
}

void CSelectSupportDlg::accept() {
  std::vector<int> selected;
  for (int row = 0; row < list_->ItemCount(); ++row)
    if (list_->topLevelItem(row)->isSelected()) selected.push_back(row);
  // Having no files at all still ends the dialog as accepted, after a warning. Having rows but no
  // selection returns early, so the dialog stays open for another try.
  switch (model_.Ok(selected)) {
    case svcsupport::SupportOk::kNoFiles:
      Warn(svcsupport::kNoSupportFilesString);
      break;
    case svcsupport::SupportOk::kNoneSelected:
      Warn(svcsupport::kSelectProductsString);
      list_->setFocus();
      return;
    case svcsupport::SupportOk::kChosen:
      break;
  }
  qgui::Dialog::accept();
}

void CSelectSupportDlg::done(int result) {
  // The rows' hidden texts go with the dialog's end, whichever way it ends.
  for (int row = 0; row < list_->ItemCount(); ++row) list_->SetItemData(row, QVariant());
  qgui::Dialog::done(result);
}

}  // namespace svcsupportview
