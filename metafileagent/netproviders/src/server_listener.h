// The listening that the socket server and the API server share: the settings both read,
// the receive buffer, the eventfd the engine's wake-up writes, the name cache and the
// listen sockets of one port for both families, the claim of the anchor's server slot, and
// the wait of a pass on the sockets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "partner_names.h"
#include "qfn/ras1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/listen_server.h"

struct ProcessEntry;
struct IOEntry;
struct BSS1_Lock;

namespace xdpudp::sock {

// Logs the port of each family's listen sockets (TCP, UDP or both) under the server's name.
void ReportListeners(DP_Anchor* anchor, const SocketStatusEntry& listen, int port,
                     const char* logName);

bool InSet(const QAV_SocketSet& set, int socket);
// Adds a socket once, while the set has room.
void AddToSet(QAV_SocketSet* set, int socket);

// What tells one server from the other: where the anchor announces it and how it is named
// in its trace and its log message.
struct ServerIdentity {
  AtomicField<int32_t>* wakeSlot;         // the anchor's eventfd of the running server
  AtomicField<PartnerNameCache*>* names;  // the anchor's name cache of the running server
  RAS1_EPB* trace;
  const char* article;  // "a socket server", "an API server"
  const char* logName;  // "Socket", "API Server"
};

struct ServerListener {
  ServerIdentity identity{};
  DP_Anchor* anchor = nullptr;
  ProcessEntry* entry = nullptr;
  int port = 0;  // host order
  int64_t expireFactor = 5;
  bool anyAddress = false;
  SocketStatusEntry listen{};
  int wakeFd = -1;
  std::unique_ptr<PartnerNameCache> names;
  std::vector<char> buffer;  // one read and its terminator
};

enum class ListenStart {
  kRunsAlready,  // another server of the anchor holds the slot: this one ends at once
  kNoSocket,     // no listen socket opened: the server ends through its shutdown
  kListening,
};

// Reads the settings, claims the anchor's slot with a new eventfd and opens the listen
// sockets, reporting each family's in the log.
ListenStart StartListening(ServerListener& server, const ServerIdentity& identity,
                           DP_Anchor* anchor, ProcessEntry* entry, int port);

// The read set of one pass: the listen sockets and the wake-up; the caller may add more.
QAV_SocketSet* ReadSetOf(ServerListener& server);

// Adds the sessions of the chain (its head read under the command lock) but those held
// back, waits for the set, and takes a wake-up out of its eventfd; false when the wait
// failed (the server ends).
bool WaitPass(ServerListener& server, QAV_SocketSet* set, BSS1_Lock* chainLock,
              IOEntry* const* firstOfChain, int timeoutMs, const std::vector<int>& heldBack = {});

// Whether the server's process is told to shut down.
bool ShouldStop(const ServerListener& server);

// Closes the listen sockets and gives the anchor's slot back.
void StopListening(ServerListener& server);

}  // namespace xdpudp::sock
