// Where the registration messages of the two engine builds differ. Each build has its own
// file of these (this engine's in runtime/src, the older build's in extras/src); the
// message itself is written by registration_message.cpp for both.
#pragma once

#include <vector>

struct AttributeEntry;
struct SourceEntry;

namespace xdpudp {

// Whether the application's help text carries "VERCHG{n}" after the product code.
bool RegistrationCarriesVersionChanges();
// The letter a 64-bit type ('.', '>' or '<') registers as.
char RegisteredWideType(char type);
// Whether an attribute's options carry its PRINTF format and UNSIGNED_INT.
bool RegistrationCarriesFormatOptions();
// Whether a table of an SNMP application is left out for too few attributes, from its
// first source and the attributes that source lists.
bool SnmpTableBypassed(const SourceEntry* first,
                       const std::vector<const AttributeEntry*>& attributes);

}  // namespace xdpudp
