// The registry calls the provider reads names and performance data through, behind one
// seam so that tests can answer them with fixed blocks.
#pragma once

#include <cstdint>

#include "qreg/registry.h"

namespace qwdc {

class RegistryCalls {
 public:
  virtual ~RegistryCalls() = default;
  virtual int32_t Connect(const char* machine, QREG_HKEY root, QREG_HKEY* key);
  // Opens for reading.
  virtual int32_t Open(QREG_HKEY parent, const char* path, QREG_HKEY* key);
  virtual int32_t Query(QREG_HKEY key, const char* name, uint32_t* type, void* data,
                        uint32_t* length);
  virtual int32_t Close(QREG_HKEY key);
};

// The system registry (qreg).
RegistryCalls& SystemRegistry();

inline constexpr char kPerflibKey[] = "software\\microsoft\\windows nt\\currentversion\\perflib";
inline constexpr char kPerflib009Key[] =
    "software\\microsoft\\windows nt\\currentversion\\perflib\\009";

}  // namespace qwdc
