#include "channel.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qftp {

namespace {

// The most Finish reads and drops of a peer that keeps sending after the end.
constexpr size_t kFinishDropCap = 1 << 20;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "TLS failure";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

bool IsAddress(const std::string& name) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

Channel::Channel(int fd) : fd_(fd) {}

Channel::~Channel() {
  ssl_.reset();
  if (fd_ >= 0) close(fd_);
}

bool Channel::Wait(short events, Clock::time_point deadline) {
  for (;;) {
    int left = RemainingMs(deadline);
    if (left == 0) return false;
    pollfd entry{fd_, events, 0};
    int ready = poll(&entry, 1, left);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool Channel::StartTls(SSL_CTX* context, const std::string& name, Clock::time_point deadline,
                       std::string* why) {
  SslPtr ssl(SSL_new(context));
  if (!ssl || SSL_set_fd(ssl.get(), fd_) != 1) {
    *why = OpenSslError();
    return false;
  }
  if (IsAddress(name)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), name.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl.get(), name.c_str());
    SSL_set1_host(ssl.get(), name.c_str());
  }
  for (;;) {
    int result = SSL_connect(ssl.get());
    if (result == 1) break;
    int error = SSL_get_error(ssl.get(), result);
    short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                   : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                   : 0;
    if (events == 0) {
      long verify = SSL_get_verify_result(ssl.get());
      *why = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : OpenSslError();
      return false;
    }
    if (!Wait(events, deadline)) {
      *why = "TLS handshake timed out";
      return false;
    }
  }
  ssl_ = std::move(ssl);
  return true;
}

Channel::Io Channel::Read(char* buffer, size_t size, size_t* got, Clock::time_point deadline) {
  *got = 0;
  for (;;) {
    short events = POLLIN;
    if (ssl_) {
      size_t read = 0;
      int result = SSL_read_ex(ssl_.get(), buffer, size, &read);
      if (result == 1) {
        *got = read;
        return Io::kOk;
      }
      int error = SSL_get_error(ssl_.get(), result);
      if (error == SSL_ERROR_ZERO_RETURN) return Io::kClosed;
      if (error == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
      else if (error != SSL_ERROR_WANT_READ) {
        ERR_clear_error();
        // A peer that closes without the notification ends the stream all the same.
        return error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL ? Io::kClosed : Io::kFailed;
      }
    } else {
      ssize_t read = recv(fd_, buffer, size, 0);
      if (read > 0) {
        *got = static_cast<size_t>(read);
        return Io::kOk;
      }
      if (read == 0) return Io::kClosed;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Io::kFailed;
    }
    if (!Wait(events, deadline)) return Io::kTimeout;
  }
}

Channel::Io Channel::WriteAll(const char* data, size_t size, Clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    short events = POLLOUT;
    if (ssl_) {
      size_t written = 0;
      int result = SSL_write_ex(ssl_.get(), data + done, size - done, &written);
      if (result == 1) {
        done += written;
        continue;
      }
      int error = SSL_get_error(ssl_.get(), result);
      if (error == SSL_ERROR_WANT_READ)
        events = POLLIN;
      else if (error != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return Io::kFailed;
      }
    } else {
      ssize_t written = send(fd_, data + done, size - done, MSG_NOSIGNAL);
      if (written > 0) {
        done += static_cast<size_t>(written);
        continue;
      }
      if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        return Io::kFailed;
    }
    if (!Wait(events, deadline)) return Io::kTimeout;
  }
  return Io::kOk;
}

void Channel::Finish(Clock::time_point deadline, bool awaitPeerEnd) {
  if (ssl_) {
    // Our notification only; the peer's is not awaited.
    for (;;) {
      int result = SSL_shutdown(ssl_.get());
      if (result >= 0) break;
      int error = SSL_get_error(ssl_.get(), result);
      short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                     : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                     : 0;
      if (events == 0 || !Wait(events, deadline)) break;
    }
    ERR_clear_error();
  }
  shutdown(fd_, SHUT_WR);
  if (!awaitPeerEnd) return;
  // What the peer still sends (a TLS session ticket, its own close notification) is read
  // and dropped until its end of the stream: a socket closed with bytes unread is reset,
  // and the reset throws away what it still held to send, the last of an upload among it.
  char dropped[4096];
  size_t total = 0;
  while (total < kFinishDropCap) {
    ssize_t got = recv(fd_, dropped, sizeof dropped, 0);
    if (got > 0) {
      total += static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    if (!Wait(POLLIN, deadline)) return;
  }
}

SslContextPtr MakeClientContext(const std::string& caFile, std::string* why) {
  SslContextPtr context(SSL_CTX_new(TLS_client_method()));
  if (!context) {
    *why = OpenSslError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  int loaded = caFile.empty()
                   ? SSL_CTX_set_default_verify_paths(context.get())
                   : SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr);
  if (loaded != 1) {
    *why = "no certificate authorities: " + OpenSslError();
    return nullptr;
  }
  return context;
}

}  // namespace qftp
