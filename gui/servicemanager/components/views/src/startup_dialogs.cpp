/*
 * Builds two modal dialogs over models: one edits a service's start type and log-on account, the
 * other a single line of start parameters. In the first, handlers write user input into the model
 * as it happens. A change of account also runs the model's own rules, after which Show copies the
 * model back into the widgets. The showing_ flag keeps that copy from being taken for user input.
 * The second dialog moves its text both ways in DoDataExchange.
 */
#include "svccomponentsview/startup_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace svccomponentsview {

using svccomponents::LogOnAs;

namespace {

// Returns the widget it was given, so a control can be numbered inside the expression that creates
// it. Show relies on such a name to find the password label again.
template <typename Widget>
Widget* Named(Widget* widget, int number) {
  widget->setObjectName(qgui::ControlName(number));
  return widget;
}

// accept is virtual, so connecting to QDialog::accept still reaches CStartupDialog::accept, which
// stores the result before the dialog closes.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  Named(buttons->button(QDialogButtonBox::Ok), 1);
  Named(buttons->button(QDialogButtonBox::Cancel), 2);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

CStartupDialog::CStartupDialog(svccomponents::CStartupModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(qgui::ControlName(svccomponents::kStartupDialog));
  setWindowTitle(QString::fromStdString(model.Title()));
  setWindowModality(Qt::ApplicationModal);
  auto* typeBox = new QGroupBox(tr("Startup Type"));
  auto* typeLayout = new QHBoxLayout(typeBox);
  const int typeIds[3] = {1010, 1013, 1022};
  const char* typeTexts[3] = {"Automatic", "Manual", "Disabled"};
  auto* typeGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    types_[i] = Named(new QRadioButton(tr(typeTexts[i])), typeIds[i]);
    // The group id is the start type itself, so the idClicked handler can store it unchanged. The
    // order of typeIds must therefore follow the start type values: 1010 is kStartAutomatic, 1013
    // is one more and 1022 two more.
    typeGroup->addButton(types_[i], svccomponents::kStartAutomatic + i);
    typeLayout->addWidget(types_[i]);
  }
  accountGroup_ = Named(new QGroupBox(tr("Log on As:")), 1195);
  system_ = Named(new QRadioButton(tr("System Account")), 1190);
  interact_ = Named(new QCheckBox(tr("Allow Service to Interact with Desktop")), 1181);
  thisAccount_ = Named(new QRadioButton(tr("This Account:")), 1191);
  account_ = Named(new QLineEdit, 1192);
  password_ = Named(new QLineEdit, 1193);
  password_->setEchoMode(QLineEdit::Password);
  auto* passwordLabel = Named(new QLabel(tr("Password:")), 1194);
  auto* accountLayout = new QFormLayout(accountGroup_);
  accountLayout->addRow(system_);
  accountLayout->addRow(interact_);
  accountLayout->addRow(thisAccount_, account_);
  accountLayout->addRow(passwordLabel, password_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(typeBox);
  layout->addWidget(accountGroup_);
  layout->addWidget(OkCancel(this));
  // The account buttons use clicked, which setChecked does not emit, so Show can set them without
  // calling OnChangeAccount again.
  connect(system_, &QRadioButton::clicked, this, [this] { OnChangeAccount(LogOnAs::kSystem); });
  connect(thisAccount_, &QRadioButton::clicked, this,
          [this] { OnChangeAccount(LogOnAs::kThisAccount); });
  connect(password_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.EditPassword(text.toStdString()); });
  connect(account_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.accountField = text.toStdString(); });
  // toggled fires for setChecked as well as for the user, hence the showing_ test. The text fields
  // need none, since setText does not emit textEdited.
  connect(interact_, &QCheckBox::toggled, this, [this](bool on) {
    if (!showing_) model_.interactChecked = on;
  });
  connect(typeGroup, &QButtonGroup::idClicked, this, [this](int id) { model_.startType = id; });
  accountGroup_->setVisible(model.accountControlsShown);
  // Runs last because Show touches the widgets created above. It fills the account controls even
  // when their group is hidden.
  Show();
}

void CStartupDialog::Show() {
  showing_ = true;
  // A start type outside the three values, such as 0, leaves the buttons unchecked when the dialog
  // opens.
  for (int i = 0; i < 3; ++i)
    types_[i]->setChecked(model_.startType == svccomponents::kStartAutomatic + i);
  system_->setChecked(model_.logOnAs == LogOnAs::kSystem);
  thisAccount_->setChecked(model_.logOnAs == LogOnAs::kThisAccount);
  account_->setText(QString::fromStdString(model_.accountField));
  password_->setText(QString::fromStdString(model_.passwordField));
  interact_->setChecked(model_.interactChecked);
  account_->setEnabled(model_.accountEnabled);
  password_->setEnabled(model_.passwordEnabled);
  // The label is not kept in a member, so it is looked up by name. Renumbering it in the
  // constructor without changing this line would make the lookup return null.
  findChild<QLabel*>(qgui::ControlName(1194))->setEnabled(model_.passwordEnabled);
  interact_->setEnabled(model_.interactEnabled);
  showing_ = false;
}

// ChooseAccount can change other fields and their enabled states, so the whole dialog is shown
// again. Going to a named account, for example, clears and disables the desktop box.
void CStartupDialog::OnChangeAccount(LogOnAs choice) {
  model_.ChooseAccount(choice);
  Show();
}

// The result is taken before the base call ends the dialog, so it is ready for whoever reacts to
// the close. Cancel does not pass through here and leaves result_ as it was.
void CStartupDialog::accept() {
  result_ = model_.Ok();
  QDialog::accept();
}

CStartupParmsDlg::CStartupParmsDlg(svccomponents::CStartupParmsModel& model, QWidget* parent)
    : qgui::Dialog(QString::fromStdString(model.Title()),
                   {{1184, qgui::ControlKind::kEdit, QObject::tr("Startup Parms:")}}, parent),
      model_(model) {
  setObjectName(qgui::ControlName(svccomponents::kStartupParmsDialog));
  setWindowModality(Qt::ApplicationModal);
  UpdateData(false);
  resize(420, sizeHint().height());
}

// Saving takes the field's text, lets the model's Ok store its own form of it, then writes that
// form back to the field: "   -x 1  " ends up as "-x 1" in both places.
void CStartupParmsDlg::DoDataExchange(bool save) {
  QString text = QString::fromStdString(model_.parameters);
  if (save) {
    ExchangeText(true, 1184, text);
    model_.Ok(text.toStdString());
    text = QString::fromStdString(model_.parameters);
  }
  ExchangeText(false, 1184, text);
}

}  // namespace svccomponentsview
