// Inside the engine: the user rows for the usmUser MIB handler and the change list, and
// the user of the request being processed.
#pragma once

#include <memory>
#include <vector>

#include "gnxhost/snmp_usm.h"

namespace gnxhost {

struct UserDeleter {
  void operator()(snmpUsmUser* user) const;
};
using OwnedUser = std::unique_ptr<snmpUsmUser, UserDeleter>;

// The rows in index order (valid until the list changes).
std::vector<snmpUsmUser*> UsmUserRows();
bool RemoveUsmUser(const snmpUsmUser* row);
// A deep copy (null when out of memory) and its return into the list.
OwnedUser CloneUsmUser(const snmpUsmUser& row);
int32_t InsertUsmUser(OwnedUser row);
// The user whose message is being processed, or null.
const snmpUsmUser* UsmRequestingUser();

}  // namespace gnxhost
