#include "name_cache.h"

#include <arpa/inet.h>

namespace qavsnmp {

std::string NameCache::Name(uint32_t address) {
  auto now = clock_();
  auto found = known_.find(address);
  if (found != known_.end() && found->second.until > now) return found->second.name;
  if (found == known_.end() && known_.size() >= kCapacity) {
    for (auto it = known_.begin(); it != known_.end();)
      it = it->second.until <= now ? known_.erase(it) : std::next(it);
    if (known_.size() >= kCapacity) known_.erase(known_.begin());
  }
  std::string name = lookup_(address);
  if (name.empty()) {
    char text[INET_ADDRSTRLEN];
    in_addr value{};
    value.s_addr = address;
    inet_ntop(AF_INET, &value, text, sizeof(text));
    name = text;
  }
  known_[address] = Known{name, now + kKeep};
  return name;
}

}  // namespace qavsnmp
