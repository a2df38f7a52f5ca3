// The managed node list server's block, published in the anchor while the server runs:
// the engine queues its loaded lists on it, the server takes them one by one, and at its
// stop the withdrawal hands over every list queued before it.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

struct DP_Anchor;
struct ManagedNodeListEntry;
struct ManagedNodeListServerBlock;

namespace qavsnmp {

class NodeListQueue {
 public:
  // Publishes the block in the anchor.
  explicit NodeListQueue(DP_Anchor* anchor);
  NodeListQueue(const NodeListQueue&) = delete;
  NodeListQueue& operator=(const NodeListQueue&) = delete;
  // Withdraws the block; lists still queued are let go unserved, for the engine to free.
  ~NodeListQueue();

  // The first queued list, or null. Its stop flag is published before it leaves the
  // queue, so that a stop that no longer finds it queued waits for its task.
  ManagedNodeListEntry* Take();
  // Waits at most the time for a queued list or the engine's stop word.
  void Wait(std::chrono::milliseconds wait);
  // 1 once the engine's node list shutdown has told the server to end.
  bool StopAsked() const;
  // Takes the block out of the anchor, so that new lists are refused as with no server,
  // and takes every list queued before (none can follow), each as Take does.
  std::vector<ManagedNodeListEntry*> Withdraw();

 private:
  DP_Anchor* anchor_;
  std::unique_ptr<ManagedNodeListServerBlock> block_;
};

}  // namespace qavsnmp
