#include "svcframe/cmd_line_help_dialog.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "svcbase/command_line_help.h"

namespace svcframe {

namespace {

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
  helpText_ = QString::fromStdString(svcbase::CommandLineHelpText());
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
