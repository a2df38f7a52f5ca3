// What one running API server keeps: its listening (server_listener.h) and the partial
// messages of its partners; and the admission of API partners (api_admission.cpp).
#pragma once

#include <netinet/in.h>

#include <map>
#include <string>
#include <vector>

#include "api_framing.h"
#include "server_listener.h"

struct DP_Anchor;
struct ProcessEntry;
struct IOEntry;
struct SourceEntry;
struct TableEntry;

namespace xdpudp::api {

// Sources made for API partners, per anchor (UDP and TCP together).
inline constexpr int kMaxPartnerSources = 512;
// Datagrams read from one listen socket in one pass.
inline constexpr int kDatagramsPerPass = 256;

// Where a UDP partner's held message came from.
struct UdpOrigin {
  int listenSocket = 0;
  sockaddr_in6 partner{};
};

struct ApiServerState : xdpudp::sock::ServerListener {
  MessageFraming framing;
  std::map<std::string, UdpOrigin> udpOrigins;  // senders with a held message
};

// The sender key of a UDP partner and of a TCP connection.
std::string UdpSenderKey(int listenSocket, const sockaddr_in6& partner);
std::string TcpSenderKey(int connection);

// The I/O entry for an API message from a UDP partner; a new partner is admitted by its
// first request (BGNINP). Null with *status set (13 or 90: the caller leaves the rest of
// the socket's datagrams for the next pass; 49, 51, 52, 53 were replied).
IOEntry* CheckExistAPIpartner(ApiServerState& state, const sockaddr_in6& partner, int listenSocket,
                              const char* data, int length, int* status);
// A new TCP connection's I/O entry (a dynamic source without table for a partner the
// chain does not know), its session opened; null when the connection was closed.
IOEntry* AdmitTCPconnection(ApiServerState& state, int socket, const sockaddr_in6& partner);
// A dynamic source made for a partner, without table or on the table; null at the cap.
SourceEntry* MakePartnerSource(DP_Anchor* anchor, TableEntry* table);
// Names an API source after its partner when the source has no name of its own.
void NameApiSource(DP_Anchor* anchor, SourceEntry* source, const sockaddr_in6& partner);

}  // namespace xdpudp::api
