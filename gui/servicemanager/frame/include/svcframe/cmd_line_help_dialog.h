// The command-line help, dialog 182: every option of the command line with its meaning,
// in one multi-line edit. OK and Cancel both only close it.
#pragma once

#include <QString>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"

class QShowEvent;

namespace svcframe {

constexpr int kCmdLineHelpDialog = 182;
constexpr int kCmdLineHelpText = 6375;

class CCmdLineHelpDlg : public qgui::Dialog {
 public:
  explicit CCmdLineHelpDlg(QWidget* parent = nullptr);

  // Empty until the dialog has opened.
  const QString& HelpText() const { return helpText_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnInitDialog();

  QString helpText_;
  bool initialised_ = false;
};

// Puts dialog 182 into the launchers: the command-line option "?" opens it through them.
void SetCmdLineHelpLauncher(svcbase::DialogLaunchers& launchers);

}  // namespace svcframe
