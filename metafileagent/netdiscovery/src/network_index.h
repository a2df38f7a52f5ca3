// The known networks by address, and how many use each mask, beside the chain: a look-up
// by address is one probe, and the longest match one probe per mask in use, where the
// chain would be walked whole. Guarded by NetworkListLock.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <map>
#include <unordered_map>

#include "qavsnmp/discovery.h"

namespace qavsnmp {

class NetworkIndex {
 public:
  void Add(NetworkEntry* entry) {
    byAddress_[entry->NetworkAddr] = entry;
    ++masks_[static_cast<uint32_t>(entry->NetMask)];
  }
  void ChangeMask(NetworkEntry* entry, int32_t mask) {
    auto old = masks_.find(static_cast<uint32_t>(entry->NetMask));
    if (old != masks_.end() && --old->second == 0) masks_.erase(old);
    entry->NetMask = mask;
    ++masks_[static_cast<uint32_t>(mask)];
  }
  NetworkEntry* Find(uint32_t address) const {
    auto found = byAddress_.find(address);
    return found == byAddress_.end() ? nullptr : found->second;
  }
  // The network with the longest mask that holds host (network order). Addresses are
  // unique, so each mask has at most one candidate: the chain's first-found rule on equal
  // masks never has to choose.
  NetworkEntry* LongestMatch(uint32_t host) const {
    for (auto mask = masks_.rbegin(); mask != masks_.rend(); ++mask) {
      NetworkEntry* entry = Find(host & htonl(mask->first));
      if (entry != nullptr && static_cast<uint32_t>(entry->NetMask) == mask->first) return entry;
    }
    return nullptr;
  }

 private:
  std::unordered_map<uint32_t, NetworkEntry*> byAddress_;
  std::map<uint32_t, int> masks_;  // host-order mask, ascending as numbers
};

}  // namespace qavsnmp
