// The API server: UDP and TCP listen sockets on the API port for both families, one poll
// on them, the partners' TCP sessions and the server's eventfd, the framing of each
// partner's messages, and the reply. The poll waits without time-out unless a partner's
// message is still open; then only until that message is due.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api_server_state.h"
#include "socket_server_state.h"
#include "socket_support.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_protocol.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB api_server_trace = {"api_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using namespace xdpudp::api;
using xdpudp::sock::AddressText;
using xdpudp::sock::AddToSet;
using xdpudp::sock::InSet;
using xdpudp::sock::ListenStart;
using xdpudp::sock::LockHold;
using xdpudp::sock::LockRelease;
using xdpudp::sock::ServerIdentity;

constexpr int kApiPortBase = 7600;
constexpr int kPortOffsetIndex = 22;

std::atomic<int> api_server_complete{0};

void SetExpireTime(ApiServerState& state, IOEntry* io) {
  SourceEntry* source = io->pSSE;
  TableEntry* table = source != nullptr ? source->pOwnTable : nullptr;
  if (table != nullptr && table->TTL > 0)
    io->ConnectionExpireTime = time(nullptr) + table->TTL * state.expireFactor;
}

// The I/O entry's call from the message; an end of input makes its source Inactive.
void NoteCall(IOEntry* io, const std::string& message) {
  io->CurrentAPIcall = static_cast<int16_t>(
      QAVP_ExtractAPIcallType(message.data(), static_cast<int>(message.size())));
  if (io->CurrentAPIcall == kEndInput) {
    SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
    if (source != nullptr) QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  }
}

// The dynamic source of a UDP partner whose session ended leaves the anchor with its
// I/O entry (whose socket is the server's listen socket, not the partner's).
void ReleaseEndedUdpSource(ApiServerState& state, IOEntry* io) {
  SourceEntry* source = io->pSSE;
  if (source == nullptr || source->DynamicSource == 0 || source->pOwnTable != nullptr) return;
  io->sock = 0;
  xdpudp::ReleaseSourceEntry(state.anchor, source);
}

// A whole message of a UDP partner. False when the rest of the socket's datagrams are
// left for the next pass.
bool HandleUdpMessage(ApiServerState& state, int listenSocket, const sockaddr_in6& partner,
                      std::string message) {
  DP_Anchor* anchor = state.anchor;
  int status = 0;
  IOEntry* io = CheckExistAPIpartner(state, partner, listenSocket, message.data(),
                                     static_cast<int>(message.size()), &status);
  if (io == nullptr) {
    if (status == kSequenceError || status == kWrongVersion) return false;
    SOCK_ERROR(api_server_trace,
               "*** UDP connection abandoned from %s[%d]. Unable to initialize IO entry. Possibly "
               "missing SOURCE statement for connection partner.\n",
               AddressText(partner).c_str(), ntohs(partner.sin6_port));
    return true;
  }
  SourceEntry* source = io->pSSE;
  if (io->sock == 0) {
    NameApiSource(anchor, source, partner);
    source->pOwnTask = state.entry;
    LockHold hold(&io->EntryLock);
    io->sock = static_cast<uint32_t>(listenSocket);
    io->TCPconnection = 0;
    io->sourceAddr = partner;
    io->FlowEnable = 1;
    io->AckSequenceNumber = 0;
    if (io->pCurrentSource == nullptr) io->pCurrentSource = source;
  }
  NoteCall(io, message);
  int call = io->CurrentAPIcall;
  message.push_back('\0');
  xdpudp::ProcessApiRequestByState(anchor, state.entry, io, static_cast<int>(message.size() - 1),
                                   message.data());
  if (call == kEndInput) {
    {
      LockHold hold(&io->EntryLock);
      io->FlowEnable = 0;
      io->InitialSockInput = 1;
      io->sock = 0;
      io->CurrentAPIcall = 0;
      io->sourceAddr = sockaddr_in6{};
    }
    ReleaseEndedUdpSource(state, io);
    return true;
  }
  SetExpireTime(state, io);
  return true;
}

void DrainDatagrams(ApiServerState& state, int listenSocket) {
  for (int i = 0; i < kDatagramsPerPass; ++i) {
    std::fill(state.buffer.begin(), state.buffer.end(), '\0');
    sockaddr_in6 partner{};
    socklen_t size = sizeof partner;
    ssize_t got = recvfrom(listenSocket, state.buffer.data(), xdpudp::kMaxSocketRecord,
                           MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&partner), &size);
    if (got <= 0) return;
    if (xdpudp::IsWakeUpText(state.buffer.data(), static_cast<int>(got))) continue;
    std::string key = UdpSenderKey(listenSocket, partner);
    auto message = state.framing.Add(key, state.buffer.data(), static_cast<size_t>(got), false,
                                     FramingClock::now());
    if (!message) {
      if (state.framing.Holds(key))
        state.udpOrigins[key] = {listenSocket, partner};
      else
        state.udpOrigins.erase(key);
      continue;
    }
    state.udpOrigins.erase(key);
    if (!HandleUdpMessage(state, listenSocket, partner, std::move(message->bytes))) return;
    if (ShouldStop(state)) return;
  }
}

// A partner's TCP session ends. True when its dynamic source is to be released.
bool EndTcpSession(ApiServerState& state, IOEntry* io, int readResult) {
  state.framing.Forget(TcpSenderKey(static_cast<int>(io->sock)));
  SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
  std::optional<std::string> host = xdpudp::sock::PartnerHostName(state.anchor, io->sourceAddr);
  std::string name = host.value_or(AddressText(io->sourceAddr));
  QAVP_SendDPlogMessage(state.anchor, 26, name.c_str(), nullptr, nullptr, nullptr, nullptr);
  io->CurrentAPIcall = 0;
  io->FlowEnable = 0;
  io->InitialSockInput = 1;
  close(static_cast<int>(io->sock));
  io->sock = 0;
  io->TCPconnection = 0;
  if (io->SourcePortSpec == 0) io->sourceAddr.sin6_port = 0;
  // A source that went online goes offline; one that never began input has nothing to end.
  if (source != nullptr &&
      (QAVP_CheckSourceState(source, QAVP_Input) || QAVP_CheckSourceState(source, QAVP_Active))) {
    QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
    LockRelease release(&io->EntryLock);
    xdpudp::ProcessApiRequestByState(state.anchor, state.entry, io, readResult, nullptr);
  }
  return io->pSSE != nullptr && io->pSSE->DynamicSource != 0;
}

// One read of a partner's TCP session, under the entry's lock.
bool HandleTcpRead(ApiServerState& state, IOEntry* io) {
  std::fill(state.buffer.begin(), state.buffer.end(), '\0');
  int socket = static_cast<int>(io->sock);
  ssize_t got = recv(socket, state.buffer.data(), xdpudp::kMaxSocketRecord, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (got <= 0) return EndTcpSession(state, io, static_cast<int>(got));
  auto message = state.framing.Add(TcpSenderKey(socket), state.buffer.data(),
                                   static_cast<size_t>(got), true, FramingClock::now());
  if (!message) return false;
  NoteCall(io, message->bytes);
  if (io->CurrentAPIcall == kEndInput)
    SOCK_DETAIL(api_server_trace,
                "Received API end input request, terminating API client connection\n");
  message->bytes.push_back('\0');
  LockRelease release(&io->EntryLock);
  xdpudp::ProcessApiRequestByState(state.anchor, state.entry, io,
                                   static_cast<int>(message->bytes.size() - 1),
                                   message->bytes.data());
  return false;
}

// Releases a dynamic source whose connection ended, with its I/O entry.
void ReleaseDynamicSource(ApiServerState& state, IOEntry* io) {
  SourceEntry* source = io->pSSE;
  if (source == nullptr) return;
  TableEntry* table = source->pOwnTable;
  if (table != nullptr) {
    LockHold hold(&table->TableSourceLock);
    for (SourceEntry** link = &table->pSE; *link != nullptr; link = &(*link)->pNext)
      if (*link == source) {
        *link = source->pNext;
        LockHold counters(&table->EntryLock);
        if (table->SourceCount > 0) --table->SourceCount;
        break;
      }
  }
  io->sock = 0;
  xdpudp::ReleaseSourceEntry(state.anchor, source);
}

void ServeTcpSessions(ApiServerState& state, QAV_SocketSet* ready) {
  DP_Anchor* anchor = state.anchor;
  IOEntry* io = nullptr;
  {
    LockHold hold(&anchor->GlobalBaseIOLock);
    io = anchor->pFirstBaseIO;
  }
  while (io != nullptr) {
    bool release = false;
    {
      LockHold hold(&io->EntryLock);
      if (io->TCPconnection != 0 && io->sock != 0 &&
          QAV0_IsApplicationSocketSelected(static_cast<int>(io->sock), ready) != 0)
        release = HandleTcpRead(state, io);
    }
    IOEntry* next = nullptr;
    {
      LockHold hold(&anchor->GlobalBaseIOLock);
      next = io->pNextOfType;
    }
    if (release) ReleaseDynamicSource(state, io);
    io = next;
  }
}

// The TCP sessions of the chain, so that a new connection beyond the read set is refused.
int TcpSessions(DP_Anchor* anchor) {
  LockHold hold(&anchor->GlobalBaseIOLock);
  int sessions = 0;
  for (IOEntry* io = anchor->pFirstBaseIO; io != nullptr; io = io->pNextOfType)
    if (io->TCPconnection != 0 && io->sock != 0) ++sessions;
  return sessions;
}

void AcceptConnection(ApiServerState& state, int listenSocket) {
  sockaddr_in6 partner{};
  socklen_t length = sizeof partner;
  int socket = accept4(listenSocket, reinterpret_cast<sockaddr*>(&partner), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (socket < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      SOCK_ERROR(api_server_trace, "***** Accept for TCP socket %d failed, errno %d\n",
                 listenSocket, errno);
    return;
  }
  if (TcpSessions(state.anchor) + QAV_SERVER_SLOTS + 1 >= QAV_SOCKET_SET_SIZE) {
    SOCK_ERROR(api_server_trace, "***** TCP connection from %s refused: the read set is full\n",
               AddressText(partner).c_str());
    close(socket);
    return;
  }
  AdmitTCPconnection(state, socket, partner);
}

// The messages of partners silent for 3 s, taken as they stand.
void TakeExpiredMessages(ApiServerState& state) {
  for (FramedMessage& message : state.framing.TakeExpired(FramingClock::now())) {
    auto origin = state.udpOrigins.find(message.sender);
    if (origin != state.udpOrigins.end()) {
      UdpOrigin from = origin->second;
      state.udpOrigins.erase(origin);
      HandleUdpMessage(state, from.listenSocket, from.partner, std::move(message.bytes));
      continue;
    }
    // A connection's message: its I/O entry is the one whose socket the key names.
    IOEntry* io = nullptr;
    {
      LockHold hold(&state.anchor->GlobalBaseIOLock);
      for (IOEntry* e = state.anchor->pFirstBaseIO; e != nullptr && io == nullptr;
           e = e->pNextOfType)
        if (e->TCPconnection != 0 && TcpSenderKey(static_cast<int>(e->sock)) == message.sender)
          io = e;
    }
    if (io == nullptr) continue;
    NoteCall(io, message.bytes);
    message.bytes.push_back('\0');
    xdpudp::ProcessApiRequestByState(state.anchor, state.entry, io,
                                     static_cast<int>(message.bytes.size() - 1),
                                     message.bytes.data());
  }
}

int PollTimeout(const ApiServerState& state) {
  auto next = state.framing.NextDeadline();
  if (!next) return -1;
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(*next - FramingClock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(ms) + 1;
}

void CloseSessions(ApiServerState& state, std::vector<IOEntry*>* partnerSources);

void ShutdownSessions(ApiServerState& state) {
  DP_Anchor* anchor = state.anchor;
  std::vector<IOEntry*> partnerSources;
  {
    LockHold chain(&anchor->GlobalBaseIOLock);
    CloseSessions(state, &partnerSources);
  }
  // Sources made for partners that belong to no table go with the server; those of a
  // table go with their application.
  for (IOEntry* io : partnerSources) ReleaseDynamicSource(state, io);
}

void CloseSessions(ApiServerState& state, std::vector<IOEntry*>* partnerSources) {
  DP_Anchor* anchor = state.anchor;
  for (IOEntry* io = anchor->pFirstBaseIO; io != nullptr; io = io->pNextOfType) {
    if (io->pSSE != nullptr && io->pSSE->APIpartnerSource != 0 && io->pSSE->pOwnTable == nullptr)
      partnerSources->push_back(io);
    LockHold hold(&io->EntryLock);
    // A UDP partner's entry keeps the listen socket, which closes with the server: the
    // entry's release must not close that number again.
    if (io->TCPconnection == 0 && io->sock != 0 && io->FlowEnable == 0) io->sock = 0;
    if (io->sock == 0 || io->FlowEnable == 0) continue;
    SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
    if (source != nullptr &&
        (QAVP_CheckSourceState(source, QAVP_Input) || QAVP_CheckSourceState(source, QAVP_Active))) {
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

socklen_t AddressLength(const sockaddr_in6& address) {
  return address.sin6_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void CommonApiServer(DP_Anchor* anchor, ProcessEntry* entry, int port) {
  ApiServerState state;
  const ServerIdentity identity{&anchor->APIServerWakeFd, &anchor->pAPIpartnerNames,
                                &api_server_trace, "an API server", "API Server"};
  ListenStart start = StartListening(state, identity, anchor, entry, port);
  if (start == ListenStart::kRunsAlready) return;
  if (start == ListenStart::kListening) {
    QAVP_SetAPIServerComplete(1);
    while (!ShouldStop(state)) {
      QAV_SocketSet* set = ReadSetOf(state);
      if (!WaitPass(state, set, &anchor->GlobalBaseIOLock, &anchor->pFirstBaseIO,
                    PollTimeout(state)))
        break;
      if (ShouldStop(state)) break;
      LockHold commands(&anchor->GlobalApplCommandLock);
      QAV_SocketSet ready = *set;
      while (int udp = QAV0_IsServerUDPselected(&state.listen)) DrainDatagrams(state, udp);
      ServeTcpSessions(state, &ready);
      while (int tcp = QAV0_IsServerTCPselected(&state.listen)) AcceptConnection(state, tcp);
      TakeExpiredMessages(state);
    }
  }
  ShutdownSessions(state);
  StopListening(state);
}

}  // namespace

void QAVP_SetAPIServerComplete(int value) { api_server_complete = value; }
int QAVP_GetAPIServerComplete() { return api_server_complete; }

void QAVP_SendAPIreply(DP_Anchor* anchor, int socket, const sockaddr_in6* partner, int status,
                       const char* data, int length) {
  if (anchor == nullptr || socket <= 0 || partner == nullptr) return;
  std::string reply = FormatReply(status, static_cast<int64_t>(anchor->StartTime),
                                  data != nullptr && length > 0
                                      ? std::string_view(data, static_cast<size_t>(length))
                                      : std::string_view());
  int type = 0;
  socklen_t size = sizeof type;
  bool stream = getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
  ssize_t sent = stream
                     ? send(socket, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                     : sendto(socket, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                              reinterpret_cast<const sockaddr*>(partner), AddressLength(*partner));
  if (sent != static_cast<ssize_t>(reply.size()))
    SOCK_ERROR(api_server_trace, "***** API reply <%s> to %s not sent whole, errno %d\n",
               reply.c_str(), AddressText(*partner).c_str(), errno);
}

namespace xdpudp {

int ApiServerPort(const char* portOffset) {
  int64_t value =
      qfn::ReadSetting(settings::kApiPort, QAV0_GetEnv(settings::kApiPort.name, nullptr));
  if (value > 0) return static_cast<int>(value);
  return kApiPortBase + ProductPortOffset(portOffset);
}

void SOCKpgmAPIServer(ProcessEntry* entry) {
  if (entry == nullptr) return;
  DP_Anchor* anchor = entry->pDPAB;
  BSS1_GetLock(&entry->TerminationLock);
  if (entry->TaskDPtype == QAVP_DP_ASFS) entry->TaskDPtype = QAVP_DP_APIS;
  CommonApiServer(anchor, entry, ApiServerPort(QAV0_QueryProductSpec(kPortOffsetIndex)));
  BSS1_ReleaseLock(&entry->TerminationLock);
  QAVP_ReleaseProcessResources(anchor, entry);
}

void AddApiProviderRoutines(QAVP_RuntimeServices& table) {
  table.SOCKpgmAPIServer = &SOCKpgmAPIServer;
}

}  // namespace xdpudp
