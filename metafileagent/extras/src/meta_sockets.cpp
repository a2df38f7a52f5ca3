// Sockets of the metafile server and its clients.
#include "meta_sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qfn/bss1.h"
#include "xdpudp/addresses.h"
#include "xdpudp/local_host.h"
#include "xdpudp/process_entry.h"

namespace qavengine {

// Owns, binds and waits on sockets, and signals or pauses a task through its ProcessEntry.
// MetaServerBindAddress fills an address that BoundSocket can bind, and OwnedSocket carries the
// handle, closing the old one whenever Reset replaces it. WaitForSocket and PauseUnlessStopped fix
// their deadline on entry, so interruptions and early wake-ups do not lengthen the wait.
void OwnedSocket::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

bool MetaServerBindAddress(int port, sockaddr_in* out) {
  sockaddr_storage address{};
  const char* host = QAV0_LocalHostNameString();
  if (QAV0_ConvertNameToAddr(host, AF_INET, port, reinterpret_cast<sockaddr*>(&address)) == 0 ||
      address.ss_family != AF_INET)
    return false;
  memcpy(out, &address, sizeof *out);
  return true;
}

OwnedSocket BoundSocket(int type, const sockaddr_in& address) {
  OwnedSocket socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  if (type == SOCK_STREAM) {
    int on = 1;
    setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Closing the socket may change errno, so the bind error is kept across it for the caller.
    int error = errno;
    socket.Reset();
    errno = error;
  }
  return socket;
}

bool WaitForSocket(int fd, short events, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew after each EINTR. Exactly 0 still polls once, so a wait of
    // 0 tests the socket without blocking.
    if (left.count() < 0) return false;
    pollfd watched{fd, events, 0};
    int rc = poll(&watched, 1, static_cast<int>(left.count()));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

void SignalStartUp(ProcessEntry* entry, bool failed) {
  if (failed) {
    entry->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    BSS1_ReleaseLock(&entry->TerminationLock);
  }
  qth::pthread_mutex_lock(&entry->TaskMutex);
  qth::pthread_cond_signal(&entry->TaskCondition);
  qth::pthread_mutex_unlock(&entry->TaskMutex);
}

bool PauseUnlessStopped(ProcessEntry* entry, std::chrono::milliseconds pause) {
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  // The sum can pass a whole second and is carried over: 1500 ms added at 700000000 ns gives
  // 1200000000, so 2 seconds are added and 200000000 ns remain.
  int64_t nanoseconds = deadline.nanoseconds + (pause.count() % 1000) * 1000000;
  deadline.seconds += static_cast<int32_t>(pause.count() / 1000 + nanoseconds / 1000000000);
  deadline.nanoseconds = static_cast<uint32_t>(nanoseconds % 1000000000);
  while (entry->ThreadControl != QAVP_SHUTDOWN_PROCESS) {
    // A wake-up without a stop goes round again with the same absolute deadline; a nonzero result
    // ends the wait.
    if (qth::pthread_cond_timedwait(&entry->TaskCondition, &entry->TaskMutex, &deadline) != 0)
      return entry->ThreadControl != QAVP_SHUTDOWN_PROCESS;
  }
  return false;
}

}  // namespace qavengine
