// The common socket server: UDP and TCP listen sockets on one port for both families, a
// poll on them, the partners' sessions and an eventfd that the engine's wake-up writes,
// the datagrams and TCP reads of a pass (handed on in the senders' shares,
// socket_shares.cpp), and the shutdown of the sessions.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/model.h"
#include "xdpudp/post_provider.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/wake_fd.h"

namespace {

RAS1_EPB server_trace = {"socket_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using namespace xdpudp::sock;

constexpr int kSocketPortBase = 7500;
constexpr int kApiPortBase = 7600;
constexpr int kMetaServerPortBase = 7800;
constexpr int kMetaServerType = xdpudp::kMetaServerWakeType;
constexpr int kPortOffsetIndex = 22;

int PortOf(const qfn::IntSetting& setting, int base) {
  int64_t value = qfn::ReadSetting(setting, QAV0_GetEnv(setting.name, nullptr));
  if (value > 0) return static_cast<int>(value);
  return base + xdpudp::ProductPortOffset(QAV0_QueryProductSpec(kPortOffsetIndex));
}

// Under the entry's lock: the scheduler's expiry of UDP contacts reads it under that lock.
void SetExpireTime(SocketServerState& state, IOEntry* io) {
  SourceEntry* source = io->pSSE;
  TableEntry* table = source != nullptr ? source->pOwnTable : nullptr;
  if (table == nullptr || table->TTL <= 0) return;
  LockHold hold(&io->EntryLock);
  io->ConnectionExpireTime = time(nullptr) + table->TTL * state.expireFactor;
}

// The in-band records at the start of a buffer that the server handles itself; the
// offset of the data after them. *endInput tells that the partner ends its session.
int InBandStart(IOEntry* io, char* data, int length, bool* endInput) {
  *endInput = false;
  if (StartsWith(data, length, xdpudp::kEndInputRecord)) {
    *endInput = true;
    return 0;
  }
  int skip = static_cast<int>(xdpudp::kCommandEnabledRecord.size()) + 1;
  if (StartsWith(data, length, xdpudp::kCommandEnabledRecord)) {
    QAVP_SetSocketCommandEnabled(data, io);
    return length < skip ? length : skip;
  }
  return 0;
}

// An EBCDIC partner's bytes translated for the engine: its association record's form
// through code page 37, the rest through its source's code page.
int TranslateForSource(SourceEntry* source, char* data, int length, bool beginsWithSlashes,
                       int capacity = xdpudp::kMaxSocketRecord) {
  if (source == nullptr || source->CodeTransRequired == 0) return length;
  const char* codepage = source->pCodepage;
  if (beginsWithSlashes && (codepage == nullptr || strcmp(codepage, "IBM-037") != 0))
    codepage = "IBM-037";
  return QAVP_ConvertBufferToLocal(codepage, source->pLocale, data, length, capacity);
}

}  // namespace

namespace xdpudp::sock {

// A datagram of the partner whose I/O entry io is.
void HandleDatagram(SocketServerState& state, int listenSocket, char* data, int length,
                    const sockaddr_in6& partner, IOEntry* io) {
  DP_Anchor* anchor = state.anchor;
  SourceEntry* source = io->pSSE;
  bool handedOnline = false;
  if (io->sock == 0) {
    DropBacklogOf(state, io);
    NameSourceForPartner(state, source, partner, false);
    source->pOwnTask = state.entry;
    {
      LockHold hold(&io->EntryLock);
      io->sock = static_cast<uint32_t>(listenSocket);
      io->TCPconnection = 0;
      io->sourceAddr = partner;
      io->FlowEnable = 1;
      io->AckSequenceNumber = 0;
      if (io->pCurrentSource == nullptr) io->pCurrentSource = source;
    }
    LogPartnerMessage(anchor, 31, nullptr, source, partner, false);
    TableEntry* table = source->pOwnTable;
    if (table != nullptr && table->TableName[0] == '~' && table->pIRB != nullptr) {
      TableEntry* visible = NextVisibleTable(table);
      if (visible != nullptr && visible->pSE != nullptr && visible->pSE->SourceNameAssigned == 0 &&
          source->pSourceNodeName != nullptr) {
        SourceEntry* first = visible->pSE;
        LockHold hold(&first->EntryLock);
        char* copy = CopyText(source->pSourceNodeName);
        if (copy != nullptr) {
          QAV0_FreeStorage(&first->pSourceNodeName);
          first->pSourceNodeName = copy;
          first->SourceStringSize = static_cast<int32_t>(strlen(copy));
        }
      }
      QAVP_UpdateSourceEntryState(source, QAVP_Input);
      StartRouting(anchor, source, true);
      // The first datagram of the routed session reaches the request step here, once.
      std::vector<char> first(data, data + length + 1);
      xdpudp::ProcessSockRequestByState(anchor, state.entry, io, length, first.data());
      handedOnline = true;
    } else if (table != nullptr && table->pIRB != nullptr) {
      StartRouting(anchor, source, false);
    }
  }
  length = TranslateForSource(source, data, length, xdpudp::BeginsWithEbcdicSlashes(data, length));
  bool endInput = false;
  int skip = InBandStart(io, data, length, &endInput);
  char* rest = data + skip;
  int remaining = length - skip;
  if (endInput) {
    LogPartnerMessage(anchor, 24, "UDP", source, partner, false);
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
    remaining = 0;
  }
  QAVP_SendReceivedDataAck(io, remaining);
  if (remaining > 0 && !handedOnline) {
    SourceEntry* current = io->pCurrentSource != nullptr ? io->pCurrentSource : source;
    bool waitsForName = QAVP_CheckSourceState(current, QAVP_Ready) && current->SockSetSource != 0 &&
                        strstr(rest, xdpudp::kSetSourceNameRecord.data()) == nullptr;
    if (!waitsForName) HandOnRecords(state, io, rest, remaining);
  }
  if (endInput) {
    xdpudp::ProcessSockRequestByState(anchor, state.entry, io, 0, rest);
    LockHold hold(&io->EntryLock);
    io->sock = 0;
    io->FlowEnable = 0;
    io->InitialSockInput = 1;
    if (io->SourcePortSpec == 0) io->sourceAddr.sin6_port = 0;
  }
  SetExpireTime(state, io);
}

}  // namespace xdpudp::sock

namespace {

// Datagrams read from one listen socket in one pass: a flooding partner cannot keep the
// server from its TCP sessions and wake-ups; the rest waits for the next pass.
constexpr int kDatagramsPerPass = 256;

// A datagram longer than a read keeps its first bytes up to their last line break: the
// record the cut went through is dropped whole rather than handed on as its head. 0 when
// nothing whole is left.
int WholeRecordsOf(const char* data, int received, int datagram, const sockaddr_in6& partner) {
  if (datagram <= received) return received;
  const char* lf = static_cast<const char*>(memrchr(data, '\n', static_cast<size_t>(received)));
  const char* cr = static_cast<const char*>(memrchr(data, '\r', static_cast<size_t>(received)));
  int keep = lf != nullptr   ? static_cast<int>(lf - data) + 1
             : cr != nullptr ? static_cast<int>(cr - data) + 1
                             : 0;
  SOCK_ERROR(server_trace,
             "*** datagram of %d bytes from %s[%d] is longer than %d: the record it cuts is "
             "dropped\n",
             datagram, AddressText(partner).c_str(), ntohs(partner.sin6_port), received);
  return keep;
}

void DrainDatagrams(SocketServerState& state, int listenSocket) {
  int dropped = 0;
  for (int i = 0; i < kDatagramsPerPass; ++i) {
    std::fill(state.buffer.begin(), state.buffer.end(), '\0');
    sockaddr_in6 partner{};
    socklen_t size = sizeof partner;
    ssize_t got = recvfrom(listenSocket, state.buffer.data(), xdpudp::kMaxSocketRecord,
                           MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&partner), &size);
    if (got <= 0) break;
    int length = WholeRecordsOf(state.buffer.data(),
                                std::min<int>(static_cast<int>(got), xdpudp::kMaxSocketRecord),
                                static_cast<int>(got), partner);
    if (length == 0) continue;
    state.buffer[static_cast<size_t>(length)] = '\0';
    TakeDatagram(state, listenSocket, state.buffer.data(), length, partner, &dropped);
    if (ShouldStop(state)) break;
  }
  if (dropped > 0)
    SOCK_ERROR(server_trace,
               "*** %d datagrams of new partners dropped: %zu wait for their set-up\n", dropped,
               state.strangers.size());
}

// A partner's TCP session ends: the message, the session fields, the source offline.
// True when the entry's dynamic source is to be released.
bool EndTcpSession(SocketServerState& state, IOEntry* io, int readResult) {
  SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
  if (io->TCPconnection == 0) {
    io->sock = 0;
    io->FlowEnable = 0;
    return false;
  }
  LogPartnerMessage(state.anchor, 24, "TCP", io->pSSE, io->sourceAddr, true);
  io->CurrentAPIcall = 0;
  io->FlowEnable = 0;
  io->InitialSockInput = 1;
  close(static_cast<int>(io->sock));
  io->sock = 0;
  io->TCPconnection = 0;
  if (io->SourcePortSpec == 0) io->sourceAddr.sin6_port = 0;
  xdpudp::ClearPartialRecord(io);
  TableEntry* table = source != nullptr ? source->pOwnTable : nullptr;
  bool invisibleAlone = table != nullptr && table->TableName[0] == '~' && table->pIRB == nullptr;
  if (source != nullptr && !invisibleAlone) QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  {
    LockRelease release(&io->EntryLock);
    xdpudp::ProcessSockRequestByState(state.anchor, state.entry, io, readResult, nullptr);
  }
  return io->pSSE != nullptr && io->pSSE->DynamicSource != 0;
}

// One read of a partner's TCP session, under the entry's lock.
bool HandleTcpRead(SocketServerState& state, IOEntry* io) {
  std::fill(state.buffer.begin(), state.buffer.end(), '\0');
  char* data = state.buffer.data();
  ssize_t got = recv(static_cast<int>(io->sock), data, xdpudp::kMaxSocketRecord, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (got <= 0) return EndTcpSession(state, io, static_cast<int>(got));
  int length = static_cast<int>(got);
  SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
  bool slashes = xdpudp::BeginsWithEbcdicSlashes(data, length);
  xdpudp::AssembledRead read = xdpudp::AssembleNewlineRecords(io, data, length);
  std::string first = read.first;
  if (read.hasFirst && source != nullptr && source->CodeTransRequired != 0) {
    std::vector<char> area(first.begin(), first.end());
    area.resize(xdpudp::kMaxSocketRecord + 1, '\0');
    int converted = TranslateForSource(source, area.data(), static_cast<int>(first.size()), false);
    first.assign(area.data(), static_cast<size_t>(converted));
  }
  char* rest = data + read.offset;
  int remaining = read.length;
  rest[remaining] = '\0';
  remaining =
      TranslateForSource(source, rest, remaining, slashes, xdpudp::kMaxSocketRecord - read.offset);
  LockRelease release(&io->EntryLock);
  // A record completed from earlier reads is handed on before anything of this read, an
  // in-band record at its start included, so that "//END-DP-INPUT" cannot drop it.
  if (read.hasFirst) {
    QAVP_SendReceivedDataAck(io, static_cast<int>(first.size()));
    std::vector<char> record(first.begin(), first.end());
    record.push_back('\0');
    xdpudp::ProcessSockRequestByState(state.anchor, state.entry, io, static_cast<int>(first.size()),
                                      record.data());
  }
  bool endInput = false;
  int skip = InBandStart(io, rest, remaining, &endInput);
  if (endInput) {
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  } else {
    rest += skip;
    remaining -= skip;
  }
  if (read.length > 0 || read.hasFirst || length > 0) QAVP_SendReceivedDataAck(io, remaining);
  if (remaining > 0) HandOnRecords(state, io, rest, remaining);
  return false;
}

void ServeTcpSessions(SocketServerState& state, QAV_SocketSet* ready) {
  DP_Anchor* anchor = state.anchor;
  IOEntry* io = nullptr;
  {
    LockHold hold(&anchor->GlobalSockIOLock);
    io = anchor->pFirstSockIO;
  }
  while (io != nullptr) {
    bool release = false;
    {
      LockHold hold(&io->EntryLock);
      if (io->TCPconnection != 0 && io->sock != 0 && io->FlowEnable != 0 &&
          QAV0_IsApplicationSocketSelected(static_cast<int>(io->sock), ready) != 0)
        release = HandleTcpRead(state, io);
    }
    IOEntry* next = nullptr;
    {
      LockHold hold(&anchor->GlobalSockIOLock);
      next = io->pNextOfType;
    }
    if (release) {
      DropBacklogOf(state, io);
      SourceEntry* source = io->pSSE;
      QAVP_ReleaseIOResources(anchor, io);
      if (source != nullptr) source->pIOEntry = nullptr;
    }
    io = next;
  }
}

void ServePendingConnections(SocketServerState& state, const QAV_SocketSet& ready) {
  auto now = std::chrono::steady_clock::now();
  std::vector<PendingConnection> waiting;
  waiting.swap(state.pending);
  for (PendingConnection& pending : waiting) {
    bool readable = InSet(ready, pending.socket);
    // Beyond the pass's set-ups a connection waits for the next pass, its deadline past
    // or not.
    if ((!readable && now < pending.deadline) || state.setUpsLeft == 0) {
      state.pending.push_back(pending);
      continue;
    }
    std::vector<char> first(xdpudp::kMaxSocketRecord + 1, '\0');
    int length = 0;
    if (readable) {
      ssize_t got = recv(pending.socket, first.data(), xdpudp::kMaxSocketRecord, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR) && now < pending.deadline) {
        state.pending.push_back(pending);
        continue;
      }
      if (got <= 0) {
        // The partner went before it sent anything.
        if (pending.found == nullptr) {
          close(pending.socket);
          continue;
        }
      } else {
        length = static_cast<int>(got);
      }
    }
    SetUpTimer timer(state);
    ProcessFirstRead(state, pending, first.data(), length);
  }
}

// The next poll's wait: none while set-ups wait beyond the last pass's; else until the
// first connection's first-read deadline or the first sender's next share, without end
// when there is neither.
int PollTimeout(const SocketServerState& state) {
  std::optional<std::chrono::steady_clock::time_point> earliest;
  auto consider = [&](std::chrono::steady_clock::time_point at) {
    if (!earliest || at < *earliest) earliest = at;
  };
  if (!state.strangers.empty() || state.setUpsLeft == 0) consider(state.nextSetUpAt);
  for (const PendingConnection& p : state.pending) consider(p.deadline);
  for (const SenderBacklog& b : state.backlogs) consider(b.notBefore);
  if (!earliest) return -1;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*earliest -
                                                                  std::chrono::steady_clock::now())
                .count();
  return ms <= 0 ? 0 : static_cast<int>(ms) + 1;
}

void ShutdownSessions(SocketServerState& state) {
  DP_Anchor* anchor = state.anchor;
  LockHold chain(&anchor->GlobalSockIOLock);
  for (IOEntry* io = anchor->pFirstSockIO; io != nullptr; io = io->pNextOfType) {
    LockHold hold(&io->EntryLock);
    if (io->sock == 0 || io->FlowEnable == 0) continue;
    SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
    if (source != nullptr) {
      QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
      QAVP_QueueAndWaitDCHstatus(anchor, state.entry, source);
    }
    if (io->TCPconnection != 0) close(static_cast<int>(io->sock));
    io->sock = 0;
    io->TCPconnection = 0;
    io->FlowEnable = 0;
    io->InitialSockInput = 1;
  }
}

}  // namespace

namespace xdpudp {

int SocketServerPort(const char* portOffset) {
  int64_t value =
      qfn::ReadSetting(settings::kSocketPort, QAV0_GetEnv(settings::kSocketPort.name, nullptr));
  if (value > 0) return static_cast<int>(value);
  return kSocketPortBase + ProductPortOffset(portOffset);
}

int MetaServerPort() { return PortOf(settings::kMetaServerPort, kMetaServerPortBase); }

void AddSocketProviderRoutines(QAVP_RuntimeServices& table) {
  table.SocketServer = &SocketServer;
  table.SendSelectInterrupt = &SendSelectInterrupt;
  table.ProcessSockRequestByState = &ProcessSockRequestByState;
  AddApiProviderRoutines(table);
  // Take-action commands that the runtime leaves to a socket partner.
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  hooks.SendSocketCommand = &QAVP_SendSocketCommand;
  QAVP_RegisterActionHooks(&hooks);
}

}  // namespace xdpudp

void QAVP_SetSelectMask(uint32_t* maxFD, QAV_SocketSet* readSet, BSS1_Lock* chainLock,
                        IOEntry* first) {
  LockHold chain(chainLock);
  for (IOEntry* io = first; io != nullptr; io = io->pNextOfType) {
    LockHold hold(&io->EntryLock);
    if (io->FlowEnable == 0 || io->sock == 0) continue;
    int socket = static_cast<int>(io->sock);
    if (InSet(*readSet, socket) || readSet->fd_count >= QAV_SOCKET_SET_SIZE) continue;
    readSet->fd_array[readSet->fd_count++] = socket;
    if (static_cast<uint32_t>(socket) + 1 > *maxFD) *maxFD = static_cast<uint32_t>(socket) + 1;
  }
}

void xdpudp::SendSelectInterrupt(DP_Anchor* anchor, int dpType, const char* text) {
  if (anchor == nullptr) return;
  std::vector<std::pair<int, xdpudp::AtomicField<int32_t>*>> servers;
  switch (dpType) {
    case QAVP_DP_APIS:
      servers.push_back(
          {PortOf(xdpudp::settings::kApiPort, kApiPortBase), &anchor->APIServerWakeFd});
      break;
    case QAVP_DP_ASFS:
      servers.push_back({xdpudp::SocketServerPort(QAV0_QueryProductSpec(kPortOffsetIndex)),
                         &anchor->SocketServerWakeFd});
      servers.push_back(
          {PortOf(xdpudp::settings::kApiPort, kApiPortBase), &anchor->APIServerWakeFd});
      break;
    case QAVP_DP_SOCK:
      servers.push_back({xdpudp::SocketServerPort(QAV0_QueryProductSpec(kPortOffsetIndex)),
                         &anchor->SocketServerWakeFd});
      break;
    case QAVP_DP_POST:
      servers.push_back({xdpudp::PostServerPort(QAV0_QueryProductSpec(kPortOffsetIndex)),
                         &anchor->PostServerWakeFd});
      break;
    case kMetaServerType:
      servers.push_back({xdpudp::MetaServerPort(), &anchor->MetaServerWakeFd});
      break;
    case QAVP_DP_ODBC:
      SOCK_ERROR(server_trace,
                 "Note: Ignoring send socket select interrupt request for ODBC DP Type\n");
      return;
    case QAVP_DP_SNMP:
      SOCK_ERROR(server_trace,
                 "Note: Ignoring send socket select interrupt request for SNMP DP Type\n");
      return;
    default:
      SOCK_ERROR(server_trace, "*****Error - invalid input DP Type %d\n", dpType);
      return;
  }
  for (auto& [port, slot] : servers) {
    SOCK_DETAIL(server_trace, "select interrupt <%s> for the server of port %d\n",
                text != nullptr ? text : "", port);
    int error = xdpudp::WriteWakeFd(anchor, slot);
    if (error != 0 && error != EAGAIN)
      SOCK_ERROR(server_trace, "***** select interrupt for port %d failed, errno %d\n", port,
                 error);
  }
}

void QAVP_CommonSocketServer(DP_Anchor* anchor, ProcessEntry* entry, uint16_t port) {
  SocketServerState state;
  const ServerIdentity identity{&anchor->SocketServerWakeFd, &anchor->pPartnerNames, &server_trace,
                                "a socket server", "Socket"};
  ListenStart start = StartListening(state, identity, anchor, entry, ntohs(port));
  if (start == ListenStart::kRunsAlready) return;
  if (start == ListenStart::kListening) {
    state.setUpsLeft = kSetUpsPerPass;
    while (!ShouldStop(state)) {
      QAV_SocketSet* set = ReadSetOf(state);
      for (const PendingConnection& p : state.pending) AddToSet(set, p.socket);
      if (!WaitPass(state, set, &anchor->GlobalSockIOLock, &anchor->pFirstSockIO,
                    PollTimeout(state), HeldBackSessions(state)))
        break;
      if (ShouldStop(state)) break;
      LockHold commands(&anchor->GlobalApplCommandLock);
      QAV_SocketSet ready = *set;
      state.setUpsLeft = std::chrono::steady_clock::now() >= state.nextSetUpAt ? kSetUpsPerPass : 0;
      state.shares.clear();
      // Known partners first: their datagrams, sessions and waiting records; then the
      // pass's few set-ups of new partners.
      while (int udp = QAV0_IsServerUDPselected(&state.listen)) DrainDatagrams(state, udp);
      ServeTcpSessions(state, &ready);
      ServeBacklogs(state);
      ServeStrangers(state);
      ServePendingConnections(state, ready);
      // The waiting connections are taken in one pass, so that a burst of them does not
      // overflow the listen backlog.
      while (int tcp = QAV0_IsServerTCPselected(&state.listen))
        for (int taken = 0; taken < kAcceptsPerPass && AcceptTCPconnection(state, tcp); ++taken) {
        }
    }
  }
  ShutdownSessions(state);
  for (PendingConnection& p : state.pending) close(p.socket);
  StopListening(state);
}

void xdpudp::SocketServer(ProcessEntry* entry) {
  if (entry == nullptr) return;
  DP_Anchor* anchor = entry->pDPAB;
  BSS1_GetLock(&entry->TerminationLock);
  int port = xdpudp::SocketServerPort(QAV0_QueryProductSpec(kPortOffsetIndex));
  QAVP_CommonSocketServer(anchor, entry, htons(static_cast<uint16_t>(port)));
  BSS1_ReleaseLock(&entry->TerminationLock);
  QAVP_ReleaseProcessResources(anchor, entry);
}
