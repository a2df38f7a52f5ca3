// Dialog 129 over its model: the interface list, OK and "Remove", each followed by the
// reboot dialog through the dialog launchers.
#pragma once

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svccomponents/set_network_model.h"

namespace svccomponentsview {

class CSetNetworkDlg : public qgui::Dialog {
 public:
  CSetNetworkDlg(svccomponents::CSetNetworkModel& model, const svcbase::DialogLaunchers& launchers,
                 bool silentMode, QWidget* parent = nullptr);

 protected:
  void DoDataExchange(bool save) override;

 private:
  void OnRemove();

  svccomponents::CSetNetworkModel& model_;
  const svcbase::DialogLaunchers& launchers_;
  QString field_;
};

}  // namespace svccomponentsview
