// API message framing per sender.
#include "api_framing.h"

#include "xdpudp/api_protocol.h"

namespace xdpudp::api {

namespace {

bool EndsWithMark(const std::string& bytes) {
  return bytes.size() >= kEndMark.size() &&
         bytes.compare(bytes.size() - kEndMark.size(), kEndMark.size(), kEndMark) == 0;
}

}  // namespace

std::optional<FramedMessage> MessageFraming::Complete(const std::string& sender, Sender& state,
                                                      bool ended) {
  FramedMessage message{sender, std::move(state.partial), ended};
  held_ -= state.holding ? message.bytes.size() : 0;
  if (ended)
    message.bytes.resize(
        message.bytes.size() >= kEndMark.size() ? message.bytes.size() - kEndMark.size() : 0);
  state.partial.clear();
  state.holding = false;
  state.lastPiece = false;
  // A UDP sender is known only while its message is open; a connection keeps whether its
  // messages end with the mark.
  if (!state.tcp) senders_.erase(sender);
  if (message.bytes.empty()) return std::nullopt;
  return message;
}

std::optional<FramedMessage> MessageFraming::Add(const std::string& sender, const char* data,
                                                 size_t length, bool tcp,
                                                 FramingClock::time_point now) {
  Sender& state = senders_[sender];
  state.tcp = tcp;
  size_t cap = tcp ? kMaxTcpMessage : kMaxUdpMessage;
  bool wasHolding = state.holding;
  size_t before = state.partial.size();
  size_t room = cap > before ? cap - before : 0;
  bool cut = length > room;
  if (wasHolding) held_ -= before;
  state.partial.append(data, cut ? room : length);
  state.holding = false;
  const std::string& bytes = state.partial;
  if (bytes.size() <= kEndMark.size() || EndsWithMark(bytes)) {
    if (tcp) state.endMarkSeen = true;
    return Complete(sender, state, true);
  }
  // Cut at the cap, short, the connection's further read made, or no room left among
  // the partial messages: taken as it stands.
  bool whole = cut || bytes.size() >= cap || (!wasHolding && bytes.size() <= kShortMessage) ||
               (tcp && wasHolding && state.lastPiece) || held_ + bytes.size() > kMaxHeldBytes;
  if (tcp && !wasHolding && bytes.size() <= kShortMessage) state.endMarkSeen = false;
  if (whole) return Complete(sender, state, false);
  if (!wasHolding) state.deadline = now + kPartialMessageWait;
  // A connection whose messages have not ended with the mark gets one further read.
  if (tcp && !state.endMarkSeen) state.lastPiece = true;
  state.holding = true;
  held_ += bytes.size();
  return std::nullopt;
}

std::vector<FramedMessage> MessageFraming::TakeExpired(FramingClock::time_point now) {
  std::vector<FramedMessage> taken;
  std::vector<std::string> due;
  for (auto& [sender, state] : senders_)
    if (state.holding && now >= state.deadline) due.push_back(sender);
  for (const std::string& sender : due) {
    Sender& state = senders_[sender];
    if (auto message = Complete(sender, state, false)) taken.push_back(std::move(*message));
  }
  return taken;
}

std::optional<FramingClock::time_point> MessageFraming::NextDeadline() const {
  std::optional<FramingClock::time_point> next;
  for (const auto& [sender, state] : senders_)
    if (state.holding && (!next || state.deadline < *next)) next = state.deadline;
  return next;
}

void MessageFraming::Forget(const std::string& sender) {
  auto found = senders_.find(sender);
  if (found == senders_.end()) return;
  if (found->second.holding) held_ -= found->second.partial.size();
  senders_.erase(found);
}

}  // namespace xdpudp::api
