// Process-wide state of the history client set up once by the first export: the
// initialisation status, the two modes the first caller's options choose, and whether
// the status callback could be registered.
#pragma once

#include <cstdint>

#include "qyslink/qyslink.h"

namespace qyslink {

// Option bits of the export parameter set.
inline constexpr uint32_t kParmLookup = 0x10000000u;        // route by location-broker lookup
inline constexpr uint32_t kParmReportPasses = 0x200000u;    // each pass to the status manager
inline constexpr uint32_t kParmRepairTrim = 0x100000u;      // repair trim (the whole word)

inline constexpr uint32_t kCallbackRefused = 87;

// Runs the once-only initialisation with the caller's options; its status.
uint32_t launchProbe(uint32_t options, uint32_t reserved1, uint32_t reserved2);
bool WellKnownMode();
bool ClientListenMode();
// Whether the status callback interface is registered with the RPC runtime.
bool CallbackRegistered();

// The callback set-up, run once by the initialisation: 0.
uint32_t initRPCClient();

}  // namespace qyslink
