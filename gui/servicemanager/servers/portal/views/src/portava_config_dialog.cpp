#include "svcportalcfgview/portava_config_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <utility>

#include "qgui/message_box.h"
#include "svcagents/agent_object.h"
#include "svcportalcfgview/small_dialogs.h"
#include "svcportalsettingsview/ldap_dialog.h"
#include "svcportalsettingsview/single_sign_on_dialog.h"

namespace svcportalcfgview {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

using qgui::Named;

void Exchange(bool save, QLineEdit* edit, std::string& value) {
  if (save)
    value = edit->text().toStdString();
  else
    edit->setText(Text(value));
}

void Exchange(bool save, QAbstractButton* box, bool& value) {
  if (save)
    value = box->isChecked();
  else
    box->setChecked(value);
}

}  // namespace

CPortavaConfigDlg::CPortavaConfigDlg(svcportal::PortavaConfigSetup setup,
                                     svcagents::CAgentConfigSettings& settings,
                                     const svcagents::CAgentConfigSettings& previousSettings,
                                     const svcbase::DialogLaunchers& launchers, QWidget* parent)
    : qgui::Dialog(QString::fromStdString(setup.caption), {}, parent),
      model_(std::move(setup), settings, previousSettings),
      launchers_(launchers) {
  setObjectName(qgui::ControlName(kPortavaConfigDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout;
  auto group = [&](const QString& title, svcportal::PortalProtocol protocol) {
    auto* box = new QGroupBox(title);
    box->setEnabled(model_.InUse(protocol));
    column->addWidget(box);
    return new QFormLayout(box);
  };
  const QString hostLabel = tr("Hostname or IP Address");
  QFormLayout* udp = group(tr("IP.UDP Settings of the Halvex"), svcportal::kIpUdp);
  AddEdit(udp, kUdpHost, hostLabel, true);
  AddEdit(udp, kUdpPort, tr("Port number and/or Port Pools"));
  auto* help = Named(new QPushButton(QStringLiteral("?")), kPortHelp);
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this, [this] {
    svcbase::DialogRequest request;
    request.parent = this;
    launchers_.Run(kPortPoolHelpDialog, request);
  });
  udp->addRow(QString(), help);
  QFormLayout* pipe = group(tr("IP.PIPE Settings"), svcportal::kIpPipe);
  AddEdit(pipe, kPipeHost, hostLabel, true);
  AddEdit(pipe, kPipePort, tr("Port number"));
  QFormLayout* spipe = group(tr("IP.SPIPE Settings"), svcportal::kIpSpipe);
  AddEdit(spipe, kSpipeHost, hostLabel, true);
  AddEdit(spipe, kSpipePort, tr("Port number"));
  QFormLayout* sna = group(tr("SNA Settings"), svcportal::kSna);
  AddEdit(sna, kSnaNetwork, tr("Network Name"));
  AddEdit(sna, kSnaLu, tr("LU Name"));
  AddEdit(sna, kSnaLogmode, tr("LU6.2 LOGMODE"));
  auto* tpList = Named(new QComboBox, kSnaTpList);
  for (const std::string& name : model_.TpNames()) tpList->addItem(Text(name));
  connect(tpList, &QComboBox::activated, this, [this] { UpdateOkButton(); });
  sna->addRow(tr("TP Name"), tpList);
  AddEdit(sna, kSnaLocalLu, tr("Local LU Alias"));
  sna->addRow(new QLabel(tr("(LU Alias is not required if using default)")));

  auto* options = new QGroupBox(tr("Entry Options"));
  auto* radios = new QVBoxLayout(options);
  for (const auto& [number, label] : {std::pair<int, QString>{kAsTyped, tr("Use case as typed")},
                                      {kUpperCase, tr("Convert to upper case")}}) {
    auto* radio = Named(new QRadioButton(label), number);
    connect(radio, &QRadioButton::clicked, this, [this] { OnCaseClicked(); });
    radios->addWidget(radio, 0, Qt::AlignLeft);
  }
  column->addWidget(options);

  auto* security = new QGroupBox(tr("LDAP Security"));
  auto* checks = new QVBoxLayout(security);
  auto* ldap = Named(new QCheckBox(tr("Validate User with LDAP ? ")), kLdapCheck);
  auto* singleSignOn = Named(new QCheckBox(tr("Enable Single Sign On")), kSingleSignOnCheck);
  connect(ldap, &QCheckBox::toggled, singleSignOn, &QWidget::setEnabled);
  checks->addWidget(ldap);
  checks->addWidget(singleSignOn);
  column->addWidget(security);

  auto* nat = Named(new QPushButton(tr("NAT Settings")), kNatSettings);
  nat->setAutoDefault(false);
  connect(nat, &QPushButton::clicked, this, [this] { OnNatSettings(); });
  column->addWidget(nat, 0, Qt::AlignLeft);

  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  SetEnterRunsChecksOnly(true);
  AddOkCheck([this] {
    const bool closes = model_.Ok(*this, OkFromButton());
    UpdateData(false);
    return closes;
  });
}

QLineEdit* CPortavaConfigDlg::AddEdit(QFormLayout* form, int number, const QString& label,
                                      bool host) {
  auto* edit = Named(new QLineEdit, number);
  if (host && !model_.Setup().silentMode)
    edit->setMaxLength(static_cast<int>(svcportal::kHostFieldCap));
  connect(edit, &QLineEdit::textEdited, this, [this] { UpdateOkButton(); });
  connect(edit, &QLineEdit::editingFinished, this, [this] { UpdateOkButton(); });
  form->addRow(label, edit);
  return edit;
}

void CPortavaConfigDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    UpdateData(false);
    Control(kPortHelp)->setEnabled(model_.InUse(svcportal::kIpUdp));
    Control(kNatSettings)->setEnabled(model_.NatEnabled());
    Control(kLdapCheck)->setEnabled(model_.LdapEnabled());
    Control(kSingleSignOnCheck)->setEnabled(model_.SingleSignOnEnabled());
    UpdateOkButton();
  }
  qgui::Dialog::showEvent(event);
}

void CPortavaConfigDlg::DoDataExchange(bool save) {
  svcportal::PortavaConfigFields& f = model_.fields;
  const std::pair<int, std::string*> edits[] = {
      {kUdpHost, &f.udpHost},       {kUdpPort, &f.udpPort},     {kPipeHost, &f.pipeHost},
      {kPipePort, &f.pipePort},     {kSpipeHost, &f.spipeHost}, {kSpipePort, &f.spipePort},
      {kSnaNetwork, &f.snaNetwork}, {kSnaLu, &f.snaLu},         {kSnaLogmode, &f.snaLogmode},
      {kSnaLocalLu, &f.snaLocalLu}};
  for (const auto& [number, value] : edits) Exchange(save, ControlAs<QLineEdit>(number), *value);
  auto* tpList = ControlAs<QComboBox>(kSnaTpList);
  if (save)
    f.snaTp = tpList->currentIndex() < 0 ? std::string() : tpList->currentText().toStdString();
  else
    tpList->setCurrentIndex(model_.TpIndex());
  if (save)
    f.upperCase = ControlAs<QRadioButton>(kUpperCase)->isChecked();
  else
    ControlAs<QRadioButton>(f.upperCase ? kUpperCase : kAsTyped)->setChecked(true);
  Exchange(save, ControlAs<QCheckBox>(kLdapCheck), f.ldap);
  Exchange(save, ControlAs<QCheckBox>(kSingleSignOnCheck), f.singleSignOn);
  if (save) model_.StoreFields();
}

void CPortavaConfigDlg::UpdateOkButton() {
  UpdateData(true);
  if (auto* ok = ControlAs<QPushButton>(1)) ok->setEnabled(model_.UpdateOkButton());
}

void CPortavaConfigDlg::OnCaseClicked() {
  UpdateData(true);
  UpdateData(false);
}

void CPortavaConfigDlg::OnNatSettings() {
  UpdateData(true);
  if (!svcbase::RunClientNatDialog(launchers_, this, model_.fields.partitionFile,
                                   model_.fields.partitionName))
    return;
  UpdateData(false);
  model_.StoreFields();
}

void CPortavaConfigDlg::done(int result) {
  model_.Close();
  SetBusy(false);
  qgui::Dialog::done(result);
}

bool CPortavaConfigDlg::RunLdapDialog(svcagents::EnvVariableMap& map) {
  svcportalsettingsview::CLdapDlg dialog(map, this);
  return dialog.exec() == QDialog::Accepted;
}

bool CPortavaConfigDlg::RunSingleSignOnDialog(svcagents::EnvVariableMap& map, bool serviceStarted) {
  svcportalsettingsview::CSingleSignOnDlg dialog(map, serviceStarted, this);
  return dialog.exec() == QDialog::Accepted;
}

void CPortavaConfigDlg::ShowWarning(const std::string& caption, const std::string& text) {
  qgui::ShowMessage(this, Text(caption), Text(text), QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
}

void CPortavaConfigDlg::ShowError(const std::string& text) {
  qgui::ShowMessage(this, windowTitle(), Text(text), QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
}

void CPortavaConfigDlg::ShowInformation(const std::string& text) {
  qgui::ShowMessage(this, windowTitle(), Text(text), QMessageBox::Information, QMessageBox::Ok,
                    QMessageBox::Ok);
}

bool CPortavaConfigDlg::AskQuestion(const std::string& text) {
  return qgui::ShowMessage(this, windowTitle(), Text(text), QMessageBox::Question,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void CPortavaConfigDlg::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QApplication::restoreOverrideCursor();
}

void CPortavaConfigDlg::RunWarehouseDialog(svcagents::CAgentObject& portal) {
  svcbase::DialogRequest request;
  request.parent = this;
  request.name = portal.DescriptorDirectory();
  launchers_.Run(svcbase::DialogLaunchers::kWarehouseDbDialog, request);
}

}  // namespace svcportalcfgview
