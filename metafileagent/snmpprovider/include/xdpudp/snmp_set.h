// Pieces of SNMP SET requests: request ids, the value of a SET by the attribute's type,
// enumerated constants, and where a parameter's trace must stop.
#pragma once

#include <cstdint>

struct AttributeEntry;

// The next SET request id of the process: 1 to 2^31 - 1, then 1 again; never the same
// for two requests in flight from different threads.
int32_t QAVP_NextSetRequestId();

// 1 with *number when value names an enumerated constant of the attribute (a blank before
// the name, "(" right after it, case aside), else 0.
int QAVP_GetEnumeratedValue(const AttributeEntry* attribute, const char* value, int32_t* number);

// The offset of the first " LOGONID=" or " COMMUNITY=" in text, 0 when neither occurs:
// traces of a parameter stop there, so that logon data and communities are not written.
int QAVP_CalculatePrintOffset(const char* text);

// The value TLV of a SET of the attribute into buffer: an OCTET STRING for types "D"
// and "N"; an INTEGER for "G" and "C" (all digits, or an enumerated constant). The bytes
// written, or 0 with *resultText: 28 no value, 29 a number outside the 32-bit signed
// range or a type that cannot be set, 30 not numeric without enumerations, 38 no such
// enumerated constant.
int QAVP_EncodeSetValue(const AttributeEntry* attribute, const char* value, uint8_t* buffer,
                        int size, int* resultText);

struct ActionEntry;

// One SET of the parameter's VALUE= to the agent of NETADDR= ("host[port]", default port
// 161) with COMMUNITY=, the community file's or the default community; the identifier
// TLV given (or the attribute's own when oid is null). Sets the action's status and
// result text: 0 with "SET OK", 2 with the agent's refusal or no answer, 9 with a syntax
// or value error.
void QAVP_DoSNMPsetRequest(ActionEntry* entry, const AttributeEntry* attribute, const uint8_t* oid,
                           int oidLength);

struct DP_Anchor;
struct ActionWorkerTaskEntry;
struct SNMPMonitorNodeEntry;

// The agent entry of any SNMP worker with the node name (case-sensitive) and port of
// "name[port]" (161 without a valid port), or null. Takes GlobalActionTaskLock, then
// GlobalNodeInterestLock: the entry stays valid only while its worker keeps the agent.
SNMPMonitorNodeEntry* QAVP_LocateMonitorNodeEntry(DP_Anchor* anchor, const char* agent);

// The identifier TLV of the column's first instance on the agent (one GETNEXT, request id
// 1, the agent's community) in new storage *oid (free with QAV0_FreeStorage): its length,
// 0 with *oid null when there is none.
int QAVP_GetTableOIDptr(const AttributeEntry* attribute, const SNMPMonitorNodeEntry* agent,
                        uint8_t** oid);

// The SNMP worker's SNMPSET: the attribute of APPLNAME= and ATTR=; a scalar with its own
// identifier, a column with the instance of " OID=" or its first instance on the worker's
// first agent or the agent NETADDR= names. Marks the action done; refusals are status 9
// with result text 25 (no attribute), 26 (no instance) or 39 (an empty " OID=").
void QAVP_SNMPsetAction(DP_Anchor* anchor, ActionEntry* entry, ActionWorkerTaskEntry* worker);
