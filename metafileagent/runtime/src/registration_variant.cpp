// This engine's registration message: version changes, 64-bit types as '&', format
// options, and the SNMP table rule for SNMP sources only.
#include "xdpudp/registration_variant.h"

#include "xdpudp/model.h"

namespace xdpudp {

bool RegistrationCarriesVersionChanges() { return true; }

char RegisteredWideType(char /*type*/) { return '&'; }

bool RegistrationCarriesFormatOptions() { return true; }

bool SnmpTableBypassed(const SourceEntry* first,
                       const std::vector<const AttributeEntry*>& attributes) {
  constexpr size_t kMinimumAttributes = 3;
  return first != nullptr && first->SourceType == QAVP_SOURCE_SNMP &&
         attributes.size() < kMinimumAttributes;
}

}  // namespace xdpudp
