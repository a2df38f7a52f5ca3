// The support-file transfer in the window: the seam of the model over the main frame's
// status bar, message boxes, dialogs 151 and 152 and the wait cursor, and the command's
// entry point.
#pragma once

#include <memory>
#include <string>

#include "qgui/timers.h"
#include "svctransfer/transfer_ui.h"

namespace svcframe {
class CMainFrame;
}

namespace svctransferview {

class WindowTransferUi : public svctransfer::TransferUi {
 public:
  // frame may be null (no status bar then).
  explicit WindowTransferUi(svcframe::CMainFrame* frame);
  ~WindowTransferUi() override;

  std::string Text(int number) override;
  void SetStatusText(const std::string& text) override;
  svctransfer::Answer Show(const std::string& text, svctransfer::BoxIcon icon,
                           svctransfer::Buttons buttons) override;
  bool SelectCatalogs(const std::vector<std::string>& attributes,
                      const std::vector<std::string>& catalogs,
                      std::vector<std::string>* chosen) override;
  bool AskLogin(svctransfer::FtpLogin* login) override;
  void SetWaitCursor(bool on) override;

 private:
  svcframe::CMainFrame* frame_;
  std::unique_ptr<qgui::WaitCursor> waitCursor_;
};

// The command "FTP Catalog and Attribute files...": the transfer of the portal server's
// install directory; true when the user confirmed dialog 151.
bool TransferSupportFiles(svcframe::CMainFrame* frame, const std::string& directory);

}  // namespace svctransferview
