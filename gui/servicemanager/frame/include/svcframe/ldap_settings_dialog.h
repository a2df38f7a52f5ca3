// The monitoring server's LDAP settings, dialog 181, over the server settings map. The two
// stored passwords (bind and key store) are deciphered into password fields and
// enciphered again on OK; the fields and the dialog's copies are cleared when it closes.
#pragma once

#include <QString>

#include "qgui/dialog.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/password_cipher.h"

class QShowEvent;

namespace svcframe {

constexpr int kLdapDialog = 181;
constexpr int kLdapUserFilter = 1470;
constexpr int kLdapBase = 1473;
constexpr int kLdapBindId = 1475;
constexpr int kLdapBindPassword = 1477;
constexpr int kLdapPort = 1478;
constexpr int kLdapHostName = 1479;
constexpr int kLdapUseSsl = 1480;
constexpr int kLdapKeyStoreFile = 1483;
constexpr int kLdapKeyStoreStash = 1484;
constexpr int kLdapKeyStoreLabel = 1485;
constexpr int kLdapKeyStorePassword = 1486;

class CLdapSettingsDlg : public qgui::Dialog {
 public:
  // Both are used, not owned, and outlive the dialog.
  CLdapSettingsDlg(svcbase::CMalvoConfigSettings& settings, svcbase::PasswordCipher& cipher,
                   QWidget* parent = nullptr);
  ~CLdapSettingsDlg() override;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // With SSL the key-store fields are enabled and filled from the stored settings, without
  // it disabled and empty.
  void ApplySslRule();
  // The bind password is enabled only with a bind ID.
  void ApplyBindIdRule();
  bool StoreSettings();
  QString Deciphered(unsigned setting);
  std::string Enciphered(const QString& password);
  void ClearPasswords();

  svcbase::CMalvoConfigSettings& settings_;
  svcbase::PasswordCipher& cipher_;
  bool initialised_ = false;
  QString userFilter_, base_, bindId_, bindPassword_, hostName_, port_;
  bool useSsl_ = false;
  QString keyStoreFile_, keyStoreStash_, keyStoreLabel_, keyStorePassword_;
};

}  // namespace svcframe
