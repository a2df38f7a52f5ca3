// Builders of the directory server's own controls and request values, and the
// password-policy response control.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "client/client_internal.h"

namespace qbscore {

namespace {

// Our private arc for the directory server's controls.
constexpr const char kOidGroup[] = "1.3.6.1.4.1.57311.1.1";
constexpr const char kOidChainingAudit[] = "1.3.6.1.4.1.57311.1.2";
constexpr const char kOidPrivateA[] = "1.3.6.1.4.1.57311.1.3";
constexpr const char kOidPrivateB[] = "1.3.6.1.4.1.57311.1.4";
constexpr const char kOidPwdPolicy[] = "1.3.6.1.4.1.42.2.27.8.5.1";

// Hands the encoded bytes of ber over to a new control.
LDAPControl* control_from(BerElement* ber, const char* oid, int critical, const char* who) {
  LDAPControl* c = nullptr;
  int rc = ldap_alloc_control(&c);
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "%s: failed in ldap_alloc_control. rc=%i.\n", who, rc);
    ber_free(ber, 1);
    return nullptr;
  }
  c->ldctl_oid = ldap_strdup(oid);
  if (c->ldctl_oid == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "%s: failed to copy the oid.\n", who);
    ldap_control_free(c);
    ber_free(ber, 1);
    return nullptr;
  }
  berval* flat = nullptr;
  if (ber_flatten(ber, &flat) != 0) {
    ldap_control_free(c);
    ber_free(ber, 1);
    return nullptr;
  }
  // ber_flatten made its own copy of the bytes, so the encoder can go before the control is filled
  // in.
  ber_free(ber, 1);
  // Copying the berval moves its data pointer into the control, and ldap_control_free releases the
  // bytes later. That is why just the outer record is freed here; ber_bvfree would free the bytes
  // too and leave the control with a dangling value.
  c->ldctl_value = *flat;
  free(flat);
  c->ldctl_iscritical = critical;
  return c;
}

}  // namespace

// The caller must free the string put in *text. The prefix test ignores case, so "DN:cn=a" is
// copied unchanged, while "cn=a" becomes "dn:cn=a". The extra 4 bytes pay for the prefix and the
// terminator: 4 + 4 = 8 for "cn=a".
int proxied_authz_identity(char** text, const char* identity) {
  if (identity == nullptr || text == nullptr) return LDAP_PARAM_ERROR;
  if (strncasecmp(identity, "dn:", 3) == 0) {
    *text = ldap_strdup(identity);
  } else {
    *text = static_cast<char*>(malloc(strlen(identity) + 4));
    if (*text) {
      strcpy(*text, "dn:");
      strcat(*text, identity);
    }
  }
  return *text ? 0 : LDAP_NO_MEMORY;
}

// When a control is added, *list becomes a new array and the old one is freed, so it must come
// from the malloc family and saved copies of the old pointer go stale. The string in *text stays
// the caller's to free, even if a later step fails, because ctrl_make copies the bytes.
int add_proxied_authz_control(char** text, const char* identity, LDAPControl*** list) {
  if (identity == nullptr) return LDAP_PARAM_ERROR;
  if (strncasecmp(identity, "dn:", 3) == 0) return 0;
  int rc = proxied_authz_identity(text, identity);
  if (rc != 0) return rc;
  LDAPControl* c = nullptr;
  rc = ctrl_make(&c, LDAP_CONTROL_PROXYAUTH, static_cast<ber_len_t>(strlen(*text)), *text, 0);
  if (rc != 0) return rc;
  int n = 0;
  while (*list && (*list)[n]) ++n;
  // One extra slot is for the new control and one for the null that ends the list. With two
  // controls present, four slots are made, the new one lands at index 2, and index 3 stays null
  // from calloc.
  auto** grown = static_cast<LDAPControl**>(calloc(static_cast<size_t>(n) + 2, sizeof(LDAPControl*)));
  if (grown == nullptr) {
    ldap_control_free(c);
    return LDAP_NO_MEMORY;
  }
  for (int i = 0; i < n; ++i) grown[i] = (*list)[i];
  grown[n] = c;
  free(*list);
  *list = grown;
  return 0;
}

// The value is a sequence that holds an inner sequence of the strings in list, followed by text.
// The array must end with a null pointer, since the v format gets no count. control_from takes ber
// over, hence no ber_free after it.
LDAPControl* ldap_create_chaining_audit_control(char** list, const char* text, int critical) {
  if (list == nullptr || text == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_chaining_audit_control: NULL parameter.\n");
    return nullptr;
  }
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_chaining_audit_control: failed in ber_alloc_t.\n");
    return nullptr;
  }
  if (ber_printf(ber, "{{v}s}", list, text) == -1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_chaining_audit_control: failed in ber_printf.\n");
    ber_free(ber, 1);
    return nullptr;
  }
  return control_from(ber, kOidChainingAudit, critical, "ldap_create_chaining_audit_control");
}

// The value is an enumerated 0 or 1 followed by a sequence of the strings in list. The control is
// critical, so under the LDAP rules a server that does not support it must refuse the request.
LDAPControl* ldap_create_group_control_from_list(char** list, int normalized) {
  if (normalized != 0 && normalized != 1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_control_from_list: failed. Invalid Normalized Value:%i.\n", normalized);
    return nullptr;
  }
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_control_from_list: failed in ber_alloc_t.\n");
    return nullptr;
  }
  if (ber_printf(ber, "{e{v}}", normalized, list) == -1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_control_from_list: failed in ber_printf.\n");
    ber_free(ber, 1);
    return nullptr;
  }
  return control_from(ber, kOidGroup, 1, "ldap_create_group_control_from_list");
}

// Expects bytes that are already encoded and copies them, so value stays with the caller. A null
// value still gives a control, with oid and criticality but no value bytes.
LDAPControl* ldap_create_group_control(const berval* value) {
  LDAPControl* c = nullptr;
  int rc = ctrl_make(&c, kOidGroup, value ? value->bv_len : 0, value ? value->bv_val : nullptr, 1);
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_control: failed in ldap_alloc_control. rc=%i.\n", rc);
    return nullptr;
  }
  return c;
}

// Encoding runs in steps because the list is optional: the first leaves the outer sequence open
// and the last closes it. With dn "cn=a" and a null list the result is 30 06 04 04 63 6E 3D 61.
berval* ldap_create_group_eval_request(const char* dn, char** list) {
  if (dn == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "EntryDN must not be NULL.\n");
    return nullptr;
  }
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "ber_alloc_t failed\n");
    return nullptr;
  }
  if (ber_printf(ber, "{s", dn) == -1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_eval_request:first ber_printf failed\n");
    ber_free(ber, 1);
    return nullptr;
  }
  if (list && ber_printf(ber, "{v}", list) == -1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_eval_request:second ber_printf failed\n");
    ber_free(ber, 1);
    return nullptr;
  }
  if (ber_printf(ber, "}") == -1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_group_eval_request:third ber_printf failed\n");
    ber_free(ber, 1);
    return nullptr;
  }
  berval* out = nullptr;
  if (ber_flatten(ber, &out) != 0) ldap_debug_printf(LDBG_ERROR, "ldap_create_group_eval_request:ber_flatten failed\n");
  ber_free(ber, 1);
  return out;
}

// Same shape as the group request without its list: one sequence holding the dn. The caller owns
// the returned berval and its bytes.
berval* ldap_create_account_status_request(const char* dn) {
  if (dn == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "EntryDN must not be NULL.\n");
    return nullptr;
  }
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) return nullptr;
  if (ber_printf(ber, "{s}", dn) == -1) {
    ldap_debug_printf(LDBG_ERROR, "ldap_create_account_status_request:first ber_printf failed\n");
    ber_free(ber, 1);
    return nullptr;
  }
  berval* out = nullptr;
  if (ber_flatten(ber, &out) != 0) ldap_debug_printf(LDBG_ERROR, "ldap_create_account_status_request:ber_flatten failed\n");
  ber_free(ber, 1);
  return out;
}

berval* make_empty_request_value() {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) return nullptr;
  berval* out = nullptr;
  if (ber_flatten(ber, &out) != 0) ldap_debug_printf(LDBG_ERROR, "ber_flatten failed\n");
  ber_free(ber, 1);
  // With nothing encoded, the data pointer may be null. A one-byte buffer takes its place so that
  // callers get a real pointer; bv_len is left as it was.
  if (out && out->bv_val == nullptr) {
    out->bv_val = static_cast<char*>(calloc(1, 1));
  }
  return out;
}

int make_private_control_a(LDAP*, LDAPControl** out) {
  if (out == nullptr) return LDAP_PARAM_ERROR;
  return ctrl_make(out, kOidPrivateA, 0, nullptr, 1);
}

int make_private_control_b(LDAP*, LDAPControl** out) {
  if (out == nullptr) return LDAP_PARAM_ERROR;
  return ctrl_make(out, kOidPrivateB, 0, nullptr, 1);
}

// Each output pointer may be null. The outputs are cleared first, so a response without a policy
// control returns 0 and leaves zeros behind; -1 means the value could not be decoded.
int ldap_parse_pwdpolicy_response(LDAPControl** ctrls, int* warning, int* value, int* error) {
  if (warning) *warning = 0;
  if (value) *value = 0;
  if (error) *error = 0;
  int rc = 0;
  for (LDAPControl** c = ctrls; c && *c; ++c) {
    if (strcmp((*c)->ldctl_oid, kOidPwdPolicy) != 0 || (*c)->ldctl_value.bv_len == 0) continue;
    BerElement* ber = ber_init(&(*c)->ldctl_value);
    if (ber == nullptr) return -1;
    ber_len_t len;
    ber_tag_t tag = LBER_ERROR;
    if (ber_skip_tag(ber, &len) != LBER_ERROR) tag = ber_peek_tag(ber, &len);
    if (tag == 0xA0) {
      // For the value 30 05 A0 03 80 01 05, the outer 30 header is already skipped and the A0
      // header goes here. The peek then sees 80 and decoding reads 5, so *warning is 1 and *value
      // is 5. The peek has to come first, because decoding consumes the tag.
      ber_skip_tag(ber, &len);
      ber_tag_t kind = ber_peek_tag(ber, &len);
      int32_t v = 0;
      rc = ber_decode_integer(ber, &v) == LBER_ERROR ? -1 : 0;
      if (rc == 0) {
        if (warning) *warning = kind == 0x80 ? 1 : 2;
        if (value) *value = v;
      }
    } else if (tag == 0x81) {
      int32_t e = 0;
      rc = ber_decode_integer(ber, &e) == LBER_ERROR ? -1 : 0;
      // The shift keeps a server code of 0 apart from the 0 that stands for no error: 0 becomes 3
      // and 1 becomes 4.
      if (rc == 0 && error) *error = e + 3;
    }
    ber_free(ber, 1);
  }
  return rc;
}

void ldap_mods_free(LDAPMod** mods, int freemods) {
  if (mods == nullptr) return;
  for (LDAPMod** m = mods; *m; ++m) {
    free((*m)->mod_type);
    // mod_vals is a union, and this bit of mod_op tells which member is in use. Freeing through
    // the wrong one would read string bytes as berval records, or the reverse.
    if ((*m)->mod_op & LDAP_MOD_BVALUES) {
      ber_bvecfree((*m)->mod_vals.modv_bvals);
    } else {
      ldap_value_free((*m)->mod_vals.modv_strvals);
    }
    free(*m);
  }
  // With freemods 0 the array stays with the caller, but its slots still point to freed records
  // and must not be followed.
  if (freemods) free(mods);
}

}  // namespace qbscore
