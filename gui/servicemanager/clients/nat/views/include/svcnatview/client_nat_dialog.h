// Dialog 172, "NAT Settings", of the monitoring server's and the portal server's
// configuration: the partition file and the partition name, edited for the caller's two
// texts, which change only on OK. "Modify..." opens the partition file dialog 143 on the
// path as typed; "Edit File..." opens it in the system text editor.
#pragma once

#include <string>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svcnat/nat_settings_model.h"

class QShowEvent;

namespace svcnatview {

inline constexpr int kClientNatDialog = svcbase::DialogLaunchers::kClientNatDialog;
inline constexpr int kClientPartitionFileLabel = 1207;
inline constexpr int kClientPartitionFile = 1210;
inline constexpr int kClientModify = 1257;
inline constexpr int kClientEditFile = 1261;
inline constexpr int kClientPartitionNameLabel = 1258;
inline constexpr int kClientPartitionName = 1259;

class CClientNatDlg : public qgui::Dialog {
 public:
  // The texts and the launchers (dialog 143 opens 144 through them) are the caller's, used,
  // not owned, and outlive the dialog.
  CClientNatDlg(std::string& partitionFile, std::string& partitionName,
                const svcbase::DialogLaunchers& launchers, QWidget* parent = nullptr);

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnModify();
  void OnEditFile();

  svcnat::NatSettingsModel model_;
  const svcbase::DialogLaunchers& launchers_;
  bool initialised_ = false;
};

}  // namespace svcnatview
