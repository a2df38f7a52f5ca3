// The SOAP server hubs dialog (157) and the dialog of one hub entry (159) in the window,
// over the models of svchubs: the hub tree in tree view 1369 with each item's kind code
// as its data, the access radios, the Delete key and the context menu 158.
#pragma once

#include <functional>
#include <string>

#include "qgui/dialog.h"
#include "svchubs/hub_dialogs.h"

class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;
class QButtonGroup;

namespace svcbase {
class CMalvoConfigSettings;
}

namespace svchubsview {

inline constexpr int kHubsDialog = 157;
inline constexpr int kHubsMenu = 158;
inline constexpr int kHubEntryDialog = 159;
inline constexpr int kTree = 1369;
inline constexpr int kAddHub = 1375;
inline constexpr int kUserEdit = 1397;
inline constexpr int kQueryRadio = 1398;
inline constexpr int kUpdateRadio = 1399;
inline constexpr int kAddUser = 1378;
inline constexpr int kDeleteItem = 1408;
inline constexpr int kClearTree = 1387;
inline constexpr int kDeleteCommand = 32817;
inline constexpr int kProtocolList = 1386;
inline constexpr int kAliasEdit = 1388;
inline constexpr int kIpGroup = 1391;
inline constexpr int kHostEdit = 1389;
inline constexpr int kPortEdit = 1390;
inline constexpr int kSnaGroup = 1394;
inline constexpr int kNetworkEdit = 1380;
inline constexpr int kLuEdit = 1382;
inline constexpr int kLogModeEdit = 1384;
inline constexpr int kTpList = 1395;

// Fills the monitoring server's settings map: false when the component list has no
// monitoring server (the services view's CRZDView::FindMonitoringServer and the server
// object's GetConfigurationSettings, handed in so that this library stays below the view).
using ServerSettingsLookup = std::function<bool(svcbase::CMalvoConfigSettings* settings)>;

// The server the lookup names: "Remote" and no name without one.
svchubs::HubServer FindHubServer(const ServerSettingsLookup& lookup);

class CHubSpecDlg : public qgui::Dialog {
 public:
  // In silent mode the host's length is not limited.
  CHubSpecDlg(const std::string& serverType, const std::string& serverName, bool silentMode,
              QWidget* parent = nullptr);
  svchubs::HubEntryModel& Model() { return model_; }

 private:
  void UpdateGroups();
  svchubs::HubEntryModel model_;
};

class CSoapHubsDlg : public qgui::Dialog, private svchubs::HubsDialogUi {
 public:
  // malvoDirectory: the monitoring server's directory (FindMalvoDirectory()); silentMode:
  // the application's, handed to each dialog 159.
  CSoapHubsDlg(const ServerSettingsLookup& lookup, const std::string& malvoDirectory,
               bool silentMode, QWidget* parent = nullptr);
  svchubs::SoapHubsModel& Model() { return model_; }
  QTreeWidget* Tree() const { return tree_; }
  // Shows the model's tree again.
  void Refresh();

 protected:
  void keyPressEvent(class QKeyEvent* event) override;

 private:
  bool AskReplace(const std::string& text) override;
  void ShowMessage(svchubs::MessageIcon icon, const std::string& text) override;
  bool RunHubEntry(svchubs::HubEntryModel* entry) override;
  void FocusUserEdit() override;

  void SelectFromTree();
  void OnContextMenu(const QPoint& at);
  void AddItems(QTreeWidgetItem* parent, const svchubs::HubItem* item);

  svchubs::SoapHubsModel model_;
  QTreeWidget* tree_ = nullptr;
  QLineEdit* user_ = nullptr;
  QButtonGroup* access_ = nullptr;
  bool silentMode_ = false;
};

}  // namespace svchubsview
