// Dialog 137 in the window: the name of a monitoring server on another machine with
// "Uppercase" and "What's this? ..." (dialog 148 with the help text of the user's locale),
// and the protocol radios; OK opens that server's connection dialog 145.
#pragma once

#include <QString>
#include <string>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"
#include "svcremote/non_res_connection_model.h"

class QShowEvent;

namespace svcremoteview {

inline constexpr int kNonResConnectionDialog = 137;
inline constexpr int kServerNameEdit = 1269;
inline constexpr int kWhatsThisButton = 1350;
inline constexpr int kUppercaseCheck = 1407;
inline constexpr int kProtocolRadios[4] = {1270, 1271, 1272, 1274};

class CNonResConnectionDlg : public qgui::Dialog, private svcremote::NonResConnectionUi {
 public:
  // The map and the launchers (dialog 145's) are used, not owned, and outlive the dialog.
  CNonResConnectionDlg(const std::string& helpDirectory, svcbase::CMalvoConfigSettings& settings,
                       const svcbase::DialogLaunchers& launchers, bool silentMode,
                       QWidget* parent = nullptr);

  svcremote::CNonResConnectionModel& Model() { return model_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  // NonResConnectionUi
  void ShowWarning(const std::string& text) override;
  void FocusUppercase() override;
  bool RunNonResHalvexDialog(svcbase::CMalvoConfigSettings& settings) override;

  void OnWhatsThis();

  svcremote::CNonResConnectionModel model_;
  const svcbase::DialogLaunchers& launchers_;
  bool silentMode_;
  bool initialised_ = false;
};

// Fills the launchers' entry of dialog 137 (request: malvoSettings and name, see
// svcbase::DialogRequest); dialog 145 opens through the same launchers. Asked for from a
// thread other than the GUI thread (the service worker's seeding for a server on another
// machine), the dialog runs on the GUI thread, which the caller waits for. A request
// without a map logs and answers Cancel.
void SetNonResConnectionLauncher(svcbase::DialogLaunchers& launchers, bool silentMode);

}  // namespace svcremoteview
