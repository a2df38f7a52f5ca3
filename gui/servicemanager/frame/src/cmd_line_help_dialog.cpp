#include "svcframe/cmd_line_help_dialog.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "qgui/strings.h"

namespace svcframe {

namespace {

// The heading, then each option with its meaning, in the order the help lists them.
constexpr int kHelpStrings[] = {6262, 6263, 6264, 6391, 6265, 6378, 6266, 6392, 6267, 6379, 6380,
                                6381, 6382, 6268, 6269, 6384, 6383, 6390, 6270, 6385, 6271, 6272,
                                6273, 6389, 6386, 6274, 6275, 6276, 6277, 6278, 6279, 6280, 6281,
                                6282, 6283, 6284, 6285, 6286, 6287, 6288, 6289, 6290, 6387, 6388};
static_assert(sizeof kHelpStrings / sizeof kHelpStrings[0] == 44);

// 380 x 219 dialog units.
constexpr int kWidth = 570;
constexpr int kHeight = 356;

}  // namespace

CCmdLineHelpDlg::CCmdLineHelpDlg(QWidget* parent)
    : qgui::Dialog(QStringLiteral("Command Line Help Information Dialog"), {}, parent) {
  setObjectName(qgui::ControlName(kCmdLineHelpDialog));
  auto* edit = new QPlainTextEdit(this);
  edit->setObjectName(qgui::ControlName(kCmdLineHelpText));
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, edit, 1);
  resize(kWidth, kHeight);
}

void CCmdLineHelpDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CCmdLineHelpDlg::OnInitDialog() {
  helpText_.clear();
  for (int number : kHelpStrings) helpText_ += qgui::LoadString(number);
  UpdateData(false);
}

void CCmdLineHelpDlg::DoDataExchange(bool save) {
  // Nothing is read back.
  if (save) return;
  if (auto* edit = ControlAs<QPlainTextEdit>(kCmdLineHelpText)) edit->setPlainText(helpText_);
}

void SetCmdLineHelpLauncher(svcbase::DialogLaunchers& launchers) {
  launchers.Set(svcbase::DialogLaunchers::kCmdLineHelpDialog, [](svcbase::DialogRequest& request) {
    CCmdLineHelpDlg dialog(request.parent);
    return dialog.exec() == QDialog::Accepted ? svcbase::DialogAnswer::kOk
                                              : svcbase::DialogAnswer::kCancel;
  });
}

}  // namespace svcframe
