// Security hooks of the runtime: the objects through which packets are sealed
// and checked, the client handle's security provider and the server's table
// of authentication routines. The runtime installs none of these itself; a
// security module plugs in through the registration calls below.
#pragma once

#include <cstdint>

#include "qrp/qrp.h"

namespace qrp {

// An encryption object (the client calls it the encryption context). Its
// first word addresses its description and operations.
struct EncryptionObject;
struct EncryptionVector {
  uint32_t protocol;  // the authentication protocol served; its low byte goes into byte 78
  uint32_t trailer;   // bytes the seal adds behind a packet
  // Seals one outgoing packet of `length` bytes; writes `trailer` bytes at
  // `trailer_area`, right behind the packet.
  void (*seal)(EncryptionObject* object, uint8_t* packet, uint32_t length, uint32_t sequence,
               uint8_t* trailer_area, status__t* status);
  // Checks (and decrypts in place) a received packet whose trailer follows
  // its body.
  void (*check)(EncryptionObject* object, uint8_t* packet, uint32_t body_length, uint32_t drep,
                const uint8_t* trailer_area, void* context, uint32_t sequence,
                status__t* status);
  void (*release)(EncryptionObject* object);
};
struct EncryptionObject {
  const EncryptionVector* vector;
};

// A client handle's security provider, and the server's authentication
// object: both hand out an encryption object and are released when done.
struct SecurityProvider;
struct ProviderVector {
  EncryptionObject* (*get_encryption)(SecurityProvider* provider, status__t* status);
  void (*release)(SecurityProvider* provider);
};
struct SecurityProvider {
  const ProviderVector* vector;
};
using AuthObject = SecurityProvider;

// An authentication routine of the server, chosen by the request's
// authentication protocol byte; it confirms the caller's activity like the
// who-are-you callback and returns the call's authentication object.
typedef AuthObject* (*AuthRoutine)(handle_t call_handle, const uuid__t* activity,
                                   uint32_t boot_time, uint32_t* client_sequence,
                                   status__t* status);

// Installs (or, with null, removes) the routine for one protocol (1 to 255;
// protocol 0 is the who-are-you callback and cannot be replaced).
void SetAuthRoutine(uint32_t protocol, AuthRoutine routine, status__t* status);
// The routine for a protocol, or null when there is no table, the protocol is
// above 255 or no routine is installed for it.
AuthRoutine FindAuthRoutine(uint32_t protocol);

// Gives a client handle its security provider; the handle owns it from then
// on and releases it when it is freed.
void SetSecurityProvider(handle_t handle, SecurityProvider* provider, status__t* status);

// Bytes the sealing adds to each packet (0 without an object).
inline uint32_t SealOverhead(const void* object) {
  return object ? static_cast<const EncryptionObject*>(object)->vector->trailer : 0;
}

}  // namespace qrp
