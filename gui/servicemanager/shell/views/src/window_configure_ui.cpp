#include "window_configure_ui.h"

#include "svcagentsview/config_question_dialog.h"
#include "svccomponents/startup_dialog_model.h"
#include "svccomponentsview/startup_dialogs.h"

namespace svcshellview {

bool WindowConfigureUi::AskStartUpParms(const std::string& caption, std::string* parameters) {
  svccomponents::CStartupParmsModel model(caption, *parameters);
  svccomponentsview::CStartupParmsDlg dialog(model, parent_);
  if (dialog.exec() != QDialog::Accepted) return false;
  *parameters = model.parameters;
  return true;
}

bool WindowConfigureUi::AskQuestion(svcagents::CConfigQuestionModel& model) {
  svcagentsview::CConfigQuestionDlg dialog(model, parent_);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace svcshellview
