// The engine's network monitoring server block, kept by the manager while its network
// monitor server runs: the engine's network management requests (SNMPMANAGE) queue on it,
// and the manager takes them over for its server. Kept apart from the monitor server's
// headers, which share a name with the engine's managed node records.
#pragma once

#include <chrono>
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
  // Withdraws the block and frees the requests still queued.
  ~NetManageQueue();

  // Takes the block out of the anchor, so that new requests fail as with no server; the
  // block itself stays until destruction for a requester that read it just before.
  void Withdraw();
  // Waits at most the time for a request; takes every queued one, freeing the engine's
  // records. At most kTakeLimit at a time; the rest stay queued for the next call.
  std::vector<NetManageOrder> Take(std::chrono::milliseconds wait);

  static constexpr size_t kTakeLimit = 256;

 private:
  void FreeQueued();

  DP_Anchor* anchor_;
  std::unique_ptr<NetManageServerBlock> block_;
};

}  // namespace qavsnmp::engine
