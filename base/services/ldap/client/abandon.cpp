// Abandoning outstanding requests.
#include <cstdlib>

#include "client/client_internal.h"

namespace qbscore {

int do_abandon(LDAP* ld, int origid, int msgid, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  ldap_debug_printf(LDBG_TRACE, "do_abandon origid %d, msgid %d, serverctrls %p, clientctrls %p\n", origid, msgid,
                    static_cast<void*>(serverctrls), static_cast<void*>(clientctrls));
  bool app_call = origid == msgid;
  if (app_call && verify_and_set_request_controls(ld, &serverctrls, &clientctrls) != 0) {
    ldap_debug_printf(LDBG_TRACE, "do_abandon: return(-1), unacceptable controls specified\n");
    return -1;
  }
  bool send_abandon = true;
  LDAPRequest* lr = lookup_request(ld, msgid);
  if (lr) {
    if (app_call && lr->req_parent) {
      ld->ld_errno = LDAP_PARAM_ERROR;
      ldap_debug_printf(LDBG_TRACE, "do_abandon: return(-1), msgid %d, API caller cannot abandon child requests\n", msgid);
      return -1;
    }
    while (lr->req_child) do_abandon(ld, origid, lr->req_child->req_msgid, serverctrls, clientctrls);
    if (!(lr->req_flags & kReqInProgress) || (lr->req_flags & kReqResultReceived)) send_abandon = false;
  }
  if (app_call && ldap_msgdelete(ld, msgid) == 0) {
    ld->ld_errno = 0;
    ldap_debug_printf(LDBG_TRACE, "do_abandon: return(0), msgid %d, abandon not sent to server, request already completed\n",
                      msgid);
    return 0;
  }
  int rc = 0;
  if (send_abandon) {
    BerElement* ber = alloc_ber_with_options(ld);
    if (ber == nullptr) {
      rc = -1;
    } else {
      int id = ++ld->ld_msgid;
      int w = ber_printf(ber, "{iti", id, 0x50, msgid);
      if (w != -1 && serverctrls && *serverctrls && put_ctrls_into_ber(ber, serverctrls) != 0) w = -1;
      if (w != -1) w = ber_printf(ber, "}");
      if (w == -1) {
        ld->ld_errno = LDAP_ENCODING_ERROR;
        rc = -1;
      } else {
        Sockbuf* sb = lr ? lr->req_conn->lc_sockbuf : ld->ld_sb;
        ld->ld_lock->unlock();
        ld->ld_requestmutex->lock();
        struct timeval tv{1, 1};
        int sel = sb->sb_socket >= 0 ? do_ldap_select(ld, &tv, sb, 1) : (ld->ld_lock->lock(), 0);
        if (sel == -99) {
          ld->ld_requestmutex->unlock();
          ber_free(ber, 1);
          return -1;
        }
        if (sel > 0 && select_write_ready(ld, sb) && ber_flush(sb, ber, 0) != 0) {
          ld->ld_errno = LDAP_SERVER_DOWN;
          rc = -1;
        }
        ld->ld_requestmutex->unlock();
      }
      ber_free(ber, 1);
    }
  }
  if (lr) {
    LDAPConn* lc = lr->req_conn;
    free_request(ld, lr);
    if (send_abandon) free_connection(ld, lc, 0, 1);
  }
  size_t n = 0;
  while (ld->ld_abandoned && ld->ld_abandoned[n] != -1) ++n;
  auto* grown = static_cast<int32_t*>(realloc(ld->ld_abandoned, sizeof(int32_t) * (n + 2)));
  if (grown == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    rc = -1;
  } else {
    grown[n] = msgid;
    grown[n + 1] = -1;
    ld->ld_abandoned = grown;
    if (rc == 0) ld->ld_errno = 0;
  }
  ldap_debug_printf(LDBG_TRACE, "do_abandon: done, return(%d), msgid %d\n", rc, msgid);
  return rc;
}

int ldap_abandon_direct(LDAP* ld, int msgid) {
  ldap_debug_printf(LDBG_TRACE, "ldap_abandon_direct %d\n", msgid);
  return do_abandon(ld, msgid, msgid, nullptr, nullptr);
}

int ldap_abandon(LDAP* ld, int msgid) {
  ldap_debug_printf(LDBG_TRACE, "ldap_abandon %d\n", msgid);
  if (ld == nullptr) return -1;
  if (handle_lock(ld) != 0) return -1;
  int rc = ldap_abandon_direct(ld, msgid);
  handle_unlock(ld);
  return rc;
}

int ldap_abandon_ext(LDAP* ld, int msgid, LDAPControl** serverctrls, LDAPControl** clientctrls) {
  ldap_debug_printf(LDBG_TRACE, "ldap_abandon_ext %d\n", msgid);
  if (ld == nullptr) return LDAP_LOCAL_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  do_abandon(ld, msgid, msgid, serverctrls, clientctrls);
  int rc = ld->ld_errno;
  handle_unlock(ld);
  return rc;
}

}  // namespace qbscore
