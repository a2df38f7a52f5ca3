#include "qftp/ftp_connection.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "channel.h"
#include "qfn/regular_file.h"
#include "qfn/safety.h"
#include "qftp/ftp_errors.h"

namespace qftp {

namespace {

constexpr size_t kChunk = 64 * 1024;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

bool WaitFd(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    int left = RemainingMs(deadline);
    if (left == 0) return false;
    pollfd entry{fd, events, 0};
    int ready = poll(&entry, 1, left);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

struct AddressList {
  ~AddressList() {
    if (list != nullptr) freeaddrinfo(list);
  }
  addrinfo* list = nullptr;
};

// The host's addresses; the look-up runs in the resolver's own thread so that its wait
// ends with the deadline.
int Resolve(const std::string& host, uint16_t port, Clock::time_point deadline, AddressList* out) {
  std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  gaicb request{host.c_str(), service.c_str(), &hints, nullptr};
  gaicb* requests[] = {&request};
  if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return kFtpNameNotResolved;
  for (;;) {
    int left = RemainingMs(deadline);
    timespec wait{left / 1000, (left % 1000) * 1000000L};
    int status = gai_error(&request);
    if (status != EAI_INPROGRESS) break;
    if (left == 0) {
      if (gai_cancel(&request) == EAI_CANCELED) return kFtpTimeout;
      // Not cancellable any more: it is about to end.
      const gaicb* pending[] = {&request};
      gai_suspend(pending, 1, nullptr);
      break;
    }
    const gaicb* pending[] = {&request};
    gai_suspend(pending, 1, &wait);
  }
  if (gai_error(&request) != 0) return kFtpNameNotResolved;
  out->list = request.ar_result;
  return kFtpOk;
}

int ConnectTo(const addrinfo* address, Clock::time_point deadline) {
  int fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (!WaitFd(fd, POLLOUT, deadline) ||
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

struct FdOwner {
  explicit FdOwner(int value) : fd(value) {}
  ~FdOwner() {
    if (fd >= 0) close(fd);
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  int fd;
};

}  // namespace

struct FtpConnection::State {
  std::string host;
  SslContextPtr context;
  std::unique_ptr<Channel> control;
  std::unique_ptr<Channel> data;
  std::string pending;  // control bytes read past the last line
  sockaddr_storage local{};
  sockaddr_storage peer{};
};

bool SafeCommandArgument(const std::string& value) {
  return value.find_first_of(std::string("\r\n'\0", 4)) == std::string::npos;
}

FtpConnection::FtpConnection(const FtpOptions& options, std::unique_ptr<State> state)
    : options_(options), state_(std::move(state)) {}

FtpConnection::~FtpConnection() = default;

FtpConnection::Deadline FtpConnection::NextDeadline() const {
  return Clock::now() + options_.commandTimeout;
}

bool FtpConnection::Fail(int error) {
  lastError_ = error;
  if (error != kFtpExtendedError && error != kFtpLocalFile) {
    broken_ = true;
    state_->data.reset();
    state_->control.reset();
  }
  return false;
}

bool FtpConnection::ReadLine(std::string* line, Deadline deadline) {
  for (;;) {
    size_t end = state_->pending.find('\n');
    if (end != std::string::npos) {
      size_t length = end > 0 && state_->pending[end - 1] == '\r' ? end - 1 : end;
      line->assign(state_->pending, 0, length);
      state_->pending.erase(0, end + 1);
      return true;
    }
    if (state_->pending.size() > kReplyCap) return Fail(kFtpReplyTooLarge);
    char buffer[4096];
    size_t got = 0;
    switch (state_->control->Read(buffer, sizeof buffer, &got, deadline)) {
      case Channel::Io::kOk:
        state_->pending.append(buffer, got);
        break;
      case Channel::Io::kTimeout:
        return Fail(kFtpTimeout);
      default:
        return Fail(kFtpConnectionAborted);
    }
  }
}

bool FtpConnection::ReadReply(Deadline deadline) {
  if (broken_) return false;
  ReplyParser parser;
  std::string line;
  for (;;) {
    if (!ReadLine(&line, deadline)) return false;
    switch (parser.AddLine(line)) {
      case ReplyParser::Step::kMore:
        continue;
      case ReplyParser::Step::kInvalid:
        return Fail(kFtpInvalidReply);
      case ReplyParser::Step::kTooLarge:
        return Fail(kFtpReplyTooLarge);
      case ReplyParser::Step::kDone:
        lastReply_ = parser.Reply();
        return true;
    }
  }
}

bool FtpConnection::Send(const std::string& command, Deadline deadline) {
  if (broken_) return false;
  // Sized once, so that no grown-out copy of a command is freed on the way.
  std::string line;
  line.reserve(command.size() + 2);
  line.append(command).append("\r\n");
  Channel::Io io = state_->control->WriteAll(line.data(), line.size(), deadline);
  // The line may be the one that carries the password.
  qfn::WipeSecret(&line);
  if (io == Channel::Io::kOk) return true;
  return Fail(io == Channel::Io::kTimeout ? kFtpTimeout : kFtpConnectionAborted);
}

// A command and its final reply (preliminary replies are read past); false on a
// negative reply too, which leaves the session usable.
bool FtpConnection::Command(const std::string& command, Deadline deadline) {
  if (!Send(command, deadline)) return false;
  do {
    if (!ReadReply(deadline)) return false;
  } while (lastReply_.Preliminary());
  if (lastReply_.code >= 400) return Fail(kFtpExtendedError);
  return true;
}

std::unique_ptr<FtpConnection> FtpConnection::Open(const std::string& host, const std::string& user,
                                                   const std::string& password,
                                                   const FtpOptions& options, int* error,
                                                   FtpReply* lastReply) {
  auto state = std::make_unique<State>();
  state->host = host;
  std::unique_ptr<FtpConnection> connection(new FtpConnection(options, std::move(state)));
  bool ok = connection->LogOn(host, user, password);
  if (lastReply != nullptr) *lastReply = connection->lastReply_;
  if (!ok) {
    *error = connection->lastError_ != 0 ? connection->lastError_ : kFtpLoginFailure;
    return nullptr;
  }
  *error = kFtpOk;
  return connection;
}

bool FtpConnection::LogOn(const std::string& host, const std::string& user,
                          const std::string& password) {
  if (!SafeCommandArgument(host) || !SafeCommandArgument(user) ||
      password.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    lastError_ = kFtpLoginFailure;
    broken_ = true;
    return false;
  }
  Deadline deadline = NextDeadline();
  AddressList addresses;
  int resolved = Resolve(host, options_.port, deadline, &addresses);
  if (resolved != kFtpOk) {
    lastError_ = resolved;
    broken_ = true;
    return false;
  }
  int fd = -1;
  for (addrinfo* entry = addresses.list; entry != nullptr && fd < 0; entry = entry->ai_next)
    fd = ConnectTo(entry, deadline);
  if (fd < 0) {
    lastError_ = Clock::now() >= deadline ? kFtpTimeout : kFtpCannotConnect;
    broken_ = true;
    return false;
  }
  state_->control = std::make_unique<Channel>(fd);
  socklen_t length = sizeof state_->local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&state_->local), &length);
  length = sizeof state_->peer;
  getpeername(fd, reinterpret_cast<sockaddr*>(&state_->peer), &length);

  do {
    if (!ReadReply(deadline)) return false;
  } while (lastReply_.Preliminary());
  if (lastReply_.code != 220) return Fail(kFtpCannotConnect);

  deadline = NextDeadline();
  if (!Send("AUTH TLS", deadline) || !ReadReply(deadline)) return false;
  if (lastReply_.code == 234) {
    std::string why;
    state_->context = MakeClientContext(options_.caFile, &why);
    if (!state_->context ||
        !state_->control->StartTls(state_->context.get(), host, deadline, &why)) {
      lastReply_ = FtpReply{0, why + "\n"};
      return Fail(kFtpSecurityError);
    }
    secure_ = true;
    deadline = NextDeadline();
    if (!Command("PBSZ 0", deadline) || !Command("PROT P", NextDeadline()))
      return broken_ ? false : Fail(kFtpSecurityError);
  } else if (lastReply_.code < 400 || !options_.allowPlain) {
    return Fail(lastReply_.code < 400 ? kFtpInvalidReply : kFtpPlainRefused);
  }

  deadline = NextDeadline();
  if (!Send("USER " + user, deadline) || !ReadReply(deadline)) return false;
  if (lastReply_.code == 331) {
    deadline = NextDeadline();
    std::string command = "PASS " + password;
    bool sent = Send(command, deadline);
    qfn::WipeSecret(&command);
    if (!sent || !ReadReply(deadline)) return false;
  }
  if (lastReply_.code != 230 && lastReply_.code != 202) return Fail(kFtpLoginFailure);
  return Command("TYPE A", NextDeadline());
}

bool FtpConnection::SetCurrentDirectory(const std::string& directory) {
  if (broken_) return false;
  if (!SafeCommandArgument(directory.size() > 1 && directory.front() == '\'' &&
                                   directory.back() == '\''
                               ? directory.substr(1, directory.size() - 2)
                               : directory))
    return Fail(kFtpExtendedError);
  return Command("CWD " + directory, NextDeadline());
}

// A listening socket on the control connection's local address, announced by PORT (or
// EPRT for IPv6); -1 when it cannot be made or the server refuses it.
int FtpConnection::OpenDataListener(Deadline deadline) {
  sockaddr_storage local = state_->local;
  int family = local.ss_family;
  if (family == AF_INET)
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
  else
    reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
  int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    if (fd >= 0) close(fd);
    Fail(kFtpCannotConnect);
    return -1;
  }
  std::string command;
  if (family == AF_INET) {
    const auto& address = reinterpret_cast<const sockaddr_in&>(local);
    uint32_t host = ntohl(address.sin_addr.s_addr);
    uint16_t port = ntohs(address.sin_port);
    command = "PORT " + std::to_string(host >> 24) + "," + std::to_string((host >> 16) & 255) +
              "," + std::to_string((host >> 8) & 255) + "," + std::to_string(host & 255) + "," +
              std::to_string(port >> 8) + "," + std::to_string(port & 255);
  } else {
    const auto& address = reinterpret_cast<const sockaddr_in6&>(local);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
    command = "EPRT |2|" + std::string(text) + "|" + std::to_string(ntohs(address.sin6_port)) + "|";
  }
  if (!Command(command, deadline)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The server's connection to the listener, only from the control connection's peer; a
// connection from elsewhere is closed and the wait goes on to the deadline.
bool FtpConnection::AcceptData(int listener, Deadline deadline) {
  bool foreign = false;
  for (;;) {
    if (!WaitFd(listener, POLLIN, deadline)) return Fail(foreign ? kFtpForeignData : kFtpTimeout);
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&from), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!SameHost(from, state_->peer)) {
      foreign = true;
      close(fd);
      continue;
    }
    state_->data = std::make_unique<Channel>(fd);
    break;
  }
  if (secure_) {
    std::string why;
    if (!state_->data->StartTls(state_->context.get(), state_->host, deadline, &why)) {
      lastReply_ = FtpReply{0, why + "\n"};
      return Fail(kFtpSecurityError);
    }
  }
  return true;
}

bool FtpConnection::List(const std::string& pattern, std::vector<std::string>* entries) {
  entries->clear();
  if (broken_) return false;
  Deadline deadline = NextDeadline();
  FdOwner listener(OpenDataListener(deadline));
  if (listener.fd < 0) return false;
  if (!Send("LIST " + pattern, deadline) || !ReadReply(deadline)) return false;
  if (!lastReply_.Preliminary()) return lastReply_.code >= 400 ? Fail(kFtpExtendedError) : false;
  if (!AcceptData(listener.fd, deadline)) return false;
  std::string text;
  std::vector<char> buffer(kChunk);
  size_t lines = 0;
  for (;;) {
    size_t got = 0;
    Channel::Io io = state_->data->Read(buffer.data(), buffer.size(), &got, deadline);
    if (io == Channel::Io::kClosed) break;
    if (io == Channel::Io::kTimeout) return Fail(kFtpTimeout);
    if (io != Channel::Io::kOk) return Fail(kFtpConnectionAborted);
    for (size_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
    if (text.size() + got > kListingCap || lines > kListingEntryCap) return Fail(kFtpReplyTooLarge);
    text.append(buffer.data(), got);
  }
  state_->data.reset();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    entries->emplace_back(text, start, stop - start);
    start = end + 1;
  }
  if (!ReadReply(deadline)) return false;
  if (lastReply_.code >= 400) return Fail(kFtpExtendedError);
  return true;
}

bool FtpConnection::PutAscii(const std::string& localPath, const std::string& remoteName) {
  if (broken_) return false;
  if (!SafeCommandArgument(remoteName)) return Fail(kFtpExtendedError);
  FdOwner file(qfn::OpenRegularFile(localPath));
  if (file.fd < 0) return Fail(kFtpLocalFile);
  Deadline deadline = NextDeadline();
  FdOwner listener(OpenDataListener(deadline));
  if (listener.fd < 0) return false;
  if (!Send("STOR " + remoteName, deadline) || !ReadReply(deadline)) return false;
  if (!lastReply_.Preliminary()) return lastReply_.code >= 400 ? Fail(kFtpExtendedError) : false;
  if (!AcceptData(listener.fd, deadline)) return false;
  std::string buffer(kChunk, '\0');
  std::string out;
  out.reserve(2 * kChunk);
  char previous = '\0';
  for (;;) {
    ssize_t got = read(file.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      state_->data.reset();
      ReadReply(deadline);
      return Fail(kFtpLocalFile);
    }
    if (got == 0) break;
    // A bare LF becomes CR LF; a CR LF already there stays as it is.
    out.clear();
    const char* chunk = buffer.data();
    size_t length = static_cast<size_t>(got);
    size_t start = 0;
    while (start < length) {
      const void* found = std::memchr(chunk + start, '\n', length - start);
      size_t end =
          found == nullptr ? length : static_cast<size_t>(static_cast<const char*>(found) - chunk);
      out.append(chunk + start, end - start);
      if (found == nullptr) break;
      char before = end > 0 ? chunk[end - 1] : previous;
      if (before != '\r') out.push_back('\r');
      out.push_back('\n');
      start = end + 1;
    }
    previous = chunk[length - 1];
    Channel::Io io = state_->data->WriteAll(out.data(), out.size(), deadline);
    if (io == Channel::Io::kTimeout) return Fail(kFtpTimeout);
    if (io != Channel::Io::kOk) return Fail(kFtpConnectionAborted);
  }
  state_->data->Finish(deadline);
  state_->data.reset();
  if (!ReadReply(deadline)) return false;
  if (lastReply_.code >= 400) return Fail(kFtpExtendedError);
  return true;
}

void FtpConnection::Close() {
  if (!broken_ && state_->control) {
    Deadline deadline = NextDeadline();
    if (Send("QUIT", deadline)) ReadReply(deadline);
    // QUIT's reply is read, so nothing of ours is still on its way: a server that keeps
    // the connection open does not hold the close until the time-out.
    if (state_->control) state_->control->Finish(deadline, false);
  }
  state_->data.reset();
  state_->control.reset();
  broken_ = true;
}

}  // namespace qftp
