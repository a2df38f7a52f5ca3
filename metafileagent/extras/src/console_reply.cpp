// Console replies: one datagram each, sent once; a failed send is traced, not repeated.
#include "console_reply.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extras_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_commands.h"

namespace {

// Turns the outcome of a console command into datagrams and sends them to the client.
// ConsoleReplyDatagrams builds the list from a code and either a reply text or a SHOW text, and
// QAVP_SendConsoleReply sends it in order to the address kept in the anchor's pCCA area.
// ConsoleReplySockets picks the handle by address family; Take has to run before a send, or the
// handle is -1 and the failure is traced as EBADF. CutToWholeEntries stands apart from the send
// path and shortens a list text.
RAS1_EPB reply_trace = {"console_reply", __FILE__, "QAVENGINE", 0, 0};

}  // namespace

namespace qavengine {

std::vector<std::string> ConsoleReplyDatagrams(int code, const std::string& replyText,
                                               const char* showText) {
  std::string head = std::to_string(code) + " ";
  if (showText == nullptr) return {head + replyText};
  std::vector<std::string> datagrams;
  std::string text = showText;
  size_t at = 0;
  for (;;) {
    size_t mark = text.find('@', at);
    datagrams.push_back(text.substr(at, mark == std::string::npos ? std::string::npos : mark - at));
    if (mark == std::string::npos) break;
    at = mark + 1;
  }
  // With code 0, "0ab@0cd" becomes "0 0ab" and "3cd". A SHOW text without "@" keeps its leading 0,
  // and the mark is set before the reply code goes in front of the first piece.
  if (datagrams.size() > 1 && !datagrams.back().empty() && datagrams.back()[0] == '0')
    datagrams.back()[0] = '3';
  datagrams.front() = head + datagrams.front();
  return datagrams;
}

std::string CutToWholeEntries(const std::string& list, size_t limit) {
  if (list.size() <= limit) return list;
  // The search starts at limit - 1 so that the ";" itself still fits: "a;bb;c" gives "a;" for
  // limit 4 and "a;bb;" for limit 5.
  size_t end = list.rfind(';', limit == 0 ? 0 : limit - 1);
  return end == std::string::npos ? std::string() : list.substr(0, end + 1);
}

}  // namespace qavengine

namespace qavengine {

ConsoleReplySockets::~ConsoleReplySockets() {
  if (v4_ >= 0) close(v4_);
  if (v6_ >= 0) close(v6_);
}

void ConsoleReplySockets::Take(int socket4, int socket6) {
  // The duplicate gets a number of 3 or above, clear of the standard streams, and closes on exec.
  // A handle already taken is kept, so a second call fills only what is still -1.
  if (socket4 > 0 && v4_ < 0) v4_ = fcntl(socket4, F_DUPFD_CLOEXEC, 3);
  if (socket6 > 0 && v6_ < 0) v6_ = fcntl(socket6, F_DUPFD_CLOEXEC, 3);
}

}  // namespace qavengine

void QAVP_SendConsoleReply(DP_Anchor* anchor, const qavengine::ConsoleReplySockets& sockets,
                           char* commandBuffer, int code, const char* replyText,
                           const char* showText) {
  ConsoleControlArea* area =
      anchor != nullptr ? static_cast<ConsoleControlArea*>(anchor->pCCA) : nullptr;
  if (area == nullptr) return;
  if (commandBuffer != nullptr) {
    // The buffer gets the code's last two decimal digits, the datagrams the whole code: 104 is
    // written as "4 " here and sent as "104 ". The copied NUL ends the buffer's text there.
    std::string head = std::to_string(code % 100) + " ";
    memcpy(commandBuffer, head.c_str(), head.size() + 1);
  }
  const sockaddr_in6& client = area->ClientAddress;
  if (client.sin6_family != AF_INET && client.sin6_family != AF_INET6) {
    // A command of a take-action request: its caller reads the status.
    QAVENGINE_DETAIL(reply_trace, "Console command of no client: reply %d not sent\n", code);
    return;
  }
  int fd = sockets.For(client.sin6_family);
  socklen_t length = client.sin6_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  for (const std::string& datagram :
       qavengine::ConsoleReplyDatagrams(code, replyText != nullptr ? replyText : "", showText)) {
    ssize_t sent = fd >= 0 ? sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&client), length)
                           : -1;
    if (sent < 0) {
      // errno is read before the trace call can change it. The loop goes on after a failure, so
      // later datagrams are still tried.
      int error = fd >= 0 ? errno : EBADF;
      QAVENGINE_ERROR(reply_trace, "### sendto rc %d, errno %d, %s[%d]\n", static_cast<int>(sent),
                      error, strerror(error), static_cast<int>(datagram.size()));
    }
  }
}
