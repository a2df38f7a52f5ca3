/*
 * Puts a window around the connection model. The constructor names the controls by number, and the
 * other methods find them again by those numbers. The first show opens the model and fills the
 * controls; OK lets the model check and store the values, and the model calls back here for the
 * warning, the focus and the detailed dialog. The launcher entry builds this window over the
 * requester's map and turns its result into an answer.
 */
#include "svcremoteview/non_res_connection_dialog.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "qgui/text_width.h"
#include "qgui/worker.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/message_box.h"
#include "svcconnectview/halvex_connection_dialog.h"
#include "svcremoteview/rich_text_dialog.h"

namespace svcremoteview {

namespace {

using qgui::Named;

}  // namespace

CNonResConnectionDlg::CNonResConnectionDlg(const std::string& helpDirectory,
                                           svcbase::CMalvoConfigSettings& settings,
                                           const svcbase::DialogLaunchers& launchers,
                                           bool silentMode, QWidget* parent)
    : qgui::Dialog(tr("Non-Resident Halvex Connection"), {}, parent),
      model_(helpDirectory, settings),
      launchers_(launchers),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kNonResConnectionDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout;

  auto* name = new QGroupBox(tr("Halvex Name"));
  auto* nameColumn = new QVBoxLayout(name);
  auto* nameRow = new QHBoxLayout;
  auto* nameEdit = Named(new QLineEdit, kServerNameEdit);
  qgui::FitText(nameEdit, QString::fromLatin1(qgui::kTypicalHostName));
  nameRow->addWidget(nameEdit);
  auto* whatsThis = Named(new QPushButton(tr("What's this? ...")), kWhatsThisButton);
  // Push buttons in a QDialog are auto-default, so without this Enter could open the help instead
  // of pressing OK.
  whatsThis->setAutoDefault(false);
  connect(whatsThis, &QPushButton::clicked, this, [this] { OnWhatsThis(); });
  nameRow->addWidget(whatsThis);
  nameColumn->addLayout(nameRow);
  nameColumn->addWidget(Named(new QCheckBox(tr("Uppercase")), kUppercaseCheck), 0, Qt::AlignLeft);
  column->addWidget(name);

  auto* protocol = new QGroupBox(tr("Protocol"));
  auto* radios = new QVBoxLayout(protocol);
  auto* group = new QButtonGroup(protocol);
  const QString labels[] = {tr("IP (UDP)"), tr("SNA"), tr("IP.PIPE (TCP)"), tr("IP.SPIPE (TCP)")};
  for (int index = 0; index < 4; ++index) {
    auto* radio = Named(new QRadioButton(labels[index]), kProtocolRadios[index]);
    // The id is the NonResProtocol value, so labels, kProtocolRadios and the enumerators must keep
    // one order; index 3 is control 1274, not 1273.
    group->addButton(radio, index);
    radios->addWidget(radio, 0, Qt::AlignLeft);
  }
  column->addWidget(protocol);

  // Position 0 places the controls above what the base dialog has already laid out.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  // The controls are refilled whatever the outcome, because Ok trims the name in the model: " hub1
  // " shows as "hub1" if the dialog stays open. Upper-casing goes to the map only, not to the
  // field.
  AddOkCheck([this] {
    const bool closes = model_.Ok(*this);
    UpdateData(false);
    return closes;
  });
}

void CNonResConnectionDlg::showEvent(QShowEvent* event) {
  // A later show must not run Open again, since that would clear a typed name and reset the
  // protocol.
  if (!initialised_) {
    initialised_ = true;
    model_.Open();
    UpdateData(false);
    if (auto* edit = ControlAs<QLineEdit>(kServerNameEdit)) edit->setFocus();
  }
  qgui::Dialog::showEvent(event);
}

// Moves values from the controls to the model when save is true and back when it is false; a
// control that is not found is skipped.
void CNonResConnectionDlg::DoDataExchange(bool save) {
  if (auto* edit = ControlAs<QLineEdit>(kServerNameEdit)) {
    if (save)
      model_.serverName = edit->text().toStdString();
    else
      edit->setText(QString::fromStdString(model_.serverName));
  }
  if (auto* upper = ControlAs<QCheckBox>(kUppercaseCheck)) {
    if (save)
      model_.upperCase = upper->isChecked();
    else
      upper->setChecked(model_.upperCase);
  }
  for (int index = 0; index < 4; ++index) {
    auto* radio = ControlAs<QRadioButton>(kProtocolRadios[index]);
    if (radio == nullptr) continue;
    // Only the checked radio writes its index, so with none checked the model keeps the index it
    // had.
    if (save && radio->isChecked()) model_.protocolIndex = index;
    if (!save) radio->setChecked(model_.protocolIndex == index);
  }
}

void CNonResConnectionDlg::ShowWarning(const std::string& text) {
  svcbase::ShowMessageBox(svcbase::TheConfigApp().title, text, svcbase::BoxIcon::kWarning);
}

void CNonResConnectionDlg::FocusUppercase() {
  if (auto* upper = ControlAs<QCheckBox>(kUppercaseCheck)) upper->setFocus();
}

// Runs inside the handling of OK, so its result decides whether this dialog closes too.
bool CNonResConnectionDlg::RunNonResHalvexDialog(svcbase::CMalvoConfigSettings& settings) {
  return svcconnectview::RunConnectionDialog(svcconnect::HalvexMember::kNonResident, settings,
                                             launchers_, silentMode_, this);
}

void CNonResConnectionDlg::OnWhatsThis() {
  CRichTextDlg help(this);
  // The path is worked out at each click, from the default locale of that moment.
  help.SetFilePath(model_.HelpFilePath());
  help.exec();
}

// The entry is stored in launchers and refers back to that same object, which must therefore stay
// in place for as long as the entry can be run.
void SetNonResConnectionLauncher(svcbase::DialogLaunchers& launchers, bool silentMode) {
  launchers.Set(svcbase::DialogLaunchers::kNonResConnectionDialog,
                [&launchers, silentMode](svcbase::DialogRequest& request) {
                  // Has to come first, as the map is dereferenced when the dialog is built.
                  if (request.malvoSettings == nullptr) {
                    svcbase::LogWrite("Dialog 137 asked for without a settings map\n");
                    return svcbase::DialogAnswer::kCancel;
                  }
                  bool accepted = false;
                  // Captures accepted and request by reference, which works because the call below
                  // returns only after run has finished.
                  auto run = [&] {
                    // The request's name carries the help directory here, not the name of a
                    // server.
                    CNonResConnectionDlg dialog(request.name, *request.malvoSettings, launchers,
                                                silentMode, request.parent);
                    accepted = dialog.exec() == QDialog::Accepted;
                  };
                  qgui::CallOnGuiThread(run);
                  return accepted ? svcbase::DialogAnswer::kOk : svcbase::DialogAnswer::kCancel;
                });
}

}  // namespace svcremoteview
