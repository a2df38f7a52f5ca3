// Dialog 168, "Portava Interface Definitions", in the window: the portal server's network
// interfaces, added and edited through dialog 169, deleted, their URLs copied to the
// clipboard or opened in the browser, written into the portal server's ENV file on OK.
// The dialog's contents scroll when the window is made smaller than at opening.
#pragma once

#include "qgui/dialog.h"
#include "svccomponents/service_config_object.h"
#include "svcportalsettings/dialog_scrolling.h"
#include "svcportalsettings/portava_interfaces_model.h"

class QCloseEvent;
class QResizeEvent;
class QScrollArea;
class QShowEvent;

namespace qgui {
class ReportList;
}

namespace svcportalsettingsview {

inline constexpr int kPortavaInterfacesDialog = 168;
inline constexpr int kInterfaceList = 1420, kInformationList = 1436, kEditButton = 1424,
                     kAddButton = 1422, kDeleteButton = 1423, kCopyUrl1Button = 1431,
                     kCopyUrl2Button = 1434, kLaunchUrl1Button = 1433, kLaunchUrl2Button = 1435;

class InterfaceScrollArea;

// Runs dialog 168 modally for the portal server's component object (its ENV file is read
// at opening and written on OK); QDialog::Accepted after OK, QDialog::Rejected after
// Cancel. The command "Configure Portava Interfaces" opens it this way.
int RunPortavaInterfacesDialog(const svccomponents::CServiceConfigObject& portalServer,
                               QWidget* parent);

class CPortavaInterfacesDlg : public qgui::Dialog, private svcportalsettings::PortavaInterfacesUi {
 public:
  // The component is used, not owned, and outlives the dialog.
  explicit CPortavaInterfacesDlg(const svccomponents::CServiceConfigObject& portalServer,
                                 QWidget* parent = nullptr);

  qgui::ReportList* List() const { return list_; }
  QScrollArea* ScrollArea() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The system close does what OK does, the proxy question included.
  void closeEvent(QCloseEvent* event) override;

 private:
  // PortavaInterfacesUi
  bool DefineInterface(const svcsrvdialogs::InterfaceAddressMap& addresses,
                       svcportalsettings::InterfaceRow& fields) override;
  void ShowWarning(const svcagents::ProgramText& text) override;
  bool AskYesNo(const svcagents::ProgramText& text) override;

  void OnInitDialog();
  void ShowRows(int selected);
  int Selected() const;
  void CopyColumnToClipboard(int row, svcportalsettings::InterfaceColumn column);
  void LaunchColumn(svcportalsettings::InterfaceColumn column);

  svcportalsettings::CPortavaInterfacesModel model_;
  QWidget* contents_;
  qgui::ReportList* list_;
  InterfaceScrollArea* scroll_;
  svcportalsettings::OpeningSizes opening_;
  bool initialised_ = false;
};

}  // namespace svcportalsettingsview
