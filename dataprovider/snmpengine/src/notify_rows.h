// Inside the engine: the owners of the three notification tables' rows, the lists for
// the MIB handler, and the row copies the set phases keep for undo.
#pragma once

#include <memory>
#include <vector>

#include "gnxhost/snmp_notify_tables.h"

namespace gnxhost {

struct NotifyDeleter {
  void operator()(snmpNotifyEntry* r) const;
};
struct FilterProfileDeleter {
  void operator()(snmpNotifyFilterProfileEntry* r) const;
};
struct FilterDeleter {
  void operator()(snmpNotifyFilterEntry* r) const;
};
using OwnedNotify = std::unique_ptr<snmpNotifyEntry, NotifyDeleter>;
using OwnedFilterProfile = std::unique_ptr<snmpNotifyFilterProfileEntry, FilterProfileDeleter>;
using OwnedFilter = std::unique_ptr<snmpNotifyFilterEntry, FilterDeleter>;

// The rows of each list in index order (valid until the list changes).
std::vector<snmpNotifyEntry*> NotifyRows();
std::vector<snmpNotifyFilterProfileEntry*> FilterProfileRows();
std::vector<snmpNotifyFilterEntry*> FilterRows();

bool RemoveNotifyRow(const snmpNotifyEntry* row);
bool RemoveNotifyRow(const snmpNotifyFilterProfileEntry* row);
bool RemoveNotifyRow(const snmpNotifyFilterEntry* row);

// Deep copies (null when out of memory) and their return into the list.
OwnedNotify CloneNotifyRow(const snmpNotifyEntry& row);
OwnedFilterProfile CloneNotifyRow(const snmpNotifyFilterProfileEntry& row);
OwnedFilter CloneNotifyRow(const snmpNotifyFilterEntry& row);
int32_t InsertNotifyRow(OwnedNotify row);
int32_t InsertNotifyRow(OwnedFilterProfile row);
int32_t InsertNotifyRow(OwnedFilter row);

}  // namespace gnxhost
