// What the support-file transfer asks of the window: string-table texts, the status bar,
// message boxes, dialogs 152 and 151 and the wait cursor. The views implement it over Qt;
// tests give their own answers.
#pragma once

#include <string>
#include <vector>

namespace svctransfer {

enum class Answer { kOk, kYes, kNo, kCancel };
enum class BoxIcon { kInformation, kWarning, kError, kQuestion };
enum class Buttons { kOk, kYesNo, kYesNoCancel };

// The values of dialog 151.
struct FtpLogin {
  std::string host;
  std::string user;
  std::string password;
  std::string dataSet;
};

class TransferUi {
 public:
  virtual ~TransferUi() = default;

  virtual std::string Text(int number) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual Answer Show(const std::string& text, BoxIcon icon, Buttons buttons) = 0;
  // Dialog 152 over the "path|title" entries; false when cancelled, else the chosen ones.
  virtual bool SelectCatalogs(const std::vector<std::string>& attributes,
                              const std::vector<std::string>& catalogs,
                              std::vector<std::string>* chosen) = 0;
  // Dialog 151 with empty fields; false when cancelled.
  virtual bool AskLogin(FtpLogin* login) = 0;
  virtual void SetWaitCursor(bool on) = 0;
};

}  // namespace svctransfer
