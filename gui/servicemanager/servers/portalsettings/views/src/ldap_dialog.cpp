/*
 * Shows the LDAP settings and moves them between the controls and a CLdapModel, which works on the
 * caller's map. The first show opens the model and fills the controls through DoDataExchange; the
 * OK check has the model write its fields to the map. The selected type decides whether the five
 * edits are enabled. The bind password gets separate handling: its temporary copy is wiped after
 * each exchange, and done() clears it from the edit and the model.
 */
#include "svcportalsettingsview/ldap_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <string>
#include <utility>

#include "qgui/text_width.h"
namespace svcportalsettingsview {

namespace {

using svcportalsettings::CLdapModel;

// Overwrites a text that held the bind password before it is let go.
void Wipe(QString& text) {
  // fill keeps the length and so overwrites every character; after clear() there would be nothing
  // left to overwrite.
  text.fill(QChar(u'\0'));
  text.clear();
}

}  // namespace

CLdapDlg::CLdapDlg(svcagents::EnvVariableMap& variables, QWidget* parent)
    : qgui::Dialog(
          QStringLiteral("LDAP"),
          {{kLdapBaseEdit, qgui::ControlKind::kEdit, QStringLiteral("LDAP base")},
           {kLdapBindIdEdit, qgui::ControlKind::kEdit, QStringLiteral("LDAP bind ID")},
           {kLdapBindPasswordEdit, qgui::ControlKind::kPassword,
            QStringLiteral("LDAP bind password")},
           {kLdapPortEdit, qgui::ControlKind::kEdit, QStringLiteral("LDAP port name")},
           {kLdapHostNameEdit, qgui::ControlKind::kEdit, QStringLiteral("LDAP host name")}},
          parent),
      model_(variables) {
  setObjectName(qgui::ControlName(kLdapDialog));
  for (int number : {kLdapBaseEdit, kLdapBindIdEdit})
    qgui::FitText(ControlAs<QLineEdit>(number), QString::fromLatin1(qgui::kTypicalDn));
  auto* types = new QComboBox;
  types->setObjectName(qgui::ControlName(kLdapTypeList));
  for (const std::string& name : CLdapModel::TypeNames())
    types->addItem(QString::fromStdString(name));
  // A combo box selects its first item as soon as one is added. This undoes that, and it comes
  // before the connect so that the handler does not run yet.
  types->setCurrentIndex(-1);
  findChild<QFormLayout*>()->insertRow(0, QStringLiteral("LDAP type:"), types);
  connect(types, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeLdapType(); });
  // No input is refused: the check returns true whatever the fields hold.
  AddOkCheck([this] {
    model_.Ok();
    return true;
  });
}

void CLdapDlg::showEvent(QShowEvent* event) {
  // Only the first show loads from the map, so showing the dialog again keeps what the user has
  // entered.
  if (!initialised_) {
    initialised_ = true;
    model_.Open();
    UpdateData(false);
    // Called directly because the list sends no signal when its index does not change, as with an
    // unknown type that leaves it at -1.
    OnSelchangeLdapType();
  }
  qgui::Dialog::showEvent(event);
}

void CLdapDlg::DoDataExchange(bool save) {
  auto* types = ControlAs<QComboBox>(kLdapTypeList);
  // Without a selected item the type is saved as an empty text. Otherwise the list's own spelling
  // is saved: a stored "other" selects OTHER and is saved as "OTHER".
  if (save)
    model_.type = types->currentIndex() < 0 ? std::string() : types->currentText().toStdString();
  else
    types->setCurrentIndex(model_.TypeIndex());
  std::pair<int, std::string*> fields[] = {{kLdapBaseEdit, &model_.root},
                                           {kLdapBindIdEdit, &model_.bindDn},
                                           {kLdapPortEdit, &model_.port},
                                           {kLdapHostNameEdit, &model_.hostName}};
  for (auto& [number, text] : fields) {
    QString value = QString::fromStdString(*text);
    ExchangeText(save, number, value);
    *text = value.toStdString();
  }
  QString password = QString::fromStdString(model_.bindPassword);
  ExchangeText(save, kLdapBindPasswordEdit, password);
  // Only saving replaces the model's password; its old value is cleared before the new one is
  // assigned.
  if (save) {
    model_.ClearPassword();
    model_.bindPassword = password.toStdString();
  }
  Wipe(password);
}

void CLdapDlg::OnSelchangeLdapType() {
  auto* types = ControlAs<QComboBox>(kLdapTypeList);
  const std::string selected =
      types->currentIndex() < 0 ? std::string() : types->currentText().toStdString();
  // Disabling an edit leaves its text in place, so DoDataExchange still reads all five.
  const bool enabled = CLdapModel::EditsEnabled(selected);
  for (int number :
       {kLdapBaseEdit, kLdapBindIdEdit, kLdapBindPasswordEdit, kLdapPortEdit, kLdapHostNameEdit})
    Control(number)->setEnabled(enabled);
}

void CLdapDlg::done(int result) {
  // QDialog's accept() and reject() both end in done(), so this one place covers OK and Cancel.
  // The clearing comes first because the base call finishes the dialog.
  ControlAs<QLineEdit>(kLdapBindPasswordEdit)->clear();
  model_.ClearPassword();
  qgui::Dialog::done(result);
}

}  // namespace svcportalsettingsview
