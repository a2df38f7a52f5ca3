// One TCP connection of an FTP session, plain or under TLS, whose every read and write
// waits at most until a deadline the caller gives. The socket is non-blocking; poll
// waits for it.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace qftp {

using Clock = std::chrono::steady_clock;

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextFree>;

class Channel {
 public:
  enum class Io { kOk, kClosed, kTimeout, kFailed };

  explicit Channel(int fd);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  int fd() const { return fd_; }

  // The client's TLS handshake; the server must prove name (a host name or an address).
  // False with *why set when it does not or the deadline passes.
  bool StartTls(SSL_CTX* context, const std::string& name, Clock::time_point deadline,
                std::string* why);

  // Up to size bytes; kOk with *got > 0, kClosed at the end of the stream.
  Io Read(char* buffer, size_t size, size_t* got, Clock::time_point deadline);
  Io WriteAll(const char* data, size_t size, Clock::time_point deadline);
  // The TLS close notification when under TLS, then the sending side's shutdown. With
  // awaitPeerEnd, then whatever the peer still sends, dropped, until it ends its side:
  // closed with nothing unread, the socket ends with a FIN, not a reset that would lose
  // what it has yet to send. Bounded by the deadline and by a cap on the bytes dropped.
  void Finish(Clock::time_point deadline, bool awaitPeerEnd = true);

 private:
  bool Wait(short events, Clock::time_point deadline);

  int fd_;
  SslPtr ssl_;
};

// The client context: TLS 1.2 and later, the peer verified against caFile (or the
// system's store when empty). Null with *why when it cannot be built.
SslContextPtr MakeClientContext(const std::string& caFile, std::string* why);

}  // namespace qftp
