// The data collector's TCP side for tests.
#include "stream_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace datacollector {
namespace {

constexpr uint32_t kLargestRequest = 1 << 20;
constexpr int kSliceMs = 50;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads exactly count bytes, looking at the stop flag between slices; false when the
// connection ended or the peer stops.
bool ReadAll(int fd, uint8_t* out, size_t count, const std::atomic<bool>& stop) {
  size_t got = 0;
  while (got < count) {
    if (stop) return false;
    pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, kSliceMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    ssize_t n = recv(fd, out + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> Message(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& fields) {
  std::vector<uint8_t> out(4, 0);
  for (const auto& [id, value] : fields) {
    Put32(out, static_cast<uint32_t>(value.size() + 6));
    out.push_back(static_cast<uint8_t>(id >> 8));
    out.push_back(static_cast<uint8_t>(id));
    out.insert(out.end(), value.begin(), value.end());
  }
  uint32_t total = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(total >> (24 - 8 * i));
  return out;
}

std::vector<uint8_t> ProvideAction(const ActionRequest& request) {
  auto text = [](const char* t) { return std::vector<uint8_t>(t, t + strlen(t)); };
  auto u16 = [](int v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  };
  std::vector<uint8_t> id;
  Put32(id, request.actionID);
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields = {{16, u16(kDpProvideAction)}};
  fields.push_back({256, u16(request.actionType)});
  if (request.utf8 >= 0) fields.push_back({257, u16(request.utf8)});
  fields.push_back({288, id});
  if (request.parm != nullptr) fields.push_back({304, text(request.parm)});
  if (request.owner != nullptr) fields.push_back({336, text(request.owner)});
  if (request.name != nullptr) fields.push_back({272, text(request.name)});
  if (request.node != nullptr) fields.push_back({34, text(request.node)});
  return Message(fields);
}

std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Fields(const std::vector<uint8_t>& request) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields;
  if (request.size() < 4 || Get32(request.data()) != request.size()) return {};
  size_t at = 4;
  bool first = true;
  while (at + 6 <= request.size()) {
    uint32_t length = Get32(request.data() + at);
    if (length < 6 || at + length > request.size()) return {};
    uint16_t id = static_cast<uint16_t>((request[at + 4] << 8) | request[at + 5]);
    if (!first)
      fields.push_back(
          {id, std::vector<uint8_t>(request.begin() + static_cast<long>(at) + 6,
                                    request.begin() + static_cast<long>(at + length))});
    first = false;
    at += length;
  }
  return at == request.size() ? fields : decltype(fields){};
}

uint16_t RequestType(const std::vector<uint8_t>& request) {
  if (request.size() < 12 || request[8] != 0 || request[9] != 16) return 0;
  return static_cast<uint16_t>((request[10] << 8) | request[11]);
}

StreamPeer::StreamPeer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 4) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  server_ = std::thread([this] { Serve(); });
}

StreamPeer::~StreamPeer() {
  stop_ = true;
  if (server_.joinable()) server_.join();
  if (listener_ >= 0) close(listener_);
}

void StreamPeer::Script(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.assign(answers.begin(), answers.end());
}

void StreamPeer::ScriptFor(uint16_t type, std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  typeScripts_[type].assign(answers.begin(), answers.end());
}

bool StreamPeer::Push(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ < 0) return false;
  return send(current_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

void StreamPeer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ >= 0) shutdown(current_, SHUT_RDWR);
}

void StreamPeer::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_ < 0) return;
  linger abort{1, 0};
  setsockopt(current_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  shutdown(current_, SHUT_RD);
  // The server thread closes it, which sends the reset.
}

std::vector<std::vector<uint8_t>> StreamPeer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<StreamPeer::Clock::time_point> StreamPeer::RequestTimes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

bool StreamPeer::WaitForRequests(size_t count, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return requests_.size() >= count; });
}

bool StreamPeer::WaitForConnections(int count, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return connections_ >= count; });
}

std::optional<StreamPeer::Clock::time_point> StreamPeer::WaitForConnectionEnds(int count, int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ends_ >= count; }))
    return std::nullopt;
  return lastEnd_;
}

void StreamPeer::Serve() {
  while (!stop_) {
    pollfd wait = {listener_, POLLIN, 0};
    if (poll(&wait, 1, kSliceMs) <= 0) continue;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // An answer and a pushed message may follow each other at once: neither waits for
    // the provider's acknowledgement of the other.
    int noDelay = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_ = fd;
      ++connections_;
    }
    changed_.notify_all();
    ServeConnection(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_ = -1;
      close(fd);
      ++ends_;
      lastEnd_ = Clock::now();
    }
    changed_.notify_all();
  }
}

void StreamPeer::ServeConnection(int fd) {
  for (;;) {
    uint8_t prefix[4];
    if (!ReadAll(fd, prefix, 4, stop_)) return;
    uint32_t total = Get32(prefix);
    if (total < 4 || total > kLargestRequest) return;  // not a request the wire can carry
    std::vector<uint8_t> request(prefix, prefix + 4);
    request.resize(total);
    if (!ReadAll(fd, request.data() + 4, total - 4, stop_)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      arrivals_.push_back(Clock::now());
    }
    changed_.notify_all();
    Answer(fd, request);
  }
}

void StreamPeer::Answer(int fd, const std::vector<uint8_t>& request) {
  uint16_t type = RequestType(request);
  if (type == kApplNameListAsk) return;  // the provider does not wait for this one
  int status = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<int>& forType = typeScripts_[type];
    if (!forType.empty()) {
      status = forType.front();
      forType.pop_front();
    } else if (!script_.empty()) {
      status = script_.front();
      script_.pop_front();
    }
  }
  if (status == kNoAnswer) return;
  std::vector<uint8_t> statusValue;
  Put32(statusValue, static_cast<uint32_t>(status));
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields = {{17, statusValue}};
  if (type == kDpOnline) {
    std::vector<uint8_t> handle;
    Put32(handle, onlineHandle_);
    fields.push_back({128, handle});
  }
  std::vector<uint8_t> reply = Message(fields);
  send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace datacollector
