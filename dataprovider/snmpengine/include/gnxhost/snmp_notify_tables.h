// The notification tables beyond snmpNotifyTable's rows: the filter profiles that give a
// target's parameters a profile, the filter subtrees of a profile and their evaluation,
// and the three tables as managed objects under "1.3.6.1.6.3.13.1".
#pragma once

#include <cstdint>

#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

enum : uint32_t { SNMP_FILTER_INCLUDED = 1, SNMP_FILTER_EXCLUDED = 2 };

struct snmpNotifyFilterProfileEntry {
  snmpOctets params_name;
  snmpOctets profile_name;
  uint32_t storage_type;
  int32_t row_status;
  uint8_t requested_status;
  uint8_t row_flags;  // as a notify row's; 16: profile name present
};

struct snmpNotifyFilterEntry {
  snmpOctets profile_name;
  snmpContainer* subtree;
  snmpContainer* mask;  // an octet-string value, or null for none
  uint32_t type;        // SNMP_FILTER_INCLUDED or SNMP_FILTER_EXCLUDED
  uint32_t storage_type;
  int32_t row_status;
  uint8_t requested_status;
  uint8_t row_flags;  // as a notify row's; no column is required
};

struct snmpNotifyFilterProfileConfig {
  uint32_t params_name_length;
  const uint8_t* params_name;
  uint32_t profile_name_length;
  const uint8_t* profile_name;
  uint32_t storage_type;
  int32_t row_status;
};

struct snmpNotifyFilterConfig {
  uint32_t profile_name_length;
  const uint8_t* profile_name;
  const snmpContainer* subtree;
  const snmpContainer* mask;  // octets, or null
  uint32_t type;
  uint32_t storage_type;
  int32_t row_status;
};

// The three tables: 1 snmpNotifyTable, 2 snmpNotifyFilterProfileTable, 3 snmpNotifyFilterTable.
enum : uint32_t { SNMP_NOTIFY_TABLE = 1, SNMP_FILTER_PROFILE_TABLE = 2, SNMP_FILTER_TABLE = 3 };
// The code a table's last refused definition left (0 before any).
int32_t snmp_notify_table_error(uint32_t table);

// snmpNotifyTable's remaining operations (add, next and clear are in snmp_targets.h).
snmpNotifyEntry* snmp_notify_find(uint32_t length, const uint8_t* name);
int32_t snmp_notify_remove(uint32_t length, const uint8_t* name);  // 0 or SNMP_RC_NOT_FOUND
void snmp_notify_dump();

// Profiles by their parameters name (1 to 32 octets); the profile name 1 to 32 octets.
// The add operations give 0, SNMP_RC_NULL_PTR, SNMP_RC_INCORRECT_LENGTH,
// SNMP_RC_DUPLICATE or SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_notify_filter_profile_add(const snmpNotifyFilterProfileConfig* config);
snmpNotifyFilterProfileEntry* snmp_notify_filter_profile_find(uint32_t length,
                                                              const uint8_t* params_name);
int32_t snmp_notify_filter_profile_remove(uint32_t length, const uint8_t* params_name);
void snmp_notify_filter_profile_clear();
void snmp_notify_filter_profile_dump();

// Filters by profile name and subtree (1 to 128 sub-identifiers); a mask of at most 16
// octets.
int32_t snmp_notify_filter_add(const snmpNotifyFilterConfig* config);
snmpNotifyFilterEntry* snmp_notify_filter_find(uint32_t length, const uint8_t* profile_name,
                                               const snmpContainer* subtree);
int32_t snmp_notify_filter_remove(uint32_t length, const uint8_t* profile_name,
                                  const snmpContainer* subtree);
void snmp_notify_filter_clear();
void snmp_notify_filter_dump();

// Whether a profile lets an identifier through: among the profile's active filters whose
// subtree holds the identifier under the filter's mask, the longest subtree decides (the
// later of equal lengths). 0 included, SNMP_RC_NOK excluded, SNMP_RC_NOT_FOUND when no
// active filter of the profile holds it.
int32_t snmp_notify_filter_evaluate(uint32_t length, const uint8_t* profile_name,
                                    const snmpContainer* oid);

// The handler of "1.3.6.1.6.3.13.1" (with the end-of-set and cleanup phases) for hosts
// that act as an agent.
int32_t snmp_notify_init_mib();
int32_t snmp_notify_handler(snmpHandlerRequest* request);
// Rows from the index part of an instance identifier, as the access-control tables give
// them (see find_groupInstance in snmp_vacm.h).
snmpNotifyEntry* find_notifyInstance(const snmpContainer* index, int exact);
snmpNotifyFilterProfileEntry* find_filterPInstance(const snmpContainer* index, int exact);
snmpNotifyFilterEntry* find_filterInstance(const snmpContainer* index, int exact);
snmpNotifyEntry* create_notifyInstance(const snmpContainer* index, int32_t* error_status);
snmpNotifyFilterProfileEntry* create_notifyFilterPInstance(const snmpContainer* index,
                                                           int32_t* error_status);
snmpNotifyFilterEntry* create_notifyFilterInstance(const snmpContainer* index,
                                                   int32_t* error_status);
// Rows left unfinished are marked at one call and destroyed at the next.
void snmp_notify_age();

}  // namespace gnxhost
