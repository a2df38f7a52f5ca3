// Who sent a console datagram, and what that sender may have run: commands that stop,
// load or change the provider only from the provider's own user or root, and each
// sender its turn, so that one flooding sender cannot keep another's command waiting.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace xdpudp {

// The command word of a console datagram as the console command server parses it:
// the whole text without a blank, else its first blank-delimited word; upper case.
std::string ConsoleCommandWord(const std::string& text);

// Whether the command (its index) stops, loads or changes the provider.
bool ConsoleCommandChangesProvider(int command);

// Whether the sender of a datagram that arrived on socket fd may run such a command: a
// sender on this host by the user that owns its socket (the provider's own user or root),
// one elsewhere only when it is not a loopback address (the allow-list admitted it).
bool ConsoleSenderMayChangeProvider(int fd, const sockaddr_storage& sender);

// One datagram read while no command runs, waiting for its sender's turn.
struct ConsoleDatagram {
  sockaddr_storage sender{};
  int origType = 0;
  std::string text;
  std::chrono::steady_clock::time_point at;
};

// The senders' turns: each sender has a few commands waiting at most, and of those
// waiting the first of the sender served least recently runs next.
class ConsoleTurns {
 public:
  using Clock = std::chrono::steady_clock;
  bool Empty() const { return waiting_.empty(); }
  // Whether the datagram has no place: its sender has its share waiting, or the room is
  // full.
  bool NoRoomFor(const sockaddr_storage& sender) const;
  void Add(ConsoleDatagram datagram);
  // The next to run (the room must not be empty); its sender counts as served now.
  ConsoleDatagram Next();
  // Those that waited longer than age by now, taken out.
  std::vector<ConsoleDatagram> TakeOlderThan(Clock::duration age, Clock::time_point now);

 private:
  static std::string Key(const sockaddr_storage& sender);
  static constexpr size_t kWaitingCap = 64;
  static constexpr size_t kWaitingPerSender = 4;
  // Bounded: the oldest senders are forgotten first (they then count as never served).
  static constexpr size_t kRemembered = 256;
  std::vector<ConsoleDatagram> waiting_;  // in arrival order
  std::map<std::string, Clock::time_point> lastServed_;
};

// Strips one trailing line end ("\n" or "\r\n"), as a line sent by "echo CMD | socat" has.
void StripOneLineEnd(std::string& text);

}  // namespace xdpudp
