// The constructors of the data model: applications and tables (//APPL, //NAME), sources
// and their I/O entries (//SOURCE), attributes. Each reports a rejected definition by an
// error trace and a validation message, frees what it made and returns null; a made entry
// is appended at the tail of its owner's chain under the owner's lock.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"
#include "xdpudp/model.h"

// The per-table attribute limit, read once from QHF_MAXCOLS (127 when unset, at most 127).
void QAVP_DetermineMaxAttributesPerGroup();
int QAVP_MaxAttributesPerGroup();

namespace xdpudp {
// The limit a QHF_MAXCOLS text gives (null: unset): a number above 127 is cut to 127 with
// a trace; a text that is no number from 1 up is refused with a trace and 127 used.
int AttributeLimitOf(const char* text);
}  // namespace xdpudp

// packagedMode non-zero (packaged solutions, the engine's own applications) switches the
// name rules off; so does the anchor's common-provider mode.
ApplicationEntry* QAVP_InitializeApplicationEntry(DP_Anchor* anchor, const char* name,
                                                  int packagedMode, const char* helpText);
// application may be null (the table is then not chained); dataTypeText and ttlText are
// the //NAME statement's second and third tokens; dpType the anchor's provider type.
TableEntry* QAVP_InitializeTableEntry(ApplicationEntry* application, const char* name,
                                      const char* dataTypeText, const char* ttlText,
                                      const char* helpText, int dpType);

// typeName is the statement's type token; sourceString and nodeName may be null. A
// sourceString of a FILE, SCRIPT or ODBC source that begins with a single quote runs to
// its last single quote, blanks included (the compiler hands the rest of the statement).
// fileUsed is the caller's per-table flag that a FILE source was already defined.
QAVENGINE_ENTRY SourceEntry* QAVP_InitializeSourceEntry(DP_Anchor* anchor, TableEntry* table,
                                                        const char* typeName,
                                                        const char* sourceString,
                                                        const char* nodeName, int* fileUsed);
// Sets pSourceString from the statement's string (local-host forms, {LOCALHOST},
// |$NAME| settings, REGEX=); typeName upper case. 1, or 0 when the source must be dropped.
int QAVP_AssignSourceString(DP_Anchor* anchor, TableEntry* table, SourceEntry* source,
                            const char* sourceString, const char* typeName);
// The source's I/O entry, on the anchor's chains; a SOCK or SNMP host is resolved.
// ioType stands in for the type when source is null.
IOEntry* QAVP_InitializeIOEntry(DP_Anchor* anchor, SourceEntry* source, char ioType);

// typeSpec's first character becomes 'G' for the types I and L. maxSizeText, helpText and
// filterText may be null.
AttributeEntry* QAVP_InitializeAttrEntry(DP_Anchor* anchor, SourceEntry* source, const char* name,
                                         char* typeSpec, const char* maxSizeText, int isKey,
                                         int isAtomic, const char* helpText, char* filterText);
int QAVP_IsNumericAttributeType(char typeCode);
int QAVP_IsNumericAttributeValue(const char* text);

// 1 for the engine's own applications: "ZJgent" in any provider, "Internet" in the HTTP
// provider, "SNMP-Manager" in the SNMP provider, "VUD" in the post provider.
int QAVP_IsZJprovidedApplication(DP_Anchor* anchor, const ApplicationEntry* application);

namespace xdpudp {

// Unchains an I/O entry from the anchor's chains and frees it with its buffers, its open
// file and its sockets: what the file provider's I/O release does at its end.
void FreeIOEntry(DP_Anchor* anchor, IOEntry* entry);

}  // namespace xdpudp
