/*
 * Builds any member of the connection dialog family from the model's traits, which supply the
 * group titles and the control numbers that differ between members. A control that a member lacks
 * is not created, and the data exchange passes over it. Typing reads the fields into the model and
 * refreshes OK; pressing OK runs the model's checks, which call back for warnings, questions and
 * the hot-standby dialog, a second instance of the same class on the same settings map.
 * RunConnectionDialog is the modal way in from any thread.
 */
#include "svcconnectview/halvex_connection_dialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QThread>

#include "qgui/message_box.h"
#include "qgui/text_width.h"
#include "svccomponentsview/host_check_box.h"

namespace svcconnectview {

using svcconnect::HalvexMember;

namespace {

// These numbers are the same in whichever member has the control; the ones that vary come from the
// traits.
constexpr int kUdpPort = 1135;
constexpr int kPipePort = 1209;
constexpr int kPortHelp = 1367;
constexpr int kAsTyped = 1085;
constexpr int kUpperCase = 1087;
constexpr int kRemoteSnaGroup = 1157;
constexpr int kRemoteTpList = 1148;
constexpr int kLocalLuAlias = 1138;
constexpr int kLuAliasNote = 1474;

QString Text(const std::string& text) { return QString::fromStdString(text); }

using qgui::Named;

// A null edit stands for a field this member does not have; its value is then left alone in both
// directions.
void Exchange(bool save, QLineEdit* edit, std::string& value) {
  if (edit == nullptr) return;
  if (save)
    value = edit->text().toStdString();
  else
    edit->setText(Text(value));
}

}  // namespace

// The caption is taken from MemberSpec because the base class is constructed before model_, whose
// Traits cannot be asked yet.
CHalvexConnectionDlg::CHalvexConnectionDlg(HalvexMember member,
                                           svcbase::CMalvoConfigSettings& settings,
                                           const svcbase::DialogLaunchers& launchers,
                                           bool silentMode, QWidget* parent)
    : qgui::Dialog(QString::fromUtf8(svcconnect::MemberSpec(member).caption), {}, parent),
      model_(member, settings, silentMode),
      settings_(settings),
      launchers_(launchers),
      silentMode_(silentMode) {
  const svcconnect::HalvexMemberTraits& traits = model_.Traits();
  setObjectName(qgui::ControlName(static_cast<int>(member)));
  setWindowModality(Qt::ApplicationModal);
  // AddEdit takes 0 as no limit of its own, so in silent mode a host may be longer than the cap.
  const int hostCap = silentMode ? 0 : static_cast<int>(svcconnect::kHostFieldCap);
  const QString hostLabel = tr("Hostname or IP Address");
  auto* column = new QVBoxLayout;
  // Makes the group box of one protocol and returns the form its fields go into. Titles and
  // numbers are indexed by the protocol's value, so the traits' arrays must follow the order of
  // the Protocol enum.
  auto group = [&](int protocol) {
    auto* box = Named(new QGroupBox(QString::fromUtf8(traits.groupTitles[protocol])),
                      traits.groupIds[protocol]);
    // Decided once, at construction, so the chosen protocols must be in the settings before the
    // dialog is made. Disabling the box disables all fields in it.
    box->setEnabled(model_.InUse(static_cast<svcconnect::Protocol>(protocol)));
    column->addWidget(box);
    return new QFormLayout(box);
  };
  QFormLayout* udp = group(svcconnect::kIpUdp);
  AddEdit(udp, traits.hostIds[0], hostLabel, hostCap);
  if (traits.ports) {
    AddEdit(udp, kUdpPort, tr("Port number and/or Port Pools"));
    auto* help = Named(new QPushButton(QStringLiteral("?")), kPortHelp);
    // Push buttons in a QDialog are auto-default and could take Enter for themselves; here Enter
    // belongs to OK's checks.
    help->setAutoDefault(false);
    connect(help, &QPushButton::clicked, this, [this] {
      svcbase::DialogRequest request;
      request.parent = this;
      launchers_.Run(kPortPoolHelpDialog, request);
    });
    udp->addRow(QString(), help);
  }
  QFormLayout* pipe = group(svcconnect::kIpPipe);
  AddEdit(pipe, traits.hostIds[1], hostLabel, hostCap);
  if (traits.ports) AddEdit(pipe, kPipePort, tr("Port number"));
  QFormLayout* spipe = group(svcconnect::kIpSpipe);
  AddEdit(spipe, traits.hostIds[2], hostLabel, hostCap);
  if (traits.ports) AddEdit(spipe, traits.spipePortId, tr("Port number"));
  QFormLayout* sna = group(svcconnect::kSna);
  AddEdit(sna, traits.snaEditIds[0], tr("Network Name"));
  AddEdit(sna, traits.snaEditIds[1], tr("LU Name"));
  AddEdit(sna, traits.snaEditIds[2], tr("LU6.2 LOGMODE"));
  AddTpList(sna, traits.tpListId);
  // Only this member has a second TP list and a local LU alias; for the others ControlAs finds
  // neither, and the exchange skips them.
  if (member == HalvexMember::kRemote) {
    auto* box = Named(new QGroupBox(tr("SNA Settings: Remote HALVEX")), kRemoteSnaGroup);
    box->setEnabled(model_.InUse(svcconnect::kSna));
    column->addWidget(box);
    auto* remote = new QFormLayout(box);
    AddTpList(remote, kRemoteTpList);
    AddEdit(remote, kLocalLuAlias, tr("Local LU Alias"));
    remote->addRow(
        Named(new QLabel(tr("(LU Alias is not required if using default)")), kLuAliasNote));
  }
  auto* options = new QGroupBox(tr("Entry Options"));
  auto* radios = new QVBoxLayout(options);
  for (const auto& [number, label] : {std::pair<int, QString>{kAsTyped, tr("Use case as typed")},
                                      {kUpperCase, tr("Convert to upper case")}}) {
    auto* radio = Named(new QRadioButton(label), number);
    connect(radio, &QRadioButton::clicked, this, [this] { OnCaseClicked(); });
    radios->addWidget(radio, 0, Qt::AlignLeft);
  }
  column->addWidget(options);
  // A number of 0 means that the member has no NAT button.
  if (traits.natButtonId != 0) {
    auto* nat = Named(new QPushButton(tr("NAT Settings")), traits.natButtonId);
    nat->setAutoDefault(false);
    nat->setEnabled(model_.NatEnabled());
    connect(nat, &QPushButton::clicked, this, [this] { OnNatSettings(); });
    column->addWidget(nat, 0, Qt::AlignLeft);
  }
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  // Widens the host fields to show a typical name whole. It looks the fields up by number and so
  // follows the insertion into the layout.
  for (int host : traits.hostIds)
    qgui::FitText(ControlAs<QLineEdit>(host), QString::fromLatin1(qgui::kTypicalHostName));
  ok_ = ControlAs<QPushButton>(1);
  SetEnterRunsChecksOnly(true);
  AddOkCheck([this] {
    // OkFromButton tells the model whether OK itself was pressed or Enter only asked for the
    // checks.
    bool closes = model_.Ok(*this, OkFromButton());
    // Shows the fields as the checks left them, also when the dialog stays open.
    UpdateData(false);
    return closes;
  });
}

QLineEdit* CHalvexConnectionDlg::AddEdit(QFormLayout* form, int number, const QString& label,
                                         int maxLength) {
  auto* edit = Named(new QLineEdit, number);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  // textEdited reports typing but not setText, so writing the fields back cannot loop through
  // here.
  connect(edit, &QLineEdit::textEdited, this, [this] { UpdateOkButton(); });
  connect(edit, &QLineEdit::editingFinished, this, [this] { OnFieldLeft(); });
  form->addRow(label, edit);
  return edit;
}

// Items are added in the order of TpItems, because DoDataExchange selects by the position that
// TpIndex returns.
QComboBox* CHalvexConnectionDlg::AddTpList(QFormLayout* form, int number) {
  auto* list = Named(new QComboBox, number);
  for (const std::string& item : model_.TpItems()) list->addItem(Text(item));
  connect(list, &QComboBox::activated, this, [this] { UpdateOkButton(); });
  form->addRow(tr("TP Name"), list);
  return list;
}

void CHalvexConnectionDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    model_.Open();
    UpdateData(false);
    // Comes after the fields are shown, since it starts by reading the controls. Run earlier, it
    // would replace the values just loaded with the empty text of new edits.
    UpdateOkButton();
  }
  qgui::Dialog::showEvent(event);
}

// Moves every field between controls and model, then lets the model store them, in both
// directions.
void CHalvexConnectionDlg::DoDataExchange(bool save) {
  const svcconnect::HalvexMemberTraits& traits = model_.Traits();
  svcconnect::HalvexFields& f = model_.fields;
  Exchange(save, ControlAs<QLineEdit>(traits.hostIds[0]), f.udpHost);
  Exchange(save, ControlAs<QLineEdit>(kUdpPort), f.udpPort);
  Exchange(save, ControlAs<QLineEdit>(traits.hostIds[1]), f.pipeHost);
  Exchange(save, ControlAs<QLineEdit>(kPipePort), f.pipePort);
  Exchange(save, ControlAs<QLineEdit>(traits.hostIds[2]), f.spipeHost);
  Exchange(save, ControlAs<QLineEdit>(traits.spipePortId), f.spipePort);
  Exchange(save, ControlAs<QLineEdit>(traits.snaEditIds[0]), f.snaNetwork);
  Exchange(save, ControlAs<QLineEdit>(traits.snaEditIds[1]), f.snaLu);
  Exchange(save, ControlAs<QLineEdit>(traits.snaEditIds[2]), f.snaLogmode);
  Exchange(save, ControlAs<QLineEdit>(kLocalLuAlias), f.localLuAlias);
  for (const auto& [number, value] :
       {std::pair<int, std::string*>{traits.tpListId, &f.snaTp}, {kRemoteTpList, &f.remoteTp}}) {
    auto* list = ControlAs<QComboBox>(number);
    // The second TP list exists only in the remote member.
    if (list == nullptr) continue;
    if (save)
      *value = list->currentIndex() < 0 ? std::string() : list->currentText().toStdString();
    else
      list->setCurrentIndex(model_.TpIndex(*value));
  }
  // The case choice has to be read before StoreFields, which applies it to the fields: with choice
  // 1, "hub.example" becomes "HUB.EXAMPLE".
  auto* upper = ControlAs<QRadioButton>(kUpperCase);
  if (save)
    f.caseChoice = upper->isChecked() ? 1 : 0;
  else
    ControlAs<QRadioButton>(f.caseChoice == 1 ? kUpperCase : kAsTyped)->setChecked(true);
  model_.StoreFields();
}

// Reads the controls first so that the model judges the present text; a keystroke therefore also
// stores the fields.
void CHalvexConnectionDlg::UpdateOkButton() {
  UpdateData(true);
  if (ok_ != nullptr) ok_->setEnabled(model_.UpdateOkButton());
}

void CHalvexConnectionDlg::OnFieldLeft() {
  UpdateOkButton();
  // Where the traits ask for it, text converted by the model appears as soon as the field is left.
  // Elsewhere it stays as typed until a later write-back.
  if (model_.Traits().showOnFocusLoss) UpdateData(false);
}

// The read stores the new choice and converts the fields; the write shows the result at once.
void CHalvexConnectionDlg::OnCaseClicked() {
  UpdateData(true);
  UpdateData(false);
}

void CHalvexConnectionDlg::OnNatSettings() {
  // The fields must be current before the dialog runs, because accepting it writes all of them
  // back to the controls.
  UpdateData(true);
  if (svcbase::RunClientNatDialog(launchers_, this, model_.fields.partitionFile,
                                  model_.fields.partitionName))
    UpdateData(false);
}

void CHalvexConnectionDlg::ShowWarning(const std::string& caption, const std::string& text) {
  qgui::ShowMessage(this, Text(caption), Text(text), QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
}

bool CHalvexConnectionDlg::CheckHosts(const svccomponents::HostCheckRequest& request) {
  return svccomponents::CheckHostSelfReference(request, svccomponentsview::ConfirmHostCheck);
}

// Yes is the default button, but any other way out of the box counts as no.
bool CHalvexConnectionDlg::AskYesNo(const std::string& caption, const std::string& text) {
  return qgui::ShowMessage(this, Text(caption), Text(text), QMessageBox::Warning,
                           QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::Yes) == QMessageBox::Yes;
}

void CHalvexConnectionDlg::ShowTooLong(size_t limit) {
  qgui::ShowMessage(this, windowTitle(),
                    tr("Please enter no more than %1 characters.").arg(static_cast<int>(limit)),
                    QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

// The standby dialog and its model end with this call, so what it leaves behind is in the shared
// settings. False means it was cancelled.
bool CHalvexConnectionDlg::RunStandbyDialog(HalvexMember member) {
  CHalvexConnectionDlg standby(member, settings_, launchers_, silentMode_, this);
  return standby.exec() == QDialog::Accepted;
}

bool RunConnectionDialog(HalvexMember member, svcbase::CMalvoConfigSettings& settings,
                         const svcbase::DialogLaunchers& launchers, bool silentMode,
                         QWidget* parent) {
  bool accepted = false;
  // The captured references stay valid on the other thread because the caller is blocked until the
  // dialog has ended; accepted is written before it wakes.
  auto run = [&] {
    CHalvexConnectionDlg dialog(member, settings, launchers, silentMode, parent);
    accepted = dialog.exec() == QDialog::Accepted;
  };
  // Widgets may be used on the GUI thread only. The direct call is needed there, as a blocking
  // queued call to one's own thread would deadlock. A worker needs the GUI thread to be processing
  // events, so that thread must not be waiting for the worker.
  if (QThread::currentThread() == qApp->thread())
    run();
  else
    QMetaObject::invokeMethod(qApp, run, Qt::BlockingQueuedConnection);
  return accepted;
}

}  // namespace svcconnectview
