// The command-line help, dialog 182: all the option texts in their order whichever button
// closes it; and the reboot dialog reached through its launcher, or its empty entry.
#include "svcframe/cmd_line_help_dialog.h"

#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "dialog_case.h"
#include "svcframe/reboot_dialog.h"

namespace {

using svcframe_testing::DialogCase;

// The help's strings in the order it shows them.
constexpr int kHelpStrings[] = {6262, 6263, 6264, 6391, 6265, 6378, 6266, 6392, 6267, 6379, 6380,
                                6381, 6382, 6268, 6269, 6384, 6383, 6390, 6270, 6385, 6271, 6272,
                                6273, 6389, 6386, 6274, 6275, 6276, 6277, 6278, 6279, 6280, 6281,
                                6282, 6283, 6284, 6285, 6286, 6287, 6288, 6289, 6290, 6387, 6388};

// Each option, in that order, after the heading.
const char* const kOptions[] = {"-pA",
                                "-pXXX",
                                "-piXXXOOO",
                                "-sXXX",
                                "-siXXXOOO",
                                "-gXXX",
                                "-giXXXOOO",
                                "-cXXX",
                                "-cXXXOOOO",
                                "-ciXXXOOO",
                                "-ciXXX~OOO~ZZZ",
                                "-cdQWD",
                                "-kXXX",
                                "-mXXX",
                                "-miXXXOOO",
                                "-mXXXOOOO",
                                "-miXXX~OOO~ZZZ",
                                "-uXXX",
                                "-uiXXXOOO",
                                "-n",
                                "-rXXX",
                                "-riXXXOOO",
                                "-rXXXOOOO",
                                "-riXXX~OOO~ZZZ",
                                "-x",
                                "-e",
                                "-f",
                                "-fm",
                                "-fb",
                                "-tx",
                                "-dC",
                                "-dD",
                                "-dSdb",
                                "-dSNdb",
                                "-dDNS",
                                "-dN",
                                "-dA",
                                "-is",
                                "-Lfile",
                                "-mS",
                                "-rS",
                                "-wXXXOOOO",
                                "-zXXXOOOO"};

class CmdLineHelpTest : public DialogCase {};

TEST_F(CmdLineHelpTest, ShowsEveryOptionInTheTablesOrderAndEitherButtonCloses) {
  static_assert(std::size(kHelpStrings) == 44 && std::size(kOptions) == 43);
  QString expected;
  for (int number : kHelpStrings) {
    QString text = qgui::LoadString(number);
    ASSERT_FALSE(text.isEmpty()) << number;
    expected += text;
  }
  EXPECT_EQ(qgui::LoadString(6262), QStringLiteral("Available Options:\r"));
  EXPECT_EQ(
      qgui::LoadString(6283),
      QStringLiteral("\r\n-dSNdb\r\n\tSame as -ds but don't ask about presentation files.\r\n"));
  EXPECT_EQ(qgui::LoadString(6388),
            QStringLiteral("\r\n-zXXXOOOO\r\n\tCreate Parameter file for XXX agent at location "
                           "OOOO.\r\n"));
  // Every option text is a blank line, the option and its tab-indented meaning.
  qsizetype at = 0;
  for (const char* option : kOptions) {
    qsizetype found = expected.indexOf(QStringLiteral("\r\n%1\r\n\t").arg(option), at);
    ASSERT_GE(found, at) << option;
    at = found + 1;
  }

  for (int button : {1, 2}) {
    svcframe::CCmdLineHelpDlg help;
    EXPECT_TRUE(help.HelpText().isEmpty());
    QString shown;
    QString held;
    qgui_testing::AnswerModalLater([&](QWidget* modal) {
      auto* edit = qgui_testing::FindControl(modal, svcframe::kCmdLineHelpText);
      if (auto* text = qobject_cast<QPlainTextEdit*>(edit)) shown = text->toPlainText();
      held = help.HelpText();
      if (button == 1) {
        EXPECT_FALSE(qgui_testing::Screenshot(modal, "help").empty());
      }
      qgui_testing::Click(qgui_testing::FindControl(modal, button));
    });
    int result = help.exec();
    EXPECT_EQ(result, button == 1 ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(held, expected) << button;
    // The edit shows the text with its line ends as line breaks.
    QString lines = expected;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
    EXPECT_EQ(shown, lines) << button;
    EXPECT_EQ(help.windowTitle(), QStringLiteral("Command Line Help Information Dialog"));
  }
}

TEST_F(CmdLineHelpTest, TheLaunchersOpenItForTheHelpOption) {
  svcbase::DialogLaunchers launchers;
  svcframe::SetCmdLineHelpLauncher(launchers);
  for (int button : {1, 2}) {
    QString title;
    qgui_testing::AnswerModalLater([&](QWidget* modal) {
      title = modal->windowTitle();
      qgui_testing::Click(qgui_testing::FindControl(modal, button));
    });
    svcbase::DialogRequest request;
    EXPECT_EQ(launchers.Run(svcbase::DialogLaunchers::kCmdLineHelpDialog, request),
              button == 1 ? svcbase::DialogAnswer::kOk : svcbase::DialogAnswer::kCancel);
    EXPECT_EQ(title, QStringLiteral("Command Line Help Information Dialog"));
  }
}

TEST_F(CmdLineHelpTest, TheRebootDialogGetsTheReasonsOrIsNotAvailableYet) {
  svcbase::DialogLaunchers launchers;
  const std::vector<std::string> reasons = {"The monitoring server was configured.",
                                            "The network interface changed."};
  svcframe::ShowRebootDialog(launchers, reasons);
  EXPECT_NE(LogText().find("Dialog 135 not available yet\n"), std::string::npos) << LogText();

  std::vector<std::string> seen;
  bool withoutParent = false;
  launchers.Set(135, [&](svcbase::DialogRequest& request) {
    seen = request.lines;
    withoutParent = request.parent == nullptr;
    return svcbase::DialogAnswer::kCancel;
  });
  svcframe::ShowRebootDialog(launchers, reasons);
  EXPECT_EQ(seen, reasons);
  EXPECT_TRUE(withoutParent);
}

}  // namespace
