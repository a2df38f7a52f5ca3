// The client end of a custom-provider connection: a TCP client on the loopback address that
// writes whole messages and reads one message at a time, each ending at the first ">"
// followed by a line feed, keeping what follows a message for the next read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gnxhost_runtime/string_buffer.h"

namespace cpci {

struct SocketLimits {
  int64_t max_message_bytes;   // a message without its line feed may be this long
  int64_t message_timeout_ms;  // from a message's first byte to its end; also each write
};

// The limits of the settings GNX_CPCI_MAX_MESSAGE_BYTES and GNX_CPCI_MESSAGE_TIMEOUT.
SocketLimits ReadSocketLimits();

class ClientSocket {
 public:
  // Called with the seconds to wait between connect attempts.
  using Sleeper = std::function<void(int seconds)>;

  ClientSocket(int port, const char* ipaddr);
  ClientSocket(int port, const char* ipaddr, SocketLimits limits, Sleeper sleeper);
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // Four connect attempts, with sleeps of 2, 4, 8 and 16 seconds after the failed ones.
  bool open();
  // All bytes of the buffer within the message time-out; false on failure. A message that
  // holds a secret is never dumped to the trace.
  bool write(const gnxhost::StringBuffer& buffer, bool holds_secret = false);
  // Exactly one message without its line feed. The wait for a message to begin has no end
  // but the peer's close; once begun, it must end within the time-out and the size cap.
  // False when the connection failed.
  bool receive(gnxhost::StringBuffer& out);
  void close();
  // Takes a socket connected by the caller in place of open's, closing any held before.
  void adopt(int fd);

  int descriptor() const { return socket_; }
  // Bytes received after the end of the last message.
  const gnxhost::StringBuffer* leftover() const { return leftover_.get(); }

 private:
  bool waitFor(short events, int64_t deadline_ms);
  bool readMore(gnxhost::StringBuffer& out, bool begun, int64_t deadline_ms);

  int port_;
  const char* ipaddr_;
  SocketLimits limits_;
  Sleeper sleeper_;
  int socket_ = -1;
  std::unique_ptr<gnxhost::StringBuffer> leftover_;
};

}  // namespace cpci
