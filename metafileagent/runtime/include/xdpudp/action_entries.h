// Action entries of a provider: allocation and reuse on the anchor's chain pXE, release,
// the fixed result texts and the duplicate test (xdpudp/action_entry.h holds the record).
#pragma once

#include <cstdint>

#include "xdpudp/action_entry.h"
#include "xdpudp/lookups.h"

struct DP_Anchor;

// An entry in use (a released one of pXE, in chain order, else a new one appended), or
// null when storage runs out or the chain is damaged. Under GlobalActionLock.
ActionEntry* QAVP_AllocateActionEntry(DP_Anchor* anchor);
// An entry prepared for an automatic SNMP collection start ("SNMPSTARTGET" of
// "SNMPAUTOINIT", type 3, complete), or null.
ActionEntry* QAVP_AllocateAutoStartActionEntry(DP_Anchor* anchor);
// Frees the entry's texts, agent records and SNMP target agent names (through the runtime
// table) and marks it free; it stays on pXE for reuse. A lookup that holds the entry
// (xdpudp/lookups.h) is waited for first, so the caller holds nothing such a holder takes.
void QAVP_ReleaseActionEntry(ActionEntry* entry);
// Replaces ActionResult with the fixed text of the status (0 to 45).
void QAVP_SetActionResultText(ActionEntry* entry, int status);
// 1 when an equal request is already active, else 0. Two equal report requests of a
// partner that has not answered are both allowed; an older one waiting more than 15
// seconds is woken, so that its worker gives up.
int QAVP_CheckDuplicateActiveAction(DP_Anchor* anchor, ActionEntry* entry);

// The name the provider log gives a request type ("Situation/Policy", "Rule", "SNMP",
// "WBEM", "Report"; " " for any other value).
const char* QAVP_ActionTypeName(int actionType);

namespace xdpudp {

// The fixed result texts, indexed by status.
inline constexpr int kActionResultTexts = 46;
const char* ActionResultText(int status);
// Seconds after which an equal report request that still waits for its partner is woken.
inline constexpr int kReportRedriveSeconds = 15;

// A new copy of text in storage of the engine (free with QAV0_FreeStorage), or null.
char* CopyActionText(const char* text);
// Frees every entry of pXE and empties the chain (the automation server's end).
void FreeActionEntries(DP_Anchor* anchor);

// Takes the request's end (its hand-back to the automation server or its release) for the
// caller: true when no other path took it before, false when one did, and then the caller
// leaves the entry alone once it has given back any hold it has on it. Takes EntryLock.
bool TakeActionEnd(ActionEntry* entry);
// A hold on an entry the caller already has in hand, such as a worker's own request: a
// release by another path waits until the hold is given back.
ActionEntryHold HoldActionEntry(ActionEntry* entry);

}  // namespace xdpudp
