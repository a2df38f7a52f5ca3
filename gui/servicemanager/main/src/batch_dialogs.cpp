// The dialog launchers' entries of the batch options, over the dialogs of their rooms.
#include "svcpanel/batch_dialogs.h"

#include <QDialog>
#include <functional>
#include <memory>

#include "svcagentconnview/agent_server_connection_dialog.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_password_cipher.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcagentsview/nat_settings_dialog.h"
#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svccomponentsview/multi_instance_dialog.h"
#include "svcconnectview/halvex_config_dialog.h"
#include "svcframe/cmd_line_help_dialog.h"
#include "svcmalvo/malvo_object.h"
#include "svcnatview/nat_dialog_launchers.h"
#include "svcportalcfgview/portava_connection_dialog.h"
#include "svcportalcfgview/small_dialogs.h"
#include "svcremoteview/non_res_connection_dialog.h"
#include "svcseedview/window_seed_ui.h"
#include "svcshell/batch_configure.h"
#include "svcsrvdialogsview/server_dialog_launchers.h"
#include "svcsupportview/support_location_dialog.h"
#include "svcwhselectview/warehouse_db_launcher.h"

namespace svcpanel {

namespace {

using svcbase::DialogAnswer;
using svcbase::DialogLaunchers;
using svcbase::DialogRequest;

DialogAnswer AnswerOf(QDialog& dialog) {
  return dialog.exec() == QDialog::Accepted ? DialogAnswer::kOk : DialogAnswer::kCancel;
}

// A request that lacks what its dialog edits is refused, logged.
DialogAnswer Refused(int dialog) {
  svcbase::LogWrite("Dialog " + std::to_string(dialog) + ": the request names nothing to edit\n");
  return DialogAnswer::kCancel;
}

// The first agent object of a directory's descriptors that picks accepts (any, without it),
// for the launchers that are handed a directory; the list lives until the next look-up.
std::function<svcagents::CAgentObject*(const std::string& directory)> AgentOfDirectory(
    std::function<bool(const svccomponents::CServiceConfigObject&)> picks) {
  auto held = std::make_shared<std::unique_ptr<svccomponents::CServiceConfigArray>>();
  return [held, picks = std::move(picks)](const std::string& directory) {
    *held = std::make_unique<svccomponents::CServiceConfigArray>(svcshell::ProgramConstructors());
    if (!directory.empty()) (*held)->BuildArray(directory, false, true);
    for (size_t i = 0; i < (*held)->size(); ++i) {
      auto* agent = dynamic_cast<svcagents::CAgentObject*>(&(**held)[i]);
      if (agent != nullptr && (!picks || picks(*agent))) return agent;
    }
    return static_cast<svcagents::CAgentObject*>(nullptr);
  };
}

}  // namespace

void FillBatchDialogLaunchers(svcbase::CQvrConfigApp& app) {
  DialogLaunchers& launchers = app.dialogs;
  const bool* silent = &app.silentMode;
  svcframe::SetCmdLineHelpLauncher(launchers);
  svcremoteview::SetNonResConnectionLauncher(launchers, app.silentMode);
  svcportalcfgview::SetPortavaConnectionLauncher(
      launchers, AgentOfDirectory([](const svccomponents::CServiceConfigObject& component) {
        return svccomponents::SameText(component.GetProductCode(), "QPS");
      }));
  // The dialogs those open in turn.
  svcsrvdialogsview::SetServerDialogLaunchers(launchers);
  svcnatview::SetClientNatLauncher(launchers);
  svcportalcfgview::SetSmallDialogLaunchers(launchers);
  svcagentsview::FillAgentDialogLaunchers(launchers, app.silentMode);
  svcwhselectview::SetWarehouseDbLauncher(launchers, AgentOfDirectory(nullptr));
  launchers.Set(DialogLaunchers::kAgentServerConnectionDialog, [&launchers,
                                                                silent](DialogRequest& request) {
    auto* settings = dynamic_cast<svcagents::CAgentConfigSettings*>(request.settings);
    if (settings == nullptr) return Refused(131);
    const svcagentsview::NatSettingsHandlers nat = svcnatview::MakeNatSettingsHandlers(launchers);
    svcagentconnview::CAgentConnectionDlg dialog(request.mode == 1, request.value, *settings, false,
                                                 request.modeValue == 1, launchers, nat, *silent);
    return AnswerOf(dialog);
  });
  launchers.Set(DialogLaunchers::kHalvexConfigDialog, [&launchers, silent](DialogRequest& request) {
    auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(request.component);
    if (request.malvoSettings == nullptr || server == nullptr) return Refused(121);
    svcagents::AgentPasswordCipher cipher;
    svcconnectview::CHalvexConfigDlg dialog(*request.malvoSettings,
                                            svcconnect::HalvexConfigInputs::FromServer(*server),
                                            cipher, launchers, *silent);
    return AnswerOf(dialog);
  });
  launchers.Set(DialogLaunchers::kSupportLocationDialog, [](DialogRequest& request) {
    svcsupportview::CSupportLocationDlg dialog(request.mode == 1,
                                               QString::fromStdString(request.value));
    const DialogAnswer answer = AnswerOf(dialog);
    request.mode = dialog.OnThisComputer() ? 1 : 0;
    // The location dialog's data choice is fixed: the monitoring server's definitions.
    request.modeValue = 1;
    return answer;
  });
  launchers.Set(DialogLaunchers::kMultiInstanceDialog, [](DialogRequest& request) {
    svccomponentsview::CMultiInstanceDlg dialog(request.name);
    const DialogAnswer answer = AnswerOf(dialog);
    if (answer == DialogAnswer::kOk) request.lines = dialog.Result();
    return answer;
  });
}

std::shared_ptr<svcseed::SeedUi> WindowSeedUi() {
  return std::make_shared<svcseedview::WindowSeedUi>();
}

}  // namespace svcpanel
