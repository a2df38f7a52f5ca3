/*
 * Maps dialog numbers to functions that build a dialog from a DialogRequest, run it modally and
 * report kOk or kCancel. The event server and override functions copy results back into the
 * request only after OK, so a cancel leaves it unchanged. The product environment entry instead
 * hands the request's own name and value vectors to the dialog.
 */
#include "svcsrvdialogsview/server_dialog_launchers.h"

#include "svcbase/config_app.h"
#include "svcsrvdialogsview/event_server_dialog.h"
#include "svcsrvdialogsview/override_variable_dialog.h"
#include "svcsrvdialogsview/product_env_dialog.h"

namespace svcsrvdialogsview {

namespace {

constexpr unsigned kLocationSetting = 47, kPortSetting = 48;

svcbase::DialogAnswer Answer(int result) {
  return result == QDialog::Accepted ? svcbase::DialogAnswer::kOk : svcbase::DialogAnswer::kCancel;
}

svcbase::DialogAnswer RunEventServer(svcbase::DialogRequest& request) {
  // The dialog edits this local object, with the location and the port under separate keys, and
  // never sees the request's strings.
  svcbase::CMalvoConfigSettings settings;
  settings.SetValue(kLocationSetting, request.name);
  settings.SetValue(kPortSetting, request.value);
  CEventServerDlg dialog(settings, svcbase::TheConfigApp().silentMode, request.parent);
  svcbase::DialogAnswer answer = Answer(dialog.exec());
  if (answer == svcbase::DialogAnswer::kOk) {
    request.name = settings.GetValue(kLocationSetting);
    request.value = settings.GetValue(kPortSetting);
  }
  return answer;
}

svcbase::DialogAnswer RunOverrideVariable(svcbase::DialogRequest& request) {
  svcsrvdialogs::VariableMap variables;
  // A name without a matching value gets an empty one: names {"A", "B"} with values {"x"} give B
  // the value "".
  for (size_t i = 0; i < request.names.size(); ++i)
    variables.emplace(request.names[i], i < request.values.size() ? request.values[i] : "");
  // Mode 1 opens the dialog for adding; every other mode opens it for editing.
  COverrideVariableDlg dialog(request.mode == 1, variables, request.parent);
  dialog.Model().name = request.name;
  dialog.Model().value = request.value;
  svcbase::DialogAnswer answer = Answer(dialog.exec());
  if (answer == svcbase::DialogAnswer::kOk) {
    request.name = dialog.Model().name;
    request.value = dialog.Model().value;
  }
  return answer;
}

}  // namespace

void SetServerDialogLaunchers(svcbase::DialogLaunchers& launchers) {
  launchers.Set(kEventServerDialog, RunEventServer);
  launchers.Set(kOverrideVariableDialog, RunOverrideVariable);
  launchers.Set(svcbase::DialogLaunchers::kProductEnvironmentDialog,
                [](svcbase::DialogRequest& request) {
                  CProductEnvDlg dialog(request.lines, request.texts, request.names, request.values,
                                        request.parent);
                  return Answer(dialog.exec());
                });
}

}  // namespace svcsrvdialogsview
