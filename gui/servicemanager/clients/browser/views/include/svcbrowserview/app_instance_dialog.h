// The application instance dialog (114) in the window, over its model.
#pragma once

#include "qgui/dialog.h"
#include "svcbrowser/app_instance.h"

// Puts the instance dialog's model into a Qt window: the ids name the dialog and its controls, and
// the view keeps pointers to the widgets that show the model's fields, parameter rows and jars.
// Showing and accepting the window are overridden to tie it to the model.
class QCheckBox;
class QLineEdit;

namespace qgui {
class ReportList;
}

namespace svcbrowserview {

inline constexpr int kInstanceDialog = 114;
inline constexpr int kInstanceNameEdit = 1006;
inline constexpr int kInstanceHostEdit = 1009;
inline constexpr int kInstancePortEdit = 1012;
inline constexpr int kProxyCheck = 1021;
inline constexpr int kProxyHostEdit = 1016;
inline constexpr int kProxyPortEdit = 1019;
inline constexpr int kInstanceParamList = 32772;
inline constexpr int kInstanceJarList = 1418;

class CAppInstanceView : public qgui::Dialog {
 public:
  CAppInstanceView(svcbrowser::CAppInstanceDlg& model, QWidget* parent = nullptr);
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnEnableProxy();
  void OnDblclkParms();

  // Held by reference, so the caller's model has to outlive the view.
  svcbrowser::CAppInstanceDlg& model_;
  bool initialised_ = false;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QCheckBox* proxy_ = nullptr;
  QLineEdit* proxyHost_ = nullptr;
  QLineEdit* proxyPort_ = nullptr;
  qgui::ReportList* params_ = nullptr;
  qgui::ReportList* jars_ = nullptr;
};

}  // namespace svcbrowserview
