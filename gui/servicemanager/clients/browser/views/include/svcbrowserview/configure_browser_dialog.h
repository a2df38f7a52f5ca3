// The browser client dialog (141) and the parameter dialog (140) in the window, over
// their models.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "qgui/dialog.h"
#include "svcbrowser/configure_browser.h"

class QComboBox;
class QLineEdit;

namespace qgui {
class ReportList;
}

namespace svcbrowserview {

inline constexpr int kBrowserDialog = 141;
inline constexpr int kParmDialog = 140;
inline constexpr int kPageCombo = 1325;
inline constexpr int kBrowseButton = 1326;
inline constexpr int kHostEdit = 1327;
inline constexpr int kPortEdit = 1328;
inline constexpr int kLaunchEdit = 1352;
inline constexpr int kJarList = 1418;
inline constexpr int kParamList = 32773;
inline constexpr int kParmName = 1285;
inline constexpr int kParmValue = 1286;
inline constexpr int kParmInUse = 1287;

class CEditPortalParmView : public qgui::Dialog {
 public:
  CEditPortalParmView(const QString& title, QWidget* parent = nullptr);
  svcbrowser::CEditPortalParmDlg& Model() { return model_; }
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  svcbrowser::CEditPortalParmDlg model_;
};

class CConfigureCindralBrowserView : public qgui::Dialog {
 public:
  CConfigureCindralBrowserView(svcbrowser::CBrowserObject* browser, QWidget* parent = nullptr);
  svcbrowser::CConfigureCindralBrowser& Model() { return model_; }
  void accept() override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowValues();
  void FillParams();
  void FillJars();
  void OnPageChosen(const QString& path);
  void OnBrowse();
  void OnParamDoubleClick();

  svcbrowser::CConfigureCindralBrowser model_;
  bool initialised_ = false;
  QComboBox* pages_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* launch_ = nullptr;
  qgui::ReportList* jars_ = nullptr;
  qgui::ReportList* params_ = nullptr;
};

// Runs dialog 140 on the first selected row of a parameter list (none selected: the
// message); after OK, edit takes the row, the use flag and the value and gives the row as
// it now stands, which the list then shows.
using ParamEdit =
    std::function<const svcbrowser::ParamRow&(size_t row, bool inUse, const std::string& value)>;
void EditSelectedParam(QWidget* parent, qgui::ReportList* list, const QString& title,
                       int noSelectionMessage, const ParamEdit& edit);

// Runs dialog 141 modally: the browser object's dialog.
bool RunBrowserDialog(svcbrowser::CBrowserObject& browser, std::string* page, std::string* address);

}  // namespace svcbrowserview
