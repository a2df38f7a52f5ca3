// qvrlogin: logs an account on (or takes the running one) and shows its identity, with an
// inventory of the machine that can be saved beside the program.
#include <cstdint>

#include "langkit/langkit.h"
#include "qgui/batch_dialog.h"
#include "qgui/message_box.h"
#include "qvrlogin/messages.h"
#include "qvrlogin/qvrlogin_dialog.h"

int main(int argc, char** argv) {
  return qgui::RunDialogOption("qvrlogin", argc, argv, [] {
    uint32_t status = 0;
    // The thread's language; 0x002 as every configuration GUI passes it.
    InitThreadNLS(nullptr, 0x402, &status);
    if (status > 3) {
      qgui::ShowMessage(nullptr, "Qvrlogin", qvrlogin::kNlsFailedText, QMessageBox::Warning,
                        QMessageBox::Ok, QMessageBox::Ok);
    }
    qvrlogin::CQvrloginDlg dialog;
    dialog.exec();
    CleanNLS();
    return 0;
  });
}
