// The user-based security model: users and their keys, message authentication, privacy
// and timeliness.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_address.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_registry.h"

namespace gnxhost {

enum : uint32_t { SNMP_AUTH_NONE = 1, SNMP_AUTH_HMAC_MD5 = 2, SNMP_AUTH_HMAC_SHA = 3 };
enum : uint32_t { SNMP_PRIV_NONE = 1, SNMP_PRIV_DES = 2 };

struct snmpUsmUserConfig {
  uint32_t engine_id_length;
  const uint8_t* engine_id;
  uint32_t user_name_length;
  const uint8_t* user_name;
  uint32_t auth_password_length;
  const uint8_t* auth_password;
  uint32_t priv_password_length;
  const uint8_t* priv_password;
  uint8_t auth_key_localized;
  uint8_t priv_key_localized;
  uint8_t auth_key[20];
  uint8_t priv_key[20];
  const char* auth_protocol;  // dotted identifier, null for none
  const char* priv_protocol;
  uint32_t storage_type;
  uint32_t row_status;
};

// Key flag bits of a user row.
enum : uint8_t {
  SNMP_USM_AUTH_KEY_LOCALIZED = 0x01,
  SNMP_USM_PRIV_KEY_LOCALIZED = 0x02,
  SNMP_USM_AUTH_KEY_CHANGED = 0x04,
  SNMP_USM_PRIV_KEY_CHANGED = 0x08,
};

struct snmpUsmUser {
  snmpOctets engine_id;
  snmpOctets user_name;
  uint8_t key_flags;
  uint8_t set_flags;
  uint32_t auth_protocol;
  uint32_t priv_protocol;
  uint8_t keys[40];  // authentication key, then privacy key
  uint8_t user_public[32];
  uint8_t user_public_length;
  uint32_t storage_type;
  uint32_t row_status;
  uint32_t requested_row_status;
};

int32_t snmp_usm_add_user(const snmpUsmUserConfig* config);
snmpUsmUser* snmp_usm_lookup_user(const uint8_t* engine_id, uint32_t engine_id_length,
                                  const uint8_t* user_name, uint32_t user_name_length);
int32_t snmp_usm_delete_user(const uint8_t* engine_id, uint32_t engine_id_length,
                             const uint8_t* user_name, uint32_t user_name_length);
int32_t snmp_usm_delete_all_users();

int32_t snmp_usm_password_to_key(uint32_t protocol, const uint8_t* password, uint32_t length,
                                 uint8_t* out, uint8_t out_size);
int32_t snmp_usm_localize_key(uint32_t protocol, const uint8_t* key, uint32_t key_length,
                              const uint8_t* engine_id, uint32_t engine_id_length, uint8_t* out,
                              uint32_t out_size);
int32_t snmp_usm_keychange(uint32_t protocol, const uint8_t* old_key, uint32_t old_key_length,
                           uint8_t* out, uint32_t out_size, const uint8_t* keychange,
                           uint32_t keychange_length);
int32_t snmp_usm_make_keychange(uint32_t protocol, const uint8_t* old_key, uint32_t old_key_length,
                                const uint8_t* new_key, uint32_t new_key_length, uint8_t* out,
                                uint32_t out_size);
// HMAC-MD5 or HMAC-SHA-1 of a message (the whole digest; the first 12 octets travel).
int32_t snmp_usm_hmac(uint32_t protocol, const uint8_t* key, uint32_t key_length,
                      const uint8_t* data, uint32_t length, uint8_t out[20]);

int32_t snmp_usm_process_incoming(const snmpTDomainAddress* source, uint8_t* buffer,
                                  uint32_t length, snmpMessage* header, uint32_t auth_position);
int32_t snmp_usm_process_outgoing(snmpMessage* header, uint8_t* buffer, uint32_t length,
                                  uint32_t auth_position);

// Privacy of scoped PDUs, used by the coder. Decrypt checks the length and returns 0 or -70.
int32_t snmp_usm_privacy_key(const snmpMessage* header, const snmpUsmUser* user, uint8_t key[20]);
int32_t snmp_usm_decrypt(const uint8_t key[20], const uint8_t salt[8], uint8_t* data,
                         uint32_t length);
void snmp_usm_encrypt(const uint8_t key[20], uint8_t salt_out[8], uint8_t* data, uint32_t length);

// The security result of the message being processed (-14 when none yet).
int32_t snmp_usm_last_result();
void snmp_usm_set_last_result(int32_t rc);
// The privacy key that decrypted the request being answered, if any.
// Only for a message to the same engine and user as the request.
bool snmp_usm_cached_privacy_key(const snmpMessage* header, uint8_t key[20]);
void snmp_usm_cache_privacy_key(const snmpMessage* header, const uint8_t key[20]);
// Forgets the keys of the last request.
void snmp_usm_clear_cache();

// usmStats counters 1 to 6.
uint32_t snmp_usm_stat(uint32_t number);
void snmp_usm_count(int32_t security_result);
void snmp_usm_reset_stats();

// The usmUser group "1.3.6.1.6.3.15.1.2" as managed objects, for hosts that act as an
// agent: starts usmUserSpinLock at the current time and registers the handler (with the
// end-of-set and cleanup phases).
int32_t snmp_usm_register_user_table();
int32_t snmp_usm_user_table_handler(snmpHandlerRequest* request);
// Rows from the index part of an instance identifier, as the access-control tables give
// them (see find_groupInstance in snmp_vacm.h).
snmpUsmUser* find_userInstance(const snmpContainer* index, int exact);
// Rows left unfinished are marked at one call and destroyed at the next.
void snmp_usm_age_users();

// The usmStats counters "1.3.6.1.6.3.15.1.1", read-only; registering zeroes them.
int32_t snmp_usm_stats_handler(snmpHandlerRequest* request);
int32_t snmp_usm_register_stats();
// Registers usmStats and then usmUser: the usmUser result when it is not 0, else the
// usmStats one.
int32_t snmp_usm_init_mib();

// Writes the table (index, flags and protocols, never keys) to the step trace, which has
// no output; the last dump's text stays readable for diagnosis.
void snmp_usm_dump_users();
const char* snmp_usm_last_dump_text();
// "engineID: ..." and "userName: ..." of a row on the print output.
void snmp_usm_print_user(const snmpUsmUser* row);

}  // namespace gnxhost
