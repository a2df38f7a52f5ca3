// The texts the monitoring server's configuration is written with: the transport text, the
// site text of its own protocols, the standby text, and the check of the settings that
// would change a file's structure.
#pragma once

#include <string>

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

// The key of the first setting that would change the files' structure, 0 when none does.
unsigned RefusedServerSetting(const svcbase::CMalvoConfigSettings& settings);

}  // namespace svcmalvo
