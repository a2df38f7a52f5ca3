// Asks a location broker for the monitoring servers registered with it.
#include "broker_lookup.h"

#include <cstring>

#include "qrp/lb.h"

namespace {
// The key under which monitoring servers enter themselves at the brokers.
const char kServerKey[] = "684152a852f9.02.c6.d2.2d.fd.00.00.00";
constexpr uint32_t kMaximum = 10;
}  // namespace

uint32_t Novem_LookupServers(const uint8_t* location, uint32_t locationLength, uint32_t* handle,
                             std::vector<Novem_ServerEntry>* found) {
  uuid__t key{};
  status__t st = 0;
  uuid__decode(kServerKey, &key, &st);
  if (st != 0) return st;
  lb__entry_t results[kMaximum];
  uint32_t count = 0;
  char annotation[64] = {};  // empty: any server
  lb__lookup_range(&uuid__nil, &uuid__nil, &key, annotation, location, locationLength, handle, kMaximum,
                   &count, results, &st);
  if (st != 0) return st;
  for (uint32_t i = 0; i < count && i < kMaximum; ++i) {
    Novem_ServerEntry entry{};
    entry.length = results[i].saddr_len < sizeof entry.address ? results[i].saddr_len
                                                              : sizeof entry.address;
    memcpy(entry.address, results[i].saddr, entry.length);
    memcpy(entry.annotation, results[i].annotation, sizeof entry.annotation);
    entry.annotation[sizeof entry.annotation - 1] = '\0';
    found->push_back(entry);
  }
  return 0;
}
