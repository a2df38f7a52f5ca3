// The TCP/IP transport: the connection to a data collector of its own process.
#include "xdpudp/tcpip_transport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/local_host.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/receive_task.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB tcpip_trace = {"tcpip_transport", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kProfileCollectorPort = 21;  // DCH_PORT_NUMBER of the product profile
// How often a receive that waits looks whether its socket is still the link's.
constexpr int kReceiveSliceMs = 200;

constexpr DCHtransport kTcpipTransport = {QAVP_TCPIP_WaitDCHcomeOnline,
                                          QAVP_TCPIP_HandleDCHdisconnect, QAVP_TCPIP_DCHsend,
                                          QAVP_TCPIP_DCHreceive};

int PortFromText(const char* text) {
  if (text == nullptr || !isdigit(static_cast<unsigned char>(text[0]))) return -1;
  long port = strtol(text, nullptr, 10);
  return port >= 1 && port <= 65535 ? static_cast<int>(port) : -1;
}

int CurrentSocket(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  int socket = comm->socket;
  BSS1_ReleaseLock(&comm->HandleLock);
  return socket;
}

// A socket closed when its scope ends.
class ScopedSocket {
 public:
  explicit ScopedSocket(int fd) : fd_(fd) {}
  ~ScopedSocket() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens a socket of the kind for one connection attempt, or -1 with errno. For a collector
// on another host with the IPv6 family, only after an address of that kind could be
// prepared for the host (traced when not).
int OpenAttemptSocket(const char* host, int family, int port, bool overriddenIPv6, int type) {
  const char* kind = type == SOCK_DGRAM ? "UDP" : "TCP";
  if (overriddenIPv6) {
    sockaddr_in6 probe{};
    if (QAV0_InitializeSocketAddress(host, family, port,
                                     type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP, type, 0, 0,
                                     reinterpret_cast<sockaddr*>(&probe)) == 0) {
      int error = errno;
      RUNTIME_ERROR(tcpip_trace,
                    "*** unable to initialize %s socket for DCH override addr <%s>, errno=%d\n",
                    kind, host, error);
      errno = error != 0 ? error : EADDRNOTAVAIL;
      return -1;
    }
  }
  int fd = socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 && overriddenIPv6) {
    int error = errno;
    RUNTIME_ERROR(tcpip_trace,
                  "*** unable to open %s socket for DCH override addr <%s>, errno=%d\n", kind, host,
                  error);
    errno = error;
  }
  return fd;
}

// Connects the non-blocking stream socket within the wait; true when connected, the
// socket then in blocking mode, else false with errno (0 when the wait ran out).
bool Connect(int fd, const sockaddr_in6& address, int waitSeconds) {
  int family = address.sin6_family;
  socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  if (rc != 0 && errno != EINPROGRESS) return false;
  if (rc != 0) {
    pollfd wait = {fd, POLLOUT, 0};
    int ready = poll(&wait, 1, waitSeconds * 1000);
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (ready <= 0) {
      errno = 0;
      return false;
    }
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0) {
      errno = error != 0 ? error : EIO;
      return false;
    }
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval sendLimit{xdpudp::kTcpSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  return true;
}

}  // namespace

namespace xdpudp {

const DCHtransport* TcpipTransport() { return &kTcpipTransport; }

void ReadCollectorAddress(CollectorAddress* out) {
  using namespace settings;
  const char* host = ReadRuntimeSetting(kDchHost);
  if (host == nullptr || host[0] == '\0') host = ReadRuntimeSetting(kDchHostAlternate);
  memset(out->host, 0, sizeof out->host);
  if (host != nullptr && host[0] != '\0')
    strncpy(out->host, host, sizeof out->host - 1);
  else if (gethostname(out->host, sizeof out->host - 1) != 0)
    strcpy(out->host, "localhost");
  int64_t port = ReadRuntimeSetting(kDchPort);
  if (port < 0) port = ReadRuntimeSetting(kDchPortAlternate);
  if (port < 0) port = PortFromText(QAV0_QueryProductSpec(kProfileCollectorPort));
  out->port = port > 0 ? static_cast<int>(port) : kDefaultCollectorPort;
  out->connectWaitSeconds = static_cast<int>(ReadRuntimeSetting(kDchConnectWait));
}

}  // namespace xdpudp

void QAVP_TCPIP_WaitDCHcomeOnline(DCHcomm* comm) {
  xdpudp::CollectorAddress collector{};
  xdpudp::ReadCollectorAddress(&collector);
  int family = QAV0_UseDefaultIPfamily();
  int kind = QAV0_IsThisAddressString(collector.host);
  if (kind == QAV_IPV4_ADDRESS && family == AF_INET6 && QAV0_IsIPv4Available() != 0)
    family = AF_INET;
  else if (kind == QAV_IPV6_ADDRESS && family == AF_INET && QAV0_IsIPv6Available() != 0)
    family = AF_INET6;
  sockaddr_in6 address{};
  if (QAV0_ConvertNameToAddr(collector.host, family, collector.port,
                             reinterpret_cast<sockaddr*>(&address)) == 0)
    RUNTIME_ERROR(tcpip_trace, "Warning: Unable to resolve DCH hostname <%s>\n", collector.host);

  BSS1_GetLock(&comm->HandleLock);
  if (comm->socket > 0) {
    shutdown(comm->socket, SHUT_RDWR);
    close(comm->socket);
  }
  comm->socket = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  // The receive task of an earlier connection ends (its socket is gone) before the next.
  qth::pthread_mutex_lock(&comm->ReceiveTaskMutex);
  int fd = -1;
  int error = 0;
  if (address.sin6_family != 0) {
    const char* localHost = QAV0_LocalHostNameString();
    bool overriddenIPv6 = address.sin6_family == AF_INET6 && localHost != nullptr &&
                          strcmp(collector.host, localHost) != 0;
    // The datagram socket serves only to show that sockets can be had at all; it is closed
    // at the end of the attempt.
    ScopedSocket datagram(OpenAttemptSocket(collector.host, address.sin6_family, collector.port,
                                            overriddenIPv6, SOCK_DGRAM));
    ScopedSocket stream(OpenAttemptSocket(collector.host, address.sin6_family, collector.port,
                                          overriddenIPv6, SOCK_STREAM));
    error = errno;
    if (datagram.get() < 0 && stream.get() < 0) {
      // Without sockets the link stays down; the next attempt may find them again.
      RUNTIME_ERROR(tcpip_trace, "*** cannot open any socket, DCH communication impossible.\n");
    } else if (stream.get() >= 0) {
      if (Connect(stream.get(), address, collector.connectWaitSeconds)) fd = stream.release();
      error = errno;
    }
  }
  BSS1_GetLock(&comm->HandleLock);
  if (fd >= 0) {
    comm->socket = fd;
    comm->CommType = QAVP_COMM_TCP;
  } else {
    if (error == 0)
      RUNTIME_ERROR(tcpip_trace,
                    "*** TCP connection to %s port %d timed out. DCH TCP not available\n",
                    collector.host, collector.port);
    else
      RUNTIME_ERROR(tcpip_trace,
                    "*** TCP connection to %s port %d failed. DCH TCP not available, errno %d\n",
                    collector.host, collector.port, error);
    comm->socket = 0;
    comm->CommType = QAVP_COMM_NO_CONNECTION;
  }
  comm->status = QAVP_DCH_OK;
  BSS1_ReleaseLock(&comm->HandleLock);
  qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
  if (QAVP_StartReceiveTask(comm) == 0) {
    // Without a reader no reply can come: the link ends here and the next request
    // connects again.
    BSS1_GetLock(&comm->HandleLock);
    if (comm->socket > 0) {
      shutdown(comm->socket, SHUT_RDWR);
      close(comm->socket);
    }
    comm->socket = 0;
    comm->status = QAVP_DCH_CLOSED;
    BSS1_ReleaseLock(&comm->HandleLock);
    RUNTIME_ERROR(tcpip_trace, "***** DCH receive task did not start, the link is closed\n");
  }
}

void QAVP_TCPIP_HandleDCHdisconnect(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  if (comm->socket > 0) {
    shutdown(comm->socket, SHUT_RDWR);
    close(comm->socket);
  }
  comm->socket = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  RUNTIME_ERROR(tcpip_trace, "DP-to-DCH disconnect received, setting CommHandle socket to 0\n");
  QAVP_TCPIP_WaitDCHcomeOnline(comm);
  BSS1_GetLock(&comm->HandleLock);
  comm->status = QAVP_DCH_CLOSED;
  BSS1_ReleaseLock(&comm->HandleLock);
}

int32_t QAVP_TCPIP_DCHreceive(DCHcomm* comm, uint8_t* buffer, int32_t size, int32_t* ioStatus) {
  memset(buffer, 0, static_cast<size_t>(size));
  int fd = CurrentSocket(comm);
  // Waited in slices, so that a closed or replaced socket ends the wait (the link closes
  // it at its end, after the sign-off whose replies are still read during a stop).
  for (;;) {
    if (fd <= 0 || CurrentSocket(comm) != fd) {
      *ioStatus = EBADF;
      return -1;
    }
    if (comm->PartialMessageDeadline != 0 &&
        xdpudp::ClockSeconds() >= comm->PartialMessageDeadline) {
      *ioStatus = ETIMEDOUT;
      return -1;
    }
    pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, kReceiveSliceMs);
    if (ready < 0 && errno != EINTR) {
      *ioStatus = errno;
      return -1;
    }
    if (ready > 0) break;
  }
  ssize_t got = recv(fd, buffer, static_cast<size_t>(size), 0);
  *ioStatus = got < 0 ? errno : 0;
  return static_cast<int32_t>(got);
}

int32_t QAVP_TCPIP_DCHsend(DCHcomm* comm, uint8_t* message, int32_t length) {
  int fd = comm->socket;
  int32_t sent = 0;
  comm->IOstatus = 0;
  if (fd <= 0) {
    comm->IOstatus = ENOTCONN;
    return 0;
  }
  while (sent < length) {
    size_t piece = static_cast<size_t>(std::min(length - sent, xdpudp::kTcpSendPiece));
    ssize_t rc = send(fd, message + sent, piece, MSG_NOSIGNAL);
    if (rc <= 0) {
      comm->IOstatus = rc < 0 ? errno : EPIPE;
      break;
    }
    sent += static_cast<int32_t>(rc);
  }
  return sent;
}
