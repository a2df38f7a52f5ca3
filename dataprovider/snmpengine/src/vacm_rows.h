// Inside the engine: the view family list in index order, for the view check.
#pragma once

#include <cstddef>

#include "gnxhost/snmp_vacm.h"

namespace gnxhost {

size_t snmp_vacm_view_count();
const snmpVacmView* snmp_vacm_view_at(size_t index);

}  // namespace gnxhost
