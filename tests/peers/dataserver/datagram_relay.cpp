#include "datagram_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace dsdouble {

namespace {

constexpr size_t kLargestDatagram = 65536;
constexpr size_t kHeader = 80;
constexpr size_t kType = 1;
constexpr size_t kRepresentation = 4;
constexpr size_t kObject = 8;
constexpr size_t kInterface = 24;
constexpr size_t kActivity = 40;
constexpr size_t kBootTime = 56;
constexpr size_t kInterfaceVersion = 60;
constexpr size_t kSequence = 64;
constexpr size_t kOpnum = 68;
constexpr size_t kInterfaceHint = 70;
constexpr size_t kActivityHint = 72;
constexpr size_t kBodyLength = 74;
constexpr size_t kFragment = 76;
constexpr uint8_t kRequest = 0;
constexpr uint8_t kResponse = 2;
constexpr size_t kMaxActivities = 4096;

using ActivityId = std::array<uint8_t, 16>;

ActivityId IdAt(const uint8_t* at) {
  ActivityId id;
  std::memcpy(id.data(), at, id.size());
  return id;
}

ActivityId Activity(const uint8_t* header) { return IdAt(header + kActivity); }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int BoundSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

void RewriteHeader(uint8_t* header, Sender sender) {
  header[kRepresentation] = static_cast<uint8_t>(sender.Representation());
  if (!sender.bigEndian) return;
  auto swap32 = [&](size_t at) {
    std::swap(header[at], header[at + 3]);
    std::swap(header[at + 1], header[at + 2]);
  };
  auto swap16 = [&](size_t at) { std::swap(header[at], header[at + 1]); };
  // The three identifiers' integer fields, three words, five half-words.
  for (size_t at : {kObject, kInterface, kActivity}) {
    swap32(at);
    swap16(at + 4);
  }
  for (size_t at : {kBootTime, kInterfaceVersion, kSequence}) swap32(at);
  for (size_t at : {kOpnum, kInterfaceHint, kActivityHint, kBodyLength, kFragment}) swap16(at);
}

DatagramRelay::DatagramRelay(uint16_t serverPort, Sender sender)
    : front_(BoundSocket()), back_(BoundSocket()), serverPort_(serverPort), sender_(sender) {
  if (ok()) thread_ = std::thread([this] { Run(); });
}

DatagramRelay::~DatagramRelay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (front_ >= 0) close(front_);
  if (back_ >= 0) close(back_);
}

uint16_t DatagramRelay::port() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(front_, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

void DatagramRelay::Run() {
  std::vector<uint8_t> packet(kLargestDatagram);
  const sockaddr_in server = Loopback(serverPort_);
  sockaddr_in caller{};
  // Where the server's side sent each activity's packets from: a call back to the caller
  // comes from another socket than the one the server listens on, and its answer goes there.
  std::map<ActivityId, sockaddr_in> senders;
  // Which caller each activity came from: callers on several sockets at once each get the
  // packets of their own activities back.
  std::map<ActivityId, sockaddr_in> callers;
  pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
  while (!stop_) {
    if (poll(fds, 2, 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(front_, packet.data(), packet.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
      if (n >= static_cast<ssize_t>(kHeader) && !silent_) {
        caller = from;
        const ActivityId activity = Activity(packet.data());
        if (callers.size() < kMaxActivities || callers.count(activity) != 0)
          callers[activity] = from;
        const auto known = senders.find(activity);
        const sockaddr_in& to = known != senders.end() ? known->second : server;
        sendto(back_, packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
    if (fds[1].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(back_, packet.data(), packet.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
      if (n >= static_cast<ssize_t>(kHeader) && from.sin_port != htons(serverPort_) &&
          senders.size() < kMaxActivities)
        senders[Activity(packet.data())] = from;
      if (n >= static_cast<ssize_t>(kHeader) && packet[kType] == kResponse)
        RewriteHeader(packet.data(), sender_);
      if (n >= static_cast<ssize_t>(kHeader) && caller.sin_port != 0 && !silent_) {
        // A call back to a caller (who_are_you) runs under an activity of the server's own,
        // which several callers answer in turn, and names the caller's activity it asks
        // about first in its body: it goes to the caller of that activity.
        auto own = callers.end();
        if (packet[kType] == kRequest && n >= static_cast<ssize_t>(kHeader + 16))
          own = callers.find(IdAt(packet.data() + kHeader));
        if (own == callers.end()) own = callers.find(Activity(packet.data()));
        const sockaddr_in& to = own != callers.end() ? own->second : caller;
        sendto(front_, packet.data(), static_cast<size_t>(n), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
  }
}

}  // namespace dsdouble
