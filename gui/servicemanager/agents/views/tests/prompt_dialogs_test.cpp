// Dialogs 108, 180 and 112 offscreen over their models: opened, typed into, clicked
// through and read back, with a screenshot of each.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcagentsview/config_prompt_dialog.h"
#include "svcagentsview/config_question_dialog.h"
#include "svcagentsview/yes_no_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::Type;

// Gives each test an offscreen GUI and the program's strings, plus helpers to open a dialog and
// edit its fields.
class PromptDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
  }

  static void Open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  // Gives null if the control is missing or is no line edit.
  static QLineEdit* Edit(QWidget* dialog, int number) {
    return qobject_cast<QLineEdit*>(FindControl(dialog, number));
  }

  // Fields may open with a default value, so the old text is cleared first; otherwise the typed
  // keys would be added to it.
  static void Retype(QLineEdit* edit, const QString& text) {
    edit->clear();
    Type(edit, text);
  }
};

// Runs three prompts in turn: a password, a number with a range, and one that is cancelled.
TEST_F(PromptDialogsTest, PromptDialogMasksPasswordsAndKeepsARefusedRangeOpen) {
  // The prompt text contains PASSWORD, and the field is masked; the port prompt below is shown as
  // plain text.
  svcagents::CConfigPromptModel masked({"Agent X", "Enter the PASSWORD", "REPLY", "", "", "old"});
  svcagentsview::CConfigPromptDlg secret(masked);
  Open(secret);
  EXPECT_EQ(secret.windowTitle(), QStringLiteral("Configuring Agent X"));
  QLineEdit* answer = Edit(&secret, 1004);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->echoMode(), QLineEdit::Password);
  Retype(answer, QStringLiteral("s3cret"));
  // displayText is what the field paints, while text would give the real characters even when
  // masked.
  EXPECT_EQ(answer->displayText().contains(QStringLiteral("s3cret")), false);
  EXPECT_FALSE(qgui_testing::Screenshot(&secret, "prompt_password").empty());
  Click(FindControl(&secret, 1));
  EXPECT_EQ(secret.result(), QDialog::Accepted);
  EXPECT_EQ(masked.answer, "s3cret");

  svcagents::CConfigPromptModel port(
      {"Agent X", "Enter the port", "REPLYANDVALIDATE", "RANGE", "1-65535", "1918"});
  svcagentsview::CConfigPromptDlg range(port);
  Open(range);
  answer = Edit(&range, 1004);
  EXPECT_EQ(answer->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(answer->text(), QStringLiteral("1918"));
  auto* text = qobject_cast<QLabel*>(FindControl(&range, 1007));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QStringLiteral("Enter the port"));
  EXPECT_FALSE(qgui_testing::Screenshot(&range, "prompt_range").empty());
  // One value above the range, one just below it and one that is no number; each gives the same
  // message and leaves the dialog open.
  for (const char* refused : {"70000", "0", "abc"}) {
    Retype(answer, QString::fromLatin1(refused));
    QString shown;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &shown);
    Click(FindControl(&range, 1));
    EXPECT_EQ(shown, QStringLiteral("Please enter a number between 1 and 65535")) << refused;
    EXPECT_TRUE(range.isVisible()) << refused;
  }
  // The upper bound itself belongs to the range.
  Retype(answer, QStringLiteral("65535"));
  Click(FindControl(&range, 1));
  EXPECT_FALSE(range.isVisible());
  EXPECT_EQ(port.answer, "65535");

  svcagents::CConfigPromptModel cancelled({"A", "Host", "REPLY", "", "", "h"});
  svcagentsview::CConfigPromptDlg cancel(cancelled);
  Open(cancel);
  Click(FindControl(&cancel, 2));
  EXPECT_EQ(cancel.result(), QDialog::Rejected);
  // Cancel leaves the answer empty; the default "h" is not taken over.
  EXPECT_EQ(cancelled.answer, "");
}

// Opens the dialog with three texts of growing length and checks the label's width and the result
// of each click.
TEST_F(PromptDialogsTest, YesNoDialogWidensToItsTextUpToAThousandPixels) {
  struct Case {
    const char* name;
    QString question;
    int answerButton;
  } cases[] = {
      {"short", QStringLiteral("Go on?"), 6},
      {"wide",
       QString(QStringLiteral("Press Yes to complete the configuration of this agent now, "))
           .repeated(2),
       7},
      {"very_wide", QString(QStringLiteral("a very long question text ")).repeated(20), 6},
  };
  int previous = 0;
  for (const Case& c : cases) {
    // A temporary model is enough, since the constructor copies its title and question into
    // widgets.
    svcagentsview::CYesNoDlg dialog(svcagents::CYesNoModel("Agent X", c.question.toStdString()));
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Agent X"));
    auto* text = qobject_cast<QLabel*>(FindControl(&dialog, 1466));
    ASSERT_NE(text, nullptr);
    const int needed = text->fontMetrics().horizontalAdvance(c.question);
    // The label must hold the whole text on one line unless that takes more than 1000 pixels,
    // where it wraps.
    EXPECT_GE(text->width(), std::min(needed, 1000)) << c.name;
    EXPECT_LE(text->width(), 1000) << c.name;
    EXPECT_GE(text->width(), 300) << c.name;  // never narrower than the template
    EXPECT_GE(dialog.width(), text->width()) << c.name;
    // The cases are ordered by length, so the width may stay the same or grow but not shrink.
    EXPECT_GE(text->width(), previous) << c.name;
    previous = text->width();
    EXPECT_FALSE(qgui_testing::Screenshot(&dialog, std::string("yes_no_") + c.name).empty());
    Click(FindControl(&dialog, c.answerButton));
    // The result is the number of the clicked button: 6 for Yes and 7 for No.
    EXPECT_EQ(dialog.result(), c.answerButton);
  }
  // The last text has 20 times 26 characters, 520 in all, and must reach the limit exactly.
  EXPECT_EQ(previous, 1000);
}

TEST_F(PromptDialogsTest, QuestionDialogChecksRequiredValuesAndAsksAboutMissingFiles) {
  const std::filesystem::path root = qtest::TestCaseRoot();
  // Files left from an earlier run would spoil the test, which needs missing.cfg to be absent.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const QString missing = QString::fromStdString((root / "missing.cfg").string());
  const QString present = QString::fromStdString((root / "present.cfg").string());
  std::ofstream(present.toStdString()) << "x";

  svcagents::CConfigQuestionModel model("Configuration file (Required File)", "", "Script Agent",
                                        false);
  svcagentsview::CConfigQuestionDlg dialog(model);
  // Takes the place of the real file chooser and returns the path that does not exist.
  dialog.browse = [&](QWidget*, bool folder) {
    EXPECT_FALSE(folder);
    return missing;
  };
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Script Agent Configuration"));
  EXPECT_EQ(qobject_cast<QLabel*>(FindControl(&dialog, 1011))->text(),
            QStringLiteral("Configuration file (Required File)"));
  QLineEdit* answer = Edit(&dialog, 1015);
  ASSERT_NE(answer, nullptr);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "question").empty());

  QString shown;
  // The field is still empty, so OK is refused because the question says "(Required File)".
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &shown);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(shown, QStringLiteral("You must supply a value before continuing."));
  EXPECT_TRUE(dialog.isVisible());

  Click(FindControl(&dialog, 1018));
  EXPECT_EQ(answer->text(), missing);
  // For a path that does not exist the dialog asks instead of refusing: No keeps it open, Yes
  // accepts the path as it stands.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::No, &shown);
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(
      shown.startsWith(QStringLiteral("The required file you have specified does not exist.")));
  EXPECT_TRUE(dialog.isVisible());
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Yes);
  Click(FindControl(&dialog, 1));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.answer, missing.toStdString());

  // A folder question: only "(Required)" counts, and Browse asks for a folder.
  svcagents::CConfigQuestionModel folder("Log directory (Required File)", "/var/log", "", true);
  svcagentsview::CConfigQuestionDlg folderDialog(folder);
  folderDialog.browse = [&](QWidget*, bool isFolder) {
    EXPECT_TRUE(isFolder);
    // An empty result stands for a cancelled chooser, and the field must keep /var/log.
    return QString();
  };
  Open(folderDialog);
  EXPECT_EQ(folderDialog.windowTitle(), QStringLiteral("Agent Configuration Question"));
  QLineEdit* folderAnswer = Edit(&folderDialog, 1015);
  EXPECT_EQ(folderAnswer->text(), QStringLiteral("/var/log"));
  Click(FindControl(&folderDialog, 1018));
  EXPECT_EQ(folderAnswer->text(), QStringLiteral("/var/log"));
  folderAnswer->clear();
  // The text says "(Required File)", which does not bind a folder question, so the empty value is
  // accepted.
  Click(FindControl(&folderDialog, 1));
  EXPECT_FALSE(folderDialog.isVisible());
  EXPECT_EQ(folder.answer, "");

  // A present required file closes at once.
  svcagents::CConfigQuestionModel file("File (Required File)", present.toStdString(), "", false);
  svcagentsview::CConfigQuestionDlg fileDialog(file);
  Open(fileDialog);
  // No answer to a message box is arranged here, as the file exists and no question may appear.
  Click(FindControl(&fileDialog, 1));
  EXPECT_FALSE(fileDialog.isVisible());
}

}  // namespace
