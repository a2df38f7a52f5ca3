/*
 * Connects the toolkit-free core to Qt and makes the QApplication. OpenApplication checks the
 * environment, constructs the application under a message handler that turns a fatal Qt message
 * into an exit with the caller's code, and then installs the hooks. The hooks look for a
 * QApplication at each call, so they may be installed before one exists.
 */
#include "qgui/application.h"

#include <QThread>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qgui/batch_dialog.h"
#include "qgui/message_box.h"
#include "qgui/worker.h"
#include "qguicore/message_box.h"
#include "qguicore/wait_cursor.h"

namespace qgui {

namespace {

QMessageBox::Icon BoxIcon(qguicore::MessageIcon icon) {
  switch (icon) {
    case qguicore::MessageIcon::kWarning:
      return QMessageBox::Warning;
    case qguicore::MessageIcon::kError:
      return QMessageBox::Critical;
    default:
      return QMessageBox::Information;
  }
}

bool OnGuiThread() {
  // The application test comes first because instance() is null without one.
  return HaveGuiApplication() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What the display failure is reported with while the application is made.
struct Opening {
  const char* program = "";
  int exitCode = 2;
};
// Static because Qt's message handler is a plain function pointer and can carry no data of its
// own.
Opening& TheOpening() {
  static Opening opening;
  return opening;
}

// Qt ends a program whose platform cannot start with a fatal message; the program ends
// here first, with its own line and code.
void OnOpeningMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtFatalMsg) return;
  std::fprintf(stderr,
               "%s: this command line opens a window or dialog, and no display can be opened "
               "(%s)\n",
               TheOpening().program, text.toLocal8Bit().constData());
  std::fflush(stderr);
  // Ends without destructors or exit handlers, since the QApplication is still under construction.
  // _Exit need not flush stdio, hence the fflush before it.
  std::_Exit(TheOpening().exitCode);
}

}  // namespace

void InstallWindowSystem() {
  qguicore::SetMessagePresenter([](const std::string& caption, const std::string& text,
                                   qguicore::MessageIcon icon) {
    if (!HaveGuiApplication()) {
      qguicore::WriteBatchMessage(caption, text);
      return;
    }
    // Service starts and call points may run on a worker thread; widgets live on the GUI one.
    CallOnGuiThread([&] {
      // The captures by reference hold because CallOnGuiThread returns only after the box is
      // closed.
      ShowMessage(QApplication::activeWindow(), QString::fromStdString(caption),
                  QString::fromStdString(text), BoxIcon(icon), QMessageBox::Ok, QMessageBox::Ok);
    });
  });
  qguicore::SetWaitCursorHooks({[] {
                                  // Qt stacks override cursors, so each true answer needs exactly
                                  // one restore; after false the stack is untouched.
                                  if (!OnGuiThread()) return false;
                                  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
                                  return true;
                                },
                                [] { QApplication::restoreOverrideCursor(); }});
}

std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const char* program,
                                              int exitCode) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "%s: this command line opens a window or dialog, and there is no display "
                 "(DISPLAY or WAYLAND_DISPLAY)\n",
                 program);
    std::fflush(stderr);
    std::exit(exitCode);
  }
  // Filled before the handler that reads it is installed. Only the pointer to program is kept, so
  // the text must outlive the construction below.
  TheOpening() = {program, exitCode};
  QtMessageHandler before = qInstallMessageHandler(OnOpeningMessage);
  // Qt keeps referring to argc and argv, so both must outlive the returned application.
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(before);
  InstallWindowSystem();
  return application;
}

}  // namespace qgui
