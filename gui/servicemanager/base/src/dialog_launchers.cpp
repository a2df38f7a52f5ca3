#include "svcbase/dialog_launchers.h"

#include "svcbase/log.h"

namespace svcbase {

void DialogLaunchers::Set(int dialog, Launcher launcher) {
  if (launcher)
    launchers_[dialog] = std::move(launcher);
  else
    launchers_.erase(dialog);
}

bool DialogLaunchers::Has(int dialog) const { return launchers_.count(dialog) != 0; }

DialogAnswer DialogLaunchers::Run(int dialog, DialogRequest& request) const {
  auto found = launchers_.find(dialog);
  if (found == launchers_.end()) {
    LogWrite("Dialog " + std::to_string(dialog) + " not available yet\n");
    return DialogAnswer::kCancel;
  }
  return found->second(request);
}

bool RunClientNatDialog(const DialogLaunchers& launchers, QWidget* parent,
                        std::string& partitionFile, std::string& partitionName) {
  DialogRequest request;
  request.parent = parent;
  request.name = partitionFile;
  request.value = partitionName;
  if (launchers.Run(DialogLaunchers::kClientNatDialog, request) != DialogAnswer::kOk) return false;
  partitionFile = request.name;
  partitionName = request.value;
  return true;
}

}  // namespace svcbase
