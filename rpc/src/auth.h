// Authentication hooks of the packet layer. Nothing in the system installs an
// authentication object; the send path keeps the call form so one can be added.
#pragma once

#include <cstdint>

#include "qrp/status.h"

namespace qrp {

struct AuthObject;
struct AuthVector {
  uint8_t protocol;
  uint32_t trailer;
  void (*seal)(AuthObject* object, uint8_t* packet, uint32_t length, uint32_t sequence,
               uint8_t* trailer, status__t* status);
};
struct AuthObject {
  const AuthVector* vector;
};

}  // namespace qrp
