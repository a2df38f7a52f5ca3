// The SNMP provider's take-action commands: the automation server hands every action to
// the check, which rewrites the SNMP commands (SET, MONITOR START and STOP, MANAGE START,
// STOP and EXCLUDE) into the requests the SNMP worker carries out.
#pragma once

struct DP_Anchor;
struct ActionEntry;

// 1 when the action may go on (not an SNMP command, or rewritten into SNMPSET,
// SNMPSTARTGET, SNMPSTOPGET or SNMPMANAGE), 0 when an SNMP command was refused: its status
// says why (11 a request value missing, 12 an invalid command or qualifier, 9 a syntax
// error, 13 with result text 24 a network name that does not resolve).
int QAVP_CheckSNMPtakeAction(DP_Anchor* anchor, ActionEntry* entry);

// The characters to cut from the end of a managed system's application name: 2, or the
// length of the provider type's SUBNODE_APPEND_ text plus 3 when the product profile is a
// packaged solution's, sets that text and the name holds it.
int QAVP_GetVersionOffset(DP_Anchor* anchor, const char* name);
