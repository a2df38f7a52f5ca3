// The calls of the module that answers the performance root and the perflib keys
// (libqpdh.so, loaded beside the base library at the first such read). Each answers as
// QREG_QueryValue does: queryPerflib for the perflib key (subkey "") and its "009"
// subkey, queryPerformanceData for QREG_HKEY_PERFORMANCE_DATA.
#pragma once

#include <cstdint>

extern "C" {

struct QPDH_PerformanceRegistry {
  int32_t (*queryPerflib)(const char* subkey, const char* name, uint32_t* type, void* data,
                          uint32_t* length);
  int32_t (*queryPerformanceData)(const char* name, uint32_t* type, void* data, uint32_t* length);
};

// The module's one entry.
const QPDH_PerformanceRegistry* QPDH_PerformanceRegistryCalls();

}  // extern "C"
