// What one running socket server keeps: its listening (server_listener.h) and the
// partners' connections still waiting for their first read.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_listener.h"

struct DP_Anchor;
struct ProcessEntry;
struct IOEntry;
struct SourceEntry;
struct TableEntry;
struct ApplicationEntry;
struct BSS1_Lock;

namespace xdpudp::sock {

// A new TCP connection is given this long for its first read.
inline constexpr std::chrono::seconds kFirstReadWait{5};
// Sources a table takes for partners it did not name.
inline constexpr int kMaxPartnerSources = 1024;

struct PendingConnection {
  int socket = -1;
  sockaddr_in6 partner{};
  IOEntry* found = nullptr;  // the partner's I/O entry by address, when it has one
  std::chrono::steady_clock::time_point deadline;
};

struct SocketServerState : ServerListener {
  std::vector<PendingConnection> pending;
};

// Partner sessions (partner_sessions.cpp).
// The partner's I/O entry (QAVP_LookUpPartnerByAddr), with host names from the anchor's
// cache when the caller is the socket server.
IOEntry* LookUpPartner(DP_Anchor* anchor, const sockaddr_in6* partner, BSS1_Lock* chainLock,
                       IOEntry* first, ApplicationEntry* application);
// The I/O entry for a datagram from a partner, admitting a new one by its association
// record; null when the datagram is to be dropped.
IOEntry* CheckExistUDPpartner(SocketServerState& state, const sockaddr_in6& partner,
                              int listenSocket, const char* data, int length);
// Accepts one connection into the pending list (closed at once beyond the read set).
void AcceptTCPconnection(SocketServerState& state, int listenSocket);
// The first read of a pending connection (length 0: none came in time): the session is
// opened or the connection closed.
void ProcessFirstRead(SocketServerState& state, PendingConnection& pending, char* data, int length);
// Names the source after its partner for a UDP session or a TCP connection.
void NameSourceForPartner(SocketServerState& state, SourceEntry* source,
                          const sockaddr_in6& partner, bool tcp);
// "QAV0031I"/"QAV0021I"/"QAV0024I": a message about a partner of the source's table.
void LogPartnerMessage(DP_Anchor* anchor, int number, const char* kind, SourceEntry* source,
                       const sockaddr_in6& partner, bool addressForName);
// The first visible table of the application after the invisible one, or null.
TableEntry* NextVisibleTable(TableEntry* invisible);
// Starts the routing of the source's table (the invisible table's for the next visible).
void StartRouting(DP_Anchor* anchor, SourceEntry* source, bool withType);

}  // namespace xdpudp::sock
