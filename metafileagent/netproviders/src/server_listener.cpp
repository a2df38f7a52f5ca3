// The listen sockets, wake-up and slot of a provider's server, and the wait of its passes.
#include "server_listener.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "socket_support.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/wake_fd.h"

namespace xdpudp::sock {

namespace {

// Claims the anchor's server slot; false when a server of the anchor runs already (a
// metafile load asks for one as well as the provider's start).
bool ClaimServerSlot(AtomicField<int32_t>* slot, int wakeFd) {
  // Zero marks a free slot. Compare and store are one atomic step, so of two servers starting
  // together just one gets its descriptor in, and the loser leaves the slot unchanged.
  int32_t expected = 0;
  return std::atomic_ref<int32_t>(slot->value).compare_exchange_strong(expected, wakeFd);
}

}  // namespace

void ReportListeners(DP_Anchor* anchor, const SocketStatusEntry& listen, int port,
                     const char* logName) {
  struct Family {
    const char* name;
    int udp;
    int tcp;
  } families[] = {{"IPv4", listen.sock[QAV_SLOT_IPV4_UDP], listen.sock[QAV_SLOT_IPV4_TCP]},
                  {"IPv6", listen.sock[QAV_SLOT_IPV6_UDP], listen.sock[QAV_SLOT_IPV6_TCP]}};
  for (const Family& f : families) {
    // A descriptor of 0 stands for a socket that did not open. With port 7000 and just the UDP
    // socket open for IPv6, the log text is "7000 for IPv6 UDP"; a family with neither gets no
    // message.
    if (f.udp == 0 && f.tcp == 0) continue;
    std::string text = std::to_string(port) + " for " + f.name +
                       (f.udp != 0 && f.tcp != 0 ? " TCP and UDP"
                        : f.udp != 0             ? " UDP"
                                                 : " TCP");
    QAVP_SendDPlogMessage(anchor, 20, logName, text.c_str(), nullptr, nullptr, nullptr);
  }
}

bool InSet(const QAV_SocketSet& set, int socket) {
  for (uint32_t i = 0; i < set.fd_count; ++i)
    if (set.fd_array[i] == socket) return true;
  return false;
}

void AddToSet(QAV_SocketSet* set, int socket) {
  // Zero is refused along with negatives because an empty listen slot holds 0. When the set is
  // full the socket is left out without notice, so this pass does not wait for it.
  if (socket <= 0 || InSet(*set, socket) || set->fd_count >= QAV_SOCKET_SET_SIZE) return;
  set->fd_array[set->fd_count++] = socket;
}

ListenStart StartListening(ServerListener& server, const ServerIdentity& identity,
                           DP_Anchor* anchor, ProcessEntry* entry, int port) {
  server.identity = identity;
  RAS1_EPB& trace = *identity.trace;
  server.anchor = anchor;
  server.entry = entry;
  server.port = port;
  server.expireFactor = qfn::ReadSetting(
      xdpudp::settings::kExpireFactor, QAV0_GetEnv(xdpudp::settings::kExpireFactor.name, nullptr));
  const char* any =
      qfn::ReadSetting(xdpudp::settings::kSocketAnyAddress,
                       QAV0_GetEnv(xdpudp::settings::kSocketAnyAddress.name, nullptr));
  server.anyAddress = any != nullptr && (any[0] == 'Y' || any[0] == 'y');
  server.buffer.assign(xdpudp::kMaxSocketRecord + 1, '\0');
  server.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The claim comes before any change to the anchor's name cache or SocketSelectActive, so a
  // server that loses leaves the running one undisturbed. Its descriptor is closed here, and
  // StopListening must not follow, as it would clear the running server's name cache pointer.
  if (server.wakeFd < 0 || !ClaimServerSlot(server.identity.wakeSlot, server.wakeFd)) {
    SOCK_ERROR(trace, "Note: %s of %s DP runs already; this one ends\n", server.identity.article,
               anchor->DPtypeName);
    if (server.wakeFd >= 0) close(server.wakeFd);
    return ListenStart::kRunsAlready;
  }
  // The listener owns the cache and the anchor gets a plain pointer, so the listener must outlive
  // that pointer, which StopListening clears.
  server.names = std::make_unique<PartnerNameCache>();
  *server.identity.names = server.names.get();
  QAV0_WinSockInitialization();
  QAV0_ClearSocketStatus(&server.listen);
  int opened = QAV0_ReadyListenServer(&server.listen, server.port, QAV_LISTEN_BOTH,
                                      server.anyAddress ? 1 : 0);
  // The slot and the name cache pointer stay set on this return, so the caller still has to run
  // StopListening.
  if (opened == 0) {
    SOCK_ERROR(trace,
               "***** cannot open any socket for Socket/APIS DP processing, socket communication "
               "impossible\n");
    return ListenStart::kNoSocket;
  }
  ReportListeners(anchor, server.listen, server.port, identity.logName);
  anchor->SocketSelectActive = 1;
  return ListenStart::kListening;
}

QAV_SocketSet* ReadSetOf(ServerListener& server) {
  QAV0_SetServerSocketMask(&server.listen);
  // This is the listener's own mask, not a copy: sockets the caller adds go straight into it, and
  // the next pass works on the same storage.
  QAV_SocketSet* set = &server.listen.readMask;
  AddToSet(set, server.wakeFd);
  return set;
}

bool WaitPass(ServerListener& server, QAV_SocketSet* set, BSS1_Lock* chainLock,
              IOEntry* const* firstOfChain, int timeoutMs, const std::vector<int>& heldBack) {
  {
    // The lock ends with this block, before the wait, so a long select does not hold up others
    // that need the command lock.
    LockHold commands(&server.anchor->GlobalApplCommandLock);
    QAVP_SetSelectMask(&server.listen.maxFD, set, chainLock, *firstOfChain);
  }
  uint32_t kept = 0;
  // Compacts the set in place; kept never passes i, so no unread entry is overwritten. With 5, 8,
  // 9 in the set and 8 held back, it becomes 5, 9 and the count 2.
  for (uint32_t i = 0; i < set->fd_count; ++i) {
    int socket = set->fd_array[i];
    bool held = false;
    for (int h : heldBack) held |= h == socket;
    if (!held) set->fd_array[kept++] = socket;
  }
  set->fd_count = kept;
  // A wait interrupted by a signal is not a failure, and the pass carries on.
  if (QAV0_SelectRead(set, timeoutMs) < 0 && errno != EINTR) {
    SOCK_ERROR(*server.identity.trace, "***** select failed, errno %d\n", errno);
    return false;
  }
  if (InSet(*set, server.wakeFd)) {
    // One read resets the eventfd's counter, however many wake-ups were written. Left unread, it
    // would stay readable and end each later wait at once.
    uint64_t count = 0;
    (void)read(server.wakeFd, &count, sizeof count);
  }
  return true;
}

bool ShouldStop(const ServerListener& server) {
  return server.entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

void StopListening(ServerListener& server) {
  QAV0_StopListenServer(&server.listen);
  if (server.anchor->DPtype != QAVP_DP_ASFS) server.anchor->SocketSelectActive = 0;
  *server.identity.names = nullptr;
  // The slot is given back last: a new server can claim it from then on, and clearing the name
  // cache pointer after that could wipe out the one it had just set.
  xdpudp::ReleaseWakeFd(server.anchor, server.identity.wakeSlot, server.wakeFd);
}

}  // namespace xdpudp::sock
