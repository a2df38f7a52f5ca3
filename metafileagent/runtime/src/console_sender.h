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

// Who a sender of a datagram that arrived on socket fd is, for its share of the turns: its
// address, whatever port it sends from, and on this host also the user owning its socket
// (a socket already closed counts as one user of its own, "none"). A flood from ever new
// ports, or from many loopback addresses of one user, is one sender.
std::string ConsoleSenderKey(int fd, const sockaddr_storage& sender);

// One datagram read while no command runs, waiting for its sender's turn.
struct ConsoleDatagram {
  sockaddr_storage sender{};
  int origType = 0;
  std::string text;
  std::chrono::steady_clock::time_point at;
  std::string key;  // ConsoleSenderKey
};

// The senders' turns: each sender has a few commands waiting at most (one more from a port
// of it with nothing waiting), the last places of the room are kept for senders with
// nothing waiting, and of those waiting the first of the sender served least recently runs
// next, and of that sender's the first from its port served least recently.
class ConsoleTurns {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kWaitingCap = 64;
  static constexpr size_t kWaitingPerSender = 4;
  // Of the room, what a sender with something waiting already cannot take.
  static constexpr size_t kKeptForNewSenders = 16;
  bool Empty() const { return waiting_.empty(); }
  size_t Size() const { return waiting_.size(); }
  // Whether a datagram from the address (port included) of the sender (its key) has no
  // place: the sender has its share waiting (and one more, or the port has some waiting),
  // it has some waiting and only the places kept for others are free, or the room is full.
  bool NoRoomFor(const std::string& key, const sockaddr_storage& from) const;
  void Add(ConsoleDatagram datagram);
  // The next to run (the room must not be empty); its sender counts as served now.
  ConsoleDatagram Next();
  // Those that waited longer than age by now, taken out.
  std::vector<ConsoleDatagram> TakeOlderThan(Clock::duration age, Clock::time_point now);

 private:
  // The sender's key with the datagram's port.
  static std::string PortKey(const ConsoleDatagram& datagram);
  static std::string PortKey(const std::string& key, const sockaddr_storage& from);
  // Bounded: the oldest are forgotten first (they then count as never served).
  static constexpr size_t kRemembered = 256;
  static void Remember(std::map<std::string, Clock::time_point>& served, const std::string& key);
  std::vector<ConsoleDatagram> waiting_;  // in arrival order
  std::map<std::string, Clock::time_point> lastServed_;      // by sender
  std::map<std::string, Clock::time_point> lastServedPort_;  // by sender and port
};

// Strips one trailing line end ("\n" or "\r\n"), as a line sent by "echo CMD | socat" has.
void StripOneLineEnd(std::string& text);

}  // namespace xdpudp
