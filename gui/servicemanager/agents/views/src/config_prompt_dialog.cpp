/*
 * Asks for one configuration value and hands the typed text to the model, which decides whether
 * the dialog may close. The text passes from the edit to typed_ by DoDataExchange and from there
 * to Ok; cancelling tells the model and wipes both copies.
 */
#include "svcagentsview/config_prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>

#include "qgui/message_box.h"
#include "svcagentsview/shown_text.h"

namespace svcagentsview {

using svcagents::kPromptAnswerControl;
using svcagents::kPromptTextControl;

CConfigPromptDlg::CConfigPromptDlg(svcagents::CConfigPromptModel& model, QWidget* parent)
    : qgui::Dialog(Shown(model.Title()),
                   {{kPromptTextControl, qgui::ControlKind::kText},
                    {kPromptAnswerControl,
                     model.Masked() ? qgui::ControlKind::kPassword : qgui::ControlKind::kEdit}},
                   parent),
      model_(model) {
  setObjectName(qgui::ControlName(svcagents::kConfigPromptDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* text = ControlAs<QLabel>(kPromptTextControl);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Qt takes the masking character as a character code here; 42 is the asterisk.
  if (model.Masked())
    ControlAs<QLineEdit>(kPromptAnswerControl)
        ->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  typed_ = QString::fromStdString(model.answer);
  UpdateData(false);
  // No box from the model means the answer is accepted; otherwise its text is shown and the dialog
  // stays open.
  AddOkCheck([this] {
    std::optional<svcagents::ProgramText> box = model_.Ok(typed_.toStdString());
    if (!box) return true;
    qgui::ShowMessage(this, windowTitle(), Shown(*box), QMessageBox::Information, QMessageBox::Ok,
                      QMessageBox::Ok);
    return false;
  });
  resize(420, sizeHint().height());
}

void CConfigPromptDlg::DoDataExchange(bool save) {
  QString text = QString::fromStdString(model_.Text());
  // The prompt text is only shown, never read back.
  if (!save) ExchangeText(false, kPromptTextControl, text);
  ExchangeText(save, kPromptAnswerControl, typed_);
}

// Clears the edit and typed_ before closing, so a cancelled answer, perhaps a password, does not
// linger in a dialog object that outlives its window.
void CConfigPromptDlg::reject() {
  model_.Cancel();
  ControlAs<QLineEdit>(kPromptAnswerControl)->clear();
  typed_.clear();
  qgui::Dialog::reject();
}

}  // namespace svcagentsview
