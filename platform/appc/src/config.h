// The stand-in's settings and its configuration file of local logical units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wappc {

struct LocalLu {
  std::string alias;      // at most 8 characters
  std::string qualified;  // NETID.LUNAME, each part 1 to 8 characters
};

// Lines "alias NETID.LUNAME"; blank lines and lines starting with '#' are skipped, as are
// lines that do not fit (traced).
std::vector<LocalLu> ParseLocalLus(const std::string& text);
// QAPPC_CONFIG's units; none when it is unset or cannot be read as a regular file.
std::vector<LocalLu> ReadLocalLus();

// QAPPC_DIR, else $XDG_RUNTIME_DIR/qappc; empty when neither can be formed.
std::string SocketDirectory();
// Seconds a frame begun may take to complete, and inbound conversations a program may
// leave unclaimed.
int FrameTimeoutSeconds();
int MaxInbound();

// Creates the directory (mode 0700) if missing; true when it is a directory of the
// calling user with no access for anyone else. Refusals are traced.
bool CheckSocketDirectory(const std::string& path);

}  // namespace wappc
