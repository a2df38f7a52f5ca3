// Listen servers: opening their sockets into the entry's slots, building the read set
// for the owner's select loop and telling which listen socket is ready.
#include "xdpudp/listen_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "qfn/ras1.h"
#include "xdpudp/addresses.h"
#include "xdpudp/local_host.h"
#include "xdpudp/trace_component.h"

namespace {

// Opens listen sockets into the fixed slots of a SocketStatusEntry and tells the owner's loop
// which of them are ready. Slots below QAV_SERVER_SLOTS hold one server socket per family and
// protocol, the rest hold application sockets, and 0 marks a free slot. An owner clears the entry,
// opens sockets, fills readMask and passes it to QAV0_SelectRead, which cuts it down to the ready
// sockets. The query functions then remove each socket they report, so the mask has to be filled
// again before the next wait.
RAS1_EPB listen_trace = {"listen_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

bool InSet(const QAV_SocketSet& set, int socket) {
  for (uint32_t i = 0; i < set.fd_count; ++i)
    if (set.fd_array[i] == socket) return true;
  return false;
}

// Takes the socket out of the set; the ones behind it move down one place.
bool TakeFromSet(QAV_SocketSet* set, int socket) {
  for (uint32_t i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] != socket) continue;
    // Of 4 sockets with the match at index 1, the 4 - 1 - 1 = 2 behind it move down; for the last
    // one nothing moves. Only the first match goes, which is enough because
    // QAV0_AddServerSocketMask adds no duplicates.
    memmove(&set->fd_array[i], &set->fd_array[i + 1],
            (set->fd_count - i - 1) * sizeof set->fd_array[0]);
    --set->fd_count;
    return true;
  }
  return false;
}

// The "opened" texts are printed with socket and port, the "failed" texts with port and error
// number. A changed text must keep its placeholders in that order.
struct FamilyTexts {
  const char* udp_opened;
  const char* udp_failed;
  const char* tcp_listen_failed;
  const char* tcp_opened;
  const char* tcp_failed;
};

const FamilyTexts kIpv4Texts = {
    "Server IPv4 UDP socket %d port %d opened\n",
    "***** IPv4 SOCK_DGRAM open failed for socket interface port %d, errno: %d\n",
    "***** IPv4 TCP listen failed for port %d, errno %d. TCP inbound not available\n",
    "Server IPv4 TCP socket %d port %d opened and listening for inbound\n",
    "***** IPv4 SOCK_STREAM open failed for socket interface port %d, errno: %d\n",
};
const FamilyTexts kIpv6Texts = {
    "Server IPv6 UDP socket %d port %d opened\n",
    "***** IPv6 SOCK_DGRAM open failed for socket interface port %d, errno: %d\n",
    "IPv6 TCP listen failed for port %d, errno %d. TCP inbound not available\n",
    "Server IPv6 TCP socket %d port %d opened and listening for inbound\n",
    "***** IPv6 SOCK_STREAM open failed for socket interface port %d, errno: %d\n",
};

// Opens one listen socket into *slot (and its address slot); true when it is open.
bool OpenOne(int family, int type, int port, int in_addr_any, const FamilyTexts& texts,
             const char* listen_failed, int32_t* slot, sockaddr_in6* address) {
  int error = 0;
  // The port is passed in network byte order, and the error comes back through the parameter, not
  // through errno.
  int socket = QAV0_OpenLocalSocket(family, type, htons(static_cast<uint16_t>(port)),
                                    reinterpret_cast<sockaddr*>(address), 0, &error, in_addr_any);
  if (socket < 0) {
    RAS1_Printf(&listen_trace, __LINE__, type == SOCK_DGRAM ? texts.udp_failed : texts.tcp_failed,
                port, error);
    return false;
  }
  // Without this flag, programs started by the process would inherit the socket and keep the port
  // in use.
  QAV0_SetCloExecFlag(socket);
  // Only stream sockets listen. errno is traced before the close, which could overwrite it. The
  // slot is filled after the last step that can fail, so a failed open leaves it free.
  if (type == SOCK_STREAM && listen(socket, 10) != 0) {
    RAS1_Printf(&listen_trace, __LINE__, listen_failed, port, errno);
    QAV0_CloseTheSocket(socket);
    return false;
  }
  *slot = socket;
  RAS1_Printf(&listen_trace, __LINE__, type == SOCK_DGRAM ? texts.udp_opened : texts.tcp_opened,
              socket, port);
  return true;
}

int FirstFreeApplicationSlot(const SocketStatusEntry& entry) {
  for (int slot = QAV_SERVER_SLOTS; slot < QAV_SOCKET_SLOTS; ++slot)
    if (entry.sock[slot] == 0) return slot;
  return -1;
}

}  // namespace

// Gives the port in host byte order, or 0 on failure. For a socket bound to port 0 this yields the
// port the system picked.
int QAV0_RetrieveSockPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    RAS1_Printf(&listen_trace, __LINE__, "*** getsockname failed for socket %d. errno %d\n", socket,
                errno);
    return 0;
  }
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

int QAV0_SetCloExecFlag(int socket) {
  // The flags are read first so that the others are kept. A failure is ignored, and the result is
  // 0 either way.
  int flags = fcntl(socket, F_GETFD);
  if (flags >= 0) fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
  return 0;
}

int QAV0_WinSockInitialization() { return 1; }

// This only forgets the sockets and closes none of them, so any still open must be closed
// beforehand.
void QAV0_ClearSocketStatus(SocketStatusEntry* entry) {
  if (entry == nullptr) return;
  entry->readMask.fd_count = 0;
  entry->selectCount = 0;
  entry->maxFD = 0;
  entry->serverSocketCount = 0;
  entry->appSocketCount = 0;
  memset(entry->reserved, 0, sizeof entry->reserved);
  entry->socketCapacity = QAV_SOCKET_SLOTS;
  memset(entry->sock, 0, sizeof entry->sock);
  memset(entry->sockAddr, 0, sizeof entry->sockAddr);
}

int QAV0_ReadyListenServer(SocketStatusEntry* entry, int port, int type, int in_addr_any) {
  if (entry == nullptr) return 0;
  // The count starts again at 0 while the slots stay as they are. Server sockets therefore have to
  // be opened before application sockets, or those already open would drop out of the count.
  entry->serverSocketCount = 0;
  struct Plan {
    bool usable;
    int family;
    int socket_type;
    int slot;
    const FamilyTexts* texts;
  } plans[] = {
      {QAV0_IsIPv4Available() != 0, AF_INET, SOCK_DGRAM, QAV_SLOT_IPV4_UDP, &kIpv4Texts},
      {QAV0_IsIPv4Available() != 0, AF_INET, SOCK_STREAM, QAV_SLOT_IPV4_TCP, &kIpv4Texts},
      {QAV0_IsIPv6Available() != 0, AF_INET6, SOCK_DGRAM, QAV_SLOT_IPV6_UDP, &kIpv6Texts},
      {QAV0_IsIPv6Available() != 0, AF_INET6, SOCK_STREAM, QAV_SLOT_IPV6_TCP, &kIpv6Texts},
  };
  for (const Plan& plan : plans) {
    bool wanted = plan.socket_type == SOCK_DGRAM ? (type & QAV_LISTEN_UDP) != 0
                                                 : (type & QAV_LISTEN_TCP) != 0;
    // Families the host lacks and protocols not asked for are skipped silently, and one failed
    // open does not stop the rest. With both protocols and both families, a single failed listen
    // gives a result of 3.
    if (!plan.usable || !wanted) continue;
    if (OpenOne(plan.family, plan.socket_type, port, in_addr_any, *plan.texts,
                plan.texts->tcp_listen_failed, &entry->sock[plan.slot],
                &entry->sockAddr[plan.slot]))
      ++entry->serverSocketCount;
  }
  return entry->serverSocketCount;
}

void QAV0_StopListenServer(SocketStatusEntry* entry) {
  if (entry == nullptr) return;
  // Only occupied slots are closed, because 0 is the mark of a free slot and not a descriptor to
  // close.
  for (int slot = 0; slot < QAV_SERVER_SLOTS; ++slot)
    if (entry->sock[slot] != 0) QAV0_CloseTheSocket(entry->sock[slot]);
  QAV0_ClearSocketStatus(entry);
}

// Returns how many sockets this call opened, not the total: a count going from 4 to 6 gives 2. An
// output is written only when its socket opened, so callers should set theirs beforehand, and each
// output may be null.
int QAV0_OpenApplicationListenSocket(SocketStatusEntry* entry, int port, int type, int in_addr_any,
                                     int* v4_udp, int* v6_udp, int* v4_tcp, int* v6_tcp) {
  if (entry == nullptr) return 0;
  int before = entry->serverSocketCount;
  struct Plan {
    bool usable;
    int family;
    int socket_type;
    int* out;
    const FamilyTexts* texts;
    // Null for datagram sockets, since OpenOne uses this text only when listen fails on a stream
    // socket.
    const char* listen_failed;
  } plans[] = {
      {QAV0_IsIPv4Available() != 0, AF_INET, SOCK_DGRAM, v4_udp, &kIpv4Texts, nullptr},
      {QAV0_IsIPv4Available() != 0, AF_INET, SOCK_STREAM, v4_tcp, &kIpv4Texts,
       "IPv4 TCP listen failed for port %d, errno %d. TCP inbound not available\n"},
      {QAV0_IsIPv6Available() != 0, AF_INET6, SOCK_DGRAM, v6_udp, &kIpv6Texts, nullptr},
      {QAV0_IsIPv6Available() != 0, AF_INET6, SOCK_STREAM, v6_tcp, &kIpv6Texts,
       kIpv6Texts.tcp_listen_failed},
  };
  for (const Plan& plan : plans) {
    bool wanted = plan.socket_type == SOCK_DGRAM ? (type & QAV_LISTEN_UDP) != 0
                                                 : (type & QAV_LISTEN_TCP) != 0;
    if (!plan.usable || !wanted) continue;
    int slot = FirstFreeApplicationSlot(*entry);
    // The slots are shared by all plans, so once none is free the remaining plans cannot succeed
    // either and the loop ends. Sockets opened before that stay open and counted.
    if (slot < 0) {
      RAS1_Printf(&listen_trace, __LINE__,
                  "***** No free application socket slot for port %d: all %d are in use, socket "
                  "not opened\n",
                  port, QAV_SOCKET_SLOTS - QAV_SERVER_SLOTS);
      break;
    }
    if (!OpenOne(plan.family, plan.socket_type, port, in_addr_any, *plan.texts, plan.listen_failed,
                 &entry->sock[slot], &entry->sockAddr[slot]))
      continue;
    ++entry->serverSocketCount;
    ++entry->appSocketCount;
    if (plan.out != nullptr) *plan.out = entry->sock[slot];
  }
  return entry->serverSocketCount - before;
}

void QAV0_CloseServerSocket(int socket, SocketStatusEntry* entry) {
  if (entry == nullptr) return;
  for (int slot = 0; slot < QAV_SERVER_SLOTS; ++slot) {
    // Testing for 0 keeps a free slot from matching and the count from dropping for nothing. A
    // socket found in no server slot is still closed below, but the count does not change.
    if (socket != 0 && entry->sock[slot] == socket) {
      entry->sock[slot] = 0;
      --entry->serverSocketCount;
      break;
    }
  }
  QAV0_CloseTheSocket(socket);
  RAS1_Printf(&listen_trace, __LINE__, "Server socket %d closed. %d server socket outstanding\n",
              socket, entry->serverSocketCount);
}

void QAV0_CloseApplicationSocket(int socket, SocketStatusEntry* entry) {
  if (entry == nullptr) return;
  // Application sockets are part of both counts, so both go down. Server slots are not searched;
  // their sockets go through QAV0_CloseServerSocket.
  for (int slot = QAV_SERVER_SLOTS; slot < QAV_SOCKET_SLOTS; ++slot) {
    if (socket != 0 && entry->sock[slot] == socket) {
      entry->sock[slot] = 0;
      --entry->serverSocketCount;
      --entry->appSocketCount;
      break;
    }
  }
  QAV0_CloseTheSocket(socket);
  RAS1_Printf(&listen_trace, __LINE__,
              "Server application socket %d closed. %d %d server socket outstanding\n", socket,
              entry->serverSocketCount, entry->appSocketCount);
}

// Looks through all slots, application ones included, and stores the highest descriptor plus one,
// the form select expects. An entry without sockets gives 1.
void QAV0_SetMaxSocketFD(SocketStatusEntry* entry) {
  if (entry == nullptr) return;
  int highest = 0;
  for (int32_t socket : entry->sock)
    if (socket > highest) highest = socket;
  entry->maxFD = static_cast<uint32_t>(highest) + 1;
}

// The mask is rebuilt from the server slots alone, so application sockets must be added afterwards
// with QAV0_AddServerSocketMask.
void QAV0_SetServerSocketMask(SocketStatusEntry* entry) {
  if (entry == nullptr) return;
  entry->readMask.fd_count = 0;
  entry->maxFD = 0;
  for (int slot = 0; slot < QAV_SERVER_SLOTS; ++slot)
    if (entry->sock[slot] != 0) QAV0_AddServerSocketMask(entry->sock[slot], entry);
}

void QAV0_AddServerSocketMask(int socket, SocketStatusEntry* entry) {
  if (entry == nullptr || socket == 0) return;
  QAV_SocketSet& set = entry->readMask;
  // A socket already present is not added twice, and one that finds the set full is left out
  // without a trace.
  if (!InSet(set, socket) && set.fd_count < QAV_SOCKET_SET_SIZE)
    set.fd_array[set.fd_count++] = socket;
  // maxFD only grows here: after sockets 9 and 5 it stays 10.
  if (static_cast<uint32_t>(socket) + 1 > entry->maxFD)
    entry->maxFD = static_cast<uint32_t>(socket) + 1;
}

int QAV0_IsServerUDPselected(SocketStatusEntry* entry) {
  if (entry == nullptr) return 0;
  // IPv4 is looked at first and one socket is reported per call. The caller repeats the call until
  // it returns 0 to serve both families.
  for (int slot : {QAV_SLOT_IPV4_UDP, QAV_SLOT_IPV6_UDP}) {
    int socket = entry->sock[slot];
    if (socket != 0 && TakeFromSet(&entry->readMask, socket)) return socket;
  }
  return 0;
}

int QAV0_IsServerTCPselected(SocketStatusEntry* entry) {
  if (entry == nullptr) return 0;
  // Since 0 stands for "no socket" in the slots and in the results, an entry of 0 in the set is
  // dropped before the search.
  TakeFromSet(&entry->readMask, 0);
  for (int slot : {QAV_SLOT_IPV4_TCP, QAV_SLOT_IPV6_TCP}) {
    int socket = entry->sock[slot];
    if (socket != 0 && TakeFromSet(&entry->readMask, socket)) return socket;
  }
  return 0;
}

// Returns the socket itself when it was ready and 0 otherwise. A second call for the same socket
// gives 0 until the next wait, because the first took it out of the set.
int QAV0_IsApplicationSocketSelected(int socket, QAV_SocketSet* read_mask) {
  if (read_mask == nullptr) return 0;
  TakeFromSet(read_mask, 0);
  return socket != 0 && TakeFromSet(read_mask, socket) ? socket : 0;
}

int QAV0_SelectRead(QAV_SocketSet* read_mask, int timeout_ms) {
  if (read_mask == nullptr) return -1;
  // The count is held to the size of the array, so a larger fd_count cannot lead to reads behind
  // its end.
  uint32_t count = read_mask->fd_count < QAV_SOCKET_SET_SIZE ? read_mask->fd_count
                                                             : uint32_t{QAV_SOCKET_SET_SIZE};
  std::vector<pollfd> polled(count);
  for (uint32_t i = 0; i < count; ++i) polled[i] = {read_mask->fd_array[i], POLLIN, 0};
  // A timeout of 0 returns at once and a negative one waits without limit. On an error, an
  // interrupting signal included, the result is -1 and the set keeps its contents.
  int rc = poll(polled.data(), polled.size(), timeout_ms);
  if (rc < 0) return -1;
  // The ready sockets are packed to the front of the same array, which works because polled holds
  // its own copy. Of 5, 7 and 9 with only 7 ready, the set becomes 7 with a count of 1; a timeout
  // leaves it empty and returns 0.
  read_mask->fd_count = 0;
  // Hang-ups and errors count as ready too, so the owner gets to the socket and meets the
  // condition on its next call.
  for (const pollfd& entry : polled)
    if (entry.revents & (POLLIN | POLLHUP | POLLERR))
      read_mask->fd_array[read_mask->fd_count++] = entry.fd;
  return static_cast<int>(read_mask->fd_count);
}
