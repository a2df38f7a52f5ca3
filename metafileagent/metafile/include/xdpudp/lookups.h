// Read-only searches of the data model for the runtime's action workers and the socket,
// API and SNMP providers. Each holds the lock of the chain it walks and returns a pointer
// into the model, valid while its application is not deleted; nothing is copied.
#pragma once

#include "xdpudp/action_entry.h"
#include "xdpudp/model.h"

// The first application whose upper-cased name is the first length characters of name,
// or whose name is name as a whole text.
ApplicationEntry* QAVP_LocateApplicationByName(DP_Anchor* anchor, const char* name, int length);
// The first table whose name has length characters and equals, as written or upper-cased,
// the first length characters of name.
TableEntry* QAVP_LocateTableByName(ApplicationEntry* application, const char* name, int length);
// The source an action addresses by "node:APPLTABLEnn": in the tables of the application
// and table the key names, the first Active, Input or Output source whose node name
// matches node (the whole name, its end when node reaches no further than its first
// ".", else its beginning).
SourceEntry* QAVP_LocateSourceBySubNode(DP_Anchor* anchor, const char* subnodeName);
// Every such source of every table of the first application that has one, linked through
// pNextAct from the first, which is returned.
SourceEntry* QAVP_LocatePolicySourceBySubNode(DP_Anchor* anchor, const char* subnodeName);
// The attribute "ATTR=name" of the SNMP application "APPLNAME=name" of an SNMP set
// request, in the first source of one of its tables.
AttributeEntry* QAVP_LocateSetAttribute(DP_Anchor* anchor, const char* setParm);
// The application a metafile or application name defines: by its upper-cased metafile
// name, else (for a name without a "." after its first character) by that name's stem
// without its extension and leading "." and path separators, else by its application
// name, all compared in upper case.
ApplicationEntry* QAVP_CheckApplicationExistence(DP_Anchor* anchor, const char* name);
// The automatic-start "SNMPSTARTGET" entry of the action id and owner. Each entry is
// compared under its entry lock, which its release holds; the pointer is only good for a
// comparison, as the entry may be released at once (xdpudp::HoldStartActionByID keeps it).
ActionEntry* QAVP_LocateStartActionByID(DP_Anchor* anchor, int actionID, const char* owner);

namespace xdpudp {

// A hold on an action entry a lookup found: the entry's release waits until the hold is
// given back, so that its texts and agent lists stay while the holder uses them. The
// holder gives it back before it hands the entry on (a release may wait for the hold
// while it holds what the handing takes).
class ActionEntryHold {
 public:
  ActionEntryHold() = default;
  explicit ActionEntryHold(ActionEntry* entry) : entry_(entry) {}
  ~ActionEntryHold() { Drop(); }
  ActionEntryHold(ActionEntryHold&& other) noexcept : entry_(other.entry_) {
    other.entry_ = nullptr;
  }
  ActionEntryHold& operator=(ActionEntryHold&& other) noexcept;
  ActionEntryHold(const ActionEntryHold&) = delete;
  ActionEntryHold& operator=(const ActionEntryHold&) = delete;

  ActionEntry* get() const { return entry_; }
  // Gives the hold back; the entry may be released from then on.
  void Drop();

 private:
  ActionEntry* entry_ = nullptr;
};

// The entry QAVP_LocateStartActionByID finds, held: the hold is taken under
// GlobalActionLock and the entry's lock, so no release comes between the find and the hold.
ActionEntryHold HoldStartActionByID(DP_Anchor* anchor, int actionID, const char* owner);

// Whether an action's node name names the source node name (see above).
bool SubNodeNameMatches(const char* nodeName, const char* sourceNodeName);
}  // namespace xdpudp
