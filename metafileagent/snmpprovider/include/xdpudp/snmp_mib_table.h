// The MIB table monitor's value side: one answer's VarBind into an attribute value, and
// the reverse lookup from an object identifier to the attribute that carries it.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"

struct DP_Anchor;
struct SourceEntry;
struct AttributeEntry;

// Stores the value of the VarBind at *cursor (which must not reach end) in the
// attribute, when its identifier field equals the requested one (06, length, content)
// byte for byte; *cursor moves past the VarBind when it could be read. The caller holds
// the source's SourceAttrLock. 1 when a value was stored, else 0. instance (may be null)
// keys the previous values of rate attributes.
int QAVP_SNMPloadAttributeFromBER(uint8_t** cursor, const uint8_t* end, SourceEntry* source,
                                  AttributeEntry* attribute, const uint8_t* requested,
                                  int32_t requestedLength, const char* instance);

// The name of the attribute of a loaded SNMP application that carries the identifier
// (dotted text): a scalar by its whole identifier, a column by an instance under it, or
// a column written without its ".0"; null when none does.
QAVENGINE_ENTRY const char* QAVP_LocateAttributeByOID(DP_Anchor* anchor, const char* oid);
