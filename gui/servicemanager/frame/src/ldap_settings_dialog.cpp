#include "svcframe/ldap_settings_dialog.h"

#include <string.h>

#include <QCheckBox>
#include <QLineEdit>

#include "qfn/safety.h"

namespace svcframe {

namespace {

using svcbase::CMalvoConfigSettings;

std::vector<qgui::ControlSpec> Controls() {
  using qgui::ControlKind;
  return {
      {kLdapUserFilter, ControlKind::kEdit, QStringLiteral("User filter:")},
      {kLdapBase, ControlKind::kEdit, QStringLiteral("Base:")},
      {kLdapBindId, ControlKind::kEdit, QStringLiteral("Bind ID:")},
      {kLdapBindPassword, ControlKind::kPassword, QStringLiteral("Bind password:")},
      {kLdapHostName, ControlKind::kEdit, QStringLiteral("Host name:")},
      {kLdapPort, ControlKind::kEdit, QStringLiteral("Port:")},
      {kLdapUseSsl,
       ControlKind::kCheckBox,
       QString(),
       0,
       {QStringLiteral("LDAP SSL comunications: Use SSL ?")}},
      {kLdapKeyStoreFile, ControlKind::kEdit, QStringLiteral("Key store file:")},
      {kLdapKeyStoreStash, ControlKind::kEdit, QStringLiteral("Key store stash:")},
      {kLdapKeyStoreLabel, ControlKind::kEdit, QStringLiteral("Key store label:")},
      {kLdapKeyStorePassword, ControlKind::kPassword, QStringLiteral("Key store password:")},
  };
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

void Wipe(std::string& text) { qfn::WipeSecret(&text); }

void Wipe(QString& text) {
  text.fill(QChar(u'\0'));
  text.clear();
}

}  // namespace

CLdapSettingsDlg::CLdapSettingsDlg(CMalvoConfigSettings& settings, svcbase::PasswordCipher& cipher,
                                   QWidget* parent)
    : qgui::Dialog(QStringLiteral("LDAP"), Controls(), parent),
      settings_(settings),
      cipher_(cipher) {
  setObjectName(qgui::ControlName(kLdapDialog));
  userFilter_ = Text(settings_.GetValue(svcbase::kMalvoLdapUserFilter));
  base_ = Text(settings_.GetValue(svcbase::kMalvoLdapBase));
  bindId_ = Text(settings_.GetValue(svcbase::kMalvoLdapBindId));
  bindPassword_ = Deciphered(svcbase::kMalvoLdapBindPassword);
  hostName_ = Text(settings_.GetValue(svcbase::kMalvoLdapHostName));
  port_ = Text(settings_.GetValue(svcbase::kMalvoLdapPort));
  useSsl_ = settings_.GetValue(svcbase::kMalvoLdapSslEnabled) == "Y";
  keyStoreFile_ = Text(settings_.GetValue(svcbase::kMalvoKeyringFile));
  keyStoreStash_ = Text(settings_.GetValue(svcbase::kMalvoKeyringStash));
  keyStoreLabel_ = Text(settings_.GetValue(svcbase::kMalvoKeyringLabel));
  keyStorePassword_ = Deciphered(svcbase::kMalvoKeyringPassword);

  connect(ControlAs<QCheckBox>(kLdapUseSsl), &QCheckBox::clicked, this, [this] { ApplySslRule(); });
  connect(ControlAs<QLineEdit>(kLdapBindId), &QLineEdit::textChanged, this,
          [this] { ApplyBindIdRule(); });
  AddOkCheck([this] { return StoreSettings(); });
}

CLdapSettingsDlg::~CLdapSettingsDlg() { ClearPasswords(); }

void CLdapSettingsDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    UpdateData(false);
    ApplySslRule();
    ApplyBindIdRule();
  }
  qgui::Dialog::showEvent(event);
}

void CLdapSettingsDlg::DoDataExchange(bool save) {
  ExchangeText(save, kLdapUserFilter, userFilter_);
  ExchangeText(save, kLdapBase, base_);
  ExchangeText(save, kLdapBindId, bindId_);
  ExchangeText(save, kLdapBindPassword, bindPassword_);
  ExchangeText(save, kLdapHostName, hostName_);
  ExchangeText(save, kLdapPort, port_);
  ExchangeCheck(save, kLdapUseSsl, useSsl_);
  ExchangeText(save, kLdapKeyStoreFile, keyStoreFile_);
  ExchangeText(save, kLdapKeyStoreStash, keyStoreStash_);
  ExchangeText(save, kLdapKeyStoreLabel, keyStoreLabel_);
  ExchangeText(save, kLdapKeyStorePassword, keyStorePassword_);
}

void CLdapSettingsDlg::ApplySslRule() {
  bool ssl = ControlAs<QCheckBox>(kLdapUseSsl)->isChecked();
  const std::pair<int, unsigned> fields[] = {
      {kLdapKeyStoreFile, svcbase::kMalvoKeyringFile},
      {kLdapKeyStoreStash, svcbase::kMalvoKeyringStash},
      {kLdapKeyStoreLabel, svcbase::kMalvoKeyringLabel},
      {kLdapKeyStorePassword, svcbase::kMalvoKeyringPassword},
  };
  for (const auto& [control, setting] : fields) {
    auto* edit = ControlAs<QLineEdit>(control);
    edit->setEnabled(ssl);
    if (!ssl) {
      edit->clear();
    } else if (setting == svcbase::kMalvoKeyringPassword) {
      QString password = Deciphered(setting);
      edit->setText(password);
      Wipe(password);
    } else {
      edit->setText(Text(settings_.GetValue(setting)));
    }
  }
}

void CLdapSettingsDlg::ApplyBindIdRule() {
  bool bindId = !ControlAs<QLineEdit>(kLdapBindId)->text().isEmpty();
  ControlAs<QLineEdit>(kLdapBindPassword)->setEnabled(bindId);
}

bool CLdapSettingsDlg::StoreSettings() {
  settings_.SetValue(svcbase::kMalvoLdapUserFilter, userFilter_.toStdString());
  settings_.SetValue(svcbase::kMalvoLdapBase, base_.toStdString());
  settings_.SetValue(svcbase::kMalvoLdapBindId, bindId_.toStdString());
  // Without a bind ID no bind password is kept, whatever the field still shows.
  settings_.SetValue(svcbase::kMalvoLdapBindPassword,
                     bindId_.isEmpty() ? std::string() : Enciphered(bindPassword_));
  settings_.SetValue(svcbase::kMalvoLdapHostName, hostName_.toStdString());
  settings_.SetValue(svcbase::kMalvoLdapPort, port_.toStdString());
  settings_.SetValue(svcbase::kMalvoLdapSslEnabled, useSsl_ ? "Y" : "N");
  settings_.SetValue(svcbase::kMalvoKeyringFile, keyStoreFile_.toStdString());
  settings_.SetValue(svcbase::kMalvoKeyringStash, keyStoreStash_.toStdString());
  settings_.SetValue(svcbase::kMalvoKeyringLabel, keyStoreLabel_.toStdString());
  settings_.SetValue(svcbase::kMalvoKeyringPassword, Enciphered(keyStorePassword_));
  return true;
}

QString CLdapSettingsDlg::Deciphered(unsigned setting) {
  std::string text = settings_.GetValue(setting);
  // Nothing stored is no password; a text the cipher cannot read opens as none.
  if (text.empty() || !cipher_.DecryptPassword(text)) {
    Wipe(text);
    return {};
  }
  QString password = Text(text);
  Wipe(text);
  return password;
}

std::string CLdapSettingsDlg::Enciphered(const QString& password) {
  std::string text = password.toStdString();
  if (!cipher_.EncryptPassword(text)) Wipe(text);
  return text;
}

void CLdapSettingsDlg::ClearPasswords() {
  for (int control : {kLdapBindPassword, kLdapKeyStorePassword})
    if (auto* edit = ControlAs<QLineEdit>(control)) edit->clear();
  Wipe(bindPassword_);
  Wipe(keyStorePassword_);
}

void CLdapSettingsDlg::done(int result) {
  ClearPasswords();
  qgui::Dialog::done(result);
}

}  // namespace svcframe
