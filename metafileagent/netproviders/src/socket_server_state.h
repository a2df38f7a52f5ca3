// What one running socket server keeps: its listening (server_listener.h), the partners'
// connections still waiting for their first read, the datagrams of partners waiting for
// their set-up, and what senders have left over from their share of a pass.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <deque>
#include <map>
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

// New partners set up in one pass (a TCP connection's first read, a UDP partner's
// association), after the known partners are served: strangers cost each pass a bounded
// time, however many come.
inline constexpr int kSetUpsPerPass = 1;
// After a set-up the next waits this many times as long as it took.
inline constexpr int kSetUpSpacing = 1;
// Datagrams of partners not known yet that wait for their set-up; more are dropped, as
// the kernel drops what a full receive buffer cannot take.
inline constexpr size_t kMaxWaitingDatagrams = 64;
// Records of one sender handed on in one pass; after a full share the sender waits the
// row pause while the others are served.
inline constexpr int kRecordsPerShare = 10;
inline constexpr std::chrono::milliseconds kSharePause{50};
// Bytes one sender may have waiting for its next shares.
inline constexpr size_t kMaxBacklogBytes = 64 * 1024;
// Connections taken from one listen socket in one pass.
inline constexpr int kAcceptsPerPass = 64;

struct PendingConnection {
  int socket = -1;
  sockaddr_in6 partner{};
  IOEntry* found = nullptr;  // the partner's I/O entry by address, when it has one
  std::chrono::steady_clock::time_point deadline;
};

struct WaitingDatagram {
  int listenSocket = -1;
  sockaddr_in6 partner{};
  std::string data;
};

// What a sender has left for its next shares: records of its reads (a TCP session's
// socket is not read meanwhile) and the datagrams it sent after them.
struct SenderBacklog {
  IOEntry* io = nullptr;
  // The session's socket and partner: a backlog outlives no session.
  uint32_t socket = 0;
  sockaddr_in6 partner{};
  bool tcp = false;
  std::string records;
  std::deque<WaitingDatagram> datagrams;
  size_t bytes = 0;
  std::chrono::steady_clock::time_point notBefore;
};

struct SocketServerState : ServerListener {
  std::vector<PendingConnection> pending;
  std::deque<WaitingDatagram> strangers;  // datagrams of partners to be set up, in order
  std::vector<SenderBacklog> backlogs;
  std::map<IOEntry*, int> shares;  // records each sender was handed in this pass
  int setUpsLeft = 0;              // of this pass
  std::chrono::steady_clock::time_point nextSetUpAt{};
};

// Partner sessions (partner_sessions.cpp).
// The partner's I/O entry (QAVP_LookUpPartnerByAddr), with host names from the anchor's
// cache when the caller is the socket server.
// Without waitForNames a partner is matched by a host name only when its name is known
// already.
IOEntry* LookUpPartner(DP_Anchor* anchor, const sockaddr_in6* partner, BSS1_Lock* chainLock,
                       IOEntry* first, ApplicationEntry* application, bool waitForNames = true);
// The I/O entry of a known partner for a datagram, or null.
IOEntry* FindUDPpartner(SocketServerState& state, const sockaddr_in6& partner, const char* data,
                        int length, bool waitForNames);
// The I/O entry for a datagram from a partner, admitting a new one by its association
// record; null when the datagram is to be dropped.
IOEntry* CheckExistUDPpartner(SocketServerState& state, const sockaddr_in6& partner,
                              int listenSocket, const char* data, int length);
// Accepts one connection into the pending list (closed at once beyond the read set);
// false when none was waiting.
bool AcceptTCPconnection(SocketServerState& state, int listenSocket);
// Hands the records of a read on to the request step in the sender's shares
// (socket_server.cpp): the first share now, the rest in later passes.
void HandOnRecords(SocketServerState& state, IOEntry* io, char* data, int length);
// Forgets what the sender of the I/O entry had waiting (its session is new, or gone).
void DropBacklogOf(SocketServerState& state, IOEntry* io);

// The shares of a pass (socket_shares.cpp).
// A datagram just read: handled at once for a partner with a session (or queued behind
// its waiting records), else left waiting for a set-up.
void TakeDatagram(SocketServerState& state, int listenSocket, char* data, int length,
                  const sockaddr_in6& partner, int* dropped);
// The datagrams waiting for a set-up, in order, within the pass's set-ups.
void ServeStrangers(SocketServerState& state);
// The senders whose turn has come get their next share.
void ServeBacklogs(SocketServerState& state);
// The TCP sessions not read while their sender has records waiting.
std::vector<int> HeldBackSessions(const SocketServerState& state);

// One partner's set-up: it uses one of the pass's set-ups, and the next set-up waits as
// long as this one took (its online step is the link's), so that set-ups get at most
// half of the server's time, however many partners wait for one.
class SetUpTimer {
 public:
  explicit SetUpTimer(SocketServerState& state);
  ~SetUpTimer();
  SetUpTimer(const SetUpTimer&) = delete;
  SetUpTimer& operator=(const SetUpTimer&) = delete;

 private:
  SocketServerState& state_;
  std::chrono::steady_clock::time_point begun_;
};

// The common server (socket_server.cpp): a datagram of the partner whose I/O entry io is.
void HandleDatagram(SocketServerState& state, int listenSocket, char* data, int length,
                    const sockaddr_in6& partner, IOEntry* io);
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
