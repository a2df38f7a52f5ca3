// The digests and the block cipher of the user-based security model: SHA-1, MD5 and
// DES-CBC, computed by OpenSSL in the engine's own library context.
#include <cstdint>
#include <memory>

#pragma once

namespace gnxhost {

struct snmpDigestState;  // the library's digest context
struct snmpDigestStateDeleter {
  void operator()(snmpDigestState* state) const;
};

// A digest computation. Contexts belong to their caller, are not shared between threads,
// and release their library state on destruction.
struct snmp_sha1_context {
  std::unique_ptr<snmpDigestState, snmpDigestStateDeleter> state;
};
struct snmp_md5_context {
  std::unique_ptr<snmpDigestState, snmpDigestStateDeleter> state;
};

void snmp_sha1_init(snmp_sha1_context* context);
void snmp_sha1_update(snmp_sha1_context* context, const uint8_t* data, uint32_t length);
// Must be initialised again before reuse.
void snmp_sha1_final(uint8_t digest[20], snmp_sha1_context* context);

void snmp_md5_init(snmp_md5_context* context);
void snmp_md5_update(snmp_md5_context* context, const uint8_t* data, uint32_t length);
// Clears the context.
void snmp_md5_final(uint8_t digest[16], snmp_md5_context* context);

// A DES key ready for CBC. The parity bit of each key octet is ignored.
struct snmp_des_schedule {
  uint8_t key[8];
};
void snmp_des_key_schedule(const uint8_t key[8], snmp_des_schedule* schedule);
// Transforms whole 8-octet blocks in place (encrypt when non-zero); the caller's
// initialisation vector is left as it is. A length that is not a multiple of 8 changes nothing.
void snmp_des_cbc(int encrypt, const snmp_des_schedule* schedule, const uint8_t iv[8],
                  uint32_t length, uint8_t* buffer);

// True when the library could give every algorithm above (the legacy provider holds DES).
bool snmp_crypto_available();

}  // namespace gnxhost
