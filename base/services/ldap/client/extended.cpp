// Extended operations.
#include "client/client_internal.h"

namespace qbscore {

static int extended_direct(LDAP* ld, const char* oid, const berval* value, LDAPControl** serverctrls,
                           LDAPControl** clientctrls, int* msgidp) {
  *msgidp = -1;
  if (controls_have_critical(clientctrls ? clientctrls : ld->ld_clientcontrols)) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_extended_operation_direct \n");
  BerElement* ber = alloc_ber_with_options(ld);
  if (ber == nullptr) return ld->ld_errno;
  int msgid = ++ld->ld_msgid;
  int rc = ber_printf(ber, "{it{ts", msgid, 0x77, 0x80, oid);
  if (rc != -1) rc = value ? ber_printf_w(ber, "to}", 0x81, value->bv_val, value->bv_len) : ber_printf(ber, "}");
  if (rc == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  LDAPControl** server = serverctrls ? serverctrls : ld->ld_servercontrols;
  int crc = put_ctrls_into_ber(ber, server);
  if (crc != 0) {
    ld->ld_errno = crc;
    ber_free(ber, 1);
    return crc;
  }
  if (ber_printf(ber, "}") == -1) {
    ld->ld_errno = LDAP_ENCODING_ERROR;
    ber_free(ber, 1);
    return LDAP_ENCODING_ERROR;
  }
  if (send_initial_request(ld, 0x77, nullptr, ber) == -1) return ld->ld_errno;
  *msgidp = msgid;
  return 0;
}

int ldap_extended_operation(LDAP* ld, const char* oid, const berval* value, LDAPControl** serverctrls,
                            LDAPControl** clientctrls, int* msgidp) {
  if (ld == nullptr) return LDAP_LOCAL_ERROR;
  if (oid == nullptr || msgidp == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = extended_direct(ld, oid, value, serverctrls, clientctrls, msgidp);
  handle_unlock(ld);
  return rc;
}

int ldap_extended_operation_s(LDAP* ld, const char* oid, const berval* value, LDAPControl** serverctrls,
                              LDAPControl** clientctrls, char** retoid, berval** retdata) {
  if (ld == nullptr) return LDAP_LOCAL_ERROR;
  if (oid == nullptr || retoid == nullptr || retdata == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int msgid = -1;
  int rc;
  extended_direct(ld, oid, value, serverctrls, clientctrls, &msgid);
  if (msgid == -1) {
    rc = ld->ld_errno;
    ldap_debug_printf(LDBG_TRACE, "ldap_extended_operation_s_direct: exoid=<%s>, initiation of extended request failed, returning rc = %d\n", oid, rc);
  } else {
    LDAPMessage* res = nullptr;
    if (ldap_result_direct(ld, msgid, 1, nullptr, &res) == -1) {
      rc = ld->ld_errno;
      ldap_debug_printf(LDBG_TRACE, "ldap_extended_operation_s_direct: exoid=<%s>, retrieval of result failed, returning rc = %d\n", oid, rc);
    } else {
      ldap_result2error_direct(ld, res, 0);
      ldap_debug_printf(LDBG_TRACE,
                        "ldap_extended_operation_s_direct: exoid=<%s>, returning rc = %d\n", oid,
                        ld->ld_errno.load());
      rc = ldap_parse_extended_result_direct(ld, res, retoid, retdata, 1);
    }
  }
  handle_unlock(ld);
  return rc;
}

}  // namespace qbscore
