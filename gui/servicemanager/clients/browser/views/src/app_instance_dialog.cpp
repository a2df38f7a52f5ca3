/*
 * Shows an application instance's host, port, HTTP proxy, parameters and jar files over a dialog
 * model that holds the values and judges them. The constructor builds the controls and connects
 * them, and the first show event lets the model initialise before its values are copied into the
 * widgets. Parameter edits go to the model at once through EditSelectedParam, while the other
 * fields and the jar ticks are copied back when OK is pressed. The model's OnOK result then
 * decides whether the window closes or stays open with a message.
 */
#include "svcbrowserview/app_instance_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "qgui/report_list.h"
#include "qgui/strings.h"
#include "svcbase/config_app.h"
#include "svcbase/message_box.h"
#include "svcbrowserview/configure_browser_dialog.h"

namespace svcbrowserview {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The form's label is a separate widget, so hiding just the field would leave its caption behind.
// labelForField gives null for a row without a label.
void SetRowShown(QFormLayout* form, QWidget* field, bool shown) {
  field->setVisible(shown);
  if (QWidget* label = form->labelForField(field)) label->setVisible(shown);
}

void SetRowEnabled(QFormLayout* form, QWidget* field, bool enabled) {
  field->setEnabled(enabled);
  if (QWidget* label = form->labelForField(field)) label->setEnabled(enabled);
}

}  // namespace

// The length limit of both host fields is chosen here, so the silent mode flag has to be set
// before the dialog is built.
CAppInstanceView::CAppInstanceView(svcbrowser::CAppInstanceDlg& model, QWidget* parent)
    : qgui::Dialog(QStringLiteral("Configure Application Instance"),
                   {{kInstanceNameEdit, qgui::ControlKind::kEdit, QStringLiteral("Instance name:")},
                    {kInstanceHostEdit, qgui::ControlKind::kEdit, QStringLiteral("Host:"),
                     svcbase::TheConfigApp().silentMode ? 0 : int(svcbrowser::kHostCap)},
                    {kInstancePortEdit, qgui::ControlKind::kEdit, QStringLiteral("Port:")},
                    {kProxyCheck,
                     qgui::ControlKind::kCheckBox,
                     QString(),
                     0,
                     {QStringLiteral("Enable HTTP Proxy Server")}},
                    {kProxyHostEdit, qgui::ControlKind::kEdit, QStringLiteral("PS Host:"),
                     svcbase::TheConfigApp().silentMode ? 0 : int(svcbrowser::kHostCap)},
                    {kProxyPortEdit, qgui::ControlKind::kEdit, QStringLiteral("PS Port:")}},
                   parent),
      model_(model) {
  setObjectName(qgui::ControlName(kInstanceDialog));
  ControlAs<QLineEdit>(kInstanceNameEdit)->setReadOnly(true);
  host_ = ControlAs<QLineEdit>(kInstanceHostEdit);
  port_ = ControlAs<QLineEdit>(kInstancePortEdit);
  // The validator admits up to five digits, so 70000 can be typed; judging the range is left to
  // the model's OnOK, which answers kBadPort.
  port_->setValidator(new QIntValidator(0, 99999, port_));
  proxy_ = ControlAs<QCheckBox>(kProxyCheck);
  proxyHost_ = ControlAs<QLineEdit>(kProxyHostEdit);
  proxyPort_ = ControlAs<QLineEdit>(kProxyPortEdit);
  proxyPort_->setValidator(new QIntValidator(0, 99999, proxyPort_));
  auto* form = findChild<QFormLayout*>();
  params_ = new qgui::ReportList;
  params_->setObjectName(qgui::ControlName(kInstanceParamList));
  params_->setSelectionBehavior(QAbstractItemView::SelectRows);
  form->addRow(QStringLiteral("Parms: Double click on parm name to edit value"), params_);
  jars_ = new qgui::ReportList;
  jars_->setObjectName(qgui::ControlName(kInstanceJarList));
  jars_->SetCheckBoxes(true);
  form->addRow(QStringLiteral("Loaded .jar files:"), jars_);
  // clicked comes from the user and not from setChecked, so code that sets the box must call
  // OnEnableProxy itself.
  connect(proxy_, &QCheckBox::clicked, this, [this] { OnEnableProxy(); });
  connect(params_, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclkParms(); });
  resize(880, 520);
}

void CAppInstanceView::showEvent(QShowEvent* event) {
  // A window can receive several show events; the flag keeps a later one from appending the rows
  // again and overwriting what the user typed.
  if (!initialised_) {
    initialised_ = true;
    auto* form = findChild<QFormLayout*>();
    if (!model_.Caption().empty()) setWindowTitle(Text(model_.Caption()));
    auto* name = ControlAs<QLineEdit>(kInstanceNameEdit);
    name->setText(Text(model_.InstanceName()));
    SetRowShown(form, name, !model_.InstanceName().empty());
    // Must run before the fields and lists below are read from the model.
    model_.OnInitDialog();
    host_->setText(Text(model_.host));
    port_->setText(QString::number(model_.port));
    SetRowShown(form, port_, model_.PortShown());
    proxy_->setChecked(model_.proxy);
    proxyHost_->setText(Text(model_.proxyHost));
    proxyPort_->setText(QString::number(model_.proxyPort));
    // setChecked above emits no clicked signal, so the proxy fields get their enabled state here.
    OnEnableProxy();
    params_->SetColumns({{qgui::LoadString(6126), 175},
                         {qgui::LoadString(6237), 50},
                         {qgui::LoadString(6184), 100},
                         {qgui::LoadString(6185), 400}});
    if (model_.PortShown())
      jars_->SetColumns({{qgui::LoadString(6126), 100}, {qgui::LoadString(6238), 250}});
    else
      jars_->SetColumns({{qgui::LoadString(6126), 100},
                         {qgui::LoadString(6032), 120},
                         {qgui::LoadString(6238), 150}});
    // Rows go in model order, so a row number is also the index into model_.params; OnDblclkParms
    // relies on this.
    for (const svcbrowser::ParamRow& row : model_.params)
      params_->InsertItem(params_->ItemCount(),
                          {Text(row.name), row.inUse ? QStringLiteral("*") : QString(),
                           Text(row.value), Text(row.description)});
    for (const svcbrowser::JarRow& row : model_.jars) {
      QStringList texts{Text(row.name)};
      // The texts must match the columns set above: with the port shown there are two columns and
      // no version, otherwise three.
      if (!model_.PortShown()) texts << Text(row.version);
      texts << Text(row.description);
      int index = jars_->InsertItem(jars_->ItemCount(), texts);
      jars_->SetChecked(index, row.check == 1);
    }
  }
  qgui::Dialog::showEvent(event);
}

void CAppInstanceView::OnEnableProxy() {
  auto* form = findChild<QFormLayout*>();
  bool on = proxy_->isChecked();
  SetRowEnabled(form, proxyHost_, on);
  SetRowEnabled(form, proxyPort_, on);
}

void CAppInstanceView::OnDblclkParms() {
  EditSelectedParam(
      this, params_, QString(), svcbrowser::kInstanceDoubleClickString,
      [this](size_t row, bool inUse, const std::string& value) -> const svcbrowser::ParamRow& {
        model_.EditRow(row, inUse, value);
        return model_.params[row];
      });
}

// The widgets are copied before OnOK judges them, so a refused value stays in the model until the
// next OK overwrites it. An empty port field reads as 0, since toInt fails on it.
void CAppInstanceView::accept() {
  model_.host = host_->text().toStdString();
  model_.port = port_->text().toInt();
  model_.proxy = proxy_->isChecked();
  model_.proxyHost = proxyHost_->text().toStdString();
  model_.proxyPort = proxyPort_->text().toInt();
  // List rows and model rows pair by position, as showEvent inserted them; the second bound keeps
  // the index inside the model's vector.
  for (int row = 0; row < jars_->ItemCount() && static_cast<size_t>(row) < model_.jars.size();
       ++row)
    model_.jars[static_cast<size_t>(row)].check = jars_->IsChecked(row) ? 1 : 0;
  using R = svcbrowser::CAppInstanceDlg::OkResult;
  // Reports the problem and puts the focus on the field concerned. The base accept is not called
  // on this path, so the dialog stays open for a correction.
  auto refuse = [this](int message, QWidget* field, svcbase::BoxIcon icon) {
    svcbase::ShowMessageBox(windowTitle().toStdString(), qgui::LoadString(message).toStdString(),
                            icon);
    field->setFocus();
  };
  switch (model_.OnOK()) {
    case R::kNoHost:
      return refuse(svcbrowser::kInvalidServerHostString, host_, svcbase::BoxIcon::kInformation);
    case R::kBadPort:
      return refuse(svcbrowser::kPortRangeString, port_, svcbase::BoxIcon::kWarning);
    case R::kNoProxyHost:
      return refuse(svcbrowser::kInvalidProxyHostString, proxyHost_,
                    svcbase::BoxIcon::kInformation);
    case R::kBadProxyPort:
      return refuse(svcbrowser::kProxyPortRangeString, proxyPort_, svcbase::BoxIcon::kWarning);
    case R::kClose:
      // Emptied just on closing: a refusal keeps the rows and their ticks, which the next OK reads
      // again.
      jars_->clear();
      qgui::Dialog::accept();
      return;
  }
}

}  // namespace svcbrowserview
