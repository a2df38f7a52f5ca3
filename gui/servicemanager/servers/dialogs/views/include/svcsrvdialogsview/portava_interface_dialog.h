// Dialog 169, "Define Portava Interface", in the window over its model: one named network
// interface of the portal server.
#pragma once

#include "qgui/dialog.h"
#include "svcsrvdialogs/portava_interface_model.h"

class QShowEvent;

namespace svcsrvdialogsview {

inline constexpr int kPortavaInterfaceDialog = 169;
inline constexpr int kInterfaceNameEdit = 1427, kInterfaceHostEdit = 1425,
                     kInterfacePortEdit = 1426, kProxyHostEdit = 1428, kProxyPortEdit = 1429,
                     kSslCheck = 1476, kInterfaceHelpList = 1436;

class CPortavaInterfaceDlg : public qgui::Dialog {
 public:
  // The map is used, not owned, and outlives the dialog.
  explicit CPortavaInterfaceDlg(const svcsrvdialogs::InterfaceAddressMap& addresses,
                                QWidget* parent = nullptr);

  // The texts, set before the dialog runs and read after OK.
  svcsrvdialogs::CPortavaInterfaceModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnInitDialog();
  bool CheckOk();

  svcsrvdialogs::CPortavaInterfaceModel model_;
  bool initialised_ = false;
};

}  // namespace svcsrvdialogsview
