// The API client's number settings, one table (name, default, range, meaning), read from
// the calling program's environment. A text that is no number in its range is refused
// with one verbose line and the default used; an empty value counts as unset.
#pragma once

#include "qfn/settings.h"

namespace qavclient {

struct Anchor;

inline constexpr qfn::IntSetting kServerPortSetting{"QAVP_API_DPAPI_PORT", 7600, 1, 65535,
                                                    "port of the API data provider's server"};
inline constexpr qfn::IntSetting kRequestWaitSetting{"QAVP_API_REQUEST_WAIT", 30, 1, 86400,
                                                     "seconds a request waits for its reply"};
inline constexpr qfn::IntSetting kConsoleCommandWaitSetting{
    "QAVP_CONSOLE_COMMAND_WAIT", 30, 1, 86400,
    "seconds a console command waits for its reply (four times as long for REFRESH)"};
inline constexpr qfn::IntSetting kConsolePortSetting{"QAVP_DPCONSOLE_PORT", 7700, 1, 65535,
                                                     "the console port tried first"};

// The setting's value for the anchor's process. A refusal is written to the anchor's
// verbose output once for each text refused, however often the setting is read.
int read_setting(Anchor& anchor, const qfn::IntSetting& setting);

}  // namespace qavclient
