// Socket addresses, the choice of IP family and name resolution. An address record is
// any record with room for 28 bytes (a sockaddr_in6 or sockaddr_storage); no call writes
// more than 28 bytes into one. Families are AF_INET and AF_INET6.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "xdpudp/exports.h"

// Address-string classes of QAV0_IsThisAddressString.
enum {
  QAV_NOT_ADDRESS = 0,
  QAV_TWO_PARTS = 1,
  QAV_THREE_PARTS = 2,
  QAV_IPV4_ADDRESS = 3,
  QAV_IPV6_ADDRESS = 7,
};

// Fills out with the address of node (null: the local wildcard or loopback) for the
// family, port (host order), protocol and socket type; use 1 asks for a passive address,
// and with any_address set it is the wildcard whatever the node. 1 when filled, else 0.
XDPUDP_EXPORT int QAV0_InitializeSocketAddress(const char* node, int family, int port, int protocol,
                                               int socket_type, int use, int any_address,
                                               sockaddr* out);
// A host name or address text to a TCP address of the family (falling back to the
// other family); 1 or 0.
XDPUDP_EXPORT int QAV0_ConvertNameToAddr(const char* name, int family, int port, sockaddr* out);
// The IPv4 address (network order) of a numeric IPv4 text, 0 otherwise.
uint32_t QAV0_ipAddr(const char* text, sockaddr* work);
// Numeric text of the address into out (size bytes); null for a family other than IPv4
// or IPv6. A family of 0 is first set to the default family in the caller's record. The
// IPv6 loopback gives the local host name.
char* QAV0_AddressToString(sockaddr* address, char* out, int size);
// The host name of the address in new storage of 1028 bytes (free with QAV0_FreeStorage),
// cut at its first dot when drop_domain is set; the numeric text when it has no usable
// name. 1, or 0 with *result null.
XDPUDP_EXPORT int QAV0_ConvertAddrToName(const sockaddr* address, char** result, int drop_domain);
// The address-string class of text.
XDPUDP_EXPORT int QAV0_IsThisAddressString(const char* text);
// 1 when name names the local host (case and a domain on one side aside), else 0.
int QAV0_IsOwnHostName(const char* name);
// The local domain name, or null; kept to process end, not to be freed.
const char* QAV0_GetLocalDomainName();
// Up to 15 characters of the computer name (the node name to its first dot) into out,
// which holds at least 16 zeroed bytes; no terminator is written. 1.
int QAV0_GetLocalComputerName(char* out);
// The operating system's name into out (size bytes, always terminated). 1.
int QAV0_GetLocalHostInfo(char* out, int size);
// The first global IPv6 address of the host in numeric text into out (256 bytes), empty
// when there is none: 1; 0 when the addresses cannot be read.
XDPUDP_EXPORT int QAV0_GetSourceIPv6Address(char* out);
void QAV0_CloseTheSocket(int socket);
// The text of a socket error number into out (64 bytes).
void QAV0_GetCommStatusText(int status, char* out);

// The IP family probe runs once, at the first of these calls.
void QAV0_SetDefaultIPversion();
XDPUDP_EXPORT int QAV0_UseDefaultIPfamily();
XDPUDP_EXPORT int QAV0_IsIPv4Available();
int QAV0_IsIPv6Available();
// The local IPv4 address with colons for dots, or the empty text (see
// QAV_USE_BEST_MATCHING_IPV6_ADDRESS); meaningful after the probe.
const char* QAV0_GetLocalIPv4AddrWithColonSeparators();

// The printable text of an IPv4 or IPv6 address in a ring of 64 texts shared by the
// process: the text is written again by the 64th call after this one. Null when the
// address cannot be converted. Never freed by the caller.
XDPUDP_EXPORT const char* QAV0_ntoa(sockaddr* address);
// A numeric address text (IPv6 when it holds a colon) into the caller's record; the
// record, or null when the text is no numeric address or only link-local IPv4.
sockaddr* QAV0_StringToAddress(const char* text, sockaddr* address);
// The host name of a numeric IPv4 text in new storage (the numeric text when it has no
// name), or null.
char* QAV0_ResolveAddressToName(const char* text);
