// Settings of the metafile server and its clients (the port is the socket provider's
// QAVP_META_SERVER_PORT, the line length the reader's QAVP_META_MAX_RECORD_SIZE).
#pragma once

#include "qfn/settings.h"

namespace qavengine::settings {

inline constexpr qfn::TextSetting kMetaTransport{
    "QAVP_META_TRANSPORT", "I", "first letter: I TCP/IP, R RPC (not served), else TCP/IP"};
inline constexpr qfn::IntSetting kMetaIoWait{"QAVP_META_IO_WAIT", 30, 1, 3600,
                                             "seconds a client waits for the server's answer"};

}  // namespace qavengine::settings
