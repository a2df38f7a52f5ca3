// Collecting responses: reading messages off connections and handing them out.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "client/client_internal.h"

namespace qbscore {

namespace {

// Reads LDAP responses and hands them to callers, queueing those not asked for yet. ldap_result
// looks in ld_responses first; wait4msg then waits for data and has read1msg decode a message,
// match it to its request and discard it, chase its referrals, queue it or return it. The queue
// links message ids through lm_next and the messages of one id through lm_chain. As referrals
// finish, their outcome is merged upwards, so the caller sees one result under the original id.
// ld_resultmutex admits one reader at a time and is taken before ld_lock.
constexpr int kNothingYet = -2;

bool is_search_part(int tag) {
  return tag == LDAP_RES_SEARCH_ENTRY || tag == LDAP_RES_SEARCH_REFERENCE || tag == LDAP_RES_SEARCH_RESULT;
}

// A search ends with its result message, so a chain that holds one is complete.
bool chain_has_result(const LDAPMessage* chain) {
  for (const LDAPMessage* m = chain; m; m = m->lm_chain) {
    if (m->lm_msgtype == LDAP_RES_SEARCH_RESULT) return true;
  }
  return false;
}

// The 1 frees the bytes too; deliver_response made this message their owner.
void free_message(LDAPMessage* m) {
  ber_free(m->lm_ber, 1);
  free(m);
}

// Looks through ld_responses as ldap_result does; hands out a complete chain.
int take_queued(LDAP* ld, int msgid, int all, LDAPMessage** result) {
  LDAPMessage* prev = nullptr;
  LDAPMessage* lm = ld->ld_responses;
  while (lm) {
    LDAPMessage* next = lm->lm_next;
    // Responses to abandoned requests are dropped while passing. prev stays where it is, because
    // the node after the removed one now follows it.
    if (ldap_abandoned(ld, lm->lm_msgid)) {
      if (prev) prev->lm_next = next; else ld->ld_responses = next;
      ldap_forget_abandoned(ld, lm->lm_msgid);
      ldap_msgfree(lm);
      lm = next;
      continue;
    }
    if (msgid == LDAP_RES_ANY || lm->lm_msgid == msgid) break;
    prev = lm;
    lm = next;
  }
  if (lm == nullptr) return kNothingYet;
  // With all set, a search is handed out whole or not at all; an unfinished chain stays queued for
  // later messages.
  if (all && is_search_part(lm->lm_msgtype) && !chain_has_result(lm)) return kNothingYet;
  if (prev) prev->lm_next = lm->lm_next; else ld->ld_responses = lm->lm_next;
  // Without all, one message goes out and the rest takes its place in the queue. From entry,
  // entry, result the caller gets the first entry, and entry, result remain under the same id.
  if (!all && lm->lm_chain) {
    LDAPMessage* rest = lm->lm_chain;
    rest->lm_next = lm->lm_next;
    if (prev) prev->lm_next = rest; else ld->ld_responses = rest;
    lm->lm_chain = nullptr;
  }
  lm->lm_next = nullptr;
  *result = lm;
  ld->ld_errno = 0;
  // The type of the first message in the chain, which for a whole search can be that of an entry.
  return lm->lm_msgtype;
}

// Settles the outcome recorded for lr from the server's code, hadref as filled in by the chasing
// functions, and ld_errno. The first non-zero outcome stands; later calls leave it alone.
void set_res_errno(LDAP* ld, LDAPRequest* lr, int code, int hadref) {
  ldap_debug_printf(LDBG_ERROR,
                    "Setting res_errno: hadref: %d, res_error: <%s>, lderr: %d, ld_errno: %d\n",
                    hadref, lr->req_res_error ? lr->req_res_error : "", code, ld->ld_errno.load());
  if (lr->req_res_errno != 0) {
    ldap_debug_printf(LDBG_ERROR, "res_errno was already set\n");
    return;
  }
  if (!hadref || lr->req_res_error == nullptr || *lr->req_res_error == '\0') {
    ldap_debug_printf(LDBG_ERROR, "Setting res_errno from clause 1\n");
    // Referral and partial-results codes count as success here: LDAP_REFERRAL is stored as 0,
    // while a code of 32 is stored as 32.
    lr->req_res_errno = (code == LDAP_REFERRAL || code == LDAP_PARTIAL_RESULTS) ? 0 : code;
  } else if (ld->ld_errno != 0) {
    ldap_debug_printf(LDBG_ERROR, "Setting res_errno from clause 2\n");
    lr->req_res_errno = ld->ld_errno;
  } else if (code == LDAP_REFERRAL) {
    ldap_debug_printf(LDBG_ERROR, "Setting res_errno from clause 3\n");
    lr->req_res_errno = LDAP_REFERRAL;
  } else {
    ldap_debug_printf(LDBG_ERROR, "Setting res_errno from clause 4\n");
    lr->req_res_errno = LDAP_PARTIAL_RESULTS;
  }
  ldap_debug_printf(LDBG_ERROR, "new result:  res_errno: %d, res_error: <%s>, res_matched: <%s>\n", lr->req_res_errno,
                    lr->req_res_error ? lr->req_res_error : "", lr->req_res_matched ? lr->req_res_matched : "");
}

// Folds the outcome of a finished child into its parent, before the child is freed. Partial
// results override whatever the parent has; another error is taken over if the parent has none or
// just a referral.
void merge_error_info(LDAP* ld, LDAPRequest* parent, LDAPRequest* lr) {
  if (ldap_debug_on(LDBG_TRACE)) {
    ldap_debug_printf(LDBG_TRACE, "merge_error_info: parent info  - id=%d, errno=%d, error info=%s\n", parent->req_msgid,
                      parent->req_res_errno, parent->req_res_error ? parent->req_res_error : "<NULL>");
    ldap_debug_printf(LDBG_TRACE, "merge_error_info: request info - id=%d, errno=%d, error info=%s\n", lr->req_msgid,
                      lr->req_res_errno, lr->req_res_error ? lr->req_res_error : "<NULL>");
  }
  if (lr->req_res_errno == LDAP_PARTIAL_RESULTS) {
    parent->req_res_errno = LDAP_PARTIAL_RESULTS;
  } else if (lr->req_res_errno != 0 && (parent->req_res_errno == 0 || parent->req_res_errno == LDAP_REFERRAL)) {
    parent->req_res_errno = lr->req_res_errno;
    free(parent->req_res_error);
    // The text changes owner. Without clearing the child's pointer, free_request would free the
    // string the parent now holds.
    parent->req_res_error = lr->req_res_error;
    lr->req_res_error = nullptr;
    // For codes 32 to 47 the matched name moves along with the error. A child with 32 and a parent
    // with 0 leave the parent with 32, the child's text and its matched name.
    if (lr->req_res_errno >= 0x20 && lr->req_res_errno <= 0x2F) {
      free(parent->req_res_matched);
      parent->req_res_matched = lr->req_res_matched;
      lr->req_res_matched = nullptr;
    }
  }
  // Text moved above is null by now and is not added twice; this covers errors that did not
  // replace the parent's.
  if (lr->req_res_error && *lr->req_res_error) add_unfollowed_referral(ld, &parent->req_res_error, lr->req_res_error);
  if (lr->req_unfollowed && *lr->req_unfollowed) add_unfollowed_referral(ld, &parent->req_unfollowed, lr->req_unfollowed);
}

// Encodes the merged outcome of lr as a fresh result message, then reads past the outer sequence
// and the message id. That leaves ber where read1msg has a received message: in front of the
// response tag, which is returned. -1 means encoding or decoding failed.
int build_result_ber(LDAP* ld, BerElement* ber, LDAPRequest* lr) {
  if (ber_printf(ber, "{it{ess}}", lr->req_msgid, lr->req_res_msgtype, lr->req_res_errno,
                 lr->req_res_matched ? lr->req_res_matched : "", lr->req_res_error ? lr->req_res_error : "") == -1)
    return -1;
  ber_reset_cursor(ber, 1);
  ber_len_t len;
  int32_t id;
  if (ber_skip_tag(ber, &len) == LBER_ERROR || ber_decode_integer(ber, &id) == LBER_ERROR) return -1;
  ber_tag_t tag = ber_peek_tag(ber, &len);
  return tag == LBER_ERROR ? -1 : static_cast<int>(tag);
}

// Shuts the socket but leaves lc in ld_conns, since requests may still point to it. Status 0 makes
// wait4msg pass over it, send_server_request refuse it, and free_connection skip the socket
// teardown.
void close_dead_connection(LDAP* ld, LDAPConn* lc) {
  select_forget(ld, lc->lc_sockbuf);
  ssl_close_direct(ld, lc->lc_sockbuf);
  sockbuf_close(lc->lc_sockbuf);
  free(lc->lc_sockbuf->sb_readahead.ber_base);
  memset(&lc->lc_sockbuf->sb_readahead, 0, sizeof lc->lc_sockbuf->sb_readahead);
  lc->lc_status = 0;
}

// A V3 searchResultReference: its referrals are chased for the request; nothing for the
// caller yet.
int chase_search_reference(LDAP* ld, LDAPRequest* lr, BerElement& ber) {
  ldap_debug_printf(LDBG_ERROR, "read1msg: V3 searchResultReference has been detected.\n");
  // Decoding moves the cursor of the copy, not that of ber. The copy shares the bytes with ber, so
  // it is freed with 0 and the buffer is freed once, through ber_base.
  BerElement* copy = ber_copy_element(&ber);
  char** refs = nullptr;
  int hadref = 0;
  if (copy && ber_scanf(copy, "{v}", &refs) != LBER_ERROR && refs) {
    chase_v3_referrals(ld, lr, &lr->req_unfollowed, &hadref, refs);
  }
  ldap_value_free(refs);
  ber_free(copy, 0);
  set_res_errno(ld, lr, 0, hadref);
  free(ber.ber_base);
  return kNothingYet;
}

// The result of a request: referrals it names are chased, and once the request and all
// the referrals it started are done, their merged outcome becomes the result (tag) the
// caller gets. keep tells whether a message goes to the caller; a value returned ends
// read1msg with it.
std::optional<int> complete_request(LDAP* ld, LDAPRequest* lr, BerElement& ber, ber_tag_t& tag,
                                    bool& keep) {
  bool chases = (ld->ld_options & kOptReferrals) != 0;
  // Remembered because children may still be running; the climb below finishes a top-level request
  // just when its own result has come too.
  lr->req_flags |= kReqResultReceived;
  int refs_chased = 0;
  int hadref = 0;
  int32_t code = 0;
  // The message needs decoding for a child request, whose outcome must be merged, or when
  // referrals are chased. Otherwise it goes to the caller as received.
  if (ld->ld_version >= 2 && (lr->req_parent != nullptr || chases)) {
    BerElement* copy = ber_copy_element(&ber);
    char* matched = nullptr;
    char* error = nullptr;
    if (copy && ber_scanf(copy, "{iaa", &code, &matched, &error) != LBER_ERROR) {
      free(lr->req_res_matched);
      lr->req_res_matched = matched;
      free(lr->req_res_error);
      lr->req_res_error = error;
      // A bind is never sent on to another server: its referral goes back to the caller.
      bool is_bind = lr->req_res_msgtype == LDAP_RES_BIND;
      if (code == LDAP_REFERRAL && chases && !is_bind) {
        ldap_debug_printf(LDBG_ERROR, "read1msg: V3 Referral has been detected.\n");
        char** refs = nullptr;
        ber_len_t rlen;
        // 0xA3 is the context tag of the referral field in a version 3 result. It is optional, so
        // it is checked before decoding.
        if (ber_peek_tag(copy, &rlen) == 0xA3 && ber_scanf(copy, "{v}", &refs) != LBER_ERROR &&
            refs) {
          refs_chased = chase_v3_referrals(ld, lr, &lr->req_unfollowed, &hadref, refs);
        }
        ldap_value_free(refs);
      } else if (code != 0 && ld->ld_version == 2 && chases && !is_bind) {
        // Version 2 has no referral field; referrals are looked for in the error text, which is
        // passed by address so that it can be changed.
        refs_chased = chase_referrals(ld, lr, &lr->req_res_error, &hadref);
      }
    } else {
      free(matched);
      free(error);
    }
    ber_free(copy, 0);
    set_res_errno(ld, lr, code, hadref);
  }
  ldap_debug_printf(LDBG_ERROR, "read1msg:  %d new referrals\n", refs_chased);
  // True while the server's own message can be passed on unchanged. Referrals or merged children
  // make it necessary to build a new one.
  bool simple_request = hadref == 0;
  // Still waiting for referrals: the bytes of this message are dropped, and the outcome stays in
  // lr until the last child has finished.
  if (refs_chased > 0 || lr->req_outref_count > 0) {
    free(ber.ber_base);
    return refs_chased < 0 ? -1 : kNothingYet;
  }
  // A child's own result does not go to the caller; keep becomes true again if this child
  // completes the top-level request.
  if (lr->req_parent != nullptr) keep = false;
  if (!(lr->req_flags & kReqChasingRefs)) {
    // Climbs towards the top-level request, merging and freeing finished children. If a parent
    // counts 2 outstanding, the first child leaves 1 and stops the climb; the second leaves 0 and
    // lets it go on.
    LDAPRequest* cur = lr;
    while (cur->req_parent) {
      LDAPRequest* parent = cur->req_parent;
      merge_error_info(ld, parent, cur);
      // Read before free_request, which frees cur. After a first turn lr is gone as well, so from
      // there it may be compared but not dereferenced.
      LDAPConn* cconn = cur->req_conn;
      free_request(ld, cur);  // also counts down the parent's outstanding referrals
      free_connection(ld, cconn, 0, 1);
      cur = parent;
      if (cur->req_outref_count > 0) break;
      cur->req_flags &= ~kReqChasingRefs;
      simple_request = false;
    }
    // A parent whose own result has not arrived, such as one whose automatic bind finished first,
    // stays outstanding, and keep is cleared for this message.
    if (cur->req_outref_count == 0 && (cur->req_flags & kReqResultReceived) &&
        cur->req_parent == nullptr) {
      if (cur->req_unfollowed)
        add_unfollowed_referral(ld, &cur->req_res_error, cur->req_unfollowed);
      ldap_debug_printf(LDBG_ERROR, "request %ld done\n", static_cast<long>(cur->req_msgid));
      ldap_debug_printf(LDBG_ERROR, "res_errno: %d, res_error: <%s>, res_matched: <%s>\n",
                        cur->req_res_errno, cur->req_res_error ? cur->req_res_error : "",
                        cur->req_res_matched ? cur->req_res_matched : "");
      // Replaces the received message by one built from the merged outcome, with the top-level
      // request's id. The old buffer has to be freed before the element is cleared, as that loses
      // the pointer.
      if (!simple_request || cur != lr) {
        free(ber.ber_base);
        ber_clear_element(&ber, ld->ld_lberoptions);
        ber_set_string_refs(&ber, &ld->ld_utf8, &ld->ld_version);
        int btag = build_result_ber(ld, &ber, cur);
        if (btag == -1) {
          free(ber.ber_base);
          ld->ld_errno = LDAP_NO_MEMORY;
          return -1;
        }
        tag = static_cast<ber_tag_t>(btag);
        keep = true;
      }
      LDAPConn* conn = cur->req_conn;
      free_request(ld, cur);
      free_connection(ld, conn, 0, 1);
    } else if (cur != lr) {
      keep = false;
    }
  }
  return std::nullopt;
}

// Hands the message to the caller when it is the one waited for (a search whole, with
// all), else queues it with the responses of its request.
int deliver_response(LDAP* ld, int msgid, int all, int32_t id, ber_tag_t tag, BerElement& ber,
                     LDAPMessage** result) {
  auto* msg = static_cast<LDAPMessage*>(calloc(1, sizeof(LDAPMessage)));
  // The copy shares the bytes of ber, so on success the message becomes their owner and ber_base
  // is not freed here.
  BerElement* kept = msg ? ber_copy_element(&ber) : nullptr;
  if (msg == nullptr || kept == nullptr) {
    free(msg);
    free(ber.ber_base);
    ld->ld_errno = LDAP_NO_MEMORY;
    return -1;
  }
  msg->lm_msgid = id;
  msg->lm_msgtype = static_cast<int32_t>(tag);
  msg->lm_ber = kept;
  bool found = false;
  if (msgid == LDAP_RES_ANY || msgid == id) {
    if (!all || !is_search_part(msg->lm_msgtype)) {
      *result = msg;
      ld->ld_errno = 0;
      return msg->lm_msgtype;
    }
    // The result of the search waited for. It is not returned yet, because entries that came
    // earlier may be queued and have to go out ahead of it.
    if (msg->lm_msgtype == LDAP_RES_SEARCH_RESULT) found = true;
  }
  LDAPMessage* prev = nullptr;
  LDAPMessage* chain = ld->ld_responses;
  while (chain && chain->lm_msgid != id) {
    prev = chain;
    chain = chain->lm_next;
  }
  if (chain) {
    ldap_debug_printf(LDBG_TRACE, "adding response id %d type %d:\n", id, msg->lm_msgtype);
    // Appending at the tail keeps the messages of a search in the order they arrived.
    LDAPMessage* tail = chain;
    while (tail->lm_chain) tail = tail->lm_chain;
    tail->lm_chain = msg;
    if (found) {
      // The chain goes out whole; the tag reported is that of the result that completed it.
      if (prev)
        prev->lm_next = chain->lm_next;
      else
        ld->ld_responses = chain->lm_next;
      chain->lm_next = nullptr;
      *result = chain;
      ld->ld_errno = 0;
      return msg->lm_msgtype;
    }
    return kNothingYet;
  }
  // No earlier part is queued, as when a search matches nothing, so the result is the whole chain.
  if (found) {
    *result = msg;
    ld->ld_errno = 0;
    return msg->lm_msgtype;
  }
  msg->lm_next = ld->ld_responses;
  ld->ld_responses = msg;
  return kNothingYet;
}

// Reads one message from lc and returns a message type when something goes to the caller,
// kNothingYet when it was queued or dropped, and -1 on failure. The caller holds ld_resultmutex
// and ld_lock.
int read1msg(LDAP* ld, int msgid, int all, Sockbuf* sb, LDAPConn* lc, LDAPMessage** result) {
  ldap_debug_printf(LDBG_TRACE, "read1msg\n");
  BerElement ber;
  ber_clear_element(&ber, ld->ld_lberoptions);
  ber_set_string_refs(&ber, &ld->ld_utf8, &ld->ld_version);
  ber_len_t len;
  errno = 0;
  ber_tag_t tag = ber_get_next(sb, &len, &ber);
  // 0x30 is the BER sequence tag that opens an LDAP message. With another tag the position in the
  // byte stream is lost, so the connection is shut instead of being read further.
  if (tag != 0x30) {
    ld->ld_errno = tag == LBER_ERROR ? LDAP_SERVER_DOWN : LDAP_LOCAL_ERROR;
    free(ber.ber_base);
    close_dead_connection(ld, lc);
    return -1;
  }
  int32_t id;
  if (ber_decode_integer(&ber, &id) == LBER_ERROR) {
    free(ber.ber_base);
    ld->ld_errno = LDAP_DECODING_ERROR;
    return -1;
  }
  if (ldap_abandoned(ld, id)) {
    free(ber.ber_base);
    return kNothingYet;
  }
  LDAPRequest* lr = nullptr;
  bool unsolicited = false;
  if (id == 0) {
    lr = static_cast<LDAPRequest*>(calloc(1, sizeof(LDAPRequest)));
    if (lr == nullptr) {
      ld->ld_errno = LDAP_NO_MEMORY;
      ldap_debug_printf(LDBG_ERROR, "failed to allocate lr\n");
      free(ber.ber_base);
      return -1;
    }
    unsolicited = true;
  } else if ((lr = lookup_request(ld, id)) == nullptr) {
    ldap_debug_printf(LDBG_TRACE, "no request for response with msgid %ld (tossing)\n", static_cast<long>(id));
    free(ber.ber_base);
    return kNothingYet;
  } else if (lr->req_conn != lc) {
    // A reply is accepted only from the connection its request went out on.
    ldap_debug_printf(LDBG_ERROR, "response with msgid %ld from another connection (tossing)\n", static_cast<long>(id));
    free(ber.ber_base);
    return kNothingYet;
  }
  // Peeking leaves the tag unread; the parsing functions expect the element to start there.
  tag = ber_peek_tag(&ber, &len);
  if (tag == LBER_ERROR) {
    if (unsolicited) free(lr);
    free(ber.ber_base);
    ld->ld_errno = LDAP_DECODING_ERROR;
    return -1;
  }
  ldap_debug_printf(LDBG_TRACE, "got %s msgid %ld, original id %d\n",
                    tag == LDAP_RES_SEARCH_REFERENCE ? "searchReference" : tag == LDAP_RES_SEARCH_ENTRY ? "searchEntry" : "result",
                    static_cast<long>(id), lr->req_origid);
  // A response to a chased request is reported under the caller's id: if 9 was sent on behalf of
  // 5, its entries are queued as 5.
  if (!unsolicited) id = lr->req_origid;
  lr->req_res_msgtype = static_cast<int32_t>(tag);

  if (unsolicited) {
    free(lr);
    lr = nullptr;
  }
  int rc = kNothingYet;
  bool keep = true;
  bool chases = (ld->ld_options & kOptReferrals) != 0;
  if (lr && tag == LDAP_RES_SEARCH_REFERENCE && ld->ld_version >= 2 && chases)
    return chase_search_reference(ld, lr, ber);
  if (lr && tag != LDAP_RES_SEARCH_ENTRY && tag != LDAP_RES_SEARCH_REFERENCE) {
    // lr may have been freed by this call and must not be used after it; the id was taken from it
    // above for that reason.
    if (std::optional<int> done = complete_request(ld, lr, ber, tag, keep)) return *done;
  }
  if (!keep) {
    free(ber.ber_base);
    return rc;
  }
  return deliver_response(ld, msgid, all, id, tag, ber, result);
}

// Bytes already read from the socket (or held by the SSL layer) are served before any wait.
bool has_buffered_bytes(const LDAPConn* lc) {
  // select sees just what is still in the socket. Bytes that have moved to the read-ahead buffer
  // or into the SSL layer would leave it waiting for data already here.
  const BerElement& ra = lc->lc_sockbuf->sb_readahead;
  if (ra.ber_base && ra.ber_cursor < ra.ber_limit) return true;
  return lc->lc_sockbuf->sb_sslconn && ber_ssl_pending(*lc->lc_sockbuf->sb_sslconn) > 0;
}

// Only the holder of ld_resultmutex reads from connections. After taking it, a
// thread looks at the queue and at bytes already read ahead before it waits on
// the sockets: another thread may have read its response meanwhile.
int wait4msg(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
  if (timeout == nullptr) {
    ldap_debug_printf(LDBG_TRACE, "wait4msg (infinite timeout)\n");
  } else {
    ldap_debug_printf(LDBG_TRACE, "wait4msg (timeout %ld sec, %ld usec)\n", static_cast<long>(timeout->tv_sec),
                      static_cast<long>(timeout->tv_usec));
  }
  if (result == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return -1;
  }
  struct timeval left{};
  if (timeout) left = *timeout;
  time_t noted = time(nullptr);
  for (;;) {
    if (ldap_debug_on(LDBG_ANY)) {
      dump_connections(ld, nullptr, 1);
      dump_requests(ld);
    }
    // A reader holding ld_resultmutex takes ld_lock again, so waiting for the mutex with ld_lock
    // held could deadlock.
    ld->ld_lock->unlock();
    ld->ld_resultmutex->lock();
    ld->ld_lock->lock();
    int rc = take_queued(ld, msgid, all, result);
    if (rc != kNothingYet) {
      ld->ld_resultmutex->unlock();
      return rc;
    }
    LDAPConn* buffered = nullptr;
    for (LDAPConn* lc = ld->ld_conns; lc; lc = lc->lc_next) {
      if (lc->lc_status == kConnConnected && has_buffered_bytes(lc)) {
        buffered = lc;
        break;
      }
    }
    // During a SASL bind made by bind_connection, ld_defconn is the connection being bound, and
    // its reply is read without a select.
    if (ld->ld_pluginbind == 1 && ld->ld_defconn) {
      rc = read1msg(ld, msgid, all, ld->ld_defconn->lc_sockbuf, ld->ld_defconn, result);
    } else if (buffered) {
      rc = read1msg(ld, msgid, all, buffered->lc_sockbuf, buffered, result);
    } else {
      if (ld->ld_conns == nullptr) {
        ld->ld_resultmutex->unlock();
        ld->ld_errno = LDAP_SERVER_DOWN;
        return -1;
      }
      ld->ld_lock->unlock();
      // select may change the timeval it is given, so it gets a copy and left stays the reference.
      // ld_lock is free during the wait, which lets other threads send.
      struct timeval tv = left;
      int sel = do_ldap_select(ld, timeout ? &tv : nullptr, nullptr, 0);
      if (sel == -99) {
        ld->ld_resultmutex->unlock();
        return -1;
      }
      // Saved at once, because the calls that follow may overwrite errno before it is compared
      // with EINTR.
      int select_errno = errno;
      if (sel == -1) ldap_debug_printf(LDBG_TRACE, "do_ldap_select returned -1: errno %d\n", select_errno);
      bool exception = false;
      for (LDAPConn* lc = ld->ld_conns; lc; lc = lc->lc_next) {
        if (lc->lc_status == kConnConnected && select_except_ready(ld, lc->lc_sockbuf)) exception = true;
      }
      if (exception) {
        ld->ld_resultmutex->unlock();
        ld->ld_errno = LDAP_SERVER_DOWN;
        return -1;
      }
      // A timeout returns 0 with LDAP_TIMEOUT in ld_errno, which sets it apart from the -1 of a
      // failure.
      if (sel == 0 && timeout) {
        ld->ld_resultmutex->unlock();
        ld->ld_errno = LDAP_TIMEOUT;
        return 0;
      }
      if (sel == -1) {
        ld->ld_resultmutex->unlock();
        // An interrupted wait starts over. noted is unchanged, so the seconds spent are subtracted
        // the next time left is worked out.
        if (select_errno == EINTR) {
          ld->ld_errno = 0;
          continue;
        }
        ld->ld_errno = LDAP_SERVER_DOWN;
        return -1;
      }
      for (LDAPConn* lc = ld->ld_conns; lc && rc == kNothingYet;) {
        // Fetched first, because read1msg can complete a request and free lc along with it.
        LDAPConn* next = lc->lc_next;
        if (lc->lc_status == kConnConnected && select_read_ready(ld, lc->lc_sockbuf)) {
          rc = read1msg(ld, msgid, all, lc->lc_sockbuf, lc, result);
        }
        lc = next;
      }
    }
    ld->ld_resultmutex->unlock();
    if (rc != kNothingYet) return rc;
    if (timeout) {
      time_t now = time(nullptr);
      // Whole seconds are counted off: 2 s and 500000 us with 2 s gone leave 500000 us and another
      // turn. A timeout of zero allows a single look at the sockets.
      left.tv_sec -= (now - noted);
      if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_usec == 0)) {
        ld->ld_errno = LDAP_TIMEOUT;
        return 0;
      }
      ldap_debug_printf(LDBG_TRACE, "wait4msg:  %ld secs to go\n", static_cast<long>(left.tv_sec));
      noted = now;
    }
  }
}

}  // namespace

// Must be called with ld_lock held, as wait4msg begins by releasing it, and with a non-null
// result. *result stays null on timeout or failure.
int ldap_result_direct(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
  ldap_debug_printf(LDBG_TRACE, "ldap_result\n");
  *result = nullptr;
  int rc = take_queued(ld, msgid, all, result);
  if (rc != kNothingYet) return rc;
  return wait4msg(ld, msgid, all, timeout, result);
}

// Returns the message type, 0 on timeout or -1 on failure. A message handed out is no longer in
// the queue, and the caller frees it with ldap_msgfree.
int ldap_result(LDAP* ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result) {
  if (ld == nullptr) return -1;
  if (handle_lock(ld) != 0) return -1;
  int rc;
  if (result == nullptr) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    rc = -1;
  } else {
    rc = ldap_result_direct(ld, msgid, all, timeout, result);
  }
  handle_unlock(ld);
  return rc;
}

// Frees a chain along lm_chain and returns the type of its last message, or 0 for null. lm_next is
// not followed, so a queued chain has to be unlinked first.
int ldap_msgfree(LDAPMessage* msg) {
  int type = 0;
  while (msg) {
    LDAPMessage* next = msg->lm_chain;
    type = msg->lm_msgtype;
    free_message(msg);
    msg = next;
  }
  return type;
}

int ldap_msgtype(const LDAPMessage* msg) { return msg ? msg->lm_msgtype : 0; }
int ldap_msgid(const LDAPMessage* msg) { return msg ? msg->lm_msgid : 0; }

// Removes the queued chain for msgid. -1 means that nothing was queued or that the chain was still
// unfinished.
int ldap_msgdelete(LDAP* ld, int msgid) {
  LDAPMessage* prev = nullptr;
  LDAPMessage* lm = ld->ld_responses;
  while (lm && lm->lm_msgid != msgid) {
    prev = lm;
    lm = lm->lm_next;
  }
  if (lm == nullptr) return -1;
  if (prev) prev->lm_next = lm->lm_next; else ld->ld_responses = lm->lm_next;
  int type = ldap_msgfree(lm);
  // ldap_msgfree gives the last type in the chain: entry, result yields 0, while entry, entry
  // yields -1 although both were freed.
  return (type == LDAP_RES_SEARCH_ENTRY || type == LDAP_RES_SEARCH_REFERENCE) ? -1 : 0;
}

// The chain is its own first message. A null ld is accepted and merely leaves no errno to reset.
LDAPMessage* ldap_first_message(LDAP* ld, LDAPMessage* chain) {
  if (ld) ld->ld_errno = 0;
  return chain;
}
LDAPMessage* ldap_next_message(LDAP* ld, LDAPMessage* msg) {
  if (ld) ld->ld_errno = 0;
  return msg ? msg->lm_chain : nullptr;
}
int ldap_count_messages(LDAP* ld, LDAPMessage* chain) {
  if (ld) ld->ld_errno = 0;
  int n = 0;
  for (; chain; chain = chain->lm_chain) ++n;
  return n;
}

// ld_abandoned is an array of ids ended by -1, so -1 cannot be stored as an id.
int ldap_abandoned(LDAP* ld, int msgid) {
  if (ld->ld_abandoned == nullptr) return 0;
  for (int32_t* p = ld->ld_abandoned; *p != -1; ++p) {
    if (*p == msgid) return 1;
  }
  return 0;
}

int ldap_forget_abandoned(LDAP* ld, int msgid) {
  if (ld->ld_abandoned == nullptr) return -1;
  for (int32_t* p = ld->ld_abandoned; *p != -1; ++p) {
    if (*p == msgid) {
      // Shifts the later ids down, end mark included. Forgetting 7 in 4, 7, 9, -1 gives 4, 9, -1,
      // -1; the loop stops once the mark has been copied, and the array keeps its size.
      do {
        p[0] = p[1];
        ++p;
      } while (p[-1] != -1);
      return 0;
    }
  }
  return -1;
}

// Decodes the first message in the chain that is neither an entry nor a reference. The return
// value tells whether decoding worked, and the server's own code goes to errcode. 1 means that the
// chain holds no such message.
int ldap_parse_result(LDAP* ld, LDAPMessage* res, int* errcode, char** matched, char** errmsg, char*** referrals,
                      LDAPControl*** serverctrls, int freeit) {
  LDAPMessage* lm = res;
  while (lm && (lm->lm_msgtype == LDAP_RES_SEARCH_ENTRY || lm->lm_msgtype == LDAP_RES_SEARCH_REFERENCE)) lm = lm->lm_chain;
  if (lm == nullptr) {
    if (freeit) ldap_msgfree(res);
    return 1;
  }
  // Reading from a copy leaves the cursor in the message alone, so the same message can be parsed
  // again.
  BerElement* copy = ber_copy_element(lm->lm_ber);
  int32_t code = 0;
  char* m = nullptr;
  char* e = nullptr;
  char** refs = nullptr;
  LDAPControl** ctrls = nullptr;
  int rc = 0;
  if (copy == nullptr || ber_scanf(copy, "{iaa", &code, &m, &e) == LBER_ERROR) {
    rc = LDAP_DECODING_ERROR;
  } else {
    ber_len_t len;
    if (code == LDAP_REFERRAL && ber_peek_tag(copy, &len) == 0xA3) {
      if (referrals) {
        if (ber_scanf(copy, "{v}", &refs) == LBER_ERROR) rc = LDAP_DECODING_ERROR;
      } else if (ber_scanf(copy, "x") == LBER_ERROR) {
        rc = LDAP_DECODING_ERROR;
      }
    }
    if (rc == 0 && serverctrls && get_ctrls_from_ber(copy, &ctrls) != 0) rc = LDAP_DECODING_ERROR;
  }
  ber_free(copy, 0);
  // Outputs are written on success alone. A value goes to the caller, who then owns it, or is
  // freed here if its pointer is null.
  if (rc == 0) {
    if (errcode) *errcode = code;
    if (matched) *matched = m; else free(m);
    if (errmsg) *errmsg = e; else free(e);
    if (referrals) *referrals = refs; else ldap_value_free(refs);
    if (serverctrls) *serverctrls = ctrls; else ldap_controls_free(ctrls);
  } else {
    free(m);
    free(e);
    ldap_value_free(refs);
    ldap_controls_free(ctrls);
  }
  if (freeit) ldap_msgfree(res);
  return rc;
}

// Returns 0 for a successful bind, otherwise the server's code or a local error, and stores a
// non-zero value in ld_errno too. If res is not a bind response it stays with the caller, whatever
// freeit says.
int ldap_parse_sasl_bind_result_direct(LDAP* ld, LDAPMessage* res, berval** servercreds, int freeit) {
  if (res == nullptr || res->lm_msgtype != LDAP_RES_BIND) {
    ld->ld_errno = LDAP_PARAM_ERROR;
    return LDAP_PARAM_ERROR;
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_parse_sasl_bind_result_direct \n");
  BerElement* copy = ber_copy_element(res->lm_ber);
  int32_t code = 0;
  char* m = nullptr;
  char* e = nullptr;
  bool decoded = copy && ber_scanf(copy, "{iaa", &code, &m, &e) != LBER_ERROR;
  if (decoded && servercreds) {
    *servercreds = nullptr;
    ber_len_t len;
    // 0x87 is the context tag of the server's SASL credentials. They are optional, so their
    // absence is logged and is not an error.
    if (ber_peek_tag(copy, &len) != 0x87 || ber_scanf(copy, "O}", servercreds) == LBER_ERROR)
      ldap_debug_printf(LDBG_TRACE, "No credentials were returned from the server for the sasl_bind\n");
  }
  free(m);
  free(e);
  ber_free(copy, 0);
  if (freeit == 1) ldap_msgfree(res);
  // Checked after the credentials are read, because a bind in progress has a non-zero code and
  // still carries a challenge the caller needs.
  if (decoded && code != 0) {
    ldap_debug_printf(LDBG_TRACE, " msgrc in ldap_sasl_bind returned non-zero value of 0x%x \n", code);
    ld->ld_errno = code;
    return code;
  }
  if (!decoded) {
    ld->ld_errno = LDAP_DECODING_ERROR;
    return LDAP_DECODING_ERROR;
  }
  return 0;
}

int ldap_parse_sasl_bind_result(LDAP* ld, LDAPMessage* res, berval** servercreds, int freeit) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = ldap_parse_sasl_bind_result_direct(ld, res, servercreds, freeit);
  handle_unlock(ld);
  return rc;
}

// Returns -1 if the message cannot be decoded, the server's code if it is non-zero, and 0
// otherwise. oid and data are written just in the last case, and are null if the field is absent.
int ldap_parse_extended_result_direct(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit) {
  if (res == nullptr || res->lm_msgtype != LDAP_RES_EXTENDED) return LDAP_PARAM_ERROR;
  BerElement* copy = ber_copy_element(res->lm_ber);
  int32_t code = 0;
  char* m = nullptr;
  char* e = nullptr;
  int rc;
  if (copy == nullptr || ber_scanf(copy, "{iaa", &code, &m, &e) == LBER_ERROR) {
    rc = -1;
  } else if (code != 0) {
    rc = code;
  } else {
    ber_len_t len;
    // Tags are peeked in the order the fields are encoded; a referral, if present, is skipped so
    // that the name and value come next.
    if (ber_peek_tag(copy, &len) == 0xA3) ber_scanf(copy, "x");
    if (oid) {
      *oid = nullptr;
      if (ber_peek_tag(copy, &len) == 0x8A && ber_scanf(copy, "a", oid) == LBER_ERROR)
        ldap_debug_printf(LDBG_TRACE, "No optional oid returned\n");
    }
    if (data) {
      *data = nullptr;
      if (ber_peek_tag(copy, &len) == 0x8B && ber_scanf(copy, "O", data) == LBER_ERROR)
        ldap_debug_printf(LDBG_TRACE, "No optional data returned\n");
    }
    rc = 0;
  }
  free(m);
  free(e);
  ber_free(copy, 0);
  if (freeit == 1) ldap_msgfree(res);
  return rc;
}

// Takes the handle lock around the direct variant, which code already holding the lock calls
// instead.
int ldap_parse_extended_result(LDAP* ld, LDAPMessage* res, char** oid, berval** data, int freeit) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = ldap_parse_extended_result_direct(ld, res, oid, data, freeit);
  handle_unlock(ld);
  return rc;
}

}  // namespace qbscore
