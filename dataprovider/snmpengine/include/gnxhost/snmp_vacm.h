// View-based access control: the context, group, access and view rows, the built-in
// views, the view check and the access decision that requests and notifications pass.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

enum : uint32_t { SNMP_VIEW_INCLUDED = 1, SNMP_VIEW_EXCLUDED = 2 };
enum : uint8_t { SNMP_ROW_ACTIVE = 1, SNMP_ROW_NOT_IN_SERVICE = 2 };
enum : uint32_t { SNMP_STORAGE_VOLATILE = 2, SNMP_STORAGE_NON_VOLATILE = 3 };
// Row flag: every required column present.
constexpr uint8_t kSnmpRowComplete = 16;

struct snmpVacmContext {
  snmpOctets name;
};

struct snmpVacmGroup {
  int32_t security_model;
  snmpOctets security_name;
  snmpOctets group_name;
  uint32_t storage_type;
  uint8_t row_status;
  uint8_t requested_status;
  uint8_t row_flags;
};

struct snmpVacmAccess {
  snmpOctets group_name;
  snmpOctets context_prefix;
  int32_t security_model;
  int32_t security_level;
  uint32_t context_match;
  snmpOctets read_view;
  snmpOctets write_view;
  snmpOctets notify_view;
  uint32_t storage_type;
  uint8_t row_status;
  uint8_t requested_status;
  uint8_t row_flags;
};

struct snmpVacmView {
  snmpOctets view_name;
  snmpContainer* subtree;
  snmpContainer* mask;  // an octet-string value, or null for none
  uint32_t family_type;
  uint32_t storage_type;
  uint8_t row_status;
  uint8_t requested_status;
  uint8_t row_flags;
};

// Definitions handed to the add operations (the octets are copied).
struct snmpVacmGroupConfig {
  int32_t security_model;
  uint32_t security_name_length;
  const uint8_t* security_name;
  uint32_t group_name_length;
  const uint8_t* group_name;
  uint32_t storage_type;
  uint8_t row_status;
};

struct snmpVacmAccessConfig {
  uint32_t group_name_length;
  const uint8_t* group_name;
  uint32_t context_prefix_length;
  const uint8_t* context_prefix;
  int32_t security_model;
  int32_t security_level;
  uint32_t context_match;
  uint32_t read_view_length;
  const uint8_t* read_view;
  uint32_t write_view_length;
  const uint8_t* write_view;
  uint32_t notify_view_length;
  const uint8_t* notify_view;
  uint32_t storage_type;
  uint8_t row_status;
};

struct snmpVacmViewConfig {
  uint32_t view_name_length;
  const uint8_t* view_name;
  const snmpContainer* subtree;
  const snmpContainer* mask;
  uint32_t family_type;
  uint32_t storage_type;
  uint8_t row_status;
};

// The rows, each list ordered by its index and holding each index once. The add
// operations give 0, SNMP_RC_DUPLICATE, SNMP_RC_INCORRECT_LENGTH or SNMP_RC_NULL_PTR.
int32_t snmp_context_add(uint32_t length, const uint8_t* name);
snmpVacmContext* snmp_context_lookup(uint32_t length, const uint8_t* name);
int32_t snmp_context_clear();

int32_t snmp_group_add(const snmpVacmGroupConfig* config);
snmpVacmGroup* snmp_group_lookup(int32_t security_model, uint32_t length, const uint8_t* name);
int32_t snmp_group_clear();

int32_t snmp_access_add(const snmpVacmAccessConfig* config);
snmpVacmAccess* snmp_access_lookup(const snmpOctets* group_name, const snmpOctets* context_prefix,
                                   int32_t security_model, int32_t security_level);
int32_t snmp_access_clear();

int32_t snmp_view_add(const snmpVacmViewConfig* config);
snmpVacmView* snmp_view_lookup(const snmpOctets* view_name, const snmpContainer* subtree);
int32_t snmp_view_clear();

// The row operations each table gives besides add, lookup and clear. new builds a row
// from a definition (null when refused: the code is then the table's last error) that the
// caller frees with free unless insert takes it; insert links a row in, or gives
// SNMP_RC_DUPLICATE and leaves it to the caller. find locates a key row: 0 with the
// match, or SNMP_RC_NOT_FOUND, with the row before the key (either may be null);
// SNMP_RC_NULL_PTR for a key string with a length and no octets. remove unlinks and
// frees the row with the key's index (SNMP_RC_NOT_FOUND when there is none);
// remove_config does so for a definition's index. first gives the lowest row or null.
enum : uint32_t {
  SNMP_VACM_CONTEXT_TABLE = 1,
  SNMP_VACM_GROUP_TABLE = 2,
  SNMP_VACM_ACCESS_TABLE = 3,
  SNMP_VACM_VIEW_TABLE = 4
};
// The code a table's last refused definition left (0 before any).
int32_t snmp_vacm_table_error(uint32_t table);

snmpVacmContext* snmp_context_new(uint32_t length, const uint8_t* name);
void snmp_context_free(snmpVacmContext* row);
int32_t snmp_context_insert(snmpVacmContext* row);
int32_t snmp_context_find(const snmpVacmContext* key, snmpVacmContext** match,
                          snmpVacmContext** preceding);
int32_t snmp_context_remove(const snmpVacmContext* key);
void snmp_context_remove_config(uint32_t length, const uint8_t* name);
snmpVacmContext* snmp_context_first();

snmpVacmGroup* snmp_group_new(const snmpVacmGroupConfig* config);
void snmp_group_free(snmpVacmGroup* row);
int32_t snmp_group_insert(snmpVacmGroup* row);
int32_t snmp_group_find(const snmpVacmGroup* key, snmpVacmGroup** match, snmpVacmGroup** preceding);
int32_t snmp_group_remove(const snmpVacmGroup* key);
void snmp_group_remove_config(const snmpVacmGroupConfig* config);
snmpVacmGroup* snmp_group_first();

snmpVacmAccess* snmp_access_new(const snmpVacmAccessConfig* config);
void snmp_access_free(snmpVacmAccess* row);
int32_t snmp_access_insert(snmpVacmAccess* row);
int32_t snmp_access_find(const snmpVacmAccess* key, snmpVacmAccess** match,
                         snmpVacmAccess** preceding);
int32_t snmp_access_remove(const snmpVacmAccess* key);
void snmp_access_remove_config(const snmpVacmAccessConfig* config);
snmpVacmAccess* snmp_access_first();

snmpVacmView* snmp_view_new(const snmpVacmViewConfig* config);
void snmp_view_free(snmpVacmView* row);
int32_t snmp_view_insert(snmpVacmView* row);
int32_t snmp_view_find(const snmpVacmView* key, snmpVacmView** match, snmpVacmView** preceding);
int32_t snmp_view_remove(const snmpVacmView* key);
void snmp_view_remove_config(const snmpVacmViewConfig* config);
snmpVacmView* snmp_view_first();

// "label: name" lines of a definition on the print output: security and group name,
// group name and context prefix, or view name.
void snmp_vacm_print_group_config(const snmpVacmGroupConfig* config);
void snmp_vacm_print_access_config(const snmpVacmAccessConfig* config);
void snmp_vacm_print_view_config(const snmpVacmViewConfig* config);
// The diagnostic dump of the tables; it writes nothing.
void snmp_vacm_dump();

// Adds one active family from dotted text; -1 when the text is no identifier.
int32_t snmp_vacm_add_view_text(const char* view_name, const char* subtree,
                                const snmpContainer* mask, uint32_t family_type,
                                uint32_t storage_type);
// Kind 1 minimum security, 2 semi security, 3 none.
int32_t snmp_vacm_add_default_views(int32_t kind);

// 0 when the OID lies in the view, -1 when not. In next mode an OID above a family's
// subtree counts as in the view (something below it may be visible).
int32_t snmp_vacm_in_view(uint32_t view_name_length, const uint8_t* view_name,
                          const snmpContainer* oid, int next_mode);
int32_t snmp_vacm_family_match(const snmpContainer* oid, const snmpVacmView* view);

// The access decision for a principal in a context: the active access entry reached
// through the active group of (model, name) with the level matched exactly, or null
// for no access.
enum class SnmpViewKind { kRead, kWrite, kNotify };
const snmpVacmAccess* snmp_vacm_access_for(int32_t security_model, const snmpOctets* security_name,
                                           const snmpOctets* context_name, int32_t security_level);
// The view an access entry grants for a kind of operation.
const snmpOctets* snmp_vacm_view_of(const snmpVacmAccess* access, SnmpViewKind kind);

// The access-control subtree "1.3.6.1.6.3.16.1" as managed objects, for hosts that act
// as an agent: adds the default context, starts vacmViewSpinLock at the current time and
// registers the handler (with the end-of-set and cleanup phases).
int32_t snmp_vacm_init();
int32_t snmp_vacm_handler(snmpHandlerRequest* request);
// A row from the index part of an instance identifier (what follows the column): with
// `exact` the row it names, else the first row after it (from the first row when the
// index is short or null). Creation makes the row a Set names (status 0, created flag),
// or gives null with the error status (noCreation 11 for a malformed index, genErr 5).
snmpVacmContext* find_contextInstance(const snmpContainer* index, int exact);
snmpVacmGroup* find_groupInstance(const snmpContainer* index, int exact);
snmpVacmAccess* find_accessInstance(const snmpContainer* index, int exact);
snmpVacmView* find_viewInstance(const snmpContainer* index, int exact);
snmpVacmGroup* create_groupInstance(const snmpContainer* index, int32_t* error_status);
snmpVacmAccess* create_accessInstance(const snmpContainer* index, int32_t* error_status);
snmpVacmView* create_viewInstance(const snmpContainer* index, int32_t* error_status);
// Forgets the rows and spin lock values of the Set request in progress.
void snmp_vacm_reset_pending();
// Sweeps of the tables with status columns: mode 0 ages rows left unfinished (marked at
// one sweep, destroyed at the next), mode 1 removes rows that got no status.
void snmp_group_sweep(int mode);
void snmp_access_sweep(int mode);
void snmp_view_sweep(int mode);
// The aging sweep of the three tables; a host that acts as an agent calls it periodically.
void snmp_vacm_age();

}  // namespace gnxhost
