// The LDAP client of the base services (protocol versions 2 and 3).
//
// Names follow the published C LDAP API and live in namespace qbscore, apart
// from the system's own LDAP libraries.
#pragma once

#include <cstdint>
#include <sys/time.h>

#include "qbscore/lber.h"

namespace qbscore {

struct LDAP;
struct LDAPMessage;

// Extra data that travels with a request or a result. Functions take controls as an array of
// pointers ended by a null pointer.
struct LDAPControl {
  char* ldctl_oid;
  // Held by value, not through a pointer, so a control without a value is told by a null bv_val.
  berval ldctl_value;
  // Nonzero asks the server to refuse the operation if it can't honour the control; the refusal
  // arrives as code 12, LDAP_UNAVAILABLE_CRITICAL_EXTENSION. With zero, a server that doesn't know
  // the control ignores it.
  int32_t ldctl_iscritical;
};

// One key of a server-side sort. The order of the keys in the list matters: the second key decides
// only among entries that are equal on the first.
struct LDAPsortkey {
  char* attributeType;
  char* orderingRule;
  int32_t reverseOrder;
};

// The parts of a parsed LDAP URL. Release it with ldap_free_urldesc: the strings and the attribute
// array are separate pointers that a plain free of the struct would leave behind.
struct LDAPURLDesc {
  char* lud_scheme;
  char* lud_host;
  int32_t lud_port;
  char* lud_dn;
  char** lud_attrs;
  int32_t lud_scope;
  char* lud_filter;
  char* lud_string;
};

// One change to an attribute. The low bits of mod_op say what to do and bit 0x80 says which union
// member holds the values: a replace (2) with binary values has mod_op 0x82.
struct LDAPMod {
  int32_t mod_op;  // bit 0x80: the values are bervals
  char* mod_type;
  // Both members share one pointer's storage and nothing but mod_op tells them apart. Reading the
  // berval list as strings would take length fields for text.
  union {
    char** modv_strvals;
    berval** modv_bvals;
  } mod_vals;
};
// A flag, not an operation: set it with | and strip it with & ~LDAP_MOD_BVALUES before comparing
// the operation, so that 0x82 becomes 2.
inline constexpr int LDAP_MOD_BVALUES = 0x80;

struct LDAPVersion {
  int32_t sdk_version;
  int32_t protocol_version;
  int32_t SSL_version;
  int32_t security_level;
  // Room for 63 characters and the terminating zero.
  char build_level[64];
  int32_t reserved[3];
  const char* build_date;
  char padding[152 - 4 * 4 - 64 - 3 * 4 - sizeof(const char*)];
};

// As in the published API, the caller sets ldapai_info_version before the query so that both sides
// agree on the layout; the other fields are output.
struct LDAPAPIInfo {
  int32_t ldapai_info_version;
  int32_t ldapai_api_version;
  int32_t ldapai_protocol_version;
  char** ldapai_extensions;
  const char* ldapai_vendor_name;
  int32_t ldapai_vendor_version;
};

// Queried by name: the caller sets ldapaif_info_version and ldapaif_name, then reads
// ldapaif_version after the call.
struct LDAPAPIFeatureInfo {
  int32_t ldapaif_info_version;
  const char* ldapaif_name;
  int32_t ldapaif_version;
};

using LDAP_REBINDPROC_CALLBACK = int (*)(LDAP* ld, char** dnp, char** passwdp, int* authmethodp, int freeit);

// Result codes.
inline constexpr int LDAP_SUCCESS = 0;
inline constexpr int LDAP_OPERATIONS_ERROR = 1;
inline constexpr int LDAP_PROTOCOL_ERROR = 2;
inline constexpr int LDAP_SIZELIMIT_EXCEEDED = 4;
// Version 2 servers use this code to hand out referrals, where version 3 has LDAP_REFERRAL, so
// code that follows referrals has to know both.
inline constexpr int LDAP_PARTIAL_RESULTS = 9;
inline constexpr int LDAP_REFERRAL = 10;
inline constexpr int LDAP_UNAVAILABLE_CRITICAL_EXTENSION = 12;
// Not a failure: the server wants another round of the same SASL bind, with its challenge answered
// in the next request.
inline constexpr int LDAP_SASL_BIND_IN_PROGRESS = 14;
inline constexpr int LDAP_NO_SUCH_OBJECT = 32;
inline constexpr int LDAP_INVALID_CREDENTIALS = 49;
inline constexpr int LDAP_UNWILLING_TO_PERFORM = 53;
inline constexpr int LDAP_OTHER = 80;
// From here on the codes are set by the client side; those up to LDAP_OTHER at 80 belong to the
// protocol's own result messages.
inline constexpr int LDAP_SERVER_DOWN = 81;
inline constexpr int LDAP_LOCAL_ERROR = 82;
inline constexpr int LDAP_ENCODING_ERROR = 83;
inline constexpr int LDAP_DECODING_ERROR = 84;
inline constexpr int LDAP_TIMEOUT = 85;
inline constexpr int LDAP_AUTH_UNKNOWN = 86;
inline constexpr int LDAP_FILTER_ERROR = 87;
inline constexpr int LDAP_PARAM_ERROR = 89;
inline constexpr int LDAP_NO_MEMORY = 90;
inline constexpr int LDAP_CONNECT_ERROR = 91;
inline constexpr int LDAP_CONTROL_NOT_FOUND = 93;
inline constexpr int LDAP_URL_ERR_NOTLDAP = 96;
inline constexpr int LDAP_URL_ERR_BADSCOPE = 98;
inline constexpr int LDAP_URL_ERR_MEM = 99;
inline constexpr int LDAP_REFERRAL_LIMIT_EXCEEDED = 101;
inline constexpr int LDAP_SSL_ALREADY_INITIALIZED = 112;
inline constexpr int LDAP_SSL_INITIALIZE_FAILED = 113;
inline constexpr int LDAP_SSL_PARAM_ERROR = 115;
inline constexpr int LDAP_SSL_HANDSHAKE_FAILED = 116;
inline constexpr int LDAP_SSL_GET_CIPHER_FAILED = 117;
inline constexpr int LDAP_SSL_NOT_AVAILABLE = 118;
inline constexpr int LDAP_SSL_KEYRING_NOT_FOUND = 119;
inline constexpr int LDAP_SSL_PASSWORD_NOT_SPECIFIED = 120;
// Highest code in this list. The server locator returns further codes, 133 to 137, that are
// defined inside locate/dns_locate.cpp, so a new code here must stay clear of that range.
inline constexpr int LDAP_MUTEX_ERROR = 129;

// Message tags.
inline constexpr int LDAP_RES_BIND = 0x61;
// The tags are BER application tags with the constructed bit: 0x60 plus the protocol's operation
// number. Search entry is operation 4, so 0x64; a search reference is 19 (0x13), so 0x73.
inline constexpr int LDAP_RES_SEARCH_ENTRY = 0x64;
inline constexpr int LDAP_RES_SEARCH_RESULT = 0x65;
inline constexpr int LDAP_RES_SEARCH_REFERENCE = 0x73;
inline constexpr int LDAP_RES_EXTENDED = 0x78;
// Not a tag but a wildcard, which can't clash with a real tag because those are positive.
inline constexpr int LDAP_RES_ANY = -1;

// The scopes carry the numbers of the protocol itself, so they can't be renumbered without
// changing what a server understands.
inline constexpr int LDAP_SCOPE_BASE = 0;
inline constexpr int LDAP_SCOPE_ONELEVEL = 1;
inline constexpr int LDAP_SCOPE_SUBTREE = 2;

// The methods are the BER context tags of the bind request's credentials: choice 0, primitive, is
// 0x80; choice 3, constructed, is 0x80 | 0x20 | 3 = 0xA3.
inline constexpr int LDAP_AUTH_SIMPLE = 0x80;
inline constexpr int LDAP_AUTH_SASL = 0xA3;

// The server locator writes 389 and 636 as plain numbers for its own defaults, so a change here
// doesn't reach it.
inline constexpr int LDAP_PORT = 389;
inline constexpr int LDAPS_PORT = 636;

// Options.
inline constexpr int LDAP_OPT_SIZELIMIT = 0;
inline constexpr int LDAP_OPT_TIMELIMIT = 1;
inline constexpr int LDAP_OPT_REFERRALS = 2;
inline constexpr int LDAP_OPT_DEREF = 3;
inline constexpr int LDAP_OPT_RESTART = 4;
inline constexpr int LDAP_OPT_REFHOPLIMIT = 5;
inline constexpr int LDAP_OPT_DEBUG = 6;
inline constexpr int LDAP_OPT_SSL_CIPHER = 7;
inline constexpr int LDAP_OPT_SSL_TIMEOUT = 8;
inline constexpr int LDAP_OPT_REBIND_FN = 9;
inline constexpr int LDAP_OPT_SSL = 10;
inline constexpr int LDAP_OPT_NOT_SSL = 11;
inline constexpr int LDAP_OPT_PROTOCOL_VERSION = 17;
inline constexpr int LDAP_OPT_SERVER_CONTROLS = 18;
inline constexpr int LDAP_OPT_CLIENT_CONTROLS = 19;
inline constexpr int LDAP_OPT_API_INFO = 20;
inline constexpr int LDAP_OPT_API_FEATURE_INFO = 21;
inline constexpr int LDAP_OPT_HOST_NAME = 48;
inline constexpr int LDAP_OPT_ERROR_NUMBER = 49;
inline constexpr int LDAP_OPT_ERROR_STRING = 50;
inline constexpr int LDAP_OPT_EXT_ERROR = 51;
inline constexpr int LDAP_OPT_FLAG52 = 52;
inline constexpr int LDAP_OPT_REFHOPLIMIT2 = 53;
inline constexpr int LDAP_OPT_PLUGIN_LEVEL = 54;
inline constexpr int LDAP_OPT_PLUGIN_STATUS = 55;
inline constexpr int LDAP_OPT_SSL_SESSION_INFO = 56;
inline constexpr int LDAP_OPT_SSL_SESSION_INFO2 = 57;
inline constexpr int LDAP_OPT_SSL_ENV_INFO = 64;
inline constexpr int LDAP_OPT_SSL_CONNECTED = 69;
inline constexpr int LDAP_OPT_UTF8_IO = 224;

// Sorting uses one identifier for the request and another for the answer (473 and 474), so look
// for the second one among the response controls.
inline constexpr const char* LDAP_CONTROL_SORTREQUEST = "1.2.840.113556.1.4.473";
inline constexpr const char* LDAP_CONTROL_SORTRESPONSE = "1.2.840.113556.1.4.474";
// Paged results use this same identifier in both directions; the message it arrives in tells a
// request from a response.
inline constexpr const char* LDAP_CONTROL_PAGEDRESULTS = "1.2.840.113556.1.4.319";
inline constexpr const char* LDAP_CONTROL_PERSISTENTSEARCH = "2.16.840.1.113730.3.4.3";
// Comes back attached to entries sent by a persistent search, when the request asked for it
// through return_echg_ctls.
inline constexpr const char* LDAP_CONTROL_ENTRYCHANGE = "2.16.840.1.113730.3.4.7";
inline constexpr const char* LDAP_CONTROL_PROXYAUTH = "2.16.840.1.113730.3.4.18";

// Result codes and texts.
const char* ldap_err2string(int code);
const char* ldap_pwdpolicy_err2string(int code);
void ldap_perror(LDAP* ld, const char* prefix);
int ldap_result2error(LDAP* ld, LDAPMessage* res, int freeit);
int ldap_last_result(LDAP* ld);
int ldap_last_result_texts(LDAP* ld, char** matched, char** error);
int ldap_set_last_result(LDAP* ld, int code, const char* matched, const char* error);
int ldap_last_ext_error(LDAP* ld);

// Handles and options.
LDAP* ldap_init(const char* host, int port);
LDAP* ldap_open(const char* host, int port);
// The value is untyped: the option number alone decides what the pointer must point to, and the
// compiler can't catch a mismatch.
int ldap_set_option(LDAP* ld, int option, const void* value);
int ldap_get_option(LDAP* ld, int option, void* out);
int ldap_get_version_info(LDAPVersion* version);
const char* ldap_get_lib_build_name();
// Returns nothing, so the outcome has to be read from status before the handle is used.
void ldap_lock_handle(LDAP* ld, int* status);
void ldap_unlock_handle(LDAP* ld);

// Results.
int ldap_result(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result);
int ldap_msgfree(LDAPMessage* msg);
int ldap_msgtype(const LDAPMessage* msg);
int ldap_msgid(const LDAPMessage* msg);
int ldap_msgdelete(LDAP* ld, int msgid);
LDAPMessage* ldap_first_message(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_message(LDAP* ld, LDAPMessage* msg);
int ldap_count_messages(LDAP* ld, LDAPMessage* chain);
int ldap_parse_result(LDAP* ld, LDAPMessage* res, int* errcode, char** matched, char** errmsg, char*** referrals,
                      LDAPControl*** serverctrls, int freeit);
int ldap_parse_sasl_bind_result(LDAP* ld, LDAPMessage* res, berval** servercreds, int freeit);
int ldap_parse_extended_result(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit);

// Binding.
int ldap_simple_bind(LDAP* ld, const char* dn, const char* passwd);
int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd);
int ldap_bind(LDAP* ld, const char* dn, const char* cred, int method);
int ldap_bind_s(LDAP* ld, const char* dn, const char* cred, int method);
// Returns a result code and hands the message id out through msgidp, whereas ldap_simple_bind
// returns the message id itself. Don't test the two returns in the same way.
int ldap_sasl_bind(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** serverctrls,
                   LDAPControl** clientctrls, int* msgidp);
int ldap_sasl_bind_s(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** serverctrls,
                     LDAPControl** clientctrls, berval** servercredp);
int ldap_set_rebind_proc(LDAP* ld, LDAP_REBINDPROC_CALLBACK proc);
int ldap_unbind(LDAP* ld);
int ldap_unbind_s(LDAP* ld);
int ldap_unbind_ext(LDAP* ld, LDAPControl** serverctrls, LDAPControl** clientctrls);

// Searching.
int ldap_search(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly);
int ldap_search_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly, LDAPMessage** res);
int ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   struct timeval* timeout, LDAPMessage** res);
int ldap_search_ext(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                    int* msgidp);
int ldap_search_ext_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                      LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                      LDAPMessage** res);
int put_filter(BerElement* ber, const char* filter, int translated);

// Entries, references and values.
LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry);
int ldap_count_entries(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_first_reference(LDAP* ld, LDAPMessage* chain);
LDAPMessage* ldap_next_reference(LDAP* ld, LDAPMessage* ref);
int ldap_count_references(LDAP* ld, LDAPMessage* chain);
int ldap_parse_reference_np(LDAP* ld, LDAPMessage* ref, char*** referrals, LDAPControl*** serverctrls, int freeit);
int ldap_get_entry_controls_np(LDAP* ld, LDAPMessage* entry, LDAPControl*** serverctrls);
char** ldap_get_values(LDAP* ld, LDAPMessage* entry, const char* type);
berval** ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* type);
int ldap_count_values(char** values);
int ldap_count_values_len(berval** values);
void ldap_value_free(char** values);
// Pairs with ldap_get_values_len, as ldap_value_free pairs with ldap_get_values. The element types
// differ, so the two free functions can't be swapped.
void ldap_value_free_len(berval** values);
void ldap_memfree(void* p);
void ldap_mods_free(LDAPMod** mods, int freemods);

// Distinguished names.
char* ldap_get_dn(LDAP* ld, LDAPMessage* entry);
char* ldap_dn2ufn(const char* dn);
char** ldap_explode_dn(const char* dn, int notypes);
char** ldap_explode_rdn(const char* rdn, int notypes);
char** ldap_explode_dns(const char* name);
char* ldap_normalize_dn(const char* dn);
int ldap_dn_equal(const char* a, const char* b);

// Controls.
int ldap_copy_controls(LDAPControl*** out, LDAPControl** list);
void ldap_control_free(LDAPControl* ctrl);
void ldap_controls_free(LDAPControl** list);
int ldap_alloc_control(LDAPControl** out);
int ldap_get_response_controls(LDAP* ld, LDAPControl*** out);
int ldap_create_sort_keylist(LDAPsortkey*** out, const char* text);
void ldap_free_sort_keylist(LDAPsortkey** list);
int ldap_create_sort_control(LDAP* ld, LDAPsortkey** keys, char critical, LDAPControl** out);
int ldap_parse_sort_control(LDAP* ld, LDAPControl** ctrls, unsigned long* result, char** attribute);
// Paging is a loop: the first request carries no cookie, later ones carry the cookie parsed from
// the previous response, and an empty cookie in a response means that was the last page.
int ldap_create_page_control(LDAP* ld, unsigned int pagesize, const berval* cookie, char critical, LDAPControl** out);
int ldap_parse_page_control(LDAP* ld, LDAPControl** ctrls, unsigned int* estimate, berval** cookie);
int ldap_create_persistentsearch_control(LDAP* ld, int changetypes, int changesonly, int return_echg_ctls,
                                         char critical, LDAPControl** out);
// Read changenumber only when hasnum was set, since a server may leave the number out.
int ldap_parse_entrychange_control(LDAP* ld, LDAPControl** ctrls, int* changetype, char** prevdn, int* hasnum,
                                   long* changenumber);
int make_proxied_authz_control(LDAP* ld, const char* identity, int critical, LDAPControl** out);
int add_proxied_authz_control(char** text, const char* identity, LDAPControl*** list);
int proxied_authz_identity(char** text, const char* identity);
LDAPControl* ldap_create_chaining_audit_control(char** list, const char* text, int critical);
LDAPControl* ldap_create_group_control_from_list(char** list, int normalized);
LDAPControl* ldap_create_group_control(const berval* value);
berval* ldap_create_group_eval_request(const char* dn, char** list);
berval* ldap_create_account_status_request(const char* dn);
berval* make_empty_request_value();
int make_private_control_a(LDAP* ld, LDAPControl** out);
int make_private_control_b(LDAP* ld, LDAPControl** out);
int ldap_parse_pwdpolicy_response(LDAPControl** ctrls, int* warning, int* value, int* error);
int put_ctrls_into_ber(BerElement* ber, LDAPControl** list);
int get_ctrls_from_ber(BerElement* ber, LDAPControl*** out);

// Extended operations and abandon.
int ldap_extended_operation(LDAP* ld, const char* oid, const berval* value, LDAPControl** serverctrls,
                            LDAPControl** clientctrls, int* msgidp);
int ldap_extended_operation_s(LDAP* ld, const char* oid, const berval* value, LDAPControl** serverctrls,
                              LDAPControl** clientctrls, char** retoid, berval** retdata);
int ldap_abandon(LDAP* ld, int msgid);
int ldap_abandon_ext(LDAP* ld, int msgid, LDAPControl** serverctrls, LDAPControl** clientctrls);

// URLs.
int ldap_is_ldap_url(const char* url);
int ldap_url_parse(const char* url, LDAPURLDesc** out);
int ldap_url_parse_internal(const char* url, LDAPURLDesc** out);
void ldap_free_urldesc(LDAPURLDesc* desc);

// SSL through the security toolkit.
int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason);
int ldap_ssl_environment_init(const char* keyring, const char* password, int timeout, int* reason);
LDAP* ldap_ssl_init(const char* host, int port, const char* label);
int ldap_ssl_set_fips_mode_np(int on);
int ldap_ssl_start(LDAP* ld, const char* keyring, const char* password, const char* label);

// Debug output.
int ldap_set_debug_file(const char* name);

}  // namespace qbscore

namespace qbscore {

// Server location through DNS and the server cache file.
struct LDAPLocateRequest {
  // A zeroed request is valid: null pointers select defaults and 0 is the first choice of source
  // and transport. The locator keeps no pointer into the request after it returns.
  int32_t source;  // 0 cache then DNS, 1 cache only, 2 DNS only
  const char* cache_file;
  void* reserved1;
  // When null, the locator tries "ldap" and then "_ldap".
  const char* service_key;
  // Appended to the service key with a dot, in DNS queries and in the match against the cache file
  // alike.
  const char* enetwork_domain;
  // Null-terminated list. When null or empty, the name servers come from /etc/resolv.conf; without
  // "#port" the port is 53.
  const char* const* name_servers;  // "address" or "address#port"
  // Null-terminated list, searched in order. When null or empty, the domains come from
  // /etc/resolv.conf.
  const char* const* dns_domains;
  int32_t transport;  // 0 UDP then TCP, 1 UDP only, 2 TCP only
  // Seconds for each single wait on a socket, not for the whole call. Zero or less waits without a
  // limit; a null request gets 10.
  int32_t timeout;
  const char* suffix_filter;
  // When null, the locator tries "tcp" and then "_tcp", paired with the matching service key if
  // that is null too.
  const char* protocol_key;
  void* reserved2;
};

// Node of a doubly linked list. The node and each of its strings are separate allocations,
// released together by ldap_server_free_list.
struct LDAPServerEntry {
  char* host;
  uint16_t port;
  // This and the other texts except host are null when nothing is known, so check before printing.
  char* suffix;
  char* service;
  char* domain;
  // From DNS: 1 for a master, 2 for a replica, 0 when the server's texts don't say.
  int32_t replica;
  // From DNS: 1 for an ldap URL, 2 for an ldaps URL, 0 when no service text was found.
  int32_t sec_flag;
  // Lower numbers come first in the list. Weight matters only among equal priorities.
  uint16_t priority;
  uint16_t weight;
  char* vendor;
  char* info;
  LDAPServerEntry* prev;
  LDAPServerEntry* next;
};

// A nonzero return doesn't prove that the list is empty: code 134 (truncated reply) comes with a
// list the caller must free. On other errors *list is null.
int ldap_server_locate(const LDAPLocateRequest* request, LDAPServerEntry** list);
void ldap_server_free_list(LDAPServerEntry* list);
// The ttl is in seconds from now; 0 writes a file that doesn't expire.
int ldap_server_cache_save(const char* path, unsigned long ttl, const LDAPServerEntry* list);

}  // namespace qbscore
