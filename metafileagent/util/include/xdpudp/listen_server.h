// The bookkeeping of a listen server: its IPv4 and IPv6, UDP and TCP listen sockets and
// up to 28 application sockets, the read set for its select loop and which listen socket
// is ready.
#pragma once

#include <netinet/in.h>

#include <cstdint>

// A read set of up to 512 sockets, in the order added.
enum { QAV_SOCKET_SET_SIZE = 512 };
struct QAV_SocketSet {
  uint32_t fd_count;
  int32_t fd_array[QAV_SOCKET_SET_SIZE];
};

enum { QAV_SOCKET_SLOTS = 32, QAV_SERVER_SLOTS = 4 };
// Slots of the listen sockets; application sockets take slots 4 to 31.
enum { QAV_SLOT_IPV4_UDP = 0, QAV_SLOT_IPV4_TCP = 1, QAV_SLOT_IPV6_UDP = 2, QAV_SLOT_IPV6_TCP = 3 };
// Types of the listen-opening calls.
enum { QAV_LISTEN_UDP = 1, QAV_LISTEN_TCP = 2, QAV_LISTEN_BOTH = 3 };

struct SocketStatusEntry {
  QAV_SocketSet readMask;
  int32_t selectCount;
  int32_t serverSocketCount;
  int32_t appSocketCount;
  uint8_t reserved[16];
  int32_t socketCapacity;
  uint32_t maxFD;
  int32_t sock[QAV_SOCKET_SLOTS];  // 0: empty slot
  sockaddr_in6 sockAddr[QAV_SOCKET_SLOTS];
  uint32_t owner[4];  // the owner's own words, never touched here
};

// The local port (host order) of a bound socket, 0 when unknown.
int QAV0_RetrieveSockPort(int socket);
// Sets close-on-exec, so that the scripts the engine starts do not inherit the socket. 0.
int QAV0_SetCloExecFlag(int socket);
// 1: the socket layer needs no start on this system.
int QAV0_WinSockInitialization();

// A null entry makes each call do nothing (and return 0).
void QAV0_ClearSocketStatus(SocketStatusEntry* entry);
// Opens the listen sockets of the type into slots 0 to 3 (each family that is usable);
// the number opened.
int QAV0_ReadyListenServer(SocketStatusEntry* entry, int port, int type, int in_addr_any);
// Closes the listen sockets of slots 0 to 3 and clears the entry.
void QAV0_StopListenServer(SocketStatusEntry* entry);
// Opens application sockets of the type into free application slots; each given
// out-parameter receives the socket of its family and protocol. The number opened; a
// socket beyond the 28 application slots is refused.
int QAV0_OpenApplicationListenSocket(SocketStatusEntry* entry, int port, int type, int in_addr_any,
                                     int* v4_udp, int* v6_udp, int* v4_tcp, int* v6_tcp);
void QAV0_CloseServerSocket(int socket, SocketStatusEntry* entry);
void QAV0_CloseApplicationSocket(int socket, SocketStatusEntry* entry);
// maxFD: one more than the highest socket of all slots.
void QAV0_SetMaxSocketFD(SocketStatusEntry* entry);
// The read set from the listen sockets of slots 0 to 3.
void QAV0_SetServerSocketMask(SocketStatusEntry* entry);
// Adds a socket (not 0, not twice, at most 512) and raises maxFD.
void QAV0_AddServerSocketMask(int socket, SocketStatusEntry* entry);
// After select: the ready UDP listen socket (IPv4 first) or TCP listen socket, taken out
// of the read set; 0 when none is left.
int QAV0_IsServerUDPselected(SocketStatusEntry* entry);
int QAV0_IsServerTCPselected(SocketStatusEntry* entry);
// The socket when it is in the read set (and takes it out), else 0.
int QAV0_IsApplicationSocketSelected(int socket, QAV_SocketSet* read_mask);

// select over a read set: waits at most timeout_ms (-1: no limit) for a socket of the
// set to become readable and leaves only the readable ones in it. Their number, 0 on
// time-out, -1 on error.
int QAV0_SelectRead(QAV_SocketSet* read_mask, int timeout_ms);
