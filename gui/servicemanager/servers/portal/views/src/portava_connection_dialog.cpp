/*
 * Shows the portal server's connection choices (firewall, address translation, three protocols)
 * and leads from there into the configuration dialog. The decisions lie in model_: a user action
 * copies the widgets into the model's controls, runs the rules and copies the result back. The
 * caller's settings map is held by reference, so it must outlive the dialog.
 * SetPortavaConnectionLauncher registers a handler that builds the dialog from a request and turns
 * its result into kOk or kCancel.
 */
#include "svcportalcfgview/portava_connection_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QShowEvent>
#include <utility>

#include "svcagentconnview/connection_controls_exchange.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcportalcfgview/portava_config_dialog.h"

namespace svcportalcfgview {

// The base class is built first, so setup.caption is read before setup is moved into setup_.
CPortavaConnectionDlg::CPortavaConnectionDlg(svcportal::PortavaConfigSetup setup,
                                             svcagents::CAgentConfigSettings& settings,
                                             const svcbase::DialogLaunchers& launchers,
                                             QWidget* parent)
    : qgui::Dialog(QString::fromStdString(setup.caption), {}, parent),
      setup_(std::move(setup)),
      settings_(settings),
      model_(settings),
      launchers_(launchers) {
  setObjectName(qgui::ControlName(kPortavaConnectionDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* group = new QGroupBox;
  auto* grid = new QGridLayout(group);
  grid->addWidget(AddCheck(kFirewallCheck, tr("Connection must pass through firewall")), 0, 0, 1,
                  2);
  grid->addWidget(AddCheck(kTranslationCheck, tr("Address Translation Used")), 1, 0, 1, 2);
  for (int n = 0; n < 3; ++n) {
    grid->addWidget(AddCheck(kProtocolChecks[n], tr("Protocol %1:").arg(n + 1)), n + 2, 0);
    grid->addWidget(AddList(kProtocolLists[n]), n + 2, 1);
  }
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, group);
  // OK stays off until the first exchange towards the widgets, in showEvent, sets it from
  // okEnabled.
  if (auto* ok = ControlAs<QPushButton>(1)) ok->setEnabled(false);
  AddOkCheck([this] {
    const bool closes = model_.Ok(*this);
    // Runs whether or not the dialog closes, so changes Ok made to the model's controls show when
    // it stays open.
    UpdateData(false);
    return closes;
  });
}

QCheckBox* CPortavaConnectionDlg::AddCheck(int number, const QString& label) {
  auto* box = new QCheckBox(label);
  box->setObjectName(qgui::ControlName(number));
  // clicked comes from the user and not from setChecked, so UpdateData(false) can tick boxes
  // without starting the rules again. The lists use activated for the same reason.
  connect(box, &QCheckBox::clicked, this, [this] { RunRules(); });
  return box;
}

QComboBox* CPortavaConnectionDlg::AddList(int number) {
  auto* list = new QComboBox;
  list->setObjectName(qgui::ControlName(number));
  list->setMinimumContentsLength(12);
  connect(list, &QComboBox::activated, this, [this] { RunRules(); });
  return list;
}

void CPortavaConnectionDlg::RunRules() {
  UpdateData(true);
  model_.ApplyRules();
  UpdateData(false);
}

void CPortavaConnectionDlg::showEvent(QShowEvent* event) {
  // Show events can come again, for example after a hide. The flag keeps a later one from
  // reopening the model over what the user entered.
  if (!initialised_) {
    initialised_ = true;
    model_.Open();
    UpdateData(false);
  }
  qgui::Dialog::showEvent(event);
}

void CPortavaConnectionDlg::DoDataExchange(bool save) {
  svcportal::PortavaConnectionControls& c = model_.controls;
  svcagentconnview::ExchangeControl(save, ControlAs<QCheckBox>(kFirewallCheck), c.firewall);
  svcagentconnview::ExchangeControl(save, ControlAs<QCheckBox>(kTranslationCheck), c.translation);
  for (int n = 0; n < 3; ++n) {
    svcagentconnview::ExchangeControl(save, ControlAs<QCheckBox>(kProtocolChecks[n]),
                                      c.protocols[n]);
    svcagentconnview::ExchangeControl(save, ControlAs<QComboBox>(kProtocolLists[n]), c.lists[n]);
  }
  if (!save)
    if (auto* ok = ControlAs<QPushButton>(1)) ok->setEnabled(c.okEnabled);
}

bool CPortavaConnectionDlg::RunConfigDialog(
    const svcagents::CAgentConfigSettings& previousSettings) {
  CPortavaConfigDlg dialog(setup_, settings_, previousSettings, launchers_, this);
  return dialog.exec() == QDialog::Accepted;
}

void SetPortavaConnectionLauncher(svcbase::DialogLaunchers& launchers,
                                  FindPortalObject findPortal) {
  // The handler is stored in launchers and also refers to it, so launchers must stay in place
  // while the handler can run.
  launchers.Set(
      svcbase::DialogLaunchers::kPortavaConnectionDialog,
      [&launchers, findPortal = std::move(findPortal)](svcbase::DialogRequest& request) {
        // A null settings pointer and a map of another type both give null here, and the request
        // is answered as cancelled.
        auto* settings = dynamic_cast<svcagents::CAgentConfigSettings*>(request.settings);
        if (settings == nullptr) {
          svcbase::LogWrite("Dialog 146 asked for without the portal server's settings map\n");
          return svcbase::DialogAnswer::kCancel;
        }
        // The flags are read per request, so a change of reconfigure after registration still
        // counts.
        const svcbase::CQvrConfigApp& app = svcbase::TheConfigApp();
        svcportal::PortavaConfigSetup setup;
        setup.caption = request.value;
        setup.portal = findPortal ? findPortal(request.name) : nullptr;
        setup.portalDirectory = request.name;
        setup.reconfigure = app.reconfigure;
        setup.silentMode = app.silentMode;
        CPortavaConnectionDlg dialog(std::move(setup), *settings, launchers, request.parent);
        return dialog.exec() == QDialog::Accepted ? svcbase::DialogAnswer::kOk
                                                  : svcbase::DialogAnswer::kCancel;
      });
}

}  // namespace svcportalcfgview
