// The post server: the post application registered and online, the post port's UDP and
// TCP listen sockets, at most one TCP sender at a time (another is refused while it is
// connected; a sender silent for the idle limit is let go), and a poll that only the
// engine's own wake-up (an eventfd) or the sender's idle limit ends.
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "partner_names.h"
#include "post_settings.h"
#include "server_listener.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/codepage.h"
#include "xdpudp/listen_server.h"
#include "xdpudp/model.h"
#include "xdpudp/post_messages.h"
#include "xdpudp/post_provider.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"
#include "xdpudp/validation.h"
#include "xdpudp/wake_fd.h"

namespace {

RAS1_EPB post_trace = {"post_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kPostPortBase = 7575;
constexpr int kPortOffsetIndex = 22;
constexpr int kRegistrationFailedMessage = 87;
constexpr auto kOnlineCheck = std::chrono::seconds(5);
constexpr auto kStopCheck = std::chrono::milliseconds(50);
// Datagrams read from one listen socket in one pass: a flooding sender cannot keep the
// server from its TCP sender and the engine's wake-up.
constexpr int kDatagramsPerPass = 256;
// How long the TCP sender may stay connected without posting: while it is connected no
// other TCP sender is taken.
constexpr auto kSenderIdleLimit = std::chrono::seconds(5);

class Hold {
 public:
  explicit Hold(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~Hold() { BSS1_ReleaseLock(lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  BSS1_Lock* lock_;
};

struct PostServerState {
  DP_Anchor* anchor = nullptr;
  ProcessEntry* entry = nullptr;
  SourceEntry* source = nullptr;
  IOEntry* io = nullptr;
  int port = 0;
  SocketStatusEntry listen{};
  int wakeFd = -1;
  int connection = -1;  // the current TCP sender's socket
  sockaddr_in6 connectionPeer{};
  std::chrono::steady_clock::time_point connectionIdleUntil{};
  std::vector<char> buffer;  // kMaxPostMessage + 1
  std::unique_ptr<PartnerNameCache> names;
};

bool ShouldStop(const PostServerState& state) {
  return state.entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

bool InSet(const QAV_SocketSet& set, int socket) {
  for (uint32_t i = 0; i < set.fd_count; ++i)
    if (set.fd_array[i] == socket) return true;
  return false;
}

void AddToSet(QAV_SocketSet* set, int socket) {
  if (socket < 0 || InSet(*set, socket) || set->fd_count >= QAV_SOCKET_SET_SIZE) return;
  set->fd_array[set->fd_count++] = socket;
}

// The sender of the next message, in the I/O entry as the row's origin reads it.
void SetSender(PostServerState& state, const sockaddr_in6& sender) {
  if (state.io == nullptr) return;
  Hold hold(&state.io->EntryLock);
  state.io->sourceAddr = sender;
  state.io->FlowEnable = 1;
}

void CloseConnection(PostServerState& state) {
  if (state.connection < 0) return;
  close(state.connection);
  state.connection = -1;
  if (state.io == nullptr) return;
  Hold hold(&state.io->EntryLock);
  state.io->sock = 0;
  state.io->TCPconnection = 0;
  state.io->FlowEnable = 0;
  state.io->sourceAddr.sin6_port = 0;
}

// A connection while another sender is connected is refused (closed at once): the
// current sender keeps its connection.
void AcceptConnection(PostServerState& state, int listenSocket) {
  sockaddr_in6 peer{};
  socklen_t size = sizeof peer;
  int socket = accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &size,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (socket < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return;
    POST_ERROR(post_trace, "***** Accept for TCP socket failed, errno %d\n", errno);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return;
  }
  // A sender that has closed its end with nothing left to read is gone, though the pass
  // that would see its end has not come yet: it makes room for the newcomer.
  char next = 0;
  if (state.connection >= 0 && recv(state.connection, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
    CloseConnection(state);
  if (state.connection >= 0) {
    sockaddr_in6 copy = peer;
    const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&copy));
    POST_ERROR(post_trace, "***** TCP sender %s refused: another sender is connected\n",
               text != nullptr ? text : "");
    close(socket);
    return;
  }
  state.connection = socket;
  state.connectionPeer = peer;
  state.connectionIdleUntil = std::chrono::steady_clock::now() + kSenderIdleLimit;
  if (state.io == nullptr) return;
  Hold hold(&state.io->EntryLock);
  state.io->sock = static_cast<uint32_t>(socket);
  state.io->TCPconnection = 1;
  state.io->FlowEnable = 1;
  state.io->sourceAddr = peer;
}

// The message as the engine reads it; true when it was taken as EBCDIC and translated.
bool ToLocal(char* data, int length) {
  if (!QAVP_CheckDataConversion(data, length)) return false;
  QAV0_ConvertDataToLocal(data, length);
  return true;
}

void DrainDatagrams(PostServerState& state, int listenSocket) {
  for (int i = 0; i < kDatagramsPerPass && !ShouldStop(state); ++i) {
    sockaddr_in6 sender{};
    socklen_t size = sizeof sender;
    ssize_t got = recvfrom(listenSocket, state.buffer.data(), kMaxPostMessage, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&sender), &size);
    if (got <= 0) return;
    int length = static_cast<int>(got);
    state.buffer[static_cast<size_t>(length)] = '\0';
    // Only the engine's own wake-up stops the server; the same text from a sender is
    // no post and no stop.
    if (xdpudp::IsWakeUpText(state.buffer.data(), length)) {
      POST_ERROR(post_trace, "Received select shutdown/delete msg <%s> from a sender: ignored\n",
                 state.buffer.data());
      continue;
    }
    SetSender(state, sender);
    ToLocal(state.buffer.data(), length);
    QAVP_LoadPostAttributeData(state.anchor, state.source, state.buffer.data(), length);
  }
}

void ReadConnection(PostServerState& state) {
  ssize_t got = recv(state.connection, state.buffer.data(), kMaxPostMessage, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    CloseConnection(state);
    return;
  }
  int length = static_cast<int>(got);
  state.buffer[static_cast<size_t>(length)] = '\0';
  state.connectionIdleUntil = std::chrono::steady_clock::now() + kSenderIdleLimit;
  SetSender(state, state.connectionPeer);
  bool translated = ToLocal(state.buffer.data(), length);
  const char* stamp =
      QAVP_LoadPostAttributeData(state.anchor, state.source, state.buffer.data(), length);
  if (strlen(stamp) != static_cast<size_t>(kPostAckStampSize)) return;
  char reply[kPostAckStampSize + 1];
  memcpy(reply, stamp, sizeof reply);
  if (translated) QAV0_ConvertASCIItoEBCDIC(reply, kPostAckStampSize);
  // Never waits on a sender that does not read: the stamp goes or is lost.
  ssize_t sent = send(state.connection, reply, kPostAckStampSize, MSG_DONTWAIT | MSG_NOSIGNAL);
  POST_DETAIL(post_trace, "Post DP stamp sent, rc %d errno %d\n", static_cast<int>(sent),
              sent < 0 ? errno : 0);
}

// The poll's wait: until the TCP sender's idle limit, without end when none is connected.
int WaitMilliseconds(const PostServerState& state) {
  if (state.connection < 0) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  state.connectionIdleUntil - std::chrono::steady_clock::now())
                  .count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

void Serve(PostServerState& state) {
  while (!ShouldStop(state)) {
    if (state.connection >= 0 && std::chrono::steady_clock::now() >= state.connectionIdleUntil) {
      POST_ERROR(post_trace, "TCP sender silent for %d seconds: connection closed\n",
                 static_cast<int>(kSenderIdleLimit.count()));
      CloseConnection(state);
    }
    QAV0_SetServerSocketMask(&state.listen);
    QAV_SocketSet* set = &state.listen.readMask;
    AddToSet(set, state.wakeFd);
    AddToSet(set, state.connection);
    if (QAV0_SelectRead(set, WaitMilliseconds(state)) < 0 && errno != EINTR) {
      POST_ERROR(post_trace, "***** select failed, errno %d\n", errno);
      return;
    }
    QAV_SocketSet ready = *set;
    if (InSet(ready, state.wakeFd)) {
      uint64_t count = 0;
      (void)read(state.wakeFd, &count, sizeof count);
    }
    if (ShouldStop(state)) return;
    // The current sender is read before newcomers are taken, so that one whose end came in
    // this pass makes room for them; a connection taken in this pass is read in the next.
    if (state.connection >= 0 && InSet(ready, state.connection) && !ShouldStop(state))
      ReadConnection(state);
    while (int tcp = QAV0_IsServerTCPselected(&state.listen)) AcceptConnection(state, tcp);
    while (int udp = QAV0_IsServerUDPselected(&state.listen)) DrainDatagrams(state, udp);
  }
}

// Claims the anchor's post server slot; false when a post server of the anchor runs.
bool ClaimServerSlot(DP_Anchor* anchor, int wakeFd) {
  int32_t expected = 0;
  return std::atomic_ref<int32_t>(anchor->PostServerWakeFd.value)
      .compare_exchange_strong(expected, wakeFd);
}

SourceEntry* PostSource(ApplicationEntry* application) {
  TableEntry* table = application != nullptr ? application->pTE : nullptr;
  return table != nullptr ? table->pSE : nullptr;
}

// Waits until the source is Ready or the provider stops, testing every 5 s as the
// link's delays go, and every 50 ms whether a stop came.
bool WaitUntilReady(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source) {
  bool traced = false;
  for (;;) {
    auto next = std::chrono::steady_clock::now() + kOnlineCheck;
    {
      Hold hold(&source->EntryLock);
      if (QAVP_CheckSourceState(source, QAVP_Ready) != 0) return true;
    }
    if (!traced) {
      POST_ERROR(post_trace, "Post DP online delayed. Waiting for connection to agent...\n");
      traced = true;
    }
    while (std::chrono::steady_clock::now() < next) {
      if (entry->ThreadControl == QAVP_SHUTDOWN_PROCESS || anchor->JobTermination != 0)
        return false;
      std::this_thread::sleep_for(kStopCheck);
    }
  }
}

// Registers the application unless its source is registered already; false when the
// registration failed (the application is then released).
bool Register(DP_Anchor* anchor, ProcessEntry* entry, ApplicationEntry* application,
              SourceEntry* source) {
  if (QAVP_CheckSourceState(source, QAVP_Ready) != 0) return true;
  QAVP_UpdateSourceEntryState(source, QAVP_Register);
  QAVP_QueueAndWaitDCHstatus(anchor, entry, source);
  if (QAVP_CheckSourceState(source, QAVP_Ready) != 0 ||
      QAVP_CheckSourceState(source, QAVP_Pending) != 0)
    return true;
  if (QAVP_CheckSourceState(source, QAVP_Register) != 0) {
    QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    QAVP_ReleaseApplGroupHelp(application);
    return true;
  }
  source->pOwnTask = nullptr;
  QAVP_ReleaseApplResources(anchor, application, 1);
  QAVP_DisplayValidationMessage(kRegistrationFailedMessage, nullptr);
  return false;
}

void RunPostServer(DP_Anchor* anchor, ProcessEntry* entry) {
  ApplicationEntry* application = QAVP_DefineDPpostApplication(anchor);
  SourceEntry* source = PostSource(application);
  if (source == nullptr) {
    POST_ERROR(post_trace, "*** Failed to intialize Post DP application\n");
    anchor->JobTermination = 1;
    return;
  }
  source->pOwnTask = entry;
  if (!Register(anchor, entry, application, source)) {
    anchor->JobTermination = 1;
    return;
  }
  if (!WaitUntilReady(anchor, entry, source)) return;
  QAVP_QueueAndWaitDCHstatus(anchor, entry, source);
  QAVP_PostListenService(anchor, entry, application);
  QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  QAVP_QueueAndWaitDCHstatus(anchor, entry, source);
}

}  // namespace

namespace xdpudp {

int PostServerPort(const char* portOffset) {
  int64_t value =
      qfn::ReadSetting(settings::kPostPort, QAV0_GetEnv(settings::kPostPort.name, nullptr));
  if (value > 0) return static_cast<int>(value);
  return kPostPortBase + ProductPortOffset(portOffset);
}

void AddPostProviderRoutines(QAVP_RuntimeServices& table) { table.PostServer = &QAVP_PostServer; }

}  // namespace xdpudp

void QAVP_PostListenService(DP_Anchor* anchor, ProcessEntry* entry, ApplicationEntry* application) {
  PostServerState state;
  state.anchor = anchor;
  state.entry = entry;
  state.source = PostSource(application);
  if (anchor == nullptr || entry == nullptr || state.source == nullptr) return;
  state.io = state.source->pIOEntry;
  if (const char* changes = xdpudp::settings::ReadPostSetting(xdpudp::settings::kPostCategory))
    xdpudp::ApplyPostCategoryChanges(changes);
  state.port = xdpudp::PostServerPort(QAV0_QueryProductSpec(kPortOffsetIndex));
  if (state.io != nullptr) {
    Hold hold(&state.io->EntryLock);
    state.io->sourceAddr = {};
  }
  state.buffer.assign(kMaxPostMessage + 1, '\0');
  state.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state.wakeFd < 0 || !ClaimServerSlot(anchor, state.wakeFd)) {
    POST_ERROR(post_trace, "Note: a post server of %s DP runs already; this one ends\n",
               anchor->DPtypeName);
    if (state.wakeFd >= 0) close(state.wakeFd);
    return;
  }
  state.names = std::make_unique<PartnerNameCache>();
  anchor->pPartnerNames = state.names.get();
  QAV0_WinSockInitialization();
  QAV0_ClearSocketStatus(&state.listen);
  if (QAV0_ReadyListenServer(&state.listen, state.port, QAV_LISTEN_BOTH, 0) == 0) {
    POST_ERROR(post_trace,
               "***** cannot open any socket, POST DP socket communication impossible\n");
  } else {
    xdpudp::sock::ReportListeners(state.anchor, state.listen, state.port, "POST");
    anchor->SocketSelectActive = 1;
    Serve(state);
  }
  CloseConnection(state);
  QAV0_StopListenServer(&state.listen);
  anchor->SocketSelectActive = 0;
  anchor->pPartnerNames = nullptr;
  xdpudp::ReleaseWakeFd(anchor, &anchor->PostServerWakeFd, state.wakeFd);
}

void QAVP_PostServer(ProcessEntry* entry) {
  if (entry == nullptr) return;
  DP_Anchor* anchor = entry->pDPAB;
  BSS1_GetLock(&entry->TerminationLock);
  RunPostServer(anchor, entry);
  BSS1_ReleaseLock(&entry->TerminationLock);
  QAVP_ReleaseProcessResources(anchor, entry);
}
