#include "svcframe/reboot_dialog.h"

namespace svcframe {

void ShowRebootDialog(const svcbase::DialogLaunchers& launchers,
                      const std::vector<std::string>& reasons) {
  svcbase::DialogRequest request;
  request.lines = reasons;
  launchers.Run(svcbase::DialogLaunchers::kRebootDialog, request);
}

}  // namespace svcframe
