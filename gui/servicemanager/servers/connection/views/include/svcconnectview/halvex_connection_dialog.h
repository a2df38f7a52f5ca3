// The monitoring server connection dialogs 122, 123, 133, 134 and 145 in the window, one
// view over the family's model: a group per protocol, enabled by the protocols chosen
// before, the case radios, "NAT Settings" (dialog 172) and "?" (dialog 156) through the
// dialog launchers. Enter in a field runs OK's checks and leaves the dialog open; only a
// press of OK itself closes it.
#pragma once

#include <QString>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svcconnect/halvex_dialog_model.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QShowEvent;

namespace svcconnectview {

inline constexpr int kPortPoolHelpDialog = 156;
inline constexpr int kClientNatDialog = 172;

class CHalvexConnectionDlg : public qgui::Dialog, private svcconnect::HalvexDialogUi {
 public:
  // The map and the launchers are used, not owned, and outlive the dialog.
  CHalvexConnectionDlg(svcconnect::HalvexMember member, svcbase::CMalvoConfigSettings& settings,
                       const svcbase::DialogLaunchers& launchers, bool silentMode,
                       QWidget* parent = nullptr);

  svcconnect::CHalvexDlgModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // HalvexDialogUi
  void ShowWarning(const std::string& caption, const std::string& text) override;
  bool CheckHosts(const svccomponents::HostCheckRequest& request) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowTooLong(size_t limit) override;
  bool RunStandbyDialog(svcconnect::HalvexMember member) override;

  QLineEdit* AddEdit(class QFormLayout* form, int number, const QString& label, int maxLength = 0);
  QComboBox* AddTpList(QFormLayout* form, int number);
  void UpdateOkButton();
  void OnFieldLeft();
  void OnCaseClicked();
  void OnNatSettings();

  svcconnect::CHalvexDlgModel model_;
  svcbase::CMalvoConfigSettings& settings_;
  const svcbase::DialogLaunchers& launchers_;
  bool silentMode_;
  bool initialised_ = false;
  QPushButton* ok_ = nullptr;
};

// Runs a member modally; true for OK. From a thread other than the GUI thread (the service
// worker's seeding for a server on another machine) the dialog runs on the GUI thread,
// which the caller waits for.
bool RunConnectionDialog(svcconnect::HalvexMember member, svcbase::CMalvoConfigSettings& settings,
                         const svcbase::DialogLaunchers& launchers, bool silentMode,
                         QWidget* parent = nullptr);

}  // namespace svcconnectview
