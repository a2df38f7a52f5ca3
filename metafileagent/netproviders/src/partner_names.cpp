// Host names of socket partners through one resolver thread and a bounded cache.
#include "partner_names.h"

#include <cstring>

#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/storage.h"

// Turns partner addresses into host names on one background thread, started last because resolver_
// is the last member declared. A caller works under lock_: a fresh entry of known_ answers at
// once, otherwise the address joins queue_ and the caller may wait on changed_. The resolver gives
// up the lock for the lookup itself, then stores the answer and wakes the waiters. PartnerHostName
// picks whichever cache of the anchor was made by the calling thread.
PartnerNameCache::PartnerNameCache()
    : owner_(std::this_thread::get_id()), resolver_([this] { Resolve(); }) {}

PartnerNameCache::~PartnerNameCache() {
  {
    // The flag is set under the lock so that a thread about to wait cannot miss the wake-up; join
    // then waits out a lookup in progress.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  resolver_.join();
}

std::optional<std::string> PartnerNameCache::ShortName(const sockaddr_in6& address, bool wait) {
  std::string key = xdpudp::sock::AddressText(address);
  if (key.empty()) return std::nullopt;
  std::unique_lock<std::mutex> hold(lock_);
  auto now = std::chrono::steady_clock::now();
  auto found = known_.find(key);
  if (found != known_.end() && now - found->second.at < kKeep) return found->second.name;
  bool queued = false;
  // An address being resolved stays at the front of queue_ until its answer is stored, so this
  // test also stops a second lookup of it.
  for (const auto& waiting : queue_) queued |= waiting.first == key;
  if (!queued) {
    if (queue_.size() >= kMaxQueued) return std::nullopt;
    queue_.emplace_back(key, address);
    changed_.notify_all();
  }
  if (!wait) return std::nullopt;
  // An answer that comes later still fills the cache for the partner's next contact.
  changed_.wait_for(hold, kWait, [&] {
    auto it = known_.find(key);
    return stopping_ || (it != known_.end() && it->second.at >= now);
  });
  auto answered = known_.find(key);
  if (answered != known_.end() && answered->second.at >= now) return answered->second.name;
  return std::nullopt;
}

void PartnerNameCache::Resolve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto [key, address] = queue_.front();
    hold.unlock();
    address.sin6_port = 0;
    char* host = nullptr;
    std::optional<std::string> name;
    // A host equal to the numeric text counts as no name. That answer is cached too, so a nameless
    // address is not asked for again for 300 seconds.
    if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&address), &host, 1) != 0 &&
        host != nullptr && key != host)
      name = host;
    QAV0_FreeStorage(&host);
    hold.lock();
    queue_.pop_front();
    Remember(key, std::move(name));
    changed_.notify_all();
  }
}

void PartnerNameCache::Remember(const std::string& key, std::optional<std::string> name) {
  auto found = known_.find(key);
  if (found == known_.end()) {
    // The address first seen longest ago makes room; a refreshed entry keeps its place in order_.
    if (known_.size() >= kMaxAddresses) {
      known_.erase(order_.front());
      order_.pop_front();
    }
    order_.push_back(key);
    found = known_.emplace(key, Known{}).first;
  }
  found->second = Known{std::move(name), std::chrono::steady_clock::now()};
}

namespace xdpudp::sock {

std::string AddressText(const sockaddr_in6& address) {
  sockaddr_in6 copy = address;
  const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&copy));
  return text != nullptr ? std::string(text) : std::string();
}

std::optional<std::string> PartnerHostName(DP_Anchor* anchor, const sockaddr_in6& address,
                                           bool wait) {
  if (anchor == nullptr) return std::nullopt;
  // The socket and the API server each have a cache of their own.
  for (PartnerNameCache* cache : {static_cast<PartnerNameCache*>(anchor->pPartnerNames),
                                  static_cast<PartnerNameCache*>(anchor->pAPIpartnerNames)})
    if (cache != nullptr && cache->OwnedByThisThread()) return cache->ShortName(address, wait);
  return std::nullopt;
}

}  // namespace xdpudp::sock
