// Whether a sender's data representation differs from this process's in any of its three
// fields (integers, characters, floating point); the higher bits are not looked at.
#pragma once

#include <cstdint>

#include "qlbcore/sqlda.h"
#include "qrp/stub_body.h"

namespace qlbreq {

inline bool SameRepresentation(uint32_t drep) {
  constexpr uint32_t kFields =
      qrp::kDrepIntegerMask | qrp::kDrepCharacterMask | qrp::kDrepFloatMask;
  return ((drep ^ SQL1_LocalRepresentation()) & kFields) == 0;
}

}  // namespace qlbreq
