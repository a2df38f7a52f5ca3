// The console I/O thread on the provider's console port.
#include "xdpudp/console_port.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "console_sender.h"
#include "qbscore/qbsms.h"
#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/local_host.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_environment.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"

namespace {

RAS1_EPB port_trace = {"console_port", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPackagedSolutionIndex = 0;
constexpr int kPortOffsetIndex = 22;
constexpr int kEnableConsoleIndex = 34;
constexpr int kAlreadyRunningMessage = 89;
constexpr int kPingCommandPauseMs = 100;
constexpr int kCommandPauseMs = 500;
// Datagrams read in one wake-up at most; the rest wait for the next.
constexpr int kDrainPerWake = 1024;
// The status of a command refused for its sender: not run, as an unknown command.
constexpr int kRefusedStatus = 1;

// The port's clock: the steady clock, ahead by what a test moved it on.
std::chrono::steady_clock::time_point Now(const ConsoleControlArea* area) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(area->ClockAheadMs);
}

int CommandIndex(std::string word) { return QAVP_ValidateConsoleCommand(word.data()); }

// The port's sockets, closed at the end of the thread.
class ConsoleSockets {
 public:
  ~ConsoleSockets() {
    for (int fd : {v4, v6, pingV4, pingV6})
      if (fd > 0) close(fd);
    for (int fd : extra)
      if (fd > 0) close(fd);
  }
  int v4 = -1;
  int v6 = -1;
  int pingV4 = -1;  // the API ping sockets of an ASFS provider
  int pingV6 = -1;
  std::vector<int> extra;
};

bool IsLoopback(const sockaddr_storage& sender) {
  if (sender.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&sender);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sender.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sender);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

in6_addr Mapped(const sockaddr_storage& sender) {
  in6_addr address{};
  if (sender.ss_family == AF_INET) {
    address.s6_addr[10] = 0xff;
    address.s6_addr[11] = 0xff;
    memcpy(&address.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(&sender)->sin_addr, 4);
  } else {
    address = reinterpret_cast<const sockaddr_in6*>(&sender)->sin6_addr;
  }
  return address;
}

std::string AddressText(const sockaddr_storage& sender) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (sender.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&sender)->sin_addr, text, sizeof text);
  else if (sender.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&sender)->sin6_addr, text,
              sizeof text);
  return text;
}

void SignalArea(ConsoleControlArea* area) {
  qth::pthread_mutex_lock(&area->CCAmutex);
  qth::pthread_cond_signal(&area->CCAcondition);
  qth::pthread_mutex_unlock(&area->CCAmutex);
}

void SendText(int fd, const std::string& text, const sockaddr* to, socklen_t length) {
  if (fd <= 0) return;
  if (sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, to, length) < 0)
    RUNTIME_ERROR(port_trace, "***** Console reply to port not sent, errno %d\n", errno);
}

// The socket for a reply to the address: IPv6 for an IPv6 address, else IPv4.
void Answer(const ConsoleSockets& sockets, const sockaddr_storage& to, const std::string& text) {
  if (to.ss_family == AF_INET6)
    SendText(sockets.v6 > 0 ? sockets.v6 : sockets.pingV6, text,
             reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in6));
  else if (to.ss_family == AF_INET)
    SendText(sockets.v4 > 0 ? sockets.v4 : sockets.pingV4, text,
             reinterpret_cast<const sockaddr*>(&to), sizeof(sockaddr_in));
}

int OpenPort(int family, int port, bool any, int* error) {
  sockaddr_in6 local{};
  // Without address reuse, so that a second provider of the type sees the port taken.
  return QAV0_OpenLocalSocket(family, SOCK_DGRAM, htons(static_cast<uint16_t>(port)),
                              reinterpret_cast<sockaddr*>(&local), 1, error, any ? 1 : 0);
}

// Step 3: the console port (and an ASFS provider's ports of the other types); false when
// the console port could not be opened.
bool OpenConsole(DP_Anchor* anchor, ConsoleControlArea* area, int port, bool any,
                 ConsoleSockets& sockets) {
  int error = 0;
  sockets.v4 = OpenPort(AF_INET, port, any, &error);
  if (sockets.v4 < 0) {
    std::string portText = std::to_string(port);
    std::string errorText = std::to_string(error);
    if (error == EADDRINUSE) {
      RUNTIME_ERROR(port_trace,
                    "***** Same type DP <%s> already running on this system, ZJ startup cannot "
                    "continue, errno: %d\n",
                    anchor->DPtypeName, error);
      RUNTIME_ERROR(port_trace,
                    "Use QAVP_DPCONSOLE_PORT environment variable to change default console port "
                    "%d, or start alternate ZJ instance\n",
                    port);
      qbsmswm("QAV0211E", 3, portText.c_str(), errorText.c_str(), anchor->DPtypeName);
      QAVP_DisplayValidationMessage(kAlreadyRunningMessage, nullptr);
    } else {
      RUNTIME_ERROR(port_trace,
                    "***** %s DP console port %d unavailable, ZJ startup cannot continue, "
                    "errno: %d\n",
                    anchor->DPtypeName, port, error);
      qbsmswm("QAV0212E", 3, anchor->DPtypeName, portText.c_str(), errorText.c_str());
    }
    area->ConsoleSocket4 = 0;
    area->ConsoleSocket6 = 0;
    return false;
  }
  int v6Error = 0;
  // IPv6 where the system has it; the IPv4 socket serves alone otherwise.
  sockets.v6 = any ? OpenPort(AF_INET6, port, any, &v6Error) : -1;
  RUNTIME_ERROR(port_trace, "Opened %s DP console port %d\n", anchor->DPtypeName, port);
  area->ConsolePort = htons(static_cast<uint16_t>(port));
  area->ConsoleSocket4 = sockets.v4;
  area->ConsoleSocket6 = sockets.v6 > 0 ? sockets.v6 : 0;
  area->ConsoleThreadID = BSS1_ThreadID();
  area->ConsoleBufferLength = kConsoleBufferLength;
  if (anchor->DPtype != QAVP_DP_ASFS) return true;
  int base = port - QAVP_DP_ASFS;
  struct Extra {
    int type;
    const char* word;
    const char* failure;
  } extras[] = {
      {QAVP_DP_APIS, "APIS", "***** Socket open failed for temporary APIS DP port %d, errno: %d\n"},
      {QAVP_DP_SOCK, "Socket",
       "***** Socket open failed for temporary SOCK DP port %d, errno: %d\n"},
      {QAVP_DP_FILE, "File", "***** Socket open failed for temporary FILE DP port %d, errno: %d\n"},
      {QAVP_DP_SCRP, "Script",
       "***** Socket open failed for temporary Script DP port %d, errno: %d\n"},
  };
  for (const Extra& extra : extras) {
    int extraPort = base + extra.type;
    int extraError = 0;
    int fd = OpenPort(AF_INET, extraPort, any, &extraError);
    if (fd < 0) {
      RUNTIME_ERROR(port_trace, extra.failure, extraPort, extraError);
      continue;
    }
    std::string portText = std::to_string(extraPort);
    qbsmswm("QAV0210I", 2, extra.word, portText.c_str());
    if (extra.type == QAVP_DP_APIS) {
      sockets.pingV4 = fd;
      sockets.pingV6 = any ? OpenPort(AF_INET6, extraPort, any, &extraError) : -1;
    } else {
      sockets.extra.push_back(fd);
    }
  }
  return true;
}

// Hands the datagram to the console command server.
void HandOver(DP_Anchor* anchor, ConsoleControlArea* area, char** buffer, int origType,
              const sockaddr_storage& sender) {
  qth::pthread_mutex_lock(&area->CCAmutex);
  area->CommandStatus = kConsoleCommandPending;
  area->OrigType = origType;
  // The server takes each buffer out of the area; one still there was never taken.
  QAV0_FreeStorage(&area->ConsoleBuffer);
  area->ConsoleBuffer = *buffer;
  memset(&area->ClientAddress, 0, sizeof(area->ClientAddress));
  memcpy(&area->ClientAddress, &sender,
         sender.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  area->ConsoleBufferLength = kConsoleBufferLength;
  qth::pthread_cond_signal(&area->CCAcondition);
  qth::pthread_mutex_unlock(&area->CCAmutex);
  *buffer = nullptr;
  (void)anchor;
}

struct Source {
  int fd;
  int origType;
};

// Reads what the ready sockets hold (up to a bound): each datagram is dropped, answered
// busy or refused, or waits for its sender's turn.
void ReadWaiting(std::vector<pollfd>& fds, const std::vector<Source>& sources, char* buffer,
                 int32_t bufferSize, ConsoleControlArea* area, const ConsoleSockets& sockets,
                 const xdpudp::ConsoleAllowList& allowed, xdpudp::ConsoleTurns& turns) {
  int read = 0;
  for (size_t i = 0; i < fds.size(); ++i) {
    if ((fds[i].revents & POLLIN) == 0) continue;
    while (read < kDrainPerWake) {
      sockaddr_storage sender{};
      socklen_t senderLength = sizeof sender;
      memset(buffer, 0, static_cast<size_t>(bufferSize));
      ssize_t got =
          recvfrom(fds[i].fd, buffer, static_cast<size_t>(bufferSize), MSG_TRUNC | MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      ++read;
      // An empty datagram cancels the pending command: only from a sender that may.
      if (got == 0 && !allowed.Allows(sender)) continue;
      if (got <= 0) {
        area->CommandStatus = 14;
        RUNTIME_ERROR(port_trace,
                      "no data received, current status %d, rc %d, errno %d, console command may "
                      "have been cancelled\n",
                      static_cast<int>(area->CommandStatus), static_cast<int>(got),
                      got < 0 ? errno : 0);
        continue;
      }
      if (!allowed.Allows(sender)) {
        RUNTIME_ERROR(port_trace, "***** Console command from %s not allowed, dropped\n",
                      AddressText(sender).c_str());
        continue;
      }
      if (got > kConsoleBufferLength) {
        RUNTIME_ERROR(port_trace,
                      "***** Console command of %d bytes from %s longer than %d, dropped\n",
                      static_cast<int>(got), AddressText(sender).c_str(), kConsoleBufferLength);
        continue;
      }
      std::string key = xdpudp::ConsoleSenderKey(fds[i].fd, sender);
      if (area->CommandStatus == kConsoleCommandPending || turns.NoRoomFor(key, sender)) {
        Answer(sockets, sender, xdpudp::ConsoleBusyReply(area->CurrConCommand));
        continue;
      }
      std::string text(buffer, strnlen(buffer, static_cast<size_t>(got)));
      xdpudp::StripOneLineEnd(text);
      std::string word = xdpudp::ConsoleCommandWord(text);
      if (xdpudp::ConsoleCommandChangesProvider(CommandIndex(word)) &&
          !xdpudp::ConsoleSenderMayChangeProvider(fds[i].fd, sender)) {
        RUNTIME_ERROR(port_trace,
                      "***** Console command %s from %s refused: only the provider's own user or "
                      "root may run it\n",
                      word.c_str(), AddressText(sender).c_str());
        Answer(sockets, sender, xdpudp::ConsoleStatusReply(kRefusedStatus));
        continue;
      }
      turns.Add({sender, sources[i].origType, std::move(text), Now(area), std::move(key)});
    }
  }
}

// Step 5: datagrams until the provider ends.
void Serve(DP_Anchor* anchor, ConsoleControlArea* area, const ConsoleSockets& sockets,
           const xdpudp::ConsoleAllowList& allowed) {
  // One byte more than a command may have: the text handed over is always terminated,
  // and a longer datagram is seen as such.
  const int32_t bufferSize = kConsoleBufferLength + 1;
  char* buffer = static_cast<char*>(QAV0_GetStorage(bufferSize));
  if (buffer == nullptr) {
    RUNTIME_ERROR(port_trace,
                  "***** Unable to allocate %d bytes for console buffer. Console I/O thread "
                  "processing completed\n",
                  kConsoleBufferLength);
    return;
  }
  std::vector<Source> sources;
  for (int fd : {sockets.v4, sockets.v6})
    if (fd > 0) sources.push_back({fd, anchor->DPtype});
  for (int fd : {sockets.pingV4, sockets.pingV6})
    if (fd > 0) sources.push_back({fd, 0});
  xdpudp::ConsoleTurns turns;
  // No command is handed over before this, the pause after the last one; datagrams are
  // still read meanwhile, so that one sender's flood cannot fill the port's queue.
  auto pauseEnd = std::chrono::steady_clock::time_point{};
  auto lastInput = Now(area);
  while (anchor->JobTermination == 0 && (area->ConsoleSocket4 != 0 || area->ConsoleSocket6 != 0)) {
    if (buffer == nullptr) buffer = static_cast<char*>(QAV0_GetStorage(bufferSize));
    if (buffer == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(xdpudp::kConsoleWaitStepMs));
      continue;
    }
    auto now = Now(area);
    bool pending = area->CommandStatus == kConsoleCommandPending;
    int waitMs = xdpudp::kConsoleWaitStepMs;
    if (!turns.Empty() && !pending)
      waitMs = static_cast<int>(std::clamp<int64_t>(
          std::chrono::ceil<std::chrono::milliseconds>(pauseEnd - now).count(), 0, waitMs));
    std::vector<pollfd> fds;
    for (const Source& s : sources) fds.push_back({s.fd, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready <= 0 &&
        Now(area) - lastInput >= std::chrono::seconds(xdpudp::kConsoleStatusSeconds)) {
      lastInput = Now(area);
      if (area->CommandStatus == kConsoleCommandPending) {
        sockaddr_storage client{};
        memcpy(&client, &area->ClientAddress, sizeof(area->ClientAddress));
        Answer(sockets, client, xdpudp::ConsoleStatusReply(area->CommandStatus));
      }
    }
    if (ready > 0) {
      lastInput = Now(area);
      ReadWaiting(fds, sources, buffer, bufferSize, area, sockets, allowed, turns);
    }
    for (const xdpudp::ConsoleDatagram& old :
         turns.TakeOlderThan(std::chrono::seconds(xdpudp::kConsoleStatusSeconds), Now(area)))
      Answer(sockets, old.sender, xdpudp::ConsoleBusyReply(area->CurrConCommand));
    if (turns.Empty() || area->CommandStatus == kConsoleCommandPending || Now(area) < pauseEnd)
      continue;
    xdpudp::ConsoleDatagram next = turns.Next();
    memset(buffer, 0, static_cast<size_t>(bufferSize));
    memcpy(buffer, next.text.data(), next.text.size());
    bool ping = next.origType == 0 && next.text == "PING" && area->CurrConCommand == QAVP_CON_PING;
    HandOver(anchor, area, &buffer, next.origType, next.sender);
    std::this_thread::yield();
    pauseEnd = Now(area) + std::chrono::milliseconds(ping ? kPingCommandPauseMs : kCommandPauseMs);
  }
  QAV0_FreeStorage(&buffer);
}

}  // namespace

namespace xdpudp {

ConsoleAllowList::ConsoleAllowList(const char* setting) {
  if (setting == nullptr) return;
  std::string text(setting);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(" ,;", at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    sockaddr_storage address{};
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, word.c_str(), &in->sin_addr) == 1) {
      address.ss_family = AF_INET;
    } else if (inet_pton(AF_INET6, word.c_str(), &in6->sin6_addr) == 1) {
      address.ss_family = AF_INET6;
    } else {
      RUNTIME_ERROR(port_trace, "***** QAVP_CONSOLE_ALLOW entry <%s> is no address, ignored\n",
                    word.c_str());
      continue;
    }
    addresses_.push_back(Mapped(address));
  }
}

bool ConsoleAllowList::Allows(const sockaddr_storage& sender) const {
  if (IsLoopback(sender)) return true;
  if (sender.ss_family != AF_INET && sender.ss_family != AF_INET6) return false;
  in6_addr address = Mapped(sender);
  for (const in6_addr& allowed : addresses_)
    if (memcmp(&allowed, &address, sizeof address) == 0) return true;
  return false;
}

std::string ConsoleBusyReply(int currentCommand) { return "7 " + std::to_string(currentCommand); }

std::string ConsoleStatusReply(int commandStatus) { return std::to_string(commandStatus) + " "; }

}  // namespace xdpudp

void QAVP_RPCConsoleSupport(DP_Anchor* /*anchor*/) {
  RUNTIME_ERROR(port_trace, "***** RPC console support unavailable.");
}

void QAVP_SockConsoleSupport(DP_Anchor* anchor) {
  ConsoleControlArea* area =
      anchor != nullptr ? static_cast<ConsoleControlArea*>(anchor->pCCA) : nullptr;
  if (area == nullptr) {
    RUNTIME_ERROR(port_trace, "***** No console control area, console I/O thread not started\n");
    return;
  }
  if (xdpudp::SettingBeginsWith(xdpudp::settings::kConsoleServer, 'N') &&
      anchor->DPtype != QAVP_DP_APIS && StandaloneDP == 0) {
    if (anchor->CommonProviderMode != 0)
      RUNTIME_DETAIL(port_trace,
                     "Note: not initializing console server task per QAVP_CONSOLE_SERVER "
                     "environment variable\n");
    else
      RUNTIME_ERROR(port_trace,
                    "Note: not initializing console server task per QAVP_CONSOLE_SERVER "
                    "environment variable\n");
    if (QAV0_UpdateProductSpec(kEnableConsoleIndex, "N") == 0)
      RUNTIME_ERROR(port_trace, "Error: Unable to set console server value to <%s>\n", "N");
    return;
  }
  const char* enabled = QAV0_QueryProductSpec(kEnableConsoleIndex);
  if (QAV0_QueryProductSpec(kPackagedSolutionIndex) != nullptr && enabled != nullptr &&
      strcmp(enabled, "N") == 0) {
    RUNTIME_ERROR(port_trace,
                  "Note: ENABLE_CONSOLE_COMMANDS is set to No. Not initializing command line "
                  "socket interface for %s DP\n",
                  anchor->DPtypeName);
    return;
  }
  int port = xdpudp::ConsolePort(anchor->DPtype, QAV0_QueryProductSpec(kPortOffsetIndex),
                                 xdpudp::ReadRuntimeSetting(xdpudp::settings::kConsolePort));
  bool any = xdpudp::SettingBeginsWith(xdpudp::settings::kSockInaddrAny, 'Y');
  xdpudp::ConsoleAllowList allowed(xdpudp::ReadRuntimeSetting(xdpudp::settings::kConsoleAllow));
  ConsoleSockets sockets;
  BSS1_GetLock(&area->EntryLock);
  bool open = OpenConsole(anchor, area, port, any, sockets);
  BSS1_ReleaseLock(&area->EntryLock);
  SignalArea(area);
  if (open) Serve(anchor, area, sockets, allowed);
  area->ConsoleSocket4 = 0;
  area->ConsoleSocket6 = 0;
  if (open) RUNTIME_ERROR(port_trace, "Closed %s DP console port %d\n", anchor->DPtypeName, port);
  SignalArea(area);
}
