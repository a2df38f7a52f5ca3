// The socket transport: the client role's datagram requests and replies, and the server
// role's claim of the data-collector port and its loop over datagrams and connections.
#include "qavfeed/dch_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "dch_reassembly.h"
#include "qavfeed/utility.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "xdpudp/addresses.h"
#include "xdpudp/listen_server.h"
#include "xdpudp/local_host.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/threads.h"

using qavfeed::DatagramMessage;
using qavfeed::kDatagramMax;
using qavfeed::kDatagramsPerMessage;
using qavfeed::kStreamPiece;
using qavfeed::StreamMessage;
using Clock = std::chrono::steady_clock;

namespace {

// Carries DCH messages over IPv4 sockets in both roles. A client opens a datagram socket, connects
// it to the configured data collector and exchanges whole messages through ipcWrite and ipcRead. A
// server claims one port for datagrams and connections on its own thread, polls them and puts what
// arrives into the base's ring; a consumer takes it from there and can answer a stream peer by its
// socket number. The settings are shared by the process, and the port claim may change the port in
// them. Destruction first ends the server thread, then closes the sockets.
RAS1_EPB sock_trace = {"ipcSock", __FILE__, "QAVA", 0, 0};

// The transport's settings, read once per process by the first object.
constexpr qfn::TextSetting kDchAddr = {"QAVA_DCH_ADDR", nullptr,
                                       "the data collector's host name or address"};
constexpr qfn::TextSetting kDchHost = {"QAVA_DCH_HOST", nullptr,
                                       "the data collector's host when QAVA_DCH_ADDR is unset"};
// The default of -1 lies below the allowed range, which lets getEnvVariables tell an unset port
// from port 0.
constexpr qfn::IntSetting kDchPort = {"QAVA_DCH_PORT", -1, 0, 2147483647,
                                      "the data-collector port (cut to 16 bits)"};
constexpr qfn::IntSetting kDchTimeout = {"QAVA_DCH_TIMEOUT", 30, 1, 32767,
                                         "seconds a send or a stream message may take"};
constexpr qfn::IntSetting kPoolSize = {"QAVA_DCH_UDP_SOCKETS_IN_POOL", 32, 0, 1024,
                                       "datagram sockets of the pool"};
constexpr qfn::TextSetting kTrapEmit = {"QAVA_DCH_TRAPEMIT", "N", "Y: traps are emitted"};

constexpr int kDefaultPort = 1919;
constexpr int kNameSize = 256;
constexpr int kServer = 2;
constexpr int kSendAttempts = 4;
constexpr int kListenBacklog = 5;
constexpr int kServerDatagram = 4096;
constexpr int kLaterWaitSeconds = 10;
constexpr int kPortCandidates = 10;
constexpr int kClaimAttempts = 5;
// Connections one sender may hold at once: the others keep the rest of the slots.
constexpr int kConnectionsPerSender = QAVA_MAX_CLIENTS / 2;

const char kServerReady[] = "IPC-SERVER_READY";
const char kDisconnect[] = "DP-DISCONNECT";
const char kResend[] = "RESEND_MESSAGE";

// One copy serves the whole process: the first ipcSock fills it under the lock, and
// allocateDCHport may later replace the port by the one it claimed. name_failed is kept so that
// later objects, which do not read the settings again, fail as well.
struct SocketSettings {
  bool _envVarsInit = false;
  bool name_failed = false;
  char _envDCHname[kNameSize] = {};
  uint16_t _envPortNo = kDefaultPort;
  int16_t _envDCHtimeout = 30;
  int pool_size = 32;
  bool _envTRAPEMIT = false;
};
SocketSettings settings;

void Copy255(char* to, const char* from) { snprintf(to, kNameSize, "%s", from); }

bool Set(const char* text) { return text != nullptr && text[0] != '\0'; }

const char* ProductName() {
  const char* name = QAV0_QueryProductSpec(3);
  return name != nullptr ? name : "";
}

// Resetting the number makes a second call do nothing, and keeps a number the system has since
// given to another file from being closed.
void CloseSocket(int* socket) {
  if (*socket >= 0) close(*socket);
  *socket = QAVA_NO_SOCKET;
}

// Waits up to timeout_ms (-1: no limit) for the socket to become readable or writable.
int WaitFor(int socket, short events, int timeout_ms) {
  pollfd entry = {socket, events, 0};
  int rc;
  // An interrupted poll starts again with the full timeout_ms. Otherwise the result is poll's own:
  // above 0 ready, 0 timed out, below 0 failed.
  do rc = poll(&entry, 1, timeout_ms);
  while (rc < 0 && errno == EINTR);
  return rc;
}

int PendingError(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
  return error;
}

std::string DottedText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

void PauseBetweenDatagrams(int milliseconds) {
  sched_yield();
  QAV0_MilliSleep(milliseconds);
}

}  // namespace

// State of one accepted connection, used by the server thread at the same index as its descriptor
// in _sockClientFD, where 0 marks a free slot. address and name outlive the close, since
// dropConnection still reports the disconnect with the address.
struct ipcSock::Connection {
  sockaddr_in address = {};
  std::string name;
  StreamMessage message;
  // Until its first byte a connection has the time-out from its accept; afterwards each
  // message has it from its first byte.
  bool heard = false;
  Clock::time_point deadline;

  // A connection idle between two messages has no limit; one that has sent nothing yet, or has a
  // message half read, does.
  bool Timed() const { return !heard || message.started(); }
};

ipcSock::ipcSock(int16_t type_of_service, int connect, void* ignored) : DCHipc(type_of_service) {
  if (QAVA_GetLock(QAVA_GetEnvVarsInitLock(), this) == 0) {
    if (!settings._envVarsInit) {
      getEnvVariables();
      settings._envVarsInit = true;
    }
    QAVA_ReleaseLock(QAVA_GetEnvVarsInitLock(), this);
  }
  if (settings.name_failed) _sockError = 1;
  if (type_of_service == kServer) {
    // The slots, the buffer and the wake pipe must exist before startup, which starts the thread
    // that uses them.
    connections_.reset(new Connection[QAVA_MAX_CLIENTS]);
    work_buffer_.reset(new char[kServerDatagram]);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: pipe for the server loop failed. errno=%d", errno);
      _sockError = 1;
      error_state_ = 1;
      return;
    }
    // Set before the thread exists: a thread that ended at once would otherwise have its endServer
    // overwritten, and the destructor would wait without end.
    server_running_ = true;
  }
  int started = startup(ignored, connect);
  if (started != 0) {
    RAS1_Printf(&sock_trace, __LINE__, "Error: startup failed. _sockError=%d", started);
    _sockError = started;
    // After a failed start there may be no thread to report the end, so it is reported here; the
    // destructor waits for it.
    if (type_of_service == kServer) endServer();
  }
  if (error_state_ != 0)
    RAS1_Printf(&sock_trace, __LINE__, "Error: _sockError=%d", error_state_.load());
}

ipcSock::~ipcSock() {
  if (typeOfService_ == kServer && wake_[1] >= 0) {
    // The loop may wait in select or on a full ring: wake it and empty the ring until
    // it has ended, so that nothing of this object is used after it is gone.
    stopping_ = true;
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    // Emptying once is not enough: the thread may put several more messages, such as disconnects,
    // before it tests stopping_. The ring is therefore cleared about every 10 ms until the end is
    // reported.
    while (!waitForServerEnd(0)) {
      if (ipcCircularBuffer* ring = _ipcCircularBuffer.get()) {
        qth::pthread_mutex_lock(&ring->lock);
        // Moving the start past the filled slots drops them: start 3 with 4 filled becomes start
        // 7, taken modulo the ring size.
        ring->start_idx = (ring->start_idx + ring->num_full) % IPC_QSIZE;
        ring->num_full = 0;
        qth::pthread_cond_broadcast(&ring->freed);
        qth::pthread_mutex_unlock(&ring->lock);
      }
      QAV0_MilliSleep(10);
    }
    for (int& client : _sockClientFD) {
      if (client > 0) close(client);
      client = 0;
    }
  }
  if (_sockTCP >= 0)
    RAS1_Printf(&sock_trace, __LINE__, "Closing TCP socket %d for DCH port %d", _sockTCP,
                settings._envPortNo);
  CloseSocket(&_sockTCP);
  CloseSocket(&_sockUDP);
  for (int& end : wake_)
    if (end >= 0) close(end);
}

// Fills the shared settings; the constructor calls it under the lock. For the name, QAVA_DCH_ADDR
// wins, then QAVA_DCH_HOST, then the local host name.
void ipcSock::getEnvVariables() {
  memset(settings._envDCHname, 0, sizeof settings._envDCHname);
  const char* address = qfn::ReadSetting(kDchAddr);
  if (Set(address)) {
    Copy255(settings._envDCHname, address);
  } else {
    const char* local = QAV0_LocalHostNameString();
    if (local == nullptr) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: QAV0_LocalHostNameString failed");
      settings.name_failed = true;
    } else {
      const char* host = qfn::ReadSetting(kDchHost);
      Copy255(settings._envDCHname, Set(host) ? host : local);
    }
  }
  // The port is taken from the setting, else from product value 21 passed through the same
  // setting, else it is 1919. The cast then keeps the low 16 bits: 70000 becomes 4464.
  int64_t port = qfn::ReadSetting(kDchPort);
  if (port < 0) port = qfn::ReadSetting(kDchPort, QAV0_QueryProductSpec(21));
  if (port < 0) port = kDefaultPort;
  settings._envPortNo = static_cast<uint16_t>(port);
  RAS1_Printf(&sock_trace, __LINE__, "Assigned DCH port number to %d", settings._envPortNo);
  settings._envDCHtimeout = static_cast<int16_t>(qfn::ReadSetting(kDchTimeout));
  settings.pool_size = static_cast<int>(qfn::ReadSetting(kPoolSize));
  const char* trap = qfn::ReadSetting(kTrapEmit);
  settings._envTRAPEMIT = trap != nullptr && (trap[0] == 'Y' || trap[0] == 'y');
  RAS1_Printf(&sock_trace, __LINE__, "QAVA_DCH_TRAPEMIT is %s",
              settings._envTRAPEMIT ? "on" : "off");
  QAV0_WinSockInitialization();
}

int16_t ipcSock::timeout() const { return settings._envDCHtimeout; }

// Clears first, so a null or empty address leaves zeros; a longer one is cut to the size of
// _sockAddress.
void ipcSock::setClientAddr(const void* address, int length) {
  memset(&_sockAddress, 0, sizeof _sockAddress);
  if (address != nullptr && length > 0)
    memcpy(&_sockAddress, address,
           static_cast<size_t>(length) < sizeof _sockAddress ? length : sizeof _sockAddress);
}

int ipcSock::allocateIPC() {
  setClientAddr(nullptr, 0);
  RAS1_Printf(&sock_trace, __LINE__, "Creating UDP socket from outside of pool");
  sockaddr_storage local = {};
  int error = 0;
  return QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                              &error, 0);
}

// Opens the client's sockets; the result reaches error_state_ through startup. With connect not 0
// it stops after the two open calls and sets no peer. Otherwise types 1 and 3 both get a datagram
// socket tied to the data collector, and type 1 a stream socket too, which is left unconnected
// here.
int ipcSock::IPCClient(void*, int connect, int type_of_service) {
  if (_sockError != 0) return _sockError;
  sockaddr_storage local = {};
  int error = 0;
  if (connect != 0) {
    _sockUDP = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                                    &error, 0);
    _sockTCP = QAV0_OpenLocalSocket(AF_INET, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                                    &error, 0);
    return _sockError;
  }
  _sockUDP = allocateIPC();
  if (_sockUDP < 0) {
    RAS1_Printf(&sock_trace, __LINE__, "Error: _sockUDP[%d]  errno=%d", _sockUDP, errno);
    _sockError = 1;
  }
  if (_sockError == 0 && type_of_service == 1) {
    setClientAddr(nullptr, 0);
    _sockTCP = QAV0_OpenLocalSocket(AF_INET, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                                    &error, 0);
    if (_sockTCP < 0) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: _sockTCP[%d]  errno=%d", _sockTCP, error);
      _sockError = 1;
    }
  }
  if (_sockError == 0) {
    RAS1_Printf(&sock_trace, __LINE__, "Using DCH name [%s] port number: %d", settings._envDCHname,
                settings._envPortNo);
    sockaddr_storage peer = {};
    if (!QAV0_ConvertNameToAddr(settings._envDCHname, AF_INET, settings._envPortNo,
                                reinterpret_cast<sockaddr*>(&peer)) ||
        peer.ss_family != AF_INET) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: QAV0_ConvertNameToAddr failed for[%s]",
                  settings._envDCHname);
      _sockError = 1;
    } else {
      setClientAddr(&peer, sizeof(sockaddr_in));
      // Connected, the socket reads only datagrams from the data collector's address.
      if (::connect(_sockUDP, reinterpret_cast<sockaddr*>(&_sockAddress), sizeof _sockAddress) !=
          0) {
        RAS1_Printf(&sock_trace, __LINE__, "Error: connect of _sockUDP[%d] failed. errno=%d",
                    _sockUDP, errno);
        _sockError = 1;
      }
    }
  }
  return _sockError;
}

// Waits for one message and joins its datagrams. A positive result is the total length, with
// *message set to a malloc buffer the caller frees; 0 means that nothing usable came, -1 a failure
// or a message that broke off. *message is set in the first case alone. With wait_seconds below 1
// the first wait has no limit.
int ipcSock::ipcRead(char** message, int wait_seconds) {
  if (message == nullptr || _sockUDP < 0) return -1;
  DatagramMessage whole;
  int wait_ms = wait_seconds < 1 ? -1 : wait_seconds * 1000;
  int last = 0;
  for (;;) {
    int ready = WaitFor(_sockUDP, POLLIN, wait_ms);
    if (ready < 0) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: [@%p] select - wait=%d count=%d errno=%d",
                  static_cast<void*>(this), wait_ms / 1000, whole.count(), errno);
      return -1;
    }
    if (ready == 0) {
      // Only the first wait is retried: a message that stops halfway is not waited for
      // again, so a peer that falls silent mid-message cannot hold the reader.
      if (retry_ != 0 && whole.count() == 0) {
        RAS1_Printf(&sock_trace, __LINE__,
                    "select timed out - wait=%d count=%d errno=%d...trying again", wait_ms / 1000,
                    whole.count(), errno);
        continue;
      }
      RAS1_Printf(&sock_trace, __LINE__,
                  "select timed out - wait=%d count=%d errno=%d...not retrying", wait_ms / 1000,
                  whole.count(), errno);
      return whole.count() == 0 ? 0 : -1;
    }
    // From the second datagram on, each wait is limited to 10 seconds, even if the first was
    // unlimited.
    wait_ms = kLaterWaitSeconds * 1000;
    std::vector<char> datagram(kDatagramMax, 0);
    last = static_cast<int>(recv(_sockUDP, datagram.data(), datagram.size(), 0));
    if (last <= 0) break;
    DatagramMessage::Step step = whole.Add(datagram.data(), last);
    if (step == DatagramMessage::Step::kMore) continue;
    if (step == DatagramMessage::Step::kComplete) {
      char* buffer = whole.Take();
      if (buffer == nullptr) {
        RAS1_Printf(&sock_trace, __LINE__, "Error: allocating %d bytes for completeBuffer",
                    whole.total());
        return -1;
      }
      *message = buffer;
      return whole.total();
    }
    if (step == DatagramMessage::Step::kNoLength) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: [@%p] datagram of %d bytes carries no length",
                  static_cast<void*>(this), last);
      RAS1_Dump(&sock_trace, __LINE__, datagram.data(), last, "datagram");
      return 0;
    }
    if (whole.count() == kDatagramsPerMessage)
      RAS1_Printf(&sock_trace, __LINE__, "Error: [@%p] Max %d number of 16K buffers already read",
                  static_cast<void*>(this), kDatagramsPerMessage);
    break;
  }
  int error = last < 0 ? errno : PendingError(_sockUDP);
  RAS1_Printf(&sock_trace, __LINE__,
              "Error: [@%p] totalLen=%d, totalRead=%d, ipcBufCount=%d, bytesRead=%d errno=%d",
              static_cast<void*>(this), whole.total(), whole.bytesRead(), whole.count(), last,
              error);
  // What remains as 0 is an empty first datagram with no error pending. Once a part has been kept,
  // or at least four bytes came, the loss is a failure.
  if (last >= qavfeed::kLengthBytes || error != 0 || whole.count() > 0 || last < 0) return -1;
  return 0;
}

// Sends a message and returns the number of bytes sent. A connected_socket above 0 selects the
// stream, where an unfinished message gives -1; otherwise datagrams go to _sockAddress, and
// running out of attempts gives the count sent so far, which is then below a length above 0.
int ipcSock::ipcWrite(const char* message, int length, int connected_socket) {
  if (message == nullptr || length < 0) return -1;
  if (connected_socket > 0) {
    // A stream reply: what a full send buffer leaves is sent once the connection drains,
    // within the time-out, so the peer never sees a part twice.
    int sent = 0;
    // Fixed once for the whole message, so a peer that drains slowly cannot renew its time.
    auto deadline = Clock::now() + std::chrono::seconds(settings._envDCHtimeout);
    while (sent < length) {
      // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
      // could end the process.
      ssize_t rc = send(connected_socket, message + sent, length - sent, MSG_NOSIGNAL);
      if (rc > 0) {
        sent += static_cast<int>(rc);
        continue;
      }
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        RAS1_Printf(&sock_trace, __LINE__, "SEND would block - waiting on Select for %d seconds",
                    static_cast<int>(left.count() / 1000));
        int ready = left.count() > 0 ? WaitFor(connected_socket, POLLOUT, left.count()) : 0;
        if (ready > 0) continue;
        RAS1_Printf(&sock_trace, __LINE__, "Error: [@%p] select - count=%d errno=%d",
                    static_cast<void*>(this), ready, errno);
        return -1;
      }
      RAS1_Printf(&sock_trace, __LINE__, "Error: [@%p] SEND - Sent %d bytes out of %d: errno=%d",
                  static_cast<void*>(this), sent, length, errno);
      return -1;
    }
    RAS1_Printf(&sock_trace, __LINE__, "Sent %d bytes out of %d", sent, length);
    return sent;
  }
  if (_sockUDP < 0) return -1;
  int sent = 0;
  // An empty message still sends one empty datagram. 20000 bytes go out as 8192, 8192 and 3616,
  // with a second's pause before each piece after the first.
  while (sent < length || (length == 0 && sent == 0)) {
    int piece = length - sent < kDatagramMax ? length - sent : kDatagramMax;
    if (sent > 0) PauseBetweenDatagrams(1000);
    int attempt = 0;
    for (; attempt < kSendAttempts; ++attempt) {
      ssize_t rc = sendto(_sockUDP, message + sent, piece, MSG_NOSIGNAL,
                          reinterpret_cast<sockaddr*>(&_sockAddress), sizeof _sockAddress);
      if (rc == piece) {
        if (attempt > 0)
          RAS1_Printf(&sock_trace, __LINE__, "SENDTO retry successful - retries=%d UDP port=%d",
                      attempt, udp_port_);
        break;
      }
      // Errors other than a full buffer end the send at once. A full buffer is tried again after
      // 500 ms, up to four attempts for a piece.
      if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        RAS1_Printf(&sock_trace, __LINE__,
                    "Error: SENDTO - Sent %d bytes out of %d errno=%d retries=%d UDP port=%d", sent,
                    length, errno, attempt, udp_port_);
        return -1;
      }
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: SENDTO - Sent %d bytes out of %d errno=%d retries=%d UDP port=%d", sent,
                  length, errno, attempt, udp_port_);
      PauseBetweenDatagrams(500);
    }
    if (attempt == kSendAttempts) break;
    sent += piece;
    if (length == 0) break;
  }
  RAS1_Printf(&sock_trace, __LINE__, "Sent %d bytes out of %d", sent, length);
  return sent;
}

int ipcSock::sockPortTCP() {
  tcp_port_ = static_cast<uint16_t>(QAV0_RetrieveSockPort(_sockTCP));
  return tcp_port_;
}

int ipcSock::sockPortUDP() {
  udp_port_ = static_cast<uint16_t>(QAV0_RetrieveSockPort(_sockUDP));
  return udp_port_;
}

int ipcSock::sockGetAvailableIndex() const {
  for (int index = 0; index < QAVA_MAX_CLIENTS; ++index)
    if (_sockClientFD[index] == 0) return index;
  return -1;
}

// Claims one port number for both socket types and returns 1, or 0 with both closed. A packaged
// product, or a named instance on the default port, searches a series of candidates; others insist
// on the configured port and wait for it to come free. Both loops test stopping_, so that
// destruction does not have to sit through the remaining attempts.
int ipcSock::allocateDCHport() {
  const char* product = ProductName();
  const char* instance = QAVA_GetInstanceName();
  bool packaged = Set(QAV0_QueryProductSpec(0));
  bool named = Set(instance) && settings._envPortNo == kDefaultPort;
  sockaddr_storage bound = {};
  int udp_error = 0;
  int tcp_error = 0;
  auto open_both = [&](int port, int no_reuse) {
    // Sockets of an earlier try are closed first, since one of the two may have been opened and
    // would hold its port.
    CloseSocket(&_sockUDP);
    CloseSocket(&_sockTCP);
    memset(&bound, 0, sizeof bound);
    _sockUDP = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, htons(static_cast<uint16_t>(port)),
                                    reinterpret_cast<sockaddr*>(&bound), no_reuse, &udp_error, 0);
    memset(&bound, 0, sizeof bound);
    _sockTCP = QAV0_OpenLocalSocket(AF_INET, SOCK_STREAM, htons(static_cast<uint16_t>(port)),
                                    reinterpret_cast<sockaddr*>(&bound), no_reuse, &tcp_error, 0);
    if (_sockUDP < 0) _sockUDP = QAVA_NO_SOCKET;
    if (_sockTCP < 0) _sockTCP = QAVA_NO_SOCKET;
    return _sockUDP >= 0 && _sockTCP >= 0;
  };
  auto claimed = [&]() {
    // Close-on-exec keeps started programs from inheriting the sockets and holding the port after
    // this process ends.
    QAV0_SetCloExecFlag(_sockUDP);
    QAV0_SetCloExecFlag(_sockTCP);
    memcpy(&_sockAddress, &bound, sizeof _sockAddress);
  };
  auto give_up = [&]() {
    CloseSocket(&_sockUDP);
    CloseSocket(&_sockTCP);
    _sockError = 1;
    return 0;
  };
  if (named || packaged) {
    if (named)
      RAS1_Printf(&sock_trace, __LINE__, "Instance <%s> of %s is being started", instance, product);
    // Without an offset, a named instance on port 1919 tries 49219, 50219 and so on up to 58219; a
    // packaged product on that port begins at index 0 with 48219. For a packaged product with an
    // offset the base is 0, so a step of 100 gives 1919, 2019, 2119.
    int base = 46300;
    int step = 1000;
    const char* offset = QAV0_QueryProductSpec(22);
    if (Set(offset)) {
      step = xdpudp::ProductPortOffset(offset);
      RAS1_Printf(&sock_trace, __LINE__, "QAV2_DP_PORT_OFFSET %d is currently in effect", step);
      if (step == 0) step = 1000;
      if (packaged) base = 0;
    }
    int first = packaged ? 0 : 1;
    QAV0_MilliSleep(1000);
    for (int index = first; index <= kPortCandidates && !stopping_; ++index) {
      int candidate = settings._envPortNo + base + index * step;
      // Candidates rise with a positive step, so the first one beyond 65535 ends the search.
      if (candidate >= 65536 || candidate < 0) {
        RAS1_Printf(&sock_trace, __LINE__, "Error: Could not open TCP/UDP sockets bound to %s",
                    product);
        RAS1_Printf(&sock_trace, __LINE__, "All candidate DCH ports are unavailable.");
        return give_up();
      }
      if (open_both(candidate, 1)) {
        claimed();
        // The claimed port replaces the configured one in the settings, the environment and
        // product value 21, so that clients created later in this process address it.
        settings._envPortNo = static_cast<uint16_t>(candidate);
        char text[32];
        snprintf(text, sizeof text, "QAVA_DCH_PORT=%d", candidate);
        BSS1_PutEnv(text);
        snprintf(text, sizeof text, "%d", candidate);
        if (!QAV0_UpdateProductSpec(21, text))
          RAS1_Printf(&sock_trace, __LINE__, "Error: Unable to reset port value to <%s>", text);
        if (!packaged) {
          snprintf(text, sizeof text, "%d", index * step);
          if (!QAV0_UpdateProductSpec(22, text))
            RAS1_Printf(&sock_trace, __LINE__, "Error: Unable to reset port offset value to <%s>",
                        text);
        }
        RAS1_Printf(&sock_trace, __LINE__, "Successfully opened %s DCH port %d", product,
                    candidate);
        return 1;
      }
      if (udp_error == EADDRINUSE && tcp_error == EADDRINUSE) {
        if (index < kPortCandidates)
          RAS1_Printf(&sock_trace, __LINE__, "DCH port number %d is already in use, retrying...",
                      candidate);
      } else {
        RAS1_Printf(&sock_trace, __LINE__,
                    "Error: Could not open TCP/UDP sockets bound to %s DCH port %d, UDP Errno: "
                    "%d, TCP Errno: %d",
                    product, candidate, udp_error, tcp_error);
      }
    }
    RAS1_Printf(&sock_trace, __LINE__, "Error: Could not open TCP/UDP sockets bound to %s",
                product);
    RAS1_Printf(&sock_trace, __LINE__, "All candidate DCH ports are unavailable.");
    return give_up();
  }
  int port = settings._envPortNo;
  QAV0_MilliSleep(2000);
  for (int attempt = 1; attempt <= kClaimAttempts && !stopping_; ++attempt) {
    if (open_both(port, 0)) {
      RAS1_Printf(&sock_trace, __LINE__, "Opened DCH port %d _sockUDP[%d] _sockTCP[%d] for %s",
                  port, _sockUDP, _sockTCP, product);
      claimed();
      RAS1_Printf(&sock_trace, __LINE__, "Successfully opened %s DCH port %d", product, port);
      return 1;
    }
    bool udp_in_use = udp_error == EADDRINUSE;
    bool tcp_in_use = tcp_error == EADDRINUSE;
    // A new attempt is made if both sockets found the port taken. Five attempts with 4 seconds
    // between them, after the first 2, make about 18 seconds; another kind of failure leaves the
    // loop at once.
    if (udp_in_use && tcp_in_use && attempt < kClaimAttempts) {
      RAS1_Printf(&sock_trace, __LINE__, "DCH port %d is currently in use, retrying...", port);
      QAV0_MilliSleep(4000);
      continue;
    }
    if (udp_in_use || tcp_in_use) {
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: Could not open TCP/UDP sockets bound to %s DCH port %d", product, port);
      RAS1_Printf(&sock_trace, __LINE__,
                  "Determine if another copy of %s is already active on this system.", product);
    } else if (udp_error == EADDRNOTAVAIL || tcp_error == EADDRNOTAVAIL) {
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: Could not open TCP/UDP sockets bound to %s DCH port %d for IP address %s",
                  product, port, QAV0_LocalHostNameString());
      RAS1_Printf(&sock_trace, __LINE__,
                  "Verify that %s has been configured with the correct local IP address.", product);
    } else {
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: Could not open TCP/UDP sockets bound to %s DCH port %d, UDP Errno: %d, "
                  "TCP Errno: %d.",
                  product, port, udp_error, tcp_error);
    }
    break;
  }
  return give_up();
}

void ipcSock::endServer() {
  // Notified while the lock is held: the waiter cannot return and let the object be destroyed
  // before notify_all is done with it.
  std::lock_guard<std::mutex> hold(end_lock_);
  server_running_ = false;
  end_signal_.notify_all();
}

// Returns true once the server has ended, also if it ended before the call. With 0 seconds it
// merely asks, as the destructor does.
bool ipcSock::waitForServerEnd(int seconds) {
  std::unique_lock<std::mutex> hold(end_lock_);
  return end_signal_.wait_for(hold, std::chrono::seconds(seconds),
                              [this] { return !server_running_; });
}

int ipcSock::IPCServer() {
  // The failure is recorded here, before the end is signalled: once it is, the owner
  // may destroy the object, so the thread's caller must find nothing left to do.
  int result = serve();
  if (result != 0) {
    RAS1_Printf(&sock_trace, __LINE__,
                "Error: IPCServer initialization failure, cannot continue processing");
    error_state_ = 1;
  }
  endServer();
  return 0;
}

// Body of the server thread. Returns 0 after a requested stop of the loop and a value above 0 when
// the port could not be claimed or poll failed; in both cases IPCServer signals the end.
int ipcSock::serve() {
  for (int& client : _sockClientFD) client = 0;
  if (allocateDCHport() != 1) return 1;
  sockPortTCP();
  sockPortUDP();
  if (listen(_sockTCP, kListenBacklog) != 0) {
    RAS1_Printf(&sock_trace, __LINE__, "Error: listen for _sockTCP %d failed. errno=%d", _sockTCP,
                errno);
    _sockError = 1;
  }
  ipc_put_data(static_cast<int>(strlen(kServerReady)), kServerReady, &_sockAddress, address_length_,
               nullptr, 0);
  std::vector<pollfd> waits;
  std::vector<int> slot_of;
  // _sockError works as a level here: 1 records an error the loop survives, such as a failed
  // accept, while 2, set by a failed poll, ends it.
  while (_sockError <= 1 && !stopping_) {
    // Built anew in each round, as slots come and go. slot_of runs parallel to waits and leads
    // from a poll entry to its slot; the first three entries have none.
    waits.assign({{wake_[0], POLLIN, 0}, {_sockUDP, POLLIN, 0}, {_sockTCP, POLLIN, 0}});
    slot_of.assign(3, -1);
    for (int index = 0; index < QAVA_MAX_CLIENTS; ++index) {
      if (_sockClientFD[index] > 0) {
        waits.push_back({_sockClientFD[index], POLLIN, 0});
        slot_of.push_back(index);
      }
    }
    int ready = poll(waits.data(), waits.size(), serverWaitMilliseconds());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      RAS1_Printf(&sock_trace, __LINE__, "Error: select failed, errno=%d", errno);
      _sockError = 2;
      break;
    }
    if (stopping_) break;
    // revents is tested against 0, not POLLIN, so that errors and hang-ups reach the receive
    // calls, which find out what happened.
    if (waits[1].revents != 0) receiveDatagram();
    // The waiting connections are taken in one pass, so that a burst of them does not
    // overflow the short listen backlog.
    if (waits[2].revents != 0)
      for (int taken = 0; taken < QAVA_MAX_CLIENTS && acceptConnection(); ++taken) {
      }
    // A connection accepted in this round is not in waits yet and is served from the next one.
    // Accepting before serving also means that a slot freed here is not refilled while older
    // entries still point to it.
    for (size_t at = 3; at < waits.size(); ++at)
      if (waits[at].revents != 0) serveConnection(slot_of[at]);
    dropExpiredConnections();
  }
  int result = 0;
  if (_sockError > 1) {
    RAS1_Printf(&sock_trace, __LINE__, "Error: IPC errors[%d], cannot continue", _sockError.load());
    result = _sockError;
  }
  return result;
}

// Time until the earliest deadline, or -1 for no limit when no connection is timed. The cast drops
// fractions, so 1 is added: with 2.7 ms left poll waits 3 ms, where 2 would wake it too early.
int ipcSock::serverWaitMilliseconds() const {
  bool any = false;
  Clock::time_point first{};
  for (int index = 0; index < QAVA_MAX_CLIENTS; ++index) {
    const Connection& connection = connections_[index];
    if (_sockClientFD[index] > 0 && connection.Timed() && (!any || connection.deadline < first)) {
      first = connection.deadline;
      any = true;
    }
  }
  if (!any) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left) + 1;
}

// Passes one datagram to the ring as it came, without joining parts. Socket number 0 goes with it,
// which ipcWrite takes as the datagram path.
void ipcSock::receiveDatagram() {
  memset(work_buffer_.get(), 0, kServerDatagram);
  sockaddr_in sender = {};
  socklen_t length = sizeof sender;
  ssize_t read = recvfrom(_sockUDP, work_buffer_.get(), kServerDatagram, 0,
                          reinterpret_cast<sockaddr*>(&sender), &length);
  if (read > 0) {
    std::string name = DottedText(sender);
    ipc_put_data(static_cast<int>(read), work_buffer_.get(), &sender, sizeof sender, name.c_str(),
                 0);
    return;
  }
  if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  RAS1_Printf(&sock_trace, __LINE__, "Error: UDP - recvfrom failed. bytesRead <%d>, sockerr <%d>",
              static_cast<int>(read), errno);
  _sockError = 1;
}

// Returns true when the caller may try to accept another: a connection was taken or refused. False
// means nothing is waiting or accept failed, which ends the pass.
bool ipcSock::acceptConnection() {
  sockaddr_in peer = {};
  socklen_t length = sizeof peer;
  // Non-blocking, because serveConnection receives until the socket would block.
  int client =
      accept4(_sockTCP, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  int index = sockGetAvailableIndex();
  if (index < 0) {
    // Every slot is taken: this one connection is refused; the others go on.
    RAS1_Printf(&sock_trace, __LINE__,
                "Error: Could not accept TCP socket connection; attempted maximum of %d times",
                QAVA_MAX_CLIENTS);
    if (client >= 0) close(client);
    return client >= 0;
  }
  if (client >= 0 && connectionsFrom(peer) >= kConnectionsPerSender) {
    RAS1_Printf(&sock_trace, __LINE__,
                "Error: TCP connection from %s refused: it holds %d connections already",
                DottedText(peer).c_str(), kConnectionsPerSender);
    close(client);
    return true;
  }
  if (client < 0) {
    RAS1_Printf(&sock_trace, __LINE__, "Error: accept failed. errno=%d; index <%d>", errno, index);
    _sockError = 1;
    return false;
  }
  _sockClientFD[index] = client;
  Connection& connection = connections_[index];
  connection.address = peer;
  connection.name = DottedText(peer);
  connection.message.Reset();
  connection.heard = false;
  connection.deadline = Clock::now() + std::chrono::seconds(settings._envDCHtimeout);
  return true;
}

// Compares addresses without ports, so several programs on one host count together.
int ipcSock::connectionsFrom(const sockaddr_in& peer) const {
  int count = 0;
  for (int index = 0; index < QAVA_MAX_CLIENTS; ++index)
    if (_sockClientFD[index] > 0 &&
        connections_[index].address.sin_addr.s_addr == peer.sin_addr.s_addr)
      ++count;
  return count;
}

// Reads what has arrived until the socket would block, which may be several messages, and puts
// each whole one into the ring. A close, a receive error or a refused message drops the
// connection; slot and descriptor are not used after that.
void ipcSock::serveConnection(int index) {
  int client = _sockClientFD[index];
  Connection& connection = connections_[index];
  char piece[kStreamPiece];
  for (;;) {
    // Want() is at least 1 here, as a complete message is reset and a failed one dropped; a
    // request for 0 bytes would return 0 and look like a close.
    int want = connection.message.Want();
    ssize_t read = recv(client, piece, want, 0);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (read <= 0) {
      bool reset = read < 0;
      // An orderly close in the middle of a message queues RESEND_MESSAGE ahead of the disconnect;
      // after a receive error the disconnect alone is queued.
      if (!reset && connection.message.started()) {
        RAS1_Printf(&sock_trace, __LINE__,
                    "Error: TCP received %d bytes, expected %d bytes, errno=%d",
                    connection.message.bytesRead(), connection.message.total(), errno);
        ipc_put_data(static_cast<int>(strlen(kResend)), kResend, &connection.address,
                     sizeof connection.address, connection.name.c_str(), client);
      }
      dropConnection(index, true);
      return;
    }
    // Tested before Add, so the deadline runs from the first byte and later pieces do not extend
    // it.
    if (!connection.message.started())
      connection.deadline = Clock::now() + std::chrono::seconds(settings._envDCHtimeout);
    connection.heard = true;
    StreamMessage::Step step = connection.message.Add(piece, static_cast<int>(read));
    if (step == StreamMessage::Step::kFailed) {
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: TCP message of %d bytes refused from _sockClientFD[%d]=%d",
                  connection.message.total(), index, client);
      dropConnection(index, true);
      return;
    }
    if (step == StreamMessage::Step::kComplete) {
      const std::vector<char>& bytes = connection.message.bytes();
      // The ring copies the bytes, so the message may be reset afterwards; bytes refers into it
      // and must not be read from then on.
      ipc_put_data(static_cast<int>(bytes.size()), bytes.data(), &connection.address,
                   sizeof connection.address, connection.name.c_str(), client);
      connection.message.Reset();
      if (stopping_) return;
    }
  }
}

void ipcSock::dropExpiredConnections() {
  Clock::time_point now = Clock::now();
  for (int index = 0; index < QAVA_MAX_CLIENTS; ++index) {
    Connection& connection = connections_[index];
    if (_sockClientFD[index] <= 0 || !connection.Timed() || connection.deadline > now) continue;
    if (connection.heard)
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: TCP received %d bytes, expected %d bytes within %d seconds",
                  connection.message.bytesRead(), connection.message.total(),
                  settings._envDCHtimeout);
    else
      RAS1_Printf(&sock_trace, __LINE__,
                  "Error: TCP connection from %s sent nothing within %d seconds",
                  connection.name.c_str(), settings._envDCHtimeout);
    dropConnection(index, connection.heard);
  }
}

// Closes the connection and frees its slot. With tell set, the consumer gets DP-DISCONNECT with
// the former descriptor number, by which it can match the earlier messages. Must run on the server
// thread, which alone changes the slots while it runs.
void ipcSock::dropConnection(int index, bool tell) {
  int client = _sockClientFD[index];
  Connection& connection = connections_[index];
  close(client);
  _sockClientFD[index] = 0;
  RAS1_Printf(&sock_trace, __LINE__, "_sockClientFD[%d]=%d closed TCP connection: continue...",
              index, client);
  // A silent connection timed out was never known to the ring's reader: nothing to tell,
  // and a full ring cannot hold up its close.
  if (tell)
    ipc_put_data(static_cast<int>(strlen(kDisconnect)), kDisconnect, &connection.address,
                 sizeof connection.address, nullptr, client);
  connection.message.Reset();
}
