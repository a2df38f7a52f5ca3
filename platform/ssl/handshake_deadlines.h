// Deadlines of server handshakes. An accepted socket negotiates as its owner reads it, so
// a peer that stalls in the handshake would hold it for as long as the owner waits; past
// its deadline the socket is shut down, which its owner sees as the peer gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qtrbe {

class HandshakeDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  HandshakeDeadlines() = default;
  ~HandshakeDeadlines();
  HandshakeDeadlines(const HandshakeDeadlines&) = delete;
  HandshakeDeadlines& operator=(const HandshakeDeadlines&) = delete;

  // Watches fd until Remove; returns the ticket that removes it. The peer text names
  // the peer in the trace line.
  uint64_t Add(int fd, Clock::time_point deadline, std::string peer);
  // Ends the watch: the handshake finished, or the socket is about to close. After it
  // returns the fd is never touched again.
  void Remove(uint64_t ticket);

 private:
  struct Watch {
    int fd;
    Clock::time_point deadline;
    std::string peer;
  };
  void Run();

  std::mutex lock_;  // guards everything below; held while an expired socket is shut down
  std::condition_variable changed_;
  std::map<uint64_t, Watch> watches_;
  uint64_t next_ticket_ = 1;
  bool stopping_ = false;
  std::thread thread_;  // started by the first Add
};

}  // namespace qtrbe
