/*
 * Connects the transfer's model to the real window: texts come from the string table, and
 * questions and dialogs run modally and return plain values. The entry point makes this connection
 * and the model for one run, and the model calls back into it until the run ends. The main frame
 * may be null, in which case status texts are dropped and boxes look for another parent.
 */
#include "svctransferview/transfer_window.h"

#include <QApplication>
#include <QMessageBox>

#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "svcframe/main_frame.h"
#include "svctransfer/support_transfer.h"
#include "svctransferview/transfer_dialogs.h"

namespace svctransferview {

namespace {

QMessageBox::Icon BoxIconOf(svctransfer::BoxIcon icon) {
  switch (icon) {
    case svctransfer::BoxIcon::kWarning:
      return QMessageBox::Warning;
    case svctransfer::BoxIcon::kError:
      return QMessageBox::Critical;
    case svctransfer::BoxIcon::kQuestion:
      return QMessageBox::Question;
    // Information shares the return below with a value outside the list.
    case svctransfer::BoxIcon::kInformation:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

WindowTransferUi::WindowTransferUi(svcframe::CMainFrame* frame) : frame_(frame) {}
WindowTransferUi::~WindowTransferUi() = default;

std::string WindowTransferUi::Text(int number) { return qgui::LoadString(number).toStdString(); }

void WindowTransferUi::SetStatusText(const std::string& text) {
  if (frame_ != nullptr) frame_->SetStatusText(QString::fromStdString(text));
}

svctransfer::Answer WindowTransferUi::Show(const std::string& text, svctransfer::BoxIcon icon,
                                           svctransfer::Buttons buttons) {
  QMessageBox::StandardButtons offered = QMessageBox::Ok;
  if (buttons == svctransfer::Buttons::kYesNo) offered = QMessageBox::Yes | QMessageBox::No;
  if (buttons == svctransfer::Buttons::kYesNoCancel)
    offered = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  // Without a window nobody can answer: a question ends the transfer as No would.
  QMessageBox::StandardButton batch =
      buttons == svctransfer::Buttons::kOk ? QMessageBox::Ok : QMessageBox::No;
  // Without a frame the box belongs to whichever window is active, which may be none.
  QWidget* parent =
      frame_ != nullptr ? static_cast<QWidget*>(frame_) : QApplication::activeWindow();
  switch (qgui::ShowMessage(parent, QCoreApplication::applicationName(),
                            QString::fromStdString(text), BoxIconOf(icon), offered, batch)) {
    case QMessageBox::Yes:
      return svctransfer::Answer::kYes;
    case QMessageBox::No:
      return svctransfer::Answer::kNo;
    case QMessageBox::Cancel:
      return svctransfer::Answer::kCancel;
    // OK arrives here, as does a button not named above.
    default:
      return svctransfer::Answer::kOk;
  }
}

bool WindowTransferUi::SelectCatalogs(const std::vector<std::string>& attributes,
                                      const std::vector<std::string>& catalogs,
                                      std::vector<std::string>* chosen) {
  CSelectCatalogDlg dialog(attributes, catalogs, frame_);
  // On cancel the caller's list is left as it was.
  if (dialog.exec() != QDialog::Accepted) return false;
  *chosen = dialog.Chosen();
  return true;
}

bool WindowTransferUi::AskLogin(svctransfer::FtpLogin* login) {
  // The dialog lives only in this call, so the login is copied out before it is destroyed.
  CFtpSupportDlg dialog(frame_);
  if (dialog.exec() != QDialog::Accepted) return false;
  *login = dialog.Login();
  return true;
}

void WindowTransferUi::SetWaitCursor(bool on) {
  // Calls do not nest: a second on keeps the cursor already held, and a single off releases it.
  // Destroying this object releases it too, so an early end of the transfer does not leave the
  // wait cursor behind.
  if (on && !waitCursor_)
    waitCursor_ = std::make_unique<qgui::WaitCursor>();
  else if (!on)
    waitCursor_.reset();
}

bool TransferSupportFiles(svcframe::CMainFrame* frame, const std::string& directory) {
  // The interface is declared before the model so that it is destroyed after it.
  WindowTransferUi ui(frame);
  svctransfer::CFileInfo info(directory, ui);
  return info.TransferSupportFilesByFtp();
}

}  // namespace svctransferview
