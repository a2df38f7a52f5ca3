#include "sender_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "agent_interface.h"
#include "deploy_interface.h"
#include "packet_layout.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "wire.h"

namespace monitor {

namespace {

using namespace packet;

// The header's fields by width, for a change of byte order.
constexpr size_t kUuids[] = {kObject, kInterface, kActivity};
constexpr size_t kWords[] = {kBootTime, kInterfaceVersion, kSequence};
constexpr size_t kHalfWords[] = {kOpnum, kInterfaceHint, kActivityHint, kBodyLength, kFragment};
constexpr status__t kCannotRelay = 0x1C010010;  // reported as an unbound handle
constexpr size_t kMaxActivities = 4096;

std::vector<uint8_t> Activity(const uint8_t* header) {
  return std::vector<uint8_t>(header + kActivity, header + kActivity + 16);
}

bool IsAgentRequest(const uint8_t* p, size_t length) {
  if (length < kHeader || p[kType] != kRequest) return false;
  // Written by this host's runtime: little-endian.
  const uint32_t high = qfn::LoadLE32(p + kInterface);
  const uint16_t low = qfn::LoadLE16(p + kInterface + 4);
  return (high == kAgentInterface.id.time_high && low == kAgentInterface.id.time_low) ||
         (high == kDeployInterface.id.time_high && low == kDeployInterface.id.time_low);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int BoundSocket() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    PFM1__Raise(kCannotRelay);
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

class Relay {
 public:
  Relay(const sockaddr_in& agent, uint32_t drep)
      : agent_(agent), drep_(drep), front_(BoundSocket()), back_(BoundSocket()) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  uint16_t front_port() const { return PortOf(front_.get()); }

 private:
  void Run() {
    std::vector<uint8_t> packet(kMaxDatagram);
    pollfd fds[2] = {{front_.get(), POLLIN, 0}, {back_.get(), POLLIN, 0}};
    while (!stop_) {
      if (poll(fds, 2, 100) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(front_.get(), packet.data(), packet.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= static_cast<ssize_t>(kHeader)) {
          client_ = from;
          // A packet of an activity the agent's side began (a callback's answer) goes
          // back where that activity's packets came from; the rest to the agent's port.
          auto known = senders_.find(Activity(packet.data()));
          const sockaddr_in& to = known != senders_.end() ? known->second : agent_;
          if (IsAgentRequest(packet.data(), static_cast<size_t>(n)))
            RewriteRequestHeader(packet.data(), drep_);
          sendto(back_.get(), packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
      }
      if (fds[1].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(back_.get(), packet.data(), packet.size(), 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
        if (n >= static_cast<ssize_t>(kHeader) && client_.sin_port != 0) {
          if (senders_.size() < kMaxActivities) senders_[Activity(packet.data())] = from;
          sendto(front_.get(), packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&client_), sizeof client_);
        }
      }
    }
  }

  sockaddr_in agent_;
  uint32_t drep_;
  FileDescriptor front_;  // faces the double's runtime
  FileDescriptor back_;   // faces the agent
  sockaddr_in client_{};  // the double's calling socket, once seen
  // Where the agent's side sent each activity's packets from (header bytes as sent by
  // this host's runtimes, so one key form for both directions).
  std::map<std::vector<uint8_t>, sockaddr_in> senders_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::mutex g_lock;
std::map<std::pair<std::vector<uint8_t>, uint32_t>, std::unique_ptr<Relay>> g_relays;

}  // namespace

void RewriteRequestHeader(uint8_t* header, uint32_t drep) {
  header[kRepresentation] =
      static_cast<uint8_t>((IsLittle(drep) ? 0x10 : 0x00) | (IsEbcdic(drep) ? 0x01 : 0x00));
  if (IsLittle(drep)) return;
  for (size_t at : kUuids) {
    qfn::Swap32(header + at);
    qfn::Swap16(header + at + 4);
  }
  for (size_t at : kWords) qfn::Swap32(header + at);
  for (size_t at : kHalfWords) qfn::Swap16(header + at);
}

std::vector<uint8_t> RelayFor(const std::vector<uint8_t>& agent_address, uint32_t drep) {
  char name[101] = {};
  uint32_t name_length = 100, port = 0;
  status__t st = 0;
  socket__to_numeric_name(agent_address.data(), static_cast<uint32_t>(agent_address.size()), name,
                          &name_length, &port, &st);
  if (st != 0) PFM1__Raise(st);
  name[name_length < 100 ? name_length : 100] = '\0';
  sockaddr_in agent = Loopback(static_cast<uint16_t>(port));
  // The numeric name is "family:#address".
  const char* host = strrchr(name, '#');
  host = host != nullptr ? host + 1 : name;
  if (inet_pton(AF_INET, host, &agent.sin_addr) != 1) PFM1__Raise(kCannotRelay);

  uint16_t front = 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto& relay = g_relays[{agent_address, drep}];
    if (!relay) relay = std::make_unique<Relay>(agent, drep);
    front = relay->front_port();
  }
  uint8_t address[104];
  uint32_t length = sizeof address;
  socket__from_name(2, "127.0.0.1", 9, front, address, &length, &st);
  if (st != 0) PFM1__Raise(st);
  return std::vector<uint8_t>(address, address + length);
}

}  // namespace monitor
