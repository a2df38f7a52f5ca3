// The shares of a socket server's pass: each sender is handed a bounded count of records,
// what it sent beyond them waits for its next turn (paced after a full share), and the
// partners without a session wait in order for the pass's few set-ups, after the known
// partners are served.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/model.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB shares_trace = {"socket_shares", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using namespace xdpudp::sock;

void Abandoned(const sockaddr_in6& partner) {
  SOCK_ERROR(shares_trace,
             "*** UDP connection abandoned from %s[%d]. Unable to initialize IO entry. Possibly "
             "missing SOURCE statement for connection partner.\n",
             AddressText(partner).c_str(), ntohs(partner.sin6_port));
}

// Bytes all senders together may have waiting for their next shares.
constexpr size_t kMaxBacklogTotal = 4 * 1024 * 1024;

bool SameAddress(const sockaddr_in6& a, const sockaddr_in6& b) {
  if (a.sin6_family != b.sin6_family) return false;
  if (a.sin6_family == AF_INET) {
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    const auto& b4 = reinterpret_cast<const sockaddr_in&>(b);
    return a4.sin_port == b4.sin_port && a4.sin_addr.s_addr == b4.sin_addr.s_addr;
  }
  return a.sin6_port == b.sin6_port && memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
}

size_t BacklogBytes(const SocketServerState& state) {
  size_t total = 0;
  for (const SenderBacklog& b : state.backlogs) total += b.bytes;
  return total;
}

SenderBacklog* BacklogOf(SocketServerState& state, IOEntry* io) {
  for (SenderBacklog& b : state.backlogs)
    if (b.io == io) return &b;
  return nullptr;
}

// A datagram of a sender with records still waiting goes behind them, within the caps.
void QueueBehind(SocketServerState& state, SenderBacklog* backlog, WaitingDatagram datagram) {
  size_t size = datagram.data.size();
  if (backlog->bytes + size > kMaxBacklogBytes || BacklogBytes(state) + size > kMaxBacklogTotal) {
    SOCK_DETAIL(shares_trace, "datagram of %s[%d] dropped: its sender has %zu bytes waiting\n",
                AddressText(datagram.partner).c_str(), ntohs(datagram.partner.sin6_port),
                backlog->bytes);
    return;
  }
  backlog->bytes += size;
  backlog->datagrams.push_back(std::move(datagram));
}

bool StrangerWaits(const SocketServerState& state, const sockaddr_in6& partner) {
  for (const WaitingDatagram& d : state.strangers)
    if (SameAddress(d.partner, partner)) return true;
  return false;
}

// A datagram that opens a session waits for its set-up, behind the partner's earlier
// ones. A partner the metafiles name goes before the strangers, and takes the place of
// the last of them when the queue is full.
void WaitForSetUp(SocketServerState& state, WaitingDatagram datagram, bool named, int* dropped) {
  if (state.strangers.size() >= kMaxWaitingDatagrams) {
    ++*dropped;
    if (!named) return;
    state.strangers.pop_back();
  }
  if (named)
    state.strangers.push_front(std::move(datagram));
  else
    state.strangers.push_back(std::move(datagram));
}

// A waiting datagram into the receive buffer, as a read leaves it.
char* IntoBuffer(SocketServerState& state, const std::string& data) {
  std::fill(state.buffer.begin(), state.buffer.end(), '\0');
  memcpy(state.buffer.data(), data.data(), data.size());
  return state.buffer.data();
}

// Whether the backlog's I/O entry still has the session it was made in.
bool StillServed(SocketServerState& state, const SenderBacklog& backlog) {
  LockHold hold(&state.anchor->GlobalSockIOLock);
  for (IOEntry* io = state.anchor->pFirstSockIO; io != nullptr; io = io->pNextOfType)
    if (io == backlog.io)
      return io->sock == backlog.socket && io->FlowEnable != 0 &&
             SameAddress(io->sourceAddr, backlog.partner);
  return false;
}

// The records of one share: up to the line break that ends the allowed count of records
// (line feeds, else carriage returns, as the request step cuts them).
int ShareEnd(const char* data, int length, int allowed, int* counted) {
  *counted = 0;
  bool byLineFeed = memchr(data, '\n', static_cast<size_t>(length)) != nullptr;
  char terminator = byLineFeed ? '\n' : '\r';
  for (int i = 0; i < length; ++i) {
    if (data[i] != terminator) continue;
    int end = i + 1;
    if (byLineFeed && end < length && data[end] == '\r') ++end;  // LF CR is one break
    if (++*counted == allowed) return end;
  }
  if (length > 0 && data[length - 1] != terminator) ++*counted;  // a last record without break
  return length;
}

}  // namespace

namespace xdpudp::sock {

SetUpTimer::SetUpTimer(SocketServerState& state)
    : state_(state), begun_(std::chrono::steady_clock::now()) {
  --state_.setUpsLeft;
}

SetUpTimer::~SetUpTimer() {
  auto now = std::chrono::steady_clock::now();
  state_.nextSetUpAt = now + kSetUpSpacing * (now - begun_);
}

// One datagram just read: a partner with a session has it handled at once (or behind its
// waiting records); one without waits for its set-up.
void TakeDatagram(SocketServerState& state, int listenSocket, char* data, int length,
                  const sockaddr_in6& partner, int* dropped) {
  if (xdpudp::IsWakeUpText(data, length)) return;
  bool waits = StrangerWaits(state, partner);
  IOEntry* known = waits ? nullptr : FindUDPpartner(state, partner, data, length, false);
  if (known == nullptr || known->sock == 0) {
    WaitForSetUp(state, {listenSocket, partner, std::string(data, static_cast<size_t>(length))},
                 known != nullptr, dropped);
    return;
  }
  if (SenderBacklog* backlog = BacklogOf(state, known)) {
    QueueBehind(state, backlog,
                {listenSocket, partner, std::string(data, static_cast<size_t>(length))});
    return;
  }
  HandleDatagram(state, listenSocket, data, length, partner, known);
}

// The datagrams that wait for a set-up, in order, within the pass's set-ups; a datagram
// whose partner was set up by an earlier one is its data.
void ServeStrangers(SocketServerState& state) {
  while (!state.strangers.empty() && !ShouldStop(state)) {
    WaitingDatagram& next = state.strangers.front();
    int length = static_cast<int>(next.data.size());
    char* data = IntoBuffer(state, next.data);
    IOEntry* io = FindUDPpartner(state, next.partner, data, length, false);
    std::optional<SetUpTimer> timer;
    // A partner without a session is set up: admitted, or its session opened and online.
    if (io == nullptr || io->sock == 0) {
      if (state.setUpsLeft == 0) return;
      timer.emplace(state);
      if (io == nullptr)
        io = CheckExistUDPpartner(state, next.partner, next.listenSocket, data, length);
    }
    WaitingDatagram datagram = std::move(next);
    state.strangers.pop_front();
    if (io == nullptr) {
      Abandoned(datagram.partner);
    } else if (SenderBacklog* backlog = BacklogOf(state, io)) {
      QueueBehind(state, backlog, std::move(datagram));
    } else {
      HandleDatagram(state, datagram.listenSocket, data, length, datagram.partner, io);
    }
  }
}

// The senders whose turn has come get their next share: waiting records first, then the
// datagrams they sent after them.
void ServeBacklogs(SocketServerState& state) {
  auto now = std::chrono::steady_clock::now();
  std::vector<SenderBacklog> due;
  for (auto b = state.backlogs.begin(); b != state.backlogs.end();) {
    if (b->notBefore > now) {
      ++b;
      continue;
    }
    due.push_back(std::move(*b));
    b = state.backlogs.erase(b);
  }
  for (SenderBacklog& backlog : due) {
    if (ShouldStop(state) || !StillServed(state, backlog)) continue;
    IOEntry* io = backlog.io;
    if (!backlog.records.empty()) {
      std::vector<char> records(backlog.records.begin(), backlog.records.end());
      records.push_back('\0');
      HandOnRecords(state, io, records.data(), static_cast<int>(backlog.records.size()));
    }
    while (!backlog.datagrams.empty()) {
      if (SenderBacklog* again = BacklogOf(state, io)) {
        for (WaitingDatagram& d : backlog.datagrams) QueueBehind(state, again, std::move(d));
        break;
      }
      WaitingDatagram datagram = std::move(backlog.datagrams.front());
      backlog.datagrams.pop_front();
      int length = static_cast<int>(datagram.data.size());
      HandleDatagram(state, datagram.listenSocket, IntoBuffer(state, datagram.data), length,
                     datagram.partner, io);
    }
  }
}

// The TCP sessions whose sender has records waiting are not read until they are handed on.
std::vector<int> HeldBackSessions(const SocketServerState& state) {
  std::vector<int> held;
  for (const SenderBacklog& b : state.backlogs)
    if (b.tcp) held.push_back(static_cast<int>(b.socket));
  return held;
}

void HandOnRecords(SocketServerState& state, IOEntry* io, char* data, int length) {
  if (length <= 0) return;
  SourceEntry* current = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
  // Only rows go in shares; a source that waits for its name takes the read whole.
  bool inShares =
      current != nullptr &&
      (QAVP_CheckSourceState(current, QAVP_Input) != 0 ||
       (QAVP_CheckSourceState(current, QAVP_Ready) != 0 && current->SockSetSource == 0));
  if (SenderBacklog* waiting = BacklogOf(state, io)) {
    if (waiting->socket == io->sock) {
      // Records behind waiting ones keep their order.
      waiting->records.append(data, static_cast<size_t>(length));
      waiting->bytes += static_cast<size_t>(length);
      return;
    }
    DropBacklogOf(state, io);
  }
  int& used = state.shares[io];
  int allowed = kRecordsPerShare - used;
  int counted = 0;
  int cut = !inShares ? length : allowed > 0 ? ShareEnd(data, length, allowed, &counted) : 0;
  used += counted;
  if (cut < length) {
    SenderBacklog& backlog = state.backlogs.emplace_back();
    backlog.io = io;
    backlog.socket = io->sock;
    backlog.partner = io->sourceAddr;
    backlog.tcp = io->TCPconnection != 0;
    backlog.records.assign(data + cut, static_cast<size_t>(length - cut));
    backlog.bytes = backlog.records.size();
    // A full share from one read is followed by the row pause; a share used up by
    // several reads only waits for the next pass.
    backlog.notBefore = std::chrono::steady_clock::now() +
                        (counted >= kRecordsPerShare ? kSharePause : std::chrono::milliseconds(0));
  }
  if (cut == 0) return;
  data[cut] = '\0';
  xdpudp::ProcessSockRequestByState(state.anchor, state.entry, io, cut, data);
}

void DropBacklogOf(SocketServerState& state, IOEntry* io) {
  state.backlogs.erase(std::remove_if(state.backlogs.begin(), state.backlogs.end(),
                                      [io](const SenderBacklog& b) { return b.io == io; }),
                       state.backlogs.end());
}

}  // namespace xdpudp::sock
