// Inside the engine: the owners of the access-control rows, the lists in index order for
// the view check and the MIB handler, and the row copies the set phases keep for undo.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "gnxhost/snmp_vacm.h"

namespace gnxhost {

struct ContextDeleter {
  void operator()(snmpVacmContext* r) const;
};
struct GroupDeleter {
  void operator()(snmpVacmGroup* r) const;
};
struct AccessDeleter {
  void operator()(snmpVacmAccess* r) const;
};
struct ViewDeleter {
  void operator()(snmpVacmView* r) const;
};
using OwnedGroup = std::unique_ptr<snmpVacmGroup, GroupDeleter>;
using OwnedAccess = std::unique_ptr<snmpVacmAccess, AccessDeleter>;
using OwnedView = std::unique_ptr<snmpVacmView, ViewDeleter>;

// Whether an identifier lies in a subtree under a family mask: mask bit i (from the
// first octet's high bit) demands sub-identifier i; bits past the mask demand too.
bool SubtreeMatches(const snmpContainer* oid, const snmpContainer* subtree,
                    const snmpContainer* mask);

size_t snmp_vacm_view_count();
const snmpVacmView* snmp_vacm_view_at(size_t index);

// The rows of each list in index order (valid until the list changes).
std::vector<snmpVacmContext*> VacmContextRows();
std::vector<snmpVacmGroup*> VacmGroupRows();
std::vector<snmpVacmAccess*> VacmAccessRows();
std::vector<snmpVacmView*> VacmViewRows();

// Unlinks and frees one row of a list; false when it is not in the list.
bool RemoveVacmRow(const snmpVacmGroup* row);
bool RemoveVacmRow(const snmpVacmAccess* row);
bool RemoveVacmRow(const snmpVacmView* row);

// Deep copies of a row (null when out of memory), and their return into the list after a
// request that removed the row was undone.
OwnedGroup CloneVacmRow(const snmpVacmGroup& row);
OwnedAccess CloneVacmRow(const snmpVacmAccess& row);
OwnedView CloneVacmRow(const snmpVacmView& row);
int32_t InsertVacmRow(OwnedGroup row);
int32_t InsertVacmRow(OwnedAccess row);
int32_t InsertVacmRow(OwnedView row);

}  // namespace gnxhost
