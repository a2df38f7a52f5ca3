#include "secure_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>

#include "module.h"
#include "ssl_trace.h"

QTRBE_TRACE_UNIT();

namespace qtrbe {

namespace {

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// "address:port" of the socket's peer, for traces.
std::string PeerText(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (address.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  return std::string(text) + ":" + std::to_string(port);
}

// The address part of PeerText.
std::string AddressOf(const std::string& peer) { return peer.substr(0, peer.rfind(':')); }

bool IsAddress(const std::string& name) {
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, name.c_str(), bytes) == 1;
}

}  // namespace

SecureSocket::SecureSocket(Module& module, QTRB_asd_t* asd, SSL* ssl, bool server)
    : module_(module), asd_(asd), ssl_(ssl), server_(server) {
  peer_ = PeerText(module_.host().socket_handle(asd_));
}

SecureSocket::~SecureSocket() {
  if (deadline_ticket_ != 0) module_.deadlines().Remove(deadline_ticket_);
  SSL_free(ssl_);
}

void SecureSocket::AwaitHandshake() {
  SSL_set_accept_state(ssl_);
  const uint32_t seconds = module_.contexts().handshake_seconds;
  deadline_ms_ = MonotonicMs() + static_cast<int64_t>(seconds) * 1000;
  deadline_ticket_ = module_.deadlines().Add(
      module_.host().socket_handle(asd_),
      HandshakeDeadlines::Clock::now() + std::chrono::seconds(seconds), peer_);
}

QTR1_stc_t SecureSocket::Connect(const std::string& expected) {
  const QTRB_secure_host_t& host = module_.host();
  std::string name = expected.empty() ? AddressOf(peer_) : expected;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  SSL_set_connect_state(ssl_);
  if (module_.contexts().verify_peer) {
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl_);
    if (IsAddress(name)) {
      X509_VERIFY_PARAM_set1_ip_asc(check, name.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl_, name.c_str());
    }
  }
  if (!IsAddress(name)) SSL_set_tlsext_host_name(ssl_, name.c_str());

  // The handshake waits for the socket within its deadline; a socket left blocking by its
  // owner is made non-blocking for it and given back as it was.
  const int fd = host.socket_handle(asd_);
  const bool was_blocking = !(fcntl(fd, F_GETFL) & O_NONBLOCK);
  int on = 1;
  if (was_blocking) host.base_vector->alter(asd_, &on, QTRB_OPTION_NONBLOCKING);
  const int64_t deadline = MonotonicMs() + module_.contexts().handshake_seconds * 1000LL;
  QTR1_stc_t status = 0;
  for (;;) {
    // The lock covers each step of the session, never the wait for the peer between
    // steps: a shutdown from another thread (the process's exit) takes it at once, and
    // its shutdown of the plain socket ends the wait.
    std::unique_lock<std::mutex> hold(lock_);
    if (failed_) {
      status = QTR1_STC_DISCONNECTED;
      break;
    }
    ERR_clear_error();
    plain_status_ = 0;
    int result = SSL_do_handshake(ssl_);
    if (result == 1) {
      NoteEstablished();
      break;
    }
    int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      if (SSL_get_verify_result(ssl_) != X509_V_OK)
        QTRBE_TRACE(RAS1_ERROR, "certificate of %s (%s) not accepted: %s\n", peer_.c_str(),
                    name.c_str(), X509_verify_cert_error_string(SSL_get_verify_result(ssl_)));
      status = Fail("handshake", error);
      break;
    }
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      QTRBE_TRACE(RAS1_ERROR, "handshake with %s not finished in %u s\n", peer_.c_str(),
                  module_.contexts().handshake_seconds);
      failed_ = true;
      status = QTR1_STC_SSLFAILURE;
      break;
    }
    hold.unlock();
    uint32_t events = 0;
    const uint32_t wanted = error == SSL_ERROR_WANT_READ ? 1 : 2;
    QTR1_stc_t waited =
        host.wait(asd_, static_cast<uint32_t>((left + 999) / 1000), wanted, &events);
    if (waited != 0 && waited != QTR1_STC_NOTREADY) {
      hold.lock();
      failed_ = true;
      status = QTR1_STC_DISCONNECTED;
      break;
    }
  }
  int off = 0;
  if (was_blocking) host.base_vector->alter(asd_, &off, QTRB_OPTION_NONBLOCKING);
  return status;
}

void SecureSocket::NoteEstablished() {
  if (established_) return;
  established_ = true;
  deadline_ms_ = 0;
  if (deadline_ticket_ != 0) {
    module_.deadlines().Remove(deadline_ticket_);
    deadline_ticket_ = 0;
  }
  QTRBE_TRACE(RAS1_STATE, "%s with %s: %s, %s\n", server_ ? "accepted" : "connected", peer_.c_str(),
              SSL_get_version(ssl_), SSL_get_cipher_name(ssl_));
}

bool SecureSocket::HandshakeExpired() const {
  return !established_ && deadline_ms_ != 0 && MonotonicMs() > deadline_ms_;
}

QTR1_stc_t SecureSocket::Fail(const char* operation, int error) {
  switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return QTR1_STC_NOTREADY;
    case SSL_ERROR_ZERO_RETURN:
      return QTR1_STC_DISCONNECTED;  // the peer closed its side of the session
    case SSL_ERROR_SYSCALL:
      // The plain socket failed or ended: that is what the owner learns.
      failed_ = true;
      ERR_clear_error();
      return plain_status_ != 0 ? plain_status_ : QTR1_STC_DISCONNECTED;
    default: {
      failed_ = true;
      std::string reason = OpenSslReason();
      QTRBE_TRACE(RAS1_ERROR, "%s with %s failed: %s\n", operation, peer_.c_str(), reason.c_str());
      return established_ ? QTR1_STC_DISCONNECTED : QTR1_STC_SSLFAILURE;
    }
  }
}

QTR1_stc_t SecureSocket::Receive(void* buffer, uint32_t length, uint32_t* received) {
  *received = 0;
  bool pending = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (failed_) return QTR1_STC_DISCONNECTED;
    if (HandshakeExpired()) {
      failed_ = true;
      QTRBE_TRACE(RAS1_ERROR, "handshake with %s not finished in %u s\n", peer_.c_str(),
                  module_.contexts().handshake_seconds);
      return QTR1_STC_SSLFAILURE;
    }
    ERR_clear_error();
    plain_status_ = 0;
    size_t count = 0;
    // A receive of no bytes asks whether the stream is usable, as it does of a plain
    // socket: would block when nothing waits, the stream's end or failure otherwise.
    char probe = 0;
    int result = length == 0 ? SSL_peek_ex(ssl_, &probe, 1, &count)
                             : SSL_read_ex(ssl_, buffer, length, &count);
    if (result != 1) return Fail("receive", SSL_get_error(ssl_, result));
    NoteEstablished();
    if (length == 0) return 0;
    *received = static_cast<uint32_t>(count);
    pending = SSL_has_pending(ssl_) == 1;
  }
  // Plain text left in the session is reported as data left on a socket would be.
  if (pending) module_.host().post_readable(asd_);
  return 0;
}

QTR1_stc_t SecureSocket::Transmit(const void* data, uint32_t length, uint32_t* sent) {
  *sent = 0;
  std::lock_guard<std::mutex> hold(lock_);
  if (failed_) return QTR1_STC_DISCONNECTED;
  if (length == 0) return 0;
  ERR_clear_error();
  plain_status_ = 0;
  size_t count = 0;
  int result = SSL_write_ex(ssl_, data, length, &count);
  if (result != 1) return Fail("transmit", SSL_get_error(ssl_, result));
  NoteEstablished();
  *sent = static_cast<uint32_t>(count);
  return 0;
}

void SecureSocket::Shutdown(int how) {
  std::lock_guard<std::mutex> hold(lock_);
  if (how == SHUT_RD || failed_ || close_sent_) return;
  if (!established_) {
    // A session whose sending side is shut can never be negotiated: a handshake under
    // way on another thread ends at its next step.
    failed_ = true;
    return;
  }
  close_sent_ = true;
  ERR_clear_error();
  SSL_shutdown(ssl_);  // one try: the notification goes when the socket takes it
  ERR_clear_error();
}

int SecureSocket::PlainRead(char* buffer, int length, bool* retry) {
  uint32_t count = 0;
  QTR1_stc_t status =
      module_.host().base_vector->receive(asd_, buffer, static_cast<uint32_t>(length), &count);
  *retry = status == QTR1_STC_NOTREADY;
  if (status == 0) return static_cast<int>(count);
  if (!*retry) plain_status_ = status;
  return status == QTR1_STC_DISCONNECTED ? 0 : -1;
}

int SecureSocket::PlainWrite(const char* buffer, int length, bool* retry) {
  uint32_t count = 0;
  QTR1_stc_t status =
      module_.host().base_vector->transmit(asd_, buffer, static_cast<uint32_t>(length), &count);
  *retry = status == QTR1_STC_NOTREADY || (status == 0 && count == 0);
  if (status == 0 && count > 0) return static_cast<int>(count);
  if (!*retry) plain_status_ = status;
  return -1;
}

}  // namespace qtrbe
