// Result codes, their texts, and the handle's last result.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client_internal.h"

namespace qbscore {

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kResultTexts[] = {
    {0, "Success"}, {1, "Operations error"}, {2, "Protocol error"}, {3, "Timelimit exceeded"},
    {4, "Sizelimit exceeded"}, {5, "Compare false"}, {6, "Compare true"},
    {7, "Strong authentication not supported"}, {8, "Strong authentication required"},
    {9, "Partial results and referral received"}, {10, "Referral returned"},
    {11, "Administration limit exceeded"}, {12, "Critical extension not supported"},
    {13, "Confidentiality is required"}, {14, "SASL Bind in progress"}, {16, "No such attribute"},
    {17, "Undefined attribute type"}, {18, "Inappropriate matching"}, {19, "Constraint violation"},
    {20, "Type or value exists"}, {21, "Invalid syntax"}, {32, "No such object"}, {33, "Alias problem"},
    {34, "Invalid DN syntax"}, {35, "Object is a leaf"}, {36, "Alias dereferencing problem"},
    {48, "Inappropriate authentication"}, {49, "Invalid credentials"}, {50, "Insufficient access"},
    {51, "DSA is busy"}, {52, "DSA is unavailable"}, {53, "DSA is unwilling to perform"}, {54, "Loop detected"},
    {64, "Naming violation"}, {65, "Object class violation"}, {66, "Operation not allowed on nonleaf"},
    {67, "Operation not allowed on RDN"}, {68, "Already exists"}, {69, "Cannot modify object class"},
    {70, "Results too large"}, {71, "Affects multiple DSAS"}, {80, "Unknown error"},
    {81, "Can't contact LDAP server"}, {82, "Local error"}, {83, "Encoding error"}, {84, "Decoding error"},
    {85, "Timed out"}, {86, "Unknown authentication method"}, {87, "Bad search filter"},
    {88, "User cancelled operation"}, {89, "Bad parameter to an ldap routine"}, {90, "Out of memory"},
    {91, "Connection error"}, {92, "Not Supported"}, {93, "Control not found"}, {94, "No results returned"},
    {95, "More result to return"}, {96, "URL doesn't begin with ldap://"}, {97, "URL has no DN (required)"},
    {98, "URL scope string is invalid"}, {99, "can't allocate memory space"}, {100, "Client loop"},
    {101, "Referral limit exceeded"},
    {112, "ldap_ssl_client_init successfully called previously in this process."},
    {113, "SSL initialization call failed"},
    {114, "Call ldap_ssl_client_init before attempting to use an ssl connection"},
    {115, "An invalid ssl parameter was previously specified."}, {116, "Failed to connect to ssl server."},
    {117, "Failed to identify the maximum SSL encryption level for this host."},
    {118, "The SSL library cannot be loaded."}, {119, "SSL Keyring file not found"},
    {120, "SSL password not specified"}, {128, "No explicit owner found"}, {129, "Could not obtain lock"},
    {133, "LDAP servers found"}, {134, "Truncated DNS results"}, {135, "Invalid DNS data"},
    {136, "Can't resolve system domain or nameserver"}, {137, "DNS Configuration file error"},
    {160, "Output buffer overflow"}, {161, "Input buffer truncated"}, {162, "Unusable input character"},
    {163, "No codeset point to map to"}, {176, "NT Registry file not found"}, {177, "Cannot open NT Registry"},
    {178, "Cannot find NT Registry entry"}, {192, "Plugin configuration file not opened"},
    {193, "Plugin library not loaded"}, {194, "Plugin function not resolved"},
    {195, "Plugin library not initialized"}, {196, "Plugin function could not bind"},
    {208, "gss_init_sec_context failed"}, {-1, nullptr}};

constexpr CodeText kPwdPolicyTexts[] = {{1, "Warning, Time before expiration is %ld"},
                                        {2, "Warning, %ld grace logins remain"},
                                        {3, "Error, Password has expired"},
                                        {4, "Error, Account is locked"},
                                        {5, "Error, Password must be changed after reset"},
                                        {6, "Error, Password may not be modified"},
                                        {7, "Error, Must supply old password"},
                                        {8, "Error, Invalid password syntax"},
                                        {9, "Error, Password too short"},
                                        {10, "Error, Password too young"},
                                        {11, "Error, Password in History"},
                                        {-1, nullptr}};

const char* find_text(const CodeText* table, int code) {
  for (const CodeText* e = table; e->code != -1; ++e) {
    if (e->code == code) return e->text;
  }
  return nullptr;
}

}  // namespace

const char* ldap_err2string(int code) {
  ldap_debug_printf(LDBG_TRACE, "ldap_err2string\n");
  const char* text = find_text(kResultTexts, code);
  return text ? text : "Unknown error";
}

const char* ldap_pwdpolicy_err2string(int code) {
  ldap_debug_printf(LDBG_TRACE, "ldap_pwdpolicy_err2string\n");
  const char* text = find_text(kPwdPolicyTexts, code);
  return text ? text : "Unknown error";
}

void ldap_perror(LDAP* ld, const char* prefix) {
  if (ld == nullptr || prefix == nullptr) return;
  ldap_debug_printf(LDBG_TRACE, "ldap_perror\n");
  int saved = ld->ld_errno;
  ld->ld_lock->lock();
  ld->ld_errno = saved;
  const char* text = find_text(kResultTexts, ld->ld_errno);
  if (text) {
    fprintf(stderr, "%s: %s\n", prefix, text);
    if (ld->ld_matched && *ld->ld_matched) fprintf(stderr, "%s: matched: %s\n", prefix, ld->ld_matched);
    if (ld->ld_error && *ld->ld_error) fprintf(stderr, "%s: additional info: %s\n", prefix, ld->ld_error);
  } else {
    fprintf(stderr, "%s: Not an LDAP errno %d\n", prefix, ld->ld_errno.load());
  }
  fflush(stderr);
  ld->ld_lock->unlock();
}

int ldap_result2error_direct(LDAP* ld, LDAPMessage* res, int freeit) {
  LDAPMessage* last = res;
  while (last->lm_chain) last = last->lm_chain;
  free(ld->ld_error);
  free(ld->ld_matched);
  ld->ld_error = ld->ld_matched = nullptr;
  if (last->lm_msgtype == LDAP_RES_SEARCH_ENTRY || last->lm_msgtype == LDAP_RES_SEARCH_REFERENCE) {
    ld->ld_errno = LDAP_PARAM_ERROR;
  } else {
    BerElement* copy = ber_copy_element(last->lm_ber);
    int32_t code = 0;
    char* matched = nullptr;
    char* error = nullptr;
    if (copy && ber_scanf(copy, "{iaa}", &code, &matched, &error) != LBER_ERROR) {
      ld->ld_errno = code;
      ld->ld_matched = matched;
      ld->ld_error = error;
    } else {
      free(matched);
      free(error);
      ld->ld_errno = LDAP_DECODING_ERROR;
    }
    ber_free(copy, 0);
  }
  if (freeit) ldap_msgfree(res);
  return ld->ld_errno;
}

int ldap_result2error(LDAP* ld, LDAPMessage* res, int freeit) {
  if (ld == nullptr || res == nullptr) return LDAP_PARAM_ERROR;
  int saved = ld->ld_errno;
  ld->ld_lock->lock();
  ld->ld_errno = saved;
  int rc = ldap_result2error_direct(ld, res, freeit);
  ld->ld_lock->unlock();
  return rc;
}

int ldap_last_result(LDAP* ld) { return ld ? ld->ld_errno.load() : -1; }

int ldap_last_result_texts(LDAP* ld, char** matched, char** error) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (matched) *matched = ld->ld_matched ? ldap_strdup(ld->ld_matched) : nullptr;
  if (error) *error = ld->ld_error ? ldap_strdup(ld->ld_error) : nullptr;
  return ld->ld_errno;
}

int ldap_set_last_result(LDAP* ld, int code, const char* matched, const char* error) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  ld->ld_errno = code;
  int rc = 0;
  free(ld->ld_matched);
  ld->ld_matched = nullptr;
  if (matched && (ld->ld_matched = ldap_strdup(matched)) == nullptr) rc = LDAP_NO_MEMORY;
  free(ld->ld_error);
  ld->ld_error = nullptr;
  if (error && (ld->ld_error = ldap_strdup(error)) == nullptr) rc = LDAP_NO_MEMORY;
  handle_unlock(ld);
  return rc;
}

int ldap_last_ext_error(LDAP* ld) {
  if (ld == nullptr) return 0;
  if (handle_lock(ld) != 0) return 0;
  int ext = ld->extError;
  handle_unlock(ld);
  return ext;
}

char* ldap_strdup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = strlen(s) + 1;
  char* copy = static_cast<char*>(malloc(n));
  if (copy) memcpy(copy, s, n);
  return copy;
}

void ldap_memfree(void* p) { free(p); }

}  // namespace qbscore
