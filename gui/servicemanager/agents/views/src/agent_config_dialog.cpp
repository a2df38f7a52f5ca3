/*
 * Builds the agent connection dialog from a table of control numbers and keeps its controls, the
 * model's fields and the agent settings in step. One constructor serves both dialogs: ControlsOf
 * picks the table, and a number of 0 leaves that control out. Typed text goes through UpdateData
 * and DoDataExchange into model_.fields and on to StoreFields, and the same exchange run the other
 * way shows the fields again. An edit takes that path before the model decides whether OK is
 * enabled. The model calls back through AgentDialogUi for its warnings and for the nested
 * secondary dialog.
 */
#include "svcagentsview/agent_config_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "qgui/message_box.h"
#include "qgui/text_width.h"

namespace svcagentsview {

using svcagents::AgentDialog;

namespace {

// The controls of one dialog: group, host, port (0: none) of IP.UDP, IP.PIPE and IP.SPIPE,
// the SNA group with network name, LU name, log mode, TP list and local LU alias.
struct Controls {
  int groups[4];
  int hosts[3];
  int ports[3];
  int snaEdits[3];
  int tpList;
  // 0 where the dialog has no such field, as in kSecondary; the constructor then adds neither the
  // edit nor its note.
  int localLu;
};

constexpr Controls kPrimary{{1065, 1202, 1204, 1050},
                            {1026, 1031, 1037},
                            {1027, 1052, 1054},
                            {1032, 1034, 1035},
                            1072,
                            1039};
constexpr Controls kSecondary{
    {1045, 1056, 1060, 1062}, {1036, 1055, 1058}, {0, 0, 0}, {1038, 1040, 1041}, 1043, 0};
constexpr int kPortHelp = 1367;
constexpr int kLuAliasNote = 1471;
constexpr int kAsTyped = 1085;
constexpr int kUpperCase = 1087;
constexpr int kNatButton = 1444;

const Controls& ControlsOf(AgentDialog dialog) {
  return dialog == AgentDialog::kPrimary ? kPrimary : kSecondary;
}

using qgui::Named;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CAgentConfigDlg::CAgentConfigDlg(AgentDialog dialog, const std::string& caption,
                                 svcagents::CAgentConfigSettings& settings, bool partitionFileFlag,
                                 const svcbase::DialogLaunchers& launchers,
                                 const NatSettingsHandlers& natHandlers, bool silentMode,
                                 QWidget* parent)
    : qgui::Dialog(dialog == AgentDialog::kPrimary
                       ? tr("Sarvik Enterprise Monitoring Agent Configuration")
                       : tr("Sarvik Enterprise Monitoring Agent Configuration for Secondary "
                            "HALVEX"),
                   {}, parent),
      model_(dialog, settings, partitionFileFlag, silentMode),
      caption_(caption),
      settings_(settings),
      launchers_(launchers),
      natHandlers_(natHandlers),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(static_cast<int>(dialog)));
  setWindowModality(Qt::ApplicationModal);
  const Controls& ids = ControlsOf(dialog);
  // AddEdit sets a length limit only for a value above 0, so silent mode leaves the host fields
  // without the cap.
  const int hostCap = silentMode ? 0 : static_cast<int>(svcagents::kAgentHostFieldCap);
  auto* column = new QVBoxLayout;
  QVBoxLayout* groups = column;
  if (dialog == AgentDialog::kSecondary) {
    auto* frame = new QGroupBox(tr("Configure Secondary HALVEX"));
    groups = new QVBoxLayout(frame);
    column->addWidget(frame);
  }
  const QString titles[] = {tr("IP.UDP Settings"), tr("IP.PIPE Settings"), tr("IP.SPIPE Settings"),
                            tr("SNA Settings")};
  const svcagents::AgentProtocol protocols[] = {svcagents::kAgentIpUdp, svcagents::kAgentIpPipe,
                                                svcagents::kAgentIpSpipe, svcagents::kAgentSna};
  QFormLayout* forms[4];
  // Titles, protocols, group numbers and forms share one index: 0 is IP.UDP, 1 IP.PIPE, 2 IP.SPIPE
  // and 3 SNA. A new entry must go to the same place in each. A group that is not in use is only
  // disabled; its controls still exist and DoDataExchange still moves their texts.
  for (int at = 0; at < 4; ++at) {
    auto* box = Named(new QGroupBox(titles[at]), ids.groups[at]);
    box->setEnabled(model_.InUse(protocols[at]));
    groups->addWidget(box);
    forms[at] = new QFormLayout(box);
  }
  for (int at = 0; at < 3; ++at) {
    qgui::FitText(AddEdit(forms[at], ids.hosts[at], tr("Hostname or IP Address"), hostCap),
                  QString::fromLatin1(qgui::kTypicalHostName));
    // The secondary table has 0 for its three ports, so its groups get a host row alone.
    if (ids.ports[at] != 0)
      AddEdit(forms[at], ids.ports[at],
              at == 0 ? tr("Port number and/or Port Pools") : tr("Port number"), 0);
  }
  if (dialog == AgentDialog::kPrimary) {
    auto* help = Named(new QPushButton(QStringLiteral("?")), kPortHelp);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field could
    // then press this one.
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, [this] {
      svcbase::DialogRequest request;
      request.parent = this;
      launchers_.Run(kPortPoolHelpDialog, request);
    });
    forms[0]->addRow(QString(), help);
  }
  AddEdit(forms[3], ids.snaEdits[0], tr("Network Name"), 0);
  AddEdit(forms[3], ids.snaEdits[1], tr("LU Name"), 0);
  AddEdit(forms[3], ids.snaEdits[2], tr("LU6.2 LOGMODE"), 0);
  auto* tp = Named(new QComboBox, ids.tpList);
  for (const std::string& item : model_.TpItems()) tp->addItem(Text(item));
  // Qt emits activated for a user's choice but not for setCurrentIndex, so showing the fields does
  // not come back here.
  connect(tp, &QComboBox::activated, this, [this] { UpdateOkButton(); });
  forms[3]->addRow(tr("TP Name"), tp);
  if (ids.localLu != 0) {
    AddEdit(forms[3], ids.localLu, tr("Local LU Alias"), 0);
    forms[3]->addRow(
        Named(new QLabel(tr("(LU Alias is not required if using default)")), kLuAliasNote));
  }
  auto* options = new QGroupBox(tr("Entry Options"));
  auto* radios = new QVBoxLayout(options);
  for (const auto& [number, label] : {std::pair<int, QString>{kAsTyped, tr("Use case as typed")},
                                      {kUpperCase, tr("Convert to upper case")}}) {
    auto* radio = Named(new QRadioButton(label), number);
    // Saving first hands the new case choice and the typed texts to the model; the second call
    // shows the fields as StoreFields left them. Setting a radio from DoDataExchange emits no
    // clicked signal, so this does not repeat itself.
    connect(radio, &QRadioButton::clicked, this, [this] {
      UpdateData(true);
      UpdateData(false);
    });
    radios->addWidget(radio, 0, Qt::AlignLeft);
  }
  column->addWidget(options);
  if (dialog == AgentDialog::kPrimary) {
    auto* nat = Named(new QPushButton(tr("NAT Settings")), kNatButton);
    nat->setAutoDefault(false);
    nat->setEnabled(model_.NatFlag());
    connect(nat, &QPushButton::clicked, this, [this] { OnNatSettings(); });
    column->addWidget(nat, 0, Qt::AlignLeft);
  }
  // Position 0 puts the groups above what the base dialog has already laid out.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  ok_ = ControlAs<QPushButton>(1);
  SetEnterRunsChecksOnly(true);
  // The model gets this dialog as its AgentDialogUi, so its boxes and the secondary dialog open
  // from inside Ok. OkFromButton tells it a press of OK from Enter. The fields are shown again
  // even when the answer is false and the dialog stays open, because Ok may have changed them.
  AddOkCheck([this] {
    bool closes = model_.Ok(*this, OkFromButton());
    UpdateData(false);
    return closes;
  });
}

QLineEdit* CAgentConfigDlg::AddEdit(QFormLayout* form, int number, const QString& label,
                                    int maxLength) {
  auto* edit = Named(new QLineEdit, number);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  // textEdited reports typing only, not setText, so a refresh of the fields does not start another
  // save.
  connect(edit, &QLineEdit::textEdited, this, [this] { UpdateOkButton(); });
  connect(edit, &QLineEdit::editingFinished, this, [this] {
    UpdateOkButton();
    if (model_.Dialog() == AgentDialog::kSecondary) UpdateData(false);
  });
  form->addRow(label, edit);
  return edit;
}

void CAgentConfigDlg::showEvent(QShowEvent* event) {
  // A window can get several show events, for instance when it is restored after being minimised.
  // The flag limits Open and the first fill to the first of them.
  if (!initialised_) {
    initialised_ = true;
    if (!caption_.empty()) setWindowTitle(Text(caption_));
    model_.Open();
    // Must come before UpdateOkButton, which reads the controls back: with the edits still blank,
    // it would overwrite the fields that Open prepared.
    UpdateData(false);
    UpdateOkButton();
  }
  qgui::Dialog::showEvent(event);
}

// Escape and closing the window also arrive here in a QDialog, so the model hears of each of these
// ways out before the dialog closes.
void CAgentConfigDlg::reject() {
  model_.Cancel();
  qgui::Dialog::reject();
}

void CAgentConfigDlg::DoDataExchange(bool save) {
  const Controls& ids = ControlsOf(model_.Dialog());
  svcagents::AgentFields& f = model_.fields;
  const std::pair<int, std::string*> edits[] = {
      {ids.hosts[0], &f.tcpipHost},     {ids.ports[0], &f.tcpipPort},
      {ids.hosts[1], &f.pipeHost},      {ids.ports[1], &f.pipePort},
      {ids.hosts[2], &f.spipeHost},     {ids.ports[2], &f.spipePort},
      {ids.snaEdits[0], &f.snaNetwork}, {ids.snaEdits[1], &f.snaLu},
      {ids.snaEdits[2], &f.snaLogmode}, {ids.localLu, &f.snaLocalLu}};
  // A control this dialog lacks is skipped in both directions, so its field keeps its value: the
  // secondary dialog never touches tcpipPort or snaLocalLu.
  for (const auto& [number, value] : edits) {
    auto* edit = number == 0 ? nullptr : ControlAs<QLineEdit>(number);
    if (edit == nullptr) continue;
    if (save)
      *value = edit->text().toStdString();
    else
      edit->setText(Text(*value));
  }
  auto* tp = ControlAs<QComboBox>(ids.tpList);
  // No selection, index -1, is saved as an empty name.
  if (save)
    f.snaTp = tp->currentIndex() < 0 ? std::string() : tp->currentText().toStdString();
  else
    tp->setCurrentIndex(model_.TpIndex(f.snaTp));
  if (save)
    f.caseChoice = ControlAs<QRadioButton>(kUpperCase)->isChecked() ? 1 : 0;
  else
    ControlAs<QRadioButton>(f.caseChoice == 1 ? kUpperCase : kAsTyped)->setChecked(true);
  // Runs after showing as well as after saving, so a plain refresh also passes the fields on.
  model_.StoreFields();
}

// More than a query: it first saves the whole dialog into the model, so the decision rests on what
// the controls hold now.
void CAgentConfigDlg::UpdateOkButton() {
  UpdateData(true);
  if (ok_ != nullptr) ok_->setEnabled(model_.UpdateOkButton());
}

void CAgentConfigDlg::OnNatSettings() {
  // Brings the typed texts into the fields first; otherwise the refresh below would replace them
  // with older values.
  UpdateData(true);
  // The NAT dialog refers directly to these two fields, so what its handlers write there stands
  // whatever result exec returns. The closing UpdateData passes them on through StoreFields.
  CNatSettingsDlg nat(model_.fields.partitionFile, model_.fields.partitionName,
                      model_.PartitionFileFlag(), model_.NatFlag(), natHandlers_, this);
  nat.exec();
  UpdateData(false);
}

void CAgentConfigDlg::ShowWarning(const std::string& caption, const std::string& text) {
  qgui::ShowMessage(this, Text(caption), Text(text), QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
}

void CAgentConfigDlg::ShowTooLong(size_t limit) {
  qgui::ShowMessage(this, windowTitle(),
                    tr("Please enter no more than %1 characters.").arg(static_cast<int>(limit)),
                    QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

// Called from within the primary's OK check. The nested dialog has a model of its own over the
// same settings_ object, and only its acceptance gives true.
bool CAgentConfigDlg::RunSecondary() {
  CAgentConfigDlg secondary(AgentDialog::kSecondary, caption_, settings_, false, launchers_,
                            natHandlers_, silentMode_, this);
  return secondary.exec() == QDialog::Accepted;
}

}  // namespace svcagentsview
