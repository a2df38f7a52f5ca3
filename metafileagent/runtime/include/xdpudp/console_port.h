// The console I/O thread: the provider's console port (base + the type code), each
// command datagram handed to the console command server through the console control
// area, the busy reply "7 n" while a command runs and its status "99 " every 15 s.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

struct DP_Anchor;

// The thread's body; returns when the provider ends or its port could not be opened.
void QAVP_SockConsoleSupport(DP_Anchor* anchor);
// The console has no remote procedure call transport: traces and returns.
void QAVP_RPCConsoleSupport(DP_Anchor* anchor);

namespace xdpudp {

// Who may send console commands: loopback, and the addresses of QAVP_CONSOLE_ALLOW.
class ConsoleAllowList {
 public:
  // Numeric IPv4 and IPv6 addresses separated by blanks, commas or semicolons; others
  // are traced and left out.
  explicit ConsoleAllowList(const char* setting);
  bool Allows(const sockaddr_storage& sender) const;

 private:
  std::vector<in6_addr> addresses_;  // IPv4 ones mapped
};

// Seconds between the status reports of a running command, and the step of the wait for
// datagrams (the provider's end is seen within it).
inline constexpr int kConsoleStatusSeconds = 15;
inline constexpr int kConsoleWaitStepMs = 200;
// The busy reply and the status report.
std::string ConsoleBusyReply(int currentCommand);
std::string ConsoleStatusReply(int commandStatus);

}  // namespace xdpudp
