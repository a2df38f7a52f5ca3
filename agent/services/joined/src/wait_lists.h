// The two process-wide wait lists of joined parts and the lock that guards them, every
// master's member list while parts join, and the parts' created flags.
#pragma once

#include <list>
#include <mutex>

class DispatchMultipleMaster;
class DispatchMultipleSlave;

struct JoinedWaitLists {
  std::mutex lock;
  std::list<DispatchMultipleSlave*> slaves;    // no master yet, newest first
  std::list<DispatchMultipleMaster*> masters;  // incomplete, newest first
};

JoinedWaitLists& JoinedLists();

// Parts are never sampled on their own schedule: their expiry is pushed this far out.
inline constexpr long kHoldBackSeconds = 63072000L;  // 730 days
