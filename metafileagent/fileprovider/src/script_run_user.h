// The identity a script source's runs take: the user its metafile names, checked by the
// system's logon service, for an agent that runs as root.
#pragma once

#include <optional>
#include <string>

#include "qfn/spawn.h"

struct SourceEntry;

namespace xdpudp {

struct ScriptRunUser {
  bool wanted = false;                 // the source names a user and a password
  std::optional<qfn::SpawnUser> user;  // when wanted and accepted
  std::string refusal;                 // why not, for the trace (never the password)
};

// Deciphers a cipher-tagged password, checks the pair through ACF1_Login and looks the
// user's ids and groups up. The deciphered copy is cleared before the call returns.
ScriptRunUser ResolveScriptRunUser(const SourceEntry* source);

}  // namespace xdpudp
