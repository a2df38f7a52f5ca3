// A batch run of the GUI layer, started by the tests without a display:
//   qgui_batch_probe message <log file>   shows a message box, which must fall back
//   qgui_batch_probe dialog                runs a dialog option, which must refuse
//   qgui_batch_probe window                opens the window system, exit code 2 without one
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "qgui/application.h"
#include "qgui/batch_dialog.h"
#include "qgui/message_box.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "message") == 0) {
    std::string logPath = argv[2];
    qgui::SetBatchLog(
        [logPath](const std::string& line) { std::ofstream(logPath, std::ios::app) << line; });
    auto answer = qgui::ShowMessage(nullptr, "Stop services", "The agent lq is still running.",
                                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No);
    std::printf("answer %s application %s\n", answer == QMessageBox::No ? "No" : "other",
                qgui::HaveGuiApplication() ? "yes" : "no");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "dialog") == 0)
    return qgui::RunDialogOption("-configure", argc, argv, [] { return 0; });
  if (argc == 2 && std::strcmp(argv[1], "window") == 0) {
    std::unique_ptr<QApplication> application = qgui::OpenApplication(argc, argv, "probe", 2);
    return 0;
  }
  return 2;
}
