// Search requests and their synchronous forms.
#include <cstdlib>

#include "client/client_internal.h"

namespace qbscore {

namespace {

// Builds and sends one search request; returns the message id or -1.
int build_and_send(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   LDAPControl** serverctrls, int sizelimit, int timelimit) {
  // The buffer belongs to this function until send_initial_request takes it at the end. Each
  // encoding failure in between has to free it and set ld_errno, because callers read the reason
  // from the handle once they see -1.
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) return -1;
  // The counter is not rolled back when encoding fails, so a failed request still uses up a
  // number. ldap_search_ext reads ld_msgid back as the id of its request, which works while the
  // handle stays locked.
  int msgid = ++ld->ld_msgid;
  // Two sequences are opened here and left open: the message envelope holding the id, and the
  // request body under tag 0x63, the LDAP search request. A null base is sent as an empty name.
  if (ber_printf(ber, "{it{seeiib", msgid, 0x63, base ? base : "", scope, ld->ld_deref, sizelimit, timelimit,
                 attrsonly) == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return -1;
  }
  ldap_debug_printf(LDBG_TRACE, "putting filter %s into ber \n", filter ? filter : "");
  // The protocol puts the filter between the attrsonly flag and the attribute list, so this call
  // cannot move. It has its own error code, which lets a caller tell a malformed filter from an
  // encoding failure.
  if (put_filter(ber, filter, 0) != 0) {
    ld->ld_errno = LDAP_FILTER_ERROR;
    ber_free(ber, 1);
    return -1;
  }
  // Writes the attribute list and closes both it and the request body. The envelope stays open
  // because controls belong beside the body, not inside it; the single brace further down closes
  // it.
  if (ber_printf(ber, "{v}}", attrs) == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return -1;
  }
  if (serverctrls && *serverctrls && put_ctrls_into_ber(ber, serverctrls) != 0) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return -1;
  }
  if (ber_printf(ber, "}") == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return -1;
  }
  return send_initial_request(ld, 0x63, base, ber);
}

}  // namespace

// Takes no lock and does not test ld, so the caller must pass a valid handle that it has already
// locked. The size and time limits come from the handle.
int ldap_search_direct(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly) {
  ldap_debug_printf(LDBG_TRACE, "ldap_search\n");
  if (filter == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return -1;
  }
  LDAPControl** server = nullptr;
  LDAPControl** client = nullptr;
  if (verify_and_set_request_controls(ld, &server, &client) != 0) return -1;
  return build_and_send(ld, base, scope, filter, attrs, attrsonly, server, ld->ld_sizelimit, ld->ld_timelimit);
}

int ldap_search(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly) {
  if (ld == nullptr) return -1;
  if (handle_lock(ld) != 0) return -1;
  int rc = ldap_search_direct(ld, base, scope, filter, attrs, attrsonly);
  handle_unlock(ld);
  return rc;
}

// Shared by ldap_search_s and ldap_search_st, which hold the handle lock for the whole wait. That
// is why the _direct calls are used here. The result pointer is cleared first, so a failed send
// leaves it null.
static int search_and_wait(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                           struct timeval* timeout, LDAPMessage** res) {
  *res = nullptr;
  int msgid = ldap_search_direct(ld, base, scope, filter, attrs, attrsonly);
  if (msgid == -1) return ld->ld_errno;
  // The 1 asks for the complete result chain rather than single messages. A null timeout waits
  // without limit.
  int rc = ldap_result_direct(ld, msgid, 1, timeout, res);
  if (rc == -1) return ld->ld_errno;
  // Zero means the time ran out. The request is abandoned first and ld_errno set afterwards, so
  // the handle ends at LDAP_TIMEOUT whatever the abandon call stored there.
  if (rc == 0) {
    ldap_abandon_direct(ld, msgid);
    ld->ld_errno = LDAP_TIMEOUT;
    return LDAP_TIMEOUT;
  }
  // The 0 keeps the message alive: the caller owns *res and must free it even when the server's
  // result is an error.
  return ldap_result2error_direct(ld, *res, 0);
}

int ldap_search_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                  LDAPMessage** res) {
  if (ld == nullptr || res == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = search_and_wait(ld, base, scope, filter, attrs, attrsonly, nullptr, res);
  handle_unlock(ld);
  return rc;
}

// The timeout bounds the wait on this side. The limit sent to the server is still ld_timelimit,
// through ldap_search_direct.
int ldap_search_st(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                   struct timeval* timeout, LDAPMessage** res) {
  if (ld == nullptr || res == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = search_and_wait(ld, base, scope, filter, attrs, attrsonly, timeout, res);
  handle_unlock(ld);
  return rc;
}

int ldap_search_ext(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                    LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                    int* msgidp) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = 0;
  // Scopes 0, 1 and 2 are base, one level and subtree. The check runs under the lock because it
  // also records the error in the handle.
  if (scope < 0 || scope > 2 || filter == nullptr || msgidp == nullptr) {
    ld->ld_errno = rc = LDAP_PARAM_ERROR;
  } else if (controls_have_critical(clientctrls ? clientctrls : ld->ld_clientcontrols)) {
    // The caller's client controls are tested when given, otherwise the handle's defaults. A
    // critical one refuses the request before anything is encoded.
    ld->ld_errno = rc = LDAP_PARAM_ERROR;
  } else if (verify_and_set_request_controls(ld, &serverctrls, &clientctrls) != 0) {
    rc = ld->ld_errno;
  } else {
    ldap_debug_printf(LDBG_TRACE, "ldap_search_ext\n");
    ldap_debug_printf(LDBG_TRACE, "v3_build_search_request \n");
    // Whole seconds are sent and the microseconds dropped: a timeout of 5 s and 900000 µs gives 5.
    int timelimit = timeout ? static_cast<int>(timeout->tv_sec) : ld->ld_timelimit;
    if (build_and_send(ld, base, scope, filter, attrs, attrsonly, serverctrls, sizelimit, timelimit) == -1) {
      rc = ld->ld_errno;
    } else {
      *msgidp = ld->ld_msgid;
    }
  }
  handle_unlock(ld);
  return rc;
}

int ldap_search_ext_s(LDAP* ld, const char* base, int scope, const char* filter, char** attrs, int attrsonly,
                      LDAPControl** serverctrls, LDAPControl** clientctrls, struct timeval* timeout, int sizelimit,
                      LDAPMessage** res) {
  if (res == nullptr) return LDAP_PARAM_ERROR;
  *res = nullptr;
  int msgid = -1;
  // Uses the public, locking calls, so the handle is free for other threads between sending and
  // waiting. A null ld is refused inside this call, before the lines below read ld.
  int rc = ldap_search_ext(ld, base, scope, filter, attrs, attrsonly, serverctrls, clientctrls, timeout, sizelimit, &msgid);
  if (rc != 0) return rc;
  if (ldap_result(ld, msgid, 1, nullptr, res) == -1) return ld->ld_errno;
  return ldap_result2error(ld, *res, 0);
}

}  // namespace qbscore
