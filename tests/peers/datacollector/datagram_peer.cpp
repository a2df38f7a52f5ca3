// The data collector's datagram side on loopback.
#include "datagram_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace datacollector {

namespace {

int OpenLoopback(int* port) {
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(sock);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return sock;
}

}  // namespace

DatagramPeer::DatagramPeer() {
  socket_ = OpenLoopback(&port_);
  int ignored = 0;
  impostor_ = OpenLoopback(&ignored);
}

DatagramPeer::~DatagramPeer() {
  if (socket_ >= 0) close(socket_);
  if (impostor_ >= 0) close(impostor_);
}

bool DatagramPeer::Receive(Datagram* out, int seconds) {
  pollfd wait = {socket_, POLLIN, 0};
  if (poll(&wait, 1, seconds * 1000) <= 0) return false;
  out->bytes.assign(65536, 0);
  socklen_t length = sizeof out->sender;
  ssize_t read = recvfrom(socket_, out->bytes.data(), out->bytes.size(), 0,
                          reinterpret_cast<sockaddr*>(&out->sender), &length);
  if (read < 0) return false;
  out->bytes.resize(read);
  out->arrived = std::chrono::steady_clock::now();
  return true;
}

bool DatagramPeer::Send(const std::vector<uint8_t>& bytes, const sockaddr_in& to,
                        bool from_impostor) {
  ssize_t sent = sendto(from_impostor ? impostor_ : socket_, bytes.data(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent == static_cast<ssize_t>(bytes.size());
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) {
  uint32_t total = static_cast<uint32_t>(body.size() + 4);
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(total >> 24),
                                static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 8),
                                static_cast<uint8_t>(total)};
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace datacollector
