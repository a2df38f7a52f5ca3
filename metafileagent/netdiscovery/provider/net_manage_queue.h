// The engine's network monitoring server block, kept by the manager while its network
// monitor server runs: the engine's network management requests (SNMPMANAGE) queue on it,
// and the manager takes them over for its server. Kept apart from the monitor server's
// headers, which share a name with the engine's managed node records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct DP_Anchor;
struct NetManageServerBlock;

namespace qavsnmp::engine {

// One request as the monitor server takes it: network address (IPv4, network byte
// order), action (0 stop, 1 start, 4 exclude) and its value (poll seconds or exclusion).
struct NetManageOrder {
  uint32_t network = 0;
  int32_t action = 0;
  int32_t value = 0;
};

class NetManageQueue {
 public:
  // Publishes the block in the anchor.
  explicit NetManageQueue(DP_Anchor* anchor);
  NetManageQueue(const NetManageQueue&) = delete;
  NetManageQueue& operator=(const NetManageQueue&) = delete;
  // Withdraws the block; the requests still queued are freed.
  ~NetManageQueue();

  // Takes the block out of the anchor, so that new requests fail as with no server, and
  // takes every request queued before (none can follow).
  std::vector<NetManageOrder> Withdraw();
  // Waits at most the time for a request; takes every queued one, freeing the engine's
  // records. At most kTakeLimit at a time; the rest stay queued for the next call.
  std::vector<NetManageOrder> Take(std::chrono::milliseconds wait);

  static constexpr size_t kTakeLimit = 256;

 private:
  std::vector<NetManageOrder> TakeQueued(size_t limit);

  DP_Anchor* anchor_;
  std::unique_ptr<NetManageServerBlock> block_;
};

}  // namespace qavsnmp::engine
