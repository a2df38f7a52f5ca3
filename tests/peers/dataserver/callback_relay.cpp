#include "callback_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "datagram_relay.h"

namespace dsdouble {

namespace {

constexpr size_t kLargestDatagram = 65536;
constexpr size_t kHeader = 80;
constexpr size_t kActivity = 40;
constexpr size_t kMaxActivities = 4096;

std::vector<uint8_t> Activity(const uint8_t* header) {
  return std::vector<uint8_t>(header + kActivity, header + kActivity + 16);
}

int Bound(in_addr_t address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

CallbackRelay::CallbackRelay(const sockaddr_in& target, in_addr_t source, Sender sender)
    : target_(target),
      sender_(sender),
      front_(Bound(source)),
      back_(Bound(htonl(INADDR_LOOPBACK))) {
  if (ok()) thread_ = std::thread([this] { Run(); });
}

CallbackRelay::~CallbackRelay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (front_ >= 0) close(front_);
  if (back_ >= 0) close(back_);
}

uint16_t CallbackRelay::port() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(back_, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

void CallbackRelay::Run() {
  std::vector<uint8_t> packet(kLargestDatagram);
  sockaddr_in runtime{};  // where the double's runtime sends from
  // Where the requester sent each activity's packets from: its call-backs to the double
  // (who-are-you) come from another socket than the one it listens on, and their answers
  // go back there.
  std::map<std::vector<uint8_t>, sockaddr_in> requesterSockets;
  pollfd fds[2] = {{back_, POLLIN, 0}, {front_, POLLIN, 0}};
  while (!stop_) {
    if (poll(fds, 2, 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      socklen_t length = sizeof runtime;
      const ssize_t n = recvfrom(back_, packet.data(), packet.size(), 0,
                                 reinterpret_cast<sockaddr*>(&runtime), &length);
      if (n >= static_cast<ssize_t>(kHeader)) {
        const auto known = requesterSockets.find(Activity(packet.data()));
        const bool answer = known != requesterSockets.end();
        const sockaddr_in& to = answer ? known->second : target_;
        // The runtime answers the requester's call-backs with bodies of its own
        // representation: their headers stay as they are, so that header and body agree.
        if (!answer) RewriteHeader(packet.data(), sender_);
        sendto(front_, packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(front_, packet.data(), packet.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
      if (n >= static_cast<ssize_t>(kHeader) && from.sin_port != target_.sin_port &&
          requesterSockets.size() < kMaxActivities)
        requesterSockets[Activity(packet.data())] = from;
      if (n >= static_cast<ssize_t>(kHeader) && runtime.sin_port != 0)
        sendto(back_, packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&runtime), sizeof runtime);
    }
  }
}

}  // namespace dsdouble
