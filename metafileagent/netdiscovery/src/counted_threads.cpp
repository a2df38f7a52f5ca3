// Detached sweep and walk threads, counted in the block so that the provider's end can
// wait for them.
#include <thread>

#include "qavsnmp/discovery_tasks.h"

namespace qavsnmp {

bool StartCountedThread(NetworkConfigurationBlock* block, void (*body)(NetworkConfigurationBlock*),
                        std::string* errorText) {
  if (block->DetachedThreads.StartDetached([block, body] { body(block); })) return true;
  if (errorText != nullptr) *errorText = "no thread could be made";
  return false;
}

bool WaitForDiscoveryThreads(NetworkConfigurationBlock* block, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (block->DetachedThreads.Running() > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qavsnmp
