#include "control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine.h"

namespace fake_engine {

namespace {

// A request longer than this is refused and its connection closed.
constexpr size_t kMaxRequest = 64 * 1024;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool ParseNumber(const std::string& text, int* number) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < -1000000 || value > 1000000) return false;
  *number = static_cast<int>(value);
  return true;
}

std::string Result(int result) {
  return result < 0 ? "error no provider or callback" : "ok " + std::to_string(result);
}

// Only the user the engine runs as may command it.
bool SameUser(int client) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == geteuid();
}

bool SendAll(int client, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ControlSocket::ControlSocket(std::string path, Engine& engine)
    : path_(std::move(path)), engine_(engine) {
  sockaddr_un address{};
  if (path_.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "fake engine: control path too long: %s\n", path_.c_str());
    return;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  struct stat existing {};
  if (lstat(path_.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) unlink(path_.c_str());
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wakeup_ = eventfd(0, EFD_CLOEXEC);
  mode_t mask = umask(0177);  // the socket is the owner's only
  bool bound = listener_ >= 0 && wakeup_ >= 0 &&
               bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               listen(listener_, 4) == 0;
  umask(mask);
  if (!bound) {
    std::fprintf(stderr, "fake engine: cannot listen at %s: %s\n", path_.c_str(),
                 std::strerror(errno));
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

ControlSocket::~ControlSocket() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    if (write(wakeup_, &one, sizeof one) != sizeof one) std::perror("fake engine: wakeup");
    thread_.join();
    unlink(path_.c_str());
  }
  if (listener_ >= 0) close(listener_);
  if (wakeup_ >= 0) close(wakeup_);
}

void ControlSocket::Serve() {
  for (;;) {
    pollfd fds[2] = {{wakeup_, POLLIN, 0}, {listener_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (SameUser(client)) Converse(client);
    close(client);
  }
}

void ControlSocket::Converse(int client) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{wakeup_, POLLIN, 0}, {client, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string request = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!SendAll(client, Answer(request, engine_) + "\n")) return;
    }
    if (pending.size() > kMaxRequest) {
      SendAll(client, "error request too long\n");
      return;
    }
  }
}

std::string ControlSocket::Answer(const std::string& request, Engine& engine) {
  std::vector<std::string> fields = Fields(request);
  const std::string& verb = fields[0];
  if (verb == "row" && fields.size() >= 5) {
    size_t count = fields.size() - 5;
    if (count > static_cast<size_t>(kMaxPairs)) return "error too many pairs";
    std::vector<std::string> names(count), values(count);
    std::vector<QAVP_AttributePair> pairs(count);
    for (size_t i = 0; i < count; ++i) {
      const std::string& pair = fields[5 + i];
      size_t equals = pair.find('=');
      names[i] = pair.substr(0, equals);
      pairs[i].name = names[i].c_str();
      if (equals != std::string::npos) {
        values[i] = pair.substr(equals + 1);
        pairs[i].value = values[i].c_str();
      }
    }
    return Result(engine.SendRow(fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                                 fields[4].c_str(), pairs.data(), static_cast<int>(count)));
  }
  int status = 0;
  if (verb == "status" && fields.size() == 5 && ParseNumber(fields[4], &status))
    return Result(
        engine.SendStatus(fields[1].c_str(), fields[2].c_str(), fields[3].c_str(), status));
  if (verb == "count" && fields.size() == 2) {
    int entry = EntryByName(fields[1].c_str());
    if (entry < 0) return "error unknown entry " + fields[1];
    return "ok " + std::to_string(engine.CallCount(entry));
  }
  if (verb == "loads" && fields.size() == 1) return "ok " + std::to_string(engine.LoadCount());
  return "error unknown request";
}

}  // namespace fake_engine
