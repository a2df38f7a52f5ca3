// The services view's View Trace Log: the message editor tool's log in the text editor, a
// rolling log chosen in dialog 178, or the single log the ENV file names, in the log
// viewer beside the program.
#include <sys/stat.h>

#include "program_files.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "svcagents/program_runner.h"
#include "svcbase/log.h"
#include "svcframe/catalogue_text.h"
#include "svcshellview/select_log_file_dialog.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

constexpr int kSelectLogPrompt = 6008;
constexpr char kMessageEditorLog[] = "qnbmsged.log";

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string CRZDView::LogViewerPath() const {
  return ProgramFile(setup_.programDirectory, kLogViewer);
}

void CRZDView::LaunchLogViewer(const std::string& path) {
  // By its absolute path beside the program, never found along the search path, with the
  // log's path as its one argument.
  svcagents::ProgramRun run;
  run.program = LogViewerPath();
  run.command = std::string(kLogViewer) + " " + qfn::ShellQuote(path);
  run.wait = false;
  run.ownSession = true;
  svcbase::LogWrite("CRZDView::OnViewTraceLog - Launching into " + std::string(kLogViewer) +
                    " with command: " + run.program + " " + path + "\n");
  if (run.program.empty()) return;
  svcagents::RunProgram(run);
}

void CRZDView::OnViewTraceLog() {
  CServiceConfigObject* component = RowComponent(FirstSelectedRow());
  if (component == nullptr) return;
  const QString caption = QString::fromStdString(component->GetDescription());
  if (svcshell::IsQNB(*component)) {
    const std::string envFile = qfn::NativePath(component->GetEnvFile());
    EditExistingFile(envFile.substr(0, envFile.rfind('/') + 1) + kMessageEditorLog);
    return;
  }
  if (component->UsesRollingLogs()) {
    std::vector<std::string> logs;
    if (!component->GetRollingTraceLogs(&logs)) {
      qgui::ShowMessage(nullptr, caption, svcframe::CatalogueText("QMXCF8044E"),
                        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
      return;
    }
    CSelectLogFile dialog(logs, qgui::LoadString(kSelectLogPrompt), DialogParent());
    if (dialog.exec() != QDialog::Accepted) return;
    LaunchLogViewer(qfn::NativePath(dialog.Result()));
    return;
  }
  std::string logFile, defaultLogFile;
  svccomponents::TraceChoices choices;
  int position = -1;
  if (!component->GetTraceParms(&logFile, &choices, &defaultLogFile, &position)) return;
  if (Exists(qfn::NativePath(logFile))) {
    LaunchLogViewer(qfn::NativePath(logFile));
    return;
  }
  qgui::ShowMessage(nullptr, caption,
                    svcframe::CatalogueText("QMXCF8043E", QString::fromStdString(logFile)),
                    QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace svcshellview
