// The texts the monitoring server's configuration is written with: the transport text, the
// site text of its own protocols, the standby text, and the check of the settings that
// would change a file's structure.
#pragma once

#include <optional>
#include <string>

#include "svcagents/setting_rules.h"
#include "svcbase/malvo_config_settings.h"

namespace svcmalvo {

// The derived values of a settings map.
struct ServerPlan {
  std::string type;
  bool soap = false;
  bool audit = false;
  bool events = false;
  bool emitterDisabled = false;
  bool hotStandby = false;
  bool validate = false;
  bool sna = false;  // a protocol slot is "SNA"
};
ServerPlan MakeServerPlan(const svcbase::CMalvoConfigSettings& settings);

// The transport variable's value T.
std::string ServerTransportText(const svcbase::CMalvoConfigSettings& settings, bool soap);
// The site entries of the server's own protocols, ";"-separated.
std::string ServerSiteText(const svcbase::CMalvoConfigSettings& settings);
// The standby text M: empty unless hot standby is on for a type exactly "HUB" or "REMOTE".
std::string StandbySiteText(const svcbase::CMalvoConfigSettings& settings);

// The first setting that would change the structure of a file the server's configuration
// writes (svcagents/setting_rules.h): any value that is not one line, a host or SNA name
// holding a separator of the site list, a port that is not one port, an IP.UDP port
// setting that is not ports and pools, a server name with a blank. None when all fit.
std::optional<svcagents::RefusedValue> RefusedServerSetting(
    const svcbase::CMalvoConfigSettings& settings);

}  // namespace svcmalvo
