/*
 * Builds the form for one hub and copies its controls into a HubEntryModel, which holds the rules.
 * Protocol, host and alias reach the model as they change, because they decide which groups and
 * whether the alias edit are enabled; the other fields are read only when OK is pressed. The OK
 * check then asks the model for the first problem, shows it and puts the focus on the control at
 * fault. The caller copies the model out after the dialog is accepted.
 */
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "qgui/text_width.h"
#include "svchubsview/soap_hubs_dialog.h"

namespace svchubsview {

using qgui::Named;

namespace {

// The interactive limit of the host edit.
constexpr int kHostLength = 255;

}  // namespace

CHubSpecDlg::CHubSpecDlg(const std::string& serverType, const std::string& serverName,
                         bool silentMode, QWidget* parent)
    : qgui::Dialog(tr("Hub Details"), {}, parent), model_(serverType, serverName) {
  setObjectName(qgui::ControlName(kHubEntryDialog));
  auto* column = new QVBoxLayout;
  auto* top = new QFormLayout;
  auto* protocols = Named(new QComboBox, kProtocolList);
  for (const char* name : svchubs::kProtocolNames) protocols->addItem(QString::fromUtf8(name));
  // QComboBox selects its first item by itself, so -1 is set to make the user choose. This
  // precedes the connect below, so the model is not called for it.
  protocols->setCurrentIndex(-1);
  top->addRow(tr("Protocol:"), protocols);
  auto* alias = Named(new QLineEdit, kAliasEdit);
  top->addRow(tr("Alias:"), alias);
  column->addLayout(top);

  auto* ip = Named(new QGroupBox(tr("IP.PIPE/IP.SPIPE/IP.UDP")), kIpGroup);
  auto* ipForm = new QFormLayout(ip);
  auto* host = Named(new QLineEdit, kHostEdit);
  // A longer text is cut, not refused: 300 characters typed leave 255.
  if (!silentMode) host->setMaxLength(kHostLength);
  qgui::FitText(host, QString::fromLatin1(qgui::kTypicalHostName));
  ipForm->addRow(tr("Hostname or IP Address:"), host);
  ipForm->addRow(tr("Port number:"), Named(new QLineEdit, kPortEdit));
  column->addWidget(ip);

  auto* sna = Named(new QGroupBox(tr("SNA")), kSnaGroup);
  auto* snaForm = new QFormLayout(sna);
  snaForm->addRow(tr("Network Name:"), Named(new QLineEdit, kNetworkEdit));
  snaForm->addRow(tr("LU Name:"), Named(new QLineEdit, kLuEdit));
  auto* logMode = Named(new QLineEdit(QString::fromStdString(model_.logMode())), kLogModeEdit);
  snaForm->addRow(tr("LU6.2 LOGMODE:"), logMode);
  auto* tp = Named(new QComboBox, kTpList);
  for (const char* name : svchubs::kTpNames) tp->addItem(QString::fromUtf8(name));
  tp->setCurrentIndex(-1);
  snaForm->addRow(tr("TP Name:"), tp);
  column->addWidget(sna);
  // Index 0 puts the form above what the base dialog has already laid out.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);

  connect(protocols, &QComboBox::currentIndexChanged, this, [this](int index) {
    model_.ChooseProtocol(index);
    UpdateGroups();
  });
  // The model may replace the alias when the host changes, so the edit is refreshed from it at
  // once. A changed text fires the alias handler below, which hands the model back its own value.
  connect(host, &QLineEdit::textChanged, this, [this, alias](const QString& text) {
    model_.SetHost(text.toStdString());
    alias->setText(QString::fromStdString(model_.alias()));
    alias->setEnabled(model_.AliasEnabled());
  });
  connect(alias, &QLineEdit::textChanged, this,
          [this](const QString& text) { model_.SetAlias(text.toStdString()); });
  // No protocol has been chosen through the handler yet, so the groups get their first state here.
  UpdateGroups();

  // Returning true lets the dialog close and false keeps it open. The remaining fields must be
  // copied before CheckOk, which sees only the model.
  AddOkCheck([this, protocols, alias, host, tp, logMode] {
    model_.SetPort(ControlAs<QLineEdit>(kPortEdit)->text().toStdString());
    model_.SetNetwork(ControlAs<QLineEdit>(kNetworkEdit)->text().toStdString());
    model_.SetLu(ControlAs<QLineEdit>(kLuEdit)->text().toStdString());
    model_.SetLogMode(logMode->text().toStdString());
    model_.ChooseTp(tp->currentIndex());
    const svchubs::EntryProblem problem = model_.CheckOk();
    if (problem.focus == svchubs::EntryField::kNone) return true;
    qgui::ShowMessage(this, windowTitle(), QString::fromStdString(problem.text),
                      QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    QWidget* focus = nullptr;
    switch (problem.focus) {
      case svchubs::EntryField::kProtocol:
        focus = protocols;
        break;
      case svchubs::EntryField::kAlias:
        focus = alias;
        break;
      case svchubs::EntryField::kHost:
        focus = host;
        break;
      case svchubs::EntryField::kPort:
        // A refused port is emptied as well as focused, so after "99" the user starts from a blank
        // edit.
        ControlAs<QLineEdit>(kPortEdit)->clear();
        focus = Control(kPortEdit);
        break;
      case svchubs::EntryField::kNetwork:
        focus = Control(kNetworkEdit);
        break;
      case svchubs::EntryField::kLu:
        focus = Control(kLuEdit);
        break;
      case svchubs::EntryField::kLogMode:
        focus = logMode;
        break;
      // What remains is the TP list, as kNone has returned above.
      default:
        focus = tp;
        break;
    }
    focus->setFocus();
    return false;
  });
}

void CHubSpecDlg::UpdateGroups() {
  Control(kIpGroup)->setEnabled(model_.IpGroupEnabled());
  Control(kSnaGroup)->setEnabled(model_.SnaGroupEnabled());
}

}  // namespace svchubsview
