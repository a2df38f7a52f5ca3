// The message pipes: the process block's pipe list, create, remove, receive, send and the
// monitor threads.
//
// A pipe is one listening SOCK_SEQPACKET socket (its one instance), guarded by a lock file
// beside it so that a second create of a live pipe fails while a stale socket of a process
// that died is replaced. Receiving accepts one connection, checks its sender's user, reads
// one message and disconnects.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "pipe_message.h"
#include "pipe_place.h"
#include "qbscore/qbstr.h"
#include "qbsmem/malvomsg.h"
#include "qfn/ras1.h"

namespace {

constexpr int kInputBuffer = 4096;
// The whole of one message, from the accepted connection to its NUL, and of a send.
constexpr int kMessageDeadlineMilliseconds = 1000;
constexpr int kNoticeLevel = 20;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool FillAddress(const std::string& file, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (file.size() + 1 > sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, file.c_str(), file.size() + 1);
  return true;
}

}  // namespace

struct MALVOMSG_Pipe {
  std::string path;
  std::string socketFile;
  UniqueFd listener;
  UniqueFd lock;  // held for the pipe's life
  uint32_t maxLength = 0;
};

namespace {

// The process block: the pipes and the monitor threads of the process.
class PipeProcess {
 public:
  static PipeProcess& Get() {
    static PipeProcess process;
    return process;
  }
  ~PipeProcess() {
    std::list<std::thread> monitors;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Wakes every receive waiting for a client; the monitors then end.
      for (auto& pipe : pipes_) shutdown(pipe->listener.Get(), SHUT_RDWR);
      monitors.swap(monitors_);
    }
    for (std::thread& monitor : monitors) monitor.join();
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& pipe : pipes_) unlink(pipe->socketFile.c_str());
    pipes_.clear();
  }

  std::mutex& Lock() { return lock_; }
  std::list<std::unique_ptr<MALVOMSG_Pipe>>& Pipes() { return pipes_; }
  std::mutex& SendLock() { return sendLock_; }
  void AddMonitor(std::thread monitor) {
    std::lock_guard<std::mutex> hold(lock_);
    monitors_.push_back(std::move(monitor));
  }

 private:
  std::mutex lock_;
  std::list<std::unique_ptr<MALVOMSG_Pipe>> pipes_;
  std::list<std::thread> monitors_;
  std::mutex sendLock_;
};

RAS1_EPB pipeBlock_ = {"MALVOMSG", __FILE__, "MALVOMSG", 0, 0};

// Binds the listening socket, replacing a stale socket file whose lock nobody holds.
int32_t OpenListener(MALVOMSG_Pipe& pipe, int* error) {
  pipe.lock.Reset(open((pipe.socketFile + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (pipe.lock.Get() < 0 || flock(pipe.lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    *error = errno;  // EWOULDBLOCK: the pipe is live in another process or here
    return MALVOMSG_FAILED;
  }
  sockaddr_un address{};
  if (!FillAddress(pipe.socketFile, &address)) {
    *error = ENAMETOOLONG;
    return MALVOMSG_FAILED;
  }
  pipe.listener.Reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (pipe.listener.Get() < 0) {
    *error = errno;
    return MALVOMSG_FAILED;
  }
  const int input = kInputBuffer;
  setsockopt(pipe.listener.Get(), SOL_SOCKET, SO_RCVBUF, &input, sizeof input);
  unlink(pipe.socketFile.c_str());
  if (bind(pipe.listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(pipe.listener.Get(), 1) != 0) {
    *error = errno;
    return MALVOMSG_FAILED;
  }
  return MALVOMSG_OK;
}

// A connection from a process of this user, or -1 and error.
int AcceptOwnUser(MALVOMSG_Pipe& pipe, int* error) {
  for (;;) {
    const int client = accept4(pipe.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {  // back off instead of spinning
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      *error = errno;
      return -1;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid())
      return client;
    qbstrnot(&pipeBlock_, __LINE__, kNoticeLevel, "Sender of user %u refused on pipe %s",
             static_cast<unsigned>(peer.uid), pipe.path.c_str());
    close(client);
  }
}

struct MonitorParameters {
  const MALVOMSG_Entry* table;
  MALVOMSG_Pipe* pipe;
};

// One message of a connected sender: MALVOMSG_OK with its length, else the failure of the
// connection (none made) or of the message (a sender that said nothing within the
// deadline, or something that is no message).
struct Reception {
  int32_t status = MALVOMSG_OK;
  bool connected = false;
  uint32_t length = 0;
};

Reception ReceiveOne(MALVOMSG_Pipe& pipe, char* buffer) {
  RAS1_DECLARE("MALVOMSG");
  Reception reception;
  RAS1_TRACE(RAS1_FLOW, "Connecting to pipe %s", pipe.path.c_str());
  int error = 0;
  UniqueFd client(AcceptOwnUser(pipe, &error));
  if (client.Get() < 0) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to connect to MALVO Pipe, rc = %d", error);
    reception.status = MALVOMSG_FAILED;
    return reception;
  }
  reception.connected = true;
  RAS1_TRACE(RAS1_FLOW, "Reading from pipe %s", pipe.path.c_str());
  const qbsmem::MessageRead read =
      qbsmem::ReadMessage(client.Get(), buffer, pipe.maxLength, kMessageDeadlineMilliseconds);
  if (read.status != MALVOMSG_OK) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Pipe read failed, rc = %d", read.error);
    reception.status = read.status;
    return reception;
  }
  reception.length = read.length;
  RAS1_TRACE(RAS1_FLOW, "Read <%s> from pipe <%s>", buffer, pipe.path.c_str());
  return reception;
}

void Monitor(std::unique_ptr<MonitorParameters> parameters) {
  RAS1_DECLARE("MALVOMSG");
  char buffer[MALVOMSG_MONITOR_MAX] = {};
  while (std::memcmp(buffer, "SHUTDOWN", 8) != 0) {
    // Read aside, so that a broken message leaves the buffer as the last whole one left it.
    char incoming[MALVOMSG_MONITOR_MAX];
    std::memcpy(incoming, buffer, sizeof buffer);
    const Reception reception = ReceiveOne(*parameters->pipe, incoming);
    uint32_t length = reception.length;
    if (reception.status != MALVOMSG_OK && reception.connected) {
      // A sender that stays silent past the deadline, or sends what is no message, is
      // dropped; the monitor waits for the next.
      qbstrnot(&RAS1__EPB_, __LINE__, kNoticeLevel,
               "Monitor pipe %s: a message that did not arrive whole was dropped",
               parameters->pipe->path.c_str());
      continue;
    }
    if (reception.status != MALVOMSG_OK) {
      qbstrerr(&RAS1__EPB_, __LINE__, "Monitor pipe failed. Shutting down");
      std::memcpy(buffer, "SHUTDOWN", 9);
      length = 8;  // a failed receive counts as "SHUTDOWN", the table's entry included
    } else {
      std::memcpy(buffer, incoming, sizeof buffer);
    }
    RAS1_TRACE(RAS1_FLOW, "Received message of length %d : %*s", static_cast<int>(length),
               static_cast<int>(length), buffer);
    if (const MALVOMSG_Entry* entry = qbsmem::MatchMessage(parameters->table, buffer, length))
      entry->routine(entry->argument);
  }
  MALVOMSG_RemovePipe(parameters->pipe);
}

}  // namespace

extern "C" int32_t MALVOMSG_CreatePipe(const char* name, uint32_t maxLength, MALVOMSG_Pipe** out) {
  RAS1_DECLARE("MALVOMSG");
  std::unique_ptr<MALVOMSG_Pipe> pipe(new (std::nothrow) MALVOMSG_Pipe);
  if (!pipe) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to allocate storage for MALVO Pipe");
    return MALVOMSG_NO_STORAGE;
  }
  PipeProcess& process = PipeProcess::Get();
  std::lock_guard<std::mutex> hold(process.Lock());
  if (std::strlen(name) > MALVOMSG_NAME_MAX) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Pipe Name %s exceeds max pipe name length %d", name,
             static_cast<int>(MALVOMSG_NAME_MAX));
    return MALVOMSG_TOO_LONG;
  }
  qbsmem::PipePlace place = qbsmem::PlaceOf(name);
  int error = place.error;
  int32_t status = place.status;
  if (status == MALVOMSG_TOO_LONG) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Pipe path %s exceeds %d bytes", place.path.c_str(),
             static_cast<int>(MALVOMSG_PATH_MAX));
    return status;
  }
  if (status == MALVOMSG_OK) {
    pipe->path = place.path;
    pipe->socketFile = place.socket;
    pipe->maxLength = maxLength;
    status = OpenListener(*pipe, &error);
  }
  if (status != MALVOMSG_OK) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to create MALVO Pipe, rc = %d", error);
    return MALVOMSG_FAILED;
  }
  *out = pipe.get();
  process.Pipes().push_back(std::move(pipe));
  return MALVOMSG_OK;
}

extern "C" int32_t MALVOMSG_RemovePipe(MALVOMSG_Pipe* pipe) {
  PipeProcess& process = PipeProcess::Get();
  std::lock_guard<std::mutex> hold(process.Lock());
  auto& pipes = process.Pipes();
  for (auto it = pipes.begin(); it != pipes.end(); ++it) {
    if (it->get() != pipe) continue;
    unlink(pipe->socketFile.c_str());
    pipes.erase(it);  // closes the socket and releases the lock
    break;
  }
  return MALVOMSG_OK;
}

extern "C" int32_t MALVOMSG_Receive(MALVOMSG_Pipe* pipe, char* buffer, uint32_t* length) {
  const Reception reception = ReceiveOne(*pipe, buffer);
  *length = reception.length;
  return reception.status;
}

namespace {

// A connected socket to the pipe, or -1 and error: one retry when the pipe is busy.
int ConnectTo(const std::string& file, int* error) {
  sockaddr_un address{};
  if (!FillAddress(file, &address)) {
    *error = ENAMETOOLONG;
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0) {
      *error = errno;
      return -1;
    }
    // Bounds the wait for room in a full backlog (connect) and in the pipe's buffer (send).
    const timeval limit{kMessageDeadlineMilliseconds / 1000,
                        (kMessageDeadlineMilliseconds % 1000) * 1000};
    setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return fd.Release();
    }
    *error = errno;
    if (errno != ECONNREFUSED && errno != EAGAIN) break;
  }
  return -1;
}

}  // namespace

extern "C" int32_t MALVOMSG_Send(const char* name, uint32_t maxLength, const char* message) {
  RAS1_DECLARE("MALVOMSG");
  if (std::strlen(name) > MALVOMSG_NAME_MAX) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Pipe Name %s exceeds max pipe name length %d", name,
             static_cast<int>(MALVOMSG_NAME_MAX));
    return MALVOMSG_TOO_LONG;
  }
  const size_t bytes = std::strlen(message) + 1;
  if (bytes > maxLength) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Message length (%d) too long", static_cast<int>(bytes));
    return MALVOMSG_TOO_LONG;
  }
  std::lock_guard<std::mutex> hold(PipeProcess::Get().SendLock());
  const qbsmem::PipePlace place = qbsmem::PlaceOf(name);
  if (place.status == MALVOMSG_TOO_LONG) return MALVOMSG_TOO_LONG;
  RAS1_TRACE(RAS1_FLOW, "Opening pipe %s", place.path.c_str());
  int error = place.error;
  UniqueFd fd(place.status == MALVOMSG_OK ? ConnectTo(place.socket, &error) : -1);
  if (fd.Get() < 0) {
    qbstrnot(&RAS1__EPB_, __LINE__, kNoticeLevel,
             "CreateFile failed for MALVO Notitfy Pipe, rc = %d", error);
    return MALVOMSG_NO_PIPE;
  }
  RAS1_TRACE(RAS1_FLOW, "pipe %s opened. Writing %.*s", place.path.c_str(),
             static_cast<int>(bytes - 1), message);
  const ssize_t written = send(fd.Get(), message, bytes, MSG_NOSIGNAL);
  if (written != static_cast<ssize_t>(bytes)) {
    qbstrnot(&RAS1__EPB_, __LINE__, kNoticeLevel, "WriteFile failed for %s, rc = %d",
             place.path.c_str(), errno);
    return MALVOMSG_WRITE_FAILED;
  }
  RAS1_TRACE(RAS1_FLOW, "%d bytes written to %s", static_cast<int>(written), place.path.c_str());
  return MALVOMSG_OK;
}

extern "C" int32_t MALVOMSG_MonitorPipe(const char* name, uint32_t maxLength,
                                        const MALVOMSG_Entry* table) {
  RAS1_DECLARE("MALVOMSG");
  if (maxLength > MALVOMSG_MONITOR_MAX) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Message length (%d) too long", static_cast<int>(maxLength));
    return MALVOMSG_TOO_LONG;  // the monitor's buffer has 256 bytes
  }
  std::unique_ptr<MonitorParameters> parameters(new (std::nothrow)
                                                    MonitorParameters{table, nullptr});
  if (!parameters) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to allocate storage for monitor parms");
    return MALVOMSG_NO_STORAGE;
  }
  const int32_t status = MALVOMSG_CreatePipe(name, maxLength, &parameters->pipe);
  if (status != MALVOMSG_OK) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to create shutdown pipe %s", name);
    return status;
  }
  MALVOMSG_Pipe* pipe = parameters->pipe;
  try {
    PipeProcess::Get().AddMonitor(std::thread(&Monitor, std::move(parameters)));
  } catch (const std::exception&) {
    MALVOMSG_RemovePipe(pipe);
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to create shutdown monitor thread");
    return MALVOMSG_FAILED;
  }
  return MALVOMSG_OK;
}
