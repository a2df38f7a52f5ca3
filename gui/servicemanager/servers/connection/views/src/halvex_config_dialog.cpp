/*
 * Lays out dialog 121 in code and keeps its controls in step with the model's state. A handled
 * click goes round in one order: UpdateData(true) reads the controls into model_.state, a model
 * call works out the consequences, and ShowState writes the state and its enable flags back. The
 * model is opened at the first show, not in the constructor. OK is decided by the model, which
 * calls back through the HalvexConfigUi overrides to run the follow-up dialogs; these work on the
 * same settings map.
 */
#include "svcconnectview/halvex_config_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "qgui/message_box.h"
#include "svcconnectview/halvex_connection_dialog.h"
#include "svcframe/ldap_settings_dialog.h"

namespace svcconnectview {

using svcconnect::HalvexType;

namespace {

// Control numbers, given to the widgets by Named and used by ControlAs and the tests to find them
// again, so a number changes in all those places or in none.
constexpr int kHub = 1140, kRemote = 1141;
constexpr int kAuditing = 1162, kSecurity = 1144, kLdap = 1146, kTranslation = 1145;
constexpr int kEventIntegration = 1437, kEmitter = 1443, kName = 1185, kHotStandby = 1168;
// The four arrays are read with one index per protocol slot: index 1 joins box 1247 to list 1250,
// and standby box 1252 to list 1255. Reordering one array alone would tie a box to another slot's
// list.
constexpr int kProtocolBoxes[] = {1246, 1247, 1248};
// Keys of the settings map, not control numbers.
constexpr unsigned kEventServerLocation = 47, kEventServerPort = 48;
constexpr int kProtocolLists[] = {1245, 1250, 1251};
constexpr int kStandbyBoxes[] = {1249, 1252, 1253};
constexpr int kStandbyLists[] = {1254, 1255, 1256};

using qgui::Named;

}  // namespace

CHalvexConfigDlg::CHalvexConfigDlg(svcbase::CMalvoConfigSettings& settings,
                                   svcconnect::HalvexConfigInputs inputs,
                                   svcbase::PasswordCipher& cipher,
                                   const svcbase::DialogLaunchers& launchers, bool silentMode,
                                   QWidget* parent)
    : qgui::Dialog(tr("Sarvik Enterprise Monitoring Server Configuration"), {}, parent),
      model_(settings, std::move(inputs)),
      settings_(settings),
      cipher_(cipher),
      launchers_(launchers),
      silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kHalvexConfigDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout;
  auto* type = new QGroupBox(tr("HALVEX Type"));
  auto* typeRow = new QHBoxLayout(type);
  // The first element spells out its pair type so that the braced list has a type to deduce; the
  // second converts to it.
  for (const auto& [number, label] :
       {std::pair<int, QString>{kHub, tr("Hub")}, {kRemote, tr("Remote")}}) {
    auto* radio = Named(new QRadioButton(label), number);
    // clicked comes from the user and not from setChecked, so ShowState can set the radios inside
    // this handler without starting it again.
    connect(radio, &QRadioButton::clicked, this, [this] {
      UpdateData(true);
      model_.OnTypeChanged(*this);
      // Needed after a refusal too: clicking Hub in a remote configuration has already moved the
      // radio and stored kHub, and this puts the radio back to the type the model settled on.
      ShowState();
    });
    typeRow->addWidget(radio, 0, Qt::AlignLeft);
  }
  column->addWidget(type);
  auto check = [&](int number, const QString& label) {
    auto* box = Named(new QCheckBox(label), number);
    column->addWidget(box, 0, Qt::AlignLeft);
    return box;
  };
  // Boxes without a handler change nothing else in the dialog; their ticks reach the state with
  // the next UpdateData(true).
  check(kAuditing, tr("Configuration Auditing"));
  connect(check(kSecurity, tr("Security: Validate User")), &QCheckBox::clicked, this, [this] {
    UpdateData(true);
    model_.OnSecurityClicked();
    ShowState();
  });
  check(kLdap, tr("LDAP Security: Validate User with LDAP ? "));
  check(kTranslation, tr("Address Translation"));
  check(kEventIntegration, tr("Sarvik Event Integration Facility"));
  check(kEmitter, tr("Disable Workflow Policy/Sarvik Emitter Agent Event Forwarding"));
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(tr("HALVEX Name")));
  auto* name = Named(new QLineEdit, kName);
  // In silent mode the field keeps Qt's own, far larger limit.
  if (!silentMode) name->setMaxLength(static_cast<int>(svcconnect::kHalvexNameCap));
  // textEdited is not sent for setText, so the correction below does not call itself.
  connect(name, &QLineEdit::textEdited, this, [this, name](const QString& text) {
    if (!model_.state.nameUpperOnly || text == text.toUpper()) return;
    // setText moves the cursor to the end; without restoring it, typing in the middle of a name
    // would jump there after one letter.
    int cursor = name->cursorPosition();
    name->setText(text.toUpper());
    name->setCursorPosition(cursor);
  });
  nameRow->addWidget(name);
  column->addLayout(nameRow);
  QStringList names;
  for (const std::string& protocol : svcconnect::CHalvexConfigModel::ProtocolNames())
    names << QString::fromStdString(protocol);
  auto protocols = [&](QGridLayout* grid, const int(&boxes)[3], const int(&lists)[3],
                       int firstRow) {
    for (int at = 0; at < 3; ++at) {
      auto* box = Named(new QCheckBox(tr("Protocol %1:").arg(at + 1)), boxes[at]);
      auto* list = Named(new QComboBox, lists[at]);
      list->addItems(names);
      // A combo box selects its first item when it is filled. Index -1 means no choice, which
      // DoDataExchange reads as an empty string.
      list->setCurrentIndex(-1);
      connect(box, &QCheckBox::clicked, this, [this] { OnProtocolControl(); });
      // activated is sent for a user's choice only, so ShowState may set the index without coming
      // back here.
      connect(list, &QComboBox::activated, this, [this] { OnProtocolControl(); });
      grid->addWidget(box, firstRow + at, 0, Qt::AlignLeft);
      grid->addWidget(list, firstRow + at, 1);
    }
  };
  auto* own = new QGroupBox(tr("Protocol for this HALVEX"));
  auto* ownGrid = new QGridLayout(own);
  protocols(ownGrid, kProtocolBoxes, kProtocolLists, 0);
  auto* standby = Named(new QCheckBox(tr("Configure Hot Standby HALVEX")), kHotStandby);
  connect(standby, &QCheckBox::clicked, this, [this] { OnProtocolControl(); });
  // The own protocols take rows 0 to 2, this box row 3 across both columns, and the standby
  // protocols rows 4 to 6.
  ownGrid->addWidget(standby, 3, 0, 1, 2, Qt::AlignLeft);
  protocols(ownGrid, kStandbyBoxes, kStandbyLists, 4);
  column->addWidget(own);
  // The widgets get the dialog as their parent only when the column joins its layout, so look-ups
  // by number come after this.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  AddOkCheck([this] {
    bool closes = model_.Ok(*this);
    // Runs for a refused OK as well, so that whatever the model changed during its checks is
    // visible while the dialog stays open.
    ShowState();
    return closes;
  });
  ControlAs<QPushButton>(1)->setEnabled(false);
}

void CHalvexConfigDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    // Qt sends a show event at every show; opening the model again would throw away the user's
    // entries. The flag is set first because Open can call back into this dialog.
    initialised_ = true;
    model_.Open(*this);
    ShowState();
  }
  qgui::Dialog::showEvent(event);
}

// Shared by the protocol boxes, their lists and the hot-standby box. Ticking box 1246, for
// example, lets the model fill in a protocol, and list 1245 then shows IP.PIPE.
void CHalvexConfigDlg::OnProtocolControl() {
  UpdateData(true);
  model_.UpdateControls();
  ShowState();
}

// Values travel both ways, enable flags only from the state to the controls. A disabled control is
// still read.
void CHalvexConfigDlg::DoDataExchange(bool save) {
  svcconnect::HalvexConfigState& s = model_.state;
  auto radio = [&](int number) { return ControlAs<QRadioButton>(number); };
  auto box = [&](int number, bool& value, bool enabled) {
    auto* control = ControlAs<QCheckBox>(number);
    if (save) {
      value = control->isChecked();
    } else {
      control->setChecked(value);
      control->setEnabled(enabled);
    }
  };
  auto list = [&](int number, std::string& value, bool enabled) {
    auto* control = ControlAs<QComboBox>(number);
    if (save) {
      value = control->currentIndex() < 0 ? std::string() : control->currentText().toStdString();
    } else {
      // findText gives -1 for a name the list does not hold, so the list then shows no choice.
      control->setCurrentIndex(control->findText(QString::fromStdString(value)));
      control->setEnabled(enabled);
    }
  };
  if (save)
    s.type = radio(kRemote)->isChecked() ? HalvexType::kRemote : HalvexType::kHub;
  else
    radio(s.type == HalvexType::kRemote ? kRemote : kHub)->setChecked(true);
  auto* name = ControlAs<QLineEdit>(kName);
  if (save)
    s.name = name->text().toStdString();
  else
    name->setText(QString::fromStdString(s.name));
  box(kAuditing, s.auditing, s.auditingEnabled);
  box(kSecurity, s.security, s.securityEnabled);
  box(kLdap, s.ldap, s.ldapEnabled);
  box(kTranslation, s.translation, s.translationEnabled);
  box(kEventIntegration, s.eventIntegration, s.eventIntegrationEnabled);
  box(kEmitter, s.emitter, s.emitterEnabled);
  box(kHotStandby, s.hotStandby, true);
  for (int at = 0; at < 3; ++at) {
    box(kProtocolBoxes[at], s.protocol[at], s.protocolEnabled[at]);
    list(kProtocolLists[at], s.selection[at], s.listEnabled[at]);
    box(kStandbyBoxes[at], s.standby[at], s.standbyEnabled[at]);
    list(kStandbyLists[at], s.standbySelection[at], s.standbyListEnabled[at]);
  }
}

// OK's enabling is not part of DoDataExchange, so code that changes the state ends here and not
// with a bare UpdateData(false).
void CHalvexConfigDlg::ShowState() {
  UpdateData(false);
  ControlAs<QPushButton>(1)->setEnabled(model_.state.okEnabled);
}

void CHalvexConfigDlg::ShowTypeChangeRefused(const std::string& text) {
  qgui::ShowMessage(this, tr("Error"), QString::fromStdString(text), QMessageBox::Warning,
                    QMessageBox::Ok, QMessageBox::Ok);
}

void CHalvexConfigDlg::ShowTooLong(size_t limit) {
  qgui::ShowMessage(this, windowTitle(),
                    tr("Please enter no more than %1 characters.").arg(static_cast<int>(limit)),
                    QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

bool CHalvexConfigDlg::RunLdapSettings() {
  svcframe::CLdapSettingsDlg ldap(settings_, cipher_, this);
  return ldap.exec() == QDialog::Accepted;
}

// The model's dialog number is itself the value of the HalvexMember, so the enumerators must keep
// the dialog numbers.
bool CHalvexConfigDlg::RunConnection(int dialog) {
  return RunConnectionDialog(static_cast<svcconnect::HalvexMember>(dialog), settings_, launchers_,
                             silentMode_, this);
}

bool CHalvexConfigDlg::RunEventServer() {
  // Dialog 170 edits the event server's location and port, settings 47 and 48.
  svcbase::DialogRequest request;
  request.parent = this;
  request.name = settings_.GetValue(kEventServerLocation);
  request.value = settings_.GetValue(kEventServerPort);
  // The request carries values in and out. Both settings are written only after OK, so any other
  // answer leaves location and port as they were.
  if (launchers_.Run(kEventServerDialog, request) != svcbase::DialogAnswer::kOk) return false;
  settings_.SetValue(kEventServerLocation, request.name);
  settings_.SetValue(kEventServerPort, request.value);
  return true;
}

}  // namespace svcconnectview
