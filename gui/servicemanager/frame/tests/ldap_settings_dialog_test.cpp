// The LDAP settings, dialog 181, over a settings map and a test cipher pair: the bind-ID
// and SSL rules, passwords that cannot be deciphered, and what OK stores.
#include "svcframe/ldap_settings_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <map>
#include <string>

#include "dialog_case.h"

namespace {

using svcbase::CMalvoConfigSettings;
using svcframe_testing::DialogCase;

// Enciphers as "enc(" + the text reversed + ")"; deciphers only that form. A text listed
// in refuse cannot be enciphered.
class TestCipher : public svcbase::PasswordCipher {
 public:
  bool DecryptPassword(std::string& text) override {
    ++decrypts;
    if (text.size() < 5 || text.rfind("enc(", 0) != 0 || text.back() != ')') return false;
    text = text.substr(4, text.size() - 5);
    std::reverse(text.begin(), text.end());
    return true;
  }
  bool EncryptPassword(std::string& text) override {
    if (text == refuse) {
      text = "half-done";
      return false;
    }
    std::reverse(text.begin(), text.end());
    text = "enc(" + text + ")";
    return true;
  }

  std::string refuse = "\x01";
  int decrypts = 0;
};

std::string Enciphered(std::string text) {
  std::reverse(text.begin(), text.end());
  return "enc(" + text + ")";
}

class LdapSettingsTest : public DialogCase {
 protected:
  void SetUp() override {
    DialogCase::SetUp();
    const std::map<unsigned, std::string> stored = {{50, "(uid=%v)"},
                                                    {51, "dc=example,dc=org"},
                                                    {52, "cn=binder"},
                                                    {53, Enciphered("bind-pw")},
                                                    {54, "ldap.example.org"},
                                                    {55, "636"},
                                                    {56, "Y"},
                                                    {57, "/keys/ldap.kdb"},
                                                    {58, "/keys/ldap.sth"},
                                                    {59, "ldapcert"},
                                                    {60, Enciphered("store-pw")}};
    for (const auto& [key, value] : stored) ASSERT_TRUE(settings_.SetValue(key, value));
  }

  QLineEdit* Edit(QWidget* dialog, int number) {
    return qobject_cast<QLineEdit*>(qgui_testing::FindControl(dialog, number));
  }

  CMalvoConfigSettings settings_;
  TestCipher cipher_;
};

TEST_F(LdapSettingsTest, OpensWithTheSettingsAndPasswordsInPasswordFields) {
  svcframe::CLdapSettingsDlg dialog(settings_, cipher_);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("LDAP"));
  const std::pair<int, const char*> shown[] = {
      {1470, "(uid=%v)"},       {1473, "dc=example,dc=org"}, {1475, "cn=binder"},
      {1477, "bind-pw"},        {1479, "ldap.example.org"},  {1478, "636"},
      {1483, "/keys/ldap.kdb"}, {1484, "/keys/ldap.sth"},    {1485, "ldapcert"},
      {1486, "store-pw"}};
  for (const auto& [number, text] : shown) {
    QLineEdit* edit = Edit(&dialog, number);
    ASSERT_NE(edit, nullptr) << number;
    EXPECT_EQ(edit->text(), QString::fromUtf8(text)) << number;
    EXPECT_TRUE(edit->isEnabled()) << number;
  }
  EXPECT_EQ(Edit(&dialog, 1477)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Edit(&dialog, 1486)->echoMode(), QLineEdit::Password);
  auto* ssl = qobject_cast<QCheckBox*>(qgui_testing::FindControl(&dialog, 1480));
  ASSERT_NE(ssl, nullptr);
  EXPECT_TRUE(ssl->isChecked());
  EXPECT_EQ(ssl->text(), QStringLiteral("LDAP SSL comunications: Use SSL ?"));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "ldap").empty());
  // Cancel stores nothing, and the password fields are emptied as the dialog closes.
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Edit(&dialog, 1477)->text(), QString());
  EXPECT_EQ(Edit(&dialog, 1486)->text(), QString());
  EXPECT_EQ(settings_.GetValue(53), Enciphered("bind-pw"));
}

TEST_F(LdapSettingsTest, PasswordsThatCannotBeDecipheredOpenEmpty) {
  ASSERT_TRUE(settings_.SetValue(53, "garbled"));
  ASSERT_TRUE(settings_.SetValue(60, "enc("));
  ASSERT_TRUE(settings_.SetValue(56, "y"));  // only "Y" means SSL
  svcframe::CLdapSettingsDlg dialog(settings_, cipher_);
  Open(dialog);
  EXPECT_EQ(Edit(&dialog, 1477)->text(), QString());
  EXPECT_TRUE(Edit(&dialog, 1477)->isEnabled());
  EXPECT_FALSE(qobject_cast<QCheckBox*>(qgui_testing::FindControl(&dialog, 1480))->isChecked());
  for (int number : {1483, 1484, 1485, 1486}) {
    EXPECT_FALSE(Edit(&dialog, number)->isEnabled()) << number;
    EXPECT_EQ(Edit(&dialog, number)->text(), QString()) << number;
  }
}

TEST_F(LdapSettingsTest, ClearingTheBindIdDisablesItsPasswordAndOkStoresNone) {
  svcframe::CLdapSettingsDlg dialog(settings_, cipher_);
  Open(dialog);
  QLineEdit* bindId = Edit(&dialog, 1475);
  QLineEdit* password = Edit(&dialog, 1477);
  bindId->clear();
  EXPECT_FALSE(password->isEnabled());
  EXPECT_EQ(password->text(), QStringLiteral("bind-pw"));
  qgui_testing::Type(bindId, QStringLiteral("c"));
  EXPECT_TRUE(password->isEnabled());
  bindId->clear();
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings_.GetValue(52), "");
  EXPECT_EQ(settings_.GetValue(53), "");
  EXPECT_EQ(settings_.GetValue(60), Enciphered("store-pw"));
}

TEST_F(LdapSettingsTest, SslOffAndOnRefillsTheKeyStoreFromTheStoredSettings) {
  svcframe::CLdapSettingsDlg dialog(settings_, cipher_);
  Open(dialog);
  QWidget* ssl = qgui_testing::FindControl(&dialog, 1480);
  Edit(&dialog, 1483)->setText(QStringLiteral("/typed/other.kdb"));
  Edit(&dialog, 1486)->setText(QStringLiteral("typed-pw"));
  qgui_testing::Click(ssl);
  for (int number : {1483, 1484, 1485, 1486}) {
    EXPECT_FALSE(Edit(&dialog, number)->isEnabled()) << number;
    EXPECT_EQ(Edit(&dialog, number)->text(), QString()) << number;
  }
  qgui_testing::Click(ssl);
  EXPECT_EQ(Edit(&dialog, 1483)->text(), QStringLiteral("/keys/ldap.kdb"));
  EXPECT_EQ(Edit(&dialog, 1484)->text(), QStringLiteral("/keys/ldap.sth"));
  EXPECT_EQ(Edit(&dialog, 1485)->text(), QStringLiteral("ldapcert"));
  EXPECT_EQ(Edit(&dialog, 1486)->text(), QStringLiteral("store-pw"));
  for (int number : {1483, 1484, 1485, 1486}) EXPECT_TRUE(Edit(&dialog, number)->isEnabled());

  // SSL off on OK: "N" and an empty key store.
  qgui_testing::Click(ssl);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
  EXPECT_EQ(settings_.GetValue(56), "N");
  EXPECT_EQ(settings_.GetValue(57), "");
  EXPECT_EQ(settings_.GetValue(60), Enciphered(""));
}

TEST_F(LdapSettingsTest, OkStoresWhatTheCipherMadeAndNeverTheClearText) {
  svcframe::CLdapSettingsDlg dialog(settings_, cipher_);
  Open(dialog);
  const std::pair<int, const char*> typed[] = {
      {1470, "(cn=%v)"}, {1473, "o=corp"},      {1475, "cn=admin"}, {1477, "new bind pw"},
      {1479, "ldap2"},   {1478, "389"},         {1483, "/k2.kdb"},  {1484, "/k2.sth"},
      {1485, "label2"},  {1486, "new store pw"}};
  for (const auto& [number, text] : typed) Edit(&dialog, number)->setText(QString::fromUtf8(text));
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::pair<unsigned, std::string> stored[] = {{50, "(cn=%v)"},
                                                     {51, "o=corp"},
                                                     {52, "cn=admin"},
                                                     {53, Enciphered("new bind pw")},
                                                     {54, "ldap2"},
                                                     {55, "389"},
                                                     {56, "Y"},
                                                     {57, "/k2.kdb"},
                                                     {58, "/k2.sth"},
                                                     {59, "label2"},
                                                     {60, Enciphered("new store pw")}};
  for (const auto& [key, value] : stored) EXPECT_EQ(settings_.GetValue(key), value) << key;
  EXPECT_EQ(Edit(&dialog, 1477)->text(), QString());
  EXPECT_EQ(Edit(&dialog, 1486)->text(), QString());

  // A password the cipher cannot encipher is stored as none, never as typed or half-done.
  cipher_.refuse = "plain store pw";
  svcframe::CLdapSettingsDlg again(settings_, cipher_);
  Open(again);
  Edit(&again, 1486)->setText(QStringLiteral("plain store pw"));
  qgui_testing::Click(qgui_testing::FindControl(&again, 1));
  EXPECT_EQ(settings_.GetValue(60), "");
  EXPECT_EQ(settings_.GetValue(53), Enciphered("new bind pw"));
  // No file of the run holds a password, clear or enciphered.
  std::string written = WrittenText();
  for (const char* secret : {"bind-pw", "store-pw", "new bind pw", "plain store pw", "enc("})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
}

}  // namespace
