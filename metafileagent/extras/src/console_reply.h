// The datagrams of a console reply: the reply code and a blank, then the reply text; a
// SHOW text cut at each "@" into datagrams of their own, the last one's show code 3.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

struct DP_Anchor;

namespace qavengine {

// Bytes of a UDP datagram over IPv4 at most.
inline constexpr size_t kLargestDatagram = 65507;

std::vector<std::string> ConsoleReplyDatagrams(int code, const std::string& replyText,
                                               const char* showText);

// The list text cut after the last whole entry (";"-ended) that fits in limit bytes.
std::string CutToWholeEntries(const std::string& list, size_t limit);

}  // namespace qavengine

namespace qavengine {

// The service's own handles of the console port's sockets (duplicates of the I/O
// thread's), so that a reply never goes to a handle the thread closed at the provider's
// end and the system gave to something else.
class ConsoleReplySockets {
 public:
  ConsoleReplySockets() = default;
  ~ConsoleReplySockets();
  ConsoleReplySockets(const ConsoleReplySockets&) = delete;
  ConsoleReplySockets& operator=(const ConsoleReplySockets&) = delete;
  // Duplicates the area's open sockets.
  void Take(int socket4, int socket6);
  int For(int family) const { return family == AF_INET6 ? v6_ : v4_; }

 private:
  int v4_ = -1;
  int v6_ = -1;
};

}  // namespace qavengine

// Sends the reply of the command in progress to the client of the communication area,
// from the console port: the code and a blank (written at the start of the command
// buffer), then the reply text, or the SHOW text's datagrams.
void QAVP_SendConsoleReply(DP_Anchor* anchor, const qavengine::ConsoleReplySockets& sockets,
                           char* commandBuffer, int code, const char* replyText,
                           const char* showText);
