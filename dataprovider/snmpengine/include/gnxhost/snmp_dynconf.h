// The configuration change list: one entry per configured row with a committed and a
// pending copy, kept up to date by the configuration tables' set phases. The engine
// never calls the host about it; a host that writes its configuration reads the list
// between requests.
#pragma once

#include <cstdint>
#include <vector>

#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"

namespace gnxhost {

enum : uint32_t {
  SNMP_DYNCONF_USM_USER = 1,
  SNMP_DYNCONF_VACM_GROUP = 2,
  SNMP_DYNCONF_VACM_VIEW = 3,
  SNMP_DYNCONF_VACM_ACCESS = 4,
  SNMP_DYNCONF_NOTIFY = 5,
  SNMP_DYNCONF_TARGET_ADDR = 6,
  SNMP_DYNCONF_TARGET_PARAMS = 7,
  SNMP_DYNCONF_NOTIFY_FILTER_PROFILE = 9,
  SNMP_DYNCONF_NOTIFY_FILTER = 10,
  SNMP_DYNCONF_COMMUNITY = 11,
};

// What the host reads of one entry. The copies are rows of the entry's table (an
// snmpUsmUser for type 1, an snmpVacmGroup for type 2 ...), with status 0; either may be
// absent. A user copy holds the user's keys, as the configuration line needs them.
struct snmpDynConfEntryView {
  uint32_t type;
  const void* committed;
  const void* pending;
  const char* config_text;  // the loaded configuration line, or null
  uint32_t changed;
};

// Creates the empty list (once); 0, or SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_dynconf_init();
// Appends an entry for a row loaded from a configuration line (text of at most 512 octets).
int32_t snmp_dynconf_load(uint32_t type, const void* record, const char* text);
void snmp_dynconf_free_all();
std::vector<snmpDynConfEntryView> snmp_dynconf_entries();
bool snmp_dynconf_list_changed();

// The reporter of the user table: the user record of a row, keys included.
int32_t remote_snmp_usm_set(uint32_t phase, const snmpUsmUserConfig* record);
// The reporters of the target tables.
int32_t remote_snmp_target_addr_set(uint32_t phase, const snmpTargetAddrConfig* record);
int32_t remote_snmp_target_params_set(uint32_t phase, const snmpTargetParamsConfig* record);
// The reporters of the notification tables.
int32_t remote_snmp_notify_set(uint32_t phase, const snmpNotifyConfig* record);
int32_t remote_snmp_notify_filter_profile_set(uint32_t phase,
                                              const snmpNotifyFilterProfileConfig* record);
int32_t remote_snmp_notify_filter_set(uint32_t phase, const snmpNotifyFilterConfig* record);
// The reporter of the community table. The list holds a community row only when its
// context engine id is the local engine's and its context name is empty or "-" (kept as
// the empty name); a community name above 32 octets does not fit either.
int32_t remote_snmp_community_set(uint32_t phase, const snmpCommunityConfig* record);
// The reporters of the access-control tables: the phase (eset 0xB1, commit 0xAE, undo
// 0xAF) and the row's definition record; 0, or a result the table maps to an error.
int32_t remote_snmp_vacm_group_set(uint32_t phase, const snmpVacmGroupConfig* record);
int32_t remote_snmp_vacm_view_set(uint32_t phase, const snmpVacmViewConfig* record);
int32_t remote_snmp_vacm_access_set(uint32_t phase, const snmpVacmAccessConfig* record);

// The report operations of the configuration tables, which their set phases use: the
// row (a row of the table, or in the undo phase the saved copy of one) handed with the
// phase to the table's reporter above, and the outcome as the phase's SNMP error status:
// in set and eset a result from 1 to 18 stays and any other becomes genErr (5); in
// commit any failure is commitFailed (14), in undo undoFailed (15); in cleanup the result
// stays. After a recorded commit of a row whose status is destroy, the row is removed
// from its table and freed. A user row whose protocol has no identifier gives 5.
int32_t remote_user_set(snmpUsmUser* row, uint32_t phase);
int32_t remote_group_set(snmpVacmGroup* row, uint32_t phase);
int32_t remote_access_set(snmpVacmAccess* row, uint32_t phase);
int32_t remote_view_set(snmpVacmView* row, uint32_t phase);
int32_t remote_addr_set(snmpTargetAddr* row, uint32_t phase);
int32_t remote_params_set(snmpTargetParams* row, uint32_t phase);
int32_t remote_notify_set(snmpNotifyEntry* row, uint32_t phase);
int32_t remote_notify_filter_profile_set(snmpNotifyFilterProfileEntry* row, uint32_t phase);
int32_t remote_notify_filter_set(snmpNotifyFilterEntry* row, uint32_t phase);
int32_t remote_community_set(snmpCommunityRow* row, uint32_t phase);

}  // namespace gnxhost
