/*
 * Builds four small dialogs: the reboot question, the remote computer's name, the choice of an ENV
 * file and the port pool help. Texts, limits and choices come from svcportal functions, while the
 * classes here lay out widgets and fill them. The remote host and ENV file dialogs keep their
 * answer in members that the caller reads after closing. SetSmallDialogLaunchers connects the
 * reboot and help dialogs to launcher requests. Buttons are addressed by number, 1 for OK and 2
 * for Cancel.
 */
#include "svcportalcfgview/small_dialogs.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <utility>

#include "qgui/message_box.h"
#include "svcportal/small_dialog_models.h"

namespace svcportalcfgview {

namespace {

constexpr int kListExtent = 5000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The dialog's own controls above its buttons.
QVBoxLayout* Controls(qgui::Dialog* dialog) {
  auto* column = new QVBoxLayout;
  if (auto* box = qobject_cast<QBoxLayout*>(dialog->layout())) box->insertLayout(0, column);
  return column;
}

using qgui::Named;

}  // namespace

CRebootDlg::CRebootDlg(QWidget* parent) : qgui::Dialog(tr("Reboot"), {}, parent) {
  setObjectName(qgui::ControlName(kRebootDialog));
  auto* list = Named(new QListWidget, kRebootList);
  // Together with NoFocus this makes the list a pure display: it scrolls, but no line can be
  // picked.
  list->setSelectionMode(QAbstractItemView::NoSelection);
  list->setFocusPolicy(Qt::NoFocus);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Controls(this)->addWidget(list);
  ControlAs<QPushButton>(1)->setText(tr("Reboot Now"));
  ControlAs<QPushButton>(2)->setText(tr("Reboot Later"));
  resize(480, 260);
}

void CRebootDlg::showEvent(QShowEvent* event) {
  // The hints arrive after construction, so the list is built on the first show. The flag stops a
  // second show from adding the lines again.
  if (!initialised_) {
    initialised_ = true;
    auto* list = ControlAs<QListWidget>(kRebootList);
    for (const std::string& line : svcportal::RebootLines(hints_)) {
      // Passing the list as parent appends the item and makes the list its owner.
      auto* item = new QListWidgetItem(Text(line), list);
      // The list scrolls over a fixed width, as wide as its longest hint may need.
      item->setSizeHint(QSize(kListExtent, list->fontMetrics().height() + 2));
    }
  }
  qgui::Dialog::showEvent(event);
}

// An accepted result means that Reboot Now was chosen, not that the restart request succeeded:
// after a failure the message is shown and the dialog closes the same way.
void CRebootDlg::accept() {
  if (!svcportal::RequestSystemRestart())
    qgui::ShowMessage(this, windowTitle(), Text(svcportal::RebootFailedText()),
                      QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
  QDialog::accept();
}

CRemoteHostDlg::CRemoteHostDlg(bool silentMode, QWidget* parent)
    : qgui::Dialog(tr("Manage Remote Services"), {}, parent), silentMode_(silentMode) {
  setObjectName(qgui::ControlName(kRemoteHostDialog));
  QVBoxLayout* column = Controls(this);
  auto* text = Named(new QLabel(tr("Key in the hostname of the PC whose services you want to "
                                   "view.  You must have administrator privileges on both your "
                                   "local PC and the remote machine as an attempt will be made "
                                   "to open the remote service control manager.")),
                     kRemoteHostText);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addWidget(Named(new QLabel(tr("Remote Computer Name:")), kRemoteHostLabel));
  row->addWidget(Named(new QLineEdit, kRemoteHostEdit));
  column->addLayout(row);
  AddOkCheck([this] {
    // Tests name_ and not the edit, so an exchange with save has to come first. With the cap of
    // 255, a name of 256 characters is refused, but passes in silent mode.
    if (!svcportal::RemoteHostTooLong(name_, silentMode_)) return true;
    qgui::ShowMessage(this, windowTitle(),
                      tr("Please enter no more than %1 characters.")
                          .arg(static_cast<int>(svcportal::kRemoteHostCap)),
                      QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    ControlAs<QLineEdit>(kRemoteHostEdit)->setFocus();
    return false;
  });
  resize(420, 160);
}

void CRemoteHostDlg::DoDataExchange(bool save) {
  auto* edit = ControlAs<QLineEdit>(kRemoteHostEdit);
  if (save)
    name_ = edit->text().toStdString();
  else
    edit->setText(Text(name_));
}

CSelectEnvFileDlg::CSelectEnvFileDlg(std::vector<std::string> entries, const std::string& caption,
                                     QWidget* parent)
    : qgui::Dialog(tr("Select an ENV File to Edit"), {}, parent),
      entries_(std::move(entries)),
      caption_(caption) {
  setObjectName(qgui::ControlName(kSelectEnvFileDialog));
  Controls(this)->addWidget(Named(new QListWidget, kEnvFileList));
}

void CSelectEnvFileDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    // lines_ has to keep the order of the list items, because accept() uses the row number to look
    // up the line.
    lines_ = svcportal::EnvFileLines(entries_);
    auto* list = ControlAs<QListWidget>(kEnvFileList);
    for (const std::string& line : lines_) list->addItem(Text(line));
    if (!caption_.empty()) setWindowTitle(Text(caption_));
  }
  qgui::Dialog::showEvent(event);
}

void CSelectEnvFileDlg::accept() {
  auto* list = ControlAs<QListWidget>(kEnvFileList);
  QListWidgetItem* current = list->currentItem();
  // An item can be current without being selected. That counts as no choice and gives -1.
  const int selected = current != nullptr && current->isSelected() ? list->row(current) : -1;
  // With "QYSENV|Warehouse proxy" as the second entry, row 1 gives the key QYSENV and index 1,
  // while -1 gives an empty key and index -1.
  const svcportal::EnvFileChoice choice = svcportal::ChooseEnvFile(lines_, selected);
  key_ = choice.key;
  index_ = choice.index;
  QDialog::accept();
}

CPortPoolHelpDlg::CPortPoolHelpDlg(QWidget* parent)
    : qgui::Dialog(tr("Port and Port Pool Information"), {}, parent) {
  setObjectName(qgui::ControlName(kPortPoolHelpDialog));
  QVBoxLayout* column = Controls(this);
  for (const std::string& text : svcportal::PortPoolHelpTexts()) {
    auto* label = new QLabel(Text(text));
    label->setWordWrap(true);
    column->addWidget(label);
  }
  ControlAs<QPushButton>(2)->hide();
}

void SetSmallDialogLaunchers(svcbase::DialogLaunchers& launchers) {
  launchers.Set(svcbase::DialogLaunchers::kRebootDialog, [](svcbase::DialogRequest& request) {
    CRebootDlg dialog(request.parent);
    // The dialog gets a pointer to the request's lines, and it must have it before exec, whose
    // show event builds the list.
    dialog.SetReasonList(&request.lines);
    return dialog.exec() == QDialog::Accepted ? svcbase::DialogAnswer::kOk
                                              : svcbase::DialogAnswer::kCancel;
  });
  launchers.Set(kPortPoolHelpDialog, [](svcbase::DialogRequest& request) {
    CPortPoolHelpDlg dialog(request.parent);
    dialog.exec();
    // The result of exec is ignored: help has no answer to give, so leaving it with Escape also
    // counts as kOk.
    return svcbase::DialogAnswer::kOk;
  });
}

}  // namespace svcportalcfgview
