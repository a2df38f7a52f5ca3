// The rows that notification generation reads: target addresses and their parameters,
// notification entries, and the community table that gives an SNMPv1 or SNMPv2c target
// its community.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_registry.h"
#include "gnxhost/snmp_values.h"

namespace gnxhost {

struct snmpPdu;

enum : uint32_t { SNMP_NOTIFY_TRAP = 1, SNMP_NOTIFY_INFORM = 2 };

struct snmpTargetAddr {
  snmpOctets name;
  snmpTDomainAddress address;
  uint32_t timeout;  // hundredths of a second
  uint32_t retry_count;
  snmpOctets tag_list;
  snmpOctets params;
  uint32_t storage_type;
  int32_t row_status;
  uint32_t mms;
  // The length of the last TAddress written (6 or 12), or 22 for a UDP row added from a
  // definition; 0 for other rows added from a definition.
  uint32_t taddress_length;
  // snmpTargetAddrTMask: as a TAddress of the row's domain (6 octets, IPv4 and port), or
  // from a definition of a UDP row 22 octets (family word, 16 address octets, port);
  // tmask_length 0 when the row has none.
  uint8_t tmask[22];
  uint32_t tmask_length;
  uint8_t requested_status;
  // 1 created, 2 eset done, 4 commit done, 8 undo done in the Set request in progress;
  // 16 TDomain, 32 TAddress, 64 Params present; 128 aging mark.
  uint8_t row_flags;
};

struct snmpTargetParams {
  snmpOctets name;
  uint32_t mp_model;  // 0 SNMPv1, 1 SNMPv2c, 3 SNMPv3
  uint32_t security_model;
  snmpOctets security_name;
  uint32_t security_level;
  uint32_t storage_type;
  int32_t row_status;
  uint8_t requested_status;
  // 1, 2, 4, 8 as an address row's; 16 MPModel, 32 SecurityModel, 64 SecurityName and
  // 128 SecurityLevel present.
  uint8_t row_flags;
  uint8_t aging_flags;  // 128: aging mark
};

struct snmpNotifyEntry {
  snmpOctets name;
  snmpOctets tag;
  uint32_t type;
  uint32_t storage_type;
  int32_t row_status;
  uint8_t requested_status;
  // 1 created, 2 eset done, 4 commit done, 8 undo done in the Set request in progress;
  // 16 tag present; 32 aging mark.
  uint8_t row_flags;
};

struct snmpCommunityRow {
  snmpOctets index;
  snmpOctets name;
  snmpOctets security_name;
  snmpOctets context_engine_id;
  snmpOctets context_name;
  snmpOctets transport_tag;
  uint32_t storage_type;
  int32_t row_status;
  uint8_t requested_status;  // the last value written to snmpCommunityStatus
  // 1 created, 2 eset done, 4 commit done, 8 undo done in the Set request in progress;
  // 16 community name and 32 security name set; 128 aging mark.
  uint8_t row_flags;
};

// Definitions handed to the add operations (the octets are copied).
struct snmpTargetAddrConfig {
  uint32_t name_length;
  const uint8_t* name;
  const snmpTDomainAddress* address;
  uint32_t timeout;
  uint32_t retry_count;
  uint32_t tag_list_length;
  const uint8_t* tag_list;
  uint32_t params_length;
  const uint8_t* params;
  uint32_t storage_type;
  int32_t row_status;
  uint32_t mms;
  const snmpTDomainAddress* tmask;  // the mask of a UDP row, in the address's domain, or null
};

struct snmpTargetParamsConfig {
  uint32_t name_length;
  const uint8_t* name;
  uint32_t mp_model;
  uint32_t security_model;
  uint32_t security_name_length;
  const uint8_t* security_name;
  uint32_t security_level;
  uint32_t storage_type;
  int32_t row_status;
};

struct snmpNotifyConfig {
  uint32_t name_length;
  const uint8_t* name;
  uint32_t tag_length;
  const uint8_t* tag;
  uint32_t type;
  uint32_t storage_type;
  int32_t row_status;
};

struct snmpCommunityConfig {
  uint32_t index_length;
  const uint8_t* index;
  uint32_t name_length;
  const uint8_t* name;
  uint32_t security_name_length;
  const uint8_t* security_name;
  uint32_t context_engine_id_length;
  const uint8_t* context_engine_id;
  uint32_t context_name_length;
  const uint8_t* context_name;
  uint32_t transport_tag_length;
  const uint8_t* transport_tag;
  uint32_t storage_type;
  int32_t row_status;
};

struct snmpMessage;

// Each list is ordered by its name as an implied index (octet by octet, a shorter name
// before a longer one that starts with it) and holds each name once. The add operations
// give 0, SNMP_RC_NULL_PTR, SNMP_RC_INCORRECT_LENGTH, SNMP_RC_DUPLICATE or
// SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_taddr_add(const snmpTargetAddrConfig* config);
// The row operations of both tables as the access-control tables give them (see
// snmp_vacm.h): new (null when refused, the code then in snmp_target_table_error), free,
// insert, find with the row before the key, remove, remove by definition and first.
// Both lists are in the order of an implied name: octet by octet, a prefix first.
snmpTargetAddr* snmp_taddr_new(const snmpTargetAddrConfig* config);
void snmp_taddr_free(snmpTargetAddr* row);
int32_t snmp_taddr_insert(snmpTargetAddr* row);
int32_t snmp_taddr_find(const snmpTargetAddr* key, snmpTargetAddr** match,
                        snmpTargetAddr** preceding);
int32_t snmp_taddr_remove(const snmpTargetAddr* key);
void snmp_taddr_remove_config(const snmpTargetAddrConfig* config);
snmpTargetAddr* snmp_taddr_first();
// A definition's name as "addrName: name" and "paramsName: name" on the print output.
void snmp_taddr_print_name(const snmpTargetAddrConfig* config);
void snmp_tparams_print_name(const snmpTargetParamsConfig* config);
snmpTargetAddr* snmp_taddr_lookup(uint32_t length, const uint8_t* name);
// The next address row after the one named (from the first without a name) whose tag
// list holds the tag as a whole word; null at the end or when the name names no row.
snmpTargetAddr* snmp_taddr_next_by_tag(const snmpOctets* after, uint32_t tag_length,
                                       const uint8_t* tag);
int32_t snmp_taddr_clear();

int32_t snmp_tparams_add(const snmpTargetParamsConfig* config);
snmpTargetParams* snmp_tparams_new(const snmpTargetParamsConfig* config);
void snmp_tparams_free(snmpTargetParams* row);
int32_t snmp_tparams_insert(snmpTargetParams* row);
int32_t snmp_tparams_find(const snmpTargetParams* key, snmpTargetParams** match,
                          snmpTargetParams** preceding);
int32_t snmp_tparams_remove(const snmpTargetParams* key);
void snmp_tparams_remove_config(const snmpTargetParamsConfig* config);
snmpTargetParams* snmp_tparams_first();
// The code the last refused definition of a table left (0 before any): 1 snmpTargetAddrTable,
// 2 snmpTargetParamsTable.
int32_t snmp_target_table_error(uint32_t table);
snmpTargetParams* snmp_tparams_lookup(uint32_t length, const uint8_t* name);
int32_t snmp_tparams_clear();

// A notify row: the name 1 to 32 octets, a tag of at most 255 octets, type trap (an
// inform row is refused with SNMP_RC_NOK). A refused definition also leaves its code in
// the table's last-error word (snmp_notify_table_error, snmp_notify_tables.h).
int32_t snmp_notify_add(const snmpNotifyConfig* config);
// The rows in table order: the first, then the one after a row (null at the end).
const snmpNotifyEntry* snmp_notify_next(const snmpNotifyEntry* after);
int32_t snmp_notify_clear();

// Adds a community row (ready, the names set); 0, SNMP_RC_NULL_PTR, SNMP_RC_INCORRECT_LENGTH
// (an index or security name outside 1 to 32 octets, a name of 256 octets or more),
// SNMP_RC_DUPLICATE or SNMP_RC_OUT_OF_MEMORY.
int32_t snmp_community_add(const snmpCommunityConfig* config);
snmpCommunityRow* snmp_community_find(uint32_t length, const uint8_t* index);
int32_t snmp_community_remove(uint32_t length, const uint8_t* index);
int32_t snmp_community_delete_all();
// The community for a notification to the PDU's target: the first active row with the
// PDU's security name, context engine id and context name whose transport tag is empty
// or carried by an active address row of the target's address and port. 0 and the
// PDU's community set, or SNMP_RC_NOT_FOUND.
int32_t snmp_community_for_target(snmpPdu* pdu);
// The security name, context engine id and context name under which a community message
// from `source` is authorised: the first active row with the message's community whose
// transport tag is empty or carried by an active address row that matches the source
// (under the row's TMask; an IPv4-mapped IPv6 source counts as IPv4). 0 and the message
// filled in (a non-zero MMS of the address row becomes its maximum size);
// SNMP_RC_NOT_AUTHENTICATED when no row matches; for a request, SNMP_RC_MPD_UNKNOWN_PDU_HANDLER
// when the context engine id is not ours and SNMP_RC_APPL_UNKNOWN_CONTEXT when the context
// is unknown; SNMP_RC_NOK for a PDU type outside SNMP's.
int32_t snmp_community_to_security(const snmpTDomainAddress* source, snmpMessage* message);
// The community subtree "1.3.6.1.6.3.18.1" (snmpCommunityTable and the TMask and MMS
// columns of snmpTargetAddrExtTable) as managed objects, with the end-of-set and cleanup
// phases.
int32_t snmp_community_init_mib();
int32_t snmp_community_handler(snmpHandlerRequest* request);
snmpCommunityRow* find_communityInstance(const snmpContainer* index, int exact);
snmpCommunityRow* create_communityInstance(const snmpContainer* index, int32_t* error_status);
// Rows left unfinished are marked at one call and destroyed at the next.
void snmp_community_age();
// The table as text on the print output; community names are shown masked.
void snmp_community_dump();
// A definition's index as "communityIndex: index" on the print output.
void snmp_community_print_index(const snmpCommunityConfig* config);

// snmpTargetObjects counters: 4 snmpUnavailableContexts, 5 snmpUnknownContexts.
enum : uint32_t { SNMP_UNAVAILABLE_CONTEXTS = 4, SNMP_UNKNOWN_CONTEXTS = 5 };
void snmp_target_increment(uint32_t counter);
uint32_t snmp_target_counter(uint32_t counter);
void snmp_target_reset_counters();

// The target subtree "1.3.6.1.6.3.12.1" as managed objects, for hosts that act as an
// agent: starts snmpTargetSpinLock at the current time, zeroes the counters and
// registers the handler (with the end-of-set and cleanup phases).
int32_t snmp_target_init();
int32_t snmp_target_handler(snmpHandlerRequest* request);
// Rows from the index part of an instance identifier, as the access-control tables give
// them (see find_groupInstance in snmp_vacm.h).
snmpTargetAddr* find_addrInstance(const snmpContainer* index, int exact);
snmpTargetParams* find_paramsInstance(const snmpContainer* index, int exact);
snmpTargetAddr* create_addrInstance(const snmpContainer* index, int32_t* error_status);
snmpTargetParams* create_paramsInstance(const snmpContainer* index, int32_t* error_status);
// Rows left unfinished are marked at one call and destroyed at the next.
void snmp_target_age();
// Forgets the set request in progress: the spin lock's saved value and both tables'
// pending rows.
void snmp_target_reset_pending();
// The address table's set phases for the snmpTargetAddrExtTable columns, which the
// community handler writes in address rows: the row entered in the address table's
// pending rows (resourceUnavailable when full), and its eset, commit and undo.
int32_t snmp_taddr_save_pending(snmpTargetAddr* row, snmpHandlerRequest* request);
int32_t snmp_taddr_eset(snmpHandlerRequest* request, snmpTargetAddr* row);
int32_t snmp_taddr_commit(snmpHandlerRequest* request, snmpTargetAddr* row);
int32_t snmp_taddr_undo(snmpHandlerRequest* request, snmpTargetAddr* row);
int32_t snmp_taddr_undo_removed(snmpHandlerRequest* request);
void snmp_taddr_reset_pending();
// Mode 1 removes rows still without a status; mode 0 ages unfinished rows.
void snmp_taddr_sweep(int mode);
void snmp_tparams_sweep(int mode);
// Both tables as text on the print output.
void snmp_target_dump();

}  // namespace gnxhost
