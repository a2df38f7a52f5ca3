// Detached sweep and walk threads, counted in the block so that the provider's end can
// wait for them.
#include <system_error>
#include <thread>

#include "qavsnmp/discovery_tasks.h"

namespace qavsnmp {

bool StartCountedThread(NetworkConfigurationBlock* block, void (*body)(NetworkConfigurationBlock*),
                        std::string* errorText) {
  // Counted before the thread exists, so a waiter never sees zero while it starts.
  block->DiscoveryThreads.fetch_add(1, std::memory_order_acq_rel);
  try {
    std::thread([block, body] {
      body(block);
      block->DiscoveryThreads.fetch_sub(1, std::memory_order_acq_rel);
    }).detach();
  } catch (const std::system_error& error) {
    block->DiscoveryThreads.fetch_sub(1, std::memory_order_acq_rel);
    if (errorText != nullptr) *errorText = error.what();
    return false;
  }
  return true;
}

bool WaitForDiscoveryThreads(NetworkConfigurationBlock* block, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (block->DiscoveryThreads.load(std::memory_order_acquire) > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qavsnmp
