#include "svcportalview/key_commands.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <string>

#include "qgui/strings.h"
#include "qgui/timers.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcframe/password_dialog.h"
#include "svcportal/single_sign_on.h"

namespace svcportalview {

namespace {

constexpr int kExportKeysTitle = 6395;
constexpr int kImportKeysTitle = 6396;
constexpr int kEnterPassword = 6397;

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
      return true;
    default:
      return false;
  }
}

void RunKeyCommand(QWidget* parent, svcportal::KeyOperation operation) {
  const bool import = operation == svcportal::KeyOperation::kImport;
  const std::string command = import ? "CRZDView::OnImportKeys" : "CRZDView::OnExportKeys";
  svcbase::LogWrite("Entering " + command + "\n");
  QFileDialog files(parent, QString(), QString(),
                    QStringLiteral("TXT files (*.txt);;All files (*.*)"));
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptOpen);
  files.setFileMode(import ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  files.setDefaultSuffix(QStringLiteral("txt"));
  files.selectFile(QStringLiteral("*.txt"));
  if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
    const std::string chosen = files.selectedFiles().first().toStdString();
    svcframe::CPasswordDlg password(qgui::LoadString(kEnterPassword),
                                    qgui::LoadString(import ? kImportKeysTitle : kExportKeysTitle),
                                    parent);
    if (password.exec() == QDialog::Accepted) {
      PaintOnlyWait wait;
      svcportal::CSingleSignOn sso(svcbase::GetMovantaHome(),
                                   [&wait](std::chrono::milliseconds time) { wait.Pass(time); });
      sso.RunKeyScript(operation, chosen, password.GetPassword());
    }
  }
  svcbase::LogWrite("Leaving " + command + "\n");
}

}  // namespace

PaintOnlyWait::PaintOnlyWait() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  qApp->installEventFilter(this);
}

PaintOnlyWait::~PaintOnlyWait() {
  // Input held back by the passes reaches the filter now and is dropped there.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

void PaintOnlyWait::Pass(std::chrono::milliseconds time) {
  qgui::RepaintingWait(time, [] { return false; });
}

bool PaintOnlyWait::eventFilter(QObject* watched, QEvent* event) {
  if (IsUserInput(event->type())) return true;
  return QObject::eventFilter(watched, event);
}

void ImportKeysFromFile(QWidget* parent) {
  RunKeyCommand(parent, svcportal::KeyOperation::kImport);
}

void ExportKeysToFile(QWidget* parent) { RunKeyCommand(parent, svcportal::KeyOperation::kExport); }

}  // namespace svcportalview
