/*
 * Runs dialog 131 as a thin window over a connection model that holds the state and the rules. The
 * constructor builds the controls under fixed numbers, and the first show opens the model and
 * displays its state. From then on a click or a list choice goes through RunRules: the controls
 * are read into the model, the rules run, and the result is shown again. The model is handed the
 * dialog itself for what needs a window, such as message boxes and dialog 104, which must be
 * accepted before OK closes this one.
 */
#include "svcagentconnview/agent_server_connection_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QShowEvent>

#include "svcagentconnview/connection_controls_exchange.h"
#include "svcagentsview/agent_config_dialog.h"
#include "svcbase/config_app.h"
#include "svcbase/message_box.h"

namespace svcagentconnview {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Only builds the controls; none of the model's state is shown before the first showEvent.
CAgentConnectionDlg::CAgentConnectionDlg(bool noServerAllowed, const std::string& caption,
                                         svcagents::CAgentConfigSettings& settings, bool passOnFlag,
                                         bool secondaryEnabled,
                                         const svcbase::DialogLaunchers& launchers,
                                         const svcagentsview::NatSettingsHandlers& natHandlers,
                                         bool silentMode, QWidget* parent)
    : qgui::Dialog(tr("Configure Agent"), {}, parent),
      model_(noServerAllowed, caption, settings, passOnFlag, secondaryEnabled, silentMode),
      launchers_(launchers),
      natHandlers_(natHandlers),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kAgentServerConnectionDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout;

  auto* primary = new QGroupBox(tr("Primary Halvex Connection"));
  auto* primaryGrid = new QGridLayout(primary);
  primaryGrid->addWidget(AddCheck(kFirewallCheck, tr("Connection must pass through firewall")), 0,
                         0, 1, 2);
  // Its click runs no rules, so the model learns of the new check only at the next saving
  // exchange.
  primaryGrid->addWidget(AddCheck(kTranslationCheck, tr("Address Translation Used"), false), 1, 0,
                         1, 2);
  // Rows 0 and 1 are taken by the two checks above, so protocol 1 lies on row 2 and protocol 3 on
  // row 4.
  for (int n = 0; n < 3; ++n) {
    primaryGrid->addWidget(AddCheck(kPrimaryChecks[n], tr("Protocol %1:").arg(n + 1)), n + 2, 0);
    primaryGrid->addWidget(AddList(kPrimaryLists[n]), n + 2, 1);
  }
  column->addWidget(primary);

  auto* secondary = new QGroupBox;
  auto* secondaryGrid = new QGridLayout(secondary);
  secondaryGrid->addWidget(AddCheck(kSecondaryCheck, tr("Optional Secondary Halvex Connection")), 0,
                           0, 1, 2);
  for (int n = 0; n < 3; ++n) {
    secondaryGrid->addWidget(AddCheck(kSecondaryChecks[n], tr("Protocol %1:").arg(n + 1)), n + 1,
                             0);
    secondaryGrid->addWidget(AddList(kSecondaryLists[n]), n + 1, 1);
  }
  column->addWidget(secondary);

  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  // OK stays off until the first exchange sets it from the model's okEnabled.
  if (auto* ok = ControlAs<QPushButton>(1)) ok->setEnabled(false);
  // A false result keeps the dialog open, as when dialog 104 is cancelled; the controls are shown
  // again either way, since Ok may have changed their state.
  AddOkCheck([this] {
    const bool closes = model_.Ok(*this);
    UpdateData(false);
    return closes;
  });
}

QCheckBox* CAgentConnectionDlg::AddCheck(int number, const QString& label, bool runsRules) {
  auto* box = new QCheckBox(label);
  box->setObjectName(qgui::ControlName(number));
  // clicked comes from the user only; setChecked in the exchange does not emit it, so showing the
  // state cannot start the rules again.
  if (runsRules) connect(box, &QCheckBox::clicked, this, [this] { RunRules(); });
  return box;
}

QComboBox* CAgentConnectionDlg::AddList(int number) {
  auto* list = new QComboBox;
  list->setObjectName(qgui::ControlName(number));
  list->setMinimumContentsLength(12);
  // Likewise activated, unlike currentIndexChanged, is not emitted by setCurrentIndex.
  connect(list, &QComboBox::activated, this, [this] { RunRules(); });
  return list;
}

// The order matters: the rules must see the user's latest input, and their corrections must be
// shown afterwards. With the firewall checked, choosing SNA first stores that selection, then the
// rules put IP.PIPE back, and the last exchange displays it.
void CAgentConnectionDlg::RunRules() {
  UpdateData(true);
  model_.ApplyRules(*this);
  UpdateData(false);
}

void CAgentConnectionDlg::showEvent(QShowEvent* event) {
  // Opening happens once, so that a later show after a hide does not start the model afresh over
  // the user's choices.
  if (!initialised_) {
    initialised_ = true;
    setWindowTitle(Text(model_.Caption()));
    model_.Open(*this);
    UpdateData(false);
  }
  qgui::Dialog::showEvent(event);
}

void CAgentConnectionDlg::DoDataExchange(bool save) {
  svcagentconn::ConnectionControls& c = model_.controls;
  auto check = [&](int number, svcagentconn::CheckControl& control) {
    ExchangeControl(save, ControlAs<QCheckBox>(number), control);
  };
  auto list = [&](int number, svcagentconn::ListControl& control) {
    ExchangeControl(save, ControlAs<QComboBox>(number), control);
  };
  check(kFirewallCheck, c.firewall);
  check(kTranslationCheck, c.translation);
  check(kSecondaryCheck, c.secondary);
  for (int n = 0; n < 3; ++n) {
    check(kPrimaryChecks[n], c.primary[n]);
    check(kSecondaryChecks[n], c.secondaryProtocols[n]);
    list(kPrimaryLists[n], c.primaryLists[n]);
    list(kSecondaryLists[n], c.secondaryLists[n]);
  }
  // The OK button is only ever shown from the model, never read.
  if (!save)
    if (auto* ok = ControlAs<QPushButton>(1)) ok->setEnabled(c.okEnabled);
}

void CAgentConnectionDlg::ShowInformation(const std::string& text) {
  svcbase::ShowMessageBox(svcbase::TheConfigApp().title, text, svcbase::BoxIcon::kInformation);
}

bool CAgentConnectionDlg::RunAgentConfigDialog() {
  // Dialog 104 has no parent, as the caller of this dialog runs it.
  svcagentsview::CAgentConfigDlg dialog(svcagents::AgentDialog::kPrimary, model_.Caption(),
                                        model_.Settings(), model_.PassOnFlag(), launchers_,
                                        natHandlers_, silentMode_, nullptr);
  // Any end but OK counts as a refusal.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace svcagentconnview
