// The password prompt, dialog 185: its title and prompt, a field that shows nothing of
// what is typed, and the password kept after OK only.
#include "svcframe/password_dialog.h"

#include <QLabel>
#include <QLineEdit>

#include "dialog_case.h"

namespace {

using svcframe_testing::DialogCase;

class PasswordDialogTest : public DialogCase {};

TEST_F(PasswordDialogTest, ShowsThePromptAndKeepsThePasswordAfterOkOnly) {
  struct Case {
    QString caption;
    int button;
    std::string password;
  } cases[] = {
      {QStringLiteral("Import Keys"), 1, "s3cret pass"},
      {QString(), 2, ""},
  };
  for (const Case& c : cases) {
    svcframe::CPasswordDlg dialog(QStringLiteral("Enter the key file's password:"), c.caption);
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), c.caption);
    auto* prompt = qobject_cast<QLabel*>(qgui_testing::FindControl(&dialog, 1508));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), QStringLiteral("Enter the key file's password:"));
    auto* field = qobject_cast<QLineEdit*>(qgui_testing::FindControl(&dialog, 1507));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::NoEcho);
    qgui_testing::Type(field, QStringLiteral("s3cret pass"));
    EXPECT_EQ(field->displayText(), QString());
    if (c.button == 1) {
      EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "password").empty());
    }
    EXPECT_TRUE(dialog.GetPassword().empty());
    qgui_testing::Click(qgui_testing::FindControl(&dialog, c.button));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.GetPassword(), c.password);
    EXPECT_EQ(field->text(), QString());
  }
}

}  // namespace
