// Simple and SASL bind requests, unbind, and the teardown of a handle.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "client/client_internal.h"
#include "sasl/plugin.h"

namespace qbscore {

int ldap_simple_bind_direct(LDAP* ld, const char* dn, const char* passwd) {
  ldap_debug_printf(LDBG_TRACE, "ldap_simple_bind\n");
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) return -1;
  int msgid = ++ld->ld_msgid;
  if (ber_printf(ber, "{it{ists}}", msgid, 0x60, ld->ld_version, dn ? dn : "", 0x80, passwd ? passwd : "") == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return -1;
  }
  return send_initial_request(ld, 0x60, dn, ber);
}

int ldap_simple_bind(LDAP* ld, const char* dn, const char* passwd) {
  if (ld == nullptr) return -1;
  if (handle_lock(ld) != 0) return -1;
  int rc = ldap_simple_bind_direct(ld, dn, passwd);
  handle_unlock(ld);
  return rc;
}

int ldap_simple_bind_s_direct(LDAP* ld, const char* dn, const char* passwd) {
  ldap_debug_printf(LDBG_TRACE, "ldap_simple_bind_s\n");
  int msgid = ldap_simple_bind_direct(ld, dn, passwd);
  if (msgid == -1) return ld->ld_errno;
  LDAPMessage* res = nullptr;
  if (ldap_result_direct(ld, msgid, 1, nullptr, &res) == -1) return ld->ld_errno;
  return ldap_result2error_direct(ld, res, 1);
}

int ldap_simple_bind_s(LDAP* ld, const char* dn, const char* passwd) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = ldap_simple_bind_s_direct(ld, dn, passwd);
  handle_unlock(ld);
  return rc;
}

int ldap_bind(LDAP* ld, const char* dn, const char* cred, int method) {
  if (method == LDAP_AUTH_SIMPLE) return ldap_simple_bind(ld, dn, cred);
  if (ld) ld->ld_errno = LDAP_AUTH_UNKNOWN;
  return -1;
}

int ldap_bind_s(LDAP* ld, const char* dn, const char* cred, int method) {
  if (method == LDAP_AUTH_SIMPLE) return ldap_simple_bind_s(ld, dn, cred);
  if (ld) ld->ld_errno = LDAP_AUTH_UNKNOWN;
  return LDAP_AUTH_UNKNOWN;
}

int ldap_sasl_bind_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                          LDAPControl** serverctrls, LDAPControl** clientctrls, int* msgidp) {
  ldap_debug_printf(LDBG_TRACE, "ldap_sasl_bind_direct\n");
  if (msgidp == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  LDAPControl** client = clientctrls ? clientctrls : ld->ld_clientcontrols;
  if (controls_have_critical(client)) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  if (dn == nullptr) dn = "";
  if (mechanism == nullptr) mechanism = "";
  if (strcasecmp(mechanism, "EXTERNAL") == 0 && cred != nullptr && cred->bv_val != nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  int msgid = ++ld->ld_msgid;
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) return ld->ld_errno;
  LDAPControl** server = serverctrls ? serverctrls : ld->ld_servercontrols;
  int rc;
  if (*mechanism) {
    rc = ber_printf(ber, "{it{ist{s", msgid, 0x60, ld->ld_version, dn, 0xA3, mechanism);
    if (rc != -1 && cred && cred->bv_val) rc = ber_printf_w(ber, "o", cred->bv_val, cred->bv_len);
    if (rc != -1) rc = ber_printf(ber, "}}");
  } else {
    char* password = static_cast<char*>(calloc(cred && cred->bv_val ? cred->bv_len + 1 : 1, 1));
    if (password == nullptr) {
      ber_free(ber, 1);
      ld->ld_errno = LDAP_NO_MEMORY;
      return LDAP_NO_MEMORY;
    }
    if (cred && cred->bv_val) memcpy(password, cred->bv_val, cred->bv_len);
    rc = ber_printf(ber, "{it{ist", msgid, 0x60, ld->ld_version, dn, 0x80);
    if (rc != -1) rc = ber_printf(ber, "s}", password);
    free(password);
  }
  if (rc != -1 && server && *server && put_ctrls_into_ber(ber, server) != 0) rc = -1;
  if (rc != -1) rc = ber_printf(ber, "}");
  if (rc == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  if (send_initial_request(ld, 0x60, dn, ber) == -1) return ld->ld_errno;
  *msgidp = msgid;
  return 0;
}

int ldap_sasl_bind(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** serverctrls,
                   LDAPControl** clientctrls, int* msgidp) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = ldap_sasl_bind_direct(ld, dn, mechanism, cred, serverctrls, clientctrls, msgidp);
  handle_unlock(ld);
  return rc;
}

int ldap_sasl_bind_s_direct(LDAP* ld, const char* dn, const char* mechanism, const berval* cred,
                            LDAPControl** serverctrls, LDAPControl** clientctrls, berval** servercredp) {
  ldap_debug_printf(LDBG_TRACE, "ldap_sasl_bind_s_direct \n");
  int msgid = -1;
  int rc = ldap_sasl_bind_direct(ld, dn, mechanism, cred, serverctrls, clientctrls, &msgid);
  if (rc != 0) return rc;
  LDAPMessage* res = nullptr;
  if (ldap_result_direct(ld, msgid, 1, nullptr, &res) == -1) return ld->ld_errno;
  LDAPControl** ctrls = nullptr;
  int prc = ldap_parse_result(ld, res, nullptr, nullptr, nullptr, nullptr, &ctrls, 0);
  if (prc != 0) {
    ldap_debug_printf(LDBG_TRACE, "ldap_sasl_bind_s_direct: couldn't parse result for controls. rc = %d\n", prc);
    ctrls = nullptr;
  }
  ldap_set_response_controls(ld, ctrls);
  ldap_controls_free(ctrls);
  return ldap_parse_sasl_bind_result_direct(ld, res, servercredp, 1);
}

// A named mechanism goes to its client plug-in; without one (12) or without a
// configuration file (192) the bind goes to the server as it stands.
int ldap_sasl_bind_s(LDAP* ld, const char* dn, const char* mechanism, const berval* cred, LDAPControl** serverctrls,
                     LDAPControl** clientctrls, berval** servercredp) {
  ldap_debug_printf(LDBG_TRACE, "ldap_sasl_bind_s\n");
  if (ld == nullptr) return -1;
  if (handle_lock(ld) != 0) return -1;
  int rc;
  if (mechanism == nullptr || *mechanism == '\0') {
    rc = ldap_sasl_bind_s_direct(ld, dn, mechanism, cred, serverctrls, clientctrls, servercredp);
  } else {
    if (ld->ld_saslmech == nullptr && (strcasecmp(mechanism, "CRAM-MD5") == 0 || strcasecmp(mechanism, "GSSAPI") == 0 ||
                                       strcasecmp(mechanism, "EXTERNAL") == 0)) {
      ld->ld_bindkind = 2;
      ld->ld_saslmech = ldap_strdup(mechanism);
    }
    rc = ldap_sasl_bind_s_call_plugin(ld, dn, mechanism, cred, serverctrls, clientctrls, servercredp);
    if (rc != 0) {
      ldap_debug_printf(LDBG_TRACE, "ldap_sasl_bind_s_call_plugin() returns rc = %d\n", rc);
      ldap_debug_printf(LDBG_TRACE, "Attempting to bind with ldap_sasl_bind_s_direct() instead\n");
      if (rc == LDAP_UNAVAILABLE_CRITICAL_EXTENSION || rc == 192) {
        ld->ld_pluginbind = 1;
        rc = ldap_sasl_bind_s_direct(ld, dn, mechanism, cred, serverctrls, clientctrls, servercredp);
        ld->ld_pluginbind = 0;
      }
    }
  }
  handle_unlock(ld);
  return rc;
}

int ldap_set_rebind_proc(LDAP* ld, LDAP_REBINDPROC_CALLBACK proc) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  handle_lock(ld);
  ld->ld_rebindproc = proc;
  handle_unlock(ld);
  return 0;
}

int send_unbind(LDAP* ld, Sockbuf* sb) {
  ldap_debug_printf(LDBG_TRACE, "send_unbind\n");
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) return ld->ld_errno;
  int msgid = ++ld->ld_msgid;
  if (ber_printf(ber, "{itn}", msgid, 0x42) == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  ld->ld_lock->unlock();
  ld->ld_requestmutex->lock();
  struct timeval tv{1, 1};
  int rc = do_ldap_select(ld, &tv, sb, 1);
  if (rc == -99) {
    ld->ld_requestmutex->unlock();
    ber_free(ber, 1);
    return -1;
  }
  if (rc > 0 && select_write_ready(ld, sb)) {
    if (ber_flush(sb, ber, 0) != 0) ld->ld_errno = LDAP_SERVER_DOWN;
  }
  ld->ld_requestmutex->unlock();
  ber_free(ber, 1);
  return 0;
}

int ldap_ld_free(LDAP* ld, int close) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  while (ld->ld_requests) free_request(ld, ld->ld_requests);
  if (ld->ld_defconn) ldap_plugin_close_block(static_cast<PBlock*>(ld->ld_defconn->lc_pblock));
  while (ld->ld_conns) free_connection(ld, ld->ld_conns, 1, close);
  conn_pblock_free(static_cast<PBlock*>(ld->ld_pendingpblock));
  ld->ld_eyecatcher[7] = 'U';
  for (LDAPMessage* lm = ld->ld_responses; lm;) {
    LDAPMessage* next = lm->lm_next;
    ldap_msgfree(lm);
    lm = next;
  }
  free(ld->ld_error);
  free(ld->ld_matched);
  free(ld->ld_host);
  free(ld->ld_ufnprefix);
  free(ld->ld_abandoned);
  select_sets_free(ld->ld_selectinfo);
  free(ld->ld_defhost);
  ber_sockbuf_free(ld->ld_sb);
  free(ld->ld_certlabel);
  free(ld->ssl_cipher);
  free(ld->ld_saslmech);
  free(ld->ld_cred);
  ldap_controls_free(ld->ld_servercontrols);
  ldap_controls_free(ld->ld_clientcontrols);
  if (ld->ld_sslenv) {
    ldap_debug_printf(LDBG_TRACE, "In ssl_close_direct(): Socket closed - drop reference...\n");
    deleteWdxEnvRef(ld->ld_sslenv);
    ld->ld_sslenv = nullptr;
  }
  ld->sslInUse = 0;
  // The caller holds the handle lock; it ends with the handle.
  ld->ld_lock->unlock();
  delete ld->ld_lock;
  delete ld->ld_resultmutex;
  delete ld->ld_requestmutex;
  ldap_controls_free(ld->ld_respcontrols);
  memset(static_cast<void*>(ld), 0, sizeof *ld);
  free(ld);
  return 0;
}

int ldap_unbind(LDAP* ld) {
  if (ld == nullptr) return 0;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  ldap_debug_printf(LDBG_TRACE, "ldap_unbind\n");
  return ldap_ld_free(ld, 1);
}

int ldap_unbind_s(LDAP* ld) {
  ldap_debug_printf(LDBG_TRACE, "ldap_unbind_s\n");
  return ldap_unbind(ld);
}

int ldap_unbind_ext(LDAP* ld, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  ldap_debug_printf(LDBG_TRACE, "ldap_unbind_ext\n");
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  if (verify_and_set_request_controls(ld, &serverctrls, &clientctrls) != 0) {
    int rc = ld->ld_errno;
    ldap_debug_printf(LDBG_TRACE, "ldap_unbind_ext: return(%d), unacceptable controls specified\n", rc);
    handle_unlock(ld);
    return rc;
  }
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    handle_unlock(ld);
    return LDAP_NO_MEMORY;
  }
  int msgid = ++ld->ld_msgid;
  int rc = ber_printf(ber, "{itn", msgid, 0x42);
  if (rc != -1 && serverctrls && *serverctrls && put_ctrls_into_ber(ber, serverctrls) != 0) rc = -1;
  if (rc != -1) rc = ber_printf(ber, "}");
  if (rc == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    handle_unlock(ld);
    return LDAP_ENCODING_ERROR;
  }
  if (send_initial_request(ld, 0x42, nullptr, ber) == -1) {
    ld->ld_errno = -1;
    handle_unlock(ld);
    return -1;
  }
  handle_unlock(ld);
  return 0;
}

}  // namespace qbscore
