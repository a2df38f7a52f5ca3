/*
 * Asks for an agent ID and a profiling port and lets OK through only when the model accepts both.
 * The edits are filled once in the constructor, and DoDataExchange carries their texts to the
 * model, where the caller reads them after OK.
 */
#include "svcsrvdialogsview/orbitane_agent_dialog.h"

#include "svcbase/message_box.h"

namespace svcsrvdialogsview {

COrbitaneAgentDlg::COrbitaneAgentDlg(QWidget* parent)
    : qgui::Dialog(
          QStringLiteral("Orbitane Agent"),
          {{kAgentIdEdit, qgui::ControlKind::kEdit, QStringLiteral("Agent ID:")},
           {kProfilingPortEdit, qgui::ControlKind::kEdit, QStringLiteral("JVMProfilingPort:")}},
          parent) {
  setObjectName(qgui::ControlName(kOrbitaneAgentDialog));
  // Shows the model's initial port. The forbidden characters may be set later, as only the check
  // on OK uses them.
  UpdateData(false);
  AddOkCheck([this] { return CheckOk(); });
}

void COrbitaneAgentDlg::DoDataExchange(bool save) {
  QString agentId = QString::fromStdString(model_.agentId);
  QString port = QString::fromStdString(model_.port);
  ExchangeText(save, kAgentIdEdit, agentId);
  ExchangeText(save, kProfilingPortEdit, port);
  model_.agentId = agentId.toStdString();
  model_.port = port.toStdString();
}

bool COrbitaneAgentDlg::CheckOk() {
  using Model = svcsrvdialogs::COrbitaneAgentModel;
  Model::Outcome outcome = model_.Ok();
  if (outcome == Model::Outcome::kAccepted) return true;
  svcbase::ShowMessageBox(windowTitle().toStdString(), Model::Message(outcome),
                          svcbase::BoxIcon::kWarning);
  // The focus goes to the field that the refusal is about.
  Control(Model::FieldOf(outcome) == Model::Field::kAgentId ? kAgentIdEdit : kProfilingPortEdit)
      ->setFocus();
  return false;
}

}  // namespace svcsrvdialogsview
