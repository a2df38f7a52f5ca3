// One syslog datagram (RFC 3164 form) to a local datagram socket.
#pragma once

#include <string>

namespace qevt {

// severity: syslog severity 0-7; facility user. Best effort: false when not sent.
bool send_syslog(const std::string& socket_path, int severity, const std::string& tag, const std::string& text);

}  // namespace qevt
