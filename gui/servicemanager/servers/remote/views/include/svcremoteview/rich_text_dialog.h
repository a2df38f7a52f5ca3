// Dialog 148: a help text file shown read-only as plain text (never as rich text or HTML),
// with OK and Cancel. A file that cannot be read leaves the view empty, without a message.
#pragma once

#include <string>

#include "qgui/dialog.h"

class QShowEvent;

namespace svcremoteview {

inline constexpr int kRichTextDialog = 148;
inline constexpr int kRichTextView = 1132;

class CRichTextDlg : public qgui::Dialog {
 public:
  explicit CRichTextDlg(QWidget* parent = nullptr);

  // The file read when the dialog opens.
  void SetFilePath(std::string path) { path_ = std::move(path); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string path_;
  bool initialised_ = false;
};

}  // namespace svcremoteview
