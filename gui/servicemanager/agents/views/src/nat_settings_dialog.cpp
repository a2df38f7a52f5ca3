/*
 * Builds the NAT Settings dialog and hands its behaviour to the callbacks in NatSettingsHandlers.
 * The constructor lays out two fields and two buttons, all disabled, and fills the fields from
 * working copies of the caller's strings. The first show, OK, Modify and Edit File then go through
 * Run, which calls the matching handler or logs that there is none. DoDataExchange moves text
 * between fields and working copies, so a handler has to write the caller's strings itself.
 */
#include "svcagentsview/nat_settings_dialog.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "svcbase/log.h"

namespace svcagentsview {
namespace {

// Every control starts disabled: the switches enable them.
template <typename T>
T* Named(T* widget, int number) {
  return qgui::Named(widget, number, false);
}

}  // namespace

CNatSettingsDlg::CNatSettingsDlg(std::string& callerFile, std::string& callerName, bool fileFlag,
                                 bool nameFlag, const NatSettingsHandlers& handlers,
                                 QWidget* parent)
    : qgui::Dialog(tr("NAT Settings"), {}, parent),
      partitionFile(QString::fromStdString(callerFile)),
      partitionName(QString::fromStdString(callerName)),
      callerFile_(callerFile),
      callerName_(callerName),
      fileFlag_(fileFlag),
      nameFlag_(nameFlag),
      handlers_(handlers) {
  setObjectName(qgui::ControlName(kNatSettingsDialog));
  setWindowModality(Qt::ApplicationModal);
  auto* column = new QVBoxLayout;
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(Named(new QLabel(tr("Partition Name")), kNatPartitionNameLabel));
  nameRow->addWidget(Named(new QLineEdit, kNatPartitionName));
  column->addLayout(nameRow);
  auto* group = Named(new QGroupBox(tr("For Warehouse Proxy Only")), kNatFileGroup);
  auto* groupColumn = new QVBoxLayout(group);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(Named(new QLabel(tr("Partition File")), kNatPartitionFileLabel));
  fileRow->addWidget(Named(new QLineEdit, kNatPartitionFile));
  groupColumn->addLayout(fileRow);
  auto* buttons = new QHBoxLayout;
  auto* modify = Named(new QPushButton(tr("Modify")), kNatModify);
  auto* editFile = Named(new QPushButton(tr("Edit File")), kNatEditFile);
  for (QPushButton* button : {modify, editFile}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a field could
    // click Modify or Edit File.
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  connect(modify, &QPushButton::clicked, this,
          [this] { Run(handlers_.onModify, "CNatSettingsDlg::OnModify"); });
  connect(editFile, &QPushButton::clicked, this,
          [this] { Run(handlers_.onEditFile, "CNatSettingsDlg::OnEditFile"); });
  groupColumn->addLayout(buttons);
  column->addWidget(group);
  // The base class has made the layout already; index 0 puts this column above what it holds.
  if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertLayout(0, column);
  UpdateData(false);
}

// A missing handler is no error: the call is logged and the dialog stays as it was.
void CNatSettingsDlg::Run(const NatSettingsHandlers::Handler& handler, const char* name) {
  if (handler)
    handler(*this);
  else
    svcbase::LogWrite(std::string(name) + " not available yet\n");
}

// Qt sends a show event at each showing, but the init handler must run once. The flag is set
// before the call, so a show event raised from within the handler cannot start it again.
void CNatSettingsDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    Run(handlers_.onInitDialog, "CNatSettingsDlg::OnInitDialog");
  }
  qgui::Dialog::showEvent(event);
}

// OK does not close the dialog by itself. The handler must call EndDialog, and without a handler
// the dialog stays open.
void CNatSettingsDlg::accept() { Run(handlers_.onOk, "CNatSettingsDlg::OnOK"); }

void CNatSettingsDlg::DoDataExchange(bool save) {
  ExchangeText(save, kNatPartitionFile, partitionFile);
  ExchangeText(save, kNatPartitionName, partitionName);
}

}  // namespace svcagentsview
