/*
 * Shows the event server's location and port in two edits and keeps the model, and through it the
 * settings map, in step with them. The first showing fills the edits from the model; after that
 * each edit by the user runs OnChange, which saves the texts and enables or disables OK. CheckOk
 * has the last word and keeps the dialog open on a bad port.
 */
#include "svcsrvdialogsview/event_server_dialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "qgui/text_width.h"
#include "svcbase/message_box.h"

namespace svcsrvdialogsview {

namespace {

// A limit of 0 leaves the edits without a cap.
int FieldLimit(bool silentMode) {
  return silentMode ? 0 : static_cast<int>(svcsrvdialogs::kEventServerFieldCap);
}

}  // namespace

CEventServerDlg::CEventServerDlg(svcbase::CMalvoConfigSettings& settings, bool silentMode,
                                 QWidget* parent)
    : qgui::Dialog(QStringLiteral("Event Server: Location and Port Number"),
                   {{kEventLocationEdit, qgui::ControlKind::kEdit,
                     QStringLiteral("Server or OVX Probe Location:\n(Hostname or IP address)"),
                     FieldLimit(silentMode)},
                    {kEventPortEdit, qgui::ControlKind::kEdit, QStringLiteral("Port Number:"),
                     FieldLimit(silentMode)}},
                   parent),
      model_(settings),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kEventServerDialog));
  qgui::FitText(ControlAs<QLineEdit>(kEventLocationEdit),
                QString::fromLatin1(qgui::kTypicalHostName));
  // textEdited reports the user's typing only, so filling the edits from the model does not call
  // OnChange.
  for (int edit : {kEventLocationEdit, kEventPortEdit})
    connect(ControlAs<QLineEdit>(edit), &QLineEdit::textEdited, this, [this] { OnChange(); });
  AddOkCheck([this] { return CheckOk(); });
}

void CEventServerDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    UpdateData(false);
    // Must follow the filling: OnChange reads the edits back, and empty ones would wipe the
    // model's texts.
    OnChange();
  }
  qgui::Dialog::showEvent(event);
}

void CEventServerDlg::DoDataExchange(bool save) {
  QString location = QString::fromStdString(model_.location);
  QString port = QString::fromStdString(model_.port);
  ExchangeText(save, kEventLocationEdit, location);
  ExchangeText(save, kEventPortEdit, port);
  model_.location = location.toStdString();
  model_.port = port.toStdString();
  // Runs for both directions, so the map follows each edit and not just OK.
  model_.Exchanged();
}

void CEventServerDlg::OnChange() {
  UpdateData(true);
  Control(1)->setEnabled(model_.OkEnabled());
}

bool CEventServerDlg::CheckOk() {
  svcsrvdialogs::CEventServerModel::Outcome outcome = model_.Ok();
  // Ok may have trimmed the texts, so they go to the map once more, even when the port is refused.
  model_.Exchanged();
  if (outcome == svcsrvdialogs::CEventServerModel::Outcome::kAccepted) return true;
  if (!silentMode_)
    svcbase::ShowMessageBox("Invalid Port Number",
                            svcsrvdialogs::CEventServerModel::Message(outcome),
                            svcbase::BoxIcon::kWarning);
  Control(kEventPortEdit)->setFocus();
  return false;
}

}  // namespace svcsrvdialogsview
