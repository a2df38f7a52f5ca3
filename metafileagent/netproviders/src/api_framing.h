// The framing of API messages: a request ends with the end mark; one that arrives in
// pieces is kept per sender (a UDP partner's address and port, a TCP connection) and
// completed by that sender's later pieces, never by another's. A piece never makes the
// server wait: a message still open after 3 s, or grown to its cap, is taken unchanged.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xdpudp::api {

using FramingClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kPartialMessageWait{3};
// A message shorter than this without its end mark is whole.
inline constexpr size_t kShortMessage = 511;
inline constexpr size_t kMaxUdpMessage = 4095;
inline constexpr size_t kMaxTcpMessage = 262143;
// All partial messages of one server together.
inline constexpr size_t kMaxHeldBytes = size_t{32} << 20;

struct FramedMessage {
  std::string sender;
  std::string bytes;   // without the end mark when it had one
  bool ended = false;  // it ended with the end mark
};

class MessageFraming {
 public:
  // A piece from a sender (UDP: one datagram; TCP: one read). The message it completes,
  // if any; an empty message (the end mark alone) is none.
  std::optional<FramedMessage> Add(const std::string& sender, const char* data, size_t length,
                                   bool tcp, FramingClock::time_point now);
  // The messages whose sender has been silent for 3 s, taken as they stand.
  std::vector<FramedMessage> TakeExpired(FramingClock::time_point now);
  // When the next partial message is due, if any waits.
  std::optional<FramingClock::time_point> NextDeadline() const;
  // The sender is gone (its connection closed): its partial message is dropped.
  void Forget(const std::string& sender);
  bool Holds(const std::string& sender) const {
    auto found = senders_.find(sender);
    return found != senders_.end() && found->second.holding;
  }
  size_t HeldMessages() const {
    size_t held = 0;
    for (const auto& [sender, state] : senders_) held += state.holding ? 1 : 0;
    return held;
  }
  size_t HeldBytes() const { return held_; }

 private:
  struct Sender {
    std::string partial;
    bool holding = false;
    bool tcp = false;
    bool endMarkSeen = false;  // TCP: the connection's messages end with the end mark
    bool lastPiece = false;    // TCP: one further read completes the message as it is
    FramingClock::time_point deadline;
  };
  std::optional<FramedMessage> Complete(const std::string& sender, Sender& state, bool ended);

  std::map<std::string, Sender> senders_;
  size_t held_ = 0;
};

}  // namespace xdpudp::api
