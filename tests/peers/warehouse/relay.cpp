/*
 * Relays datagrams between clients and a runtime on loopback through one background thread. Each
 * client address gets its own upstream socket, so a packet arriving on that socket identifies the
 * client it belongs to. Packets towards the runtime pass unaltered, while those coming back go
 * through ToSenderHeader before they leave from the listening socket. The thread alone touches the
 * client table until the destructor has joined it, so the table has no lock.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "qfn/bytes.h"
#include "sender_relay.h"

namespace proxy {

namespace {

// Header offsets of a datagram RPC packet (80 bytes).
constexpr size_t kHeaderSize = 80;
constexpr size_t kType = 1;
constexpr size_t kRepresentation = 4;
constexpr uint8_t kRequest = 0;
constexpr uint8_t kPing = 1;
constexpr uint8_t kResponse = 2;
constexpr uint8_t kFault = 3;

// The packets that answer a call: response, fault, working, nocall, reject and quack.
bool AnswersACall(uint8_t type) { return (type >= kResponse && type <= 6) || type == 10; }

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

void ToSenderHeader(uint8_t* p, size_t length, uint32_t representation) {
  if (length < kHeaderSize || (p[kType] != kResponse && p[kType] != kFault)) return;
  // The high four bits of this byte are 1 for a little-endian header: 0x10 is rewritten, 0x00 or
  // 0x01 passes.
  if ((p[kRepresentation] >> 4) != 1) return;  // not this host's: nothing to do
  monitor::RewriteRequestHeader(p, representation);
  // A fault's body is its status word, in the header's representation.
  if (p[kType] == kFault && length >= kHeaderSize + 4 && (p[kRepresentation] >> 4) != 1)
    qfn::Swap32(p + kHeaderSize);
}

Relay::Relay(uint16_t runtime_port, uint32_t representation)
    : runtime_port_(runtime_port), representation_(representation) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  sockaddr_in any = Loopback(0);
  socklen_t size = sizeof any;
  if (bind(socket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&any), &size) != 0)
    return;
  port_ = ntohs(any.sin_port);
  // Started last, since Run uses the bound socket.
  thread_ = std::thread([this] { Run(); });
}

Relay::~Relay() {
  stop_ = true;
  // Run notices stop_ after at most one poll timeout; the sockets may be closed only once it has
  // returned.
  if (thread_.joinable()) thread_.join();
  for (const Client& c : clients_) close(c.upstream);
  if (socket_ >= 0) close(socket_);
}

int Relay::UpstreamFor(const sockaddr_in& from) {
  for (const Client& c : clients_)
    if (c.address.sin_port == from.sin_port && c.address.sin_addr.s_addr == from.sin_addr.s_addr)
      return static_cast<int>(&c - clients_.data());
  // A 17th address gets no socket, and its packets are dropped.
  if (clients_.size() >= kMaxClients) return -1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local = Loopback(0);
  if (s < 0) return -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(s);
    return -1;
  }
  clients_.push_back({from, s, {}, false});
  // An index, unlike a pointer, stays valid when push_back moves the clients.
  return static_cast<int>(clients_.size() - 1);
}

void Relay::Run() {
  std::vector<uint8_t> packet(kMaxPacket);
  while (!stop_) {
    std::vector<pollfd> watched{{socket_, POLLIN, 0}};
    // Entry i belongs to clients_[i - 1]. A client added during this pass is polled from the next
    // one.
    for (const Client& c : clients_) watched.push_back({c.upstream, POLLIN, 0});
    if (poll(watched.data(), watched.size(), 100) <= 0) continue;
    if (watched[0].revents & POLLIN) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(socket_, packet.data(), packet.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &size);
      // The signed comparison also rejects the -1 of a failed recvfrom.
      int index = n >= static_cast<ssize_t>(kHeaderSize) ? UpstreamFor(from) : -1;
      if (index >= 0) {
        const Client& c = clients_[static_cast<size_t>(index)];
        sockaddr_in to =
            c.called && AnswersACall(packet[kType]) ? c.caller : Loopback(runtime_port_);
        sendto(c.upstream, packet.data(), static_cast<size_t>(n), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
    }
    for (size_t i = 1; i < watched.size(); ++i) {
      if (!(watched[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(watched[i].fd, packet.data(), packet.size(), 0,
                           reinterpret_cast<sockaddr*>(&from), &size);
      if (n < static_cast<ssize_t>(kHeaderSize)) continue;
      Client& c = clients_[i - 1];
      if (packet[kType] == kRequest || packet[kType] == kPing) {
        // A later call replaces the caller, so answers follow the latest one.
        c.caller = from;
        c.called = true;
      }
      ToSenderHeader(packet.data(), static_cast<size_t>(n), representation_);
      sendto(socket_, packet.data(), static_cast<size_t>(n), 0,
             reinterpret_cast<const sockaddr*>(&c.address), sizeof c.address);
    }
  }
}

}  // namespace proxy
