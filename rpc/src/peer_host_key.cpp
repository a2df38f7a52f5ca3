// The key under which kept replies are counted for their peer host: a hash of the host's
// address text without its port, so that one host's clients share one bound.
#include <cstring>

#include "server.h"

namespace qrp {

namespace {

uint64_t HostTextHash(const QTR1_ccb_t* circuit) {
  char text[256];
  uint32_t text_length = sizeof text;
  uint32_t port = 0;
  uint64_t key = 14695981039346656037ull;  // FNV-1a
  if (circuit && QTR1_AddressToString(circuit->address, circuit->address_length, text, &text_length,
                                      &port) == QTR1_STC_OK) {
    for (uint32_t i = 0; i < text_length && i < sizeof text; ++i) {
      key ^= static_cast<uint8_t>(text[i]);
      key *= 1099511628211ull;
    }
  }
  return key;
}

}  // namespace

uint64_t PeerHostKey(CallRecord* r) {
  // An activity's calls mostly come over one circuit: the key of the last address is kept
  // with the call record, as writing the address text costs more than the rest of the
  // count. The key depends on the address alone, so equal bytes give the same key.
  const QTR1_ccb_t* circuit = r->circuit;
  if (circuit == nullptr || circuit->address == nullptr ||
      circuit->address_length > sizeof r->peer_key_address)
    return HostTextHash(circuit);
  if (r->peer_key_address_length == circuit->address_length &&
      memcmp(r->peer_key_address, circuit->address, circuit->address_length) == 0)
    return r->peer_key;
  r->peer_key = HostTextHash(circuit);
  memcpy(r->peer_key_address, circuit->address, circuit->address_length);
  r->peer_key_address_length = circuit->address_length;
  return r->peer_key;
}

}  // namespace qrp
