/*
 * Puts two dialog models into windows: the browser client's page, host, port, jars and parameters,
 * and the small editor for one parameter. The browser window fills itself from its model at the
 * first show and again whenever another page is chosen or browsed to. A double click on a
 * parameter runs EditSelectedParam, which opens the small editor and hands the result to a
 * callback that updates the model and returns the row to display. On OK each window copies its
 * widgets into its model and closes if the model agrees. RunBrowserDialog wraps the browser window
 * in one modal call that returns the page and the launch address.
 */
#include "svcbrowserview/configure_browser_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "qgui/report_list.h"
#include "qgui/strings.h"
#include "svcbase/config_app.h"
#include "svcbase/message_box.h"

namespace svcbrowserview {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The box takes the calling dialog's current title, so it names the window the message belongs to.
void Tell(QWidget* dialog, const QString& text, svcbase::BoxIcon icon) {
  svcbase::ShowMessageBox(dialog->windowTitle().toStdString(), text.toStdString(), icon);
}

}  // namespace

// The title goes to the model and not to the base class; showEvent sets the window title from the
// model's Caption.
CEditPortalParmView::CEditPortalParmView(const QString& title, QWidget* parent)
    : qgui::Dialog(
          QString(),
          {{kParmName, qgui::ControlKind::kEdit, QStringLiteral("Parm:")},
           {kParmValue, qgui::ControlKind::kEdit, QStringLiteral("Value:")},
           {kParmInUse, qgui::ControlKind::kCheckBox, QString(), 0, {QStringLiteral("In Use")}}},
          parent),
      model_(title.toStdString()) {
  setObjectName(qgui::ControlName(kParmDialog));
  ControlAs<QLineEdit>(kParmName)->setReadOnly(true);
}

// Copies the model at each show, so name, value and inUse have to be set before exec, as
// EditSelectedParam does.
void CEditPortalParmView::showEvent(QShowEvent* event) {
  setWindowTitle(Text(model_.Caption()));
  ControlAs<QLineEdit>(kParmName)->setText(Text(model_.name));
  ControlAs<QLineEdit>(kParmValue)->setText(Text(model_.value));
  ControlAs<QCheckBox>(kParmInUse)->setChecked(model_.inUse);
  qgui::Dialog::showEvent(event);
}

void CEditPortalParmView::accept() {
  auto* value = ControlAs<QLineEdit>(kParmValue);
  model_.value = value->text().toStdString();
  model_.inUse = ControlAs<QCheckBox>(kParmInUse)->isChecked();
  switch (model_.Ok()) {
    case svcbrowser::CEditPortalParmDlg::OkResult::kClose:
      qgui::Dialog::accept();
      return;
    // The model has changed the value, so it is shown and the dialog stays open for another OK.
    // For example, "Quoted with just its opening quote gets the closing one on the first OK, and
    // the second OK closes.
    case svcbrowser::CEditPortalParmDlg::OkResult::kQuoteAdded:
      value->setText(Text(model_.value));
      return;
    case svcbrowser::CEditPortalParmDlg::OkResult::kRefused:
      Tell(this, qgui::LoadString(svcbrowser::kInvalidValueString), svcbase::BoxIcon::kInformation);
      value->setFocus();
      // Selecting the whole text lets the user's next keystroke replace the refused value.
      value->selectAll();
      return;
  }
}

CConfigureCindralBrowserView::CConfigureCindralBrowserView(svcbrowser::CBrowserObject* browser,
                                                           QWidget* parent)
    : qgui::Dialog(QStringLiteral("Configure Sarvik Enterprise Portal Browser"),
                   {{kLaunchEdit, qgui::ControlKind::kEdit, QStringLiteral("Launch URL:")},
                    {kHostEdit, qgui::ControlKind::kEdit, QStringLiteral("Host:"),
                     svcbase::TheConfigApp().silentMode ? 0 : int(svcbrowser::kHostCap)},
                    {kPortEdit, qgui::ControlKind::kEdit, QStringLiteral("Port:")}},
                   parent),
      model_(browser) {
  setObjectName(qgui::ControlName(kBrowserDialog));
  launch_ = ControlAs<QLineEdit>(kLaunchEdit);
  launch_->setReadOnly(true);
  host_ = ControlAs<QLineEdit>(kHostEdit);
  port_ = ControlAs<QLineEdit>(kPortEdit);
  port_->setValidator(new QIntValidator(0, 65535, port_));
  auto* form = findChild<QFormLayout*>();
  // The page row: an editable combo and the browse button.
  pages_ = new QComboBox;
  // Being editable, the combo can hold a path that is not among its entries; accept() therefore
  // reads the current text and not an index.
  pages_->setEditable(true);
  pages_->setObjectName(qgui::ControlName(kPageCombo));
  auto* browse = new QPushButton(QStringLiteral("..."));
  browse->setObjectName(qgui::ControlName(kBrowseButton));
  // Push buttons in a QDialog are auto-default, so without this Enter could open the file dialog
  // instead of confirming.
  browse->setAutoDefault(false);
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(pages_, 1);
  pageRow->addWidget(browse);
  form->insertRow(0, QStringLiteral("HTML Path:"), pageRow);
  jars_ = new qgui::ReportList;
  jars_->setObjectName(qgui::ControlName(kJarList));
  jars_->SetCheckBoxes(true);
  form->addRow(QStringLiteral("Loaded .jar files:"), jars_);
  params_ = new qgui::ReportList;
  params_->setObjectName(qgui::ControlName(kParamList));
  params_->setSelectionBehavior(QAbstractItemView::SelectRows);
  form->addRow(QStringLiteral("Portrim Server:"), params_);
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // textActivated fires for a user's choice and not for addItem or setCurrentText, so filling the
  // combo or showing the values does not load a page again.
  connect(pages_, &QComboBox::textActivated, this,
          [this](const QString& path) { OnPageChosen(path); });
  // textEdited is not emitted by setText, so ShowValues can write the host without a recalculation
  // of the launch address. That field is read-only and follows the host through the model.
  connect(host_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.HostChanged(text.toStdString());
    launch_->setText(Text(model_.launchAddress));
  });
  connect(params_, &QTreeWidget::itemDoubleClicked, this, [this] { OnParamDoubleClick(); });
  resize(760, 560);
}

void CConfigureCindralBrowserView::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    params_->SetColumns({{QStringLiteral("Name"), 175},
                         {QStringLiteral("In Use"), 50},
                         {QStringLiteral("Value"), 100},
                         {QStringLiteral("Description"), 400}});
    if (model_.PortShown())
      jars_->SetColumns({{QStringLiteral("Name"), 100}, {QStringLiteral("Desc"), 250}});
    else
      jars_->SetColumns({{QStringLiteral("Name"), 100},
                         {QStringLiteral("Version"), 120},
                         {QStringLiteral("Desc"), 150}});
    // The pages, parameters, jars and values below are read from the model after it has been
    // opened.
    model_.Open();
    for (const std::string& page : model_.pages) pages_->addItem(Text(page));
    if (!model_.PortShown()) {
      port_->hide();
      if (QWidget* label = findChild<QFormLayout*>()->labelForField(port_)) label->hide();
    }
    FillParams();
    FillJars();
    // Comes after the pages were added, because the first addItem on an empty combo makes that
    // entry current; this puts the model's page path in its place.
    ShowValues();
  }
  qgui::Dialog::showEvent(event);
}

void CConfigureCindralBrowserView::ShowValues() {
  pages_->setCurrentText(Text(model_.pagePath));
  host_->setText(Text(model_.host));
  port_->setText(QString::number(model_.port));
  launch_->setText(Text(model_.launchAddress));
}

void CConfigureCindralBrowserView::FillParams() {
  params_->clear();
  for (const svcbrowser::ParamRow& row : model_.params)
    params_->InsertItem(params_->ItemCount(),
                        {Text(row.name), row.inUse ? QStringLiteral("*") : QString(),
                         Text(row.value), Text(row.description)});
}

void CConfigureCindralBrowserView::FillJars() {
  jars_->clear();
  // With sorting on, an inserted row could move at once, and the index returned by InsertItem
  // would then point at another row.
  jars_->setSortingEnabled(false);
  for (const svcbrowser::JarRow& row : model_.jars) {
    QStringList texts{Text(row.name)};
    if (!model_.PortShown()) texts << Text(row.version);
    texts << Text(row.description);
    int index = jars_->InsertItem(jars_->ItemCount(), texts);
    // Keeps the row's index in model_.jars, as the sort below changes the display order. If the
    // model holds z.jar then a.jar, a.jar ends up in row 0 with data 1. The subtraction works
    // because row refers to an element inside the vector.
    jars_->SetItemData(index, static_cast<int>(&row - model_.jars.data()));
    // A negative check leaves the row without a check state, which accept() recognises and passes
    // over.
    if (row.check >= 0) jars_->SetChecked(index, row.check == 1);
  }
  jars_->sortItems(0, Qt::AscendingOrder);
}

// A page brings its own parameters, jars and values, so both lists and the fields are rebuilt from
// the model.
void CConfigureCindralBrowserView::OnPageChosen(const QString& path) {
  model_.SelectPage(path.toStdString());
  FillParams();
  FillJars();
  ShowValues();
}

void CConfigureCindralBrowserView::OnBrowse() {
  QFileDialog files(
      this, QString(), QString(),
      qgui::ConvertFileFilter(QStringLiteral("HTML files (*.html)|*.html|All files (*.*)|*.*||")));
  files.setFileMode(QFileDialog::ExistingFile);
  files.setDefaultSuffix(QStringLiteral("html"));
  // Leaving the file dialog without a choice changes neither the model nor the window.
  if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty()) return;
  QString chosen = files.selectedFiles().front();
  // A file the model does not take is reported by its path followed by the message text, and the
  // page shown before stays.
  if (!model_.Browse(chosen.toStdString())) {
    Tell(this, chosen + qgui::LoadString(svcbrowser::kNotAPageString), svcbase::BoxIcon::kWarning);
    return;
  }
  // The exact-match search keeps a page that is already listed from appearing twice.
  if (pages_->findText(chosen) < 0) pages_->addItem(chosen);
  FillParams();
  FillJars();
  ShowValues();
}

void CConfigureCindralBrowserView::OnParamDoubleClick() {
  EditSelectedParam(
      this, params_, qgui::LoadString(svcbrowser::kEditParmTitleString),
      svcbrowser::kDoubleClickString,
      [this](size_t row, bool inUse, const std::string& value) -> const svcbrowser::ParamRow& {
        model_.EditRow(row, inUse, value);
        // Returns the model's own row, so the list shows what EditRow stored, which need not be
        // the text passed in.
        return model_.params[row];
      });
}

// Works for both parameter lists. They must show name, use mark and value in columns 0 to 2, with
// rows in the same order as the model's, because the row number is handed to edit as an index.
void EditSelectedParam(QWidget* parent, qgui::ReportList* list, const QString& title,
                       int noSelectionMessage, const ParamEdit& edit) {
  QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) {
    Tell(parent, qgui::LoadString(noSelectionMessage), svcbase::BoxIcon::kInformation);
    return;
  }
  int row = list->indexOfTopLevelItem(selected.front());
  CEditPortalParmView dialog(title, parent);
  dialog.Model().name = list->ItemText(row, 0).toStdString();
  // The use flag exists in the list just as a star in column 1, so it is read back from that text.
  dialog.Model().inUse = list->ItemText(row, 1) == QStringLiteral("*");
  dialog.Model().value = list->ItemText(row, 2).toStdString();
  if (dialog.exec() != QDialog::Accepted) return;
  // The reference points into the caller's model and is used at once, before anything can change
  // the vector behind it.
  const svcbrowser::ParamRow& changed =
      edit(static_cast<size_t>(row), dialog.Model().inUse, dialog.Model().value);
  selected.front()->setText(1, changed.inUse ? QStringLiteral("*") : QString());
  selected.front()->setText(2, Text(changed.value));
}

void CConfigureCindralBrowserView::accept() {
  model_.host = host_->text().toStdString();
  model_.launchAddress = launch_->text().toStdString();
  model_.port = port_->text().toInt();
  model_.pagePath = pages_->currentText().toStdString();
  // Rows given a state carry the user's tick; the others stay without a request.
  for (int row = 0; row < jars_->ItemCount(); ++row) {
    // A negative number would turn into a very large size_t, so the single comparison below
    // rejects it too.
    auto index = static_cast<size_t>(jars_->ItemData(row).toInt());
    if (index < model_.jars.size() &&
        jars_->topLevelItem(row)->data(0, Qt::CheckStateRole).isValid())
      model_.jars[index].check = jars_->IsChecked(row) ? 1 : 0;
  }
  // The refusing cases return without the base accept, which keeps the window open with the focus
  // on the field to correct.
  switch (model_.Ok()) {
    case svcbrowser::CConfigureCindralBrowser::OkResult::kNoHost:
      Tell(this, qgui::LoadString(svcbrowser::kInvalidHostString), svcbase::BoxIcon::kInformation);
      host_->setFocus();
      return;
    case svcbrowser::CConfigureCindralBrowser::OkResult::kNoLaunchAddress:
      Tell(this, qgui::LoadString(svcbrowser::kNoLaunchUrlString), svcbase::BoxIcon::kInformation);
      launch_->setFocus();
      return;
    case svcbrowser::CConfigureCindralBrowser::OkResult::kClose:
      qgui::Dialog::accept();
      return;
  }
}

// The model cancels before the window closes. QDialog also brings the Escape key here, so that way
// out is covered as well.
void CConfigureCindralBrowserView::reject() {
  model_.Cancel();
  qgui::Dialog::reject();
}

// On false both outputs are left untouched. Both pointers must be valid, since they are written
// without a check once the dialog is accepted.
bool RunBrowserDialog(svcbrowser::CBrowserObject& browser, std::string* page,
                      std::string* address) {
  CConfigureCindralBrowserView dialog(&browser);
  if (dialog.exec() != QDialog::Accepted) return false;
  *page = dialog.Model().pagePath;
  *address = dialog.Model().launchAddress;
  return true;
}

}  // namespace svcbrowserview
