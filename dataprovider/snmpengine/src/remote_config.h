// Inside the engine: the reports of the access-control tables' set phases to the
// remote configuration change list.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_vacm.h"

namespace gnxhost {

// The row as its definition record (strings referenced, not copied) handed with the
// phase to the table's reporter; the reporter's result, 0 when it accepts.
int32_t remote_group_set(const snmpVacmGroup* row, uint32_t phase);
int32_t remote_access_set(const snmpVacmAccess* row, uint32_t phase);
int32_t remote_view_set(const snmpVacmView* row, uint32_t phase);

}  // namespace gnxhost
