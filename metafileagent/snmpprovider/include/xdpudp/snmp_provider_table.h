// The SNMP provider's routines in the model's table of runtime calls.
#pragma once

struct QAVP_RuntimeServices;
struct DP_Anchor;
struct TableEntry;

namespace xdpudp {
// Gives a tabular SNMP table (its third attribute without an identifier) the key attribute
// _ObjectInstance ("DCU", 127 characters, 256 under a packaged solution's
// ADD_SNMP_OBJECTINSTANCE) when it has no key attribute, or always when forced (that
// entry, or QAVP_SNMP_ADD_OBJECTINSTANCE=Y). 1 when it was added, else 0. The metafile
// compiler calls it for each table through the runtime's table (QAVP_CheckSNMPtabularKey).
int CheckSNMPtabularKey(DP_Anchor* anchor, TableEntry* table);
}  // namespace xdpudp

namespace xdpudp {

// Fills the table's SNMP-provider slots the runtime calls (freeing an action's list of
// target agent names when the action is released, the online and offline of SNMP
// applications).
void AddSNMPProviderRoutines(QAVP_RuntimeServices& table);

}  // namespace xdpudp
