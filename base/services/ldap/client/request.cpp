// Connections and outstanding requests: every request goes through here.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "client/client_internal.h"
#include "sasl/plugin.h"

namespace qbscore {

namespace {

// Sends LDAP requests and looks after the connections that carry them. send_initial_request opens
// the default connection if needed and passes the encoded message to send_server_request, which
// picks or opens a connection, takes a reference on it, records the request in a tree under
// ld_requests, binds if asked and has flush_request write the bytes. A request owns its encoded
// element, while connections are shared by count, so use_connection and a non-forced
// free_connection belong in pairs. Response handling finds a request by message id through
// lookup_request and frees it before releasing its connection.
const char* bind_name(int bind) { return bind == 0 ? "NONE" : bind == 1 ? "SYNCHRONOUS" : "ASYNCHRONOUS"; }

// Takes lr out of its sibling list, whether it hangs from a previous sibling, its parent's
// req_child or ld_requests. req_parent is left as it was, so a caller that moves the request sets
// it afterwards.
void unlink_request(LDAP* ld, LDAPRequest* lr) {
  if (lr->req_prev) {
    lr->req_prev->req_next = lr->req_next;
  } else if (lr->req_parent) {
    lr->req_parent->req_child = lr->req_next;
  } else if (ld->ld_requests == lr) {
    ld->ld_requests = lr->req_next;
  }
  if (lr->req_next) lr->req_next->req_prev = lr->req_prev;
  lr->req_prev = lr->req_next = nullptr;
}

// Newest first. The caller sets req_parent itself, since the list links alone do not tell a child
// from a top-level request.
void push_front(LDAPRequest** head, LDAPRequest* lr) {
  lr->req_prev = nullptr;
  lr->req_next = *head;
  if (*head) (*head)->req_prev = lr;
  *head = lr;
}

}  // namespace

// Returns nullptr with LDAP_NO_MEMORY in ld_errno when the element cannot be allocated. The
// element gets the addresses of ld_utf8 and ld_version rather than their values, as read1msg does
// for incoming messages.
BerElement* alloc_ber_with_options(LDAP* ld) {
  if (ldap_debug_on(LDBG_HANDLE)) {
    ldap_hex_dump(ld, sizeof(LDAP), "ld dump: alloc_ber_with_options");
    ldap_debug_printf(LDBG_HANDLE, "ld_eyecatcher:\t\t%s\n", ld->ld_eyecatcher);
  }
  BerElement* ber = ber_alloc_t(ld->ld_lberoptions);
  if (ber == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    return nullptr;
  }
  ber_set_string_refs(ber, &ld->ld_utf8, &ld->ld_version);
  return ber;
}

// Takes over ber: it is freed here if the default connection cannot be opened, and otherwise
// passes to send_server_request. As no server list or connection is named, the request goes out on
// ld_defconn.
int send_initial_request(LDAP* ld, int msgtype, const char* dn, BerElement* ber) {
  ldap_debug_printf(LDBG_TRACE, "send_initial_request\n");
  if (!ld->ld_connected && open_default_connection(ld) != 0) {
    ber_free(ber, 1);
    return -1;
  }
  return send_server_request(ld, ber, ld->ld_msgid, nullptr, nullptr, nullptr, 0);
}

// Returns msgid on success and -1 on failure. ber passes to this function whatever the outcome,
// and so does srvlist when lc is null; the caller must not use them afterwards.
int send_server_request(LDAP* ld, BerElement* ber, int msgid, LDAPRequest* parent, LDAPServer* srvlist, LDAPConn* lc,
                        int bind) {
  ldap_debug_printf(LDBG_TRACE, "send_server_request: msgid=%d, bind=%s\n", msgid, bind_name(bind));
  // Cleared so that the LDAP_SERVER_DOWN fallback below can tell a cause already set while
  // connecting from none at all.
  ld->ld_errno = 0;
  if (lc == nullptr) {
    if (srvlist) {
      lc = find_connection(ld, srvlist, 1);
      if (lc) {
        ldap_debug_printf(LDBG_TRACE, "send_server_request: connection found, setting bind=NONE\n");
        // A connection that is already open is reused as it stands, with no new bind ahead of the
        // request.
        bind = 0;
      } else {
        lc = new_connection(ld, &srvlist, 0, 1);
      }
      // new_connection has cut the server it took out of this list, moving srvlist on if that
      // server was the head, so the one kept in lc_server is not freed here.
      release_server_list(srvlist);
    } else {
      lc = ld->ld_defconn;
    }
  }
  if (lc == nullptr || lc->lc_status != kConnConnected) {
    ber_free(ber, 1);
    if (ld->ld_errno == 0) ld->ld_errno = LDAP_SERVER_DOWN;
    if (parent && parent->req_res_errno == 0) parent->req_res_errno = LDAP_SERVER_DOWN;
    return -1;
  }
  // The reference is taken before the steps that can fail, so their error paths give it back with
  // free_connection. A connection just made above goes from 0 to 1 here and is closed again by
  // that call.
  use_connection(ld, lc);
  auto* lr = static_cast<LDAPRequest*>(calloc(1, sizeof(LDAPRequest)));
  if (lr == nullptr) {
    ld->ld_errno = LDAP_NO_MEMORY;
    free_connection(ld, lc, 0, 0);
    ber_free(ber, 1);
    return -1;
  }
  lr->req_msgid = msgid;
  lr->req_flags |= kReqInProgress;
  lr->req_ber = ber;
  lr->req_conn = lc;
  lr->req_res_errno = 0;
  if (parent) {
    // Descendants inherit the id of the first request: if 5 leads to 8 and 8 leads to 9, both
    // carry req_origid 5, with parent counts 1 and 2. read1msg reports their responses under that
    // id.
    lr->req_origid = parent->req_origid;
    lr->req_parent_count = parent->req_parent_count + 1;
    lr->req_parent = parent;
    push_front(&parent->req_child, lr);
  } else {
    lr->req_origid = msgid;
    push_front(&ld->ld_requests, lr);
  }
  if (bind == 1 || bind == 2) {
    int bindid = bind_connection(ld, lc, bind);
    if (bindid == -1) {
      // This frees ber as well, through req_ber; from the moment lr holds it, ber must not be
      // freed separately.
      free_request(ld, lr);
      free_connection(ld, lc, 0, 0);
      return -1;
    }
    // An asynchronous bind is a request of its own, found by its id. It is moved below lr and
    // counted in req_outref_count, which free_request counts down when the bind is done. A bindid
    // of 0, as for a suppressed or a SASL bind, skips this and the request is flushed at once.
    if (bind == 2 && bindid >= 1) {
      LDAPRequest* br = lookup_request(ld, bindid);
      if (br) {
        unlink_request(ld, br);
        br->req_parent = lr;
        lr->req_child = br;
        ++lr->req_outref_count;
        br->req_origid = lr->req_origid;
        br->req_parent_count = lr->req_parent_count + 1;
        br->req_flags |= kReqAutomaticBind;
      }
      ld->ld_errno = 0;
      return msgid;
    }
  }
  if (flush_request(ld, lr) != 0) return -1;
  ld->ld_errno = 0;
  return msgid;
}

// Entered and left holding ld_lock; the wait for the socket happens without it.
int flush_request(LDAP* ld, LDAPRequest* lr) {
  ldap_debug_printf(LDBG_TRACE, "flush_request: msgid=%d\n", lr->req_msgid);
  LDAPConn* lc = lr->req_conn;
  Sockbuf* sb = lc->lc_sockbuf;
  // Undoes what send_server_request set up: the request leaves the tree and its reference on the
  // connection is given back. Callers must hold both ld_requestmutex and ld_lock.
  auto failed = [&]() {
    ldap_debug_printf(LDBG_ERROR, "flush_request: msgid=%d, ber_flush failed, return(-1)\n",
                      lr->req_msgid);
    ld->ld_errno = LDAP_SERVER_DOWN;
    free_request(ld, lr);
    free_connection(ld, lc, 0, 0);
    ld->ld_requestmutex->unlock();
    return -1;
  };
  auto sent = [&]() {
    if (lr->req_parent == nullptr) ber_reset_cursor(lr->req_ber, 1);
    select_forget(ld, sb);
    select_want_read(ld, sb);
    select_want_except(ld, sb);
    ld->ld_requestmutex->unlock();
    ldap_debug_printf(LDBG_TRACE, "flush_request: msgid=%d - return(%d)\n", lr->req_msgid, 0);
    return 0;
  };
  // ld_requestmutex comes before ld_lock in the lock order. Waiting for the mutex with ld_lock
  // held could deadlock with a sender that has the mutex and wants ld_lock.
  ld->ld_lock->unlock();
  // A request the socket has room for goes out at once; only the rest waits for room.
  ld->ld_requestmutex->lock();
  ld->ld_lock->lock();
  if (lc->lc_status == kConnConnected) {
    // Negative means failure and zero that the whole request is out; a positive value leaves a
    // remainder for the loop below.
    int now = ber_flush_if_room(sb, lr->req_ber);
    if (now < 0) return failed();
    if (now == 0) return sent();
  }
  ld->ld_lock->unlock();
  ld->ld_requestmutex->unlock();
  for (;;) {
    ld->ld_requestmutex->lock();
    // Called without ld_lock and expected to return with it held, except on -99. That is why the
    // lock is released at the end of a turn but not taken in the loop.
    int rc = do_ldap_select(ld, nullptr, sb, 1);
    if (rc == -99) {
      ldap_debug_printf(LDBG_ERROR, "Could not lock ld global lock\n");
      ld->ld_requestmutex->unlock();
      return -1;
    }
    if (rc > 0 && lc->lc_status == kConnConnected && select_write_ready(ld, sb)) {
      // The 0 keeps the element alive after writing, since the request still owns it and
      // free_request frees it.
      if (ber_flush(sb, lr->req_ber, 0) != 0) return failed();
      return sent();
    }
    if (ld->ld_errno == LDAP_SERVER_DOWN) {
      ld->ld_requestmutex->unlock();
      return -1;
    }
    ld->ld_requestmutex->unlock();
    ld->ld_lock->unlock();
  }
}

// Tries the servers in list order until one accepts. use_ldsb borrows the handle's own ld_sb,
// which is therefore not freed on failure. With connect 0 no server is contacted and lc_server
// stays null. The reference count is 0 until use_connection raises it.
LDAPConn* new_connection(LDAP* ld, LDAPServer** srvlistp, int use_ldsb, int connect) {
  ldap_debug_printf(LDBG_TRACE, "new_connection: connect=%d\n", connect);
  if (connect && (srvlistp == nullptr || *srvlistp == nullptr)) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    ldap_debug_printf(LDBG_TRACE, "new_connection: LDAP_PARAM_ERROR - return(NULL)\n");
    return nullptr;
  }
  auto* lc = static_cast<LDAPConn*>(calloc(1, sizeof(LDAPConn)));
  Sockbuf* sb = use_ldsb ? ld->ld_sb : ber_sockbuf_alloc();
  if (lc == nullptr || sb == nullptr) {
    free(lc);
    if (!use_ldsb) ber_sockbuf_free(sb);
    ld->ld_errno = LDAP_NO_MEMORY;
    ldap_debug_printf(LDBG_TRACE, "new_connection: LDAP_NO_MEMORY - return(NULL)\n");
    return nullptr;
  }
  lc->lc_sockbuf = sb;
  if (ld->ld_pendingpblock) {
    // The block goes to one connection: clearing the handle's pointer keeps the next connection
    // from getting it too.
    lc->lc_pblock = ld->ld_pendingpblock;
    ld->ld_pendingpblock = nullptr;
  }
  if (connect) {
    LDAPServer* prev = nullptr;
    LDAPServer* taken = nullptr;
    for (LDAPServer* srv = *srvlistp; srv; prev = srv, srv = srv->srv_next) {
      if (open_ldap_connection(ld, sb, srv->srv_host, srv->srv_port, &lc->lc_krb_instance, 0) == 0) {
        taken = srv;
        break;
      }
    }
    if (taken == nullptr) {
      if (!use_ldsb) ber_sockbuf_free(sb);
      free(lc->lc_krb_instance);
      free(lc->lc_peer_host);
      free(lc);
      ldap_debug_printf(LDBG_TRACE, "new_connection: ld_errno = %d - return(NULL)\n",
                        ld->ld_errno.load());
      return nullptr;
    }
    // Moves the chosen server from the caller's list to the connection. With A, B, C and B
    // answering, prev is A, the caller keeps A and C, and lc_server holds B alone.
    if (prev) {
      prev->srv_next = taken->srv_next;
    } else {
      *srvlistp = taken->srv_next;
    }
    taken->srv_next = nullptr;
    lc->lc_server = taken;
  }
  lc->lc_status = kConnConnected;
  lc->lc_next = ld->ld_conns;
  ld->ld_conns = lc;
  ldap_debug_printf(LDBG_TRACE, "new_connection: successful - return(lc=%p)\n", static_cast<void*>(lc));
  return lc;
}

// Compares host names without regard to case, and the port as well. any 0 matches the first server
// of srv, any 1 the whole chain. The returned connection has no reference added.
LDAPConn* find_connection(LDAP* ld, LDAPServer* srv, int any) {
  if (srv == nullptr) return nullptr;
  ldap_debug_printf(LDBG_TRACE, "find_connection: %s:%d%s, any=%d\n", srv->srv_host ? srv->srv_host : "(null)",
                    srv->srv_port, srv->srv_next ? " (first in chain of servers)" : "", any);
  for (LDAPConn* lc = ld->ld_conns; lc; lc = lc->lc_next) {
    if (lc->lc_server == nullptr || lc->lc_server->srv_host == nullptr) continue;
    for (LDAPServer* s = srv; s; s = any ? s->srv_next : nullptr) {
      if (s->srv_host && strcasecmp(lc->lc_server->srv_host, s->srv_host) == 0 && lc->lc_server->srv_port == s->srv_port) {
        ldap_debug_printf(LDBG_TRACE, "find_connection: successful - return(lc=%p)\n", static_cast<void*>(lc));
        return lc;
      }
    }
  }
  ldap_debug_printf(LDBG_TRACE, "find_connection: not found - return(NULL)\n");
  return nullptr;
}

void use_connection(LDAP* ld, LDAPConn* lc) {
  ++lc->lc_refcount;
  lc->lc_lastused = time(nullptr);
  ldap_debug_printf(LDBG_TRACE, "use_connection: lc=%p, new refcount=%d\n", static_cast<void*>(lc), lc->lc_refcount);
}

// Returns 0 when the bind succeeded or was not needed, -1 on failure, and for an asynchronous
// simple bind whatever ldap_simple_bind_direct returns, which send_server_request treats as a
// message id if it is 1 or more.
int bind_connection(LDAP* ld, LDAPConn* lc, int bind) {
  ldap_debug_printf(LDBG_TRACE, "bind_connection: lc=%p, bind=%d\n", static_cast<void*>(lc), bind);
  char* dn = nullptr;
  char* passwd = nullptr;
  int method = LDAP_AUTH_SIMPLE;
  bool from_rebind = false;
  int rc = 0;
  if (ld->ld_rebindproc) {
    // The last argument is the callback's task: 0 asks for the credentials, and the call with 1 at
    // the end lets it release them. If the first call fails, the second is not made.
    int prc = ld->ld_rebindproc(ld, &dn, &passwd, &method, 0);
    ldap_debug_printf(LDBG_TRACE, "bind_connection: rebind proc called, rc=%d\n", prc);
    if (prc != 0) {
      ld->ld_errno = prc;
      return -1;
    }
    from_rebind = true;
  } else if (ld->ld_version >= 3) {
    ldap_debug_printf(LDBG_TRACE,
                      "bind_connection: return( 0 ), bind suppressed, ld_version >= 3 and ld_rebindproc == NULL\n");
    return 0;
  }
  // An LDAP version 3 connection without a bind is already anonymous, so an empty name and
  // password need no message. Under version 2 the bind is sent even then.
  if (ld->ld_version >= 3 && method == LDAP_AUTH_SIMPLE && (dn == nullptr || !*dn) && (passwd == nullptr || !*passwd)) {
    ldap_debug_printf(LDBG_TRACE,
                      "bind_connection: bind suppressed, ld_version >= 3 and ld_rebindproc specified anonymous bind\n");
  } else {
    LDAPConn* saved = ld->ld_defconn;
    // Bind calls go out on ld_defconn, so lc takes its place for the duration and the saved
    // pointer is put back afterwards.
    ld->ld_defconn = lc;
    if (ld->ld_bindkind == 2 && ld->ld_saslmech) {
      // While this is 1, wait4msg reads straight from ld_defconn, which is lc at this point.
      ld->ld_pluginbind = 1;
      berval cred{0, nullptr};
      if (strcasecmp(ld->ld_saslmech, "EXTERNAL") == 0) {
        rc = ldap_sasl_bind_s_direct(ld, nullptr, ld->ld_saslmech, nullptr, nullptr, nullptr, nullptr);
      } else {
        if (strcasecmp(ld->ld_saslmech, "CRAM-MD5") == 0 && passwd) {
          cred.bv_val = passwd;
          cred.bv_len = static_cast<ber_len_t>(strlen(passwd));
        }
        rc = ldap_sasl_bind_s_direct(ld, dn, ld->ld_saslmech, &cred, ld->ld_servercontrols, nullptr, nullptr);
      }
      ld->ld_pluginbind = 0;
      if (rc != 0) {
        ld->ld_errno = rc;
        rc = -1;
      }
    } else if (bind == 2) {
      rc = ldap_simple_bind_direct(ld, dn, passwd);
    } else {
      rc = ldap_simple_bind_s_direct(ld, dn, passwd);
      if (rc != 0) rc = -1;
    }
    ldap_debug_printf(LDBG_TRACE, "bind_connection: ldap_bind API called, result=%d\n", rc);
    ld->ld_defconn = saved;
  }
  if (from_rebind) ld->ld_rebindproc(ld, &dn, &passwd, &method, 1);
  ldap_debug_printf(LDBG_TRACE, "bind_connection: return( %d )\n", rc);
  return rc;
}

// Gives back one reference and closes the connection when none is left: with two requests on it,
// the first call goes from 2 to 1 and keeps it, the second reaches 0 and frees it. force skips the
// count.
void free_connection(LDAP* ld, LDAPConn* lc, int force, int unbind) {
  if (lc == nullptr) return;
  ldap_debug_printf(LDBG_TRACE, "free_connection: lc=%p, force=%d, unbind=%d\n", static_cast<void*>(lc), force, unbind);
  if (!force) {
    if (--lc->lc_refcount > 0) {
      lc->lc_lastused = time(nullptr);
      ldap_debug_printf(LDBG_TRACE, "free_connection: lc=%p, not freed, refcnt %d\n", static_cast<void*>(lc), lc->lc_refcount);
      return;
    }
  }
  Sockbuf* sb = lc->lc_sockbuf;
  // A connection shut by close_dead_connection no longer has this status, and its socket teardown
  // has already been done.
  if (lc->lc_status == kConnConnected) {
    if (unbind) send_unbind(ld, sb);
    select_forget(ld, sb);
    ssl_close_direct(ld, sb);
    sockbuf_close(sb);
    free(sb->sb_readahead.ber_base);
    // The handle's ld_sb outlives the connection, so no pointer to the freed read-ahead bytes may
    // stay in it.
    memset(&sb->sb_readahead, 0, sizeof sb->sb_readahead);
  }
  LDAPConn** link = &ld->ld_conns;
  while (*link && *link != lc) link = &(*link)->lc_next;
  if (*link) *link = lc->lc_next;
  // With ld_connected cleared, the next send_initial_request opens a default connection again.
  if (ld->ld_defconn == lc) {
    ld->ld_defconn = nullptr;
    ld->ld_connected = 0;
  }
  release_server_list(lc->lc_server);
  free(lc->lc_krb_instance);
  free(lc->lc_peer_host);
  if (sb != ld->ld_sb) ber_sockbuf_free(sb);
  conn_pblock_free(static_cast<PBlock*>(lc->lc_pblock));
  ldap_debug_printf(LDBG_TRACE, "free_connection: lc=%p, actually freed\n", static_cast<void*>(lc));
  free(lc);
}

// Frees lr and its descendants; each recursive call unlinks the first child, which ends the loop.
// req_conn is not released, so callers keep that pointer beforehand and call free_connection
// themselves.
void free_request(LDAP* ld, LDAPRequest* lr) {
  ldap_debug_printf(LDBG_TRACE, "free_request (origid %d, msgid %d)%s\n", lr->req_origid, lr->req_msgid,
                    lr->req_parent ? " - child request" : "");
  while (lr->req_child) free_request(ld, lr->req_child);
  if (lr->req_parent == nullptr) {
    free_chased_list(lr->req_chased);
  } else {
    --lr->req_parent->req_outref_count;
  }
  unlink_request(ld, lr);
  ber_free(lr->req_ber, 1);
  free(lr->req_res_error);
  free(lr->req_unfollowed);
  free(lr->req_res_matched);
  free(lr);
}

void release_server_list(LDAPServer* srv) {
  while (srv) {
    LDAPServer* next = srv->srv_next;
    free(srv->srv_dn);
    free(srv->srv_host);
    free(srv);
    srv = next;
  }
}

// Depth-first step: the first child, else the next sibling of lr or of its nearest ancestor that
// has one. With 5 holding children 8 and 9 and followed by 12, the order is 5, 8, 9, 12. lr must
// still be linked.
LDAPRequest* walk_next_request(LDAPRequest* lr) {
  if (lr->req_child) return lr->req_child;
  for (LDAPRequest* r = lr; r; r = r->req_parent) {
    if (r->req_next) return r->req_next;
  }
  return nullptr;
}

LDAPRequest* lookup_request(LDAP* ld, int msgid) {
  for (LDAPRequest* lr = ld->ld_requests; lr; lr = walk_next_request(lr)) {
    if (lr->req_msgid == msgid) return lr;
  }
  return nullptr;
}

// With all set, lc is ignored and the list under ld_conns is printed; otherwise lc alone is.
void dump_connections(LDAP* ld, LDAPConn* lc, int all) {
  if (!ldap_debug_on(LDBG_ANY)) return;
  ldap_debug_printf(LDBG_ANY, "** Connection%s:\n", all ? "s" : "");
  for (LDAPConn* c = all ? ld->ld_conns : lc; c; c = all ? c->lc_next : nullptr) {
    if (c->lc_server)
      ldap_debug_printf(LDBG_ANY, "* host: %s  port: %d%s\n", c->lc_server->srv_host ? c->lc_server->srv_host : "(null)",
                        c->lc_server->srv_port, c->lc_sockbuf == ld->ld_sb ? "  (default)" : "");
    ldap_debug_printf(LDBG_ANY, "  refcnt: %d  status: %s\n", c->lc_refcount,
                      c->lc_status == kConnNeedSocket ? "NeedSocket" : c->lc_status == kConnConnecting ? "Connecting" : "Connected");
    char when[32];
    // ctime_r needs 26 bytes, and its text ends in a newline of its own.
    ctime_r(&c->lc_lastused, when);
    ldap_debug_printf(LDBG_ANY, "  last used: %s\n", when);
  }
}

void dump_requests(LDAP* ld) {
  if (!ldap_debug_on(LDBG_ANY)) return;
  ldap_debug_printf(LDBG_ANY, "** Outstanding Requests:\n");
  if (ld->ld_requests == nullptr) ldap_debug_printf(LDBG_ANY, "   Empty\n");
  for (LDAPRequest* lr = ld->ld_requests; lr; lr = walk_next_request(lr)) {
    int f = lr->req_flags;
    ldap_debug_printf(LDBG_ANY, " * msgid %d,  origid %d, status: %s%s%s%s%s%s\n", lr->req_msgid, lr->req_origid,
                      (f & kReqInProgress) ? "InProgress    " : "", (f & kReqChasingRefs) ? "ChasingRefs   " : "",
                      (f & kReqNotConnected) ? "NotConnected  " : "", (f & kReqWriting) ? "Writing       " : "",
                      (f & kReqAutomaticBind) ? "AutomaticBind " : "", (f & kReqResultReceived) ? "ResultReceived" : "");
    ldap_debug_printf(LDBG_ANY, "   outstanding referrals %d, parent count %d\n", lr->req_outref_count, lr->req_parent_count);
  }
  ldap_debug_printf(LDBG_ANY, "** Response Queue:\n");
  if (ld->ld_responses == nullptr) ldap_debug_printf(LDBG_ANY, "   Empty\n");
  // lm_next leads to the responses of another message id, lm_chain to further messages of the same
  // id.
  for (LDAPMessage* m = ld->ld_responses; m; m = m->lm_next) {
    ldap_debug_printf(LDBG_ANY, " * msgid %d,  type %d (0x%x)\n", m->lm_msgid, m->lm_msgtype, m->lm_msgtype);
    if (m->lm_chain) {
      ldap_debug_printf(LDBG_ANY, "   chained responses:\n");
      for (LDAPMessage* c = m->lm_chain; c; c = c->lm_chain)
        ldap_debug_printf(LDBG_ANY, "  * msgid %d,  type %d (0x%x)\n", c->lm_msgid, c->lm_msgtype, c->lm_msgtype);
    }
  }
}

}  // namespace qbscore
