// Host names of socket partners, as the socket server names sources and writes its
// messages: one resolver thread fills a cache of the anchor's partners, so that no
// partner's slow or silent name server holds the server for longer than one bounded wait.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct DP_Anchor;

struct PartnerNameCache {
 public:
  static constexpr std::chrono::seconds kKeep{300};
  static constexpr std::chrono::milliseconds kWait{2000};
  static constexpr size_t kMaxAddresses = 4096;
  static constexpr size_t kMaxQueued = 64;

  PartnerNameCache();
  ~PartnerNameCache();
  PartnerNameCache(const PartnerNameCache&) = delete;
  PartnerNameCache& operator=(const PartnerNameCache&) = delete;

  // The host name (without domain) of the address when it has one other than its
  // numeric text; none when it has none or the resolver did not answer in time. Without
  // wait only a name known already is given (the resolver is asked for the next time).
  std::optional<std::string> ShortName(const sockaddr_in6& address, bool wait = true);
  // True on the thread that made the cache (the socket server's).
  bool OwnedByThisThread() const { return std::this_thread::get_id() == owner_; }

 private:
  struct Known {
    std::optional<std::string> name;
    std::chrono::steady_clock::time_point at;
  };
  void Resolve();
  void Remember(const std::string& key, std::optional<std::string> name);

  std::thread::id owner_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, Known> known_;  // by numeric address text
  std::deque<std::string> order_;       // keys of known_, oldest first
  std::deque<std::pair<std::string, sockaddr_in6>> queue_;
  bool stopping_ = false;
  std::thread resolver_;
};

namespace xdpudp::sock {

// The partner's numeric address text.
std::string AddressText(const sockaddr_in6& address);
// The partner's host name from the anchor's cache, when it has one and the caller is the
// socket or the API server; none otherwise (without wait: none unless known already).
std::optional<std::string> PartnerHostName(DP_Anchor* anchor, const sockaddr_in6& address,
                                           bool wait = true);

}  // namespace xdpudp::sock
