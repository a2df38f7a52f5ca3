// The launcher entry of dialog 173: the request names the component's directory, the
// caller's lookup gives its agent object (or none), and the dialog's answer goes back.
#pragma once

#include <functional>
#include <string>

#include "svcbase/dialog_launchers.h"

namespace svcagents {
class CAgentObject;
}

namespace svcwhselectview {

using FindAgentObject = std::function<svcagents::CAgentObject*(const std::string& directory)>;

void SetWarehouseDbLauncher(svcbase::DialogLaunchers& launchers, FindAgentObject findAgent,
                            std::string logDirectory = "");

}  // namespace svcwhselectview
