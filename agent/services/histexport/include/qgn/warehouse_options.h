// The options of a history request's warehouse upload: the text inside WAREHOUSE( )
// handed to every export, and the trigger read from TRIGGER( ).
#pragma once

#include <cstdint>
#include <memory>

struct WarehouseOptions {
  std::unique_ptr<char[]> parms;  // the text inside WAREHOUSE( ); null when it does not parse
  uint32_t trigger = 0x7fffffff;  // samples (or pure-event rows) that make an export; 0: never
  uint32_t counter = 0;           // phase of the trigger count
};

// Reads the options at warehouse, the "(" that follows WAREHOUSE; now gives the phase.
// A non-zero status when the text inside the parentheses cannot be taken.
int ParseWarehouseOptions(const char* warehouse, int64_t now, WarehouseOptions* out);
