// The reboot dialog of a configuration that needs the computer restarted, shown without a
// parent through the program's dialog launchers; the services view's member of the same
// name calls it.
#pragma once

#include <string>
#include <vector>

#include "svcbase/dialog_launchers.h"

namespace svcframe {

// Shows dialog 135 modally with the reasons; its answer is not used.
void ShowRebootDialog(const svcbase::DialogLaunchers& launchers,
                      const std::vector<std::string>& reasons);

}  // namespace svcframe
