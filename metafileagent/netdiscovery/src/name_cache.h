// Host names of trap senders, remembered per address for five minutes, answers and
// failures alike: a stream of traps from senders that do not resolve costs one look-up
// per sender, not one per trap.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qavsnmp {

class NameCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // lookup gives a name, or "" when the address has none.
  explicit NameCache(std::function<std::string(uint32_t)> lookup, Clock clock = nullptr)
      : lookup_(std::move(lookup)),
        clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

  // The sender's name, else its dotted address.
  std::string Name(uint32_t address);

  static constexpr std::chrono::seconds kKeep{300};
  static constexpr size_t kCapacity = 4096;

 private:
  struct Known {
    std::string name;
    std::chrono::steady_clock::time_point until;
  };
  std::function<std::string(uint32_t)> lookup_;
  Clock clock_;
  std::map<uint32_t, Known> known_;
};

}  // namespace qavsnmp
