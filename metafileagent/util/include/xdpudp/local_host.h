// The local host's identity (its name in effect, the name's address, two overrides) and
// the opening of the engine's local sockets.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "xdpudp/exports.h"

// The local host name in effect, computed once from the settings' chain and the system's
// host name (at most 1027 characters); kept to process end, not to be changed or freed.
XDPUDP_EXPORT const char* QAV0_LocalHostNameString();
// The IPv4 address text of the local host name, or null while it does not resolve.
const char* QAV0_LocalHostAddrString();

// An IPv6 address to bind to, and a host name for managed system names in place of the
// local one: null until set. A null or empty text sets nothing; a replaced text stays
// valid, so any thread may read while another sets.
const char* QAV0_GetIPv6addressOverride();
void QAV0_SetIPv6addressOverride(const char* text);
const char* QAV0_GetMSNhostOverride();
void QAV0_SetMSNhostOverride(const char* text);

// Opens a socket of the family (AF_INET, AF_INET6) and type (SOCK_DGRAM, SOCK_STREAM)
// bound to the local host's address (any address with in_addr_any) on port (network
// order, 0: chosen by the system), non-blocking; local_address
// receives the bound address (28 bytes). no_reuse 1 leaves SO_REUSEADDR off. The socket,
// or -1 with *error the socket error. A socket of value 0 is never handed out.
int QAV0_OpenLocalSocket(int family, int type, uint16_t port, sockaddr* local_address, int no_reuse,
                         int* error, int in_addr_any);
// ioctl(socket, command, argument); a negative result is traced.
int QAV0_SetSocketIoctl(int socket, unsigned long command, int* argument);
