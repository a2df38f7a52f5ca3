// The metafile server: a TCP listener on the server port beside a UDP socket on the same
// port (the mark that another engine's QAVP_IsMetaServerActive finds), one work entry per
// connected client, and GETMETA requests answered from the metafile directory.
#include "qavengine/metafile_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "meta_sockets.h"
#include "metafile_reply.h"
#include "qavengine/getmeta_protocol.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/files.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/storage.h"
#include "xdpudp/wake_fd.h"

namespace {

RAS1_EPB server_trace = {"metafile_server", __FILE__, "QAVENGINE", 0, 0};

using qavengine::OwnedSocket;

enum {
  kListenFailedMessage = 37,
  kPortTakenMessage = 38,
  kListeningMessage = 39,
  kConnectedMessage = 40,
  kDisconnectedMessage = 41,
  kRequestMessage = 42,
  kEndedMessage = 43,
  kSentMessage = 44,
  kNotSentMessage = 45,
};

constexpr int kBacklog = 10;
// The wake-up, the UDP socket and the listener share the set with the clients.
constexpr size_t kMaxWatchedSockets = 512;
constexpr size_t kMaxClients = kMaxWatchedSockets - 3;
// How long one fetch may take, its answer's send included: a client that does not read
// is dropped then.
constexpr auto kFetchDeadline = std::chrono::seconds(10);
// Answers sent at once; further requests wait in their connections until one ends.
constexpr size_t kMaxFetchesAtOnce = 4;
// How long the listener is left alone when no descriptor is left for a connection.
constexpr int kAcceptBackoffMs = 1000;

void Log(DP_Anchor* anchor, int number, const char* a = nullptr, const char* b = nullptr,
         const char* c = nullptr, const char* d = nullptr) {
  QAVP_SendDPlogMessage(anchor, number, a, b, c, d, nullptr);
}

// The directory metafiles are served from: the metafile directory, else the work
// directory, as the reader takes names without a path.
std::string ServedDirectory(DP_Anchor* anchor) {
  std::string withSeparator;
  if (anchor->MetaPath != nullptr && *anchor->MetaPath != '\0') {
    withSeparator = anchor->MetaPath;
    if (withSeparator.back() != '/' && withSeparator.back() != '\\') withSeparator += '/';
  }
  char* full =
      QAV0_ConstructFullyQualifiedName(withSeparator.empty() ? nullptr : withSeparator.c_str(), "");
  std::string directory = full != nullptr ? full : "";
  QAV0_FreeStorage(&full);
  return directory;
}

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool HasMdlExtension(const std::string& name) {
  for (size_t at = name.find('.'); at != std::string::npos; at = name.find('.', at + 1))
    if (strncasecmp(name.c_str() + at, ".MDL", 4) == 0) return true;
  return false;
}

// The file a requested name stands for, only inside the served directory: the name, else
// with ".mdl" or ".MDL" appended, as the reader tries them. None for a name that leads
// out of the directory (absolute, a ".." part, a link out) or an in-memory text.
std::optional<std::string> ServedFile(DP_Anchor* anchor, const std::string& requested) {
  std::string directory = ServedDirectory(anchor);
  if (directory.empty() || requested.empty() || requested[0] == '&') return std::nullopt;
  std::string name = qfn::NativePath(requested);
  std::vector<std::string> candidates{name};
  if (!HasMdlExtension(name)) {
    candidates.push_back(name + ".mdl");
    candidates.push_back(name + ".MDL");
  }
  for (const std::string& candidate : candidates) {
    std::string resolved;
    if (!qfn::ResolveUnder(candidate, directory, &resolved)) {
      RAS1_Printf(&server_trace, __LINE__,
                  "*** Metafile name <%s> leads out of the metafile directory. Refused\n",
                  requested.c_str());
      return std::nullopt;
    }
    if (IsRegularFile(resolved)) return resolved;
  }
  return std::nullopt;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

std::string HostOf(const sockaddr_in& address) {
  char* name = nullptr;
  std::string host;
  if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&address), &name, 0) != 0 &&
      name != nullptr)
    host = name;
  QAV0_FreeStorage(&name);
  return host.empty() ? AddressText(address) : host;
}

class MetaServer {
 public:
  MetaServer(DP_Anchor* anchor, ProcessEntry* entry) : anchor_(anchor), entry_(entry) {}
  ~MetaServer();
  MetaServer(const MetaServer&) = delete;
  MetaServer& operator=(const MetaServer&) = delete;

  // Opens the sockets; true with a listening socket.
  bool Open();
  void Serve();

 private:
  struct Client {
    OwnedSocket socket;
    MetaServerWorkEntry work;
    // The answer being sent, as far as the client has taken it, and when the fetch ends.
    std::string answer;
    size_t answerSent = 0;
    int answerCount = 0;
    std::chrono::steady_clock::time_point fetchDeadline;

    bool Answering() const { return answerSent < answer.size(); }
  };

  void Accept();
  // False when the client is gone (it closed, failed, or its answer could not be sent).
  bool Receive(Client& client);
  // Sends what the client takes of its answer now; false when the client is gone.
  bool SendMore(Client& client);
  bool AnswerEnded(Client& client, bool whole);
  void Disconnected(Client& client);
  size_t Fetches() const;
  int WaitMilliseconds(std::chrono::steady_clock::time_point now) const;

  DP_Anchor* anchor_;
  ProcessEntry* entry_;
  int port_ = 0;
  OwnedSocket udp_;
  OwnedSocket listener_;
  OwnedSocket wake_;
  std::list<Client> clients_;
  std::chrono::steady_clock::time_point acceptPausedUntil_{};
};

bool MetaServer::Open() {
  port_ = xdpudp::MetaServerPort();
  std::string portText = std::to_string(port_);
  sockaddr_in address{};
  if (!qavengine::MetaServerBindAddress(port_, &address)) {
    RAS1_Printf(&server_trace, __LINE__, "***** unable to resolve the local host for port %d\n",
                port_);
    Log(anchor_, kPortTakenMessage, portText.c_str());
    return false;
  }
  udp_ = qavengine::BoundSocket(SOCK_DGRAM, address);
  if (!udp_.valid())
    RAS1_Printf(&server_trace, __LINE__,
                "***** unable to open the metafile server's UDP socket on port %d, errno %d\n",
                port_, errno);
  listener_ = qavengine::BoundSocket(SOCK_STREAM, address);
  if (!listener_.valid()) {
    if (errno == EADDRINUSE)
      RAS1_Printf(&server_trace, __LINE__, "***** Metafile Server already running\n");
    Log(anchor_, kPortTakenMessage, portText.c_str());
    return false;
  }
  if (listen(listener_.get(), kBacklog) != 0) {
    std::string error = std::to_string(errno);
    listener_.Reset();
    Log(anchor_, kListenFailedMessage, "TCP Socket", error.c_str());
    return false;
  }
  wake_ = OwnedSocket(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  anchor_->MetaServerWakeFd = wake_.get();
  return true;
}

MetaServer::~MetaServer() {
  clients_.clear();
  anchor_->MetaServerActive = 0;
  xdpudp::ReleaseWakeFd(anchor_, &anchor_->MetaServerWakeFd, wake_.Release());
}

size_t MetaServer::Fetches() const {
  size_t fetches = 0;
  for (const Client& client : clients_) fetches += client.Answering() ? 1 : 0;
  return fetches;
}

// Until the first fetch's deadline, or the end of the accept pause; without end when
// there is neither.
int MetaServer::WaitMilliseconds(std::chrono::steady_clock::time_point now) const {
  std::optional<std::chrono::steady_clock::time_point> until;
  if (now < acceptPausedUntil_) until = acceptPausedUntil_;
  for (const Client& client : clients_)
    if (client.Answering() && (!until || client.fetchDeadline < *until))
      until = client.fetchDeadline;
  if (!until) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now).count();
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

void MetaServer::Serve() {
  Log(anchor_, kListeningMessage, std::to_string(port_).c_str());
  anchor_->MetaServerActive = 1;
  std::vector<pollfd> watched;
  std::vector<std::list<Client>::iterator> watchedClients;
  while (entry_->ThreadControl != QAVP_SHUTDOWN_PROCESS && listener_.valid()) {
    watched.clear();
    watchedClients.clear();
    if (wake_.valid()) watched.push_back({wake_.get(), POLLIN, 0});
    if (udp_.valid()) watched.push_back({udp_.get(), POLLIN, 0});
    auto now = std::chrono::steady_clock::now();
    bool acceptNow = clients_.size() < kMaxClients && now >= acceptPausedUntil_;
    if (acceptNow) watched.push_back({listener_.get(), POLLIN, 0});
    size_t firstClient = watched.size();
    // A client being answered is written to; the others are read while fewer than the
    // bound of fetches run, and are left alone, their requests in their connections,
    // while it is reached.
    bool takeRequests = Fetches() < kMaxFetchesAtOnce;
    for (auto client = clients_.begin(); client != clients_.end(); ++client) {
      if (!client->Answering() && !takeRequests) continue;
      watched.push_back({client->socket.get(), client->Answering() ? POLLOUT : POLLIN, 0});
      watchedClients.push_back(client);
    }
    int ready = poll(watched.data(), watched.size(), WaitMilliseconds(now));
    if (ready < 0) {
      if (errno == EINTR) continue;
      RAS1_Printf(&server_trace, __LINE__, "***** metafile server wait failed, errno %d\n", errno);
      break;
    }
    if (entry_->ThreadControl == QAVP_SHUTDOWN_PROCESS) break;
    for (size_t i = 0; i < firstClient; ++i) {
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == listener_.get()) {
        Accept();
        continue;
      }
      // A wake-up or a datagram on the mark: read and dropped; the loop looks at
      // ThreadControl again.
      char discard[64];
      while (recv(watched[i].fd, discard, sizeof discard, MSG_DONTWAIT) > 0) {
      }
      if (watched[i].fd == wake_.get()) {
        uint64_t count = 0;
        (void)!read(wake_.get(), &count, sizeof count);
      }
    }
    now = std::chrono::steady_clock::now();
    size_t fetches = Fetches();
    for (size_t i = 0; i < watchedClients.size(); ++i) {
      auto client = watchedClients[i];
      short revents = watched[firstClient + i].revents;
      bool stays = true;
      bool answering = client->Answering();
      if (answering) {
        if ((revents & (POLLERR | POLLHUP)) != 0) {
          stays = AnswerEnded(*client, false);
        } else if ((revents & POLLOUT) != 0) {
          stays = SendMore(*client);
        }
        if (stays && client->Answering() && now >= client->fetchDeadline) {
          RAS1_Printf(&server_trace, __LINE__,
                      "*** metafile %s not taken by %s within %d seconds. Connection dropped\n",
                      client->work.MetaFileName.c_str(), client->work.ClientHost.c_str(),
                      static_cast<int>(kFetchDeadline.count()));
          stays = AnswerEnded(*client, false);
        }
      } else if (revents != 0 && fetches < kMaxFetchesAtOnce) {
        stays = Receive(*client);
      }
      if (stays && client->Answering() != answering) {
        if (answering)
          --fetches;
        else
          ++fetches;
      } else if (!stays && answering) {
        --fetches;
      }
      if (!stays) clients_.erase(client);
    }
  }
  for (Client& client : clients_) client.socket.Reset();
  clients_.clear();
  anchor_->MetaServerActive = 0;
  xdpudp::ReleaseWakeFd(anchor_, &anchor_->MetaServerWakeFd, wake_.Release());
  listener_.Reset();
  udp_.Reset();
  Log(anchor_, kEndedMessage, std::to_string(port_).c_str());
}

void MetaServer::Accept() {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  OwnedSocket socket(accept4(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!socket.valid()) {
    RAS1_Printf(&server_trace, __LINE__, "***** accept of a metafile client failed, errno %d\n",
                errno);
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      acceptPausedUntil_ =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptBackoffMs);
    return;
  }
  Client& client = clients_.emplace_back();
  client.socket = std::move(socket);
  client.work.Socket = client.socket.get();
  client.work.ClientAddress = address;
  client.work.ClientHost = HostOf(address);
  std::string text = AddressText(address);
  std::string port = std::to_string(ntohs(address.sin_port));
  Log(anchor_, kConnectedMessage, client.work.ClientHost.c_str(), text.c_str(), port.c_str());
}

void MetaServer::Disconnected(Client& client) {
  std::string text = AddressText(client.work.ClientAddress);
  std::string port = std::to_string(ntohs(client.work.ClientAddress.sin_port));
  Log(anchor_, kDisconnectedMessage, client.work.ClientHost.c_str(), text.c_str(), port.c_str());
}

bool MetaServer::Receive(Client& client) {
  char buffer[qavengine::kGetmetaRequestLimit] = {};
  ssize_t got = recv(client.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) {
    Disconnected(client);
    return false;
  }
  std::string_view text(buffer, static_cast<size_t>(got));
  qavengine::GetmetaRequest request = qavengine::ParseGetmetaRequest(text);
  switch (request.kind) {
    case qavengine::GetmetaRequest::kNotGetmeta:
      RAS1_Printf(&server_trace, __LINE__,
                  "*** Invalid metafile request received. Discarded <%.*s>\n",
                  static_cast<int>(text.size()), text.data());
      return true;
    case qavengine::GetmetaRequest::kNoName:
      RAS1_Printf(&server_trace, __LINE__,
                  "*** No metafile name found in GETMETA request. Discarded\n");
      return true;
    case qavengine::GetmetaRequest::kMetaFile:
      break;
  }
  client.work.MetaFileName = request.name;
  Log(anchor_, kRequestMessage, client.work.ClientHost.c_str(), request.name.c_str());
  QAVP_ConstructMetaFileRecordBuffers(anchor_, &client.work);
  client.answerCount = client.work.RecordCount;
  std::optional<std::string> answer = qavengine::MetaFileReplyText(anchor_, &client.work);
  if (!answer) return AnswerEnded(client, false);
  client.answer = std::move(*answer);
  client.answerSent = 0;
  client.fetchDeadline = std::chrono::steady_clock::now() + kFetchDeadline;
  return SendMore(client);
}

bool MetaServer::SendMore(Client& client) {
  while (client.Answering()) {
    ssize_t sent = send(client.socket.get(), client.answer.data() + client.answerSent,
                        client.answer.size() - client.answerSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      client.answerSent += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    RAS1_Printf(&server_trace, __LINE__, "*** send metafile to client failed. errno %d\n",
                sent < 0 ? errno : 0);
    return AnswerEnded(client, false);
  }
  return AnswerEnded(client, true);
}

// The fetch's end: its log message; an answer cut short leaves the client reading a
// broken stream, so it is let go. False when the client is gone.
bool MetaServer::AnswerEnded(Client& client, bool whole) {
  int count = client.answerCount;
  client.answer.clear();
  client.answerSent = 0;
  client.answerCount = 0;
  const std::string& name = client.work.MetaFileName;
  if (whole && count > 0) {
    std::string countText = std::to_string(count);
    Log(anchor_, kSentMessage, name.c_str(), countText.c_str(), client.work.ClientHost.c_str());
    return true;
  }
  Log(anchor_, kNotSentMessage, name.c_str(), client.work.ClientHost.c_str());
  if (count > 0 && !whole) {
    Disconnected(client);
    return false;
  }
  return true;
}

}  // namespace

void QAVP_ConstructMetaFileRecordBuffers(DP_Anchor* anchor, MetaServerWorkEntry* entry) {
  if (anchor == nullptr || entry == nullptr) return;
  entry->RecordCount = 0;
  entry->Records.clear();
  std::optional<std::string> file = ServedFile(anchor, entry->MetaFileName);
  if (!file) return;
  int size = QAVP_DetermineMetaFileRecordSize(0);
  std::vector<char> line(static_cast<size_t>(size));
  int isUTF8 = 0;
  void* handle = QAVP_OpenMetaFile(anchor, file->data(), 0, &isUTF8);
  if (handle == nullptr) return;
  size_t total = 0;
  while (QAVP_ReadMetaFile(anchor, handle, line.data(), size) != nullptr) {
    std::string_view record(line.data());
    if (record == "\n" || record.empty()) continue;
    total += record.size();
    if (total > qavengine::kMetaAnswerLimit) {
      RAS1_Printf(&server_trace, __LINE__,
                  "*** Metafile %s is larger than %zu bytes and is not served\n", file->c_str(),
                  qavengine::kMetaAnswerLimit);
      entry->Records.clear();
      break;
    }
    entry->Records.emplace_back(record);
  }
  entry->RecordCount = static_cast<int>(entry->Records.size());
  QAVP_CloseMetaFile(anchor, handle);
}

int QAVP_MetaServerSockServerRoutine(DP_Anchor* anchor, ProcessEntry* entry) {
  MetaServer server(anchor, entry);
  bool listening = server.Open();
  qavengine::SignalStartUp(entry, false);
  if (listening)
    server.Serve();
  else
    QAVP_SendDPlogMessage(anchor, kEndedMessage, std::to_string(xdpudp::MetaServerPort()).c_str(),
                          nullptr, nullptr, nullptr, nullptr);
  return 1;
}
