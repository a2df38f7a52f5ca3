// The location-broker lookup of monitoring servers, kept apart from the registration
// table's view of broker entries.
#pragma once

#include <cstdint>
#include <vector>

struct Novem_ServerEntry {
  uint8_t address[104];
  uint32_t length;
  char annotation[64];
};

// Asks the broker at location (null: the global broker) for servers; handle carries the
// continuation. Returns the broker's status.
uint32_t Novem_LookupServers(const uint8_t* location, uint32_t locationLength, uint32_t* handle,
                             std::vector<Novem_ServerEntry>* found);
