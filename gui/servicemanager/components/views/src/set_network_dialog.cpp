#include "svccomponentsview/set_network_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "qgui/message_box.h"
#include "svcframe/reboot_dialog.h"

namespace svccomponentsview {

using svccomponents::NetworkOk;

namespace {

constexpr int kListField = 1201;
constexpr int kRemoveButton = 1000;

const char kHelp[] =
    "Please specify the network interface (separate multiples by spaces). Entry "
    "examples are:\n  Host Name (e.g., Quendal_Net1)\n  SNA Settings (e.g., "
    "NetName.LuName.Logmode.TpName)\n  IP Address (e.g., 9.255.255.255)";

}  // namespace

CSetNetworkDlg::CSetNetworkDlg(svccomponents::CSetNetworkModel& model,
                               const svcbase::DialogLaunchers& launchers, bool silentMode,
                               QWidget* parent)
    : qgui::Dialog(QStringLiteral("Set Desired Network Interface"),
                   {{kListField, qgui::ControlKind::kEdit, QObject::tr("Network Interface(s):"),
                     silentMode ? 0 : static_cast<int>(svccomponents::kInterfaceListFieldCap)}},
                   parent),
      model_(model),
      launchers_(launchers) {
  setObjectName(qgui::ControlName(svccomponents::kSetNetworkDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* help = new QLabel(tr(kHelp));
  auto* remove = new QPushButton(tr("Remove"));
  remove->setObjectName(qgui::ControlName(kRemoveButton));
  remove->setAutoDefault(false);
  remove->setEnabled(model.removeEnabled);
  connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
    box->insertWidget(0, help);
    box->insertWidget(2, remove, 0, Qt::AlignRight);
  }
  field_ = QString::fromStdString(model.field);
  UpdateData(false);
  AddOkCheck([this] {
    switch (model_.Ok(field_.toStdString())) {
      case NetworkOk::kTooLong:
        return false;
      case NetworkOk::kEmpty:
        qgui::ShowMessage(this, QString::fromStdString(model_.EmptyCaption()),
                          QString::fromStdString(model_.EmptyText()), QMessageBox::Warning,
                          QMessageBox::Ok, QMessageBox::Ok);
        return false;
      case NetworkOk::kWritten:
        svcframe::ShowRebootDialog(launchers_, {});
        return true;
    }
    return false;
  });
  resize(480, sizeHint().height());
}

void CSetNetworkDlg::DoDataExchange(bool save) { ExchangeText(save, kListField, field_); }

void CSetNetworkDlg::OnRemove() {
  svccomponents::NetworkRemoval removal = model_.Remove();
  if (removal.removed)
    svcframe::ShowRebootDialog(launchers_, {});
  else
    qgui::ShowMessage(this, windowTitle(), QString::fromStdString(removal.errorText),
                      QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
  QDialog::accept();
}

}  // namespace svccomponentsview
