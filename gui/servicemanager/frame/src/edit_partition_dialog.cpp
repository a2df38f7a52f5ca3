#include "svcframe/edit_partition_dialog.h"

#include <string.h>

#include <QTreeWidget>

#include "list_dialog_layout.h"
#include "qgui/strings.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svcframe/partition_file.h"

namespace svcframe {

namespace {

constexpr int kNameColumnString = 6050;
constexpr int kHostColumnString = 6030;
constexpr int kWriteFailedString = 6193;
constexpr int kNameColumnWidth = 100;
constexpr int kHostColumnWidth = 1000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CEditPartitionDlg::CEditPartitionDlg(std::string path, const svcbase::DialogLaunchers& launchers,
                                     QWidget* parent)
    : qgui::Dialog(QStringLiteral("Edit Partition File"), {}, parent),
      path_(std::move(path)),
      launchers_(launchers) {
  setObjectName(qgui::ControlName(kEditPartitionDialog));
  list_ =
      AddListWithButtons(this, kPartitionList,
                         {{kPartitionAdd, QStringLiteral("&Add..."), [this] { OnAdd(); }},
                          {kPartitionEdit, QStringLiteral("&Edit..."), [this] { OnEdit(); }},
                          {kPartitionRemove, QStringLiteral("&Remove"), [this] { OnRemove(); }}});
  AddOkCheck([this] { return WriteFile(); });
  resize(480, 300);
}

void CEditPartitionDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CEditPartitionDlg::OnInitDialog() {
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels(
      {qgui::LoadString(kNameColumnString), qgui::LoadString(kHostColumnString)});
  list_->setColumnWidth(0, kNameColumnWidth);
  list_->setColumnWidth(1, kHostColumnWidth);
  std::optional<PartitionText> file = ReadPartitionFile(path_);
  if (!file) {
    int error = errno;
    if (error != ENOENT)
      svcbase::LogWrite("Partition file " + path_ + " not read: " + strerror(error) + "\n");
  } else {
    for (std::size_t line : file->refusedLines)
      svcbase::LogWrite("Partition file " + path_ + ": line " + std::to_string(line) +
                        " longer than " + std::to_string(kMaxPartitionLine) + " bytes refused\n");
    for (const PartitionRow& row : file->rows)
      new QTreeWidgetItem(list_, {Text(row.name), Text(row.hosts)});
  }
  UpdateOk();
}

void CEditPartitionDlg::UpdateOk() { Control(1)->setEnabled(list_->topLevelItemCount() > 0); }

QTreeWidgetItem* CEditPartitionDlg::FirstSelected() const {
  for (int row = 0; row < list_->topLevelItemCount(); ++row)
    if (list_->topLevelItem(row)->isSelected()) return list_->topLevelItem(row);
  return nullptr;
}

void CEditPartitionDlg::OnAdd() {
  svcbase::DialogRequest request;
  request.parent = this;
  if (launchers_.Run(svcbase::DialogLaunchers::kAddPartitionDialog, request) !=
      svcbase::DialogAnswer::kOk)
    return;
  new QTreeWidgetItem(list_, {Text(request.name), Text(request.value)});
  UpdateOk();
}

void CEditPartitionDlg::OnRemove() {
  delete FirstSelected();
  UpdateOk();
}

void CEditPartitionDlg::OnEdit() {
  QTreeWidgetItem* item = FirstSelected();
  if (item == nullptr) return;
  svcbase::DialogRequest request;
  request.parent = this;
  request.name = item->text(0).toStdString();
  request.value = item->text(1).toStdString();
  if (launchers_.Run(svcbase::DialogLaunchers::kAddPartitionDialog, request) !=
      svcbase::DialogAnswer::kOk)
    return;
  item->setText(0, Text(request.name));
  item->setText(1, Text(request.value));
}

bool CEditPartitionDlg::WriteFile() {
  std::vector<PartitionRow> rows;
  for (int row = 0; row < list_->topLevelItemCount(); ++row)
    rows.push_back({list_->topLevelItem(row)->text(0).toStdString(),
                    list_->topLevelItem(row)->text(1).toStdString()});
  int error = WritePartitionFile(path_, rows);
  if (error == 0) return true;
  svcbase::LogWrite("Partition file " + path_ + " not written: " + strerror(error) + "\n");
  svcbase::ShowMessageBox(windowTitle().toStdString(),
                          qgui::LoadString(kWriteFailedString).toStdString(),
                          svcbase::BoxIcon::kWarning);
  return false;
}

}  // namespace svcframe
