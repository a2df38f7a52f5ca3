#include "qvrlogin/qvrlogin_app.h"

#include <cstdint>

#include "langkit/langkit.h"
#include "qgui/message_box.h"
#include "qvrlogin/messages.h"
#include "qvrlogin/qvrlogin_dialog.h"

namespace qvrlogin {

int CQvrloginApp::InitInstance() {
  uint32_t status = 0;
  // The thread's language; 0x002 as every configuration GUI passes it.
  InitThreadNLS(nullptr, 0x402, &status);
  if (status > 3) {
    qgui::ShowMessage(nullptr, "Qvrlogin", kNlsFailedText, QMessageBox::Warning, QMessageBox::Ok,
                      QMessageBox::Ok);
  }
  CQvrloginDlg dialog;
  dialog.exec();
  CleanNLS();
  return 0;
}

}  // namespace qvrlogin
