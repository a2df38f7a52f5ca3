// The files the engine reads as its own configuration: the hub list file and its backup,
// the global site list, the attribute files and the HTTP server's configuration file. A
// method that writes files writes one of them only for local administration, the rule
// addhub and delhub keep for the hub list.
#pragma once

#include <string>

namespace wsql {

// Whether resolved (an absolute path with its links resolved) names one of the engine's
// own files, or an attribute file the engine would read at its next start.
bool IsEngineOwnFile(const std::string& resolved);

}  // namespace wsql
