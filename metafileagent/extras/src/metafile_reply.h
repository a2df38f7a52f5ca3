// The metafile server's answer text for a work entry, apart from its send.
#pragma once

#include <optional>
#include <string>

#include "qavengine/metafile_server.h"

namespace qavengine {

// The answer for the entry's records, which it empties; none when its storage could not
// be had (traced, and provider log message 51 sent).
std::optional<std::string> MetaFileReplyText(DP_Anchor* anchor, MetaServerWorkEntry* entry);

}  // namespace qavengine
