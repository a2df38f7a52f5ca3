// The transport's socket layer: the calls other parts of the suite use.
//
// Sockets are wrapped in socket descriptors (QTRB_asd_t); a socket monitor
// turns their readiness into transport events for one waiting thread.
// Addresses are passed in their native (socket-level) form: 16 bytes for
// IPv4, 28 for IPv6, with the family in the first 16 bits in host order.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "qtr/driver.h"

// Native address families and lengths.
inline constexpr uint16_t QTRB_AF_INET = AF_INET;
inline constexpr uint16_t QTRB_AF_INET6 = AF_INET6;
inline constexpr uint32_t QTRB_IPV4_NATIVE_LENGTH = 16;
inline constexpr uint32_t QTRB_IPV6_NATIVE_LENGTH = 28;

// Transport event bits of sockets and monitors.
inline constexpr uint32_t QTRB_EVENT_READABLE = 0x1;
inline constexpr uint32_t QTRB_EVENT_WRITABLE = 0x2;
inline constexpr uint32_t QTRB_EVENT_CLOSED = 0x4;

// Socket types of QTRB_NewSocket.
inline constexpr int QTRB_STREAM = 1;
inline constexpr int QTRB_DATAGRAM = 2;

struct QTRB_asd_t;   // socket descriptor
struct QTRB_ipfb_t;  // IP family block

// IPv4 and IPv6 text forms. String2IP returns 0 or a nonzero rejection code;
// IP2String returns 1 when the text does not fit the area.
int QTRI0_String2IP(const char* text, void* address4);
int QTRI0_IP2String(const void* address4, char* text, unsigned size);
int QTR60_String2IP(const char* text, void* native6);
int QTR60_IP2String(const void* native6, char* text, unsigned size);

// QTRI0_AddressFamily and QTR60_AddressFamily (the "ip" and "ip6" family
// vectors) and QTRB0_DefaultRegistration are declared in qtr/driver.h.

// Makes a bound (and, with options bit 1 on a stream socket, listening)
// socket descriptor. The address descriptor gets the bound local address.
// The pool is a ring of ports given by the address of its current node; the
// ring is left just after the last port tried.
QTR1_stc_t QTRB_NewSocket(QTRB_asd_t** out, QTRB_ipfb_t* family, QTR1_ad_t* address,
                          QTR1_epn_t** pool, int type, uint32_t options);

// Waits on one descriptor through a private monitor. Timeout in seconds;
// 0 polls; all ones waits with the socket layer's wait limit.
QTR1_stc_t QTRB_SocketWait(QTRB_asd_t* asd, uint32_t timeout, uint32_t wanted, uint32_t* events);

// The host name that the next secure connection the calling thread makes ("ssl",
// "spipe") must prove with its certificate: a client sets the name its user gave (the
// host of a URL) around its call and sets null after it. Without a name the peer must
// prove the address it was reached at. Returns the name it replaces.
extern "C" const char* QTRB_SecurePeerName(const char* name);

// The transport vectors of "udp" and "tcp" (constants).
const QTR1_tvt_t* QTRB_TransportUDP();
const QTR1_tvt_t* QTRB_TransportTCP();
