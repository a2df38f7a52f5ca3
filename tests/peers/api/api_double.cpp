// The API server stand-in: one poll loop over the datagram socket, the TCP listener and
// its sessions, and the console socket.
#include "api_double.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qavtest {
namespace {

// A request read in pieces is complete at its end mark; the server takes at most this.
constexpr std::size_t kLargestRequest = 4095;
// A request runs up to and including this mark; its eight characters are the 8 that serve() adds
// to the position found.
constexpr char kEndMark[] = "!!!!!!!!";

// Address reuse is set as the server sets it on its own port. The double's other
// datagram sockets go without: reusing sockets bound to port 0 may be given one port
// between them, and one would then take the other's datagrams.
int bound(int type, std::uint16_t port, bool reuse = true) {
  int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  int on = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("api double: cannot bind port " + std::to_string(port));
  }
  return fd;
}

// Tells which port the kernel gave a socket bound to port 0; for a fixed port it gives the same
// number back.
int port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

}  // namespace

ApiDouble::ApiDouble(std::uint16_t console_port, std::uint16_t request_port) {
  // The datagram and the stream socket share one port number, as the server's do.
  for (int attempt = 0; attempt < 20 && listener_ < 0; ++attempt) {
    // With port 0 each attempt gets a datagram port from the kernel, and that number may be taken
    // for TCP; closing the socket and starting over tries another pair. A failure of this bind is
    // outside the try and ends the constructor at once.
    udp_ = bound(SOCK_DGRAM, request_port);
    port_ = port_of(udp_);
    try {
      listener_ = bound(SOCK_STREAM, static_cast<std::uint16_t>(port_));
    } catch (const std::runtime_error&) {
      ::close(udp_);
      udp_ = -1;
    }
  }
  if (listener_ < 0) throw std::runtime_error("api double: no port for UDP and TCP");
  ::listen(listener_, 8);
  console_ = bound(SOCK_DGRAM, console_port, false);
  console_port_ = port_of(console_);
  // Has a port of its own, so an answer sent through it reaches the client from an address it did
  // not ask.
  forger_ = bound(SOCK_DGRAM, 0, false);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("api double: no pipe");
  // Started last: serve() uses the descriptors without a lock, so they must all be set before it
  // runs.
  thread_ = std::thread([this] { serve(); });
}

ApiDouble::~ApiDouble() {
  // serve() polls without a timeout, so a byte in the pipe is what wakes it to stop. The join must
  // come before the closes, or the loop could still be using the descriptors. It waits out any
  // pause serve() is in.
  char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  for (int fd : {udp_, listener_, console_, forger_, wake_[0], wake_[1]}) ::close(fd);
}

void ApiDouble::script(std::vector<Answer> answers) {
  std::lock_guard lock(mutex_);
  // Replaces what is left of an earlier script; nothing is appended to it.
  script_.assign(answers.begin(), answers.end());
}

void ApiDouble::set_fallback(Answer answer) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(answer);
}

std::vector<std::string> ApiDouble::requests() {
  std::lock_guard lock(mutex_);
  // A copy made under the lock, since the server thread may append at any moment.
  return requests_;
}

std::vector<int> ApiDouble::request_ports() {
  std::lock_guard lock(mutex_);
  return request_ports_;
}

std::vector<std::string> ApiDouble::console_commands() {
  std::lock_guard lock(mutex_);
  return console_commands_;
}

Answer ApiDouble::next_answer() {
  std::lock_guard lock(mutex_);
  // The fallback is not used up: it answers every further request until it is set anew.
  if (script_.empty()) return fallback_;
  Answer next = script_.front();
  script_.pop_front();
  return next;
}

// Serves both datagram sockets; `record` is the member list that belongs to `fd`. The request is
// recorded before its answer goes out, so a test that holds the answer finds the request in the
// list. The lock ends before next_answer(), which takes the same non-recursive mutex and would
// otherwise deadlock.
void ApiDouble::answer_datagram(int fd, const void* peer, unsigned peer_length,
                                const std::string& got, std::vector<std::string>& record) {
  {
    std::lock_guard lock(mutex_);
    record.push_back(got);
  }
  Answer answer = next_answer();
  const auto* to = static_cast<const sockaddr*>(peer);
  switch (answer.kind) {
    case Answer::Kind::kSilence:
      break;
    case Answer::Kind::kFromOtherPort:
      ::sendto(forger_, answer.text.data(), answer.text.size(), 0, to, peer_length);
      break;
    case Answer::Kind::kReply:
    case Answer::Kind::kFlood:
    case Answer::Kind::kTrickle:
      // On a datagram socket these three kinds act alike. A count of 3 with two texts in `then`
      // gives five datagrams, the last about 40 ms after the first three.
      for (int i = 0; i < answer.count; ++i) {
        ::sendto(fd, answer.text.data(), answer.text.size(), 0, to, peer_length);
      }
      for (const std::string& text : answer.then) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::sendto(fd, text.data(), text.size(), 0, to, peer_length);
      }
      break;
  }
}

void ApiDouble::serve() {
  struct Session {
    int fd;
    std::string pending;
  };
  std::vector<Session> sessions;
  for (;;) {
    // Rebuilt each round: slots 0 to 3 are fixed, and slot i from 4 on belongs to sessions[i - 4].
    std::vector<pollfd> watched = {
        {wake_[0], POLLIN, 0}, {udp_, POLLIN, 0}, {listener_, POLLIN, 0}, {console_, POLLIN, 0}};
    for (const Session& session : sessions) watched.push_back({session.fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) break;
    char bytes[8192];
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    if (watched[1].revents != 0) {
      ssize_t got = ::recvfrom(udp_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&peer),
                               &peer_length);
      if (got > 0) {
        {
          std::lock_guard lock(mutex_);
          request_ports_.push_back(ntohs(peer.sin_port));
        }
        answer_datagram(udp_, &peer, peer_length, std::string(bytes, got), requests_);
      }
    }
    if (watched[3].revents != 0) {
      // recvfrom overwrites the length with the size of the address it stored, so it is set back
      // to the full size before reuse.
      peer_length = sizeof peer;
      ssize_t got = ::recvfrom(console_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&peer),
                               &peer_length);
      if (got > 0) {
        answer_datagram(console_, &peer, peer_length, std::string(bytes, got), console_commands_);
      }
    }
    if (watched[2].revents != 0) {
      int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) sessions.push_back({accepted, {}});
    }
    // A session accepted just above has no slot yet and waits for the next round, as the bound is
    // the size of `watched`.
    for (std::size_t i = 4; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      Session& session = sessions[i - 4];
      ssize_t got = ::recv(session.fd, bytes, sizeof bytes, 0);
      // The limit counts the bytes held plus the new piece, before complete requests are taken
      // out: 4000 held and 95 new stay, 96 new close the session.
      if (got <= 0 || session.pending.size() + got > kLargestRequest) {
        ::close(session.fd);
        // Only marked here; erasing at once would shift the later sessions away from their slots.
        session.fd = -1;
        continue;
      }
      session.pending.append(bytes, got);
      std::size_t end;
      // One piece may complete several requests, each with its own answer; a rest without a mark
      // stays in `pending` for the next piece.
      while ((end = session.pending.find(kEndMark)) != std::string::npos) {
        std::string request = session.pending.substr(0, end + 8);
        session.pending.erase(0, end + 8);
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        Answer answer = next_answer();
        if (answer.kind == Answer::Kind::kSilence) continue;
        if (answer.kind == Answer::Kind::kTrickle) {
          (void)!::send(session.fd, answer.text.data(), 1, MSG_NOSIGNAL);
          // This pause holds up the whole loop, so the other sessions and both datagram sockets
          // wait too.
          std::this_thread::sleep_for(std::chrono::seconds(3));
          (void)!::send(session.fd, answer.text.data() + 1, answer.text.size() - 1, MSG_NOSIGNAL);
          continue;
        }
        // On a session, kFromOtherPort is answered like kReply, and `then` is not sent.
        for (int n = 0; n < answer.count; ++n) {
          (void)!::send(session.fd, answer.text.data(), answer.text.size(), MSG_NOSIGNAL);
        }
      }
    }
    std::erase_if(sessions, [](const Session& session) { return session.fd < 0; });
  }
  for (const Session& session : sessions) ::close(session.fd);
}

std::string api_fixture(const std::string& name) {
  // Without the variable the path is relative to the working directory.
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  std::string path =
      std::string(source != nullptr ? source : ".") + "/tests/peers/api/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("api double: no fixture " + path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace qavtest
