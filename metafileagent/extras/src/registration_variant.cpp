// The older build's registration message: no version changes, 64-bit type letters as they
// stand, no format options, and an SNMP application's table with two or fewer registrable
// attributes left out whatever its source.
#include "xdpudp/registration_variant.h"

#include "xdpudp/model.h"

namespace xdpudp {

bool RegistrationCarriesVersionChanges() { return false; }

char RegisteredWideType(char type) { return type; }

bool RegistrationCarriesFormatOptions() { return false; }

bool SnmpTableBypassed(const SourceEntry* /*first*/,
                       const std::vector<const AttributeEntry*>& attributes) {
  constexpr int kMaximumBypassed = 2;
  int registrable = 0;
  for (const AttributeEntry* a : attributes)
    if (a->AttrType != 'K' && a->AttrAccessible != 0) ++registrable;
  return registrable <= kMaximumBypassed;
}

}  // namespace xdpudp
