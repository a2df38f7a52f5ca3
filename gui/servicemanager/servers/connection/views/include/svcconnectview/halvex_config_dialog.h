// Dialog 121, "Sarvik Enterprise Monitoring Server Configuration", in the window over its
// model: the type radios, the options, the server's name, the protocol lists and the
// hot-standby lists. OK leads through dialog 181, the connection dialog of the type and
// the event-server dialog 170 (through the dialog launchers).
#pragma once

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/password_cipher.h"
#include "svcconnect/halvex_config_model.h"

class QShowEvent;

namespace svcconnectview {

inline constexpr int kHalvexConfigDialog = 121;
inline constexpr int kEventServerDialog = 170;

class CHalvexConfigDlg : public qgui::Dialog, private svcconnect::HalvexConfigUi {
 public:
  // The map, cipher and launchers are used, not owned, and outlive the dialog.
  CHalvexConfigDlg(svcbase::CMalvoConfigSettings& settings, svcconnect::HalvexConfigInputs inputs,
                   svcbase::PasswordCipher& cipher, const svcbase::DialogLaunchers& launchers,
                   bool silentMode, QWidget* parent = nullptr);

  svcconnect::CHalvexConfigModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // HalvexConfigUi
  void ShowTypeChangeRefused(const std::string& text) override;
  void ShowTooLong(size_t limit) override;
  bool RunLdapSettings() override;
  bool RunConnection(int dialog) override;
  bool RunEventServer() override;

  void ShowState();
  void OnProtocolControl();

  svcconnect::CHalvexConfigModel model_;
  svcbase::CMalvoConfigSettings& settings_;
  svcbase::PasswordCipher& cipher_;
  const svcbase::DialogLaunchers& launchers_;
  bool silentMode_;
  bool initialised_ = false;
  bool showing_ = false;
};

}  // namespace svcconnectview
