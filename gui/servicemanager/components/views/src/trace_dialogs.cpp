/*
 * Builds the trace setting dialogs on a common base that holds the description, the filter list
 * and the debug list; one adds a log file list, the other three number fields. Choices and typed
 * text go to a model, which works out the dependent values, and Show copies those into the
 * widgets. Because Qt also signals changes made by code, showing_ is set during such copies and
 * the handlers return early on it. The base constructor fills nothing, so each derived constructor
 * calls Show once its own widgets exist.
 */
#include "svccomponentsview/trace_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "qgui/dialog.h"
#include "qgui/message_box.h"

namespace svccomponentsview {
namespace {

// The pattern accepts an empty field and sets no limit on length or value. The validator filters
// typed input but not setText, and the edit owns it as its parent.
QLineEdit* DigitsOnly(int number) {
  auto* edit = new QLineEdit;
  edit->setObjectName(qgui::ControlName(number));
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  return edit;
}

QComboBox* List(int number, bool editable) {
  auto* list = new QComboBox;
  list->setObjectName(qgui::ControlName(number));
  list->setEditable(editable);
  // With NoInsert, pressing Enter in an editable list adds no row. Rows thus stay in step with the
  // model's entries, and a row index can be handed to the model as it is.
  list->setInsertPolicy(QComboBox::NoInsert);
  list->setMinimumContentsLength(40);
  return list;
}

}  // namespace

TraceDialogBase::TraceDialogBase(svccomponents::TraceParmsModelBase& model, int number,
                                 const QString& title, QWidget* parent)
    : QDialog(parent), base_(model) {
  setObjectName(qgui::ControlName(number));
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
  description_ = new QLineEdit;
  description_->setObjectName(qgui::ControlName(1187));
  description_->setReadOnly(true);
  filters_ = List(1024, true);
  // The debug list is created here but given no row. Each derived constructor adds it, so that it
  // can come after the log file row in one dialog and straight after the filters in the other.
  debug_ = List(1023, false);
  form_ = new QFormLayout;
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(qgui::ControlName(1));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(qgui::ControlName(2));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addWidget(buttons);
  AddRow(tr("Description:"), description_);
  AddRow(tr("Enter RAS1 Filters:"), filters_);
  connect(filters_, &QComboBox::activated, this, [this](int index) {
    if (showing_) return;
    base_.ChooseFilter(index);
    Show();
  });
  connect(debug_, &QComboBox::activated, this, [this](int index) { base_.debugChoice = index; });
}

void TraceDialogBase::AddRow(const QString& label, QWidget* field) { form_->addRow(label, field); }

// Rows are refilled when their number differs from the model's, so entries are expected to keep
// their order and texts while the count stays the same.
void TraceDialogBase::ShowList(QComboBox* list,
                               const std::vector<svccomponents::TraceListEntry>& entries,
                               int choice, const std::string& text) {
  if (list->count() != static_cast<int>(entries.size())) {
    list->clear();
    for (const auto& entry : entries) list->addItem(QString::fromStdString(entry.text));
  }
  // Selecting a row also replaces the text of an editable list, and -1 empties it. The model's
  // text must therefore be put in afterwards, or typed text that matches no row would be lost.
  list->setCurrentIndex(choice);
  if (list->isEditable() && list->currentText().toStdString() != text)
    list->setEditText(QString::fromStdString(text));
}

void TraceDialogBase::Show() {
  showing_ = true;
  description_->setText(QString::fromStdString(base_.description));
  ShowList(filters_, base_.filters, base_.filterChoice, base_.filterText);
  if (debug_->count() != static_cast<int>(base_.debug.size())) {
    debug_->clear();
    for (const auto& entry : base_.debug) debug_->addItem(QString::fromStdString(entry.text));
  }
  debug_->setCurrentIndex(base_.debugChoice);
  debug_->setEnabled(base_.debugEnabled);
  // The flag is down again on return, so a derived Show that updates more widgets has to raise it
  // itself.
  showing_ = false;
}

CLogTraceParmsDlg::CLogTraceParmsDlg(svccomponents::CLogTraceParmsModel& model, QWidget* parent)
    : TraceDialogBase(model, svccomponents::kLogTraceParmsDialog,
                      QString::fromStdString(model.Title()), parent),
      model_(model) {
  logFiles_ = List(1025, true);
  AddRow(tr("Enter Trace Log File Name:"), logFiles_);
  AddRow(tr("QRP_DEBUG Setting:"), debug_);
  // Typing a filter refreshes the whole dialog, because the description and the debug list's
  // enabled state depend on it as well.
  connect(filters_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (showing_) return;
    model_.TypeFilter(text.toStdString());
    Show();
  });
  connect(logFiles_, &QComboBox::activated, this, [this](int index) {
    if (showing_) return;
    model_.ChooseLogFile(index);
    Show();
  });
  connect(logFiles_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (showing_) return;
    model_.TypeLogFile(text.toStdString());
    Show();
  });
  Show();
}

void CLogTraceParmsDlg::Show() {
  TraceDialogBase::Show();
  // Raised a second time because the base Show has just cleared it. Without it, filling the log
  // list would emit editTextChanged, and the handler would treat the text as typed and call Show
  // again.
  showing_ = true;
  ShowList(logFiles_, model_.logFiles, model_.logFileChoice, model_.logFileText);
  showing_ = false;
}

// The model's Ok gives back an error text when it refuses the input, for example a log name with a
// blank in it. Returning before QDialog::accept then keeps the dialog open with the user's entries
// in place.
void CLogTraceParmsDlg::accept() {
  std::optional<std::string> error = model_.Ok();
  if (error) {
    qgui::ShowMessage(this, windowTitle(), QString::fromStdString(*error), QMessageBox::Critical,
                      QMessageBox::Ok, QMessageBox::Ok);
    return;
  }
  QDialog::accept();
}

CRollingTraceParmsDlg::CRollingTraceParmsDlg(svccomponents::CRollingTraceParmsModel& model,
                                             QWidget* parent)
    : TraceDialogBase(model, svccomponents::kRollingTraceParmsDialog,
                      QString::fromStdString(model.Title()), parent),
      model_(model) {
  AddRow(tr("QRP_DEBUG Setting:"), debug_);
  size_ = DigitsOnly(1465);
  perSession_ = DigitsOnly(1469);
  total_ = DigitsOnly(1472);
  AddRow(tr("Maximum Log Size Per File (MB):"), size_);
  AddRow(tr("Maximum Number of Log Files Per Session:"), perSession_);
  AddRow(tr("Maximum Number of Log Files Total:"), total_);
  // Refreshes the description alone, unlike the log file dialog, so the filter and debug lists are
  // not reset while the user types.
  connect(filters_, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (showing_) return;
    model_.TypeFilter(text.toStdString());
    showing_ = true;
    description_->setText(QString::fromStdString(model_.description));
    showing_ = false;
  });
  Show();
  // The number fields are filled once here and not in Show. Choosing a filter calls Show, which
  // would otherwise overwrite numbers the user has typed but not yet confirmed.
  size_->setText(QString::fromStdString(model.sizeLimit));
  perSession_->setText(QString::fromStdString(model.filesPerSession));
  total_->setText(QString::fromStdString(model.filesTotal));
}

void CRollingTraceParmsDlg::Show() { TraceDialogBase::Show(); }

// The number fields have no change handlers, so their texts are copied now, before Ok works on the
// model. They travel as strings and may be empty.
void CRollingTraceParmsDlg::accept() {
  model_.sizeLimit = size_->text().toStdString();
  model_.filesPerSession = perSession_->text().toStdString();
  model_.filesTotal = total_->text().toStdString();
  model_.Ok();
  QDialog::accept();
}

}  // namespace svccomponentsview
