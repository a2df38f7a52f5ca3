// The metafile client task: one TCP connection to the metafile server, and the request
// area it publishes in the anchor, through which the metafile reader asks for a metafile
// and waits for the records.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meta_sockets.h"
#include "metafile_server_settings.h"
#include "qavengine/getmeta_protocol.h"
#include "qavengine/metafile_server.h"
#include "qfn/ras1.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/storage.h"

namespace {

// Keeps one nonblocking TCP connection to the metafile server and lends it to other threads, one
// request at a time. A requester enters FetchRemoteMetaFile, leaves the name in RemoteRequest,
// wakes the task and waits on answered; the task takes the name in Serve, talks to the server in
// Exchange and hands the result over in Complete. Run repeats connect, publish and serve until a
// stop or an outright connect failure. Lock order is GlobalApplCommandLock, requesterLock, lock;
// TaskMutex also comes before lock.
RAS1_EPB client_trace = {"metafile_client", __FILE__, "QAVENGINE", 0, 0};

using Clock = std::chrono::steady_clock;
using qavengine::OwnedSocket;

enum {
  kUnresolvedMessage = 46,
  kRefusedMessage = 47,
  kConnectedMessage = 48,
  kNoAreaMessage = 49,
  kLostMessage = 50,
  kPendingMessage = 52,
};

// Statuses set on this side, beside those the server sends. kNoRecords has the same value as the
// parser's -3 for a malformed answer.
enum {
  kNoAnswer = -1,
  kConnectionLost = -2,
  kNoRecords = -3,
};

constexpr auto kConnectWait = std::chrono::seconds(5);
// The pause follows the 5 seconds of a connect that stayed pending, so such attempts start about
// 65 seconds apart.
constexpr auto kPendingRetry = std::chrono::seconds(60);
constexpr auto kReconnectPause = std::chrono::seconds(10);
// How long a requester waits beyond the answer wait, for the send of its request.
constexpr auto kRequesterMargin = std::chrono::seconds(15);
// The answer wait looks at ThreadControl this often.
constexpr auto kStopCheck = std::chrono::milliseconds(200);
constexpr size_t kReadPiece = 4096;

// What the area's pRemote holds: the hand-over between requesters and the task.
struct RemoteRequest {
  // Held for the whole fetch, the wait included, because there is one name slot and one record
  // chain for all requesters.
  std::mutex requesterLock;  // one requester at a time
  std::mutex lock;           // guards the members below and the area's results
  std::condition_variable answered;
  // While this is false a request fails at once instead of waiting for its time to run out.
  bool connected = false;
  bool pending = false;  // a request waits for the task
  bool waiting = false;  // its requester still waits for the answer
  bool done = false;
  std::string name;
  ProcessEntry* client = nullptr;  // its TaskMutex and TaskCondition carry the work signal
  std::chrono::seconds ioWait{30};
};

void FreeRecords(MetaFileRequestArea* area) {
  while (area->pFirstRecord != nullptr) {
    MetaFileRecBuffer* record = area->pFirstRecord;
    // The link is read before the record holding it is freed.
    area->pFirstRecord = record->pNext;
    QAV0_FreeStorage(&record->pRecord);
    QAV0_FreeStorage(&record);
  }
  area->RecordCount = 0;
}

// The records into the area's chain; false when storage ran out (the chain is empty then).
bool ChainRecords(MetaFileRequestArea* area, const std::vector<std::string>& records) {
  // tail points at the link to fill next, which keeps the records in order without walking the
  // chain. The chain has to be empty on entry; Complete frees the old one first.
  MetaFileRecBuffer** tail = &area->pFirstRecord;
  for (const std::string& text : records) {
    auto* record = static_cast<MetaFileRecBuffer*>(QAV0_GetStorage(sizeof(MetaFileRecBuffer)));
    char* copy = record != nullptr
                     ? static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)))
                     : nullptr;
    if (copy == nullptr) {
      // This record is not linked yet, so it is freed by itself; FreeRecords then takes those
      // already in the chain.
      QAV0_FreeStorage(&record);
      FreeRecords(area);
      return false;
    }
    memcpy(copy, text.data(), text.size());
    record->pRecord = copy;
    // The length leaves out the extra byte allocated behind the text.
    record->RecordLength = static_cast<int>(text.size());
    *tail = record;
    tail = &record->pNext;
    ++area->RecordCount;
  }
  return true;
}

// The requester's side (the metafile reader's remote branch).
int FetchRemoteMetaFile(MetaFileRequestArea* area, const char* name) {
  auto* remote = static_cast<RemoteRequest*>(area->pRemote);
  if (name == nullptr || strlen(name) > qavengine::kMetaFileNameLimit) {
    RAS1_Printf(&client_trace, __LINE__,
                "*** Metafile name longer than %zu characters is not requested\n",
                qavengine::kMetaFileNameLimit);
    std::lock_guard<std::mutex> one(remote->requesterLock);
    FreeRecords(area);
    area->Status = kNoRecords;
    return kNoRecords;
  }
  std::lock_guard<std::mutex> one(remote->requesterLock);
  {
    std::lock_guard<std::mutex> hold(remote->lock);
    FreeRecords(area);
    // Each status is set ahead of the step that may fail: connection lost until connected is
    // checked, then no answer until Complete stores a result.
    area->Status = kConnectionLost;
    if (!remote->connected) return kConnectionLost;
    area->Status = kNoAnswer;
    remote->name = name;
    remote->pending = true;
    remote->waiting = true;
    remote->done = false;
  }
  // A broadcast: while the runtime still waits for the task's start-up on the same
  // condition, a signal could wake the runtime instead of the task.
  qth::pthread_mutex_lock(&remote->client->TaskMutex);
  // Serve tests pending with TaskMutex held before it waits. Taking that mutex after pending is
  // set keeps this wake-up from falling between the test and the wait.
  qth::pthread_cond_broadcast(&remote->client->TaskCondition);
  qth::pthread_mutex_unlock(&remote->client->TaskMutex);
  std::unique_lock<std::mutex> hold(remote->lock);
  // With the initial ioWait of 30 seconds the requester gives up after 45. An answer that came
  // before the wait began is seen through done, so its notification cannot be missed.
  bool done = remote->answered.wait_until(hold, Clock::now() + remote->ioWait + kRequesterMargin,
                                          [&] { return remote->done; });
  // Clearing both flags withdraws the request: the task no longer picks it up, and a result that
  // comes while nobody waits is dropped in Complete.
  remote->waiting = false;
  remote->pending = false;
  if (!done) area->Status = kNoAnswer;
  return area->Status;
}

// Errors that mean the connection itself is gone, which makes Run reconnect. Others end the
// request and leave the connection in use.
bool IsConnectionLoss(int error) {
  return error == ECONNRESET || error == ENOTCONN || error == ESHUTDOWN || error == ECONNABORTED ||
         error == ENETRESET || error == EPIPE;
}

// Runs in the task's thread and owns the socket, the RemoteRequest and the request area; anchor
// and entry are borrowed and have to outlive it. The destructor withdraws the area, so every way
// out of Run takes it from the anchor.
class MetaClient {
 public:
  MetaClient(DP_Anchor* anchor, ProcessEntry* entry) : anchor_(anchor), entry_(entry) {}
  ~MetaClient() { Withdraw(); }
  MetaClient(const MetaClient&) = delete;
  MetaClient& operator=(const MetaClient&) = delete;

  // The start-up part: false when the task ends at once (fatal with ThreadControl 1).
  bool Prepare();
  void Run();

 private:
  enum class Outcome { kStop, kLost };

  bool Stopping() const { return entry_->ThreadControl == QAVP_SHUTDOWN_PROCESS; }
  // Connects, waiting and retrying while the connect is pending; false when it failed
  // outright or the task is to stop.
  bool Connect();
  bool Publish();
  void Withdraw();
  Outcome Serve();
  // The answer to one request: its status, records into the parser.
  int Exchange(const std::string& name, qavengine::MetaFileAnswerParser& parser, bool* lost);
  void Complete(int status, std::vector<std::string>* records);
  void Drain();
  bool Pause(std::chrono::milliseconds pause);

  DP_Anchor* anchor_;
  ProcessEntry* entry_;
  std::string host_;
  int port_ = 0;
  sockaddr_storage server_{};
  OwnedSocket socket_;
  std::unique_ptr<RemoteRequest> remote_;
  MetaFileRequestArea* area_ = nullptr;
  std::chrono::seconds ioWait_{30};
};

bool MetaClient::Pause(std::chrono::milliseconds pause) {
  qth::pthread_mutex_lock(&entry_->TaskMutex);
  // TaskMutex has to be held for this call. A requester's broadcast may wake it early, but only a
  // stop or the deadline ends the pause.
  bool passed = qavengine::PauseUnlessStopped(entry_, pause);
  qth::pthread_mutex_unlock(&entry_->TaskMutex);
  return passed;
}

OwnedSocket NewSocket() {
  // Nonblocking, so that connect and send return at once and the waiting is done in WaitForSocket
  // with a bound.
  OwnedSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid())
    RAS1_Printf(&client_trace, __LINE__,
                "***** unable to open local socket for communication to Metafile Server\n");
  return socket;
}

bool MetaClient::Prepare() {
  host_ = entry_->TaskParm != nullptr ? static_cast<const char*>(entry_->TaskParm) : "";
  port_ = xdpudp::MetaServerPort();
  ioWait_ = std::chrono::seconds(
      qfn::ReadSetting(qavengine::settings::kMetaIoWait,
                       QAV0_GetEnv(qavengine::settings::kMetaIoWait.name, nullptr)));
  socket_ = NewSocket();
  // ThreadControl stays unchanged here, so the start is signalled as successful and the task then
  // ends without running. An unresolved host below sets ThreadControl and counts as a failed
  // start.
  if (!socket_.valid()) return false;
  if (QAV0_ConvertNameToAddr(host_.c_str(), AF_INET, port_,
                             reinterpret_cast<sockaddr*>(&server_)) == 0) {
    RAS1_Printf(&client_trace, __LINE__, "***** unable to resolve metafile server at host <%s>\n",
                host_.c_str());
    socket_.Reset();
    entry_->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    std::string port = std::to_string(port_);
    QAVP_SendDPlogMessage(anchor_, kUnresolvedMessage, host_.c_str(), port.c_str(), nullptr,
                          nullptr, nullptr);
    return false;
  }
  return true;
}

bool MetaClient::Connect() {
  bool pendingReported = false;
  socklen_t length = server_.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  while (!Stopping()) {
    if (!socket_.valid()) {
      socket_ = NewSocket();
      if (!socket_.valid()) return false;
    }
    int rc = connect(socket_.get(), reinterpret_cast<sockaddr*>(&server_), length);
    int error = rc == 0 ? 0 : errno;
    // The usual first result of a nonblocking connect; the outcome comes later, when the socket
    // turns writable.
    if (rc != 0 && error == EINPROGRESS) {
      if (qavengine::WaitForSocket(socket_.get(), POLLOUT, kConnectWait)) {
        socklen_t size = sizeof error;
        // Writable does not mean connected. SO_ERROR replaces EINPROGRESS with the real result, 0
        // for success.
        getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &size);
      } else {
        RAS1_Printf(&client_trace, __LINE__,
                    "TCP connect to metafile server timed out. connection pending\n");
        // Sent once per Connect call, however many retries follow.
        if (!pendingReported)
          QAVP_SendDPlogMessage(anchor_, kPendingMessage, host_.c_str(), nullptr, nullptr, nullptr,
                                nullptr);
        pendingReported = true;
        // The pending attempt is dropped with its socket; the next round opens a new one after the
        // pause.
        socket_.Reset();
        Pause(kPendingRetry);
        continue;
      }
    }
    if (error == 0) return true;
    socket_.Reset();
    char text[64] = "";
    QAV0_AddressToString(reinterpret_cast<sockaddr*>(&server_), text, sizeof text);
    std::string port = std::to_string(port_);
    RAS1_Printf(&client_trace, __LINE__, "***** connect to metafile server %s failed, errno %d\n",
                text, error);
    QAVP_SendDPlogMessage(anchor_, kRefusedMessage, text, port.c_str(), nullptr, nullptr, nullptr);
    // An outright failure is not retried: Run returns and the task ends.
    return false;
  }
  return false;
}

bool MetaClient::Publish() {
  // After a reconnect the published area is used again, so the pointer readers hold through the
  // anchor stays the same.
  if (area_ != nullptr) return true;
  remote_ = std::unique_ptr<RemoteRequest>(new (std::nothrow) RemoteRequest());
  auto* area = static_cast<MetaFileRequestArea*>(QAV0_GetStorage(sizeof(MetaFileRequestArea)));
  if (remote_ == nullptr || area == nullptr) {
    RAS1_Printf(&client_trace, __LINE__,
                "*** unable to obtain storage for MetaFileRequestArea. startup failed\n");
    QAVP_SendDPlogMessage(anchor_, kNoAreaMessage, host_.c_str(), nullptr, nullptr, nullptr,
                          nullptr);
    QAV0_FreeStorage(&area);
    remote_.reset();
    return false;
  }
  remote_->client = entry_;
  remote_->ioWait = ioWait_;
  area->Status = kNoAnswer;
  area->pRemote = remote_.get();
  // The area is filled completely before the anchor points to it. connected is still false at that
  // time, so a request arriving before Run sets it gets kConnectionLost.
  area->FetchRemoteMetaFile = &FetchRemoteMetaFile;
  // Metafiles compile under this lock; an in-memory metafile's own area left behind gives
  // way.
  BSS1_GetLock(&anchor_->GlobalApplCommandLock);
  xdpudp::ReleaseMetaFileRequestArea(anchor_);
  anchor_->MetaFileRequestArea = area;
  BSS1_ReleaseLock(&anchor_->GlobalApplCommandLock);
  area_ = area;
  return true;
}

void MetaClient::Withdraw() {
  if (area_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(remote_->lock);
    // The order matters: new requests are refused first, then a waiting requester is answered,
    // then the locks wait until it has left, and only then is the storage freed.
    remote_->connected = false;
  }
  Complete(kConnectionLost, nullptr);
  // No compile reads the area once this lock is held, and no requester is inside.
  BSS1_GetLock(&anchor_->GlobalApplCommandLock);
  {
    // The inner block releases requesterLock before remote_.reset() destroys the mutex.
    std::lock_guard<std::mutex> one(remote_->requesterLock);
    // The anchor is cleared only while it still points to this area, so one put there since is
    // left alone.
    if (anchor_->MetaFileRequestArea == area_) anchor_->MetaFileRequestArea = nullptr;
  }
  BSS1_ReleaseLock(&anchor_->GlobalApplCommandLock);
  FreeRecords(area_);
  QAV0_FreeStorage(&area_);
  remote_.reset();
}

void MetaClient::Complete(int status, std::vector<std::string>* records) {
  std::lock_guard<std::mutex> hold(remote_->lock);
  remote_->pending = false;
  // Without a waiting requester, or once it has been answered, the result is dropped and the area
  // keeps its contents.
  if (!remote_->waiting || remote_->done) return;
  FreeRecords(area_);
  area_->Status = status;
  if (status == 0 && records != nullptr && !ChainRecords(area_, *records)) {
    RAS1_Printf(&client_trace, __LINE__, "*** no storage for the records of metafile %s\n",
                remote_->name.c_str());
    // Replaces the 0 already stored, since ChainRecords leaves an empty chain when storage runs
    // out.
    area_->Status = kNoRecords;
  }
  // Set last and under the lock, so a requester that sees done also finds status and records
  // complete.
  remote_->done = true;
  remote_->answered.notify_all();
}

void MetaClient::Run() {
  while (!Stopping()) {
    if (!Connect()) return;
    if (!Publish()) return;
    {
      std::lock_guard<std::mutex> hold(remote_->lock);
      // Only now are requests accepted: the socket is connected and the area exists.
      remote_->connected = true;
    }
    std::string port = std::to_string(port_);
    QAVP_SendDPlogMessage(anchor_, kConnectedMessage, host_.c_str(), port.c_str(), nullptr, nullptr,
                          nullptr);
    if (Serve() == Outcome::kStop) return;
    // Requests fail at once during this pause, because connected is false. The Reset after it
    // makes Connect open a new socket.
    Pause(kReconnectPause);
    socket_.Reset();
  }
}

MetaClient::Outcome MetaClient::Serve() {
  for (;;) {
    std::string name;
    qth::pthread_mutex_lock(&entry_->TaskMutex);
    for (;;) {
      if (Stopping()) break;
      {
        std::lock_guard<std::mutex> hold(remote_->lock);
        if (remote_->pending) {
          name = remote_->name;
          // Taken once: the flag is cleared as the name is copied, so the next round waits for a
          // new request.
          remote_->pending = false;
          break;
        }
      }
      // This wait has no deadline, so a stop has to signal TaskCondition besides setting
      // ThreadControl.
      qth::pthread_cond_wait(&entry_->TaskCondition, &entry_->TaskMutex);
    }
    qth::pthread_mutex_unlock(&entry_->TaskMutex);
    if (Stopping()) return Outcome::kStop;
    // FetchRemoteMetaFile lets a name of length 0 through; it is answered here without troubling
    // the server.
    if (name.empty()) {
      RAS1_Printf(&client_trace, __LINE__, "*** invalid request. Metafile name unspecified\n");
      Complete(kNoRecords, nullptr);
      continue;
    }
    qavengine::MetaFileAnswerParser parser;
    bool lost = false;
    int status = Exchange(name, parser, &lost);
    if (lost) {
      std::lock_guard<std::mutex> hold(remote_->lock);
      // Cleared before Complete wakes the requester, so that a repeated request is refused at once
      // and does not wait on a dead connection.
      remote_->connected = false;
    }
    Complete(status, &parser.records());
    if (lost) return Outcome::kLost;
    if (Stopping()) return Outcome::kStop;
    Drain();
  }
}

int MetaClient::Exchange(const std::string& name, qavengine::MetaFileAnswerParser& parser,
                         bool* lost) {
  std::string request = qavengine::GetmetaRequestText(name);
  // One deadline covers sending and reading, so a slow send leaves less time for the answer.
  auto deadline = Clock::now() + ioWait_;
  size_t sent = 0;
  int error = 0;
  while (sent < request.size() && Clock::now() < deadline && !Stopping()) {
    ssize_t rc = send(socket_.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (rc > 0) {
      sent += static_cast<size_t>(rc);
      continue;
    }
    error = errno;
    if (rc < 0 && (error == EAGAIN || error == EINTR)) {
      // A full send buffer is waited on in steps of 200 ms, after which the loop looks at the
      // deadline and ThreadControl again.
      qavengine::WaitForSocket(socket_.get(), POLLOUT, kStopCheck);
      continue;
    }
    break;
  }
  if (sent < request.size()) {
    RAS1_Printf(&client_trace, __LINE__,
                "*** send metafile request to server failed, dataLength %zu rc %zu, request "
                "aborted\n",
                request.size(), sent);
    *lost = IsConnectionLoss(error);
    if (*lost)
      QAVP_SendDPlogMessage(anchor_, kLostMessage, host_.c_str(), nullptr, nullptr, nullptr,
                            nullptr);
    return kConnectionLost;
  }
  std::vector<char> piece(kReadPiece);
  while (!parser.complete()) {
    if (Stopping()) return kConnectionLost;
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    // The wait is the shorter of the time left and 200 ms: with 50 ms left it is 50, with 10
    // seconds left 200, so a stop is noticed soon.
    auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left),
                         std::chrono::milliseconds(kStopCheck));
    if (!qavengine::WaitForSocket(socket_.get(), POLLIN, wait)) continue;
    ssize_t got = recv(socket_.get(), piece.data(), piece.size(), MSG_DONTWAIT);
    if (got > 0) {
      parser.Feed(std::string_view(piece.data(), static_cast<size_t>(got)));
      continue;
    }
    // A result of 0 is the server closing the connection, which sets no errno; 0 is traced instead
    // of a stale value.
    int readError = got == 0 ? 0 : errno;
    if (got < 0 && (readError == EAGAIN || readError == EINTR)) continue;
    if (got == 0 || IsConnectionLoss(readError)) {
      RAS1_Printf(&client_trace, __LINE__, ">>> lost connection to metafile server, errno %d\n",
                  readError);
      QAVP_SendDPlogMessage(anchor_, kLostMessage, host_.c_str(), nullptr, nullptr, nullptr,
                            nullptr);
      *lost = true;
      return kConnectionLost;
    }
  }
  if (!parser.complete()) {
    // Nothing at all in time: no answer; an answer cut short is no metafile.
    if (!parser.statusSeen()) return kNoAnswer;
    RAS1_Printf(&client_trace, __LINE__, "*** Metafile %s answer incomplete in time\n",
                name.c_str());
    return kNoRecords;
  }
  if (parser.status() != 0)
    RAS1_Printf(&client_trace, __LINE__, "Metafile retrieve error. Status %d\n", parser.status());
  return parser.status();
}

// Discards bytes that have already arrived behind an answer, such as the rest of one that was
// given up, which would otherwise be read as the next answer's status line. The limit ends the
// loop even if the server keeps sending.
void MetaClient::Drain() {
  char piece[4096];
  size_t drained = 0;
  while (drained < qavengine::kMetaAnswerLimit) {
    ssize_t got = recv(socket_.get(), piece, sizeof piece, MSG_DONTWAIT);
    if (got <= 0) return;
    drained += static_cast<size_t>(got);
  }
}

}  // namespace

int QAVP_MetaServerSockClientRoutine(DP_Anchor* anchor, ProcessEntry* entry) {
  MetaClient client(anchor, entry);
  bool prepared = client.Prepare();
  // Read before the signal, because after a failed start the creator may release the entry. From
  // then on the entry is not touched; the destructor returns early, as no area was published.
  bool failed = entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
  qavengine::SignalStartUp(entry, failed);
  if (failed) return 0;
  if (prepared) client.Run();
  return 1;
}
