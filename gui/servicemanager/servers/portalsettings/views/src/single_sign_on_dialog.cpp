/*
 * Shows two text fields, realm and domain, with a row of two key buttons, over a model built on
 * the caller's variable map. The first show opens the model, fills the edits and sets the buttons'
 * state. DoDataExchange carries text between the edits and the model's strings in the direction
 * its flag gives, and OK ends in the model's Ok.
 */
#include "svcportalsettingsview/single_sign_on_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "qgui/text_width.h"
#include "svcportalview/key_commands.h"

namespace svcportalsettingsview {

CSingleSignOnDlg::CSingleSignOnDlg(svcagents::EnvVariableMap& variables, bool serviceStarted,
                                   QWidget* parent)
    : qgui::Dialog(QStringLiteral("Single Sign On"),
                   {{kSsoRealmEdit, qgui::ControlKind::kEdit, QStringLiteral("Realm name")},
                    {kSsoDomainEdit, qgui::ControlKind::kEdit, QStringLiteral("Domain name")}},
                   parent),
      model_(variables, serviceStarted) {
  setObjectName(qgui::ControlName(kSingleSignOnDialog));
  for (int number : {kSsoRealmEdit, kSsoDomainEdit})
    qgui::FitText(ControlAs<QLineEdit>(number), QString::fromLatin1(qgui::kTypicalHostName));
  auto* keys = new QHBoxLayout;
  struct Button {
    int number;
    QString text;
    void (*command)(QWidget*);
  };
  for (const Button& b : {Button{kImportKeysButton, QStringLiteral("Import Keys"),
                                 &svcportalview::ImportKeysFromFile},
                          Button{kExportKeysButton, QStringLiteral("Export Keys"),
                                 &svcportalview::ExportKeysToFile}}) {
    auto* button = new QPushButton(b.text);
    button->setObjectName(qgui::ControlName(b.number));
    // In a QDialog a push button is auto-default unless told otherwise, so Enter in an edit could
    // start a key command.
    button->setAutoDefault(false);
    // The command has finished, its script included, when the handler returns.
    connect(button, &QPushButton::clicked, this, [this, command = b.command] { command(this); });
    keys->addWidget(button);
  }
  keys->addStretch();
  // Index 1 makes the keys the second entry of the dialog's layout, which must be a QVBoxLayout or
  // the cast yields null.
  qobject_cast<QVBoxLayout*>(layout())->insertLayout(1, keys);
  AddOkCheck([this] {
    model_.Ok();
    return true;
  });
}

void CSingleSignOnDlg::showEvent(QShowEvent* event) {
  // A show event comes again after each hide; loading twice would overwrite typed text.
  if (!initialised_) {
    initialised_ = true;
    model_.Open();
    UpdateData(false);
    Control(kImportKeysButton)->setEnabled(model_.KeyButtonsEnabled());
    Control(kExportKeysButton)->setEnabled(model_.KeyButtonsEnabled());
  }
  qgui::Dialog::showEvent(event);
}

void CSingleSignOnDlg::DoDataExchange(bool save) {
  // Pointers, so the loop writes straight into the model.
  std::pair<int, std::string*> fields[] = {{kSsoRealmEdit, &model_.realm},
                                           {kSsoDomainEdit, &model_.domain}};
  for (auto& [number, text] : fields) {
    QString value = QString::fromStdString(*text);
    ExchangeText(save, number, value);
    *text = value.toStdString();
  }
}

}  // namespace svcportalsettingsview
