// LDAP controls: copies, encoding into requests, decoding from responses, checks.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "client/client_internal.h"

namespace qbscore {

// Also fit for a half-built control, as long as the record started zeroed: free ignores the null
// oid or value. Both parts must come from the malloc family.
void ldap_control_free(LDAPControl* ctrl) {
  if (ctrl == nullptr) return;
  free(ctrl->ldctl_oid);
  free(ctrl->ldctl_value.bv_val);
  free(ctrl);
}

// Frees the controls and the array itself, and stops at the first null, so a list must be
// null-terminated even while it is still being built.
void ldap_controls_free(LDAPControl** list) {
  if (list == nullptr) return;
  for (LDAPControl** p = list; *p; ++p) ldap_control_free(*p);
  free(list);
}

// The zeroed record is what lets ldap_control_free clean up after a later step fails.
int ldap_alloc_control(LDAPControl** out) {
  *out = static_cast<LDAPControl*>(calloc(1, sizeof(LDAPControl)));
  return *out ? 0 : LDAP_NO_MEMORY;
}

// A deep copy that either succeeds whole or leaves *out null. A null list gives null and 0; an
// empty one gives a one-slot array holding just the terminator.
int ldap_copy_controls(LDAPControl*** out, LDAPControl** list) {
  ldap_debug_printf(LDBG_TRACE, "ldap_copy_controls: from=%p\n", static_cast<void*>(list));
  *out = nullptr;
  if (list == nullptr) return 0;
  int n = 0;
  while (list[n]) ++n;
  auto** copy = static_cast<LDAPControl**>(calloc(static_cast<size_t>(n) + 1, sizeof(LDAPControl*)));
  if (copy == nullptr) return LDAP_NO_MEMORY;
  for (int i = 0; i < n; ++i) {
    LDAPControl* c = static_cast<LDAPControl*>(calloc(1, sizeof(LDAPControl)));
    // Stored before the check so that ldap_controls_free finds the record if copying its oid
    // fails. If the record itself is null, the slot acts as terminator and the earlier copies are
    // still freed.
    copy[i] = c;
    if (c == nullptr || (c->ldctl_oid = ldap_strdup(list[i]->ldctl_oid)) == nullptr) {
      ldap_controls_free(copy);
      return LDAP_NO_MEMORY;
    }
    c->ldctl_iscritical = list[i]->ldctl_iscritical;
    c->ldctl_value.bv_len = list[i]->ldctl_value.bv_len;
    if (list[i]->ldctl_value.bv_val) {
      // One byte more than bv_len, for a terminator that the length does not count: 5 bytes of
      // value take 6. An empty value with a non-null pointer stays non-null in the copy, which
      // put_ctrls_into_ber depends on.
      c->ldctl_value.bv_val = static_cast<char*>(malloc(c->ldctl_value.bv_len + 1));
      if (c->ldctl_value.bv_val == nullptr) {
        ldap_controls_free(copy);
        return LDAP_NO_MEMORY;
      }
      memcpy(c->ldctl_value.bv_val, list[i]->ldctl_value.bv_val, c->ldctl_value.bv_len);
      c->ldctl_value.bv_val[c->ldctl_value.bv_len] = '\0';
    }
  }
  *out = copy;
  ldap_debug_printf(LDBG_TRACE, "ldap_copy_controls: return(rc=%d), %d controls copied to %p\n", 0, n, static_cast<void*>(copy));
  return 0;
}

int put_ctrls_into_ber(BerElement* ber, LDAPControl** list) {
  ldap_debug_printf(LDBG_TRACE, "put_ctrls_into_ber: ctrls=%p\n", static_cast<void*>(list));
  // Controls are an optional part of an LDAP message, so nothing is written for a null or empty
  // list, not even the wrapper.
  if (list == nullptr || *list == nullptr) return 0;
  bool fast = (ber->ber_flags & LBER_INLINE) != 0;
  auto put = fast ? ber_printf_w : ber_printf;
  int rc = 0;
  // The t format replaces the tag of the sequence opened next, which gives the context tag [0]
  // that marks controls in an LDAP message.
  if (put(ber, "t{", 0xA0) == -1) rc = LDAP_ENCODING_ERROR;
  for (LDAPControl** p = list; rc == 0 && *p; ++p) {
    if (put(ber, "{sb", (*p)->ldctl_oid, (*p)->ldctl_iscritical ? 1 : 0) == -1) rc = LDAP_ENCODING_ERROR;
    // The pointer decides, not the length: an empty value with a non-null pointer is written as a
    // zero-length octet string, while a null pointer leaves the value out.
    if (rc == 0 && (*p)->ldctl_value.bv_val &&
        ber_printf_w(ber, "o", (*p)->ldctl_value.bv_val, (*p)->ldctl_value.bv_len) == -1)
      rc = LDAP_ENCODING_ERROR;
    if (rc == 0 && put(ber, "}") == -1) rc = LDAP_ENCODING_ERROR;
  }
  if (rc == 0 && put(ber, "}") == -1) rc = LDAP_ENCODING_ERROR;
  ldap_debug_printf(LDBG_TRACE, "put_ctrls_into_ber: return(rc=%d)\n", rc);
  return rc;
}

int get_ctrls_from_ber(BerElement* ber, LDAPControl*** out) {
  ldap_debug_printf(LDBG_TRACE, "get_ctrls_from_ber: ctrls_p=%p\n", static_cast<void*>(out));
  if (out == nullptr) return 0;
  *out = nullptr;
  ber_len_t len;
  // Peeking leaves the bytes unread, so a message without controls returns 0 with a null list and
  // the decoder where it was.
  if (ber_peek_tag(ber, &len) != 0xA0) return 0;
  char* end;
  ber_tag_t tag = ber_first_element(ber, &len, &end);
  if (tag == LBER_ERROR) return 0;
  LDAPControl** list = nullptr;
  int count = 0;
  int rc = 0;
  while (tag != LBER_ERROR) {
    // Grows by one control per round, with a slot for the terminator: 2 slots when count is 0, 3
    // when it is 1. On failure realloc leaves the old block valid, so list can still be freed
    // below.
    auto** grown = static_cast<LDAPControl**>(realloc(list, sizeof(LDAPControl*) * static_cast<size_t>(count + 2)));
    if (grown == nullptr) {
      ldap_debug_printf(LDBG_ERROR, "get_ctrls_from_ber: No memory to (re)allocate controls array\n");
      rc = LDAP_NO_MEMORY;
      break;
    }
    list = grown;
    // Both new slots are nulled at once, because realloc does not clear memory and a failure from
    // here on walks the list to free it.
    list[count] = list[count + 1] = nullptr;
    LDAPControl* c = static_cast<LDAPControl*>(calloc(1, sizeof(LDAPControl)));
    if (c == nullptr) {
      ldap_debug_printf(LDBG_ERROR, "get_ctrls_from_ber: No memory for LDAPControl structure\n");
      rc = LDAP_NO_MEMORY;
      break;
    }
    // The list owns the control before decoding begins, so a decoding error frees its parts along
    // with the rest.
    list[count++] = c;
    ber_len_t clen;
    // The claimed length is compared with the bytes left before it is used; otherwise cend could
    // point past the buffer.
    if (ber_skip_tag(ber, &clen) == LBER_ERROR || clen > static_cast<ber_len_t>(ber_bytes_limit(ber) - ber_bytes_cursor(ber))) {
      ldap_debug_printf(LDBG_ERROR, "get_ctrls_from_ber: Error decoding a control OID\n");
      rc = LDAP_DECODING_ERROR;
      break;
    }
    const char* cend = ber_bytes_cursor(ber) + clen;
    if (ber_scanf(ber, "a", &c->ldctl_oid) == LBER_ERROR) {
      ldap_debug_printf(LDBG_ERROR, "get_ctrls_from_ber: Error decoding a control OID\n");
      rc = LDAP_DECODING_ERROR;
      break;
    }
    bool seen_bool = false, seen_value = false;
    // After the oid come an optional boolean and an optional octet string, in that order and at
    // most once each. A boolean after the value, a repeat or another tag is a decoding error.
    while (rc == 0 && ber_bytes_cursor(ber) < cend) {
      ber_tag_t t = ber_peek_tag(ber, &len);
      if (t == 0x01 && !seen_bool && !seen_value) {
        int32_t crit = 0;
        if (ber_scanf(ber, "b", &crit) == LBER_ERROR) rc = LDAP_DECODING_ERROR;
        c->ldctl_iscritical = crit != 0;
        seen_bool = true;
      } else if (t == 0x04 && !seen_value) {
        if (ber_scanf_w(ber, "o", &c->ldctl_value) == LBER_ERROR) rc = LDAP_DECODING_ERROR;
        seen_value = true;
      } else {
        rc = LDAP_DECODING_ERROR;
      }
    }
    if (rc != 0) break;
    ldap_debug_printf(LDBG_TRACE, "get_ctrls_from_ber: Control OID = %s, critical = %s, value follows\n", c->ldctl_oid,
                      c->ldctl_iscritical ? "Yes" : "No");
    if (c->ldctl_value.bv_len > 0) {
      // ldap_hex_dump does not look at the debug mask, so the level has to be tested here.
      if (ldap_debug_on(LDBG_TRACE)) ldap_hex_dump(c->ldctl_value.bv_val, c->ldctl_value.bv_len, "get_ctrls_from_ber: control value:");
    } else {
      ldap_debug_printf(LDBG_TRACE, "get_ctrls_from_ber: control value is NULL. \n");
    }
    tag = ber_next_element(ber, &len, end);
  }
  // One bad control discards the whole list; the caller never sees the part decoded before it.
  if (rc != 0) {
    ldap_controls_free(list);
    list = nullptr;
  }
  *out = list;
  ldap_debug_printf(LDBG_TRACE, "get_ctrls_from_ber: return(%d), ctrls=%p, %d controls returned\n", rc,
                    static_cast<void*>(list), rc ? 0 : count);
  return rc;
}

int controls_have_critical(LDAPControl** list) {
  for (LDAPControl** p = list; p && *p; ++p) {
    if ((*p)->ldctl_iscritical) return 1;
  }
  return 0;
}

// A non-null list replaces the handle's default completely, even when it is empty: an array
// holding just the terminator sends no controls.
int verify_and_set_request_controls(LDAP* ld, LDAPControl*** server, LDAPControl*** client) {
  ldap_debug_printf(LDBG_TRACE, "verify_and_set_request_controls: serverctrls=%p, clientctrls=%p\n",
                    static_cast<void*>(*server), static_cast<void*>(*client));
  if (*client == nullptr) {
    *client = ld->ld_clientcontrols;
  } else if (controls_have_critical(*client)) {
    ld->ld_errno = LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
    ldap_debug_printf(LDBG_TRACE, "verify_and_set_request_controls: return(LDAP_UNAVAILABLE_CRITICAL_EXTENSION), "
                                  "unsupported critical client controls\n");
    return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
  }
  if (*server == nullptr) *server = ld->ld_servercontrols;
  // Runs after the defaults are filled in, so controls stored on the handle count as well. Empty
  // lists pass at any version.
  if (ld->ld_version < 3 && ((*server && **server) || (*client && **client))) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    ldap_debug_printf(LDBG_TRACE, "verify_and_set_request_controls: return(LDAP_PARAM_ERROR), use of controls requires "
                                  "ld_version >= 3\n");
    return LDAP_PARAM_ERROR;
  }
  ldap_debug_printf(LDBG_TRACE, "verify_and_set_request_controls: return(LDAP_SUCCESS)\n");
  return 0;
}

// The old list is freed before the copy is made, so list must not be the handle's own stored list.
// If the copy fails, the handle is left with no response controls. No lock is taken here.
int ldap_set_response_controls(LDAP* ld, LDAPControl** list) {
  ldap_controls_free(ld->ld_respcontrols);
  ld->ld_respcontrols = nullptr;
  return ldap_copy_controls(&ld->ld_respcontrols, list);
}

int ldap_get_response_controls(LDAP* ld, LDAPControl*** out) {
  if (out == nullptr || ld == nullptr) return LDAP_PARAM_ERROR;
  *out = nullptr;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  // Copied under the handle lock, because the stored list can be freed and replaced. The copy
  // belongs to the caller, who releases it with ldap_controls_free.
  int rc = ldap_copy_controls(out, ld->ld_respcontrols);
  handle_unlock(ld);
  return rc;
}

// Copies oid and value, so the arguments stay with the caller. *out is written on success alone;
// after a failure it keeps its old content.
int ctrl_make(LDAPControl** out, const char* oid, ber_len_t len, const char* value, int critical) {
  LDAPControl* c = nullptr;
  if (ldap_alloc_control(&c) != 0) return LDAP_NO_MEMORY;
  c->ldctl_oid = ldap_strdup(oid);
  if (c->ldctl_oid == nullptr) {
    free(c);
    return LDAP_NO_MEMORY;
  }
  c->ldctl_value.bv_len = len;
  if (len > 0 && value) {
    c->ldctl_value.bv_val = static_cast<char*>(malloc(len + 1));
    if (c->ldctl_value.bv_val == nullptr) {
      ldap_control_free(c);
      return LDAP_NO_MEMORY;
    }
    memcpy(c->ldctl_value.bv_val, value, len);
    c->ldctl_value.bv_val[len] = '\0';
  }
  c->ldctl_iscritical = critical;
  *out = c;
  return 0;
}

// A non-critical request is refused, as the proxied authorization control has to be critical. The
// identity goes in as given, without the "dn:" prefix that proxied_authz_identity adds.
int make_proxied_authz_control(LDAP* ld, const char* identity, int critical, LDAPControl** out) {
  if (identity == nullptr || critical == 0 || out == nullptr) return LDAP_PARAM_ERROR;
  return ctrl_make(out, LDAP_CONTROL_PROXYAUTH, static_cast<ber_len_t>(strlen(identity)), identity, critical);
}

}  // namespace qbscore
