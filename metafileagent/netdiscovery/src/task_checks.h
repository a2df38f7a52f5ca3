// Small questions the discovery tasks ask of the block and its entries.
#pragma once

#include <string>

#include "icmp_check.h"
#include "qavsnmp/discovery.h"
#include "records.h"

namespace qavsnmp {

inline bool ShuttingDown(const NetworkConfigurationBlock* block) {
  return block->NetworkShutdown.load(std::memory_order_acquire) != 0;
}

// The block's node check: a test's, else QAVS_CheckActiveNode.
inline QAVS_NodeCheck NodeCheckOf(const NetworkConfigurationBlock* block) {
  return block->NodeCheck != nullptr ? block->NodeCheck : &QAVS_CheckActiveNode;
}

// Excluded from monitoring, by an operator (state 2) or by an interface (state 3).
inline bool ExcludedNetwork(const NetworkEntry* entry) {
  int32_t state = entry->ManagementState.load(std::memory_order_acquire);
  return state == QAVS_NET_EXCLUDED || state == QAVS_NET_EXCLUDED_BY_INTERFACE;
}

inline std::string DottedText(uint32_t address) {
  char text[16];
  DottedAddress(address, text, sizeof(text));
  return text;
}

}  // namespace qavsnmp
