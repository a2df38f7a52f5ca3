#include "svcframe/override_local_dialog.h"

#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <QTreeWidget>

#include "langkit/langkit.h"
#include "list_dialog_layout.h"
#include "qgui/strings.h"
#include "svcbase/message_box.h"

namespace svcframe {

namespace {

constexpr int kTitleString = 6362;
constexpr int kVariableColumnString = 6183;
constexpr int kValueColumnString = 6184;
constexpr int kAlreadyDefinedString = 6192;
constexpr int kVariableColumnWidth = 160;
constexpr int kValueColumnWidth = 200;

icu::UnicodeString Unicode(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                            static_cast<int32_t>(text.size()));
}

QString FromUnicode(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The title pattern with the given name and the dialog's own title in its inserts.
QString FormatTitle(const QString& name, const QString& title) {
  icu::Formattable arguments[] = {icu::Formattable(Unicode(name)),
                                  icu::Formattable(Unicode(title))};
  icu::UnicodeString formatted;
  UErrorCode status = U_ZERO_ERROR;
  Format(Unicode(qgui::LoadString(kTitleString)), arguments, 2, formatted, status);
  return FromUnicode(formatted);
}

}  // namespace

COverrideLocalDlg::COverrideLocalDlg(const QString& name, VariableMap& variables, int mode,
                                     const svcbase::DialogLaunchers& launchers, QWidget* parent)
    : qgui::Dialog(QStringLiteral("Override Local Variable Settings"), {}, parent),
      name_(name),
      variables_(variables),
      mode_(mode),
      launchers_(launchers) {
  setObjectName(qgui::ControlName(kOverrideLocalDialog));
  list_ =
      AddListWithButtons(this, kOverrideList,
                         {{kOverrideAdd, QStringLiteral("&Add..."), [this] { OnAdd(); }},
                          {kOverrideEdit, QStringLiteral("&Edit..."), [this] { OnEdit(); }},
                          {kOverrideDelete, QStringLiteral("&Delete"), [this] { OnDelete(); }}});
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
  AddOkCheck([this] { return StoreVariables(); });
  resize(420, 300);
}

void COverrideLocalDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void COverrideLocalDlg::OnInitDialog() {
  setWindowTitle(FormatTitle(name_, windowTitle()));
  Control(kOverrideEdit)->setEnabled(false);
  Control(kOverrideDelete)->setEnabled(false);
  list_->setHeaderLabels(
      {qgui::LoadString(kVariableColumnString), qgui::LoadString(kValueColumnString)});
  list_->setColumnWidth(0, kVariableColumnWidth);
  list_->setColumnWidth(1, kValueColumnWidth);
  for (const auto& [variable, value] : variables_)
    new QTreeWidgetItem(list_, {QString::fromStdString(variable), QString::fromStdString(value)});
}

void COverrideLocalDlg::OnSelectionChanged() {
  bool selected = !list_->selectedItems().isEmpty();
  Control(kOverrideEdit)->setEnabled(selected);
  Control(kOverrideDelete)->setEnabled(selected);
}

void COverrideLocalDlg::OnAdd() {
  svcbase::DialogRequest request;
  request.parent = this;
  request.mode = 1;
  request.modeValue = mode_;
  Offer(request);
  if (launchers_.Run(svcbase::DialogLaunchers::kOverrideVariableDialog, request) !=
      svcbase::DialogAnswer::kOk)
    return;
  QString variable = QString::fromStdString(request.name);
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    if (list_->topLevelItem(row)->text(0).compare(variable, Qt::CaseInsensitive) == 0) {
      svcbase::ShowMessageBox(windowTitle().toStdString(),
                              qgui::LoadString(kAlreadyDefinedString).toStdString());
      return;
    }
  }
  new QTreeWidgetItem(list_, {variable, QString::fromStdString(request.value)});
}

void COverrideLocalDlg::OnEdit() {
  QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  QTreeWidgetItem* item = selected.front();
  svcbase::DialogRequest request;
  request.parent = this;
  request.mode = 0;
  request.modeValue = mode_;
  Offer(request);
  request.name = item->text(0).toStdString();
  request.value = item->text(1).toStdString();
  if (launchers_.Run(svcbase::DialogLaunchers::kOverrideVariableDialog, request) ==
      svcbase::DialogAnswer::kOk)
    item->setText(1, QString::fromStdString(request.value));
}

void COverrideLocalDlg::OnDelete() {
  QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (!selected.isEmpty()) delete selected.front();
}

void COverrideLocalDlg::Offer(svcbase::DialogRequest& request) const {
  if (offered_ == nullptr) return;
  for (const auto& [variable, value] : *offered_) {
    request.names.push_back(variable);
    request.values.push_back(value);
  }
}

bool COverrideLocalDlg::StoreVariables() {
  variables_.clear();
  for (int row = 0; row < list_->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list_->topLevelItem(row);
    variables_[item->text(0).toStdString()] = item->text(1).toStdString();
  }
  return true;
}

}  // namespace svcframe
