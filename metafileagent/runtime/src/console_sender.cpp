#include "console_sender.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "qfn/socket_owner.h"
#include "xdpudp/console_commands.h"

namespace xdpudp {
namespace {

bool IsLoopbackAddress(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr) >> 24) == 127;
  if (address.ss_family != AF_INET6) return false;
  const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&in6) || (IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127);
}

bool IsWildcard(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr == htonl(INADDR_ANY);
  if (address.ss_family == AF_INET6)
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
  return false;
}

// The address the datagram arrived at. A port bound to every address does not tell it; a
// sender on this host sends from the address it sends to, so that one stands in.
sockaddr_storage ArrivedAt(int fd, const sockaddr_storage& sender) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return local;
  if (!IsWildcard(local)) return local;
  uint16_t port = local.ss_family == AF_INET6
                      ? reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port
                      : reinterpret_cast<const sockaddr_in*>(&local)->sin_port;
  sockaddr_storage stand = sender;
  if (stand.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&stand)->sin6_port = port;
  else
    reinterpret_cast<sockaddr_in*>(&stand)->sin_port = port;
  return stand;
}

}  // namespace

std::string ConsoleCommandWord(const std::string& text) {
  std::string word = text.c_str();  // up to a zero byte, as the server reads it
  if (word.find(' ') != std::string::npos) {
    size_t begin = word.find_first_not_of(' ');
    if (begin == std::string::npos) return "";
    size_t end = word.find(' ', begin);
    word = word.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }
  for (char& c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return word;
}

bool ConsoleCommandChangesProvider(int command) {
  switch (command) {
    case QAVP_CON_GETPORT:
    case QAVP_CON_CHECK:
    case QAVP_CON_SHOW:
    case QAVP_CON_LIST:
    case QAVP_CON_PING:
    case QAVP_CON_GETDPTYPE:
    case QAVP_CON_NOT_A_COMMAND:
      return false;
    default:
      // DELETE, IMPORT, REFRESH, SHUTDOWN, ACCEPT, SET, the SNMP loads, and those that
      // read or write files by name (VALIDATE, UNPACK, GENERATE).
      return true;
  }
}

bool ConsoleSenderMayChangeProvider(int fd, const sockaddr_storage& sender) {
  sockaddr_storage local = ArrivedAt(fd, sender);
  std::optional<uid_t> owner =
      qfn::LoopbackSocketOwner(IPPROTO_UDP, reinterpret_cast<const sockaddr*>(&sender),
                               reinterpret_cast<const sockaddr*>(&local));
  if (owner.has_value()) return *owner == 0 || *owner == geteuid();
  // No socket of this host sent it: a loopback sender that cannot be found is refused.
  return !IsLoopbackAddress(sender);
}

std::string ConsoleSenderKey(int fd, const sockaddr_storage& sender) {
  std::string key;
  if (sender.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sender);
    key.assign(reinterpret_cast<const char*>(&in6->sin6_addr), sizeof in6->sin6_addr);
  } else {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&sender);
    key.assign(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr);
  }
  if (!IsLoopbackAddress(sender)) return key;
  // Every loopback address is this host's: there the user is the sender.
  const sockaddr_storage local = ArrivedAt(fd, sender);
  const std::optional<uid_t> owner =
      qfn::LoopbackSocketOwner(IPPROTO_UDP, reinterpret_cast<const sockaddr*>(&sender),
                               reinterpret_cast<const sockaddr*>(&local));
  return owner ? "uid " + std::to_string(*owner) : std::string("uid none");
}

std::string ConsoleTurns::PortKey(const std::string& key, const sockaddr_storage& from) {
  const uint16_t port = from.ss_family == AF_INET6
                            ? reinterpret_cast<const sockaddr_in6*>(&from)->sin6_port
                            : reinterpret_cast<const sockaddr_in*>(&from)->sin_port;
  return key + " port " + std::to_string(port);
}

std::string ConsoleTurns::PortKey(const ConsoleDatagram& datagram) {
  return PortKey(datagram.key, datagram.sender);
}

bool ConsoleTurns::NoRoomFor(const std::string& key, const sockaddr_storage& from) const {
  if (waiting_.size() >= kWaitingCap) return true;
  const std::string port = PortKey(key, from);
  size_t waiting = 0, fromPort = 0;
  for (const ConsoleDatagram& d : waiting_) {
    if (d.key != key) continue;
    ++waiting;
    fromPort += PortKey(d) == port;
  }
  if (waiting == 0) return false;  // the kept places are for such senders
  if (waiting_.size() >= kWaitingCap - kKeptForNewSenders) return true;
  return fromPort > 0 ? waiting >= kWaitingPerSender : waiting > kWaitingPerSender;
}

void ConsoleTurns::Add(ConsoleDatagram datagram) { waiting_.push_back(std::move(datagram)); }

void ConsoleTurns::Remember(std::map<std::string, Clock::time_point>& served,
                            const std::string& key) {
  if (served.size() >= kRemembered && served.count(key) == 0) {
    auto least = std::min_element(served.begin(), served.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
    served.erase(least);
  }
  served[key] = Clock::now();
}

ConsoleDatagram ConsoleTurns::Next() {
  auto lastOf = [](const std::map<std::string, Clock::time_point>& served, const std::string& key) {
    auto found = served.find(key);
    return found == served.end() ? Clock::time_point::min() : found->second;
  };
  size_t chosen = 0;
  auto oldest = std::make_pair(Clock::time_point::max(), Clock::time_point::max());
  for (size_t i = 0; i < waiting_.size(); ++i) {
    const auto last = std::make_pair(lastOf(lastServed_, waiting_[i].key),
                                     lastOf(lastServedPort_, PortKey(waiting_[i])));
    if (last < oldest) {
      oldest = last;
      chosen = i;
    }
  }
  ConsoleDatagram next = std::move(waiting_[chosen]);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(chosen));
  Remember(lastServed_, next.key);
  Remember(lastServedPort_, PortKey(next));
  return next;
}

std::vector<ConsoleDatagram> ConsoleTurns::TakeOlderThan(Clock::duration age,
                                                         Clock::time_point now) {
  std::vector<ConsoleDatagram> old;
  Clock::time_point limit = now - age;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->at < limit) {
      old.push_back(std::move(*it));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  return old;
}

void StripOneLineEnd(std::string& text) {
  if (!text.empty() && text.back() == '\n') {
    text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
}

}  // namespace xdpudp
