// Walking a search result: entries, references and attribute values.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "client/client_internal.h"

namespace qbscore {

namespace {

LDAPMessage* next_of_type(LDAPMessage* m, int type) {
  for (; m; m = m->lm_chain) {
    if (m->lm_msgtype == type) return m;
  }
  return nullptr;
}

int count_of_type(LDAPMessage* m, int type) {
  int n = 0;
  for (; m; m = m->lm_chain) n += m->lm_msgtype == type;
  return n;
}

constexpr ber_len_t kTypeCapacity = 401;

// Positions a copy of the entry's element on the values of the wanted type.
BerElement* seek_attribute(LDAP* ld, LDAPMessage* entry, const char* type) {
  BerElement* ber = ber_copy_element(entry->lm_ber);
  if (ber == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    return nullptr;
  }
  char name[kTypeCapacity];
  ber_len_t cap = kTypeCapacity;
  if (ber_scanf(ber, "{x{{s", name, &cap) == LBER_ERROR) {
    ber_free(ber, 0);
    ld->ld_errno = LDAP_DECODING_ERROR;
    return nullptr;
  }
  while (strcasecmp(name, type) != 0) {
    cap = kTypeCapacity;
    if (ber_scanf(ber, "x}{s", name, &cap) == LBER_ERROR) {
      ber_free(ber, 0);
      ld->ld_errno = LDAP_DECODING_ERROR;
      return nullptr;
    }
  }
  return ber;
}

}  // namespace

LDAPMessage* ldap_first_entry(LDAP* ld, LDAPMessage* chain) {
  if (!ld) return nullptr;
  ld->ld_errno = 0;
  return next_of_type(chain, LDAP_RES_SEARCH_ENTRY);
}
LDAPMessage* ldap_next_entry(LDAP* ld, LDAPMessage* entry) {
  if (!ld || !entry) return nullptr;
  ld->ld_errno = 0;
  return next_of_type(entry->lm_chain, LDAP_RES_SEARCH_ENTRY);
}
int ldap_count_entries(LDAP* ld, LDAPMessage* chain) {
  if (!ld) return 0;
  ld->ld_errno = 0;
  return count_of_type(chain, LDAP_RES_SEARCH_ENTRY);
}
LDAPMessage* ldap_first_reference(LDAP* ld, LDAPMessage* chain) {
  if (!ld) return nullptr;
  ld->ld_errno = 0;
  return next_of_type(chain, LDAP_RES_SEARCH_REFERENCE);
}
LDAPMessage* ldap_next_reference(LDAP* ld, LDAPMessage* ref) {
  if (!ld || !ref) return nullptr;
  ld->ld_errno = 0;
  return next_of_type(ref->lm_chain, LDAP_RES_SEARCH_REFERENCE);
}
int ldap_count_references(LDAP* ld, LDAPMessage* chain) {
  if (!ld) return 0;
  ld->ld_errno = 0;
  return count_of_type(chain, LDAP_RES_SEARCH_REFERENCE);
}

int ldap_parse_reference_np(LDAP* ld, LDAPMessage* ref, char*** referrals, LDAPControl*** serverctrls, int freeit) {
  if (!ld) return 0;
  ld->ld_errno = 0;
  ldap_debug_printf(LDBG_TRACE, "ldap_parse_reference_np: ref=%p, referralsp=%p, serverctrlsp=%p, freeit=%d\n",
                    static_cast<void*>(ref), static_cast<void*>(referrals), static_cast<void*>(serverctrls), freeit);
  int rc = 0;
  char** refs = nullptr;
  LDAPControl** ctrls = nullptr;
  if (ref == nullptr || ref->lm_msgtype != LDAP_RES_SEARCH_REFERENCE) {
    rc = LDAP_PARAM_ERROR;
  } else {
    BerElement* ber = ber_copy_element(ref->lm_ber);
    if (ber == nullptr) {
      rc = LDAP_NO_MEMORY;
    } else {
      ber_tag_t tag = referrals ? ber_scanf(ber, "{v}", &refs) : ber_scanf(ber, "x");
      if (tag == LBER_ERROR) rc = LDAP_DECODING_ERROR;
      if (rc == 0 && serverctrls) rc = get_ctrls_from_ber(ber, &ctrls);
      ber_free(ber, 0);
    }
  }
  if (freeit) ldap_msgfree(ref);
  if (rc == 0) {
    if (referrals) *referrals = refs;
    if (serverctrls) *serverctrls = ctrls;
  } else {
    ldap_value_free(refs);
    ldap_controls_free(ctrls);
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_parse_reference_np: return( %d )\n", rc);
  return rc;
}

int ldap_get_entry_controls_np(LDAP* ld, LDAPMessage* entry, LDAPControl*** serverctrls) {
  if (!ld) return 0;
  ld->ld_errno = 0;
  ldap_debug_printf(LDBG_TRACE, "ldap_get_entry_controls_np: entry=%p, serverctrlsp=%p\n", static_cast<void*>(entry),
                    static_cast<void*>(serverctrls));
  if (entry == nullptr || entry->lm_msgtype != LDAP_RES_SEARCH_ENTRY || serverctrls == nullptr) return LDAP_PARAM_ERROR;
  BerElement* ber = ber_copy_element(entry->lm_ber);
  if (ber == nullptr) return LDAP_NO_MEMORY;
  int rc = ber_scanf(ber, "x") == LBER_ERROR ? LDAP_DECODING_ERROR : get_ctrls_from_ber(ber, serverctrls);
  ber_free(ber, 0);
  ldap_debug_printf(LDBG_TRACE, "ldap_get_entry_controls_np: return( %d )\n", rc);
  return rc;
}

char** ldap_get_values(LDAP* ld, LDAPMessage* entry, const char* type) {
  ldap_debug_printf(LDBG_TRACE, "ldap_get_values\n");
  if (!ld) return nullptr;
  ld->ld_errno = 0;
  if (entry == nullptr || type == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return nullptr;
  }
  BerElement* ber = seek_attribute(ld, entry, type);
  if (ber == nullptr) return nullptr;
  char** values = nullptr;
  if (ber_scanf(ber, "[v]", &values) == LBER_ERROR) {
    ldap_value_free(values);
    values = nullptr;
    ld->ld_errno = LDAP_DECODING_ERROR;
  }
  ber_free(ber, 0);
  return values;
}

berval** ldap_get_values_len(LDAP* ld, LDAPMessage* entry, const char* type) {
  ldap_debug_printf(LDBG_TRACE, "ldap_get_values_len\n");
  if (!ld) return nullptr;
  ld->ld_errno = 0;
  if (entry == nullptr || type == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return nullptr;
  }
  BerElement* ber = seek_attribute(ld, entry, type);
  if (ber == nullptr) return nullptr;
  berval** values = nullptr;
  if (ber_scanf_w(ber, "[V]", &values) == LBER_ERROR) {
    ber_bvecfree(values);
    values = nullptr;
    ld->ld_errno = LDAP_DECODING_ERROR;
  }
  ber_free(ber, 0);
  return values;
}

int ldap_count_values(char** values) {
  int n = 0;
  while (values && values[n]) ++n;
  return n;
}

int ldap_count_values_len(berval** values) {
  int n = 0;
  while (values && values[n]) ++n;
  return n;
}

void ldap_value_free(char** values) {
  if (values == nullptr) return;
  for (char** p = values; *p; ++p) free(*p);
  free(values);
}

void ldap_value_free_len(berval** values) { ber_bvecfree(values); }

}  // namespace qbscore
