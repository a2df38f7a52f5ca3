// Host information and host commands.
#pragma once
#include <cstdint>

// Operating-system type "~" version (at most 16 characters), or empty.
const char* HOST1_GetInfo();
// Numeric network address, then "<NM>" host name "</NM>".
const char* HOST1_GetAddress();
// Always empty: no location is provided.
const char* HOST1_GetLocation();

// One attribute of a host command: data, its length and its type (0 or 1).
struct QBSHC1_attribute_t {
  const void* data;
  uint32_t length;
  uint32_t type;
};

inline constexpr uint32_t QBSHC1_OWN_LENGTH = 0xFFFFFFFFu;

// Runs the command through the command processor and waits for it.
// 0 success, 1 bad attribute type, 3 no command, 4 the command failed.
uint32_t QBSHC1_Command(const char* command, uint32_t length, const QBSHC1_attribute_t* attributes,
                        uint32_t count);
