// Sockets of the metafile server and its clients: an owner that closes, the address the
// server binds, and waits with a deadline.
#pragma once

#include <netinet/in.h>

#include <chrono>

struct ProcessEntry;

namespace qavengine {

class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(int fd) : fd_(fd) {}
  ~OwnedSocket() { Reset(); }
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(other.Release()) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The server's address on this host: the local host name's IPv4 address and the port.
bool MetaServerBindAddress(int port, sockaddr_in* out);
// A socket of the type bound to the address (SO_REUSEADDR for TCP only, so that a UDP
// bind fails while another server holds the port); invalid with errno on failure.
OwnedSocket BoundSocket(int type, const sockaddr_in& address);

// Waits until the socket has the poll events or the time passes: true when it has.
bool WaitForSocket(int fd, short events, std::chrono::milliseconds wait);

// The start-up signal to the task's creator, which waits on the entry's condition. A
// failed start sets ThreadControl to 1 and gives up the entry's TerminationLock first:
// the creator releases the entry once signalled.
void SignalStartUp(ProcessEntry* entry, bool failed);

// Waits on the entry's condition (its TaskMutex held by the caller) until the time passes
// or ThreadControl is 1: true when the time passed.
bool PauseUnlessStopped(ProcessEntry* entry, std::chrono::milliseconds pause);

}  // namespace qavengine
