// Dialog 185, a password prompt: the caller's prompt and title over a field that echoes
// nothing; the password is kept only after OK, until the dialog is destroyed.
#pragma once

#include <QString>
#include <string>

#include "qgui/dialog.h"

class QShowEvent;

namespace svcframe {

constexpr int kPasswordDialog = 185;
constexpr int kPasswordField = 1507;
constexpr int kPasswordPrompt = 1508;

class CPasswordDlg : public qgui::Dialog {
 public:
  // An empty caption leaves the dialog without a title.
  CPasswordDlg(const QString& prompt, const QString& caption, QWidget* parent = nullptr);
  ~CPasswordDlg() override;

  std::string GetPassword() const { return password_; }

  void done(int result) override;

 private:
  std::string password_;
};

}  // namespace svcframe
