// The portal server's reconfiguration script, run when the hub monitoring server's address
// of an existing portal configuration moves: "reconfigure.bat" of the portal server's
// install directory with the old and the new host and port as four words, and the two
// marker files that tell whether the portal data of the old server was kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qfn/settings.h"

namespace svcportal {

inline constexpr qfn::IntSetting kReconfigureTimeout{
    "SVCPANEL_RECONFIGURE_TIMEOUT", 1800, 1, 86400,
    "seconds the portal server's reconfiguration script may run before its process group is "
    "ended"};

inline constexpr char kReconfigureScript[] = "reconfigure.bat";

struct ServerAddress {
  std::string host;
  std::string port;
};

struct AddressChange {
  ServerAddress from;
  ServerAddress to;
};

// A host name of letters, digits and inner hyphens in dot-separated labels of at most 63
// characters (253 in all), or an IPv4 or IPv6 address.
bool IsHostNameOrAddress(std::string_view text);
// One port: decimal digits only, at least one.
bool IsPortDigits(std::string_view text);
// Both hosts and both ports fit: only then do they become the script's words.
bool IsScriptableChange(const AddressChange& change);

// Starts the script in the install directory from its argument vector (no command
// interpreter), in a session of its own, and waits for it at most kReconfigureTimeout:
// then its process group is ended. Its exit code (-1 when the deadline ended it), or the
// system's error number when it could not start.
int32_t RunReconfigureScript(const std::string& portalDirectory, const AddressChange& change);

// Whether the script exported the old server's portal data: "sqllib/migrate-export-done"
// and "Malvo/<old host>_<old port>/saveexport.sql" both exist in the install directory.
bool CustomDataKept(const std::string& portalDirectory, const ServerAddress& from);

// "Reconfiguration successful." or the text that the old server's custom data is lost.
std::string ReconfigureResultText(bool kept, const ServerAddress& from);

}  // namespace svcportal
