/*
 * Builds a form of controls from a table and moves values between them and a derived dialog's
 * members, finding each control by its object name. Pressing OK leads to accept, which reads the
 * controls through UpdateData and DoDataExchange, runs the checks and closes the dialog when they
 * all pass. Enter can take the same path without counting as a press of OK. The functions at the
 * end wrap Qt's file and font dialogs.
 */
#include "qgui/dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qgui {

QString ControlName(int number) { return QStringLiteral("c%1").arg(number); }

// Leaves the controls unfilled; that takes a later UpdateData(false). Called from here,
// DoDataExchange would still be the base's empty version, not a derived one.
Dialog::Dialog(const QString& title, const std::vector<ControlSpec>& controls, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(title);
  auto* form = new QFormLayout;
  for (const ControlSpec& spec : controls) form->addRow(spec.label, MakeControl(spec));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // OK and Cancel take the numbers 1 and 2, so no control in the table may use them. keyPressEvent
  // finds OK by its number.
  buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(1));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(2));
  connect(buttons, &QDialogButtonBox::accepted, this, &Dialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &Dialog::reject);
  auto* layout = new QVBoxLayout(this);
  // The controls were made without a parent. Joining the form to the dialog's layout makes them
  // the dialog's children, so that it owns them and Control can find them.
  layout->addLayout(form);
  layout->addWidget(buttons);
}

QWidget* Dialog::MakeControl(const ControlSpec& spec) {
  QWidget* control = nullptr;
  switch (spec.kind) {
    case ControlKind::kEdit:
    case ControlKind::kPassword: {
      auto* edit = new QLineEdit;
      if (spec.maxLength > 0) edit->setMaxLength(spec.maxLength);
      if (spec.kind == ControlKind::kPassword) edit->setEchoMode(QLineEdit::Password);
      control = edit;
      break;
    }
    case ControlKind::kList: {
      auto* list = new QListWidget;
      list->addItems(spec.items);
      control = list;
      break;
    }
    case ControlKind::kCheckBox:
      // The first item is the text on the box itself, empty when there are no items; the label
      // stands beside it in the form.
      control = new QCheckBox(spec.items.value(0));
      break;
    case ControlKind::kRadioGroup: {
      control = new QWidget;
      auto* column = new QVBoxLayout(control);
      auto* group = new QButtonGroup(control);
      for (int i = 0; i < spec.items.size(); ++i) {
        auto* radio = new QRadioButton(spec.items[i]);
        // The button's id is its item's index, the value that ExchangeIndex moves: three items get
        // the ids 0, 1 and 2.
        group->addButton(radio, i);
        column->addWidget(radio);
      }
      break;
    }
    case ControlKind::kText:
      control = new QLabel;
      break;
    case ControlKind::kTree:
      control = new QTreeWidget;
      break;
  }
  control->setObjectName(ControlName(spec.number));
  return control;
}

// Null for an unknown number. findChild gives a single match, so a number must be unique within
// the dialog.
QWidget* Dialog::Control(int number) const { return findChild<QWidget*>(ControlName(number)); }

void Dialog::AddOkCheck(std::function<bool()> check) { okChecks_.push_back(std::move(check)); }

void Dialog::UpdateData(bool save) { DoDataExchange(save); }

// A number with no control, or with one of another kind, leaves both value and dialog as they are.
void Dialog::ExchangeText(bool save, int number, QString& value) {
  if (auto* edit = ControlAs<QLineEdit>(number)) {
    if (save)
      value = edit->text();
    else
      edit->setText(value);
  } else if (auto* label = ControlAs<QLabel>(number)) {
    if (save)
      value = label->text();
    else
      label->setText(value);
  }
}

void Dialog::ExchangeIndex(bool save, int number, int& value) {
  if (auto* list = ControlAs<QListWidget>(number)) {
    if (save)
      value = list->currentRow();
    else
      list->setCurrentRow(value);
  } else if (QWidget* holder = Control(number)) {
    auto* group = holder->findChild<QButtonGroup*>();
    if (group == nullptr) return;
    // With nothing checked the value read is -1, as for a list without a current row. Filling with
    // -1 finds no button and leaves the group unchanged, while a list drops its current row.
    if (save) {
      value = group->checkedId();
    } else if (QAbstractButton* button = group->button(value)) {
      button->setChecked(true);
    }
  }
}

void Dialog::ExchangeCheck(bool save, int number, bool& value) {
  auto* box = ControlAs<QCheckBox>(number);
  if (box == nullptr) return;
  if (save)
    value = box->isChecked();
  else
    box->setChecked(value);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  auto* ok = ControlAs<QPushButton>(1);
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // QDialog keeps its usual handling of other keys, of Enter with the mode off, and of Enter while
  // OK has the focus, which counts as pressing the button.
  if (!enterRunsChecksOnly_ || !enter || ok == nullptr || focusWidget() == ok) {
    QDialog::keyPressEvent(event);
    return;
  }
  // The event is not passed on, so Enter does nothing at all while OK is disabled.
  if (!ok->isEnabled()) return;
  // False only during this call. accept runs the checks before it returns, so the flag is true
  // again for a later press of OK.
  okFromButton_ = false;
  accept();
  okFromButton_ = true;
}

void Dialog::accept() {
  // Read first, so that the checks see the new values in the members. When a check fails the
  // members keep them, as nothing here puts the old ones back.
  UpdateData(true);
  for (const auto& check : okChecks_)
    if (!check()) return;
  QDialog::accept();
}

// Parts alternate between name and patterns. "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"
// splits into six parts, the last two empty, and gives "Text Files (*.txt);;All Files (*.*)".
QString ConvertFileFilter(const QString& filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList names;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // The empty parts left by the closing "||" end the list.
    if (parts[i].isEmpty() || patterns.isEmpty()) break;
    // Qt separates patterns by spaces: "*.txt;*.xml" becomes "*.txt *.xml".
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt takes the patterns from the name's last parentheses: a name shows the filter's
    // own, so that "Mapping Files (*.txt, *.xml)" does not become the pattern "*.txt,".
    QString name = parts[i];
    const qsizetype open = name.lastIndexOf(QLatin1Char('('));
    if (open >= 0 && name.endsWith(QLatin1Char(')'))) name = name.left(open).trimmed();
    names << name + " (" + patterns + ")";
  }
  return names.join(QStringLiteral(";;"));
}

QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter,
                        const QString& start) {
  return QFileDialog::getOpenFileName(parent, title, start, ConvertFileFilter(filter));
}

QString AskSaveFileName(QWidget* parent, const QString& title, const QString& filter,
                        const QString& start, const QString& defaultSuffix) {
  // A dialog object, because the static getSaveFileName has no parameter for a default suffix.
  // Cancelling gives an empty name.
  QFileDialog dialog(parent, title, start, ConvertFileFilter(filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

bool AskFont(QWidget* parent, QFont& font) {
  bool chosen = false;
  QFont picked = QFontDialog::getFont(&chosen, font, parent);
  // On cancel the caller's font is left as it was.
  if (chosen) font = picked;
  return chosen;
}

}  // namespace qgui
