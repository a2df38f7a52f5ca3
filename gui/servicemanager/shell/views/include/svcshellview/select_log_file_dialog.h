// Dialog 178, "Select Log File": a component's rolling trace logs, each shown with its
// creation time when it still exists, its path kept as the entry's data; OK gives the
// chosen entry's path.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "qgui/dialog.h"

class QShowEvent;

namespace svcviews {
class CExtentListBox;
}

namespace svcshellview {

inline constexpr int kSelectLogFileDialog = 178;
inline constexpr int kLogFileList = 1464;
inline constexpr int kLogFilePrompt = 1468;
inline constexpr int kSelectLogFileText = 6007;  // "Please select a log file or click Cancel."

// An entry's text: the file's creation time ("{0, date, short} {0, time, long}") and the
// path, or the path alone when the file is gone.
QString LogFileEntryText(const std::string& path);

class CSelectLogFile : public qgui::Dialog {
 public:
  // The paths are used, not copied, and outlive the dialog.
  CSelectLogFile(const std::vector<std::string>& paths, const QString& prompt,
                 QWidget* parent = nullptr);

  // After OK: the chosen entry's path.
  const std::string& Result() const { return result_; }
  svcviews::CExtentListBox* List() const { return list_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnInitDialog();

  const std::vector<std::string>& paths_;
  QString prompt_;
  svcviews::CExtentListBox* list_;
  std::string result_;
  bool initialised_ = false;
};

}  // namespace svcshellview
